// The active-set QP and least-squares solver.
//
// qp_solve minimises a convex quadratic objective, held as a least-squares
// residual through the upper-triangular factor r plus an optional linear
// term, subject to bl(j) <= value(j) <= bu(j) for the n variables and the
// num_lin_con general rows of A (ntot = n + num_lin_con constraints). It is
// a two-phase active-set method on a working set held in TQ form
// (numlib/qp/working_set.hpp): phase 1 minimises the weighted sum of
// infeasibilities until no constraint is violated by more than its
// feasibility tolerance; phase 2 minimises the objective while staying
// feasible. The caller has chosen a start point, an initial working set and
// its factors (crash, qp_fix_bounds, qp_add_list, qp_onto_ws).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/qp_tolerances.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// A step no longer than this multiple of ||x|| (before the move) is tiny.
inline constexpr double tiny_step_tol = eps_pow_0_9;
// The reduced gradient is zero below this multiple of the objective's size.
inline constexpr double gz_rel_tol = eps_pow_0_8;
// The solve ends (exit 5) after more than this many consecutive tiny steps.
inline constexpr int max_tiny_steps = 50;

// Exit codes of qp_solve.
enum qp_exit : int {
  qp_optimal = 0,          // nothing left to delete, feasible (a strong minimum unless "FP")
  qp_weak_minimum = 1,     // as 0 with a tiny multiplier or a singular reduced r (not "FP")
  qp_unbounded = 2,        // the step reached inf_step while feasible
  qp_infeasible = 3,       // no feasible point, or x could not be put onto the working set
  qp_iteration_limit = 4,  // the iteration limit was reached
  qp_too_many_tiny = 5,    // more than 50 consecutive tiny steps
  qp_bad_data = 6,         // a value of the data is NaN or infinite (a bound may be infinite,
                           // not NaN): nothing is solved, x is left as it was
};

// The two-phase active-set solve.
//
// title         only its first two characters count: "FP" selects the
//               feasible-point problem (ends once feasible) and its
//               iteration limit minor_iter_lim; any other title starts on
//               feas_iter_lim and gets iter + minor_iter_lim once it is first
//               feasible. The two characters appear in the log and exit line.
// names_given, names   accepted for the solution table, which does not use
//               them.
// linear_term   the objective has the linear term cq (cq (Q'x)).
// ws            the working set and its factors (counts, active_list,
//               var_perm, zy_identity, t and zy; the SQP driver keeps t and zy
//               at qp_work_locs 11 and 12 of work); updated in place.
// inform        exit code (qp_exit); iter the iterations taken.
// release_after in phase 1 only constraints with a larger index may be
//               released as violated.
// num_lin_con   rows of a (a may be a placeholder when 0).
// nrank         rows of r in use (rows of the residual); nzr (out) the
//               columns of Z on which the reduced r is used.
// istate        the states of the ntot constraints (a longer view is used
//               over its first ntot elements).
// obj_linear    in/out: cq (Q'x); obj_quad out: (res_fixed_norm^2 +
//               ||res(1 .. nrank)||^2) / 2; sinf, ninf out: weighted sum and
//               number of infeasibilities; xnorm in/out: ||x||.
// bl, bu        bounds of the ntot constraints; a (num_lin_con x n).
// clamda        out: the multipliers of the ntot constraints.
// ax            in/out: the values A x (num_lin_con).
// feas_tol      feasibility tolerance per constraint.
// r             the upper-triangular factor (n columns, at least nrank rows).
// x             in/out: the n variables.
// work          the real work array; its sub-arrays are found by
//               options.qp_work_locs: 2 anorm (row norms of a), 3 ap, 5 res
//               and 6 res_rhs (adjacent), 8 gq and 9 cq (adjacent), 10 ws_mult,
//               13 inf_weight (ntot).
// state         units, line counters and T extremes; options its options.
// needed_size   out: 0, or the number of reals of a scratch allocation that
//               failed, in which case nothing else is done.
//
// On entry the working set must be consistent (general rows of active_list
// in state 1, 2 or 3, or in the state the final states of the QP that left
// them there gave them: 0, -1 or -2 for a row that moved off or past its
// bound; fixed variables in states 1 to 4) with res = res_rhs - R Q'x over
// 1 .. nrank, cq, anorm, inf_weight and ax set up. On
// return x, istate and the working set describe the final point, clamda
// holds the multipliers, and (by minor_print_level) the log, the exit line
// and the solution table have been written.
void qp_solve(std::string_view title, bool names_given, std::span<const std::string> names,
              bool linear_term, working_set& ws, int& inform, int& iter, int release_after,
              int num_lin_con, int nrank, int& nzr, int_vector_view istate, double& obj_linear,
              double& obj_quad, double res_fixed_norm, double& sinf, int& ninf, double& xnorm,
              const_vector_view bl, const_vector_view bu, const_matrix_view a, vector_view clamda,
              vector_view ax, const_vector_view feas_tol, matrix_view r, vector_view x,
              vector_view work, solver_state& state, const qp_options& options, int& needed_size);

// Puts x back exactly onto the constraints of the working set: the fixed
// variables (other than temporarily fixed ones) onto their bounds, then at
// most five refinement passes x := x + Y T^-1 (bound - A_w x) over the
// general rows of the working set, until the largest error max_err (first
// at working-set position max_err_index) is within that row's feasibility
// tolerance. fail reports an error left above it. Then xnorm, ax (= A x),
// obj_linear (= cq (Q'x) with linear_term, else 0) and res(1 .. nrank) =
// res_rhs - R Q'x are brought up to date. With no general row in the
// working set there is nothing to refine and fail is false. work_n has n
// elements, work_ntot at least n + num_lin_con (and at least n).
void qp_onto_ws(bool linear_term, bool& fail, const working_set& ws, int num_lin_con, int nrank,
                vec_view<const int> istate, int& max_err_index, double& max_err, double& obj_linear,
                double& xnorm, const_matrix_view a, vector_view ax, const_vector_view bl,
                const_vector_view bu, const_vector_view cq, vector_view res,
                const_vector_view res_rhs, const_vector_view feas_tol, const_matrix_view r,
                vector_view x, vector_view work_n, vector_view work_ntot);

}  // namespace zol
