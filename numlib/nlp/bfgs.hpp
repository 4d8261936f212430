// Quasi-Newton update of the Hessian factor after a successful line search.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// Updates the upper-triangular factor r (R'R approximates the Hessian of the
// Lagrangian in the basis Q = (Z Y) of the working set ws) by the BFGS
// formula for the step s = alfa dxQ (dxQ the QP step in the basis) and the
// change y of the transformed gradient of the Lagrangian along it:
//
//   R'R := eta^2 (R'R - H dxQ dxQ' H / (dxQ' H dxQ)) + y y' / (alfa curvl),
//   H = R'R, curvl = lag_dx - lag_dx_start,
//
// written as r := eta r + (R dxQ / ||R dxQ||) z' with
// z = y / sqrt(alfa curvl) - eta H dxQ / ||R dxQ|| and brought back to
// triangular form by r_rank1_update; so the new factor satisfies
// R'R s = y. eta = sqrt(alfa curvl) / (alfa sqrt(qp_curv)) scales r down when
// the curvature along the step is small (curvl <= 0.1 alfa qp_curv), else 1.
//
// A curvature curvl below 0.1 qp_curv sets flag 'M' and leaves r (and
// r_norm) unchanged, unless with nonlinear constraints it can be raised:
// weights omega >= 0 on the constraints whose term (J dx) (c - s) grew along
// the step add 1/2 sum omega_i (c_i - s_i)^2 to the Lagrangian, enough to
// bring curvl to 0.1 qp_curv, when the size test against penalty_ratio_max
// passes (then flag 1 is blank again and y includes the weights' terms).
// A QP curvature that is not positive (zero, negative, NaN) makes the update
// impossible: flag 'M', r unchanged.
//
// With p = omega.size() nonlinear constraints and n = r.cols() variables:
//   flags           in/out  position 1 ('M') set or cleared
//   ws              in      the working set: nfree, nz, zy_identity,
//                           var_perm and zy (for products with Q')
//   alfa            in      the accepted step (> 0)
//   lag_dx_start    in      slope of the Lagrangian along dx at the start
//   lag_dx          in      the same at the accepted point
//   qp_curv         in      dxQ' R'R dxQ of the QP subproblem
//   jac_start       in      p x n: the Jacobian at the start (J1, the
//                           nonlinear rows of qp_a)
//   jac             in      p x n: the Jacobian at the accepted point (J2)
//   nlin_jdx_start  in      J1 dx
//   nlin_jdx        in      J2 dx
//   nlin_resid_start in     c - s at the start (c1)
//   nlin_resid      in      c - s at the accepted point (c2)
//   gq_start        in/out  n: Q' g at the start; overwritten
//   gq              in      n: Q' g at the accepted point
//   hess_step       in/out  n: R'R dxQ; scaled in place
//   res             in/out  n: R dxQ; scaled, then overwritten by the update
//   qp_nlin_mult    in      p: QP multipliers lambda of the nonlinear rows,
//                           used at both ends of the step
//   r               in/out  n x n factor
//   omega           out     p: the modification weights (when applied)
//   mult_work       scratch p
//   work1, work2    scratch n each (the rotations of the update)
//   state           in/out  r_norm, the Frobenius-norm estimate of r
//   opts            in      penalty_ratio_max
void sqp_bfgs(major_flags& flags, const working_set& ws, double alfa, double lag_dx_start,
              double lag_dx, double qp_curv, const_matrix_view jac_start, const_matrix_view jac,
              const_vector_view nlin_jdx_start, const_vector_view nlin_jdx,
              const_vector_view nlin_resid_start, const_vector_view nlin_resid,
              vector_view gq_start, const_vector_view gq, vector_view hess_step,
              vector_view res, const_vector_view qp_nlin_mult, matrix_view r, vector_view omega,
              vector_view mult_work, vector_view work1, vector_view work2, solver_state& state,
              const nlp_options& opts);

}  // namespace zol
