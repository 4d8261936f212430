#include "numlib/linalg/rotations.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/option_letter.hpp"
#include "numlib/linalg/packs.hpp"
#include "numlib/linalg/rotation_kernels.hpp"
#include "numlib/linalg/utilities.hpp"

namespace zol {

namespace {

using detail::option_letter;

bool is_identity(double c, double s) { return c == 1.0 && s == 0.0; }

// One rotation on one pair of elements, or on every lane of two packs:
// (x, y) := (c x + s y, -s x + c y).
template <class T>
[[gnu::always_inline]] inline void rotate(const T& c, const T& s, T& x, T& y) {
  const T x0 = x;
  x = c * x0 + s * y;
  y = c * y - s * x0;
}

// Elements of one row in neighbouring columns (or of a vector) side by
// side, `lanes` of them, for applying one rotation to several independent
// pairs at once (packs.hpp): each lane gets the operations `rotate` gives
// one element, so the results are the same to the bit at any width, except
// the sign and payload of a NaN where one operation meets two different
// NaNs (see rotation_kernels.hpp). One lane is a plain double.

// The helpers below, as those of packs.hpp, take and give packs by
// reference only and name every lane.

// v := (a, a, .., a).
template <int lanes>
[[gnu::always_inline]] inline void splat(double a, pack<lanes>& v) {
  if constexpr (lanes == 1) {
    v = a;
  } else if constexpr (lanes == 2) {
    v = pack<2>{a, a};
  } else {
    static_assert(lanes == 4);
    v = pack<4>{a, a, a, a};
  }
}
// v := (p[0], p[stride], .., p[(lanes - 1) stride]).
template <int lanes>
[[gnu::always_inline]] inline void load(const double* p, std::ptrdiff_t stride, pack<lanes>& v) {
  if constexpr (lanes == 1) {
    v = *p;
  } else if constexpr (lanes == 2) {
    v = pack<2>{p[0], p[stride]};
  } else {
    static_assert(lanes == 4);
    // Two halves joined: a four-lane pack built lane by lane is built on
    // top of its old value, which ties each load to the pack's last use.
    const pack<2> lo = {p[0], p[stride]};
    const pack<2> hi = {p[2 * stride], p[3 * stride]};
    v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
  }
}
// The lanes of v into p[0], p[stride], .., p[(lanes - 1) stride].
template <int lanes>
[[gnu::always_inline]] inline void store(double* p, std::ptrdiff_t stride, const pack<lanes>& v) {
  if constexpr (lanes == 1) {
    *p = v;
  } else if constexpr (lanes == 2) {
    p[0] = v[0];
    p[stride] = v[1];
  } else {
    static_assert(lanes == 4);
    p[0] = v[0];
    p[stride] = v[1];
    p[2 * stride] = v[2];
    p[3 * stride] = v[3];
  }
}

// Whether the kernels below run four lanes wide, in AVX arithmetic: where
// the processor has AVX, unless a test or a benchmark switches it off
// (detail::use_wide_rotation_kernels). The code that runs either way is
// plain x86-64 (SSE2) or the target's own; only the widest kernels have an
// AVX copy, chosen at run time, so the build runs on any processor of its
// target.
bool processor_has_avx() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}
bool wide_kernels = processor_has_avx();

// One rotation on the pairs (x[i inc_x], y[i inc_y]), i = 0 .. count - 1:
// two rows, two columns, or a row and a vector. The pairs are independent,
// so they go `lanes` at a time, then two, then one.
template <int lanes>
[[gnu::always_inline]] inline void rotate_pairs(double c, double s, int count, double* x,
                                                std::ptrdiff_t inc_x, double* y,
                                                std::ptrdiff_t inc_y) {
  if (inc_x == 1 && inc_y == 1) {
    // Two columns (or a column and a vector), never overlapping: a plain
    // loop, which the compiler vectorises with whole-pack loads.
    double* __restrict xp = x;
    double* __restrict yp = y;
    for (int i = 0; i < count; ++i) {
      const double x0 = xp[i];
      const double y0 = yp[i];
      xp[i] = c * x0 + s * y0;
      yp[i] = c * y0 - s * x0;
    }
    return;
  }
  int i = 0;
  auto packs_of = [&](auto width) {
    constexpr int w = decltype(width)::value;
    pack<w> cw, sw, xi, yi;
    splat<w>(c, cw);
    splat<w>(s, sw);
    for (; i + w <= count; i += w) {
      load<w>(x, inc_x, xi);
      load<w>(y, inc_y, yi);
      rotate(cw, sw, xi, yi);
      store<w>(x, inc_x, xi);
      store<w>(y, inc_y, yi);
      x += w * inc_x;
      y += w * inc_y;
    }
  };
  if constexpr (lanes > 2) packs_of(std::integral_constant<int, lanes>{});
  packs_of(std::integral_constant<int, 2>{});
  if (i < count) rotate(c, s, *x, *y);
}

#if defined(__x86_64__)
[[gnu::target("avx")]] void rotate_pairs_avx(double c, double s, int count, double* x,
                                             std::ptrdiff_t inc_x, double* y,
                                             std::ptrdiff_t inc_y) {
  rotate_pairs<4>(c, s, count, x, inc_x, y, inc_y);
}
#endif

void rotate_pairs(double c, double s, int count, double* x, std::ptrdiff_t inc_x, double* y,
                  std::ptrdiff_t inc_y) {
#if defined(__x86_64__)
  if (wide_kernels) return rotate_pairs_avx(c, s, count, x, inc_x, y, inc_y);
#endif
  rotate_pairs<2>(c, s, count, x, inc_x, y, inc_y);
}

// The same rotation on every pair (x(i), y(i)) of two vectors of equal
// length: two columns (from the right) or two rows (from the left).
void rotate_pair(double c, double s, vector_view x, vector_view y) {
  assert(x.size() == y.size());
  rotate_pairs(c, s, x.size(), x.ptr(1), x.inc(), y.ptr(1), y.inc());
}

// How the planes of a group of rotations meet in each column, and so which
// element of the column the group passes from one rotation to the next:
//   shared_second: rotation g in the plane (row[g], R) for one row R (the
//             "Bottom" pivot, or a spike kept outside the matrix);
//   shared_first: rotation g in the plane (R, row[g]) (the "Top" pivot);
//   forwards: planes (row[g], row[g] + 1), row[g + 1] = row[g] + 1: the
//             second row of one plane is the first of the next;
//   backwards: planes (row[g], row[g] + 1), row[g + 1] = row[g] - 1: the
//             first row of one plane is the second of the next.
enum class chain { shared_second, shared_first, forwards, backwards };

// A few rotations, in the order they are applied, that go through the
// columns together. Identity rotations are never in a group.
struct rotation_group {
  static constexpr int max_size = 32;
  double c[max_size];
  double s[max_size];
  int row[max_size];
  int size = 0;

