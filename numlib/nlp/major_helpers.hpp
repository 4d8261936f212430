// Two routines of the major iteration: the largest step along the search
// direction before a bound is crossed (sqp_step_bound), and the rebuild of
// an ill-conditioned Hessian factor (sqp_hess_reset).
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// The largest step alfa in [smallest_step, largest_step] along the step
// before a variable, a linear row or a nonlinear slack crosses one of its
// finite bounds. Sizes come from the views: n = x.size(),
// num_lin_con = lin_ax.size(), num_nlin_con = nlin_slack.size(),
// ntot = n + num_lin_con + num_nlin_con.
//   result        out  1 when alfa >= largest_step, else 0
//   alfa          out  the step
//   smallest_step in   alfa never ends below it; the scan stops once alfa
//                      reaches it
//   largest_step  in   the step before any bound is seen
//   inf_bound     in   bounds at or beyond +-inf_bound are infinite
//   dx_norm       in   ||dx||
//   row_norms     in   norms of the rows of qp_a (linear rows first)
//   qp_a_dx       in   qp_a dx (linear rows first)
//   lin_ax        in   values of the linear rows
//   bl, bu        in   bounds of all ntot constraints
//   slack_step    in   step of the nonlinear slacks
//   dx            in   step of the variables
//   nlin_slack    in   the nonlinear slacks
//   x             in   the variables
// Constraint j, with value s, rate p along the step and scale a (1, or
// 1 + its row norm for a linear row), limits the step only when it moves by
// more than a 8.16199271722719e-15 dx_norm toward a finite bound that lies
// strictly ahead of it: a constraint on or beyond its bound never limits.
void sqp_step_bound(int& result, double& alfa, double smallest_step, double largest_step,
                    double inf_bound, double dx_norm, const_vector_view row_norms,
                    const_vector_view qp_a_dx, const_vector_view lin_ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view slack_step, const_vector_view dx,
                    const_vector_view nlin_slack, const_vector_view x);

// Rebuilds the upper-triangular Hessian factor r (n x n, n = r.cols(); its
// leading nz x nz block acts on Z) when it has become ill-conditioned. The
// working set ws gives nfree, nz, zy_identity, and var_perm and zy, which
// change with r:
//   1. When nz > 1 the leading nz x nz block is refactorised by a QR
//      factorisation with column interchanges (largest column norm first),
//      and the columns of Z (columns of zy over nfree rows, or entries of
//      var_perm while zy is the identity) and the entries of gq are
//      interchanged alike, so that r, Z and gq stay in one basis.
//   2. Of the diagonal of the block, the leading run k of elements each
//      larger than 1 / r_cond_bound times the largest before it is kept;
//      columns k + 1 .. nz become |r(1,1)| / r_cond_bound on the diagonal
//      and zero above it.
//   3. Columns nz + 1 .. n become d on the diagonal and zero above it, with
//      d = 1/2 sqrt(|r(1,1) r(k,k)|), or 1 when nz = 0.
//   4. state.r_norm := the Frobenius norm of the new r.
// When the block holds no significant element (k = 0: r(1,1) is zero after
// the factorisation, so the whole block is, or it is NaN) there is no scale
// to keep, and r becomes the identity (d = 1, every column reset).
// The strictly lower triangle of r is zero on return.
//   perm_scratch  scratch n integers (the column interchanges)
//   gq            in/out  n: a gradient in the basis Q
//   r             in/out  the factor
//   zeta          scratch n
//   qr_work       scratch 2n
//   state         in/out  reads r_cond_bound; sets r_norm
void sqp_hess_reset(const working_set& ws, int_vector_view perm_scratch, vector_view gq,
                    matrix_view r, vector_view zeta, vector_view qr_work, solver_state& state);

}  // namespace zol
