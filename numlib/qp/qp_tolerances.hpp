// The relative tolerances of the QP solver, as the decimal literals they
// are stored as (eps = 2^-52); they are used as they stand, never computed.
#pragma once

namespace zol {

// About eps^0.8: the reduced gradient counts as zero below this multiple of
// the size of the objective.
inline constexpr double eps_pow_0_8 = 3.00021363448852e-13;
// About eps^0.9: a pivot of the ratio test below this multiple of its row
// factor times ||p|| is insignificant, and a step no longer than this
// multiple of ||x|| is tiny.
inline constexpr double eps_pow_0_9 = 8.16199271722719e-15;

}  // namespace zol