  bool full() const { return size == max_size; }
  // Whether a rotation whose plane holds `next_row` (as row[g] above) can
  // follow the last one in a group of this kind.
  bool joins(chain kind, int next_row) const {
    if (size == 0) return true;
    if (kind == chain::forwards) return next_row == row[size - 1] + 1;
    if (kind == chain::backwards) return next_row == row[size - 1] - 1;
    return true;
  }
  void add(double ck, double sk, int r) {
    c[size] = ck;
    s[size] = sk;
    row[size] = r;
    ++size;
  }
};

// Where the element that the planes share lies in each column of a run of
// columns (shared_second and shared_first): in the first column at `at`, in
// the next one `stride` further on. A row of the matrix (stride ld) or a
// vector beside it (the spike held in s).
struct shared_element {
  double* at = nullptr;
  std::ptrdiff_t stride = 0;
};

// Four rows of four neighbouring columns (columns ld apart), from row
// `at` of the first: one contiguous load of four elements per column,
// then a transpose in registers, so that pack i holds row i of the four
// columns; and back the same way. Moving the elements between the packs
// changes none of them.
[[gnu::always_inline]] inline void transpose(pack<4> (&v)[4]) {
  const pack<4> lo01 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6);
  const pack<4> hi01 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
  const pack<4> lo23 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6);
  const pack<4> hi23 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
  v[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  v[2] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
  v[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}
// Four elements of each of four columns, as four rows.
[[gnu::always_inline]] inline void load_rows_of_four(const double* at, std::ptrdiff_t ld,
                                                     pack<4> (&rows)[4]) {
  load_packed<4>(at, rows[0]);
  load_packed<4>(at + ld, rows[1]);
  load_packed<4>(at + 2 * ld, rows[2]);
  load_packed<4>(at + 3 * ld, rows[3]);
  transpose(rows);
}
[[gnu::always_inline]] inline void store_rows_of_four(double* at, std::ptrdiff_t ld,
                                                      pack<4> (&rows)[4]) {
  transpose(rows);
  store_packed<4>(at, rows[0]);
  store_packed<4>(at + ld, rows[1]);
  store_packed<4>(at + 2 * ld, rows[2]);
  store_packed<4>(at + 3 * ld, rows[3]);
}

// Whether rotations g .. g + 3 of a group touch four neighbouring rows one
// after the other, and in which direction: +1 for rows row[g] + 0 .. 3,
// -1 for rows row[g] - 0 .. 3, 0 if not (fewer than four rotations left, or
// an identity left out between them). Adjacent planes always follow one
// another in their chain's direction.
template <chain kind>
[[gnu::always_inline]] inline int run_of_four(const rotation_group& grp, int g) {
  if (g + 4 > grp.size) return 0;
  if constexpr (kind == chain::forwards) return 1;
  if constexpr (kind == chain::backwards) return -1;
  const int step = grp.row[g + 1] - grp.row[g];
  if (step != 1 && step != -1) return 0;
  if (grp.row[g + 2] != grp.row[g] + 2 * step || grp.row[g + 3] != grp.row[g] + 3 * step) {
    return 0;
  }
  return step;
}

// Rotations g .. g + 3 of a group, whose rows row[g] + i step
// (i = 0 .. 3) are neighbours, on one pack of four columns starting at `col`, whose
// carried element is `carried`. Loading one row at a time gathers four
// elements ld apart and storing it scatters them; here the four rows are
// read and written as four contiguous runs of four elements and moved
// into row packs in registers. The rotations then meet the row packs in
// their order, each by `rotate` with the same operands as a row at a
// time, so every element gets the same bits. The direction is known at
// compile time, so that the four row packs stay in registers.
template <chain kind, int step>
[[gnu::always_inline]] inline void four_rows_through_pack(const rotation_group& grp, int g,
                                                          double* col, std::ptrdiff_t ld,
                                                          pack<4>& carried) {
  // With a shared element rotation g + i reads and writes row r + i step
  // (r = row[g]). With adjacent planes it reads the plane's row other
  // than the carried one and writes back the carried one, now finished:
  // forwards it reads row r + i + 1 and writes r + i, backwards it reads
  // r - i and writes r - i + 1. Either way four neighbouring rows are read
  // and four are written; `lowest` is the lowest of the rows r + i step.
  const int r = grp.row[g];
  const int lowest = step > 0 ? r : r - 3;
  const int read_from = kind == chain::forwards ? lowest + 1 : lowest;
  const int write_from = kind == chain::backwards ? lowest + 1 : lowest;
  pack<4> rows[4];
  load_rows_of_four(col + (read_from - 1), ld, rows);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    pack<4> c, s;
    splat<4>(grp.c[g + i], c);
    splat<4>(grp.s[g + i], s);
    pack<4>& x = rows[step > 0 ? i : 3 - i];  // the row rotation g + i reads
    if constexpr (kind == chain::shared_second) {
      rotate(c, s, x, carried);
    } else if constexpr (kind == chain::shared_first) {
      rotate(c, s, carried, x);
    } else {
      // The finished carried row takes x's place among the rows written,
      // and x is carried on.
      if constexpr (kind == chain::forwards) {
        rotate(c, s, carried, x);
      } else {
        rotate(c, s, x, carried);
      }
      const pack<4> done = carried;
      carried = x;
      x = done;
    }
  }
  store_rows_of_four(col + (write_from - 1), ld, rows);
}

