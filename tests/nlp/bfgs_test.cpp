// Quasi-Newton update of the Hessian factor: sqp_bfgs.

#include "numlib/nlp/bfgs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "numlib/qp/tq_factors.hpp"
#include "tests/linalg/dense.hpp"

namespace zol {
namespace {

using test::dense;
using test::random_orthogonal;

std::vector<double> column(const dense& a, int j) {
  std::vector<double> v(static_cast<std::size_t>(a.m));
  for (int i = 1; i <= a.m; ++i) v[static_cast<std::size_t>(i - 1)] = a(i, j);
  return v;
}

dense as_column(const std::vector<double>& v) {
  dense d(static_cast<int>(v.size()), 1);
  for (int i = 1; i <= d.m; ++i) d(i, 1) = v[static_cast<std::size_t>(i - 1)];
  return d;
}

// One update: the working set and its basis Q = P' diag(ZY, I), the factor,
// the step and the gradients at both ends as the major iteration hands them
// over (gq = Q' g by zy_product mode 6).
struct bfgs_setup {
  int n, p, nfree, nz;
  std::vector<int> var_perm;
  dense zy, q;  // q: the n x n basis over the variables, formed for reference
  working_set ws;
  dense r, jac_start, jac;
  std::vector<double> dxq, dx, g_start, g_end, lambda, c_start, c_end;
  std::vector<double> jdx_start, jdx, gq_start, gq_end, hess_step, res;
  std::vector<double> omega, mult_work, work1, work2;
  double alfa = 1.0;
  double lag_dx_start = 0.0;
  double lag_dx = 0.0;
  double qp_curv = 0.0;
  solver_state state;
  nlp_options opts;
  major_flags flags;

  // curv_ratio: the curvature along the step as a multiple of qp_curv.
  bfgs_setup(int n_, int p_, int nfree_, int nz_, bool identity, double alfa_, double curv_ratio,
             std::uint64_t seed)
      : n(n_), p(p_), nfree(nfree_), nz(nz_), var_perm(static_cast<std::size_t>(n_)),
        zy(identity ? dense(1, 1) : random_orthogonal(nfree_, seed)), q(n_, n_),
        r(test::random_upper(n_, seed + 1)), jac_start(test::random_dense(p_, n_, seed + 2)),
        jac(test::random_dense(p_, n_, seed + 3)), alfa(alfa_) {
    std::iota(var_perm.begin(), var_perm.end(), 1);
    std::shuffle(var_perm.begin(), var_perm.end(), std::mt19937_64(seed + 4));
    ws.nactive = nfree - nz;
    ws.nfree = nfree;
    ws.nz = nz;
    ws.zy_identity = identity;
    ws.var_perm = int_vector_view(var_perm.data(), n);
    ws.zy = zy.view();
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= n; ++l) {
        double v = 0.0;
        if (k <= nfree && l <= nfree) {
          v = identity ? (l == k ? 1.0 : 0.0) : zy(l, k);
        } else if (l == k) {
          v = 1.0;
        }
        q(var_perm[static_cast<std::size_t>(l - 1)], k) = v;
      }

    auto rv = [](int count, std::uint64_t s) { return test::random_values(count, s); };
    dxq = rv(n, seed + 5);
    dx = column(test::multiply(q, as_column(dxq)), 1);
    g_start = rv(n, seed + 6);
    lambda = rv(p, seed + 7);
    c_start = rv(p, seed + 8);
    c_end = rv(p, seed + 9);
    jdx_start = column(test::multiply(jac_start, as_column(dx)), 1);
    jdx = column(test::multiply(jac, as_column(dx)), 1);

    // The QP model along dxQ.
    const dense rd = test::multiply(r, as_column(dxq));
    res = column(rd, 1);
    hess_step = column(test::multiply(r, rd, true), 1);
    qp_curv = 0.0;
    for (double v : res) qp_curv += v * v;

    // Lagrangian slopes: at the end the gradient is chosen so that
    // lag_dx - lag_dx_start = curv_ratio qp_curv.
    lag_dx_start = dot(g_start, dx) - dot(lambda, jdx_start);
    std::vector<double> h = rv(n, seed + 10);
    const double target = curv_ratio * qp_curv - (dot(h, dx) - dot(lambda, jdx) +
                                                  dot(lambda, jdx_start));
    const double dd = dot(dx, dx);
    g_end.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::size_t u = static_cast<std::size_t>(i);
      g_end[u] = g_start[u] + h[u] + target * dx[u] / dd;
    }
    lag_dx = dot(g_end, dx) - dot(lambda, jdx);

