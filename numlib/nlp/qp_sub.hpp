// The QP subproblem of a major iteration and the quantities of its step.
//
// Once in every major iteration, with the objective gradient, the
// constraint values and the Jacobian current at the point x, sqp_qp_sub
// states and solves the quadratic programme in the step dx:
//
//   minimise    g'dx + 1/2 dx'R'R dx          (g the objective gradient,
//                                             R the Hessian factor r)
//   subject to  bl(j) - x(j)     <= dx(j)         <= bu(j) - x(j)
//               bl(n+i) - (a x)(i) <= (a dx)(i)   <= bu(n+i) - (a x)(i)
//               bl(j) - c(x)     <= J(x) dx        <= bu(j) - c(x)  (nonlinear rows)
//
// Every bound handed to the QP solver is a residual (bound minus current
// value); a bound at or beyond +-inf_bound is passed on unchanged. The QP's
// general rows qp_a are the linear rows a followed by the rows of the
// Jacobian. The previous iteration's working set is the warm start; the QP
// is solved a second time from a cold start when its solution still
// violates a bound or a linear row. Afterwards the QP solution is turned
// into what the merit function and the line search use (the residual and
// Hessian-step vectors, the model curvature, and with nonlinear constraints
// the slacks, the slack step, the multiplier step and updated multiplier
// estimates).
//
// Layouts of the working set and its factors: numlib/qp/working_set.hpp.
// "In the basis" means expressed in the coordinates of Q = (Z Y) with
// var_perm.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// The point x and the problem data there (read only). The sizes come from
// the views: n = x.size(), num_lin_con = lin_ax.size(), num_nlin_con =
// con_f.size(), ntot = n + num_lin_con + num_nlin_con.
struct qp_sub_point {
  const_vector_view x;         // n: the current point
  const_vector_view lin_ax;    // num_lin_con: the linear rows at x, a x
  const_vector_view con_f;     // num_nlin_con: the nonlinear constraints at x
  const_matrix_view con_jac;   // num_nlin_con x n (any leading dimension): their Jacobian at x
  const_vector_view bl;        // ntot: lower bounds of variables, linear rows, nonlinear rows
  const_vector_view bu;        // ntot: upper bounds
  const_vector_view feas_tol;  // ntot: feasibility tolerance per constraint
};

// The arrays of the QP subproblem itself; ncqp = num_lin_con + num_nlin_con.
struct qp_sub_arrays {
  matrix_view qp_a;            // ncqp x n (leading dimension ldqp >= ncqp): the QP's general
                               // rows; rows num_lin_con+1 .. ncqp are rewritten with con_jac
  matrix_view qp_a_copy;       // ncqp x n: receives a copy of qp_a when num_nlin_con > 0
                               // (the work area's copy); not touched otherwise
  vector_view row_norms;       // ncqp, in/out: 2-norms of the rows of qp_a; the linear part is
                               // set by the caller, the nonlinear part here
  vector_view qp_a_dx;         // ncqp, out: qp_a dx
  vector_view qp_lower;        // ntot, out: lower bounds of the QP (residuals)
  vector_view qp_upper;        // ntot, out: upper bounds of the QP (residuals)
  vector_view infeas_weights;  // ntot, out: weights of the infeasibilities
  vector_view clamda;          // ntot, out: multipliers of the QP
  vector_view dx;              // n, out: the search direction
};

// The quantities of the nonlinear constraints, num_nlin_con each (empty
// views when there are none).
struct qp_sub_nlin {
  vector_view nlin_mult;   // in/out: multiplier estimates carried by the major iteration
  vector_view rho;         // in/out: penalty parameters
  vector_view nlin_viol;   // out: signed violations at x (lower residual > 0 below the lower
                           // bound, upper residual < 0 above the upper one, else 0)
  vector_view nlin_slack;  // out: slacks s
  vector_view nlin_resid;  // out: con_f - nlin_slack
  vector_view slack_step;  // out: step of the slacks
  vector_view mult_step;   // out: step of the multiplier estimates
};

