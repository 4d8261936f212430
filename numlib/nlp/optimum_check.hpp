// The check of a claimed optimum at the end of the major iterations. Not
// part of the callable interface.
//
// The convergence tests of the major iterations are relative: they compare
// the step and the reduced gradient with the size of the objective and of
// the variables, and they trust the derivative elements that the difference
// intervals found constant. Far from an optimum they can still pass: on a
// badly scaled problem (variables of order 1e5, an objective of order 1e6)
// a gradient that is small beside |f| passes at the start, or after a
// Hessian factor so large that every step is negligible. Before the solve
// ends as optimal (nlp_inform 0 or 1) the claim is checked at the returned
// point, in this order:
//   1. every bound, linear constraint (a x formed afresh) and nonlinear
//      constraint lies within its allowed tolerance: its feasibility
//      tolerance, and for a row the change of its value that the last move
//      of the variables onto their bounds made (each variable moves within
//      its own tolerance, but a row with large coefficients, or a steep
//      nonlinear one, moves by that much times its gradient) and the
//      rounding error of its value;
//   2. every derivative element classed constant by the difference
//      intervals is reproduced by one forward difference along its
//      variable at the returned point; one that is not (classed where the
//      changes of its function were lost in rounding, at a start where the
//      values were of order 1e18, say) takes that difference as its value
//      in the solver's derivatives, which are the ones returned, and makes
//      the claim suspected;
//   3. when the claim is suspected (an element found not constant, or
//      claim_suspected: a variable far out on a side without a bound, or a
//      first-order measure far above the tolerance of the iterations), a
//      probe from the returned point finds no feasible point whose
//      objective is lower by more than the claim's allowance
//      (optimum_probe), with the derivatives as check 2 left them.
// The first check that fails gives the outcome. The suspicions alone never
// refuse a claim: the first-order measure compares a gradient (units of f
// per unit of x) with a tolerance in units of f, a variable far out may be
// where the optimum lies, and a wrong value of an element may have misled
// the iterations or not (an element of a row that is not active at the
// point does not count there). The probe decides: it compares objective
// values, so its verdict does not mix the units of x with those of f, and
// it refuses a claim only with a better point in hand. A claim that raises
// no suspicion is not probed: where the optimal value of f is near 0, the
// size of f that the accuracy of a claim is relative to (1 + |f|) can be
// far below the size of the objective in the caller's units, which the
// solver cannot see, and a probe of every claim refuses some points as
// accurate as those units make them.
#pragma once

#include <string>
#include <vector>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/sqp_major.hpp"

