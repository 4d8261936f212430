// Random convex QPs and bounded least-squares problems (n up to 30, a few
// general rows, feasible by construction) through qp_solve: the result must
// satisfy the KKT conditions, agree with an independent interior-point
// solution, keep its factors consistent, and converge again in 0
// iterations when warm-started from its own final working set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numlib/qp/ws_check.hpp"
#include "tests/qp/qp_fixture.hpp"
#include "tests/qp/qp_reference.hpp"

namespace zol {
namespace {

using test::dense;
using test::qp_fixture;
using test::qp_inf;

enum class kind { convex_qp, least_squares, rank_deficient_ls };

struct random_case {
  kind type;
  int n, m;
  std::uint64_t seed;
};

std::string case_name(const random_case& c) {
  const char* k = c.type == kind::convex_qp       ? "qp"
                  : c.type == kind::least_squares ? "ls"
                                                  : "ls_rank_deficient";
  return std::string(k) + "_n" + std::to_string(c.n) + "_m" + std::to_string(c.m) + "_seed" +
         std::to_string(c.seed);
}

// Fills the fixture with a random problem that a point x_feas satisfies:
// bounds of every kind (both, one side, none, fixed) around it, general rows
// (ranges, one side, equalities) around their values at it, and an
// objective whose free minimiser lies well outside, so that constraints
// become active. The start point is random and may violate the rows.
void random_problem(qp_fixture& f, const random_case& c) {
  std::mt19937_64 gen(c.seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.1, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  const int n = c.n;
  std::vector<double> x_feas(static_cast<std::size_t>(n));
  for (double& v : x_feas) v = u(gen);

  // Bounds of the variables.
  const bool all_bounded = c.type == kind::rank_deficient_ls;
  for (int j = 0; j < n; ++j) {
    const int k = all_bounded ? pick(gen) % 3 : pick(gen);
    double lo = x_feas[j] - pos(gen), hi = x_feas[j] + pos(gen);
    if (k == 3 || k == 4) hi = qp_inf;      // lower only
    if (k == 5 || k == 6) lo = -qp_inf;     // upper only
    if (k == 7) lo = -qp_inf, hi = qp_inf;  // free
    if (k == 8) lo = hi = x_feas[j];        // fixed
    f.bl[j] = lo, f.bu[j] = hi;
  }
  // General rows.
  for (int i = 1; i <= c.m; ++i) {
    double v = 0.0;
    for (int j = 1; j <= n; ++j) {
      f.a(i, j) = u(gen);
      v += f.a(i, j) * x_feas[j - 1];
    }
    const int k = pick(gen);
    double lo = v - pos(gen), hi = v + pos(gen);
    if (k <= 2) hi = qp_inf;
    if (k >= 3 && k <= 5) lo = -qp_inf;
    if (k == 9 && i <= n / 3) lo = hi = v;  // an equality
    f.row_bounds(i, lo, hi);
  }

  // The objective: R upper triangular (nrank rows), res_rhs or c far out.
  f.nrank = c.type == kind::rank_deficient_ls ? std::max(1, n / 2) : n;
  for (int i = 1; i <= f.nrank; ++i) {
    for (int j = i; j <= n; ++j) f.r(i, j) = u(gen);
    f.r(i, i) += f.r(i, i) >= 0.0 ? 1.0 : -1.0;
  }
  if (c.type == kind::convex_qp) {
    f.c.resize(static_cast<std::size_t>(n));
    for (double& v : f.c) v = 5.0 * u(gen);
  } else {
    for (int i = 0; i < f.nrank; ++i) f.res_rhs[i] = 5.0 * u(gen);
  }
  for (int j = 0; j < n; ++j) f.x[j] = 2.0 * u(gen);
}

// The independent solution of the fixture's problem.
test::reference_result reference(const qp_fixture& f) {
  const int n = f.n;
  dense h(n, n), c(n + f.m, n);
  std::vector<double> g(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= f.nrank; ++k) h(i, j) += f.r(k, i) * f.r(k, j);
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= f.nrank; ++k) g[j - 1] -= f.r(k, j) * f.res_rhs[k - 1];
    if (!f.c.empty()) g[j - 1] += f.c[j - 1];
    c(j, j) = 1.0;
    for (int i = 1; i <= f.m; ++i) c(n + i, j) = f.a(i, j);
  }
  return test::reference_qp(h, g, c, f.bl, f.bu, qp_inf);
}

double value_of(const qp_fixture& f, int j) {
  if (j <= f.n) return f.x[j - 1];
  double v = 0.0;
  for (int k = 1; k <= f.n; ++k) v += f.a(j - f.n, k) * f.x[k - 1];
  return v;
}

// The KKT conditions at the fixture's solution, by state.
void expect_kkt(const qp_fixture& f) {
  const int n = f.n, ntot = f.ntot();
  const double tol = f.feas_tol_value;
  // Scale of the multiplier tests.
  std::vector<double> g = f.gradient();
  double scale = 1.0;
  for (double v : g) scale = std::max(scale, std::fabs(v));
  for (double v : f.clamda) scale = std::max(scale, std::fabs(v));
  const double mult_tol = 1e-9 * scale;

  for (int j = 1; j <= ntot; ++j) {
    SCOPED_TRACE("constraint " + std::to_string(j));
    const double v = value_of(f, j), lo = f.bl[j - 1], hi = f.bu[j - 1];
    const double lam = f.clamda[j - 1];
    const int s = f.istate[j - 1];
    // Feasibility.
    EXPECT_GE(v, lo - tol * (1.0 + std::fabs(lo)));
    EXPECT_LE(v, hi + tol * (1.0 + std::fabs(hi)));
    // A variable reported on a bound is on it exactly.
    if (j <= n && s == 1) {
      EXPECT_EQ(v, lo);
    }
    if (j <= n && (s == 2 || s == 3)) {
      EXPECT_EQ(v, hi);
    }
    // Multiplier signs and complementarity.
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 3);
    if (s == 0) {
      EXPECT_EQ(lam, 0.0);
    }
    if (s == 1) {
      EXPECT_GE(lam, -mult_tol);
    }
    if (s == 2) {
      EXPECT_LE(lam, mult_tol);
    }
    if (s >= 1) {
      EXPECT_NEAR(v, s == 1 ? lo : hi, tol * (1.0 + std::fabs(v)));
    }
  }
  // Stationarity: g = lambda_var + A' lambda_row.
  for (int j = 1; j <= n; ++j) {
    double sum = f.clamda[j - 1];
    for (int i = 1; i <= f.m; ++i) sum += f.a(i, j) * f.clamda[n + i - 1];
    EXPECT_NEAR(g[j - 1], sum, 1e-9 * scale) << "variable " << j;
  }
}

