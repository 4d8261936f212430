// The width the rotation kernels run at. On x86-64 they apply a rotation to
// four columns at once in AVX arithmetic where the processor has it, and to
// two in SSE2 arithmetic elsewhere; both give the same bits. This switch is
// for the tests and the benchmarks that check or time each width; the
// solvers never need it.
#pragma once

namespace zol::detail {

// Switches the four-lane kernels on (where the processor has AVX: nowhere
// off x86-64) or off, leaving the two-lane ones. Returns whether the
// four-lane kernels run now. Not to be called while another thread applies
// rotations.
bool use_wide_rotation_kernels(bool on);

}  // namespace zol::detail
