// The initial working set: the crash chooses it from the start point,
// qp_fix_bounds moves the fixed variables to the end of var_perm, and
// qp_add_list enters the chosen general constraints into the factors.
// Layouts: numlib/qp/working_set.hpp; istate codes: numlib/qp/qp_records.hpp.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// Limit on the condition estimate for the artificial bounds of a vertex
// start in qp_add_list: 1.4901161193847656e-08, the square root of eps. Every
// estimate reaches it, so these additions always report rejection (and
// still stand) when general rows are in the working set.
inline constexpr double vertex_cond_max = 1.4901161193847656e-08;

// Chooses the working set from the start point x (n = x.size()) for the
// ntot = istate.size() constraints: the variables, then the rows of a
// (num_lin_con = a.rows(), n columns); bl and bu hold at least ntot bounds,
// ax at least num_lin_con values. A bound <= -inf_bound or >= inf_bound is
// infinite.
//   1. x is moved into its finite bounds (a crossed pair ends at the upper
//      one); work := x.
//   2. States: bl = bu gives 3. A cold start clears every other state; a
//      warm start keeps 0, 1 and 2 (others become 0), then clears a state
//      on an infinite bound (and both states of a free constraint).
//   3. The constraints with a positive state are counted in index order
//      (general rows appended to active_list, fixed variables moved onto
//      their bound in work) until nfixed + nactive = n; later ones get 0.
//   4. Cold start only: variables within (1 + |bound|) crash_tol of a bound
//      are fixed on it, from j = n down to 1 (the upper bound wins); then
//      ax := A work for the rows not in the working set, and the rows whose
//      scaled distance to a bound is below crash_tol are added, nearest
//      first (the lowest row among equals; the lower bound unless the upper
//      is strictly nearer).
//   5. With `vertex`: free variables are fixed artificially (state 4, nart
//      counts them) until the working set holds n constraints, the one of
//      smallest column sum of |A| over the rows in the working set first
//      (the lowest index among equals); work2 holds those sums.
//   6. nfree := n - nfixed.
// nactive, nart and nfree are outputs; x is only clamped, and the point with
// the fixed variables moved onto their bounds is left in work (n). work2 has
// n elements.
void qp_crash(bool cold, bool vertex, int& nactive, int& nart, int& nfree,
              int_vector_view istate, int_vector_view active_list, double inf_bound,
              double crash_tol, const_matrix_view a, vector_view ax, const_vector_view bl,
              const_vector_view bu, vector_view x, vector_view work, vector_view work2);

// Puts the variables with istate > 0 into the fixed part of var_perm, with r
// (and res) following. On entry no general row is in the factors (ws.nactive
// may count the rows the crash chose; it is neither read nor changed), and
// ws.nfree already equals n minus the number of variables with istate > 0.
// When 0 < nrank < n the bounds are added one by one by qp_add (variables
// j = n down to 1), which also moves the rows of gq; otherwise (nrank = 0 or
// n) var_perm is rearranged by interchanges, with r_swap_cols on r when
// nrank > 0, and gq is not touched. On return ws.nz = ws.nfree. rejected is
// passed to qp_add, which never sets it for a bound without general rows.
void qp_fix_bounds(working_set& ws, int& rejected, int nrank, vec_view<const int> istate,
                   double cond_max, const_matrix_view a, matrix_view r, matrix_view res,
                   matrix_view gq, vector_view w, vector_view c, vector_view s, int print_level,
                   solver_state& state);

// Adds the general rows ws.active_list(first .. last) to the factors by
// qp_add with cond_max (while nactive < nfree; an entry met when the working
// set is full stays positive and is not added). A row refused for its
// condition gets istate 0 and is stored as -i; the accepted entries are then
// moved to the front of first .. last in their order, the refused ones
// behind them. The T extremes of state are first set from the T in place
// (0.0 and 1.0 when it is empty). With `vertex`, nz further variables are
// then fixed artificially (istate 4, nart += 1 each) with the limit
// vertex_cond_max: the last free variable while ZY is the identity, else the
// one whose row of Z is longest. ws's counts are updated; n_rejected :=
// last - nactive.
void qp_add_list(working_set& ws, bool vertex, int& rejected, int first, int last, int& nart,
                 int nrank, int& n_rejected, int_vector_view istate, double cond_max,
                 const_matrix_view a, matrix_view r, matrix_view res, matrix_view gq,
                 vector_view w, vector_view c, vector_view s, int print_level,
                 solver_state& state);

}  // namespace zol