// A group's rotations on `packs` packs of `lanes` neighbouring columns, the
// first of which starts at `col` (columns ld apart): each column's carried
// element (the shared one, or the row one rotation hands to the next)
// stays in a register from the first rotation to the last and waits on no
// store, and the packs' chains of updates run at once. Every element meets
// the group's rotations in their order, each by `rotate`. With one lane the
// packs are single columns.
template <chain kind, int lanes, int packs>
[[gnu::always_inline]] inline void group_through_columns(const rotation_group& grp,
                                                         double* __restrict col,
                                                         std::ptrdiff_t ld,
                                                         shared_element shared) {
  using P = pack<lanes>;
  // What the loop reads of the group, in locals: the compiler cannot tell
  // that the stores into the columns leave the group alone.
  const int size = grp.size;
  const int first = grp.row[0];
  const int last = grp.row[size - 1];
  const std::ptrdiff_t pack_step = lanes * ld;  // from one pack to the next
  // The loops over the packs are unrolled on every optimisation level, so
  // that the carried packs are registers at -O2 too, not an array in memory.
  P carried[packs];
#pragma GCC unroll 4
  for (int p = 0; p < packs; ++p) {
    if constexpr (kind == chain::shared_second || kind == chain::shared_first) {
      load<lanes>(shared.at + p * lanes * shared.stride, shared.stride, carried[p]);
    } else if constexpr (kind == chain::forwards) {
      load<lanes>(col + (first - 1) + p * pack_step, ld, carried[p]);
    } else {
      load<lanes>(col + first + p * pack_step, ld, carried[p]);
    }
  }
  for (int g = 0; g < size; ++g) {
    if constexpr (lanes == 4) {
      const int step = run_of_four<kind>(grp, g);
      if (step != 0) {
#pragma GCC unroll 4
        for (int p = 0; p < packs; ++p) {
          double* const pack_col = col + p * pack_step;
          if (step > 0) {
            four_rows_through_pack<kind, 1>(grp, g, pack_col, ld, carried[p]);
          } else {
            four_rows_through_pack<kind, -1>(grp, g, pack_col, ld, carried[p]);
          }
        }
        g += 3;
        continue;
      }
    }
    P c, s;
    splat<lanes>(grp.c[g], c);
    splat<lanes>(grp.s[g], s);
    double* const row = col + (grp.row[g] - 1);  // row[g] of the first column
#pragma GCC unroll 4
    for (int p = 0; p < packs; ++p) {
      double* const x = row + p * pack_step;
      if constexpr (kind == chain::shared_second) {
        P xv;
        load<lanes>(x, ld, xv);
        rotate(c, s, xv, carried[p]);
        store<lanes>(x, ld, xv);
      } else if constexpr (kind == chain::shared_first) {
        P yv;
        load<lanes>(x, ld, yv);
        rotate(c, s, carried[p], yv);
        store<lanes>(x, ld, yv);
      } else if constexpr (kind == chain::forwards) {
        P yv;
        load<lanes>(x + 1, ld, yv);
        rotate(c, s, carried[p], yv);
        store<lanes>(x, ld, carried[p]);
        carried[p] = yv;
      } else {
        P xv;
        load<lanes>(x, ld, xv);
        rotate(c, s, xv, carried[p]);
        store<lanes>(x + 1, ld, carried[p]);
        carried[p] = xv;
      }
    }
  }
#pragma GCC unroll 4
  for (int p = 0; p < packs; ++p) {
    if constexpr (kind == chain::shared_second || kind == chain::shared_first) {
      store<lanes>(shared.at + p * lanes * shared.stride, shared.stride, carried[p]);
    } else if constexpr (kind == chain::forwards) {
      store<lanes>(col + last + p * pack_step, ld, carried[p]);
    } else {
      store<lanes>(col + (last - 1) + p * pack_step, ld, carried[p]);
    }
  }
}

