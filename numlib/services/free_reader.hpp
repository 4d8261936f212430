// Free-form (list-directed) reading of text input.
//
// A read starts at a new line: `begin_read` drops whatever is left of the
// line the previous read used. Values are separated by blanks, tabs, commas
// or line ends; a read that needs more values continues on the following
// lines. Integers and doubles are read in Fortran forms ("1.5d-3", "1.5D+03",
// ".5", "3.", "1e5", "1.5-3"). A label is one item, quoted with ' or " when
// it holds blanks or commas (a doubled quote inside stands for one), and is
// kept to 16 characters (cut or blank-padded).
//
// A number too large for a double (1e309) is refused like text; one too
// small (1e-400) reads as the nearest double, zero or subnormal.
//
// Every failure (a file that cannot be opened or is not a regular file, a
// value that is not of its type or out of range, an input that ends early, a
// line longer than max_line_length, a read that fails) stops the run with a
// one-line message that names the input, the line number and what was
// expected. The bad item is shown cut to 40 characters, with control
// characters and bytes above 0x7F written as \xNN; a failure on the first
// line of a file that begins with a UTF-8 byte-order mark also names the
// mark (it is read as part of the first item, not skipped). An integer
// beyond the 32-bit range is refused as out of range. A read that fails (an
// I/O error, no memory for the line) is reported as such, never as the end
// of the input.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace zol {

// How a message names the value a read asks for: "n_bmns", "m(5)",
// "bmns_coils(3,2)", or a text that a callable makes. The text is made only
// when a message is printed, so that a read that succeeds builds no message
// and allocates nothing. A value_name refers to its name (and callable)
// without copying them: it is meant as the argument of one read.
class value_name {
 public:
  value_name(const char* name) : name_(name) {}
  value_name(std::string_view name) : name_(name) {}
  value_name(const std::string& name) : name_(name) {}
  // "name(i)" and "name(i,j)".
  value_name(std::string_view name, int i) : name_(name), i_(i), indices_(1) {}
  value_name(std::string_view name, int i, int j) : name_(name), i_(i), j_(j), indices_(2) {}
  // The text that make() returns.
  template <class Make>
    requires std::is_invocable_r_v<std::string, const Make&>
  value_name(const Make& make) : make_(&make), call_(&call<Make>) {}

  // The name as a message shows it.
  std::string text() const;

 private:
  template <class Make>
  static std::string call(const void* make) {
    return (*static_cast<const Make*>(make))();
  }

  std::string_view name_;
  int i_ = 0;
  int j_ = 0;
  int indices_ = 0;
  const void* make_ = nullptr;
  std::string (*call_)(const void*) = nullptr;
};

// Longest line the reader takes, in characters (line end not counted): a
// longer line is refused as too long, so that a file of one endless line
// (a file of NUL bytes) cannot take the memory.
inline constexpr std::size_t max_line_length = std::size_t{1} << 24;  // 16 MiB

class free_reader {
 public:
  // Reads from an existing regular file; stops the run when it cannot be
  // opened or is something else (a directory, a FIFO, a device), without
  // opening it: a FIFO's open could wait for a writer for ever.
  static free_reader open_existing(const std::string& path);
  // Reads from a stream; `name` stands for it in messages.
  free_reader(std::istream& in, std::string name);

  free_reader(free_reader&&) noexcept;
  free_reader& operator=(free_reader&&) noexcept;
  ~free_reader();

  // Starts a new read: the rest of the line the previous read used is
  // dropped.
  void begin_read();
  // A read with no values: starts a new read and skips one line.
  void skip_line(const value_name& what = "a line");

  // The next value of the current read. `what` names the value in messages
  // ("n_bmns", "bmns_coils(3,2)").
  std::int32_t read_int(const value_name& what);
  double read_double(const value_name& what);
  std::string read_label(const value_name& what, std::size_t width = 16);

  const std::string& name() const { return name_; }
  // Number of the line the reader last took values from (1 for the first).
  long line_number() const { return line_no_; }

 private:
  // Takes the next line into line_ (without its line end); false at the
  // end of the input. A line longer than max_line_length, or a read that
  // fails, stops the run.
  bool next_line();
  // Returns the next item of the current read, fetching lines as needed:
  // a view of the current line, or of quoted_text_ for a quoted item; it
  // stays valid until the next item is taken.
  std::string_view next_item(const value_name& what);
  [[noreturn]] void fail(std::string_view problem) const;
  [[noreturn]] void fail_at_end(const value_name& what) const;

  std::unique_ptr<std::ifstream> file_;
  std::istream* in_ = nullptr;
  std::string name_;
  std::string line_;
  std::size_t pos_ = 0;
  long line_no_ = 0;
  bool line_open_ = false;  // the current read has taken a line
  bool quoted_ = false;     // the last item came from quotes
  bool byte_order_mark_ = false;  // the first line begins with a UTF-8 byte-order mark
  std::string quoted_text_;  // the last quoted item, doubled quotes made single
  std::string number_text_;  // the last number in the form strtod reads
};

}  // namespace zol
