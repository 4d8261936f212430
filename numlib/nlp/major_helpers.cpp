// Step bound and Hessian reset of the major iteration.

#include "numlib/nlp/major_helpers.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/utilities.hpp"

namespace zol {

namespace {

// Relative size below which a rate along the step counts as no movement,
// 8.16199271722719e-15 (eps^0.9 cut to 15 significant digits); used as stored.
constexpr double eps_pow_09 = 8.16199271722719e-15;

// Column j of r becomes `diag` on the diagonal and zero above it.
void reset_column(matrix_view r, int j, double diag) {
  for (int i = 1; i < j; ++i) r(i, j) = 0.0;
  r(j, j) = diag;
}

}  // namespace

void sqp_step_bound(int& result, double& alfa, double smallest_step, double largest_step,
                    double inf_bound, double dx_norm, const_vector_view row_norms,
                    const_vector_view qp_a_dx, const_vector_view lin_ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view slack_step, const_vector_view dx,
                    const_vector_view nlin_slack, const_vector_view x) {
  const int n = x.size();
  const int num_lin_con = lin_ax.size();
  const int ntot = n + num_lin_con + nlin_slack.size();
  assert(bl.size() >= ntot && bu.size() >= ntot);

  alfa = largest_step;
  for (int j = 1; j <= ntot && alfa > smallest_step; ++j) {
    // Value s, rate p along the step and scale a of constraint j.
    double s;
    double p;
    double a = 1.0;
    if (j <= n) {
      s = x(j);
      p = dx(j);
    } else if (j <= n + num_lin_con) {
      const int i = j - n;
      s = lin_ax(i);
      p = qp_a_dx(i);
      a = 1.0 + row_norms(i);
    } else {
      const int i = j - n - num_lin_con;
      s = nlin_slack(i);
      p = slack_step(i);
    }
    const double delta = a * eps_pow_09 * dx_norm;
    double res = -1.0;  // room to the bound ahead; none when not positive
    if (p > delta && bu(j) < inf_bound) res = bu(j) - s;
    if (p <= -delta) {
      p = -p;
      if (bl(j) > -inf_bound) res = s - bl(j);
    }
    if (res > 0.0 && alfa * p > res) alfa = res / p;
  }
  alfa = std::max(alfa, smallest_step);
  result = alfa >= largest_step ? 1 : 0;
}

void sqp_hess_reset(const working_set& ws, int_vector_view perm_scratch, vector_view gq,
                    matrix_view r, vector_view zeta, vector_view qr_work, solver_state& state) {
  const int n = r.cols();
  const int nz = ws.nz;
  assert(ws.n() == n && nz >= 0 && nz <= ws.nfree && ws.nfree <= n);

  // 1. Refactorise the Z block with column interchanges and carry the
  //    interchanges over to Z and gq.
  if (nz > 1) {
    matrix_view block = r.block(1, 1, nz, nz);
    trap_set("Lower", 0.0, 0.0, block.block(2, 1, nz - 1, nz - 1));
    int ifail = 1;
    qr_pivoted("Column interchanges", block, zeta.sub(1, nz), perm_scratch.sub(1, nz),
               qr_work.sub(1, 2 * nz), ifail);
    assert(ifail == 0);
    // The reflections left below the diagonal are not part of the factor.
    trap_set("Lower", 0.0, 0.0, block.block(2, 1, nz - 1, nz - 1));
    for (int j = 1; j <= nz; ++j) {
      const int pj = perm_scratch(j);
      if (pj <= j) continue;
      if (ws.zy_identity) {
        std::swap(ws.var_perm(j), ws.var_perm(pj));
      } else {
        blas::dswap(ws.nfree, ws.zy.ptr(1, j), 1, ws.zy.ptr(1, pj), 1);
      }
      std::swap(gq(j), gq(pj));
    }
  }

  // 2. Keep the well-conditioned leading part of the block; reset the rest.
  double d = 1.0;
  if (nz >= 1) {
    const const_vector_view diag(r.ptr(1, 1), nz, r.ld() + 1);
    const int k = last_significant(diag, 1.0 / state.r_cond_bound);
    double reset_diag = 1.0;  // k = 0: nothing to keep, r becomes the identity
    if (k >= 1) {
      d = 0.5 * std::sqrt(std::abs(r(1, 1) * r(k, k)));
      reset_diag = std::abs(r(1, 1)) / state.r_cond_bound;
    }
    for (int j = k + 1; j <= nz; ++j) reset_column(r, j, reset_diag);
  }

  // 3. The columns beyond Z.
  for (int j = nz + 1; j <= n; ++j) reset_column(r, j, d);

  // 4. Frobenius norm: d sqrt(n - nz) for the trailing diagonal, then the
  //    upper triangle of the first nz columns.
  double scale = d * std::sqrt(static_cast<double>(n - nz));
  double sumsq = 1.0;
  for (int j = 1; j <= nz; ++j) ssq_update(r.col(j, 1, j), scale, sumsq);
  state.r_norm = norm_from_ssq(scale, sumsq);
}

}  // namespace zol
