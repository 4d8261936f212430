#include "numlib/services/free_reader.hpp"

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <streambuf>

#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"

namespace zol {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_item(char c) { return is_blank(c) || c == ','; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The bytes a UTF-8 byte-order mark is written as, at the start of a file.
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Longest part of a bad item that a message shows.
constexpr std::size_t shown_item_length = 40;

// A bad item as a message shows it, in quotes: its first 40 characters,
// control characters and bytes above 0x7F (a byte-order mark, text in
// another encoding, binary data) written as \xNN, and for a longer item
// "..." and its length after the quotes. A message stays one readable line
// of plain ASCII whatever the input holds.
std::string shown_item(std::string_view item) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string shown = "'";
  for (const char c : item.substr(0, shown_item_length)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  if (item.size() > shown_item_length) {
    return shown + "...' (" + std::to_string(item.size()) + " characters)";
  }
  return shown + "'";
}

// An item read as a Fortran integer: its value, or why it is not one.
struct int_item {
  enum { ok, not_an_integer, out_of_range } status;
  std::int32_t value;
};

// Parses a whole item as a Fortran integer: optional sign, digits. Digits
// beyond the 32-bit range are an integer out of range, not text.
int_item parse_int(std::string_view item) {
  std::size_t k = 0;
  if (k < item.size() && (item[k] == '+' || item[k] == '-')) ++k;
  if (k == item.size()) return {int_item::not_an_integer, 0};
  for (std::size_t j = k; j < item.size(); ++j) {
    if (!is_digit(item[j])) return {int_item::not_an_integer, 0};
  }
  // from_chars takes a minus sign but no plus sign.
  const std::size_t from = item[0] == '+' ? 1 : 0;
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(item.data() + from, item.data() + item.size(), v);
  if (ec == std::errc::result_out_of_range) return {int_item::out_of_range, 0};
  if (ec != std::errc() || end != item.data() + item.size()) {
    return {int_item::not_an_integer, 0};
  }
  return {int_item::ok, v};
}

// Parses a whole item as a Fortran real: optional sign, digits with an
// optional point (at least one digit), then an optional exponent introduced
// by E, D or Q (either case) or by its sign alone. `c_form` is the buffer
// that receives the C form strtod reads (kept by the caller, so that its
// storage is reused from item to item).
std::optional<double> parse_double(std::string_view item, std::string& c_form) {
  c_form.clear();
  std::size_t k = 0;
  if (k < item.size() && (item[k] == '+' || item[k] == '-')) c_form += item[k++];
  int digits = 0;
  while (k < item.size() && is_digit(item[k])) { c_form += item[k++]; ++digits; }
  if (k < item.size() && item[k] == '.') {
    c_form += item[k++];
    while (k < item.size() && is_digit(item[k])) { c_form += item[k++]; ++digits; }
  }
  if (digits == 0) return std::nullopt;
  if (k < item.size()) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[k])));
    if (letter == 'E' || letter == 'D' || letter == 'Q') {
      ++k;
    } else if (item[k] != '+' && item[k] != '-') {
      return std::nullopt;
    }
    c_form += 'e';
    if (k < item.size() && (item[k] == '+' || item[k] == '-')) c_form += item[k++];
    int exp_digits = 0;
    while (k < item.size() && is_digit(item[k])) { c_form += item[k++]; ++exp_digits; }
    if (exp_digits == 0 || k != item.size()) return std::nullopt;
  }
  // A value too large for a double comes back infinite (the caller refuses
  // it); one too small comes back as the nearest double, zero or subnormal.
  return std::strtod(c_form.c_str(), nullptr);
}

}  // namespace

free_reader free_reader::open_existing(const std::string& path) {
  // Only a regular file is opened: a directory opens like a file but holds
  // no lines, the open of a FIFO waits for a writer, a device such as
  // /dev/zero never ends. A missing file is left to the open below, which
  // names the reason.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    stop_with_message(exit_bad_input, path + ": cannot open input file: " + std::strerror(EISDIR));
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    stop_with_message(exit_bad_input,
                      path + ": cannot open input file: not a regular file (a FIFO, a device "
                             "or a socket)");
  }
  auto file = std::make_unique<std::ifstream>(path);
  if (!*file) {
    stop_with_message(exit_bad_input,
                      path + ": cannot open input file: " + std::strerror(errno));
  }
  free_reader reader(*file, path);
  reader.file_ = std::move(file);
  return reader;
}

free_reader::free_reader(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}
free_reader::free_reader(free_reader&&) noexcept = default;
free_reader& free_reader::operator=(free_reader&&) noexcept = default;
free_reader::~free_reader() = default;

std::string value_name::text() const {
  if (make_ != nullptr) return call_(make_);
  std::string text(name_);
  if (indices_ >= 1) text += "(" + std::to_string(i_);
  if (indices_ == 2) text += "," + std::to_string(j_);
  if (indices_ >= 1) text += ")";
  return text;
}

