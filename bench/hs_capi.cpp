// A C interface over the validation problems (tests/validation), loaded by
// the benchmark script so that the peer solvers see the very same problems:
// sizes, start point, bounds, linear rows, nonlinear constraints, objective
// and derivatives, and the published optimum. Problems are indexed from 0
// in the order of the table. Infinite bounds are returned as -1e20 / +1e20.
// Matrices are returned by rows (row i of the linear rows or of the
// Jacobian is elements i*n .. i*n + n - 1).

#include <algorithm>
#include <string>
#include <vector>

#include "tests/validation/hs_problems.hpp"

using zol::const_vector_view;
using zol::matrix_view;
using zol::vector_view;
using zol::validation::hs_problem;
using zol::validation::hs_problems;

namespace {
const hs_problem& problem(int k) { return hs_problems().at(static_cast<std::size_t>(k)); }
}  // namespace

extern "C" {

int zol_hs_count() { return static_cast<int>(hs_problems().size()); }
int zol_hs_number(int k) { return problem(k).number; }
int zol_hs_n(int k) { return problem(k).n; }
int zol_hs_num_lin_con(int k) { return problem(k).num_lin_con(); }
int zol_hs_num_nlin_con(int k) { return problem(k).num_nlin_con; }

// The kinds of constraint, e.g. "bounds, nonlinear ineq".
const char* zol_hs_kind(int k) {
  static std::vector<std::string> kinds = [] {
    std::vector<std::string> v;
    for (const hs_problem& p : hs_problems()) v.push_back(p.kind());
    return v;
  }();
  return kinds.at(static_cast<std::size_t>(k)).c_str();
}

void zol_hs_start(int k, double* x0) { std::copy(problem(k).x0.begin(), problem(k).x0.end(), x0); }

// Bounds of the variables (n each); -1e20 / +1e20 where there are none.
void zol_hs_bounds(int k, double* lower, double* upper) {
  const hs_problem& p = problem(k);
  for (int j = 0; j < p.n; ++j) {
    lower[j] = p.has_bounds() ? p.x_lower[j] : -zol::validation::hs_inf;
    upper[j] = p.has_bounds() ? p.x_upper[j] : zol::validation::hs_inf;
  }
}

// The linear rows (num_lin_con x n, by rows) and their bounds.
void zol_hs_linear(int k, double* a, double* lower, double* upper) {
  const hs_problem& p = problem(k);
  for (int i = 0; i < p.num_lin_con(); ++i) {
    std::copy(p.a[i].begin(), p.a[i].end(), a + static_cast<std::size_t>(i) * p.n);
    lower[i] = p.lin_lower[i];
    upper[i] = p.lin_upper[i];
  }
}

void zol_hs_nlin_bounds(int k, double* lower, double* upper) {
  const hs_problem& p = problem(k);
  std::copy(p.nlin_lower.begin(), p.nlin_lower.end(), lower);
  std::copy(p.nlin_upper.begin(), p.nlin_upper.end(), upper);
}

double zol_hs_f_star(int k) { return problem(k).f_star.value; }

// The published x* into x; returns 0 (and leaves x) when none is published.
int zol_hs_x_star(int k, double* x) {
  const hs_problem& p = problem(k);
  for (std::size_t j = 0; j < p.x_star.size(); ++j) x[j] = p.x_star[j].value;
  return p.x_star.empty() ? 0 : 1;
}

// f(x); the gradient into grad when grad is not null.
double zol_hs_obj(int k, const double* x, double* grad) {
  const hs_problem& p = problem(k);
  double f = 0.0;
  if (grad != nullptr) {
    std::fill(grad, grad + p.n, 0.0);
    vector_view g(grad, p.n);
    p.obj(const_vector_view(x, p.n), f, &g);
  } else {
    p.obj(const_vector_view(x, p.n), f, nullptr);
  }
  return f;
}

// c(x) into c; the Jacobian (by rows) into jac when jac is not null.
void zol_hs_con(int k, const double* x, double* c, double* jac) {
  const hs_problem& p = problem(k);
  const int m = p.num_nlin_con;
  if (m == 0) return;
  if (jac != nullptr) {
    std::vector<double> by_columns(static_cast<std::size_t>(m) * p.n, 0.0);
    matrix_view j(by_columns.data(), m, p.n, m);
    p.con(const_vector_view(x, p.n), vector_view(c, m), &j);
    for (int i = 1; i <= m; ++i)
      for (int col = 1; col <= p.n; ++col)
        jac[static_cast<std::size_t>(i - 1) * p.n + (col - 1)] = j(i, col);
  } else {
    p.con(const_vector_view(x, p.n), vector_view(c, m), nullptr);
  }
}

// The largest violation of a bound or constraint at x, as the validation
// measures it.
double zol_hs_violation(int k, const double* x) {
  const hs_problem& p = problem(k);
  return zol::validation::hs_violation(p, std::vector<double>(x, x + p.n));
}

// Whether f is the published optimum within the validation's tolerances.
int zol_hs_optimum_reached(int k, double f) {
  return zol::validation::hs_optimum_reached(problem(k), f) ? 1 : 0;
}

// Whether f is the value of the problem's documented other solution, within
// the same tolerances (0 when it has none); whether that solution is a local
// minimum (1), a point that only passes the first-order test (0), or absent
// (-1).
int zol_hs_other_reached(int k, double f) {
  return zol::validation::hs_other_reached(problem(k), f) ? 1 : 0;
}
int zol_hs_other_kind(int k) {
  const hs_problem& p = problem(k);
  if (!p.other) return -1;
  return p.other->local_minimum ? 1 : 0;
}

}  // extern "C"
