// Checks shared by the fuzz harnesses. A failed check prints what was
// wrong and aborts, which libFuzzer reports as a finding with the input
// that caused it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "numlib/services/free_reader.hpp"
#include "numlib/services/stop.hpp"

namespace zol::fuzz {

inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Longest message a stop may give: the file name, the line, what was
// expected and the bad item cut to 40 characters fit well within it.
constexpr std::size_t longest_message = 400;

// A stop's message is one readable line: not empty, no line end, printable
// ASCII only (no control characters, no bytes above 0x7F that a terminal
// would show as something else), of bounded length.
inline void require_one_line_message(const std::string& message) {
  require(!message.empty(), "a stop with an empty message");
  require(message.size() <= longest_message, "a message longer than 400 characters: " + message);
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte < 0x7F,
            "a byte that is not printable ASCII in a message: " + message);
  }
}

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// `text` read as one number by the free-form reader; it must read.
inline double read_back(const std::string& text) {
  try {
    std::istringstream in(text);
    free_reader reader(in, "read back");
    reader.begin_read();
    return reader.read_double("the value");
  } catch (const program_stop& stop) {
    require(false, "'" + text + "' does not read back: " + stop.message());
  }
  return 0.0;
}

}  // namespace zol::fuzz
