// Plane (Givens) rotations and sequences of them, used to keep triangular
// factors up to date.
//
// Rotation convention. A pair (c, s) with c^2 + s^2 = 1 stands, for a plane
// (i, j) with i < j, for the matrix P equal to the identity except in rows
// and columns i and j, where it holds (c s; -s c). From the left:
//   x_i := c x_i + s x_j,   x_j := -s x_i + c x_j   (old values on the right);
// from the right, A := A P', that is
//   col_i := c col_i + s col_j,   col_j := -s col_i + c col_j.
// A sequence is held in two vectors c and s indexed by the rotation's number
// k. Tangent form: t = s / c, from which rotation_from_tangent rebuilds
// (c, s).
//
// Blocks. For a block K1 .. K2 (1 <= K1 < K2 <= n) of an n x n matrix (n is
// the view's column count), the elements of a non-triangular form are never
// stored in the matrix but in s, whose entries are then overwritten by the
// sines of the rotations that remove (or created) them:
//   - upper Hessenberg: sub-diagonal (k + 1, k) in s(k), k = K1 .. K2 - 1;
//   - row spike ("L"): elements (K2, k) of row K2 in s(k), rotation k in the
//     plane (k, K2);
//   - column spike ("R"): elements (k + 1, K1) of column K1 in s(k),
//     rotation k in the plane (K1, k + 1);
//   - reverse lower triangle (a(i, j) = 0 when i + j < n + 1): the element
//     (n - k, k) next to column k in s(k), rotation k on columns (k, k + 1).
// c and s are indexed by k directly, so they need at least K2 - 1 elements.
//
// Option words: only the first character is tested, in either case.
//   side   "L" rotations act on rows (from the left), "R" on columns;
//   pivot  "V" planes (k, k + 1), "F" every plane holds the leading element,
//          "T" planes (K1, k + 1), "B" planes (k, K2);
//   direct "F" forwards (rotation K1 applied first), "B" backwards.
// None of these routines reports anything: an unknown letter, or a block
// outside the ranges stated, returns with every argument unchanged.
// Rotations equal to the identity (c = 1, s = 0) leave the matrix as it is
// and their updates are skipped.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "numlib/linalg/views.hpp"

namespace zol {

// Below this size a tangent gives c = 1, s = t: 1.49011611938476e-08.
inline constexpr double rteps = std::bit_cast<double>(0x3E4FFFFFFFFFFFDEULL);
// Above this size a tangent gives c = 1/|t|, s = +-1: 67108864.00000025,
// the stored reciprocal of rteps.
inline constexpr double rrteps = std::bit_cast<double>(0x4190000000000011ULL);

// The rotation with s / c = t: c = 1 / sqrt(1 + t^2), s = c t, with the
// two limits above (s = +1 for t >= 0, -0 included, else -1). A tangent of
// flmax or more in magnitude (the safe division's value for a rotation
// against a zero) gives c = 0 exactly.
void rotation_from_tangent(double t, double& c, double& s);

// The rotation with c a + s b = r and -s a + c b = 0. On return a holds r
// and b the tangent t = b / a (from safe_div: +-flmax when a = 0, and then
// c = 0, s = +-1: the two elements are exchanged). b = 0 gives c = 1,
// s = 0 and leaves a and b unchanged.
void rotation_gen(double& a, double& b, double& c, double& s);

// Generates the n = x.size() rotations that reduce the n + 1 elements
// (alpha, x) to one, returned in c(1 .. n), s(1 .. n); each annihilated
// element's place in x receives the tangent of its rotation and alpha
// receives the remaining element.
//   pivot/direct  vector order         rotation k, in order
//   F / F         (alpha, x1 .. xn)    (alpha, x_k), k = 1 .. n
//   F / B         (x1 .. xn, alpha)    (x_k, alpha), k = n .. 1
//   V / F         (x1 .. xn, alpha)    (x_k, x_k+1), (x_n, alpha); k = 1 .. n
//   V / B         (alpha, x1 .. xn)    (x_k-1, x_k), (alpha, x_1); k = n .. 1
void rotation_seq_gen(std::string_view pivot, std::string_view direct, double& alpha,
                      vector_view x, vector_view c, vector_view s);

// A := P A (side "L") or A := A P' (side "R") for the m x n matrix a, where
// P is the product of the rotations k = K1 .. K2 - 1, (c(k), s(k)) in the
// plane given by pivot ("V" (k, k + 1), "T" (K1, k + 1), "B" (k, K2)), with
// rotation K1 applied first (direct "F") or last ("B"). Nothing unless
// 1 <= K1 < K2 <= m ("L") or <= n ("R").
void rotation_seq_apply(std::string_view side, std::string_view pivot, std::string_view direct,
                        int k1, int k2, const_vector_view c, const_vector_view s, matrix_view a);

// Row ("L") or column ("R") interchanges of b. perm holds n = perm.size()
// whole numbers as doubles (each truncated to p_i); for i in the order
// below, when p_i != i, rows i and p_i of b (over its k = b.cols() columns;
// "L") or columns i and p_i (over its k = b.rows() rows; "R") are
// interchanged. Order: "L" "N" i = n .. 1; "L" "T" i = 1 .. n; "R" "N"
// i = 1 .. n; "R" "T" i = n .. 1. Nothing when min(n, k) = 0.
void perm_apply(std::string_view side, std::string_view trans, const_vector_view perm,
                matrix_view b);

// Cyclic shift of a triangle, leaving it upper Hessenberg in the block
// (sub-diagonal into s). "R": column K1 moves to position K2 and columns
// K1 + 1 .. K2 one place left. "L": row K2 moves to position K1 and rows
// K1 .. K2 - 1 one place down. Nothing unless 1 <= K1 < K2 <= n.
void tri_shift(std::string_view side, int k1, int k2, vector_view s, matrix_view a);

// Upper Hessenberg in the block (sub-diagonal in s) to upper triangular.
// "L": A := P_K2-1 ... P_K1 A, rotation k in the plane (k, k + 1) removing
// (k + 1, k) against (k, k). "R": A := A P_K2-1' ... P_K1', rotation k
// generated for k = K2 - 1 .. K1, removing (k + 1, k) against
// (k + 1, k + 1). The rotations are returned in c(K1 .. K2 - 1),
// s(K1 .. K2 - 1).
void hess_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                 matrix_view a);