void free_reader::fail(std::string_view problem) const {
  std::string message = name_ + ", line " + std::to_string(line_no_) + ": " + std::string(problem);
  // The mark is invisible in an editor and becomes part of the first item
  // of the file: a failure on the first line may well be its doing.
  if (line_no_ == 1 && byte_order_mark_) {
    message += " (the file begins with a UTF-8 byte-order mark, which is read as part of its "
               "first item: save the file without it)";
  }
  stop_with_message(exit_bad_input, std::move(message));
}

void free_reader::fail_at_end(const value_name& what) const {
  stop_with_message(exit_bad_input, name_ + ": input ends after line " +
                                        std::to_string(line_no_) + " before " + what.text() +
                                        " was read");
}

void free_reader::begin_read() { line_open_ = false; }

bool free_reader::next_line() {
  const auto stop_on_line = [this](std::string_view problem) {
    stop_with_message(exit_bad_input, name_ + ", line " + std::to_string(line_no_ + 1) + ": " +
                                          std::string(problem));
  };
  std::streambuf* buffer = in_->rdbuf();
  line_.clear();
  bool taken = false;  // a character of this line (or its end) was taken
  bool too_long = false;
  try {
    for (;;) {
      const int c = buffer == nullptr ? std::char_traits<char>::eof() : buffer->sbumpc();
      if (c == std::char_traits<char>::eof()) break;
      taken = true;
      if (c == '\n') break;
      if (line_.size() == max_line_length) {
        too_long = true;
        break;
      }
      line_.push_back(static_cast<char>(c));
    }
  } catch (const std::bad_alloc&) {
    stop_on_line("reading failed: not enough memory");
  } catch (const std::exception& e) {
    // A file stream's buffer reports a failed read (an I/O error) by
    // throwing.
    stop_on_line(std::string("reading failed: ") + e.what());
  }
  if (too_long) {
    stop_on_line("line longer than " + std::to_string(max_line_length) + " characters");
  }
  if (line_no_ == 0) byte_order_mark_ = line_.starts_with(utf8_byte_order_mark);
  // Standard input's buffer ends a failed read as the end of the input:
  // the C stream's error flag tells them apart.
  if (in_ == &std::cin && std::ferror(stdin)) {
    stop_on_line(std::string("reading failed: ") + std::strerror(errno));
  }
  return taken;
}

void free_reader::skip_line(const value_name& what) {
  begin_read();
  if (!next_line()) fail_at_end(what);
  ++line_no_;
  line_open_ = true;
  pos_ = line_.size();
}

std::string_view free_reader::next_item(const value_name& what) {
  bool comma_seen = false;
  for (;;) {
    if (!line_open_ || pos_ >= line_.size()) {
      // A new read, or the current line is used up: the read goes on with
      // the next line.
      if (!next_line()) fail_at_end(what);
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      ++line_no_;
      line_open_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && (is_blank(line_[pos_]) || line_[pos_] == ',')) {
      if (line_[pos_] == ',') {
        if (comma_seen) fail("empty value between two commas where " + what.text() +
                             " was expected");
        comma_seen = true;
      }
      ++pos_;
    }
    if (pos_ < line_.size()) break;
  }

  quoted_ = false;
  const char first = line_[pos_];
  if (first == '\'' || first == '"') {
    quoted_ = true;
    quoted_text_.clear();
    std::size_t k = pos_ + 1;
    for (;;) {
      if (k >= line_.size()) fail("quoted text for " + what.text() + " is not closed");
      if (line_[k] == first) {
        if (k + 1 < line_.size() && line_[k + 1] == first) {
          quoted_text_ += first;
          k += 2;
          continue;
        }
        ++k;
        break;
      }
      quoted_text_ += line_[k++];
    }
    if (k < line_.size() && !ends_item(line_[k])) {
      fail("unexpected text after the quoted value for " + what.text());
    }
    pos_ = k;
    return quoted_text_;
  }
  std::size_t k = pos_;
  while (k < line_.size() && !ends_item(line_[k])) ++k;
  const std::string_view item = std::string_view(line_).substr(pos_, k - pos_);
  pos_ = k;
  return item;
}

std::int32_t free_reader::read_int(const value_name& what) {
  const std::string_view item = next_item(what);
  if (!quoted_) {
    const int_item v = parse_int(item);
    if (v.status == int_item::ok) return v.value;
    if (v.status == int_item::out_of_range) {
      fail("value out of range for " + what.text() + ", found " + shown_item(item) +
           ": an integer must lie between -2147483648 and 2147483647");
    }
  }
  fail("expected an integer for " + what.text() + ", found " + shown_item(item));
}

double free_reader::read_double(const value_name& what) {
  const std::string_view item = next_item(what);
  if (!quoted_) {
    if (auto v = parse_double(item, number_text_)) {
      if (std::isinf(*v)) {
        fail("value out of range for " + what.text() + ", found " + shown_item(item));
      }
      return *v;
    }
  }
  fail("expected a number for " + what.text() + ", found " + shown_item(item));
}

std::string free_reader::read_label(const value_name& what, std::size_t width) {
  return fixed_width(next_item(what), width);
}

}  // namespace zol
