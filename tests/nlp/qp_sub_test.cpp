// The QP subproblem of a major iteration (sqp_qp_sub) and the quantities of
// its step, on problems set up as the major iteration holds them
// (tests/nlp/qp_sub_fixture.hpp), against independent computations: an
// interior-point solution of the same QP, the optimality conditions, and
// dense products in the natural order of the variables.

#include "numlib/nlp/qp_sub.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numlib/linalg/utilities.hpp"
#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/qp/qp_solve.hpp"
#include "numlib/qp/ws_check.hpp"
#include "numlib/services/units.hpp"
#include "tests/nlp/qp_sub_fixture.hpp"

namespace zol {
namespace {

using test::dense;
using test::ix;
using test::qp_sub_fixture;
using test::random_upper;
using test::random_values;
using test::sub_inf;
using test::sz;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Checks shared by the tests.

// dx'H dx, g'dx and H dx in the natural order.
double curvature(const qp_sub_fixture& f) {
  const dense h = f.hessian();
  double s = 0.0;
  for (int i = 1; i <= f.n; ++i)
    for (int j = 1; j <= f.n; ++j) s += f.dx[ix(i)] * h(i, j) * f.dx[ix(j)];
  return s;
}
double slope(const qp_sub_fixture& f) {
  double s = 0.0;
  for (int j = 1; j <= f.n; ++j) s += f.g[ix(j)] * f.dx[ix(j)];
  return s;
}

// The step quantities that every QP subproblem leaves, whatever its
// outcome: the norm, slope and curvature of dx, qp_a dx, res = R dxQ and
// hess_step = R'R dxQ (seen in the natural order as H dx), and r and gq
// still describing H and g in the basis of the final working set.
void expect_step_quantities(qp_sub_fixture& f, double tol) {
  const double scale = 1.0 + curvature(f);
  double dx_norm = 0.0;
  for (int j = 1; j <= f.n; ++j) dx_norm += f.dx[ix(j)] * f.dx[ix(j)];
  EXPECT_NEAR(f.result.dx_norm, std::sqrt(dx_norm), tol);
  EXPECT_NEAR(f.result.g_dx, slope(f), tol * scale);
  EXPECT_NEAR(f.result.qp_curv, curvature(f), tol * scale);
  for (int i = 1; i <= f.ncqp(); ++i) EXPECT_NEAR(f.qp_a_dx[ix(i)], f.row_dx(f.n + i), tol);
  double res_sq = 0.0;
  for (int j = 1; j <= f.n; ++j) res_sq += f.res()(j) * f.res()(j);
  EXPECT_NEAR(res_sq, curvature(f), tol * scale);
  const std::vector<double> hdx = f.natural(f.hess_step());
  const dense h = f.hessian();
  for (int i = 1; i <= f.n; ++i) {
    double v = 0.0;
    for (int j = 1; j <= f.n; ++j) v += h(i, j) * f.dx[ix(j)];
    EXPECT_NEAR(hdx[ix(i)], v, tol * scale) << "H dx(" << i << ")";
  }
  EXPECT_LT(f.basis_error(), tol) << "r and gq are not H and g in the final basis";
}

// A feasible QP solved: dx is the interior-point solution, the multipliers
// satisfy the optimality conditions with the signs of their bounds, and
// only constraints on a bound carry one.
void expect_optimal(qp_sub_fixture& f, double tol) {
  EXPECT_LE(f.result.inform, 1);
  EXPECT_EQ(f.result.ninf, 0);
  EXPECT_TRUE(f.result.qp_feasible);
  EXPECT_EQ(f.needed_size, 0);
  const std::vector<double> ref = f.reference_dx();
  ASSERT_EQ(ref.size(), sz(f.n)) << "the reference did not converge";
  for (int j = 1; j <= f.n; ++j) EXPECT_NEAR(f.dx[ix(j)], ref[ix(j)], tol) << "dx(" << j << ")";
  EXPECT_LT(f.kkt_residual(), tol);
  for (int j = 1; j <= f.ntot(); ++j) {
    const double lam = f.clamda[ix(j)];
    const int s = f.istate[ix(j)];
    if (s == 1) {
      EXPECT_GE(lam, -tol) << "constraint " << j;
    } else if (s == 2) {
      EXPECT_LE(lam, tol) << "constraint " << j;
    } else if (s <= 0) {
      EXPECT_EQ(lam, 0.0) << "constraint " << j;
    }
  }
  expect_step_quantities(f, tol);
  EXPECT_EQ(f.result.lin_active + f.result.nlin_active, f.ws.nactive);
}

// ---------------------------------------------------------------------------
// Random subproblems from a seed: n = 2..5 variables, m = 0..2 linear rows,
// p = 1..3 nonlinear rows, some bounds infinite, a Hessian factor with a
// diagonal of at least 0.5 in size. x satisfies every bound and row, so the
// QP is feasible (dx = 0 is a feasible point) unless `violate` moves the
// nonlinear rows' bounds away from their values (and frees more variables).
// With `warm` the previous working set holds some rows (the nonlinear ones
// entered with a different Jacobian) and maybe a fixed variable.
struct random_case {
  int seed;
  bool warm;
  bool violate;
};

void random_subproblem(qp_sub_fixture& f, const random_case& c) {
  const int n = f.n, m = f.m, p = f.p;
  const std::vector<double> v = random_values(400, static_cast<std::uint64_t>(c.seed) * 7919);
  std::size_t k = 0;
  auto next = [&] { return v[k++]; };
  f.hfac = random_upper(n, static_cast<std::uint64_t>(c.seed) + 101);
  for (int j = 1; j <= n; ++j) {
    f.g[ix(j)] = 2.0 * next();
    f.x[ix(j)] = 0.5 * next();
    const double lo = 0.1 + std::fabs(next()), up = 0.1 + std::fabs(next());
    const bool free = next() > (c.violate ? 0.0 : 0.4);
    f.bl[ix(j)] = free ? -sub_inf : f.x[ix(j)] - lo;
    f.bu[ix(j)] = free ? sub_inf : f.x[ix(j)] + up;
  }
  for (int i = 1; i <= m; ++i) {
    double ax = 0.0;
    for (int j = 1; j <= n; ++j) {
      f.a(i, j) = next();
      ax += f.a(i, j) * f.x[ix(j)];
    }
    f.bl[ix(n + i)] = next() > -0.5 ? ax - 0.05 - std::fabs(next()) : -sub_inf;
    f.bu[ix(n + i)] = next() > -0.5 ? ax + 0.05 + std::fabs(next()) : sub_inf;
  }
  for (int i = 1; i <= p; ++i) {
    for (int j = 1; j <= n; ++j) {
      f.jac(i, j) = next();
      f.jac_old(i, j) = f.jac(i, j) + 0.5 * next();
    }
    f.con_f[ix(i)] = next();
    const int j = n + m + i;
    f.bl[ix(j)] = f.con_f[ix(i)] - 0.05 - std::fabs(next());
    f.bu[ix(j)] = next() > -0.3 ? f.con_f[ix(i)] + 0.05 + std::fabs(next()) : sub_inf;
    if (c.violate) {
      // c >= 0 or c = 0 with c within 3 of zero either way; row 2 may repeat
      // the Jacobian row of row 1, so that the two conflict.
      f.con_f[ix(i)] = 3.0 * next();
      f.bl[ix(j)] = 0.0;
      f.bu[ix(j)] = next() > 0.0 ? 0.0 : sub_inf;
      if (i == 2 && next() > 0.0) {
        for (int l = 1; l <= n; ++l) f.jac(2, l) = f.jac(1, l);
      }
    }
    f.rho[ix(i)] = next() > 0.0 ? 0.5 + std::fabs(next()) : 0.0;
  }
  if (!c.warm) return;
  std::vector<std::pair<int, int>> fixed, rows;
  int room = n - 1;
  if (next() > 0.0 && f.bl[0] > -sub_inf) {
    fixed.push_back({1, 1});
    --room;
  }
  for (int i = 1; i <= m + p && room > 0; ++i) {
    const bool lower = f.bl[ix(n + i)] > -sub_inf, upper = f.bu[ix(n + i)] < sub_inf;
    if (next() > -0.2 && (lower || upper)) {
      const int state = f.bl[ix(n + i)] == f.bu[ix(n + i)] ? 3
                        : lower && (!upper || next() > 0.0) ? 1
                                                             : 2;
      rows.push_back({i, state});
      --room;
    }
  }
  f.enter(fixed, rows);
}

std::string case_name(const random_case& c) {
  return "seed " + std::to_string(c.seed) + (c.warm ? " warm" : " cold") +
         (c.violate ? " violated" : "");
}

// ---------------------------------------------------------------------------
// Solutions against the interior-point reference.

TEST(QpSub, SmallProblemsWithKnownSolutions) {
  struct known {
    const char* name;
    int n, m, p;
    void (*setup)(qp_sub_fixture&);
  };
  const known cases[] = {
      {"bounds only: -g pushes x1 to its upper bound, x2 inside, x3 free", 3, 0, 0,
       [](qp_sub_fixture& f) {
         f.hfac = random_upper(3, 5);
         f.g = {-4.0, 0.1, 0.3};
         f.bl = {-1.0, -1.0, -sub_inf};
         f.bu = {0.5, 1.0, sub_inf};
         f.x = {0.25, 0.0, 3.0};
       }},
      {"bounds only, warm from a fixed variable that must leave", 3, 0, 0,
       [](qp_sub_fixture& f) {
         f.hfac = random_upper(3, 5);
         f.g = {-4.0, 0.1, 0.3};
         f.bl = {-1.0, -1.0, -sub_inf};
         f.bu = {0.5, 1.0, sub_inf};
         f.enter({{2, 1}}, {});
       }},
      {"two linear rows, one of them active", 3, 2, 0,
       [](qp_sub_fixture& f) {
         f.g = {-1.0, -2.0, 0.5};
         f.a(1, 1) = 1.0, f.a(1, 2) = 1.0, f.a(1, 3) = 1.0;
         f.a(2, 1) = 1.0, f.a(2, 2) = -1.0;
         f.bl = {-2.0, -2.0, -2.0, -sub_inf, -sub_inf};
         f.bu = {2.0, 2.0, 2.0, 1.0, 0.5};
       }},
      {"linear rows, warm from the row that stays active", 3, 2, 0,
       [](qp_sub_fixture& f) {
         f.g = {-1.0, -2.0, 0.5};
         f.a(1, 1) = 1.0, f.a(1, 2) = 1.0, f.a(1, 3) = 1.0;
         f.a(2, 1) = 1.0, f.a(2, 2) = -1.0;
         f.bl = {-2.0, -2.0, -2.0, -sub_inf, -sub_inf};
         f.bu = {2.0, 2.0, 2.0, 1.0, 0.5};
         f.enter({}, {{1, 2}});
       }},
      {"nonlinear rows linearised at x, warm from the old Jacobian", 3, 1, 2,
       [](qp_sub_fixture& f) {
         f.hfac = random_upper(3, 9);
         f.g = {1.0, -1.0, 0.5};
         f.x = {0.2, -0.1, 0.0};
         f.bl = {-1.0, -1.0, -1.0, -1.0, 0.0, -sub_inf};
         f.bu = {1.0, 1.0, 1.0, 1.0, sub_inf, 0.5};
         f.a(1, 1) = 0.5, f.a(1, 3) = 1.0;
         f.jac(1, 1) = 1.0, f.jac(1, 2) = 2.0, f.jac(1, 3) = -1.0;
         f.jac(2, 1) = -1.0, f.jac(2, 2) = 0.5, f.jac(2, 3) = 1.0;
         f.jac_old(1, 1) = 0.8, f.jac_old(1, 2) = 2.2, f.jac_old(1, 3) = -0.5;
         f.jac_old(2, 1) = -1.0, f.jac_old(2, 2) = 0.4, f.jac_old(2, 3) = 1.3;
         f.con_f = {0.3, 0.2};
         f.enter({}, {{2, 1}, {3, 2}});
       }},
  };
  for (const known& c : cases) {
    SCOPED_TRACE(c.name);
    qp_sub_fixture f(c.n, c.m, c.p);
    c.setup(f);
    f.run();
    expect_optimal(f, 1e-9);
  }
}

// The random feasible subproblems of seeds 1 to 40, cold or warm, each
// solved to its optimum.
void expect_random_feasible_subproblems_optimal(bool warm) {
  for (int seed = 1; seed <= 40; ++seed) {
    const random_case c{seed, warm, false};
    SCOPED_TRACE(case_name(c));
    qp_sub_fixture f(2 + seed % 4, seed % 3, 1 + seed % 3);
    random_subproblem(f, c);
    f.run();
    expect_optimal(f, 1e-8);
  }
}

TEST(QpSub, RandomFeasibleSubproblemsCold) { expect_random_feasible_subproblems_optimal(false); }

TEST(QpSub, RandomFeasibleSubproblemsWarmFromAnOldWorkingSet) {
  expect_random_feasible_subproblems_optimal(true);
}

// ---------------------------------------------------------------------------
// Bounds and weights.

TEST(QpSub, BoundsAreResidualsAndOnlyLinearOnesSnapToZero) {
  // Variable 1: lower residual exactly -feas_tol (snaps), upper residual
  // just above feas_tol (stays); variable 2 with infinite bounds; linear
  // row 1 likewise; nonlinear row residuals of 1e-9 stay.
  qp_sub_fixture f(2, 1, 1);
  f.x = {0.0, 5.0};
  f.a(1, 1) = 1.0;
  f.jac(1, 2) = 1.0;
  f.con_f = {2.0};
  f.bl = {-1.0e-8, -sub_inf, -1.0e-8, 2.0 - 1.0e-9};
  f.bu = {1.0000001e-8, 1.0e30, 1.0000001e-8, 2.0 + 1.0e-9};
  f.run();
  EXPECT_EQ(f.qp_lower[0], 0.0);
  EXPECT_EQ(f.qp_upper[0], 1.0000001e-8);
  EXPECT_EQ(f.qp_lower[1], -sub_inf);
  EXPECT_EQ(f.qp_upper[1], 1.0e30);  // at or beyond inf_bound: passed on unchanged
  EXPECT_EQ(f.qp_lower[2], 0.0);
  EXPECT_EQ(f.qp_upper[2], 1.0000001e-8);
  EXPECT_EQ(f.qp_lower[3], (2.0 - 1.0e-9) - 2.0);
  EXPECT_EQ(f.qp_upper[3], (2.0 + 1.0e-9) - 2.0);
  EXPECT_EQ(f.nlin_viol[0], 0.0);
}

TEST(QpSub, WeightsOfTheInfeasibilities) {
  // Three nonlinear rows of x1 + x2 (0 <= x <= 10): row 1 below its lower
  // bound by 2 with rho 3 (weight 6), row 2 above its upper bound by 4 with
  // rho 0 (weight 4), row 3 satisfied. wmax = 6 scales every weight.
  struct weight_case {
    const char* name;
    std::vector<double> con_f, rho;
    std::vector<double> weights;  // variables, then rows
    std::vector<double> viol;
  };
  const double floor = 8.16199271722719e-15;  // eps^0.9 times the largest weight, 1
  const weight_case cases[] = {
      {"no violated row: every weight 1", {1.0, 1.0, 1.0}, {3.0, 0.0, 0.0},
       {1, 1, 1, 1, 1}, {0, 0, 0}},
      {"violated rows: lo rho and -up, scaled by 1/wmax", {-2.0, 6.0, 1.0}, {3.0, 0.0, 0.0},
       {1 / 6.0, 1 / 6.0, 1.0, 4 / 6.0, 1 / 6.0}, {2.0, -4.0, 0.0}},
      {"a weight below eps^0.9 of the largest is raised to it", {-2.0, 6.0, 1.0},
       {3.0, 1.0e-17, 0.0}, {1 / 6.0, 1 / 6.0, 1.0, floor, 1 / 6.0}, {2.0, -4.0, 0.0}},
  };
  for (const weight_case& c : cases) {
    SCOPED_TRACE(c.name);
    qp_sub_fixture f(2, 0, 3);
    f.bl = {0.0, 0.0, 0.0, -sub_inf, 0.0};
    f.bu = {10.0, 10.0, sub_inf, 2.0, 2.0};
    for (int i = 1; i <= 3; ++i) f.jac(i, 1) = f.jac(i, 2) = 1.0;
    f.con_f = c.con_f;
    f.rho = c.rho;
    f.run();
    for (int j = 1; j <= 5; ++j) {
      EXPECT_NEAR(f.weights[ix(j)], c.weights[ix(j)], 1e-15 * c.weights[ix(j)]) << j;
      EXPECT_EQ(f.loc(13, 5)(j), f.weights[ix(j)]) << "the work area's copy, " << j;
    }
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(f.nlin_viol[ix(i)], c.viol[ix(i)], 1e-15) << i;
  }
}

// ---------------------------------------------------------------------------
// The working set of the previous iteration.

TEST(QpSub, NonlinearRowsReenterInDecreasingOrderOfResidual) {
  // Five rows fix the five variables (a vertex): linear rows 1 and 2 and
  // nonlinear rows 3, 4, 5, entered as 1, 3, 2, 4, 5. Linear row 1 keeps
  // its place, row 2 moves in front of the nonlinear rows, and these
  // re-enter by decreasing residual |bl - c|: 4 and 5 (equal, kept in
  // order) before 3. The gradient is a positive combination of the five
  // rows, large enough against H d at the vertex that every multiplier
  // stays positive, so the reordered working set is optimal and the QP
  // takes no iteration.
  qp_sub_fixture f(5, 2, 3);
  const dense rows = test::random_dense(5, 5, 77);
  for (int j = 1; j <= 5; ++j) {
    for (int i = 1; i <= 2; ++i) f.a(i, j) = rows(i, j) + (i == j ? 2.0 : 0.0);
    for (int k = 1; k <= 3; ++k) {
      f.jac(k, j) = rows(2 + k, j) + (2 + k == j ? 2.0 : 0.0);
      f.jac_old(k, j) = f.jac(k, j) + 0.1 * rows(k, (j % 5) + 1);
    }
  }
  f.con_f = {-0.1, -0.5, -0.5};
  f.bl = {-sub_inf, -sub_inf, -sub_inf, -sub_inf, -sub_inf, -1.0, -1.0, 0.0, 0.0, 0.0};
  const double lam[] = {1.0, 2.0, 0.5, 1.5, 3.0};
  for (int j = 1; j <= 5; ++j) {
    f.g[ix(j)] = 0.0;
    for (int i = 1; i <= 2; ++i) f.g[ix(j)] += lam[i - 1] * f.a(i, j);
    for (int k = 1; k <= 3; ++k) f.g[ix(j)] += lam[k + 1] * f.jac(k, j);
  }
  f.enter({}, {{1, 1}, {3, 1}, {2, 1}, {4, 1}, {5, 1}});
  f.run();
  EXPECT_EQ(f.minor_iter, 0);
  ASSERT_EQ(f.ws.nactive, 5);
  EXPECT_EQ(std::vector<int>(f.active_list.begin(), f.active_list.begin() + 5),
            (std::vector<int>{1, 2, 4, 5, 3}));
  EXPECT_EQ(f.result.lin_active, 2);
  EXPECT_EQ(f.result.nlin_active, 3);
  expect_optimal(f, 1e-10);
  // The QP rows: the Jacobian at x, its copy and the norms of its rows.
  for (int k = 1; k <= 3; ++k) {
    double norm = 0.0;
    for (int j = 1; j <= 5; ++j) {
      EXPECT_EQ(f.qp_a()(2 + k, j), f.jac(k, j));
      EXPECT_EQ(f.qp_a_copy()(2 + k, j), f.jac(k, j));
      norm += f.jac(k, j) * f.jac(k, j);
    }
    EXPECT_NEAR(f.row_norms[ix(2 + k)], std::sqrt(norm), 1e-15);
    EXPECT_EQ(f.loc(2, 5)(2 + k), f.row_norms[ix(2 + k)]);
  }
  double norm_max = 0.0;
  for (int i = 1; i <= 5; ++i) norm_max = std::max(norm_max, f.row_norms[ix(i)]);
  EXPECT_EQ(f.state.row_norm_max, norm_max);
}

TEST(QpSub, RowNormMaxWithOneActiveRowIsOverAllRows) {
  qp_sub_fixture f(2, 0, 2);
  f.jac(1, 1) = 1.0;                    // norm 1, in the working set
  f.jac(2, 1) = 3.0, f.jac(2, 2) = 4.0;  // norm 5, not in it
  f.jac_old = f.jac;
  f.g = {1.0, 0.5};
  f.con_f = {0.0, 0.0};
  f.bl = {-1.0, -1.0, 0.0, -sub_inf};
  f.bu = {1.0, 1.0, sub_inf, 10.0};
  f.enter({}, {{1, 1}});
  f.run();
  EXPECT_EQ(f.ws.nactive, 1);
  EXPECT_EQ(f.state.row_norm_max, 5.0);
  expect_optimal(f, 1e-12);
}

TEST(QpSub, WithoutNonlinearRowsTheWorkingSetIsPassedOnAsItStands) {
  // Linear rows only, warm from an optimal vertex: no row is re-entered, the
  // copy of qp_a and the row norms are not touched, no iteration is needed.
  qp_sub_fixture f(2, 2, 0);
  f.a(1, 1) = 1.0, f.a(1, 2) = 1.0;
  f.a(2, 1) = 1.0, f.a(2, 2) = -1.0;
  f.bl = {-5.0, -5.0, 1.0, 0.0};
  f.bu = {5.0, 5.0, sub_inf, sub_inf};
  f.g = {2.0, 1.0};  // g + d = (2.5, 1.5) = 2 (1, 1) + 0.5 (1, -1) at d = (0.5, 0.5)
  f.enter({}, {{2, 1}, {1, 1}});
  const auto t_first = f.work.begin() + f.qp_opts.qp_work_locs(11) - 1;
  const auto zy_end = f.work.begin() + f.qp_opts.qp_work_locs(12) - 1 + 4;
  const std::vector<double> t_before(t_first, zy_end);
  f.run();
  EXPECT_EQ(f.minor_iter, 0);
  EXPECT_EQ(std::vector<int>(f.active_list.begin(), f.active_list.begin() + 2),
            (std::vector<int>{2, 1}));
  EXPECT_EQ(std::vector<double>(t_first, zy_end), t_before);
  for (double v : f.qp_a_copy_store) EXPECT_EQ(v, -77.0);
  EXPECT_EQ(f.result.lin_active, 2);
  EXPECT_EQ(f.result.nlin_active, 0);
  EXPECT_NEAR(f.clamda[2], 2.0, 1e-14);
  EXPECT_NEAR(f.clamda[3], 0.5, 1e-14);
  expect_optimal(f, 1e-12);
}

TEST(QpSub, WarmStartFromThePreviousIteration) {
  // Two major iterations at nearby points: the second starts from the
  // working set the first left (a vertex of two nonlinear rows) and needs no
  // iteration.
  qp_sub_fixture f(2, 0, 2);
  f.hfac = random_upper(2, 3);
  f.jac(1, 1) = 1.0, f.jac(1, 2) = 0.5;
  f.jac(2, 1) = -0.3, f.jac(2, 2) = 1.0;
  f.g = {2.0, 3.0};
  f.con_f = {0.1, 0.2};
  f.bl = {-1.0, -1.0, 0.0, 0.0};
  f.bu = {1.0, 1.0, sub_inf, sub_inf};
  f.run(1);
  expect_optimal(f, 1e-12);
  EXPECT_GT(f.minor_iter, 0);
  ASSERT_EQ(f.ws.nactive, 2);

  f.jac(1, 2) = 0.6;
  f.jac(2, 1) = -0.25;
  f.con_f = {0.05, 0.1};
  f.run(2);
  EXPECT_EQ(f.minor_iter, 0);
  EXPECT_EQ(f.ws.nactive, 2);
  expect_optimal(f, 1e-12);
}

// ---------------------------------------------------------------------------
// The step quantities of a feasible QP with nonlinear rows.

TEST(QpSub, SlacksAndMultiplierStepsOfAFeasibleQp) {
  // One variable, H = 1, one nonlinear row d >= or <= its residual bound:
  // the QP step is d = clamp(-g, lo, up) and the row's multiplier g + d when
  // it is on a bound. q = nlin_mult / (penalty_scale rho).
  struct slack_case {
    const char* name;
    double c, bl, bu, g, nlin_mult, rho, scale;
    double dx, slack, resid, slack_step, mult_step, mult_out;
  };
  const slack_case cases[] = {
      {"q = 0, strictly between the bounds: the slack is c, no residual", 0.5, 0.0, 1.0, 0.1,
       0.0, 1.0, 1.0, -0.1, 0.5, 0.0, -0.1, 0.0, 0.0},
      {"q = 0, below the lower bound: slack bl, step against the residual kept", -1.0, 0.0,
       sub_inf, 2.0, 0.0, 1.0, 1.0, 1.0, 0.0, -1.0, 0.0, 3.0, 0.0},
      {"q = 0, above the upper bound: slack bu", 2.0, -sub_inf, 1.0, -3.0, 0.0, 1.0, 1.0, -1.0,
       1.0, 1.0, 0.0, -4.0, 0.0},
      {"residual 0: the estimate jumps to the QP multiplier", 0.0, 0.0, sub_inf, 2.0, 0.5, 1.0,
       1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0},
      {"equality within q above its bound: the lower bound is the slack", 1.2, 1.0, 1.0, 1.0,
       0.5, 1.0, 1.0, -0.2, 1.0, 0.2, 0.0, 0.0, 0.8},
      {"q = 0.2 inside: slack c - q, a step against the residual is kept", 0.3, 0.0, sub_inf,
       0.1, 0.2, 0.5, 2.0, -0.1, 0.1, 0.2, 0.1, -0.2, 0.2},
      {"rho 0 with an estimate: q = flmax, the slack is the lower bound", 0.5, 0.0, 1.0, 0.1,
       1.0, 0.0, 1.0, -0.1, 0.0, 0.5, 0.4, -1.0, 1.0},
  };
  for (const slack_case& c : cases) {
    SCOPED_TRACE(c.name);
    qp_sub_fixture f(1, 0, 1);
    f.jac(1, 1) = 1.0;
    f.g = {c.g};
    f.con_f = {c.c};
    f.bl = {-sub_inf, c.bl};
    f.bu = {sub_inf, c.bu};
    f.nlin_mult = {c.nlin_mult};
    f.rho = {c.rho};
    f.nlp_opts.penalty_scale = c.scale;
    f.nlp_opts.penalty_norm = -5.0;
    f.run();
    EXPECT_TRUE(f.result.qp_feasible);
    EXPECT_NEAR(f.dx[0], c.dx, 1e-15);
    EXPECT_NEAR(f.nlin_slack[0], c.slack, 1e-15);
    EXPECT_NEAR(f.nlin_resid[0], c.resid, 1e-15);
    EXPECT_NEAR(f.slack_step[0], c.slack_step, 1e-15);
    EXPECT_NEAR(f.mult_step[0], c.mult_step, 1e-15);
    EXPECT_NEAR(f.nlin_mult[0], c.mult_out, 1e-15);
    EXPECT_EQ(f.rho[0], c.rho);
    EXPECT_EQ(f.nlp_opts.penalty_norm, -5.0);  // written only after an infeasible QP
  }
}

// ---------------------------------------------------------------------------
// Infeasible QPs.

TEST(QpSub, InfeasibleQpAtAVertex) {
  // Row 1: d1 >= 5 against d1 <= 1; row 2: d2 <= -3 against d2 >= -1. The
  // QP ends on both variable bounds (nz = 0) with both rows violated: dx is
  // the QP's, every multiplier 0, rho(1) = 0 raised to 1, rho(2) kept, the
  // slack steps of the violated rows 0.
  qp_sub_fixture f(2, 0, 2);
  f.hfac = random_upper(2, 4);
  f.g = {1.0, 0.5};
  f.jac(1, 1) = 1.0;
  f.jac(2, 2) = 1.0;
  f.con_f = {-5.0, 3.0};
  f.bl = {-1.0, -1.0, 0.0, -sub_inf};
  f.bu = {1.0, 1.0, sub_inf, 0.0};
  f.rho = {0.0, 2.0};
  f.nlin_mult = {0.7, -0.2};
  f.run();
  EXPECT_FALSE(f.result.qp_feasible);
  EXPECT_EQ(f.result.inform, qp_infeasible);
  EXPECT_EQ(f.result.ninf, 2);
  EXPECT_EQ(f.ws.nz, 0);
  EXPECT_EQ(f.dx, (std::vector<double>{1.0, -1.0}));
  for (double lam : f.clamda) EXPECT_EQ(lam, 0.0);
  EXPECT_EQ(f.rho, (std::vector<double>{1.0, 2.0}));
  EXPECT_NEAR(f.nlp_opts.penalty_norm, std::sqrt(5.0), 1e-15);
  EXPECT_EQ(f.nlin_viol, (std::vector<double>{5.0, -3.0}));
  EXPECT_EQ(f.mult_step, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(f.slack_step, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(f.nlin_mult, (std::vector<double>{0.7, -0.2}));
  // Row 1: q = 0.7 / 1, c - bl = -5 <= q: the slack is bl, residual -5.
  EXPECT_EQ(f.nlin_slack[0], 0.0);
  EXPECT_EQ(f.nlin_resid[0], -5.0);
  expect_step_quantities(f, 1e-12);
}

TEST(QpSub, InfeasibleQpStepIsTheMinimiserOnTheFinalWorkingSet) {
  // Random QPs whose nonlinear rows cannot all be met: after the QP, the
  // null-space part of dx minimises the QP objective on the final working
  // set, with the range-space part kept.
  int infeasible = 0, with_null_space = 0;
  for (int seed = 1; seed <= 300; ++seed) {
    for (const bool warm : {false, true}) {
      const random_case c{seed, warm, true};
      SCOPED_TRACE(case_name(c));
      qp_sub_fixture f(2 + seed % 4, seed % 3, 1 + seed % 3);
      random_subproblem(f, c);
      const std::vector<double> rho_in = f.rho;
      f.run();
      if (f.result.qp_feasible) continue;
      ++infeasible;
      if (f.ws.nz > 0) ++with_null_space;
      EXPECT_GT(f.result.ninf, 0);
      EXPECT_LT(f.reduced_gradient(), 1e-9);
      for (double lam : f.clamda) EXPECT_EQ(lam, 0.0);
      double rho_sq = 0.0;
      for (int i = 1; i <= f.p; ++i) {
        const bool violated = f.nlin_viol[ix(i)] != 0.0;
        const double expect = violated && !(rho_in[ix(i)] > 0.0) ? 1.0 : rho_in[ix(i)];
        EXPECT_EQ(f.rho[ix(i)], expect) << i;
        EXPECT_EQ(f.mult_step[ix(i)], 0.0);
        if (violated || f.istate[ix(f.n + f.m + i)] < 0) {
          EXPECT_EQ(f.slack_step[ix(i)], 0.0);
        }
        rho_sq += f.rho[ix(i)] * f.rho[ix(i)];
      }
      EXPECT_NEAR(f.nlp_opts.penalty_norm, std::sqrt(rho_sq), 1e-14);
      expect_step_quantities(f, 1e-9);
    }
  }
  // The table must reach the cases it is about.
  EXPECT_GT(infeasible, 40) << infeasible;
  EXPECT_GT(with_null_space, 5) << with_null_space;
}

TEST(QpSub, WithoutNonlinearRowsAnInfeasibleQpKeepsItsStepAndFlag) {
  // Only steps 1 to 3 of the step quantities run: qp_feasible stays true
  // even though the QP is infeasible (x1 + x2 >= 3 in a box that allows 1).
  // The bound and row stay violated after the cold re-solve as well, which
  // leaves the cleared working set and the fresh start point dx = 0.
  qp_sub_fixture f(2, 1, 0);
  f.hfac = random_upper(2, 8);
  f.g = {0.3, -0.2};
  f.x = {0.5, 0.5};
  f.a(1, 1) = f.a(1, 2) = 1.0;
  f.bl = {0.0, 0.0, 3.0};
  f.bu = {1.0, 1.0, sub_inf};
  f.enter({{1, 2}}, {});
  f.run();
  EXPECT_TRUE(f.result.qp_feasible);
  EXPECT_EQ(f.result.inform, qp_infeasible);
  EXPECT_GT(f.result.ninf, 0);
  EXPECT_EQ(f.ws.nactive, 0);
  EXPECT_EQ(f.ws.nfree, 2);
  EXPECT_EQ(f.ws.nz, 2);
  EXPECT_TRUE(f.ws.zy_identity);
  EXPECT_EQ(f.istate, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(f.dx, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(f.result.dx_norm, 0.0);
  EXPECT_EQ(f.qp_a_dx[0], 0.0);
  EXPECT_EQ(f.result.g_dx, 0.0);
  EXPECT_LT(f.basis_error(), 1e-12);
}

// ---------------------------------------------------------------------------
// The cold re-solve.

// A warm start whose start point violates a bound: the working set holds
// nonlinear row 1 at its lower bound (built from the old Jacobian, so ZY is
// not the identity); putting dx on that row's new linearisation drives d1
// below -1.
void warm_start_off_the_bounds(qp_sub_fixture& f) {
  f.hfac = random_upper(3, 11);
  f.g = {0.3, -0.8, 0.5};
  f.bl = {-1.0, -1.0, -1.0, 0.0};
  f.bu = {1.0, 1.0, 1.0, sub_inf};
  f.jac_old(1, 1) = 0.5, f.jac_old(1, 2) = -0.4, f.jac_old(1, 3) = 0.2;
  f.jac(1, 1) = 0.3, f.jac(1, 2) = 0.2, f.jac(1, 3) = 0.1;
  f.con_f = {0.5};
  f.enter({}, {{1, 1}});
}

TEST(QpSub, ColdResolveSolvesTheQpInTheNewBasis) {
  // The first solve is allowed no iteration before it is feasible, so it
  // ends with the bound violated; the cold re-solve from dx = 0 is feasible
  // at once and must solve the same QP, in the basis Q = P'.
  qp_sub_fixture f(3, 0, 1);
  warm_start_off_the_bounds(f);
  f.qp_opts.feas_iter_lim = 0;
  ASSERT_FALSE(f.ws.zy_identity);
  f.run();
  expect_optimal(f, 1e-9);
}

TEST(QpSub, ColdResolveThatStaysInfeasibleLeavesRAndGqInTheFinalBasis) {
  // The row x1 + x2 >= 3 (violated by 3, weighted above the bounds) cannot
  // be met in the box |d1|, |d2| <= 1; x3 is free. From the warm start on
  // the row, phase 1 cannot bring d1, d2 back into the box; the cold
  // re-solve ends at d1 = d2 = 1 with the row violated, and d3 must
  // minimise the objective there.
  qp_sub_fixture f(3, 0, 1);
  f.hfac = random_upper(3, 21);
  f.g = {0.4, -0.3, 0.7};
  f.jac(1, 1) = f.jac(1, 2) = 1.0;
  f.jac_old(1, 1) = 1.0, f.jac_old(1, 2) = 0.8, f.jac_old(1, 3) = 0.3;
  f.con_f = {-3.0};
  f.bl = {-1.0, -1.0, -sub_inf, 0.0};
  f.bu = {1.0, 1.0, sub_inf, sub_inf};
  f.enter({}, {{1, 1}});
  ASSERT_FALSE(f.ws.zy_identity);
  f.run();
  EXPECT_FALSE(f.result.qp_feasible);
  EXPECT_NEAR(f.dx[0], 1.0, 1e-14);
  EXPECT_NEAR(f.dx[1], 1.0, 1e-14);
  const dense h = f.hessian();
  EXPECT_NEAR(f.dx[2], -(f.g[2] + h(3, 1) + h(3, 2)) / h(3, 3), 1e-12);
  expect_step_quantities(f, 1e-12);
}

// ---------------------------------------------------------------------------
// Allocation failure and data that are not finite.

TEST(QpSub, RefusedAllocationIsReportedAndEndsTheCallAtOnce) {
  qp_sub_fixture f(3, 0, 1);
  warm_start_off_the_bounds(f);
  f.dx = {-9.0, -9.0, -9.0};
  const std::vector<int> states = f.istate;
  std::vector<long long> asked;
  {
    nlp_internal::scoped_alloc_gate gate([&](long long count) {
      asked.push_back(count);
      return false;
    });
    f.run();
  }
  EXPECT_EQ(asked, (std::vector<long long>{3}));
  EXPECT_EQ(f.needed_size, 3);
  EXPECT_EQ(f.dx, (std::vector<double>{-9.0, -9.0, -9.0}));
  EXPECT_EQ(f.istate, states);
  // The same call with the gate gone succeeds.
  f.run();
  EXPECT_EQ(f.needed_size, 0);
}

TEST(QpSub, DataThatAreNotFiniteNeverGiveAFeasibleOptimalSubproblem) {
  // The constraints cannot be evaluated (the subproblem is infeasible, and
  // a nonlinear row that cannot be linearised shows a NaN violation and is
  // kept out of the factors), or the objective model is not finite (no
  // optimum). Either way the working set stays consistent.
  struct bad_case {
    const char* name;
    void (*spoil)(qp_sub_fixture&);
    bool constraint;
    int nan_row;  // the nonlinear row with a NaN violation, or 0
  };
  const bad_case cases[] = {
      {"con_f NaN", [](qp_sub_fixture& f) { f.con_f[1] = nan; }, true, 2},
      {"con_f +Inf", [](qp_sub_fixture& f) { f.con_f[0] = inf; }, true, 1},
      {"con_f -Inf", [](qp_sub_fixture& f) { f.con_f[0] = -inf; }, true, 1},
      {"a Jacobian element NaN", [](qp_sub_fixture& f) { f.jac(2, 2) = nan; }, true, 2},
      {"a Jacobian element Inf", [](qp_sub_fixture& f) { f.jac(1, 1) = inf; }, true, 1},
      {"a Jacobian element NaN in a row of the working set",
       [](qp_sub_fixture& f) {
         f.enter({}, {{1, 1}});
         f.jac(1, 2) = nan;
       },
       true, 1},
      {"x NaN", [](qp_sub_fixture& f) { f.x[0] = nan; }, true, 0},
      {"the gradient NaN", [](qp_sub_fixture& f) { f.gq()(2) = nan; }, false, 0},
      {"the gradient NaN at a vertex of the working set",
       [](qp_sub_fixture& f) {
         f.bl[3] = -3.0;
         f.bu[3] = 3.0;
         f.enter({{1, 1}, {2, 2}}, {});
         f.gq()(1) = nan;
       },
       false, 0},
      {"the Hessian factor Inf", [](qp_sub_fixture& f) { f.r(1, 2) = inf; }, false, 0},
      {"a penalty parameter NaN", [](qp_sub_fixture& f) { f.rho[0] = nan; }, false, 0},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    qp_sub_fixture f(2, 0, 2);
    f.g = {1.0, -1.0};
    f.jac(1, 1) = 1.0, f.jac(1, 2) = 1.0;
    f.jac(2, 1) = 1.0, f.jac(2, 2) = -1.0;
    f.jac_old = f.jac;
    f.con_f = {0.5, 0.0};
    f.bl = {-1.0, -1.0, 0.0, -1.0};
    f.bu = {1.0, 1.0, 1.0, 1.0};
    f.cold_start();
    c.spoil(f);
    f.run();
    EXPECT_EQ(f.needed_size, 0);
    EXPECT_GT(f.result.inform, qp_weak_minimum);
    if (c.constraint) {
      EXPECT_FALSE(f.result.qp_feasible);
    }
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(std::isnan(f.nlin_viol[ix(i)]), i == c.nan_row) << i;
    }
    for (double w : f.weights) EXPECT_TRUE(std::isfinite(w));
    EXPECT_EQ(working_set_fault(f.ws, f.qp_a()), "");
  }
  // The same QP with finite data is feasible and optimal.
  qp_sub_fixture f(2, 0, 2);
  f.g = {1.0, -1.0};
  f.jac(1, 1) = 1.0, f.jac(1, 2) = 1.0;
  f.jac(2, 1) = 1.0, f.jac(2, 2) = -1.0;
  f.con_f = {0.5, 0.0};
  f.bl = {-1.0, -1.0, 0.0, -1.0};
  f.bu = {1.0, 1.0, 1.0, 1.0};
  f.run();
  expect_optimal(f, 1e-12);
}

// ---------------------------------------------------------------------------
// Output.

TEST(QpSub, DebugLineOpensTheMinorLog) {
  constexpr int unit = 53;
  unit_capture out(unit);
  qp_sub_fixture f(2, 0, 0);
  f.g = {1.0, 1.0};
  f.qp_opts.minor_print_level = 1;
  f.state.summary_unit = unit;
  f.run(7);
  EXPECT_EQ(out.text().substr(0, 30), " \n Start of major itn     7\n \n");
  EXPECT_NE(out.text().find(" Exit from QP problem after     1 iterations."), std::string::npos);
  EXPECT_EQ(f.qp_opts.problem_kind, 4);

  unit_capture quiet(unit);
  f.qp_opts.minor_print_level = 0;
  f.run(8);
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
}  // namespace zol
