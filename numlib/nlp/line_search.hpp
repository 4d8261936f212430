// Line search of a major iteration on the merit function.
//
// sqp_line_search searches along the combined step
//
//   x(alpha)      = x_start          + alpha dx
//   lambda(alpha) = nlin_mult_start  + alpha mult_step   (only while alpha <= 1)
//   s(alpha)      = nlin_slack_start + alpha slack_step
//
// for a step alpha that decreases the merit function M of merit.hpp
// sufficiently. It runs one of the two step searches of step_search.hpp as a
// loop over trial points: step_search_f when values_only (no derivatives at
// trial points), step_search_fg otherwise. At each trial point it calls
// con_fun (only with nonlinear constraints) and then obj_fun, and hands the
// search the shifted merit value (and slope)
//
//   FTRY = M(alpha) - M(0) - 1.0e-4 alpha M'(0)
//   GTRY = M'(alpha) - 1.0e-4 M'(0).
//
// Each time the search reports the point evaluated last as the new best, the
// current-point data (objective, merit value, constraint values, and unless
// values_only the gradient, Jacobian and slopes) are replaced by the trial
// data. On return they describe the accepted point.
//
// Outcomes (`inform`):
//   -2  con_fun set its stop word; the arrays hold the interrupted trial
//   -1  obj_fun set its stop word; x is that trial point
//    1  acceptable step below alfa_max
//    2  acceptable step equal to alfa_max
//    3  the best step improves the merit function but the acceptance test
//       was not met
//    4  no improvement; the admissible interval was too short from the start
//    5  no improvement; the interval fell below min_step (values only)
//    6  no improvement; the interval shrank to the tolerance
//    7  no improvement within the evaluation limit (15 values only, else 10)
//    8  no search possible: the start slope was not negative or alfa_max <=
//       the smallest meaningful step; no procedure was called and x is x_start
// Codes 4 to 8 return alfa = 0 with the current-point arrays at the start.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/step_search.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol {

// The start of the step and its direction (read only): n = x_start.size()
// variables and p nonlinear constraints (every p-vector may be empty when
// p = 0).
struct line_search_ray {
  const_vector_view x_start;           // n: the current point
  const_vector_view dx;                // n: search direction
  const_vector_view nlin_mult_start;   // p: multiplier estimates at the start
  const_vector_view mult_step;         // p: multiplier step
  const_vector_view nlin_slack_start;  // p: slacks at the start
  const_vector_view slack_step;        // p: slack step
  const_vector_view nlin_resid_start;  // p: residuals c - s at the start (from the QP subproblem)
  const_vector_view con_f_start;       // p: constraint values at the start (a copy of con_f)
};

// The current point: in on entry, replaced at each improvement, the
// accepted point on return.
struct line_search_point {
  vector_view x;           // n, out: the trial point; on return the accepted point
  vector_view obj_grad;    // n, in/out: objective gradient (not touched when values_only)
  vector_view con_f;       // p, in/out: constraint values
  matrix_view con_jac;     // p x n, in/out: Jacobian (not touched when values_only)
  vector_view nlin_jdx;    // p, in/out: con_jac dx (not touched when values_only)
  vector_view nlin_mult;   // p, in/out: multiplier estimates at the trial / accepted step
  vector_view nlin_slack;  // p, out: slacks at the trial / accepted step
  vector_view nlin_resid;  // p, out: residuals c - s at the trial / accepted step
};

// Work arrays at the trial point.
struct line_search_trial {
  vector_view obj_grad;  // n: objective gradient (obj_grad_trial)
  vector_view con_f;     // p: constraint values (con_f_trial)
  matrix_view con_jac;   // p x n: Jacobian (con_jac_trial)
  vector_view nlin_jdx;  // p: con_jac_trial dx (nlin_jdx_trial)
  vector_view work;      // p: scratch
};

// One line search. Arguments besides the three groups above:
//   values_only     in      no derivatives at trial points (step_search_f)
//   inform          out     outcome (table above)
//   num_fun_evals   in/out  increased by the number of trial points
//   num_grad_evals  in/out  likewise, unless values_only
//   con_needed      out     p: set to 1 for every constraint
//   con_fun, obj_fun        the caller's procedures, called with first_call
//                           0; the Jacobian (an empty view with null data)
//                           and the gradient (null) are absent when
//                           values_only
//   alfa            in/out  in: the first trial step; out: the accepted step
//   alfa_bound      in/out  lower end of the range in which the curvature
//                           test may cut alfa_max
//   alfa_max        in/out  largest admissible step; may be lowered to a
//                           trial step by the curvature test
//   min_step        in      smallest acceptable step of the values-only search
//   dx_norm         in      ||dx||
//   fun_prec        in      function precision
//   linesearch_tol  in      accuracy eta of the search
//   g_dx            in/out  objective slope along dx at the current point
//   merit_slope     in      merit slope at the start (sqp_penalties)
//   lag_dx_start    in      slope along dx of the Lagrangian (objective minus
//                           qp_nlin_mult times the constraints) at the start
//   lag_dx          in/out  the same at the current point
//   obj_value       in/out  objective at the current point
//   merit_value     in/out  merit value at the current point
//   qp_curv         in      dx' H dx of the QP model
//   x_norm          in      ||x_start||
//   constants       in      the derivative elements found constant: a trial
//                           gradient and Jacobian take these from the current
//                           point's (the procedures do not set them), so that
//                           no accepted point loses them
//   qp_nlin_mult    in      p: QP multipliers of the nonlinear constraints
//   rho             in      p: penalty parameters
//   opts            in      penalty_scale and penalty_ratio_max are read
//   state_f, state_fg       scratch: the memory of the two step searches
// The counts, con_needed and the groups' sizes: n = ray.x_start.size(),
// p = point.con_f.size(); every view of the groups has its documented size.
void sqp_line_search(bool values_only, int& inform, int& num_fun_evals, int& num_grad_evals,
                     int_vector_view con_needed, const con_fun_type& con_fun,
                     const obj_fun_type& obj_fun, double& alfa, double& alfa_bound,
                     double& alfa_max, double min_step, double dx_norm, double fun_prec,
                     double linesearch_tol, double& g_dx, double merit_slope, double lag_dx_start,
                     double& lag_dx, double& obj_value, double& merit_value, double qp_curv,
                     double x_norm, const line_search_point& point,
                     const line_search_trial& trial, const line_search_ray& ray,
                     const constant_marks& constants, const_vector_view qp_nlin_mult,
                     const_vector_view rho,
                     const nlp_options& opts, step_search_state& state_f,
                     step_search_state& state_fg);

}  // namespace zol
