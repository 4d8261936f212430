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

// The same over the problems that document another solution.
class HsOtherSolution : public HsTranscription {};

// The positions in the table of the problems with a documented other
// solution.
std::vector<int> with_other_solution() {
  std::vector<int> positions;
  for (std::size_t k = 0; k < hs_problems().size(); ++k) {
    if (hs_problems()[k].other) positions.push_back(static_cast<int>(k));
  }
  return positions;
}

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

// The active constraints at a point, as gradient rows with the side of
// their bound: +1 a lower bound (its multiplier >= 0), -1 an upper bound
// (<= 0), 0 an equality (free).
struct active_row {
  std::string name;
  std::vector<double> grad;
  int side;
};

std::vector<active_row> active_rows(const hs_problem& q, const std::vector<double>& x) {
  std::vector<active_row> rows;
  const auto add = [&](const std::string& name, const std::vector<double>& grad, double v,
                       double lower, double upper) {
    const auto near = [&](double b) { return std::fabs(v - b) <= 1.0e-7 * (1.0 + std::fabs(b)); };
    if (lower == upper) {
      rows.push_back({name, grad, 0});
    } else if (lower > -hs_inf && near(lower)) {
      rows.push_back({name, grad, 1});
    } else if (upper < hs_inf && near(upper)) {
      rows.push_back({name, grad, -1});
    }
  };
  for (int j = 0; j < static_cast<int>(q.x_lower.size()); ++j) {
    std::vector<double> e(q.n, 0.0);
    e[j] = 1.0;
    add("x" + std::to_string(j + 1), e, x[j], q.x_lower[j], q.x_upper[j]);
  }
  for (int i = 0; i < q.num_lin_con(); ++i) {
    double v = 0.0;
    for (int j = 0; j < q.n; ++j) v += q.a[i][j] * x[j];
    add("linear row " + std::to_string(i + 1), q.a[i], v, q.lin_lower[i], q.lin_upper[i]);
  }
  if (q.num_nlin_con > 0) {
    const std::vector<double> c = constraints(q, x);
    const auto jac = jacobian(q, x);
    for (int i = 0; i < q.num_nlin_con; ++i)
      add("nonlinear constraint " + std::to_string(i + 1), jac[i], c[i], q.nlin_lower[i],
          q.nlin_upper[i]);
  }
  return rows;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * b[j];
  return s;
}

// Modified Gram-Schmidt on the rows, in order: an orthonormal basis q of
// their span, the rows that gave it (a row that depends on earlier ones is
// passed over) and the lower-triangular l with kept_i = sum_k l(i, k) q_k
// over the kept rows.
struct row_basis {
  std::vector<std::vector<double>> q;
  std::vector<std::size_t> kept;
  std::vector<std::vector<double>> l;
};
row_basis orthonormal_rows(const std::vector<std::vector<double>>& rows) {
  row_basis b;
  for (const std::vector<double>& row : rows) {
    std::vector<double> v = row;
    const double size = std::sqrt(dot(v, v));
    std::vector<double> coef;
    for (const std::vector<double>& qk : b.q) {
      coef.push_back(dot(qk, v));
      for (std::size_t j = 0; j < v.size(); ++j) v[j] -= coef.back() * qk[j];
    }
    const double norm = std::sqrt(dot(v, v));
    if (norm <= 1.0e-10 * size) continue;
    coef.push_back(norm);
    for (double& e : v) e /= norm;
    b.q.push_back(v);
    b.kept.push_back(static_cast<std::size_t>(&row - rows.data()));
    b.l.push_back(coef);
  }
  return b;
}

