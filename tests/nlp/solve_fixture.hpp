// A small nonlinear programme handed to zol_nlp_sol with every output
// argument present and an error record that neither prints nor stops, for
// the tests of the SQP core through the callable interface. The solver's
// output on its unit (6, unless the test sets control.unit) is captured.
//
//   nlp_run p(2);
//   p.obj = [](...) {...};
//   p.x = {-1.2, 1.0};
//   p.run();
//   EXPECT_EQ(p.code(), 0);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/services/units.hpp"
#include "tests/nlp/unit_lines.hpp"

namespace zol::nlp_test {

struct nlp_run {
  int n = 0;
  int num_lin_con = 0;
  int num_nlin_con = 0;

  // The problem.
  obj_fun_type obj;
  con_fun_type con;  // set only with nonlinear constraints (or to see it called)
  bool obj_deriv = true;
  bool con_deriv = true;
  std::vector<double> x;
  std::vector<double> x_lower, x_upper;      // empty: absent
  std::vector<double> a;                     // num_lin_con x n by columns, leading dimension a_ld
  int a_ld = 0;                              // 0: num_lin_con
  std::vector<double> lin_lower, lin_upper;  // empty: absent
  std::vector<double> nlin_lower, nlin_upper;
  bool cold_start = true;
  nlp_cntrl control;

  // In/out and out arguments, all present.
  double obj_f = -99.0;
  std::vector<double> obj_grad;
  std::vector<double> con_f, con_jac;
  std::vector<int> x_state, lin_state, nlin_state;
  std::vector<double> x_lambda, lin_lambda, nlin_lambda;
  std::vector<double> r;  // n x n by columns
  int major_iter = -1;
  int minor_iter = -1;
  lib_error error;
  std::string out;  // what the solver wrote on unit 6

  explicit nlp_run(int n_, int num_lin_con_ = 0, int num_nlin_con_ = 0)
      : n(n_), num_lin_con(num_lin_con_), num_nlin_con(num_nlin_con_),
        x(static_cast<std::size_t>(n_), 0.0),
        obj_grad(static_cast<std::size_t>(n_), 0.0),
        con_f(static_cast<std::size_t>(num_nlin_con_), 0.0),
        con_jac(static_cast<std::size_t>(num_nlin_con_ * n_), 0.0),
        x_state(static_cast<std::size_t>(n_), 0),
        lin_state(static_cast<std::size_t>(num_lin_con_), 0),
        nlin_state(static_cast<std::size_t>(num_nlin_con_), 0),
        x_lambda(static_cast<std::size_t>(n_), 0.0),
        lin_lambda(static_cast<std::size_t>(num_lin_con_), 0.0),
        nlin_lambda(static_cast<std::size_t>(num_nlin_con_), 0.0),
        r(static_cast<std::size_t>(n_ * n_), 0.0) {
    zol_nlp_cntrl_init(control);
    control.list = 0;
  }
  nlp_run(const nlp_run&) = delete;
  nlp_run& operator=(const nlp_run&) = delete;

  void box(double lower, double upper) {
    x_lower.assign(static_cast<std::size_t>(n), lower);
    x_upper.assign(static_cast<std::size_t>(n), upper);
  }
  int lda() const { return a_ld > 0 ? a_ld : num_lin_con; }
  double& a_at(int i, int j) { return a[static_cast<std::size_t>((i - 1) + (j - 1) * lda())]; }
  double r_at(int i, int j) const { return r[static_cast<std::size_t>((i - 1) + (j - 1) * n)]; }