    gq_start = transformed(g_start);
    gq_end = transformed(g_end);
    omega.assign(static_cast<std::size_t>(p), -7.0);
    mult_work.assign(static_cast<std::size_t>(p), -7.0);
    work1.assign(static_cast<std::size_t>(n), -7.0);
    work2.assign(static_cast<std::size_t>(n), -7.0);
    state.r_norm = test::frobenius(r);
  }

  static double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  }

  std::vector<double> transformed(std::vector<double> g) {
    std::vector<double> work(static_cast<std::size_t>(n));
    zy_product(6, ws, vector_view(g.data(), n), vector_view(work.data(), n));
    return g;
  }

  void run() {
    auto v = [](std::vector<double>& a) { return vector_view(a.data(), static_cast<int>(a.size())); };
    sqp_bfgs(flags, ws, alfa, lag_dx_start, lag_dx, qp_curv, jac_start.view(), jac.view(),
             v(jdx_start), v(jdx), v(c_start), v(c_end), v(gq_start), v(gq_end), v(hess_step),
             v(res), v(lambda), r.view(), v(omega), v(mult_work), v(work1), v(work2), state,
             opts);
  }

  // y = Q'(grad of the Lagrangian at the end - at the start), augmented by
  // 1/2 sum omega_i c_i^2 when the modification was applied.
  std::vector<double> expected_y(bool modified) const {
    std::vector<double> d(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
      double v = g_end[static_cast<std::size_t>(j - 1)] - g_start[static_cast<std::size_t>(j - 1)];
      for (int i = 1; i <= p; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const double w = modified ? omega[u] : 0.0;
        v += jac(i, j) * (w * c_end[u] - lambda[u]) - jac_start(i, j) * (w * c_start[u] - lambda[u]);
      }
      d[static_cast<std::size_t>(j - 1)] = v;
    }
    return column(test::multiply(q, as_column(d), true), 1);
  }
};

TEST(SqpBfgs, EveryAppliedUpdateSatisfiesTheSecantEquation) {
  struct shape {
    int n, p, nfree, nz;
    bool identity;
  };
  const shape shapes[] = {{1, 0, 1, 1, true}, {4, 0, 4, 4, true},   {5, 0, 4, 2, false},
                          {3, 2, 3, 1, false}, {6, 3, 5, 3, false}, {4, 5, 2, 2, true}};
  int applied = 0;
  int scaled = 0;
  int modified_count = 0;
  int skipped = 0;
  for (const shape& s : shapes) {
    for (double alfa : {0.5, 1.0, 3.0}) {
      for (double ratio : {-0.5, 0.05, 0.2, 1.0, 4.0}) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
          bfgs_setup t(s.n, s.p, s.nfree, s.nz, s.identity, alfa, ratio, 100 * seed + s.n);
          const dense r_before = t.r;
          const double r_norm_before = t.state.r_norm;
          const double curvl = t.lag_dx - t.lag_dx_start;
          t.run();
          const std::string tag = "n " + std::to_string(s.n) + " p " + std::to_string(s.p) +
                                  " alfa " + std::to_string(alfa) + " ratio " +
                                  std::to_string(ratio) + " seed " + std::to_string(seed);
          if (t.flags.text[0] == 'M') {
            ++skipped;
            EXPECT_LT(curvl, 0.1 * t.qp_curv) << tag;
            EXPECT_EQ(test::max_diff(t.r, r_before), 0.0) << tag;
            EXPECT_EQ(t.state.r_norm, r_norm_before) << tag;
            continue;
          }
          ++applied;
          const bool modified = curvl < 0.1 * t.qp_curv;
          modified_count += modified;
          scaled += !modified && curvl <= alfa * 0.1 * t.qp_curv;
          // R'R s = y with s = alfa dxQ.
          std::vector<double> step = t.dxq;
          for (double& v : step) v *= alfa;
          const dense rs = test::multiply(t.r, as_column(step));
          const std::vector<double> hs = column(test::multiply(t.r, rs, true), 1);
          const std::vector<double> y = t.expected_y(modified);
          double ynorm = 0.0;
          for (double v : y) ynorm = std::max(ynorm, std::abs(v));
          for (int i = 0; i < s.n; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            EXPECT_NEAR(hs[u], y[u], 1e-10 * (1.0 + ynorm)) << tag << " i " << i;
          }
          // r stays upper triangular and r_norm follows its Frobenius norm.
          for (int j = 1; j <= s.n; ++j)
            for (int i = j + 1; i <= s.n; ++i) EXPECT_EQ(t.r(i, j), 0.0) << tag;
          EXPECT_NEAR(t.state.r_norm, test::frobenius(t.r), 1e-10 * test::frobenius(t.r)) << tag;
        }
      }
    }
  }
  // Every path was taken.
  EXPECT_GT(applied, 0);
  EXPECT_GT(scaled, 0);
  EXPECT_GT(modified_count, 0);
  EXPECT_GT(skipped, 0);
}

