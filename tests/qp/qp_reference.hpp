// An independent solution of small convex QPs for the tests of qp_solve: a
// dense primal-dual interior-point method (Mehrotra's predictor-corrector)
// on
//   minimise 1/2 x'Hx + g'x  subject to  lo(k) <= (C x)(k) <= hi(k),
// each finite bound an inequality G x >= h with a slack. It shares nothing
// with the active-set solver: no working set, no factor updates, a fresh
// Cholesky factorisation of H + G'(Z/S)G at every iteration.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/linalg/dense.hpp"

namespace zol::test {

struct reference_result {
  std::vector<double> x;
  bool converged = false;
  int iterations = 0;
};

namespace detail {

// Solves M y = b for symmetric positive definite M (overwritten by its
// Cholesky factor). False when M is not positive definite.
inline bool cholesky_solve(std::vector<long double>& m, int n, std::vector<long double>& b) {
  auto at = [&](int i, int j) -> long double& { return m[i * n + j]; };
  for (int j = 0; j < n; ++j) {
    long double d = at(j, j);
    for (int k = 0; k < j; ++k) d -= at(j, k) * at(j, k);
    if (!(d > 0)) return false;
    at(j, j) = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      long double v = at(i, j);
      for (int k = 0; k < j; ++k) v -= at(i, k) * at(j, k);
      at(i, j) = v / at(j, j);
    }
  }
  for (int i = 0; i < n; ++i) {
    long double v = b[i];
    for (int k = 0; k < i; ++k) v -= at(i, k) * b[k];
    b[i] = v / at(i, i);
  }
  for (int i = n - 1; i >= 0; --i) {
    long double v = b[i];
    for (int k = i + 1; k < n; ++k) v -= at(k, i) * b[k];
    b[i] = v / at(i, i);
  }
  return true;
}

}  // namespace detail

// h: n x n symmetric; c: rows x n; bounds at or beyond +-inf are absent.
inline reference_result reference_qp(const dense& h, const std::vector<double>& g, const dense& c,
                                     const std::vector<double>& lo, const std::vector<double>& hi,
                                     double inf) {
  using ld = long double;
  const int n = h.n;
  // The inequalities G x >= b.
  std::vector<std::vector<ld>> grow;
  std::vector<ld> b;
  for (int k = 1; k <= c.m; ++k) {
    std::vector<ld> row(n);
    for (int j = 1; j <= n; ++j) row[j - 1] = c(k, j);
    if (lo[k - 1] > -inf) {
      grow.push_back(row);
      b.push_back(lo[k - 1]);
    }
    if (hi[k - 1] < inf) {
      for (ld& v : row) v = -v;
      grow.push_back(row);
      b.push_back(-hi[k - 1]);
    }
  }
  const int p = static_cast<int>(grow.size());
  std::vector<ld> x(n, 0), s(p, 1), z(p, 1);
  reference_result out;

  auto gx = [&](const std::vector<ld>& v, int k) {
    ld sum = 0;
    for (int j = 0; j < n; ++j) sum += grow[k][j] * v[j];
    return sum;
  };

  // Scales of the stopping test: the data of the dual and primal residuals.
  ld scale_d = 1, scale_p = 1;
  for (int i = 1; i <= n; ++i) {
    scale_d = std::max<ld>(scale_d, std::fabs(g[i - 1]));
    for (int j = 1; j <= n; ++j) scale_d = std::max<ld>(scale_d, std::fabs(h(i, j)));
  }
  for (ld v : b) scale_p = std::max(scale_p, std::fabs(v));

  for (int it = 0; it < 200; ++it) {
    out.iterations = it;
    // Residuals.
    std::vector<ld> rd(n), rp(p);
    ld rd_max = 0, rp_max = 0, mu = 0;
    for (int i = 0; i < n; ++i) {
      ld v = g[i];
      for (int j = 0; j < n; ++j) v += h(i + 1, j + 1) * x[j];
      for (int k = 0; k < p; ++k) v -= grow[k][i] * z[k];
      rd[i] = v;
      rd_max = std::max(rd_max, std::fabs(v));
    }
    for (int k = 0; k < p; ++k) {
      rp[k] = gx(x, k) - s[k] - b[k];
      rp_max = std::max(rp_max, std::fabs(rp[k]));
      mu += s[k] * z[k];
    }
    mu = p > 0 ? mu / p : 0;
    if (rd_max < 1e-11L * scale_d && rp_max < 1e-13L * scale_p && mu < 1e-15L) {
      out.converged = true;
      break;
    }

    // M = H + G' (Z/S) G.
    std::vector<ld> m0(n * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        ld v = h(i + 1, j + 1);
        for (int k = 0; k < p; ++k) {
          v += grow[k][i] * z[k] / s[k] * grow[k][j];
        }
        m0[i * n + j] = v;
      }

    // One Newton direction for the complementarity target rc.
    auto direction = [&](const std::vector<ld>& rc, std::vector<ld>& dx, std::vector<ld>& ds,
                         std::vector<ld>& dz) {
      std::vector<ld> m = m0;
      dx.assign(n, 0);
      for (int i = 0; i < n; ++i) {
        ld v = -rd[i];
        for (int k = 0; k < p; ++k) {
          v -= grow[k][i] * (rc[k] + z[k] * rp[k]) / s[k];
        }
        dx[i] = v;
      }
      if (!detail::cholesky_solve(m, n, dx)) return false;
      ds.assign(p, 0);
      dz.assign(p, 0);
      for (int k = 0; k < p; ++k) {
        ds[k] = gx(dx, k) + rp[k];
        dz[k] = -(rc[k] + z[k] * ds[k]) / s[k];
      }
      return true;
    };
    auto max_step = [&](const std::vector<ld>& ds, const std::vector<ld>& dz) {
      ld alpha = 1;
      for (int k = 0; k < p; ++k) {
        if (ds[k] < 0) alpha = std::min(alpha, -s[k] / ds[k]);
        if (dz[k] < 0) alpha = std::min(alpha, -z[k] / dz[k]);
      }
      return alpha;
    };

    // Predictor, then corrector.
    std::vector<ld> rc(p), dx, ds, dz;
    for (int k = 0; k < p; ++k) rc[k] = s[k] * z[k];
    if (!direction(rc, dx, ds, dz)) return out;
    const ld a_aff = max_step(ds, dz);
    ld mu_aff = 0;
    for (int k = 0; k < p; ++k) {
      mu_aff += (s[k] + a_aff * ds[k]) * (z[k] + a_aff * dz[k]);
    }
    mu_aff = p > 0 ? mu_aff / p : 0;
    const ld sigma = mu > 0 ? std::pow(mu_aff / mu, 3) : 0;
    for (int k = 0; k < p; ++k) {
      rc[k] += ds[k] * dz[k] - sigma * mu;
    }
    if (!direction(rc, dx, ds, dz)) return out;
    const ld alpha = std::min<ld>(1, 0.995L * max_step(ds, dz));
    for (int i = 0; i < n; ++i) x[i] += alpha * dx[i];
    for (int k = 0; k < p; ++k) {
      s[k] += alpha * ds[k];
      z[k] += alpha * dz[k];
    }
  }
  out.x.assign(x.begin(), x.end());
  return out;
}

}  // namespace zol::test