// A group's rotations on every column of blk (whose shared elements, for
// the kinds that have one, start at `shared`): four packs of `lanes`
// columns side by side (four chains of updates at once) while the columns
// last, then the whole packs left together, then a pair, then one column.
template <chain kind, int lanes>
[[gnu::always_inline]] inline void group_through_block(const rotation_group& grp,
                                                       matrix_view blk, shared_element shared) {
  const int cols = blk.cols();
  const std::ptrdiff_t ld = blk.ld();
  auto shared_from = [&](int j) {
    return shared_element{shared.at == nullptr ? nullptr : shared.at + (j - 1) * shared.stride,
                          shared.stride};
  };
  constexpr int wide = 4 * lanes;
  int j = 1;
  for (; j + wide - 1 <= cols; j += wide) {
    group_through_columns<kind, lanes, 4>(grp, blk.ptr(1, j), ld, shared_from(j));
  }
  const int packs = (cols - j + 1) / lanes;
  if (packs == 3) group_through_columns<kind, lanes, 3>(grp, blk.ptr(1, j), ld, shared_from(j));
  if (packs == 2) group_through_columns<kind, lanes, 2>(grp, blk.ptr(1, j), ld, shared_from(j));
  if (packs == 1) group_through_columns<kind, lanes, 1>(grp, blk.ptr(1, j), ld, shared_from(j));
  j += packs * lanes;
  if constexpr (lanes > 2) {
    if (j + 1 <= cols) {
      group_through_columns<kind, 2, 1>(grp, blk.ptr(1, j), ld, shared_from(j));
      j += 2;
    }
  }
  if (j <= cols) group_through_columns<kind, 1, 1>(grp, blk.ptr(1, j), ld, shared_from(j));
}

