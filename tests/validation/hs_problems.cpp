// The validation table: published numbers, builders, the kind of a problem
// and the measures of a point.

#include "tests/validation/hs_problems.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zol::validation {

// For "-0.26e-10" the mantissa "-0.26" has 2 decimals and the exponent is -10, so the unit is
// 1e-12; "16" gives unit 1; text that strtod does not consume entirely, empty text included,
// throws.
published pub(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') throw std::invalid_argument("not a number: " + s);
  // The last digit of the mantissa sets the unit: digits after the point
  // count down from 1, an exponent shifts the whole.
  const std::size_t e = s.find_first_of("eE");
  const std::string mantissa = s.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
  const std::size_t point = mantissa.find('.');
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  return {value, std::pow(10.0, exponent - decimals)};
}

published exact(double value) { return {value, 0.0}; }

void hs_problem::add_lin(std::vector<double> row, interval b) {
  // Row i of a and entry i of lin_lower and lin_upper are pushed together, so the three stay
  // index-aligned.
  if (static_cast<int>(row.size()) != n) throw std::logic_error(name() + ": linear row length");
  a.push_back(std::move(row));
  lin_lower.push_back(b.lower);
  lin_upper.push_back(b.upper);
}

void hs_problem::add_nlin(interval b) {
  nlin_lower.push_back(b.lower);
  nlin_upper.push_back(b.upper);
  // The count follows the bound pairs added, so con must fill c in the order add_nlin was called.
  num_nlin_con = static_cast<int>(nlin_lower.size());
}

void hs_problem::set_bounds(std::vector<double> lower, std::vector<double> upper) {
  if (static_cast<int>(lower.size()) != n || static_cast<int>(upper.size()) != n)
    throw std::logic_error(name() + ": bound length");
  x_lower = std::move(lower);
  x_upper = std::move(upper);
}

std::string hs_problem::name() const {
  char text[16];
  // The number is zero-padded to three digits, so 71 becomes "HS071".
  std::snprintf(text, sizeof text, "HS%03d", number);
  return text;
}

std::string hs_problem::kind() const {
  // A bound of magnitude hs_inf or more means no bound on that side; bounds becomes true if any
  // variable has a finite side.
  const auto finite = [](double b) { return std::fabs(b) < hs_inf; };
  bool bounds = false;
  for (int j = 0; j < static_cast<int>(x_lower.size()); ++j)
    bounds = bounds || finite(x_lower[j]) || finite(x_upper[j]);
  bool lin_eq = false, lin_ineq = false, nlin_eq = false, nlin_ineq = false;
  for (int i = 0; i < num_lin_con(); ++i)
    (lin_lower[i] == lin_upper[i] ? lin_eq : lin_ineq) = true;
  for (int i = 0; i < num_nlin_con; ++i)
    (nlin_lower[i] == nlin_upper[i] ? nlin_eq : nlin_ineq) = true;
  std::string text;
  const auto add = [&text](bool present, const char* what) {
    if (!present) return;
    if (!text.empty()) text += ", ";
    text += what;
  };
  add(bounds, "bounds");
  add(lin_eq, "linear eq");
  add(lin_ineq, "linear ineq");
  add(nlin_eq, "nonlinear eq");
  add(nlin_ineq, "nonlinear ineq");
  // The order is fixed; for example, bounds plus one nonlinear equality give "bounds, nonlinear
  // eq".
  return text.empty() ? "unconstrained" : text;
}

const std::vector<hs_problem>& hs_problems() {
  // The table is built on the first call from the three parts in collection order, and every later
  // call returns the same table.
  static const std::vector<hs_problem> table = [] {
    std::vector<hs_problem> t;
    add_hs_problems_1_to_35(t);
    add_hs_problems_36_to_66(t);
    add_hs_problems_71_to_118(t);
    return t;
  }();
  return table;
}

double hs_objective(const hs_problem& p, const std::vector<double>& x) {
  double f = 0.0;
  // The gradient pointer is null, so only f is computed.
  p.obj(const_vector_view(x.data(), p.n), f, nullptr);
  return f;
}

namespace {
// How far v lies outside [lower, upper]; infinite bounds are not bounds.
double outside(double v, double lower, double upper) {
  double d = 0.0;
  if (lower > -hs_inf) d = std::max(d, lower - v);
  if (upper < hs_inf) d = std::max(d, v - upper);
  // A NaN value counts as infinitely far outside; otherwise its failed comparisons would leave d
  // at 0. For example, v = 5 in [0, 3] gives 2.
  return std::isnan(v) ? INFINITY : d;
}
}  // namespace

double hs_violation(const hs_problem& p, const std::vector<double>& x) {
  double worst = 0.0;
  for (int j = 0; j < static_cast<int>(p.x_lower.size()); ++j)
    worst = std::max(worst, outside(x[j], p.x_lower[j], p.x_upper[j]));
  for (int i = 0; i < p.num_lin_con(); ++i) {
    double v = 0.0;
    for (int j = 0; j < p.n; ++j) v += p.a[i][j] * x[j];
    worst = std::max(worst, outside(v, p.lin_lower[i], p.lin_upper[i]));
  }
  if (p.num_nlin_con > 0) {
    std::vector<double> c(p.num_nlin_con, 0.0);
    p.con(const_vector_view(x.data(), p.n), vector_view(c.data(), p.num_nlin_con), nullptr);
    for (int i = 0; i < p.num_nlin_con; ++i)
      worst = std::max(worst, outside(c[i], p.nlin_lower[i], p.nlin_upper[i]));
  }
  return worst;
}

double hs_gap(const hs_problem& p, double f) {
  return std::fabs(f - p.f_star.value) / std::max(1.0, std::fabs(p.f_star.value));
}

namespace {
bool within_tolerance(double f, double value) {
  const double d = std::fabs(f - value);
  // The absolute test is what admits f* = 0, where the relative bound is 0; for f* = 680.63 and f
  // = 680.6305, d = 5e-4 is within the bound of 6.8e-4.
  return d <= hs_rel_tol * std::fabs(value) || d <= hs_abs_tol;
}
}  // namespace

bool hs_optimum_reached(const hs_problem& p, double f) {
  return within_tolerance(f, p.f_star.value);
}

bool hs_other_reached(const hs_problem& p, double f) {
  return p.other.has_value() && within_tolerance(f, p.other->f.value);
}

}  // namespace zol::validation