  // One call of zol_nlp_sol; the error record returns every outcome.
  void run() {
    err_init(error, 4, 4);
    nlp_sol_args args;
    args.obj_deriv = obj_deriv;
    args.obj_grad = vector_view(obj_grad.data(), n);
    if (!x_lower.empty()) args.x_lower = x_lower;
    if (!x_upper.empty()) args.x_upper = x_upper;
    if (num_lin_con > 0) {
      args.a = const_matrix_view(a.data(), num_lin_con, n, lda());
      if (!lin_lower.empty()) args.lin_lower = lin_lower;
      if (!lin_upper.empty()) args.lin_upper = lin_upper;
      args.lin_state = lin_state;
      args.lin_lambda = lin_lambda;
    }
    if (con) {
      args.num_nlin_con = num_nlin_con;
      args.con_fun = con;
      args.con_deriv = con_deriv;
      args.con_f = vector_view(con_f.data(), num_nlin_con);
      args.con_jac = matrix_view(con_jac.data(), num_nlin_con, n, std::max(1, num_nlin_con));
      if (!nlin_lower.empty()) args.nlin_lower = nlin_lower;
      if (!nlin_upper.empty()) args.nlin_upper = nlin_upper;
      args.nlin_state = nlin_state;
      args.nlin_lambda = nlin_lambda;
    }
    args.cold_start = cold_start;
    args.x_state = x_state;
    args.x_lambda = x_lambda;
    args.r = matrix_view(r.data(), n, n, n);
    args.num_major_iter = &major_iter;
    args.num_minor_iter = &minor_iter;
    args.control = &control;
    args.error = &error;
    unit_capture capture(6);
    zol_nlp_sol(obj, x, obj_f, args);
    out = capture.text();
  }

  int code() const { return error.code; }

  // Lines of the error report (title and messages, without banner,
  // procedure line and execution line).
  std::vector<std::string> report_lines() const {
    std::vector<std::string> lines;
    for (int i = 3; i < error.num_lines; ++i) {
      lines.emplace_back(error.lines[static_cast<std::size_t>(i - 1)].trimmed());
    }
    return lines;
  }

  // The objective at the returned x, by a fresh call of obj_fun.
  double objective_at_x() const {
    int stop = 0;
    double f = 0.0;
    obj(0, const_vector_view(x.data(), n), stop, f, nullptr);
    return f;
  }

  // Every variable and row whose returned state is on a bound (LL, UL, EQ)
  // sits exactly on that bound; rows are measured against their feasibility
  // tolerance `row_tol` (a x and c(x) are rounded sums).
  void expect_states_on_bounds(double row_tol) const {
    const double inf = control.inf_bound;
    auto expect_on = [&](const char* kind, int j, int state, double value, double lo, double up,
                         double tol) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(j) + " state " +
                   std::to_string(state));
      const double lower = lo > -inf ? lo : -inf;
      const double upper = up < inf ? up : inf;
      if (state == istate_at_lower || state == istate_equality) {
        EXPECT_NEAR(value, lower, tol);
      } else if (state == istate_at_upper) {
        EXPECT_NEAR(value, upper, tol);
      }
    };
    for (int j = 1; j <= n; ++j) {
      const auto k = static_cast<std::size_t>(j - 1);
      expect_on("variable", j, x_state[k], x[k], x_lower.empty() ? -inf : x_lower[k],
                x_upper.empty() ? inf : x_upper[k], 0.0);
    }
    for (int i = 1; i <= num_lin_con; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      double ax = 0.0;
      for (int j = 1; j <= n; ++j) {
        ax += a[static_cast<std::size_t>((i - 1) + (j - 1) * lda())] * x[static_cast<std::size_t>(j - 1)];
      }
      expect_on("linear row", i, lin_state[k], ax, lin_lower.empty() ? -inf : lin_lower[k],
                lin_upper.empty() ? inf : lin_upper[k], row_tol);
    }
    for (int i = 1; i <= num_nlin_con && con; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      expect_on("nonlinear row", i, nlin_state[k], con_f[k],
                nlin_lower.empty() ? -inf : nlin_lower[k],
                nlin_upper.empty() ? inf : nlin_upper[k], row_tol);
    }
  }
};

// True when `line` is one of the lines of `text`.
inline bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace zol::nlp_test
