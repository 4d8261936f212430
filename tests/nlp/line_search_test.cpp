// Line search on the merit function: sqp_line_search with the caller's
// procedures on a small problem.

#include "numlib/nlp/line_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zol {
namespace {

// f(x) = 1/2 ||x - (1, 2)||^2 and, with p = 1, c(x) = x1^2 + x2, searched
// from x_start = 0 along dx = (1, 2): f is least at alfa = 1.
struct line_search_fixture {
  static constexpr int n = 2;
  int p;
  // The ray.
  std::vector<double> x_start{0.0, 0.0}, dx{1.0, 2.0};
  std::vector<double> nlin_mult_start, mult_step, nlin_slack_start, slack_step, nlin_resid_start;
  // The current point (sentinels where the search must write).
  std::vector<double> x{-99.0, -99.0}, obj_grad{-1.0, -2.0};
  std::vector<double> con_f, con_jac, nlin_jdx, nlin_mult, nlin_slack, nlin_resid;
  std::vector<double> con_f_start;  // a copy of con_f
  // Trial work arrays.
  std::vector<double> t_grad{0.0, 0.0}, t_con_f, t_con_jac, t_jdx, t_work;
  std::vector<int> con_needed;
  std::vector<double> qp_nlin_mult, rho;
  // The elements the solver found constant: obj_fun and con_fun do not set
  // the marked ones.
  std::vector<int> grad_marks{0, 0}, jac_marks;
  nlp_options opts;
  step_search_state state_f, state_fg;

  bool values_only = false;
  int inform = -99;
  int num_fun_evals = 0;
  int num_grad_evals = 0;
  double alfa = 1.0;
  double alfa_bound = 10.0;
  double alfa_max = 10.0;
  double min_step = 0.0;
  double fun_prec = 1e-15;
  double linesearch_tol = 0.9;
  double g_dx = -5.0;
  double merit_slope = 0.0;
  double lag_dx_start = 0.0;
  double lag_dx = 0.0;
  double obj_value = 2.5;
  double merit_value = 2.5;
  double qp_curv = 5.0;

  // What the procedures saw.
  std::vector<std::string> calls;
  std::vector<std::vector<double>> obj_points;
  bool obj_had_grad = false;
  bool con_had_jac = false;
  int stop_obj_at = 0;  // stop on this obj_fun call (1-based); 0 never
  int stop_con_at = 0;
  bool nan_objective = false;  // obj_fun returns NaN (value and gradient)
  // The objective in place of f when set (values only).
  double (*objective)(const double* y) = nullptr;

  static double f(const double* y) {
    return 0.5 * ((y[0] - 1.0) * (y[0] - 1.0) + (y[1] - 2.0) * (y[1] - 2.0));
  }
  static double c(const double* y) { return y[0] * y[0] + y[1]; }

  explicit line_search_fixture(int num_nlin_con) : p(num_nlin_con) {
    auto pv = [this](double v) { return std::vector<double>(static_cast<std::size_t>(p), v); };
    nlin_mult_start = pv(0.5);
    mult_step = pv(0.1);
    nlin_slack_start = pv(0.0);
    slack_step = pv(0.3);
    nlin_resid_start = pv(0.0);  // c(0) - s = 0
    con_f = pv(0.0);
    con_f_start = con_f;
    con_jac = std::vector<double>(static_cast<std::size_t>(p * n), 0.0);
    if (p > 0) con_jac[static_cast<std::size_t>(p)] = 1.0;  // J(0) = (0, 1)
    nlin_jdx = pv(2.0);                                      // J(0) dx
    nlin_mult = nlin_mult_start;
    nlin_slack = pv(-7.0);
    nlin_resid = pv(-7.0);
    t_con_f = pv(0.0);
    t_con_jac = std::vector<double>(static_cast<std::size_t>(p * n), 0.0);
    t_jdx = pv(0.0);
    t_work = pv(0.0);
    con_needed = std::vector<int>(static_cast<std::size_t>(p), 0);
    jac_marks = std::vector<int>(static_cast<std::size_t>(p * n), 0);
    qp_nlin_mult = pv(0.25);
    rho = pv(0.1);
    // Merit slope at the start: g_dx - lambda (J dx - slack_step) (r = 0).
    merit_slope = g_dx - (p > 0 ? 0.5 * (2.0 - 0.3) : 0.0);
    lag_dx_start = g_dx - (p > 0 ? 0.25 * 2.0 : 0.0);
    lag_dx = lag_dx_start;
  }

  double dx_norm() const { return std::sqrt(5.0); }