class QpRandom : public ::testing::TestWithParam<random_case> {};

TEST_P(QpRandom, KktReferenceFactorsAndWarmStart) {
  const random_case& c = GetParam();
  qp_fixture f(c.n, c.m);
  random_problem(f, c);
  f.run();
  ASSERT_EQ(f.needed_size, 0);
  ASSERT_TRUE(f.inform == 0 || f.inform == 1) << "inform " << f.inform;
  EXPECT_EQ(f.ninf, 0);
  if (c.type != kind::rank_deficient_ls) {
    EXPECT_EQ(f.inform, 0);
  }
  expect_kkt(f);

  // The factors and the residual still describe the working set and x.
  const ws_check_data check{f.nrank, f.r_view(), &f.state, {f.istate.data(), f.ntot()}};
  EXPECT_EQ(working_set_fault(f.ws, f.a_view(), check), "");
  EXPECT_LE(f.residual_invariant(), 1e-13);

  // The independent solution: the same point when the problem is strictly
  // convex, the same objective in any case.
  const test::reference_result ref = reference(f);
  ASSERT_TRUE(ref.converged);
  const std::vector<double> x_qp = f.x;
  const double f_qp = f.objective();
  f.x = ref.x;
  const double f_ref = f.objective();
  f.x = x_qp;
  EXPECT_NEAR(f_qp, f_ref, 1e-9 * (1.0 + std::fabs(f_ref)));
  if (c.type != kind::rank_deficient_ls) {
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(x_qp[j], ref.x[j], 1e-6) << "variable " << j + 1;
  }

  // Warm start from the final working set: again from the crash, and once
  // more straight from the factors as they stand.
  // Putting x back onto the rows may move it by rounding errors.
  auto expect_same_point = [&] {
    for (int j = 0; j < c.n; ++j) {
      EXPECT_NEAR(f.x[j], x_qp[j], 1e-13 * (1.0 + std::fabs(x_qp[j]))) << "variable " << j + 1;
    }
  };
  f.cold = false;
  f.run();
  EXPECT_EQ(f.iter, 0);
  EXPECT_TRUE(f.inform == 0 || f.inform == 1) << "inform " << f.inform;
  expect_same_point();
  f.solve();
  EXPECT_EQ(f.iter, 0);
  expect_same_point();
}

std::vector<random_case> random_cases() {
  std::vector<random_case> cases;
  std::uint64_t seed = 1;
  for (kind k : {kind::convex_qp, kind::least_squares, kind::rank_deficient_ls}) {
    for (int n : {1, 2, 5, 12, 30}) {
      for (int m : {0, 1, 4, 8}) {
        if (m > n) continue;
        for (int rep = 0; rep < 2; ++rep) cases.push_back({k, n, m, seed++});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Problems, QpRandom, ::testing::ValuesIn(random_cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace zol