// The scalar results of sqp_qp_sub.
struct qp_sub_result {
  bool qp_feasible = true;  // false when, with nonlinear constraints, the QP ends infeasible
  int inform = 0;           // exit code of the last qp_solve (qp_exit), not tested here
  int lin_active = 0;       // linear rows in the final working set
  int nlin_active = 0;      // nonlinear rows in the final working set
  int ninf = 0;             // infeasibilities left by the last qp_solve
  double dx_norm = 0.0;     // ||dx||_2
  double g_dx = 0.0;        // g'dx (the QP's linear objective, gq'dxQ)
  double qp_curv = 0.0;     // dx'R'R dx in the basis, the model curvature along dx
};

// The QP subproblem of major iteration `major_iter`.
//
//   result      out     the scalars above
//   ws          in/out  the working set of the previous iteration and its
//                       factors; t and zy are the work area's (qp_work_locs
//                       11 and 12). Left as the final working set of the QP.
//   major_iter  in      printed in the debug line
//   minor_iter  out     iterations of the last qp_solve
//   istate      in/out  states of the ntot constraints
//   point       in      x and the problem data there
//   qp          in/out  the QP's arrays
//   nlin        in/out  the nonlinear constraints' quantities
//   r           in/out  the Hessian factor in the basis (n x n, upper
//                       triangular); rotated with the working set
//   work        in/out  the real work area, sub-arrays by qp_work_locs:
//                       2 row norms, 5 res, 6 cleared, 8 hess_step on
//                       return, 9 gq = Q'g (current on entry, in the basis
//                       of the final working set on return), 10 work space,
//                       13 the weights
//   needed_size out     0, or the number of reals of an allocation that
//                       failed (the gated allocations of
//                       numlib/nlp/gated_array.hpp), in which case the call
//                       has returned at once with its outputs partly updated
//   state       in/out  summary_unit, ldt, ncolt, ldzy read; row_norm_max
//                       and the T extremes written
//   qp_opts     in/out  inf_bound, minor_print_level, qp_work_locs read;
//                       problem_kind set to 4
//   nlp_opts    in/out  n, penalty_scale read; penalty_norm written
//
// The cold re-solve clears the working set (ZY the identity, every variable
// free, var_perm kept) after bringing gq and r into that basis, so that it
// solves the same QP and leaves r and gq consistent with the working set.
// After an infeasible QP with nonlinear constraints dx is the minimiser of
// the QP objective on the final working set (its range-space part kept),
// every multiplier is 0 and each violated row has a positive penalty.
//
// Data that are not finite never give a feasible optimal subproblem. When
// x, lin_ax, con_f or con_jac holds one, the QP counts as infeasible (ninf
// >= 1, inform 3 unless it is already above 1, and with nonlinear
// constraints qp_feasible false); a nonlinear row whose value or Jacobian
// row is not finite is left out of the QP as a row of zeros (made after
// the copy, so a separate qp_a_copy keeps the Jacobian) and shows a NaN in
// nlin_viol. When gq, r, rho,
// nlin_mult or the QP's solution holds one, inform is 2 (no finite
// minimiser) unless it is already above 1.
void sqp_qp_sub(qp_sub_result& result, working_set& ws, int major_iter, int& minor_iter,
                int_vector_view istate, const qp_sub_point& point, const qp_sub_arrays& qp,
                const qp_sub_nlin& nlin, matrix_view r, vector_view work, int& needed_size,
                solver_state& state, qp_options& qp_opts, nlp_options& nlp_opts);

// The start point of a QP solve on the working set ws: the step dx that
// puts every fixed variable on its QP bound (0 for a temporarily fixed one)
// and every general row of the working set on its QP bound, with no
// component along Z. In the basis it is dxQ = (0, b), b from T and the
// fixed part. On return
//   dx       Q dxQ, and dx_norm its 2-norm
//   g_dx     gq'dxQ
//   res      -R dxQ over 1 .. nrank (R the leading nrank rows of r)
//   res_rhs  0 (n entries)
//   qp_a_dx  qp_a dx (ncqp = qp_a.rows() entries, nothing when 0)
// istate, qp_lower, qp_upper have at least n + ncqp entries; gq, res,
// res_rhs, dx and work n entries (work receives b).
void sqp_qp_start(const working_set& ws, int nrank, vec_view<const int> istate,
                  double& dx_norm, double& g_dx, const_matrix_view qp_a, vector_view qp_a_dx,
                  const_vector_view qp_lower, const_vector_view qp_upper, vector_view res,
                  vector_view res_rhs, vector_view dx, const_vector_view gq,
                  const_matrix_view r, vector_view work);

}  // namespace zol
