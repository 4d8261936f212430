// The validation runner itself, with a stand-in for the SQP core: what a
// problem hands to zol_nlp_sol, what the callbacks set in each derivative
// mode, and how an outcome is judged (a success code on a missed optimum or
// an infeasible point is a false success; a failure code returns with its
// report).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "tests/validation/hs_run.hpp"

namespace zol::validation {
namespace {

using nlp_internal::scoped_sqp_core;
using nlp_internal::sqp_call;

const hs_problem& problem(int number) {
  for (const hs_problem& p : hs_problems())
    if (p.number == number) return p;
  throw std::logic_error("no such problem");
}

std::vector<double> star(const hs_problem& p) {
  std::vector<double> x;
  for (const published& v : p.x_star) x.push_back(v.value);
  return x;
}

// A core that puts x at `x`, evaluates there once and reports `status`.
scoped_sqp_core core_returning(std::vector<double> x, int status) {
  return scoped_sqp_core([x, status](sqp_call& c) {
    for (int j = 1; j <= c.n; ++j) c.x(j) = x[j - 1];
    int stop = 0;
    (*c.obj_fun)(0, c.x, stop, *c.obj_f, nullptr);
    c.inform = status;
  });
}

// HS 73 has bounds, a linear inequality, a linear equality and a nonlinear
// inequality: every section of the bounds.
TEST(HsRun, TheProblemReachesTheCoreAsStated) {
  const hs_problem& p = problem(73);
  sqp_call seen;
  nlp_cntrl control{};
  std::vector<double> bl, bu, a;
  scoped_sqp_core core([&](sqp_call& c) {
    seen = c;  // the sizes and switches; the arrays live for the call only
    control = *c.control;
    for (int i = 1; i <= c.bl.size(); ++i) {
      bl.push_back(c.bl(i));
      bu.push_back(c.bu(i));
    }
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.num_lin_con; ++i) a.push_back(c.a(i, j));
    c.inform = 0;
  });
  const hs_run_result r = hs_run(p, hs_mode::analytic);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(seen.n, 4);
  EXPECT_EQ(seen.num_lin_con, 2);
  EXPECT_EQ(seen.num_nlin_con, 1);
  EXPECT_TRUE(seen.obj_deriv);
  EXPECT_TRUE(seen.con_deriv);
  EXPECT_TRUE(seen.cold_start);
  const double inf = hs_inf;
  EXPECT_EQ(bl, (std::vector<double>{0, 0, 0, 0, 5, 1, 0}));
  EXPECT_EQ(bu, (std::vector<double>{inf, inf, inf, inf, inf, 1, inf}));
  EXPECT_EQ(a, (std::vector<double>{2.3, 1, 5.6, 1, 11.1, 1, 1.3, 1}));
  EXPECT_EQ(control.list, 0);
  EXPECT_EQ(control.unit, hs_log_unit);
  EXPECT_EQ(control.nlin_feas_tol, real_not_set);  // the solver's default
  EXPECT_EQ(r.x, p.x0);  // the core left x where it started
}

// Without the Jacobian the solver's default feasibility tolerance of the
// nonlinear constraints (6.8e-6) is looser than the validation's: the
// runner asks for the validation's own.
TEST(HsRun, DifferencesAskForTheValidationsFeasibilityTolerance) {
  double tol = 0.0;
  scoped_sqp_core core([&](sqp_call& c) {
    tol = c.control->nlin_feas_tol;
    c.inform = 0;
  });
  hs_run(problem(73), hs_mode::differences);
  EXPECT_EQ(tol, hs_feas_tol);
}

// The real solver, with and without its log: the log is only written, so
// the solve, its counts and its outcome are the same.
TEST(HsRun, WithoutTheLogTheSolveIsTheSame) {
  const hs_problem& p = problem(71);
  for (hs_mode mode : {hs_mode::analytic, hs_mode::differences}) {
    SCOPED_TRACE(mode_name(mode));
    const hs_run_result kept = hs_run(p, mode);
    const hs_run_result silent = hs_run(p, mode, false);
    EXPECT_NE(kept.log.find("Exit from zol_nlp_sol"), std::string::npos);
    EXPECT_TRUE(silent.log.empty());
    EXPECT_EQ(silent.code, kept.code);
    EXPECT_EQ(silent.x, kept.x);
    EXPECT_EQ(silent.obj_calls, kept.obj_calls);
    EXPECT_EQ(silent.con_calls, kept.con_calls);
    EXPECT_EQ(silent.major_iter, kept.major_iter);
    EXPECT_EQ(silent.minor_iter, kept.minor_iter);
  }
}

TEST(HsRun, DerivativeModesSetEveryElementOrNone) {
  const hs_problem& p = problem(71);  // 4 variables, 2 nonlinear constraints
  for (hs_mode mode : {hs_mode::analytic, hs_mode::differences}) {
    SCOPED_TRACE(mode_name(mode));
    std::vector<double> grad(4), jac(8);
    bool obj_deriv = true, con_deriv = true;
    scoped_sqp_core core([&](sqp_call& c) {
      obj_deriv = c.obj_deriv;
      con_deriv = c.con_deriv;
      // As the core does before the first calls: every element not set.
      vector_view g(grad.data(), 4);
      matrix_view J(jac.data(), 2, 4, 2);
      for (double& v : grad) v = real_not_set;
      for (double& v : jac) v = real_not_set;
      int stop = 0;
      const std::vector<int> needed(2, 1);
      (*c.con_fun)(1, c.x, stop, vec_view<const int>(needed.data(), 2), c.con_f, J);
      (*c.obj_fun)(1, c.x, stop, *c.obj_f, &g);
      c.inform = 0;
    });
    const hs_run_result r = hs_run(p, mode);
    EXPECT_EQ(r.obj_calls, 1);
    EXPECT_EQ(r.con_calls, 1);
    const bool analytic = mode == hs_mode::analytic;
    EXPECT_EQ(obj_deriv, analytic);
    EXPECT_EQ(con_deriv, analytic);
    // x0 = (1, 5, 5, 1): the gradient of x1 x4 (x1 + x2 + x3) + x3 and the
    // Jacobian of x1 x2 x3 x4 - 25, sum x^2 - 40, stored by columns.
    const std::vector<double> g_at_x0 = {12, 1, 2, 11};
    const std::vector<double> j_at_x0 = {25, 2, 5, 10, 5, 10, 25, 2};
    EXPECT_EQ(grad, analytic ? g_at_x0 : std::vector<double>(4, real_not_set));
    EXPECT_EQ(jac, analytic ? j_at_x0 : std::vector<double>(8, real_not_set));
  }
}

TEST(HsRun, SuccessAtThePublishedOptimumIsReached) {
  const hs_problem& p = problem(100);
  const auto core = core_returning(star(p), 0);
  const hs_run_result r = hs_run(p, hs_mode::differences);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.report.empty());
  EXPECT_TRUE(r.reached);
  EXPECT_FALSE(r.false_success());
  EXPECT_LE(r.violation, hs_feas_tol);
  EXPECT_EQ(r.obj_f, r.f);
}

