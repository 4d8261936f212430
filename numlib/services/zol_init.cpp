/*
 * Tells whether a record's last word holds the initialisation marker, by plain equality.
 */
#include "numlib/services/zol_init.hpp"

namespace zol {

bool zol_init_chk_eq(std::uint32_t word, std::uint32_t constant) { return word == constant; }

bool zol_initialized(std::uint32_t word) { return zol_init_chk_eq(word, init_marker); }

}  // namespace zol
