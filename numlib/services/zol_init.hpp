// The initialisation marker: the last word of a record that its owner has
// initialised (the error record, the solver control record) holds it.
#pragma once

#include <cstdint>

namespace zol {

inline constexpr std::uint32_t init_marker = 0xDAC6AC46u;

// True when the two 32-bit words are equal.
bool zol_init_chk_eq(std::uint32_t word, std::uint32_t constant);

// True when `word` (the last word of a record) is the initialisation marker.
bool zol_initialized(std::uint32_t word);

}  // namespace zol
