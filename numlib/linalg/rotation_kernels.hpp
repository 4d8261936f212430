// The width the rotation kernels run at. On x86-64 they apply a rotation to
// four columns at once in AVX arithmetic where the processor has it, and to
// two in SSE2 arithmetic elsewhere. Both widths, and the single columns
// at the ends, give every element the same operations in the same order,
// so every result is the same to the bit, signed zeros and infinities
// included, and a NaN comes out at the same places. Only the sign (and
// payload) of a NaN may differ, where one operation meets two different
// NaNs, as when a NaN rotation meets an infinite element (which gives NaNs
// of its own: infinity times zero, infinity minus infinity): the processor
// passes on the NaN of one operand, and the compiler may order the
// operands of a product or a sum differently in each path. This switch
// is for the tests and the benchmarks that check or time each width; the
// solvers never need it.
#pragma once

namespace zol::detail {

// Switches the four-lane kernels on (where the processor has AVX: nowhere
// off x86-64) or off, leaving the two-lane ones. Returns whether the
// four-lane kernels run now. Not to be called while another thread applies
// rotations.
bool use_wide_rotation_kernels(bool on);

}  // namespace zol::detail