// A success code on a point that is not the optimum, or that breaks a
// constraint, is a false success however the solver's obj_f looks.
TEST(HsRun, SuccessOffTheOptimumIsAFalseSuccess) {
  struct row {
    int number;
    std::vector<double> x;
    const char* why;
  };
  for (const row& r : {row{100, problem(100).x0, "feasible start, far from f*"},
                       row{71, {1, 5, 5, 1}, "f below f*, sum of squares 52 > 40"},
                       row{1, {1, 1 + 2e-4}, "f = 4e-6 above the optimum 0"}}) {
    SCOPED_TRACE(r.why);
    const hs_problem& p = problem(r.number);
    const auto core = core_returning(r.x, 0);
    const hs_run_result res = hs_run(p, hs_mode::analytic);
    EXPECT_EQ(res.code, 0);
    EXPECT_FALSE(res.reached);
    EXPECT_TRUE(res.false_success());
  }
}

// A success at the documented other solution of a problem is accepted; the
// same point under a problem without one is a false success.
TEST(HsRun, SuccessAtTheDocumentedOtherSolutionIsAccepted) {
  const hs_problem& p = problem(16);
  ASSERT_TRUE(p.other.has_value());
  const auto core = core_returning(p.other->x, 0);
  const hs_run_result r = hs_run(p, hs_mode::analytic);
  EXPECT_FALSE(r.reached);
  EXPECT_TRUE(r.other_reached);
  EXPECT_FALSE(r.false_success());

  hs_problem without = p;
  without.other.reset();
  const hs_run_result w = hs_run(without, hs_mode::analytic);
  EXPECT_FALSE(w.other_reached);
  EXPECT_TRUE(w.false_success());
}

TEST(HsRun, FailureReturnsWithItsReport) {
  const hs_problem& p = problem(43);
  const auto core = core_returning(p.x0, 6);
  const hs_run_result r = hs_run(p, hs_mode::analytic);
  EXPECT_EQ(r.code, 204);
  ASSERT_GE(r.report.size(), 3u);
  EXPECT_EQ(r.report[2], "Current point cannot be improved upon.");
  EXPECT_FALSE(r.false_success());
}

TEST(HsRun, MajorIterationLimitIsAWarningNotASuccess) {
  const hs_problem& p = problem(43);
  scoped_sqp_core core([&](sqp_call& c) {
    c.major_iter_lim = 50;
    c.iter = 50;
    c.inform = 4;
  });
  const hs_run_result r = hs_run(p, hs_mode::analytic);
  EXPECT_EQ(r.code, 102);
  EXPECT_EQ(r.major_iter, 50);
  EXPECT_FALSE(r.success());
}

}  // namespace
}  // namespace zol::validation