  void run() {
    obj_fun_type obj = [this](int first_call, const_vector_view y, int& stop_flag,
                              double& obj_f, vector_view* grad) {
      EXPECT_EQ(first_call, 0);
      EXPECT_EQ(stop_flag, 0);
      calls.push_back("obj");
      obj_points.push_back({y(1), y(2)});
      const double bad = std::nan("");
      obj_f = nan_objective ? bad : objective != nullptr ? objective(y.data()) : f(y.data());
      obj_had_grad = grad != nullptr;
      if (grad != nullptr) {
        if (grad_marks[0] == 0) (*grad)(1) = nan_objective ? bad : y(1) - 1.0;
        if (grad_marks[1] == 0) (*grad)(2) = nan_objective ? bad : y(2) - 2.0;
      }
      if (static_cast<int>(obj_points.size()) == stop_obj_at) stop_flag = 1;
    };
    con_fun_type con = [this](int first_call, const_vector_view y, int& stop_flag,
                              vec_view<const int> needed, vector_view cf, matrix_view jac) {
      EXPECT_EQ(first_call, 0);
      EXPECT_EQ(needed(1), 1);
      calls.push_back("con");
      cf(1) = c(y.data());
      con_had_jac = jac.data() != nullptr;
      if (jac.data() != nullptr) {
        if (jac_marks[0] == 0) jac(1, 1) = 2.0 * y(1);
        if (jac_marks[static_cast<std::size_t>(p)] == 0) jac(1, 2) = 1.0;
      }
      int count = 0;
      for (const std::string& s : calls) count += s == "con";
      if (count == stop_con_at) stop_flag = 1;
    };
    auto v = [](std::vector<double>& a) { return vector_view(a.data(), static_cast<int>(a.size())); };
    auto m = [this](std::vector<double>& a) { return matrix_view(a.data(), p, n, std::max(p, 1)); };
    const line_search_point point{v(x),          v(obj_grad),   v(con_f),      m(con_jac),
                                  v(nlin_jdx),   v(nlin_mult),  v(nlin_slack), v(nlin_resid)};
    const line_search_trial trial{v(t_grad), v(t_con_f), m(t_con_jac), v(t_jdx), v(t_work)};
    const line_search_ray ray{v(x_start),         v(dx),         v(nlin_mult_start),
                              v(mult_step),       v(nlin_slack_start), v(slack_step),
                              v(nlin_resid_start), v(con_f_start)};
    const constant_marks constants{mat_view<int>(jac_marks.data(), p, n, std::max(p, 1)),
                                   int_vector_view(grad_marks.data(), n)};
    sqp_line_search(values_only, inform, num_fun_evals, num_grad_evals,
                    int_vector_view(con_needed.data(), p), con, obj, alfa, alfa_bound, alfa_max,
                    min_step, dx_norm(), fun_prec, linesearch_tol, g_dx, merit_slope,
                    lag_dx_start, lag_dx, obj_value, merit_value, qp_curv, 0.0, point, trial,
                    ray, constants, v(qp_nlin_mult), v(rho), opts, state_f, state_fg);
  }
};

TEST(SqpLineSearch, WithoutNonlinearRowsConFunIsNeverCalled) {
  for (bool values_only : {true, false}) {
    line_search_fixture s(0);
    s.values_only = values_only;
    s.alfa = 3.0;  // overshoots: more than one trial
    s.run();
    EXPECT_GE(s.obj_points.size(), 2u);
    for (const std::string& call : s.calls) EXPECT_EQ(call, "obj");
    EXPECT_GE(s.inform, 1);
    EXPECT_LE(s.inform, 3);
    EXPECT_NEAR(s.alfa, 1.0, 1e-3);
    // The merit function is the objective.
    const double xa[] = {s.alfa, 2.0 * s.alfa};
    EXPECT_EQ(s.merit_value, line_search_fixture::f(xa));
    EXPECT_EQ(s.obj_value, s.merit_value);
  }
}

TEST(SqpLineSearch, NonNegativeSlopeSearchesNothing) {
  for (bool values_only : {true, false}) {
    line_search_fixture s(1);
    s.values_only = values_only;
    s.merit_slope = 0.0;
    s.run();
    EXPECT_EQ(s.inform, step_not_possible);
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(s.alfa, 0.0);
    EXPECT_EQ(s.x, s.x_start);
    EXPECT_EQ(s.nlin_mult, s.nlin_mult_start);
    EXPECT_EQ(s.nlin_slack, s.nlin_slack_start);
    EXPECT_EQ(s.nlin_resid, s.nlin_resid_start);
    EXPECT_EQ(s.merit_value, 2.5);
    EXPECT_EQ(s.num_fun_evals, 0);
  }
}

TEST(SqpLineSearch, ConFunBeforeObjFunAtEveryTrial) {
  for (bool values_only : {true, false}) {
    line_search_fixture s(1);
    s.values_only = values_only;
    s.alfa = 3.0;
    s.run();
    ASSERT_GE(s.calls.size(), 4u);
    ASSERT_EQ(s.calls.size() % 2, 0u);
    for (std::size_t k = 0; k < s.calls.size(); k += 2) {
      EXPECT_EQ(s.calls[k], "con");
      EXPECT_EQ(s.calls[k + 1], "obj");
    }
    // Every trial is counted; gradients only when they were evaluated.
    const int trials = static_cast<int>(s.obj_points.size());
    EXPECT_EQ(s.num_fun_evals, trials);
    EXPECT_EQ(s.num_grad_evals, values_only ? 0 : trials);
    EXPECT_EQ(s.obj_had_grad, !values_only);
    EXPECT_EQ(s.con_had_jac, !values_only);
  }
}

TEST(SqpLineSearch, StopRequestedAtTheSecondTrial) {
  for (bool values_only : {true, false}) {
    line_search_fixture s(1);
    s.values_only = values_only;
    s.alfa = 3.0;
    s.stop_obj_at = 2;
    s.run();
    EXPECT_EQ(s.inform, nlp_obj_fun_stop);
    ASSERT_EQ(s.obj_points.size(), 2u);
    EXPECT_NE(s.obj_points[1][0], 3.0);
    EXPECT_EQ(s.x, s.obj_points[1]);

    line_search_fixture c(1);
    c.values_only = values_only;
    c.alfa = 3.0;
    c.stop_con_at = 2;
    c.run();
    EXPECT_EQ(c.inform, nlp_con_fun_stop);
    EXPECT_EQ(c.obj_points.size(), 1u);  // obj_fun not called at the second trial
  }
}

TEST(SqpLineSearch, NanObjectiveIsNeverAccepted) {
  for (bool values_only : {true, false}) {
    line_search_fixture s(1);
    s.values_only = values_only;
    s.nan_objective = true;
    s.run();
    EXPECT_GE(s.inform, step_cramped) << values_only;
    EXPECT_EQ(s.alfa, 0.0);
    EXPECT_EQ(s.x, s.x_start);
    EXPECT_EQ(s.obj_value, 2.5);
    EXPECT_EQ(s.merit_value, 2.5);
    EXPECT_EQ(s.obj_grad, (std::vector<double>{-1.0, -2.0}));
  }
}

// phi(alfa) = f(alfa dx) = -alfa - 4 alfa^2 + 1.5 alfa^4 (slope -1 at 0):
// the first trial, at alfa_max = 4, is far worse than the start; the
// parabola's step improves on it steeply; the next trial does not, and the
// interval of uncertainty then lies below min_step = 3. The values-only
// search ends with code 5 after a trial improved.
double steep_then_rising(const double* y) {
  const double a = y[0];
  return -a - 4.0 * a * a + 1.5 * a * a * a * a;
}

TEST(SqpLineSearch, NoImprovementBelowMinStepLeavesTheStartPoint) {
  // Code 5 means no improvement to the major iteration, which takes no step
  // and keeps the derivatives and the linear constraint values of the start:
  // the point and its values must be those of the start, not of the trial
  // that improved.
  for (int p : {0, 1}) {
    line_search_fixture s(p);
    s.values_only = true;
    s.objective = steep_then_rising;
    s.alfa = 4.0;
    s.alfa_bound = 4.0;
    s.alfa_max = 4.0;
    s.min_step = 3.0;
    s.g_dx = -1.0;
    s.merit_slope = -1.0;
    s.obj_value = 0.0;
    s.merit_value = 0.0;
    s.con_f = std::vector<double>(static_cast<std::size_t>(p), 0.0);
    s.con_f_start = s.con_f;
    // No multiplier or penalty term: the merit function is the objective.
    for (std::vector<double>* v : {&s.nlin_mult_start, &s.mult_step, &s.nlin_mult, &s.rho})
      v->assign(static_cast<std::size_t>(p), 0.0);
    s.run();
    ASSERT_EQ(s.inform, step_below_min_step) << p;
    // A trial improved on the start (the search had moved).
    bool improved = false;
    for (const std::vector<double>& y : s.obj_points) improved |= steep_then_rising(y.data()) < 0.0;
    ASSERT_TRUE(improved) << p;
    EXPECT_EQ(s.alfa, 0.0) << p;
    EXPECT_EQ(s.x, s.x_start) << p;
    EXPECT_EQ(s.obj_value, 0.0) << p;
    EXPECT_EQ(s.merit_value, 0.0) << p;
    EXPECT_EQ(s.con_f, s.con_f_start) << p;
    EXPECT_EQ(s.nlin_mult, s.nlin_mult_start) << p;
    EXPECT_EQ(s.nlin_slack, s.nlin_slack_start) << p;
    EXPECT_EQ(s.nlin_resid, s.nlin_resid_start) << p;
    EXPECT_EQ(s.num_fun_evals, static_cast<int>(s.obj_points.size())) << p;
  }
}

TEST(SqpLineSearch, AcceptedFirstTrialLeavesItsData) {
  line_search_fixture s(1);
  s.run();
  ASSERT_EQ(s.inform, step_acceptable);
  ASSERT_EQ(s.alfa, 1.0);
  ASSERT_EQ(s.obj_points.size(), 1u);
  const double xa[] = {1.0, 2.0};
  EXPECT_EQ(s.x, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(s.obj_value, line_search_fixture::f(xa));
  EXPECT_EQ(s.obj_grad, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(s.con_f, (std::vector<double>{3.0}));
  EXPECT_EQ(s.con_jac, (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(s.nlin_jdx, (std::vector<double>{4.0}));  // (2, 1) . (1, 2)
  EXPECT_DOUBLE_EQ(s.nlin_mult[0], 0.6);              // 0.5 + 0.1
  EXPECT_DOUBLE_EQ(s.nlin_slack[0], 0.3);
  EXPECT_DOUBLE_EQ(s.nlin_resid[0], 2.7);  // c - s
  // M = f - lambda r + 1/2 sigma rho r^2.
  EXPECT_DOUBLE_EQ(s.merit_value, 0.0 - 0.6 * 2.7 + 0.5 * 0.1 * 2.7 * 2.7);
  EXPECT_EQ(s.g_dx, 0.0);
  EXPECT_DOUBLE_EQ(s.lag_dx, 0.0 - 0.25 * 4.0);
  EXPECT_EQ(s.num_fun_evals, 1);
  EXPECT_EQ(s.num_grad_evals, 1);
}

TEST(SqpLineSearch, ConstantElementsKeepTheCurrentPointsValues) {
  // Gradient element 2 and Jacobian element (1, 2) were found constant and
  // the procedures do not set them; what the trial arrays held before (77)
  // must not reach the accepted point, its slopes or its Jacobian product.
  line_search_fixture s(1);
  s.grad_marks = {0, 1};
  s.jac_marks = {0, 1};
  s.obj_grad = {-1.0, -3.0};
  s.con_jac = {0.0, 0.5};
  s.t_grad = {77.0, 77.0};
  s.t_con_jac = {77.0, 77.0};
  s.run();
  const double a = s.alfa;  // the accepted point is (a, 2a)
  ASSERT_GT(a, 0.0);
  EXPECT_EQ(s.obj_grad, (std::vector<double>{a - 1.0, -3.0}));
  EXPECT_EQ(s.con_jac, (std::vector<double>{2.0 * a, 0.5}));
  EXPECT_DOUBLE_EQ(s.g_dx, (a - 1.0) - 6.0);
  EXPECT_DOUBLE_EQ(s.nlin_jdx[0], 2.0 * a + 1.0);
  EXPECT_DOUBLE_EQ(s.lag_dx, s.g_dx - 0.25 * (2.0 * a + 1.0));
}

TEST(SqpLineSearch, ValuesOnlyLeavesTheDerivativesAlone) {
  line_search_fixture s(1);
  s.values_only = true;
  s.run();
  ASSERT_EQ(s.inform, step_acceptable);
  EXPECT_EQ(s.alfa, 1.0);
  EXPECT_EQ(s.con_f, (std::vector<double>{3.0}));
  EXPECT_EQ(s.obj_grad, (std::vector<double>{-1.0, -2.0}));
  EXPECT_EQ(s.con_jac, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(s.nlin_jdx, (std::vector<double>{2.0}));
  EXPECT_EQ(s.g_dx, -5.0);
}

TEST(SqpLineSearch, TrialBeyondOneKeepsTheMultipliers) {
  line_search_fixture s(1);
  s.alfa = 2.0;
  s.nlin_mult = {0.75};  // estimates as they stand on entry
  s.stop_obj_at = 1;
  s.run();
  EXPECT_EQ(s.inform, nlp_obj_fun_stop);
  EXPECT_EQ(s.nlin_mult, (std::vector<double>{0.75}));
  EXPECT_DOUBLE_EQ(s.nlin_slack[0], 0.6);  // the slacks still move
  EXPECT_EQ(s.x, (std::vector<double>{2.0, 4.0}));
}

TEST(SqpLineSearch, CurvatureTestCutsTheLargestStep) {
  // Inside [alfa_bound, alfa_max) a trial whose constraint terms can supply
  // the missing curvature becomes the largest step: the accepted first trial
  // then lies at alfa_max (code 2).
  line_search_fixture s(1);
  s.alfa_bound = 0.5;
  s.run();
  EXPECT_EQ(s.alfa_max, 1.0);
  EXPECT_EQ(s.alfa, 1.0);
  EXPECT_EQ(s.inform, step_acceptable_at_max);
}

}  // namespace
}  // namespace zol