template <int lanes>
[[gnu::always_inline]] inline void group_through_block(chain kind, const rotation_group& grp,
                                                       matrix_view blk, shared_element shared) {
  switch (kind) {
    case chain::shared_second:
      group_through_block<chain::shared_second, lanes>(grp, blk, shared);
      break;
    case chain::shared_first:
      group_through_block<chain::shared_first, lanes>(grp, blk, shared);
      break;
    case chain::forwards: group_through_block<chain::forwards, lanes>(grp, blk, shared); break;
    case chain::backwards: group_through_block<chain::backwards, lanes>(grp, blk, shared); break;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx")]] void group_through_block_avx(chain kind, const rotation_group& grp,
                                                    matrix_view blk, shared_element shared) {
  group_through_block<4>(kind, grp, blk, shared);
}
#endif

void group_through_block(chain kind, const rotation_group& grp, matrix_view blk,
                         shared_element shared) {
#if defined(__x86_64__)
  if (wide_kernels) return group_through_block_avx(kind, grp, blk, shared);
#endif
  group_through_block<2>(kind, grp, blk, shared);
}

// Rotations gathered into groups as they come (identities left out) and
// sent through the columns of blk a group at a time: when a group is full,
// when the next rotation cannot join it, and at the end (flush). Each
// column meets the rotations in the order they were added.
class group_sender {
 public:
  group_sender(chain kind, matrix_view blk, shared_element shared = {})
      : kind_(kind), blk_(blk), shared_(shared) {}
  void add(double c, double s, int row) {
    if (is_identity(c, s)) return;
    if (grp_.full() || !grp_.joins(kind_, row)) flush();
    grp_.add(c, s, row);
  }
  void flush() {
    if (grp_.size > 0 && blk_.cols() > 0) group_through_block(kind_, grp_, blk_, shared_);
    grp_.size = 0;
  }

 private:
  chain kind_;
  matrix_view blk_;
  shared_element shared_;
  rotation_group grp_;
};

// The rotation (c, s) that removes the element `lost` against `kept`, which
// receives its new value. When `kept` is the second element of the plane
// the sine changes sign, so that (c, s) keeps the rotation convention.
void remove_against(double& kept, double lost, bool kept_second, double& c, double& s) {
  rotation_gen(kept, lost, c, s);
  if (kept_second) s = -s;
}

// 1 <= K1 < K2 <= n: the block of the triangular routines.
bool valid_block(int k1, int k2, int n) { return k1 >= 1 && k1 < k2 && k2 <= n; }

// The block's own columns k1 .. k2 - 1 of the triangle routines from the
// left, for the two forms whose extra elements lie below row k of column
// k: with `spike` false a Hessenberg block (rotation k in the plane
// (k, k + 1), the sub-diagonal element of column j at (j + 1, j) held in
// s(j)); with `spike` true a row spike (rotation k in the plane (k, k2), the
// element of column j in row k2 held in s(j)). The spike form's columns go
// a stretch of `stretch` at a time, and the stretch's rotations go together
// through the block's columns beyond it, each column carrying its spike
// element in a register: a rotation by itself would sweep row k over the
// block, one cache line per column, for one element each. The Hessenberg
// form's rotations each sweep the block's rows k and k + 1, which lie side
// by side in every column, and take the whole block as one stretch. Every
// element meets the same rotations in the same order as column by column,
// so the result is the same to the bit.
constexpr int stretch = rotation_group::max_size;

// The second element of rotation k's plane in column j (j > k): a(k + 1, j)
// or the spike s(j), and the distance to the same element of column j + 1.
double* second_at(bool spike, int k, int j, vector_view s, matrix_view a) {
  return spike ? s.ptr(j) : a.ptr(k + 1, j);
}
std::ptrdiff_t second_inc(bool spike, vector_view s, matrix_view a) {
  return spike ? s.inc() : a.ld();
}

// The rotations made from the block (hess_to_tri, spiked_to_tri): inside a
// stretch rotation by rotation, rotation k being made from column k, which
// has met rotations k1 .. k - 1, and going at once to the stretch's columns
// k + 1 .., whose updates do not wait on one another; then the stretch's
// rotations through the columns beyond it.
void make_left(bool spike, int k1, int k2, vector_view c, vector_view s, matrix_view a) {
  const int width = spike ? stretch : k2 - k1;
  for (int kg = k1; kg < k2; kg += width) {
    const int kend = std::min(kg + width, k2);
    const shared_element spikes =
        spike && kend < k2 ? shared_element{s.ptr(kend), s.inc()} : shared_element{};
    group_sender beyond(spike ? chain::shared_second : chain::forwards,
                        a.block(1, kend, kend, k2 - kend), spikes);
    for (int k = kg; k < kend; ++k) {
      // Remove the element below row k of column k against (k, k).
      remove_against(a(k, k), s(k), false, c(k), s(k));
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      if (k + 1 < kend) {
        rotate_pairs(ck, sk, kend - k - 1, a.ptr(k, k + 1), a.ld(),
                     second_at(spike, k, k + 1, s, a), second_inc(spike, s, a));
      }
      beyond.add(ck, sk, k);
    }
    beyond.flush();
  }
}

// The given rotations on the block (tri_to_hess, tri_to_spiked), the last
// stretch first: the stretch's rotations (the last first) through the
// block's columns beyond it; then, inside the stretch, rotation by
// rotation: column j meets rotation j, which creates its element below row
// j, then j - 1 .., and the columns of one rotation do not wait on one
// another. Rotation k's sine is read before its created element replaces
// it.
void give_left(bool spike, int k1, int k2, const_vector_view c, vector_view s, matrix_view a) {
  const int width = spike ? stretch : k2 - k1;
  for (int khi = k2 - 1; khi >= k1; khi -= width) {
    const int klo = std::max(khi - width + 1, k1);
    const shared_element spikes =
        spike && khi + 1 < k2 ? shared_element{s.ptr(khi + 1), s.inc()} : shared_element{};
    group_sender beyond(spike ? chain::shared_second : chain::backwards,
                        a.block(1, khi + 1, khi + 1, k2 - 1 - khi), spikes);
    for (int k = khi; k >= klo; --k) beyond.add(c(k), s(k), k);
    beyond.flush();
    for (int k = khi; k >= klo; --k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      if (k < khi) {
        rotate_pairs(ck, sk, khi - k, a.ptr(k, k + 1), a.ld(), second_at(spike, k, k + 1, s, a),
                     second_inc(spike, s, a));
      }
      // The element below row k of column k is zero: the rotation creates it.
      const double diag = a(k, k);
      a(k, k) = ck * diag;
      s(k) = -sk * diag;
    }
  }
}

}  // namespace

