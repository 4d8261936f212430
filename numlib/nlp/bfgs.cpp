// Quasi-Newton update of the Hessian factor: sqp_bfgs.

#include "numlib/nlp/bfgs.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/qp/tq_factors.hpp"

namespace zol {

namespace {

using blas::nrm2;
using blas::scal;

// The update needs a curvature along the step of at least this fraction of
// the QP model's.
constexpr double curvature_factor = 0.1;

// u := J' m (beta = 0) or u := u + J' m (beta = 1); J is p x n.
void add_jac_transpose_times(const_matrix_view jac, const_vector_view m, double beta,
                             vector_view u) {
  blas::dgemv('T', jac.rows(), jac.cols(), 1.0, jac.data(), jac.ld(), m.data(), m.inc(), beta,
              u.data(), u.inc());
}

}  // namespace

void sqp_bfgs(major_flags& flags, const working_set& ws, double alfa, double lag_dx_start,
              double lag_dx, double qp_curv, const_matrix_view jac_start, const_matrix_view jac,
              const_vector_view nlin_jdx_start, const_vector_view nlin_jdx,
              const_vector_view nlin_resid_start, const_vector_view nlin_resid,
              vector_view gq_start, const_vector_view gq, vector_view hess_step,
              vector_view res, const_vector_view qp_nlin_mult, matrix_view r, vector_view omega,
              vector_view mult_work, vector_view work1, vector_view work2, solver_state& state,
              const nlp_options& opts) {
  const int n = r.cols();
  const int p = omega.size();
  assert(gq_start.size() == n && gq.size() == n && hess_step.size() == n && res.size() == n);
  assert(work1.size() == n && work2.size() == n && mult_work.size() == p);

  // Without positive model curvature along the step there is nothing to
  // scale the update by (sqrt(qp_curv) divides below).
  if (!(qp_curv > 0.0)) {
    flags.set(flag_update_skipped);
    return;
  }

  // 1. Curvature along the step.
  double curvl = lag_dx - lag_dx_start;
  const double tinycl = curvature_factor * qp_curv;
  const bool self_scaling = curvl <= alfa * tinycl;

  // 2. Too little curvature: with nonlinear constraints, try to raise it by
  //    weighting the constraints whose term (J dx)(c - s) grew.
  bool modified = false;
  if (curvl < tinycl) {
    flags.set(flag_update_skipped);
    if (p > 0) {
      double qmax = 0.0;
      for (int i = 1; i <= p; ++i) {
        const double q_end = nlin_jdx(i) * nlin_resid(i);
        const double q_start = nlin_jdx_start(i) * nlin_resid_start(i);
        const double qi = q_end - q_start;
        omega(i) = q_end > q_start ? qi : 0.0;  // w
        qmax = std::max(qmax, qi);
      }
      const double qnorm = nrm2(omega);
      const double test = std::max(tinycl - curvl, 0.0);
      bool fail = false;
      const double ratio = safe_div(qmax * test, qnorm * qnorm, fail);
      if (ratio < opts.penalty_ratio_max && !fail) {
        const double beta = test / (qnorm * qnorm);
        flags.clear(flag_update_skipped);
        modified = true;
        double added = 0.0;
        for (int i = 1; i <= p; ++i) {
          const double wi = omega(i);
          omega(i) = beta * wi;
          added += wi * omega(i);
        }
        curvl = std::max(curvl + added, tinycl);
      }
    }
  }

  // 3. Still too little: no update.
  if (curvl < tinycl) return;

  // 4. The transformed gradients of the Lagrangian (augmented by the
  //    weights) at the two ends, with the same multipliers at both:
  //    gq_start += Q'(J1' m_start + J2' m_end).
  if (p > 0) {
    for (int i = 1; i <= p; ++i) {
      mult_work(i) = modified ? omega(i) * nlin_resid_start(i) - qp_nlin_mult(i)
                              : -qp_nlin_mult(i);
    }
    add_jac_transpose_times(jac_start, mult_work, 0.0, work1);
    for (int i = 1; i <= p; ++i) {
      mult_work(i) = modified ? qp_nlin_mult(i) - omega(i) * nlin_resid(i) : qp_nlin_mult(i);
    }
    add_jac_transpose_times(jac, mult_work, 1.0, work1);
    zy_product(6, ws, work1, work2);
    blas::axpy(1.0, work1, gq_start);
  }

  // 5. y := gq - gq_start, held in gq_start.
  vector_view y = gq_start;
  for (int j = 1; j <= n; ++j) y(j) = gq(j) - y(j);

  // 6. Scales.
  const double rtgtp = std::sqrt(qp_curv);
  const double rtyts = std::sqrt(alfa * curvl);
  const double eta = self_scaling ? rtyts / (rtgtp * alfa) : 1.0;

  // 7. Frobenius-norm estimate of the new factor.
  const double trace1 = nrm2(hess_step) / rtgtp;
  const double trace2 = nrm2(y) / (eta * rtyts);
  state.r_norm = eta * std::sqrt(std::abs((state.r_norm - trace1) * (state.r_norm + trace1) +
                                          trace2 * trace2));

  // 8. Unit vectors of the model: res = R dxQ / ||R dxQ||, hess_step = R'res.
  scal(1.0 / rtgtp, res);
  scal(1.0 / rtgtp, hess_step);

  // 9. z := y / rtyts - eta hess_step (held in gq_start), and r := eta r.
  vector_view z = gq_start;
  if (self_scaling) {
    for (int j = 1; j <= n; ++j) scal(eta, r.col(j, 1, j));
  }
  for (int j = 1; j <= n; ++j) z(j) = y(j) / rtyts - eta * hess_step(j);

  // 10. r := triangular factor of r + res z'.
  r_rank1_update(n, r, matrix_view{}, res, z, work1, work2);
}

}  // namespace zol
