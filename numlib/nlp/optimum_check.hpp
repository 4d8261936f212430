// The check of a claimed optimum at the end of the major iterations. Not
// part of the callable interface.
//
// The convergence tests of the major iterations are relative: they compare
// the step and the reduced gradient with the size of the objective and of
// the variables, and they trust the derivative elements that the difference
// intervals found constant. Far from an optimum they can still pass: on a
// badly scaled problem a gradient that is small beside |f| passes at the
// start, and a Hessian factor so large that every step is negligible makes
// the first point look optimal. Every claim (nlp_inform 0 or 1) is checked
// at the returned point, in this order:
//   1. every bound, linear constraint (a x formed afresh) and nonlinear
//      constraint lies within its feasibility tolerance (and the rounding
//      error of its value): a claim is made only at a feasible point;
//   2. every derivative element classed constant by the difference
//      intervals is reproduced by a forward difference along its variable
//      at the point, within that difference's own error (the rounding of
//      the two values over the interval, and the truncation error that a
//      second difference shows); one that is not (classed where the changes
//      of its function were lost in rounding, at a start where the values
//      were of order 1e18, say) takes that difference as its value in the
//      solver's derivatives and is named in the outcome;
//   3. a probe from the point finds no feasible point whose objective is
//      lower by more than the claim's allowance (optimum_probe); a claim
//      whose objective or gradient norm is not finite, or with a variable
//      at or beyond inf_bound on a side without a bound, is refused first.
// A point that fails check 1 ends the solve (3 or 6). A better point found
// by the probe is not a solution but a good start: the major iterations
// resume from it (sqp_major), and their next claim is checked again.
#pragma once

#include <string>
#include <vector>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/sqp_major.hpp"

