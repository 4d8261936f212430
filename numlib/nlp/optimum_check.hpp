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
//      tolerance, and for a row the change that the last move of the
//      variables onto their bounds explains, sum_j |a_ij| |move_j| (with
//      the Jacobian for a nonlinear row);
//   2. every derivative element classed constant by the difference
//      intervals is reproduced by one forward difference along its
//      variable at the returned point;
//   3. a probe from the returned point finds no point whose objective is
//      lower by more than the accuracy of the claim (optimum_probe).
// The first check that fails gives the outcome. The probe is the only
// judge of optimality: it compares objective values, which makes its
// verdict independent of the units of x and of f, and it refuses a claim
// only with a better point in hand.
#pragma once

#include <string>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/sqp_major.hpp"

namespace zol {

// The largest number of points the probe evaluates.
inline constexpr int probe_max_evals = 5;

// The accuracy in f that a claim stands for, relative to 1 + |f|: optim_tol
// for an optimum (0); sqrt(optim_tol), the tolerance of the reduced-gradient
// test alone, for an optimum whose requested accuracy was not achieved (1).
double claim_allowance(int inform, double obj_f, double optim_tol);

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

// What the probe found.
struct probe_result {
  int stop = 0;           // -2 / -1: con_fun / obj_fun set its stop word
  bool better = false;    // a point better than the claim by more than allowance
  double f_better = 0.0;  // the objective there
  int evals = 0;          // points evaluated (each a function evaluation)
};

// A short search from x (f = obj_f, gradient prob.obj_grad_work) along
// probe_direction, for a point whose objective is below obj_f - allowance.
// A point counts only when it is feasible as the claim is: every bound and
// linear row within its bounds or, held, no further out than tol(j); every
// nonlinear row held at x within tol(j) of its bound, each other nonlinear
// row within its bounds; and its objective, plus |lambda_j| times the
// amount by which a held row lies further out than at x, is what is
// compared. The first step is the largest that keeps the bounds and the
// linear rows that are not held, at most step_limit (1 + ||x||) long; a
// feasible point that is not better gives the next step as the minimiser
// of the parabola through f, the slope g'd and that value (the search ends
// when that parabola promises no more than allowance); an infeasible one,
// or one where a value is not finite, a shorter step. At most
// probe_max_evals points, none when even the first step's linear decrease
// is no more than allowance. x is left as it was. tol (ntot) are the allowed
// tolerances; con_needed (num_nlin_con) is work space.
probe_result optimum_probe(const sqp_problem& prob, double obj_f, double allowance,
                           const_vector_view tol, double inf_bound, int_vector_view con_needed,
                           const nlp_options& opts);

// The claim to check and what the end of the major iterations knows about
// the returned point besides the problem.
struct optimum_claim {
  int inform = 0;            // nlp_optimal or nlp_accuracy_not_achieved
  double obj_f = 0.0;        // f at prob.x
  const_vector_view moved;   // n: the last move of the variables onto their bounds (after -
                             // before); 0 for a variable that did not move
};

// What the check found.
struct optimum_doubt {
  int inform = 0;      // the nlp_inform to end with: the claimed one when every check passes
  std::string record;  // the log record naming the failed check (empty when none failed)
};

// Checks the claim at prob.x, with prob.con_f, prob.obj_grad_work and
// prob.con_jac_work the values and derivatives there. The outcome when a
// check fails:
//   1  a bound or linear constraint violated      6 (no improvement)
//      a nonlinear constraint violated            3 (nonlinear infeasible)
//   2  an element classed constant is not         7 (derivative errors)
//   3  the probe found a better point             6 (no improvement)
// and -2 / -1 when con_fun / obj_fun sets its stop word in an evaluation of
// checks 2 and 3. Every evaluation adds one to nfun. fwd_int holds the
// forward intervals relative to 1 + |x_j| (used unless opts.diff_int_given);
// con_needed (num_nlin_con) is work space. x is restored.
optimum_doubt optimum_check(const optimum_claim& claim, const sqp_problem& prob,
                            double inf_bound, const_vector_view fwd_int,
                            int_vector_view con_needed, int& nfun, const nlp_options& opts);

}  // namespace zol
