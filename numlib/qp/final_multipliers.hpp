// Final constraint states and multipliers of a solve, shared by the QP core
// and the end of the SQP major iterations (which include it from here).
#pragma once

#include "numlib/linalg/views.hpp"

namespace zol {

// Turns the multipliers of the working set into the full multiplier vector
// and settles the final state of every constraint against its bounds.
//
// Constraints j = 1 .. ntot (ntot = istate.size()): the n = x.size()
// variables, the num_lin_con rows of a (num_lin_con x n, leading dimension
// from the view; a may be a placeholder when num_lin_con = 0), then the
// nonlinear constraints with values con_f (ntot - n - num_lin_con of them;
// the QP core has none and passes x).
//
// ws_mult holds the multipliers in working-set order: the general rows of
// active_list(1 .. nactive), then the fixed variables var_perm(nfree + 1 ..
// n). On return
//   clamda(j)      the multiplier of constraint j, 0 outside the working set;
//   con_values(j)  the value of constraint j at x (x, A x, con_f);
//   istate(j)      -2 below its lower bound by more than feas_tol(j), -1 above
//                  its upper bound by more than feas_tol(j) (winning over
//                  -2), else its state, except that a state 1 (2) whose value
//                  lies above (below) its bound by more than feas_tol(j)
//                  becomes 0 and keeps its multiplier. Unordered comparisons
//                  (a NaN value) count as violated or off the bound. An
//                  infinite bound (bl(j) <= -inf_bound, bu(j) >= inf_bound)
//                  is never violated: it never gives -2 or -1.
// feas_tol(j) is the tolerance the solvers test constraint j with: the QP
// compares every value, a general row's A x included, with feas_tol(j)
// itself (a row's norm enters only its pivot test in the ratio test).
void final_multipliers(int nfree, int num_lin_con, int nactive, int_vector_view istate,
                       vec_view<const int> active_list, vec_view<const int> var_perm,
                       const_matrix_view a, const_vector_view bl, const_vector_view bu,
                       double inf_bound, const_vector_view con_f, vector_view clamda,
                       const_vector_view feas_tol, vector_view con_values,
                       const_vector_view ws_mult, const_vector_view x);

}  // namespace zol