namespace detail {

bool use_wide_rotation_kernels(bool on) {
  wide_kernels = on && processor_has_avx();
  return wide_kernels;
}

}  // namespace detail

void rotation_from_tangent(double t, double& c, double& s) {
  const double abs_t = std::abs(t);
  if (abs_t < rteps) {
    c = 1.0;
    s = t;
  } else if (abs_t > rrteps) {
    // The tangent of a rotation against a zero (or an element below
    // flmax times smaller) comes from the safe division as +-flmax: its
    // cosine is 0, not the subnormal 1 / flmax, which would leave values
    // of order 1e-308 where the exchange of the two elements gives zeros.
    c = abs_t >= flmax ? 0.0 : 1.0 / abs_t;
    s = t >= 0.0 ? 1.0 : -1.0;
  } else {
    c = 1.0 / std::sqrt(1.0 + t * t);
    s = c * t;
  }
}

void rotation_gen(double& a, double& b, double& c, double& s) {
  if (b == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  bool overflow = false;  // a quotient too large comes back as +-flmax
  const double t = safe_div(b, a, overflow);
  rotation_from_tangent(t, c, s);
  a = c * a + s * b;
  b = t;
}

void rotation_seq_gen(std::string_view pivot, std::string_view direct, double& alpha,
                      vector_view x, vector_view c, vector_view s) {
  const int n = x.size();
  if (n < 1) return;
  const char pv = option_letter(pivot);
  const char dr = option_letter(direct);

  // Rotation k removes `lost` against `kept`; when `kept` is the second
  // element of its plane the sine and the stored tangent change sign.
  auto generate = [&](int k, double& kept, double& lost, bool kept_second) {
    double ck;
    double sk;
    rotation_gen(kept, lost, ck, sk);
    if (kept_second) {
      sk = -sk;
      lost = -lost;
    }
    c(k) = ck;
    s(k) = sk;
  };

  if (pv == 'F' && dr == 'F') {
    for (int k = 1; k <= n; ++k) generate(k, alpha, x(k), false);
  } else if (pv == 'F' && dr == 'B') {
    for (int k = n; k >= 1; --k) generate(k, alpha, x(k), true);
  } else if (pv == 'V' && dr == 'F') {
    for (int k = 1; k <= n; ++k) generate(k, k < n ? x(k + 1) : alpha, x(k), true);
  } else if (pv == 'V' && dr == 'B') {
    for (int k = n; k >= 1; --k) generate(k, k > 1 ? x(k - 1) : alpha, x(k), false);
  }
}

void rotation_seq_apply(std::string_view side, std::string_view pivot, std::string_view direct,
                        int k1, int k2, const_vector_view c, const_vector_view s, matrix_view a) {
  const int m = a.rows();
  const int n = a.cols();
  const char sd = option_letter(side);
  const char pv = option_letter(pivot);
  const char dr = option_letter(direct);
  if (std::min({k1, m, n}) < 1 || k1 >= k2) return;
  if (!((sd == 'L' && k2 <= m) || (sd == 'R' && k2 <= n))) return;
  if (pv != 'V' && pv != 'T' && pv != 'B') return;
  if (dr != 'F' && dr != 'B') return;

  // Rotation k acts in the plane (first(k), second(k)).
  auto first = [&](int k) { return pv == 'T' ? k1 : k; };
  auto second = [&](int k) { return pv == 'B' ? k2 : k + 1; };
  const bool forwards = dr == 'F';
  const int count = k2 - k1;
  auto rotation_at = [&](int step) { return forwards ? k1 + step : k2 - 1 - step; };

  if (sd == 'L') {
    // A group of rotations at a time through all the columns: each column
    // carries the element that the group's planes share (row K2 or K1, or
    // with adjacent planes the row that one rotation hands to the next) in
    // a register through the group, and several columns run side by side,
    // so that their chains of updates overlap. A row other than the shared
    // one meets at most two rotations, those of one group or of two
    // neighbouring ones, so the groups need no blocking of the columns to
    // find their rows in the cache. Each element still meets the same
    // rotations in the same order.
    const chain kind = pv == 'B'   ? chain::shared_second
                       : pv == 'T' ? chain::shared_first
                       : forwards  ? chain::forwards
                                   : chain::backwards;
    shared_element shared;
    if (pv != 'V') shared = {a.ptr(pv == 'B' ? k2 : k1, 1), a.ld()};
    group_sender sender(kind, a, shared);
    for (int step = 0; step < count; ++step) {
      const int k = rotation_at(step);
      sender.add(c(k), s(k), pv == 'T' ? k + 1 : k);
    }
    sender.flush();
  } else {
    for (int step = 0; step < count; ++step) {
      const int k = rotation_at(step);
      if (is_identity(c(k), s(k))) continue;
      rotate_pair(c(k), s(k), a.col(first(k)), a.col(second(k)));
    }
  }
}

void perm_apply(std::string_view side, std::string_view trans, const_vector_view perm,
                matrix_view b) {
  const char sd = option_letter(side);
  const char tr = option_letter(trans);
  if ((sd != 'L' && sd != 'R') || (tr != 'N' && tr != 'T')) return;
  const int n = perm.size();
  const int k = sd == 'L' ? b.cols() : b.rows();
  if (std::min(n, k) <= 0) return;

  auto interchange = [&](int i) {
    const int p = static_cast<int>(perm(i));  // truncated, as the list holds whole numbers
    if (p == i) return;
    if (sd == 'L') {
      assert(p >= 1 && p <= b.rows());
      blas::dswap(k, b.ptr(i, 1), b.ld(), b.ptr(p, 1), b.ld());
    } else {
      assert(p >= 1 && p <= b.cols());
      blas::dswap(k, b.ptr(1, i), 1, b.ptr(1, p), 1);
    }
  };
  const bool ascending = (sd == 'L') == (tr == 'T');
  if (ascending) {
    for (int i = 1; i <= n; ++i) interchange(i);
  } else {
    for (int i = n; i >= 1; --i) interchange(i);
  }
}

void tri_shift(std::string_view side, int k1, int k2, vector_view s, matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'R') {
    // Column j + 1 takes the place of column j; its diagonal element becomes
    // the sub-diagonal element (j + 1, j).
    for (int j = k1; j < k2; ++j) {
      blas::dswap(j, a.ptr(1, j), 1, a.ptr(1, j + 1), 1);
      s(j) = a(j + 1, j + 1);
      a(j + 1, j + 1) = 0.0;
    }
  } else if (sd == 'L') {
    for (int j = n; j >= k1; --j) {
      if (j >= k2) {
        // Rows k1 .. k2 lie in the triangle: a plain cyclic shift down.
        const double bottom = a(k2, j);
        for (int i = k2; i > k1; --i) a(i, j) = a(i - 1, j);
        a(k1, j) = bottom;
      } else {
        // Rows j + 1 .. k2 are zero: the diagonal moves below the diagonal.
        s(j) = a(j, j);
        for (int i = j; i > k1; --i) a(i, j) = a(i - 1, j);
        a(k1, j) = 0.0;
      }
    }
  }
}