TEST(SqpBfgs, SmallCurvatureWithoutNonlinearRowsSkipsTheUpdate) {
  for (double ratio : {0.09, -1.0}) {
    bfgs_setup t(4, 0, 4, 3, false, 1.0, ratio, 17);
    const dense r_before = t.r;
    const double r_norm_before = t.state.r_norm;
    t.run();
    EXPECT_EQ(t.flags.view(), "M    ");
    EXPECT_EQ(test::max_diff(t.r, r_before), 0.0);
    EXPECT_EQ(t.state.r_norm, r_norm_before);
  }
}

TEST(SqpBfgs, ModificationClearsTheFlag) {
  // A flag 'M' left from an earlier iteration is cleared by a successful
  // modification (and set again when the curvature cannot be raised).
  bfgs_setup t(3, 2, 3, 3, true, 1.0, 0.01, 5);
  t.jdx_start = {0.0, 0.0};  // every (J dx)(c - s) grows from 0 ...
  t.jdx = {1.0, 2.0};
  t.c_end = {1.0, 1.0};  // ... to positive values
  t.flags.set(flag_update_skipped);
  t.run();
  EXPECT_EQ(t.flags.view(), "     ");
  EXPECT_GT(t.omega[0], 0.0);
  EXPECT_GT(t.omega[1], 0.0);
  // With no growth there is nothing to weight: 'M'.
  bfgs_setup u(3, 2, 3, 3, true, 1.0, 0.01, 5);
  u.jdx_start = {1.0, 1.0};
  u.c_start = {1.0, 1.0};
  u.jdx = {0.0, 0.0};
  u.run();
  EXPECT_EQ(u.flags.view(), "M    ");
}

TEST(SqpBfgs, ZeroModelCurvatureSkipsTheUpdate) {
  // qp_curv = 0 (a zero step in the model) would divide by zero: 'M' and r
  // unchanged, also when the curvature along the step is positive.
  bfgs_setup t(3, 1, 3, 3, true, 1.0, 1.0, 9);
  t.qp_curv = 0.0;
  t.lag_dx = t.lag_dx_start + 1.0;
  const dense r_before = t.r;
  t.run();
  EXPECT_EQ(t.flags.view(), "M    ");
  EXPECT_EQ(test::max_diff(t.r, r_before), 0.0);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= j; ++i) EXPECT_TRUE(std::isfinite(t.r(i, j)));
}

TEST(SqpBfgs, CurvatureAtTheScalingThresholdScales) {
  // R = I of order 2, dxQ = e1, qp_curv = 1, alfa = 2: curvl = 0.2 equals
  // alfa 0.1 qp_curv exactly and counts as small, so the part of R'R off the
  // step is scaled by eta^2 = alfa curvl / (alfa^2 qp_curv) = 0.1.
  bfgs_setup t(2, 0, 2, 2, true, 2.0, 1.0, 1);
  t.var_perm = {1, 2};
  t.r = dense::identity(2);
  t.state.r_norm = std::sqrt(2.0);
  t.res = {1.0, 0.0};
  t.hess_step = {1.0, 0.0};
  t.qp_curv = 1.0;
  t.lag_dx_start = 0.0;
  t.lag_dx = 0.2;
  t.gq_start = {0.0, 0.0};
  t.gq_end = {0.2, 0.0};
  t.run();
  EXPECT_EQ(t.flags.view(), "     ");
  EXPECT_NEAR(std::abs(t.r(2, 2)), std::sqrt(0.1), 1e-15);
  EXPECT_NEAR(t.r(1, 1) * t.r(1, 1), 0.1, 1e-15);  // R'R (2 e1) = y = 0.2 e1
  EXPECT_NEAR(t.state.r_norm, std::sqrt(0.2), 1e-15);
}

}  // namespace
}  // namespace zol
