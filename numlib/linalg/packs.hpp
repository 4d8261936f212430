// Packs: `lanes` doubles side by side in the compiler's vector types, which
// x86-64 computes in packed SSE2 (two lanes) or AVX (four lanes) arithmetic,
// and other targets with what they have, plain doubles at worst. Each lane
// gets the multiplications, additions and subtractions written for it in
// the order written (the build forbids their contraction into fused
// multiply-adds), so a kernel that gives each lane one element's operations
// gives the same bits at any width. Header-only; not part of the callable
// interface.
//
// The helpers take and give packs by reference only: a four-lane pack
// passed by value would be passed one way by the AVX copies of a kernel and
// another by the rest. Kernels that keep their speed at -O2 name every lane
// rather than loop over the lanes: GCC unrolls such a loop at -O3 only, and
// at -O2 builds the pack in memory one lane at a time.
#pragma once

namespace zol {

template <int lanes>
struct pack_of;
template <>
struct pack_of<1> {
  typedef double type;
};
template <>
struct pack_of<2> {
  typedef double type __attribute__((vector_size(2 * sizeof(double))));
  // The same at any address of a double.
  typedef double unaligned __attribute__((vector_size(2 * sizeof(double)),
                                          aligned(alignof(double)), may_alias));
};
template <>
struct pack_of<4> {
  typedef double type __attribute__((vector_size(4 * sizeof(double))));
  typedef double unaligned __attribute__((vector_size(4 * sizeof(double)),
                                          aligned(alignof(double)), may_alias));
};
template <int lanes>
using pack = typename pack_of<lanes>::type;

// v := (p[0], p[1], .., p[lanes - 1]), p any address of a double.
template <int lanes>
[[gnu::always_inline]] inline void load_packed(const double* p, pack<lanes>& v) {
  v = *reinterpret_cast<const typename pack_of<lanes>::unaligned*>(p);
}
// (p[0], p[1], .., p[lanes - 1]) := v.
template <int lanes>
[[gnu::always_inline]] inline void store_packed(double* p, const pack<lanes>& v) {
  *reinterpret_cast<typename pack_of<lanes>::unaligned*>(p) = v;
}

}  // namespace zol