void hess_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                 matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    make_left(false, k1, k2, c, s, a);  // the block's own columns
    // Columns k2 .. n meet every rotation, a few columns at a time.
    rotation_seq_apply("Left", "Variable", "Forwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
  } else if (sd == 'R') {
    for (int j = k2 - 1; j >= k1; --j) {
      // Remove (j + 1, j) against (j + 1, j + 1) by columns j, j + 1.
      remove_against(a(j + 1, j + 1), s(j), true, c(j), s(j));
      if (!is_identity(c(j), s(j))) rotate_pair(c(j), s(j), a.col(j, 1, j), a.col(j + 1, 1, j));
    }
  }
}

void tri_to_hess(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                 matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Columns k2 .. n meet every rotation, a few columns at a time, while
    // s still holds the sines.
    rotation_seq_apply("Left", "Variable", "Backwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
    give_left(false, k1, k2, c, s, a);  // the block's own columns
  } else if (sd == 'R') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k, 1, k), a.col(k + 1, 1, k));
      const double diag = a(k + 1, k + 1);
      s(k) = sk * diag;
      a(k + 1, k + 1) = ck * diag;
    }
  }
}

void spiked_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    make_left(true, k1, k2, c, s, a);  // the block's own columns
    // Columns k2 .. n meet every rotation (planes (k, k2)), a few columns
    // at a time.
    rotation_seq_apply("Left", "Bottom", "Forwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
  } else if (sd == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      // Remove (k + 1, k1) against (k + 1, k + 1) by columns k1, k + 1.
      remove_against(a(k + 1, k + 1), s(k), true, c(k), s(k));
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k1, 1, k1), a.col(k + 1, 1, k1));
      // Rows k1 + 1 .. k of column k1 are spike elements still to remove.
      if (k > k1) rotate_pairs(ck, sk, k - k1, s.ptr(k1), s.inc(), a.ptr(k1 + 1, k + 1), 1);
    }
  }
}