namespace zol {

// The largest number of points the probe evaluates.
inline constexpr int probe_max_evals = 5;

// The accuracy of a claim, relative to the size of f, is sqrt(optim_tol) (the
// tolerance of the reduced-gradient test) times this margin, which stands
// for what the check cannot see: the conditioning of the problem and the
// size of f in the caller's units.
inline constexpr double probe_margin = 30.0;

// A variable whose bound on its side is infinite and whose magnitude has
// reached this fraction of inf_bound makes a claim suspected.
inline constexpr double optimum_unbounded_factor = 1.0e-2;

// A first-order measure above this multiple of the reduced-gradient
// tolerance of the major iterations, sqrt(optim_tol) max(1 + |f|, ||g||),
// makes a claim suspected.
inline constexpr double optimum_first_order_factor = 1.0e3;

// The size of f that the accuracy of a claim is relative to: 1 + |f| at the
// returned point, as the tests of the major iterations take it, or 1 + |f|
// where the iterations started when that is larger (an objective whose
// optimal value is near 0 keeps the size it showed).
double objective_size(double obj_f, double obj_f_entry);

// Which side of its bounds a constraint is held on at a point.
enum held_side : int {
  held_none = 0,   // not held: the probe may move it within its bounds
  held_lower = 1,  // at (or below) its lower bound: it may only increase
  held_upper = 2,  // at (or above) its upper bound: it may only decrease
  held_both = 3,   // an equality, or within its tolerance of both bounds
};

// The sides of the ntot constraints at the point: v(j) the value of
// constraint j (x, a x, c(x)), tol(j) its allowed tolerance. A constraint
// is held on a side whose finite bound it lies beyond or within tol(j) of;
// equal bounds hold it on both.
void held_sides(const_vector_view v, const_vector_view bl, const_vector_view bu,
                const_vector_view tol, double inf_bound, int_vector_view sides);

// The direction of the probe: the steepest-descent direction -g projected
// onto the constraints held at the point,
//   d = -(g - sum_j lambda_j n_j),
// lambda the least-squares multipliers of the held constraints (n_j = e_j
// for variable j, row j - n of `rows` for a general constraint; rows holds
// the linear rows and then the Jacobian, num_rows x n). A held constraint
// whose multiplier has the wrong sign for its side (a lower side with a
// negative multiplier, an upper side with a positive one) is one the
// objective decreases away from: it is released (its side becomes
// held_none), the largest first in size, one at a time, and the
// multipliers are fitted again. Variables still held get d_j = 0 exactly.
// On return lambda (ntot) holds the multipliers of the constraints still
// held, 0 elsewhere.
void probe_direction(const_vector_view g, const_matrix_view rows, int_vector_view sides,
                     vector_view d, vector_view lambda);

// The claim to check and what the end of the major iterations knows about
// the returned point besides the problem.
struct optimum_claim {
  int inform = 0;              // nlp_optimal or nlp_accuracy_not_achieved
  double obj_f = 0.0;          // f at prob.x
  double obj_f_entry = 0.0;    // f where the major iterations started
  const_vector_view shift;     // ntot: the change of each variable and row that the last move
                               // of the variables onto their bounds made (after - before)
  const_vector_view qp_mult;   // ntot: the multipliers of the last QP subproblem's working set
  vec_view<const int> istate;  // ntot: the final states
};

// What the probe found.
struct probe_result {
  int stop = 0;           // -2 / -1: con_fun / obj_fun set its stop word
  bool better = false;    // a point better than the claim by more than its allowance
  double f_better = 0.0;  // the objective there
  int evals = 0;          // points evaluated (each a function evaluation)
};

// A short search from x (f = claim.obj_f, gradient prob.obj_grad_work)
// along probe_direction for a point whose objective is below claim.obj_f by
// more than the allowance: `accuracy`, plus what the tolerances of the
// held constraints are worth (for each, its multiplier, or ||g|| over the
// norm of its gradient when that is more, times its tolerance; a row's
// tolerance grows by sum_k |n_jk| feas_tol(k), the variables held on their
// bounds within their own), plus, for each constraint held at x that the
// direction leaves, what the last move onto it is worth: its multiplier in
// the last QP subproblem (claim.qp_mult), no more than ||g|| over the norm
// of its gradient, times that move (claim.shift; the claim was made before
// the move, which the free variables did not follow). claim.shift and
// claim.qp_mult may be empty: nothing moved. A point counts only when it is
// feasible as the claim is: every bound and linear row within its bounds
// or, held, no further out than tol(j); every nonlinear row held at x
// within tol(j) of its bound, each other nonlinear row within its bounds;
// and its objective, plus |lambda_j| times the amount by which a held row
// lies further out than at x, is what is compared. The first step is the
// largest that keeps the bounds and the linear rows that are not held, at
// most step_limit (1 + ||x||) long; a feasible point that is not better
// gives the next step as the minimiser of the parabola through f, the
// slope g'd and that value (the search ends when that parabola promises no
// more than the allowance); an infeasible one, or one where a value is not
// finite, a shorter step. At most probe_max_evals points, none when even the first
// step's linear decrease is no more than the allowance, or when the
// direction crosses a held row (what rounding left of the fit). x is left
// as it was. tol (ntot) are the allowed tolerances; con_needed
// (num_nlin_con) is work space.
probe_result optimum_probe(const sqp_problem& prob, const optimum_claim& claim,
                           double accuracy, const_vector_view tol, double inf_bound,
                           int_vector_view con_needed, const nlp_options& opts);

// The claim is suspected when a variable whose bound on its side is
// infinite has reached optimum_unbounded_factor inf_bound in magnitude, or
// when the first-order measure || g - sum_j lambda_j n_j || exceeds
// optimum_first_order_factor times the reduced-gradient tolerance: lambda_j
// the multiplier the last QP subproblem gave constraint j (claim.qp_mult),
// counted only for a constraint on a bound (states 1 to 4) and as 0 when
// its sign is wrong for that bound, n_j its gradient.
bool claim_suspected(const optimum_claim& claim, const sqp_problem& prob, double inf_bound,
                     double optim_tol);

// What the check found.
struct optimum_doubt {
  int inform = 0;                    // the nlp_inform to end with: the claimed one when
                                     // every check passes
  std::vector<std::string> records;  // the log records naming the failed check (none when
                                     // none failed)
};

// Checks the claim at prob.x, with prob.con_f, prob.obj_grad_work and
// prob.con_jac_work the values and derivatives there. The outcome when a
// check fails:
//   1  a bound or linear constraint violated      6 (no improvement)
//      a nonlinear constraint violated            3 (nonlinear infeasible)
//   3  the probe found a better point             6 (no improvement), with
//      the allowance of optimum_probe from the accuracy probe_margin
//      sqrt(optim_tol) objective_size(obj_f, obj_f_entry)
// and -2 / -1 when con_fun / obj_fun sets its stop word in an evaluation of
// checks 2 and 3. After an element found not constant, the records of a
// better point name that element first; the outcome is still 6: the
// element was left to differences, so nothing the caller supplied is at
// fault, only the solver's class of it. An element found not constant
// keeps its difference in prob.obj_grad_work or prob.con_jac_work, whatever
// the outcome. Every evaluation adds one to nfun. fwd_int holds the forward
// intervals relative to 1 + |x_j| (used unless opts.diff_int_given);
// con_needed (num_nlin_con) is work space. x is restored.
optimum_doubt optimum_check(const optimum_claim& claim, const sqp_problem& prob,
                            double inf_bound, const_vector_view fwd_int,
                            int_vector_view con_needed, int& nfun, const nlp_options& opts);

}  // namespace zol
