// Record output to numbered units.
//
// Every line the suite writes goes through `emit`. Units map to streams:
//   6          standard output
//   0          standard error
//   negative   nothing is written
//   opened     a file opened by `open_unit` (created or replaced)
//   any other  the file "fort.N" in the current directory, created (replaced)
//              on its first write in a run and appended to for the rest of it.
// Records are written as given, followed by a newline; the callers decide
// blanks (see put_record and write_record for the library's rules).
// An output file may be a FIFO that a process reads (a log watched as it
// grows); one that no process reads is refused when it is opened, since its
// open would wait for a reader for ever.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace zol {

// Writes one record (text plus newline) to `unit`. A negative unit writes
// nothing. An output file that cannot be created (a FIFO that no process
// reads included) stops the run with a one-line message.
void emit(int unit, std::string_view text);

// Opens `path` for output on `unit`, creating or replacing the file.
// A file that cannot be created (a FIFO that no process reads included)
// stops the run with a one-line message.
void open_unit(int unit, const std::string& path);

// Closes the unit's file (if any). A later write to the unit goes to its
// default destination again. A file whose last records could not be written
// stops the run with a one-line message.
void close_unit(int unit);

// Flushes every stream that has been written to.
void flush_units();

// Closes every file the layer has opened and forgets them, so that the next
// write to a never-opened unit creates its "fort.N" again; flushes the
// standard streams. Returns a one-line message when a file could not be
// written completely, else an empty string.
std::string close_all_units();

// For tests: while alive, records for `unit` are collected in a string
// instead of going to their destination.
class unit_capture {
 public:
  explicit unit_capture(int unit);
  ~unit_capture();
  unit_capture(const unit_capture&) = delete;
  unit_capture& operator=(const unit_capture&) = delete;
  std::string text() const { return buffer_.str(); }
  void clear() { buffer_.str(""); }

 private:
  int unit_;
  std::ostringstream buffer_;
  std::ostream* previous_;
};

}  // namespace zol
