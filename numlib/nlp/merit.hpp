// The merit function of the SQP method and its penalty parameters.
//
// Progress along a search direction is measured by the augmented Lagrangian
//
//   M = f(x) - sum_i lambda_i r_i + 1/2 sigma sum_i rho_i r_i^2
//
// of the objective f, the residuals r = c(x) - s of the nonlinear
// constraints (s the slacks), their multiplier estimates lambda
// (`nlin_mult`), the penalty parameters rho and the penalty scale sigma
// (`penalty_scale` of nlp_options). Without nonlinear constraints M is f.
// The line search (line_search.hpp) evaluates the same expression at its
// trial points with the same rho and sigma.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"

namespace zol {

// Called once per major iteration, after the QP subproblem has given dx,
// the multiplier step and the slack step, and before the line search. With
// p = rho.size() nonlinear constraints (all p-vectors below have p
// elements; nothing at all is done when p = 0):
//
//   qp_feasible   in      the QP subproblem was feasible
//   n, num_lin_con in     sizes; istate(n + num_lin_con + i) is the state of
//                         nonlinear constraint i
//   merit_value   in/out  in: f(x); out: M at x
//   merit_slope   in/out  in: g_dx; out: the slope of M along the combined
//                         step (x, lambda, s)
//   qp_curv       in      curvature dx' H dx of the QP model
//   istate        in      working-set states of all ntot constraints
//   nlin_jdx      in      Jacobian rows times dx
//   nlin_mult     in      multiplier estimates lambda
//   nlin_resid    in      residuals r = c(x) - s
//   mult_step     in      step in the multiplier estimates
//   rho           in/out  penalty parameters
//   nlin_viol     in      signed violations; nonzero (or NaN) marks a
//                         violated constraint
//   work1, work2  scratch
//   opts          in/out  the penalty cells penalty_damping,
//                         penalty_ratio_max, penalty_norm, penalty_scale,
//                         penalty_flag
//
// After a feasible QP the penalties are raised or lowered so that the merit
// slope g_dx - mult_step.r + lambda.r - sigma sum rho_i r_i^2 is at most
// about -1/2 qp_curv, whenever that is reachable within penalty_ratio_max;
// sigma becomes 1. A penalty falls at most to the geometric mean of itself
// and its damped minimum, and only when that mean is below half its old
// value; every reversal of the direction in which ||rho|| moves doubles the
// damping. When the needed ratio exceeds penalty_ratio_max, or the division
// fails (every residual at most 1.4916681462400413e-154), nothing of the
// penalty state changes. After an infeasible QP rho is kept, sigma becomes
// penalty_ratio_max, and the slope takes -nlin_jdx in place of the residual
// of each violated constraint.
void sqp_penalties(bool qp_feasible, int n, int num_lin_con, double& merit_value,
                   double& merit_slope, double qp_curv, vec_view<const int> istate,
                   const_vector_view nlin_jdx, const_vector_view nlin_mult,
                   const_vector_view nlin_resid, const_vector_view mult_step, vector_view rho,
                   const_vector_view nlin_viol, vector_view work1, vector_view work2,
                   nlp_options& opts);

}  // namespace zol
