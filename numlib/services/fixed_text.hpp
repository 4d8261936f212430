// A blank-padded character field of fixed length, as the records of the
// library hold them (procedure names, report lines, labels).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zol {

template <std::size_t N>
class fixed_text {
 public:
  fixed_text() { chars_.fill(' '); }
  fixed_text(std::string_view text) { assign(text); }  // NOLINT: implicit by design

  // Stores `text` cut or blank-padded to N characters.
  void assign(std::string_view text) {
    chars_.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), chars_.begin());
  }
  void blank() { chars_.fill(' '); }

  // All N characters, trailing blanks included.
  std::string_view view() const { return {chars_.data(), N}; }
  std::string str() const { return std::string(view()); }
  // The text without its trailing blanks.
  std::string_view trimmed() const {
    std::size_t k = N;
    while (k > 0 && chars_[k - 1] == ' ') --k;
    return {chars_.data(), k};
  }
  static constexpr std::size_t size() { return N; }

  friend bool operator==(const fixed_text&, const fixed_text&) = default;

 private:
  std::array<char, N> chars_;
};

}  // namespace zol
