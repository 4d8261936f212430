// Adding a constraint to the working set and deleting one from it. The
// factors T, ZY, var_perm and r, and the vectors gq and res that follow them,
// are updated in place by plane rotations; they are never recomputed.
// Layouts: numlib/qp/working_set.hpp.
//
// Common arguments:
//   a      the general constraint matrix (rows 1 .. number of rows, n columns,
//          ld lda); only the rows named by jadd, active_list and the column
//          of a deleted bound are read.
//   nrank  rows of r in use (r may be an empty view when nrank = 0).
//   r      n columns, ld ldr, at least nrank rows.
//   res    n x ncomp, rotated with the rows of r (ncomp may be 0).
//   gq     n x ngq, rotated with the columns of Q (ngq may be 0).
//   c, s   rotation vectors of n elements.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// At or above this condition estimate of T an addition that is accepted
// prints the ill-conditioning warning: 1.2251909976461266e14, the reciprocal
// of eps^0.9.
inline constexpr double t_cond_warning = 1.2251909976461266e14;

// Adds constraint jadd to the factors: a variable's bound when jadd <= n (the
// variable at position ifix of var_perm(1 .. nfree)), else the general row
// jadd - n of a. ifix is not read for a general row.
//
// The counts are left to the caller. After an accepted general row it
// appends jadd - n to active_list and sets nactive += 1, nz -= 1; after a
// bound, nfree -= 1 and nz -= 1. Until then T starts one column to the left
// (at array column nz). A rejected general row is not appended.
//
// Condition: the anti-diagonal extremes of the new T give an estimate
// cond = max / min (for the first general row: state.row_norm_max over the
// new element). When the new order of T is positive:
//   cond >= cond_max, or the division overflows: rejected := 1 and
//     t_diag_max, t_diag_min keep their values. A general row is refused
//     before anything changes (w is overwritten); a bound has been added
//     all the same.
//   otherwise: rejected := 0, t_diag_max and t_diag_min := the new extremes,
//     and when cond >= t_cond_warning and print_level > 0 the warning (a
//     blank record, " XXX  Serious ill-conditioning in the working set after
//     adding constraint " with jadd in I5, " XXX  Overflow may occur in
//     subsequent iterations.", two blank records) goes to
//     state.summary_unit.
// When the new order of T is 0 (a bound with no general row in the working
// set) rejected and the extremes are not touched.
//
// zy_identity is cleared, and ZY written out as the identity, when a general
// row is accepted while it is set. While it is set a bound is added by a
// cyclic shift of var_perm, the rows of gq and the columns of r.
// w (n elements) is work; after an accepted general row it holds the row in
// the Q basis.
void qp_add(working_set& ws, int& rejected, int ifix, int jadd, int nrank, double cond_max,
            const_matrix_view a, matrix_view r, matrix_view res, matrix_view gq, vector_view w,
            vector_view c, vector_view s, int print_level, solver_state& state);

// Deletes constraint jdel, at working-set position kdel (1 .. nactive for a
// general row, nactive + k for the k-th fixed variable), and updates the
// counts of ws itself. jdel <= 0 deletes an artificial constraint: column
// -jdel of Z joins Zr and nothing else changes.
//
// A real constraint: a general row leaves T (nactive -= 1, active_list
// closes up); a bound frees its variable (nfree += 1, ZY grows by one unit
// row and column). Then nz += 1, the rows of T are restored to reverse-
// triangular form by rotations that also act on ZY, gq and r (and res); the
// T extremes of state are recomputed (both 1.0 when no general row is left).
// Finally Zr grows: nzr < nz is required, and column nzr + 1 of Z becomes,
// by an interchange, the column in nzr + 1 .. nz with the largest |gq(p, 1)|
// (for jdel <= 0 the column p = -jdel); nzr += 1. gq needs at least one
// column when jdel >= 1 and nzr + 1 < nz.
void qp_delete(working_set& ws, int& nzr, int nrank, int jdel, int kdel, const_matrix_view a,
               matrix_view r, matrix_view res, matrix_view gq, vector_view c, vector_view s,
               solver_state& state);

}  // namespace zol
