// Option words of the kernels: only the first character is tested, in
// either case.
#pragma once

#include <string_view>

namespace zol::detail {

// The first character of an option word in upper case; a blank for an empty
// word, which then matches no option.
inline char option_letter(std::string_view word) {
  if (word.empty()) return ' ';
  const char c = word.front();
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace zol::detail