// The documented other solution of a problem is what the table says: f
// there to its digits, feasible, a KKT point (the gradient a combination of
// the active constraints' gradients with multipliers of the right signs;
// when those gradients depend on each other, one such combination over an
// independent subset certifies it), and for a local minimum a
// Hessian of the Lagrangian positive definite on the tangent space of the
// strongly active constraints (those with a non-zero multiplier, and the
// equalities). The second derivatives come from central differences of the
// analytic gradients.
TEST_P(HsOtherSolution, DocumentedOtherSolutionIsAKktPoint) {
  const hs_problem& q = p();
  ASSERT_TRUE(q.other.has_value());
  const hs_other_solution& o = *q.other;
  ASSERT_EQ(static_cast<int>(o.x.size()), q.n);
  const std::vector<double>& x = o.x;
  EXPECT_NEAR(hs_objective(q, x), o.f.value, o.f.unit + 1.0e-12 * (1.0 + std::fabs(o.f.value)));
  EXPECT_LE(hs_violation(q, x), hs_feas_tol);

  // First order.
  const std::vector<double> g = gradient(q, x);
  double g_size = 0.0;
  for (double v : g) g_size = std::max(g_size, std::fabs(v));
  const double tol = 1.0e-6 * (1.0 + g_size);
  // Equalities first: the inequalities then carry only what the equalities
  // cannot, which gives them their multipliers when the rows depend on
  // each other.
  std::vector<active_row> active = active_rows(q, x);
  std::stable_partition(active.begin(), active.end(),
                        [](const active_row& r) { return r.side == 0; });
  std::vector<std::vector<double>> rows;
  for (const active_row& r : active) rows.push_back(r.grad);
  const row_basis basis = orthonormal_rows(rows);
  std::vector<double> residual = g;
  for (const std::vector<double>& b : basis.q) {
    const double t = dot(b, g);
    for (int j = 0; j < q.n; ++j) residual[j] -= t * b[j];
  }
  for (int j = 0; j < q.n; ++j)
    EXPECT_NEAR(residual[j], 0.0, tol) << q.name() << ": gradient of the Lagrangian, x" << j + 1;

  // Multipliers of the independent rows (those passed over get 0): kept
  // rows' lambda = g, that is l' lambda = (q_k . g). Right signs certify
  // the KKT point.
  const std::size_t m = rows.size();
  const std::size_t mk = basis.kept.size();
  std::vector<double> lambda(m, 0.0), lk(mk, 0.0);
  for (std::size_t i = mk; i-- > 0;) {
    double t = dot(basis.q[i], g);
    for (std::size_t k = i + 1; k < mk; ++k) t -= basis.l[k][i] * lk[k];
    lk[i] = t / basis.l[i][i];
  }
  for (std::size_t i = 0; i < mk; ++i) lambda[basis.kept[i]] = lk[i];
  for (std::size_t i = 0; i < m; ++i)
    EXPECT_GE(active[i].side * lambda[i], -tol) << q.name() << ": " << active[i].name;
  if (!o.local_minimum) return;

  // Second order, on the tangent space of the strongly active constraints.
  std::vector<std::vector<double>> strong;
  for (std::size_t i = 0; i < m; ++i)
    if (active[i].side == 0 || std::fabs(lambda[i]) > tol) strong.push_back(rows[i]);
  std::vector<std::vector<double>> z = orthonormal_rows(strong).q;
  const std::size_t r = z.size();
  for (int j = 0; j < q.n && z.size() < static_cast<std::size_t>(q.n); ++j) {
    std::vector<double> e(q.n, 0.0);
    e[j] = 1.0;
    for (const std::vector<double>& b : z) {
      const double t = dot(b, e);
      for (int k = 0; k < q.n; ++k) e[k] -= t * b[k];
    }
    const double norm = std::sqrt(dot(e, e));
    if (norm < 0.1) continue;
    for (double& v : e) v /= norm;
    z.push_back(e);
  }
  const std::size_t nz = z.size() - r;
  if (nz == 0) return;  // a vertex: the first-order conditions decide
  // The gradient of the Lagrangian f - sum lambda_i c_i (bounds and linear
  // rows have no curvature).
  const auto lagrangian_gradient = [&](const std::vector<double>& y) {
    std::vector<double> gl = gradient(q, y);
    if (q.num_nlin_con == 0) return gl;
    const auto jac = jacobian(q, y);
    for (std::size_t i = 0; i < m; ++i) {
      const std::string& name = active[i].name;
      if (name.rfind("nonlinear constraint ", 0) != 0) continue;
      const int row = std::stoi(name.substr(21)) - 1;
      for (int j = 0; j < q.n; ++j) gl[j] -= lambda[i] * jac[row][j];
    }
    return gl;
  };
  // M = Z' H Z, H by central differences along each tangent direction.
  std::vector<std::vector<double>> hz(nz);
  for (std::size_t k = 0; k < nz; ++k) {
    const std::vector<double>& d = z[r + k];
    const double h = 1.0e-5 * (1.0 + std::sqrt(dot(x, x)));
    std::vector<double> xp = x, xm = x;
    for (int j = 0; j < q.n; ++j) {
      xp[j] += h * d[j];
      xm[j] -= h * d[j];
    }
    const std::vector<double> gp = lagrangian_gradient(xp), gm = lagrangian_gradient(xm);
    hz[k].resize(q.n);
    for (int j = 0; j < q.n; ++j) hz[k][j] = (gp[j] - gm[j]) / (2.0 * h);
  }
  std::vector<std::vector<double>> mz(nz, std::vector<double>(nz));
  double m_size = 0.0;
  for (std::size_t a = 0; a < nz; ++a)
    for (std::size_t b = 0; b < nz; ++b) {
      mz[a][b] = 0.5 * (dot(z[r + a], hz[b]) + dot(z[r + b], hz[a]));
      m_size = std::max(m_size, std::fabs(mz[a][b]));
    }
  // Cholesky: every pivot clearly positive.
  for (std::size_t k = 0; k < nz; ++k) {
    for (std::size_t i = 0; i < k; ++i) mz[k][k] -= mz[k][i] * mz[k][i];
    ASSERT_GT(mz[k][k], 1.0e-6 * (1.0 + m_size)) << q.name() << ": reduced Hessian, pivot " << k;
    mz[k][k] = std::sqrt(mz[k][k]);
    for (std::size_t i = k + 1; i < nz; ++i) {
      for (std::size_t c = 0; c < k; ++c) mz[i][k] -= mz[i][c] * mz[k][c];
      mz[i][k] /= mz[k][k];
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<int>& info) {
  return hs_problems()[info.param].name();
}

INSTANTIATE_TEST_SUITE_P(Table, HsTranscription,
                         ::testing::Range(0, static_cast<int>(hs_problems().size())), case_name);
INSTANTIATE_TEST_SUITE_P(Table, HsOtherSolution, ::testing::ValuesIn(with_other_solution()),
                         case_name);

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
