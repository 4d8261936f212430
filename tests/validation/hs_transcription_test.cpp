// Checks of the validation table itself, independent of the solver: the
// shapes of each problem, the published optimum against the problem's own
// functions (f(x*) = f* to the published digits, x* feasible) and the
// analytic derivatives against central differences at the start point and
// at x*. A problem that fails here is mis-transcribed.
//
// f* counts to one unit of its last published digit (some published values
// are cut rather than rounded). The published x* carries only its published
// digits, so f(x*) and the constraints at x* may differ from their exact
// values by the first-order effect of that rounding: sum_j |d/dxj| unit_j,
// where unit_j is one unit of the last published digit of x*_j (0 for a
// value known exactly). That amount is added to the tolerances below and to
// nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/validation/hs_problems.hpp"

namespace zol::validation {
namespace {

std::vector<double> values(const std::vector<published>& v) {
  std::vector<double> out;
  for (const published& p : v) out.push_back(p.value);
  return out;
}

std::vector<double> gradient(const hs_problem& p, const std::vector<double>& x) {
  std::vector<double> g(p.n, 0.0);
  double f = 0.0;
  vector_view gv(g.data(), p.n);
  p.obj(const_vector_view(x.data(), p.n), f, &gv);
  return g;
}

std::vector<double> constraints(const hs_problem& p, const std::vector<double>& x) {
  std::vector<double> c(p.num_nlin_con, 0.0);
  if (p.num_nlin_con > 0)
    p.con(const_vector_view(x.data(), p.n), vector_view(c.data(), p.num_nlin_con), nullptr);
  return c;
}

// The Jacobian, row i as element i of the result.
std::vector<std::vector<double>> jacobian(const hs_problem& p, const std::vector<double>& x) {
  const int m = p.num_nlin_con;
  std::vector<double> c(m, 0.0), jac(static_cast<std::size_t>(m) * p.n, 0.0);
  matrix_view jv(jac.data(), m, p.n, std::max(1, m));
  p.con(const_vector_view(x.data(), p.n), vector_view(c.data(), m), &jv);
  std::vector<std::vector<double>> rows(m, std::vector<double>(p.n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p.n; ++j) rows[i][j] = jv(i + 1, j + 1);
  return rows;
}

// sum_j |d_j| unit_j: the first-order effect of the rounding of x*.
double rounding_effect(const std::vector<double>& d, const std::vector<published>& x_star) {
  double s = 0.0;
  for (std::size_t j = 0; j < d.size(); ++j) s += std::fabs(d[j]) * x_star[j].unit;
  return s;
}

class HsTranscription : public ::testing::TestWithParam<int> {
 protected:
  const hs_problem& p() const { return hs_problems()[GetParam()]; }
};

TEST(HsTable, CoversTheKindsOfConstraintAndSizes) {
  const auto& table = hs_problems();
  EXPECT_GE(table.size(), 30u);
  std::set<int> numbers;
  std::set<std::string> kinds;
  int n_min = 1000, n_max = 0;
  bool bounds_only = false, lin_eq = false, lin_ineq = false, nlin_eq = false,
       nlin_ineq = false, mixed = false;
  for (const hs_problem& p : table) {
    EXPECT_TRUE(numbers.insert(p.number).second) << p.name() << " appears twice";
    n_min = std::min(n_min, p.n);
    n_max = std::max(n_max, p.n);
    const std::string k = p.kind();
    bounds_only = bounds_only || k == "bounds";
    lin_eq = lin_eq || k.find("linear eq") != std::string::npos;
    lin_ineq = lin_ineq || k.find("linear ineq") != std::string::npos;
    nlin_eq = nlin_eq || k.find("nonlinear eq") != std::string::npos;
    nlin_ineq = nlin_ineq || k.find("nonlinear ineq") != std::string::npos;
    mixed = mixed || (p.num_lin_con() > 0 && p.num_nlin_con > 0);
  }
  EXPECT_EQ(n_min, 2);
  EXPECT_EQ(n_max, 15);
  EXPECT_TRUE(bounds_only && lin_eq && lin_ineq && nlin_eq && nlin_ineq && mixed);
}

TEST_P(HsTranscription, ShapesAgree) {
  const hs_problem& q = p();
  EXPECT_EQ(static_cast<int>(q.x0.size()), q.n);
  EXPECT_EQ(q.x_lower.size(), q.x_upper.size());
  if (q.has_bounds()) {
    EXPECT_EQ(static_cast<int>(q.x_lower.size()), q.n);
    for (int j = 0; j < q.n; ++j) EXPECT_LE(q.x_lower[j], q.x_upper[j]) << "variable " << j + 1;
  }
  for (int i = 0; i < q.num_lin_con(); ++i) {
    EXPECT_EQ(static_cast<int>(q.a[i].size()), q.n);
    EXPECT_LE(q.lin_lower[i], q.lin_upper[i]) << "linear row " << i + 1;
  }
  EXPECT_EQ(static_cast<int>(q.nlin_lower.size()), q.num_nlin_con);
  EXPECT_EQ(q.con != nullptr, q.num_nlin_con > 0);
  EXPECT_NE(q.obj, nullptr);
  EXPECT_TRUE(q.x_star.empty() || static_cast<int>(q.x_star.size()) == q.n);
}

TEST_P(HsTranscription, ObjectiveAtTheOptimumIsThePublishedValue) {
  const hs_problem& q = p();
  if (q.x_star.empty()) GTEST_SKIP() << "no published x*";
  const std::vector<double> x = values(q.x_star);
  const double f = hs_objective(q, x);
  const double tol = q.f_star.unit + rounding_effect(gradient(q, x), q.x_star) +
                     1.0e-12 * (1.0 + std::fabs(q.f_star.value));
  EXPECT_NEAR(f, q.f_star.value, tol) << q.name();
}

TEST_P(HsTranscription, PublishedOptimumIsFeasible) {
  const hs_problem& q = p();
  if (q.x_star.empty()) GTEST_SKIP() << "no published x*";
  const std::vector<double> x = values(q.x_star);
  const auto check = [&](const std::string& what, double v, double lower, double upper,
                         double allowance) {
    const double tol = hs_feas_tol + allowance;
    if (lower > -hs_inf) {
      EXPECT_GE(v, lower - tol) << what;
    }
    if (upper < hs_inf) {
      EXPECT_LE(v, upper + tol) << what;
    }
  };
  for (int j = 0; j < static_cast<int>(q.x_lower.size()); ++j)
    check("x" + std::to_string(j + 1), x[j], q.x_lower[j], q.x_upper[j], q.x_star[j].unit);
  for (int i = 0; i < q.num_lin_con(); ++i) {
    double v = 0.0;
    for (int j = 0; j < q.n; ++j) v += q.a[i][j] * x[j];
    check("linear row " + std::to_string(i + 1), v, q.lin_lower[i], q.lin_upper[i],
          rounding_effect(q.a[i], q.x_star));
  }
  if (q.num_nlin_con > 0) {
    const std::vector<double> c = constraints(q, x);
    const auto jac = jacobian(q, x);
    for (int i = 0; i < q.num_nlin_con; ++i)
      check("nonlinear constraint " + std::to_string(i + 1), c[i], q.nlin_lower[i],
            q.nlin_upper[i], rounding_effect(jac[i], q.x_star));
  }
}

// Central differences of a function of x along each variable, with the
// step h_j = 1e-6 (1 + |x_j|); the error allowed covers the truncation
// error (second order in h) and the cancellation in the difference.
template <class Eval>
void expect_derivatives_match(const std::string& where, const std::vector<double>& x,
                              const std::vector<double>& analytic, Eval eval) {
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double h = 1.0e-6 * (1.0 + std::fabs(x[j]));
    std::vector<double> xp = x, xm = x;
    xp[j] += h;
    xm[j] -= h;
    const double fp = eval(xp), fm = eval(xm);
    const double fd = (fp - fm) / (2.0 * h);
    const double tol = 1.0e-6 * (1.0 + std::fabs(analytic[j])) +
                       1.0e-13 * (1.0 + std::fabs(fp) + std::fabs(fm)) / h;
    EXPECT_NEAR(analytic[j], fd, tol) << where << ", variable " << j + 1;
  }
}

void check_derivatives_at(const hs_problem& q, const std::vector<double>& x,
                          const std::string& point) {
  expect_derivatives_match(q.name() + " gradient at " + point, x, gradient(q, x),
                           [&](const std::vector<double>& y) { return hs_objective(q, y); });
  if (q.num_nlin_con == 0) return;
  const auto jac = jacobian(q, x);
  for (int i = 0; i < q.num_nlin_con; ++i)
    expect_derivatives_match(
        q.name() + " Jacobian row " + std::to_string(i + 1) + " at " + point, x, jac[i],
        [&](const std::vector<double>& y) { return constraints(q, y)[i]; });
}

TEST_P(HsTranscription, DerivativesAgreeWithDifferencesAtTheStart) {
  check_derivatives_at(p(), p().x0, "x0");
}

TEST_P(HsTranscription, DerivativesAgreeWithDifferencesAtTheOptimum) {
  if (p().x_star.empty()) GTEST_SKIP() << "no published x*";
  check_derivatives_at(p(), values(p().x_star), "x*");
}

// The procedures set only the non-zero derivative elements: what they
// leave must be zero on entry, and a values-only call must not need them.
TEST_P(HsTranscription, ValuesOnlyCallsAgreeWithFullCalls) {
  const hs_problem& q = p();
  const std::vector<double>& x = q.x0;
  double f_full = 0.0;
  std::vector<double> g(q.n, 0.0);
  vector_view gv(g.data(), q.n);
  q.obj(const_vector_view(x.data(), q.n), f_full, &gv);
  EXPECT_EQ(hs_objective(q, x), f_full);
  if (q.num_nlin_con > 0) {
    std::vector<double> c_full(q.num_nlin_con, 0.0),
        jac(static_cast<std::size_t>(q.num_nlin_con) * q.n, 0.0);
    matrix_view jv(jac.data(), q.num_nlin_con, q.n, q.num_nlin_con);
    q.con(const_vector_view(x.data(), q.n), vector_view(c_full.data(), q.num_nlin_con), &jv);
    EXPECT_EQ(constraints(q, x), c_full);
  }
}

std::string case_name(const ::testing::TestParamInfo<int>& info) {
  return hs_problems()[info.param].name();
}

INSTANTIATE_TEST_SUITE_P(Table, HsTranscription,
                         ::testing::Range(0, static_cast<int>(hs_problems().size())), case_name);

TEST(HsPublished, DigitsSetTheUnit) {
  struct row {
    const char* text;
    double value, unit;
  };
  for (const row& r : {row{"680.6300573", 680.6300573, 1e-7}, row{"-0.26e-10", -0.26e-10, 1e-12},
                       row{"1", 1.0, 1.0}, row{"0.0539498478", 0.0539498478, 1e-10},
                       row{"5.1E+3", 5100.0, 100.0}}) {
    const published p = pub(r.text);
    EXPECT_DOUBLE_EQ(p.value, r.value) << r.text;
    EXPECT_DOUBLE_EQ(p.unit, r.unit) << r.text;
  }
  EXPECT_EQ(exact(2.5).unit, 0.0);
  EXPECT_THROW(pub("12,5"), std::invalid_argument);
}

TEST(HsMeasures, ViolationGapAndReach) {
  const hs_problem* hs071 = nullptr;
  for (const hs_problem& p : hs_problems())
    if (p.number == 71) hs071 = &p;
  ASSERT_NE(hs071, nullptr);
  // Bounds 1 <= x <= 5; x1 x2 x3 x4 >= 25; sum x^2 = 40.
  // At (0.5, 5, 5, 1): the bound is 0.5 short, the product 12.5 short of 25
  // and the sum of squares 11.25 over 40; the largest counts.
  EXPECT_DOUBLE_EQ(hs_violation(*hs071, {0.5, 5, 5, 1}), 12.5);
  EXPECT_DOUBLE_EQ(hs_violation(*hs071, {1, 5, 5, 1}), 12.0);  // 52 - 40
  EXPECT_TRUE(hs_optimum_reached(*hs071, 17.0140173 * (1.0 + 0.9e-6)));
  EXPECT_FALSE(hs_optimum_reached(*hs071, 17.0140173 * (1.0 + 1.1e-6)));
  EXPECT_DOUBLE_EQ(hs_gap(*hs071, 18.0140173), 1.0 / 17.0140173);
  // Near a zero optimum the absolute tolerance 1e-8 holds.
  const hs_problem& hs001 = hs_problems().front();
  ASSERT_EQ(hs001.number, 1);
  EXPECT_TRUE(hs_optimum_reached(hs001, 0.9e-8));
  EXPECT_FALSE(hs_optimum_reached(hs001, 1.1e-8));
  EXPECT_DOUBLE_EQ(hs_gap(hs001, 0.5), 0.5);
}

}  // namespace
}  // namespace zol::validation