namespace zol {

// The largest number of trial points the probe evaluates along each of its
// directions (the corrections back onto a curved held row come on top, at
// most probe_max_corrections for each trial).
inline constexpr int probe_max_evals = 5;
inline constexpr int probe_max_corrections = 3;

// The accuracy of a claim, relative to 1 + |f| at the point, is optim_tol
// (the relative accuracy of f that the caller asks for) times this margin,
// which stands for what the check cannot see: the conditioning of the
// problem and the size of f in the caller's units.
inline constexpr double probe_margin = 10.0;

// A claim that the probe improves upon is not a solution: the major
// iterations resume from the better point, at most this many times in a
// solve; after them the claim moves to the better point (sqp_major).
inline constexpr int claim_max_resumptions = 5;

// A claim still improvable after the last resumption stands as a claim 1
// (optimal, accuracy not achieved) when its gain is within the accuracy
// that the reduced-gradient test stands for, sqrt(optim_tol) (1 + |f|),
// times this margin: the improvements have shrunk to what such a claim
// promises.
inline constexpr double claim_accuracy_margin = 30.0;

// ... but not when the better point lies more than this many times the
// size of the point where the iterations started (1 + ||x||) away from the
// origin: the iterations have gone far out with the objective still
// falling, and its gains are small beside |f| only because |f| has grown
// with x.
inline constexpr double claim_far_factor = 1.0e3;

// A variable whose bound on its side is infinite and whose magnitude has
// reached this fraction of inf_bound is also tried along its outward
// direction by the probe: an objective that keeps decreasing that way has
// no finite minimum there.
inline constexpr double optimum_unbounded_factor = 1.0e-2;

// The first variable of prob.x that stands at or beyond inf_bound on a
// side without a bound (0: none). No claim of a minimum holds there: the
// caller's infinity has been reached, and the objective falls along a
// direction that no bound stops.
int beyond_inf_bound(const sqp_problem& prob, double inf_bound);

// The record of a claim refused for it: " XXX  Optimum not confirmed:
// variable     j is at or beyond inf_bound.".
std::string beyond_inf_bound_record(int j);

// The amount by which v lies outside [lo, up] (0 when within; bounds at
// or beyond inf_bound are never passed; a value that is not a number lies
// out).
double outside(double v, double lo, double up, double inf_bound);

// The values v (ntot) of the constraints at prob.x (x, a x formed afresh,
// prob.con_f as it stands) and the tolerance tol (ntot) each is held to at
// a claim: its feasibility tolerance, and for a row the rounding error of
// its value (16 sqp_eps times the sizes of its terms and bounds).
void claim_tolerances(const sqp_problem& prob, double inf_bound, vector_view v, vector_view tol);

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
// multipliers are fitted again. A released constraint that the direction
// then takes outwards (at a degenerate point the fit of the others may
// turn it so) is held again for good, and the fit made once more.
// Variables still held get d_j = 0 exactly.
// On return lambda (ntot) holds the multipliers of the constraints still
// held, 0 elsewhere.
void probe_direction(const_vector_view g, const_matrix_view rows, int_vector_view sides,
                     vector_view d, vector_view lambda);

// The claim to check and what the end of the major iterations knows about
// the returned point besides the problem.
struct optimum_claim {
  int inform = 0;              // nlp_optimal or nlp_accuracy_not_achieved
  double obj_f = 0.0;          // f at prob.x
  const_vector_view shift;     // ntot: the change of each variable and row that the last move
                               // of the variables onto their bounds made (after - before)
  const_vector_view qp_mult;   // ntot: the multipliers of the last QP subproblem's working set
  const_vector_view travel;    // n: x less the point where the iterations started (may be
                               // empty)
};

// What the probe found.
struct probe_result {
  int stop = 0;                // -2 / -1: con_fun / obj_fun set its stop word
  bool better = false;         // a point better than the claim by more than its allowance
  double f_better = 0.0;       // the objective there
  std::vector<double> point;   // that point (n), when better
  double allowance = 0.0;      // the allowance the point was compared with
  int evals = 0;               // points evaluated (each a function evaluation)
};

// A short search from x (f = claim.obj_f, gradient prob.obj_grad_work)
// for a point whose objective is below claim.obj_f by more than the
// allowance: `accuracy`, plus what the tolerances of the held constraints
// are worth (for each, its multiplier, or ||g|| over the norm of its
// gradient when that is more, times its tolerance; a row's tolerance grows
// by sum_k |n_jk| feas_tol(k), the variables held on their bounds within
// their own), plus, for each constraint held at x that the direction
// leaves, what the last move onto it is worth: its multiplier in the last
// QP subproblem (claim.qp_mult), no more than ||g|| over the norm of its
// gradient, times that move (claim.shift; the claim was made before the
// move, which the free variables did not follow). claim.shift and
// claim.qp_mult may be empty: nothing moved.
//
// The directions, in turn, each with at most probe_max_evals trial points:
// probe_direction (steepest descent projected onto the held constraints);
// the way the iterations travelled, claim.travel, projected onto the
// constraints held at x as steepest descent is (with -travel in place of
// g), continued (an objective that keeps decreasing along the path of the
// iterations, on a ray of an unbounded problem, say); then, for each
// variable at least
// optimum_unbounded_factor inf_bound out on a side without a bound, that
// variable alone outwards. Along a direction the first step is the largest
// that keeps the bounds and the linear rows that are not held, at most
// step_limit (1 + ||x||) long, and along steepest descent no longer than
// the step at which the linear model promises a decrease of 1 + |f| (the
// travel is first continued by its own length, an outward step doubles
// the variable); a
// trial point whose held nonlinear rows have gone further out than their
// tolerance allows is first corrected back towards them along their
// gradients at x (one con_fun evaluation a correction); a feasible point
// that is not better gives the next step as the minimiser of the parabola
// through f, the slope and that value (the search ends when that parabola
// promises no more than the allowance); an infeasible one, or one where a
// value is not finite, a shorter step. Along the path of the iterations
// and outwards, a slope that rests on a gradient element estimated by
// differences is no evidence against the direction (far out the interval
// has grown with 1 + |x_j|, and the estimate may be anything): where it
// promises too little the first step is tried all the same, and the
// search then takes its slope from that trial, (f(p) - f) / alfa. A point counts only when it is
// feasible as the claim is: every bound and linear row within its bounds
// or, held, no further out than tol(j); every nonlinear row held at x
// within tol(j) of its bound, each other nonlinear row within its bounds;
// and its objective, plus |lambda_j| times the amount by which a held row
// lies further out than at x, is what is compared. No trial point is
// evaluated along a direction whose linear decrease over its first step is
// no more than the allowance (but for an estimated slope, above), or that
// crosses a held row (what rounding left of the fit). x is left as it was. tol (ntot) are the
// allowed tolerances; con_needed (num_nlin_con) is work space.
probe_result optimum_probe(const sqp_problem& prob, const optimum_claim& claim,
                           double accuracy, const_vector_view tol, double inf_bound,
                           int_vector_view con_needed, const nlp_options& opts);

// A derivative element the check found not constant.
struct element_ref {
  int row = 0;  // 0: the gradient; i: row i of the Jacobian
  int col = 0;  // the variable
};

// What the check found.
struct optimum_doubt {
  int inform = 0;                    // the claimed nlp_inform while the claim stands; 3 or 6
                                     // for an infeasible point; -2 / -1 for a stop
  std::vector<std::string> records;  // the log records of an infeasible point
  std::vector<element_ref> not_constant;  // elements classed constant that are not
  probe_result probe;                // the probe's finding (better: the claim is improvable)
};

// Checks the claim at prob.x, with prob.con_f, prob.obj_grad_work and
// prob.con_jac_work the values and derivatives there. A bound or linear
// constraint violated gives 6 (no improvement), a nonlinear one 3
// (nonlinear infeasible), each with its record; -2 / -1 when con_fun /
// obj_fun sets its stop word in an evaluation of checks 2 and 3. Otherwise
// the claim's inform stays and doubt.probe says whether the probe found a
// better point (the allowance of optimum_probe from the accuracy
// probe_margin optim_tol (1 + |f|)). An element found not constant keeps
// its difference in prob.obj_grad_work or prob.con_jac_work and is listed
// in doubt.not_constant. Every evaluation adds one to nfun. fwd_int holds
// the forward intervals relative to 1 + |x_j| (used unless
// opts.diff_int_given); con_needed (num_nlin_con) is work space. x is
// restored.
optimum_doubt optimum_check(const optimum_claim& claim, const sqp_problem& prob,
                            double inf_bound, const_vector_view fwd_int,
                            int_vector_view con_needed, int& nfun, const nlp_options& opts);

// What becomes of a claim that the probe improved upon.
enum class claim_fate {
  resumed,  // the iterations resume from the better point
  moved,    // the claim moves to the better point, which is checked in its turn
  refused,  // not confirmed: the solve ends at the better point
};

// The records of a claim that the probe improved upon: the elements found
// not constant, then the better point and its fate (`resumptions` so far).
std::vector<std::string> improved_claim_records(const optimum_doubt& doubt, claim_fate fate,
                                                int resumptions);

// The records of a claim that found elements not constant and no better
// point: the elements, then that the iterations resume where they were.
std::vector<std::string> resumed_here_records(const optimum_doubt& doubt);

}  // namespace zol
