// Merit function and penalty parameters: sqp_penalties.

#include "numlib/nlp/merit.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"

namespace zol {

namespace {

// Square root of the smallest normal double, sqrt(2.2250738585072014e-308):
// residuals no larger than this take no part in the penalty update, so that
// their squares do not underflow.
constexpr double rtmin = 1.4916681462400413e-154;

}  // namespace

void sqp_penalties(bool qp_feasible, int n, int num_lin_con, double& merit_value,
                   double& merit_slope, double qp_curv, vec_view<const int> istate,
                   const_vector_view nlin_jdx, const_vector_view nlin_mult,
                   const_vector_view nlin_resid, const_vector_view mult_step, vector_view rho,
                   const_vector_view nlin_viol, vector_view work1, vector_view work2,
                   nlp_options& opts) {
  using blas::copy;
  using blas::dot;
  const int p = rho.size();
  if (p == 0) return;
  assert(nlin_resid.size() == p && work1.size() == p && work2.size() == p);

  // Multiplier terms of the value and the slope.
  merit_value -= dot(nlin_mult, nlin_resid);
  merit_slope -= dot(mult_step, nlin_resid);

  // work1: the rate of change of each residual along the step, as the slope
  // counts it; after an infeasible QP a violated constraint moves by -J dx.
  copy(nlin_resid, work1);
  if (!qp_feasible) {
    for (int i = 1; i <= p; ++i) {
      if (istate(n + num_lin_con + i) < 0 || nlin_viol(i) != 0.0) work1(i) = -nlin_jdx(i);
    }
  }
  merit_slope += dot(work1, nlin_mult);

  double pterm_infeas = 0.0;
  if (qp_feasible) {
    // Penalty update: rho_min makes the slope -1/2 qp_curv.
    for (int i = 1; i <= p; ++i) {
      work2(i) = std::abs(nlin_resid(i)) > rtmin ? nlin_resid(i) * nlin_resid(i) : 0.0;
    }
    const double qnorm = blas::nrm2(work2);
    bool fail = false;
    const double t = safe_div(merit_slope + 0.5 * qp_curv, qnorm, fail);
    if (!(std::abs(t) > opts.penalty_ratio_max || fail)) {
      opts.penalty_scale = 1.0;
      for (int i = 1; i <= p; ++i) {
        double rho_min = (1.0 / qnorm) * work2(i) * t;
        if (!(rho_min > 0.0)) rho_min = 0.0;
        const double rho_new = std::sqrt(rho(i) * (rho_min + opts.penalty_damping));
        if (rho_new < 0.5 * rho(i)) rho(i) = rho_new;
        rho(i) = std::max(rho(i), rho_min);
      }
      // Oscillation guard: a change of direction of ||rho|| doubles the damping.
      const double old_norm = opts.penalty_norm;
      opts.penalty_norm = blas::nrm2(rho);
      const bool reversed = (opts.penalty_flag == 1 && opts.penalty_norm < old_norm) ||
                            (opts.penalty_flag == 0 && opts.penalty_norm > old_norm);
      if (reversed) {
        opts.penalty_damping = 2.0 * opts.penalty_damping;
        opts.penalty_flag = 1 - opts.penalty_flag;
      }
    }
  } else {
    // Penalties kept; the constraint violation dominates the merit function.
    diag_scale(rho, work1);
    pterm_infeas = dot(work1, nlin_resid);
    opts.penalty_scale = opts.penalty_ratio_max;
    copy(nlin_resid, work1);
  }

  // Penalty term sum rho_i r_i^2 of the value and the slope.
  diag_scale(rho, work1);
  const double pterm = dot(work1, nlin_resid);
  merit_value += 0.5 * opts.penalty_scale * pterm;
  merit_slope -= opts.penalty_scale * (qp_feasible ? pterm : pterm_infeas);
}

}  // namespace zol