// Upper triangular to upper Hessenberg by the given rotations in the planes
// (k, k + 1). "L": A := P_K1 ... P_K2-1 A (rotation K2 - 1 first). "R":
// A := A P_K1' ... P_K2-1' (rotation K1 first). The sub-diagonal element
// (k + 1, k) replaces s(k).
void tri_to_hess(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                 matrix_view a);

// Spiked to upper triangular. "L": A := P_K2-1 ... P_K1 A, the row spike
// in s removed by rotations generated for k = K1 .. K2 - 1 in the planes
// (k, K2). "R": A := A P_K2-1' ... P_K1', the column spike in s removed by
// rotations generated for k = K2 - 1 .. K1 in the planes (K1, k + 1). The
// rotations are returned in c(K1 .. K2 - 1), s(K1 .. K2 - 1).
void spiked_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a);

// Upper triangular to spiked by the given rotations. "L":
// A := P_K1 ... P_K2-1 A in the planes (k, K2) (rotation K2 - 1 first); the
// spike of row K2 replaces s. "R": A := A P_K1' ... P_K2-1' in the planes
// (K1, k + 1) (rotation K1 first); the spike of column K1 replaces s.
void tri_to_spiked(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                   matrix_view a);

// The given rotations P (planes (k, k + 1)) applied to an upper triangle on
// one side, the triangle restored at once by new rotations Q in the same
// planes from the other side. "L": A := P A Q', the given rotations applied
// for k = K1 .. K2 - 1, each sub-diagonal element so created removed at
// once from the right. "R": A := Q A P', the given rotations applied for
// k = K2 - 1 .. K1, each created element removed at once from the left and
// the new rotation carried to the columns of the triangle to its right.
// The new rotations replace the given ones in c and s.
void tri_rotate(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                matrix_view a);

// Rotations on the columns (k, k + 1) of a reverse lower triangle.
// option "C" (create): the given rotations k = K1 .. K2 - 1 are applied from
// the right; the element each creates at (n - k, k) replaces s(k).
// option "R" (remove): for k = K2 - 1 .. K1 the element (n - k, k) held in
// s(k) is removed against a(n - k, k + 1) by a rotation from the right,
// returned in c(k), s(k).
void revtri_rotate(std::string_view option, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a);

}  // namespace zol
