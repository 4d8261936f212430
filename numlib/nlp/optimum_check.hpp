// The check of a claimed optimum at the end of the major iterations. Not
// part of the callable interface.
//
// The convergence tests of the major iterations are relative: they compare
// the step and the reduced gradient with the size of the objective and of
// its gradient, and they trust the derivative elements that the difference
// intervals found constant. Far from an optimum they can still pass: on an
// unbounded problem once the objective has grown huge, after a Hessian
// factor so large that every step is negligible, or when an element was
// classed constant at a start so badly scaled that its differences rounded
// to zero. Before the solve ends as optimal (nlp_inform 0 or 1), the claim
// is checked at the returned point, in this order:
//   1. every bound, linear constraint (a x formed afresh) and nonlinear
//      constraint lies within its feasibility tolerance;
//   2. no variable whose bound on that side is infinite has reached
//      optimum_unbounded_factor inf_bound in magnitude;
//   3. every derivative element classed constant by the difference
//      intervals is reproduced by one forward difference along its
//      variable at the returned point;
//   4. the first-order measure || g - sum_j clamda_j grad c_j || (the
//      returned multipliers, variables, linear rows and nonlinear rows)
//      is at most optimum_first_order_factor times the reduced-gradient
//      tolerance of the major iterations, sqrt(optim_tol) max(1 + |f|, ||g||).
// The first check that fails gives the outcome.
#pragma once

#include <string>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/sqp_major.hpp"

namespace zol {

// A variable whose bound on its side is infinite and whose magnitude has
// reached this fraction of inf_bound makes the problem unbounded in
// practice.
inline constexpr double optimum_unbounded_factor = 1.0e-2;

// The first-order measure may exceed the tolerance of the reduced gradient
// by this factor before the claim is refused (the returned multipliers are
// those of the last QP subproblem, not a fit at the returned point).
inline constexpr double optimum_first_order_factor = 1.0e3;

// What the check found.
struct optimum_doubt {
  int inform = 0;      // the nlp_inform to end with: the claimed one when every check passes
  std::string record;  // the log record naming the failed check (empty when none failed)
};

// Checks the claim `inform` (nlp_optimal or nlp_accuracy_not_achieved) at
// prob.x, with obj_f, prob.con_f, prob.obj_grad_work and prob.con_jac_work
// the values and derivatives there and prob.clamda the returned
// multipliers. The outcome when a check fails:
//   1  a bound or linear constraint violated      6 (no improvement)
//      a nonlinear constraint violated            3 (nonlinear infeasible)
//   2  a variable unbounded in practice           6 (no improvement)
//   3  an element classed constant is not         7 (derivative errors)
//   4  the first-order measure far too large      6 (no improvement)
// and -2 / -1 when con_fun / obj_fun sets its stop word in an evaluation of
// check 3. Each difference of check 3 adds one to nfun. fwd_int holds the
// forward intervals relative to 1 + |x_j| (used unless opts.diff_int_given);
// con_needed (num_nlin_con) is work space. x is restored.
optimum_doubt optimum_check(int inform, const sqp_problem& prob, double obj_f, double inf_bound,
                            const_vector_view fwd_int, int_vector_view con_needed, int& nfun,
                            const nlp_options& opts);

}  // namespace zol