void tri_to_spiked(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Columns k2 .. n meet every rotation (planes (k, k2), the last
    // first), a few columns at a time, while s still holds the sines.
    rotation_seq_apply("Left", "Bottom", "Backwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
    give_left(true, k1, k2, c, s, a);  // the block's own columns
  } else if (sd == 'R') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k1, 1, k1), a.col(k + 1, 1, k1));
      // Rows k1 + 1 .. k of column k1 hold the spike made so far.
      if (k > k1) rotate_pairs(ck, sk, k - k1, s.ptr(k1), s.inc(), a.ptr(k1 + 1, k + 1), 1);
      // Column k1 is zero in row k + 1: the rotation creates (k + 1, k1).
      const double diag = a(k + 1, k + 1);
      s(k) = sk * diag;
      a(k + 1, k + 1) = ck * diag;
    }
  }
}

void tri_rotate(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;  // the restoring rotation is the identity too
      rotate_pair(ck, sk, a.row(k).sub(k + 1, n - k), a.row(k + 1).sub(k + 1, n - k));
      const double diag = a(k, k);
      a(k, k) = ck * diag;
      // Remove (k + 1, k) against (k + 1, k + 1) by columns k, k + 1.
      double cn;
      double sn;
      remove_against(a(k + 1, k + 1), -sk * diag, true, cn, sn);
      if (!is_identity(cn, sn)) rotate_pair(cn, sn, a.col(k, 1, k), a.col(k + 1, 1, k));
      c(k) = cn;
      s(k) = sn;
    }
  } else if (sd == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k, 1, k), a.col(k + 1, 1, k));
      const double diag = a(k + 1, k + 1);
      a(k + 1, k + 1) = ck * diag;
      // Remove (k + 1, k) against (k, k) by rows k, k + 1, carried to the right.
      double cn;
      double sn;
      remove_against(a(k, k), sk * diag, false, cn, sn);
      if (!is_identity(cn, sn)) {
        rotate_pair(cn, sn, a.row(k).sub(k + 1, n - k), a.row(k + 1).sub(k + 1, n - k));
      }
      c(k) = cn;
      s(k) = sn;
    }
  }
}

void revtri_rotate(std::string_view option, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char op = option_letter(option);
  if (!valid_block(k1, k2, n)) return;

  if (op == 'C') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      // Rows n - k + 1 .. n hold both columns; row n - k only column k + 1.
      rotate_pair(ck, sk, a.col(k, n - k + 1, k), a.col(k + 1, n - k + 1, k));
      const double anti = a(n - k, k + 1);
      s(k) = sk * anti;
      a(n - k, k + 1) = ck * anti;
    }
  } else if (op == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      remove_against(a(n - k, k + 1), s(k), true, c(k), s(k));
      if (!is_identity(c(k), s(k))) {
        rotate_pair(c(k), s(k), a.col(k, n - k + 1, k), a.col(k + 1, n - k + 1, k));
      }
    }
  }
}

}  // namespace zol
