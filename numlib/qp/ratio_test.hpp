// The ratio test of the QP solver: how far the point x may move along the
// search direction p before a constraint outside the working set blocks it,
// and which constraint that is.
//
// Constraint i = 1 .. ntot (ntot = istate.size(); n = x.size() variables
// first, then the general rows) has
//   value   x(i), or Ax(i - n) for a general row;
//   pivot   p(i), or ap(i - n) = (A p)(i - n);
//   factor  1, or 1 + anorm(i - n) (anorm: Euclidean norms of the rows of A).
// It takes part when istate(i) <= 0 (outside the working set, or violated)
// and its pivot is significant, |pivot| > ratio_pivot_tol * factor * p_norm;
// its normalised pivot is |pivot| / (factor * p_norm). Bounds at or beyond
// -+inf_bound are ignored. Both routines only read their inputs.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_tolerances.hpp"

namespace zol {

// A pivot at or below this multiple of factor * p_norm is insignificant.
inline constexpr double ratio_pivot_tol = eps_pow_0_9;

// First pass: the largest step with every bound relaxed by its feasibility
// tolerance. With `reverse` set it works on -p.
//   max_step     the smallest relaxed step to a bound of a constraint that
//                takes part (step_cap when none), reached by bound_index (0
//                when none);
//   viol_step    for a violated constraint (istate -1 or -2) moving towards
//                its bound, the step at which it becomes satisfied within its
//                tolerance: without release_flag the largest such step (from
//                0), with it the smallest (from step_cap); viol_index is its
//                constraint (0 when none).
// Comparisons are strict, so the first index met wins a tie.
void qp_ratio_pass1(bool release_flag, bool reverse, double step_cap, double inf_bound,
                    double p_norm, int& bound_index, int& viol_index, double& max_step,
                    double& viol_step, vec_view<const int> istate, const_vector_view anorm,
                    const_vector_view ap, const_vector_view ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view feas_tol, const_vector_view p,
                    const_vector_view x);

// Second pass and choice. Among the constraints reached within the relaxed
// step of the first pass, the one with the largest normalised pivot is
// chosen (the earlier of equals), with the exact step to its bound; in phase
// 1 (ninf > 0) a violated constraint becoming satisfied may be chosen
// instead. Returns in
//   jadd        the chosen constraint (0: none), hit_lower its bound side;
//   hit_step    the step to it; negative when it already lies beyond its
//               bound within its tolerance, limited then by the first pass on
//               -p; step_cap when none;
//   max_step    the relaxed step of the first pass for the kind chosen;
//   pivot       the signed pivot of the chosen constraint (0 when none);
//   inform      0, or 3 when hit_step reaches step_cap (an unbounded step).
// release_flag is set once the solver has released a constraint as violated
// in this solve.
void qp_ratio_test(bool release_flag, bool& hit_lower, vec_view<const int> istate, int& inform,
                   int& jadd, int ninf, double& hit_step, double& max_step, double& pivot,
                   double step_cap, double inf_bound, double p_norm, const_vector_view anorm,
                   const_vector_view ap, const_vector_view ax, const_vector_view bl,
                   const_vector_view bu, const_vector_view feas_tol, const_vector_view p,
                   const_vector_view x);

}  // namespace zol
