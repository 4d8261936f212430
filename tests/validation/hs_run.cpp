#include "tests/validation/hs_run.hpp"

#include <chrono>
#include <limits>
#include <span>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/units.hpp"

namespace zol::validation {

const char* mode_name(hs_mode mode) {
  return mode == hs_mode::analytic ? "analytic" : "differences";
}

namespace {

// The linear rows of p stored by columns, as zol_nlp_sol takes them.
std::vector<double> linear_matrix(const hs_problem& p) {
  const int m = p.num_lin_con();
  std::vector<double> a(static_cast<std::size_t>(m) * p.n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p.n; ++j) a[static_cast<std::size_t>(j) * m + i] = p.a[i][j];
  return a;
}

}  // namespace

hs_run_result hs_run(const hs_problem& p, hs_mode mode, bool keep_log) {
  const bool analytic = mode == hs_mode::analytic;
  hs_run_result result;

  // The callbacks: values always, derivatives only in the analytic mode,
  // where every element is set (the problem's procedure fills the non-zero
  // ones of a zeroed array).
  const obj_fun_type obj_fun = [&](int, const_vector_view x, int&, double& obj_f,
                                   vector_view* obj_grad) {
    ++result.obj_calls;
    if (analytic && obj_grad != nullptr) {
      for (int j = 1; j <= obj_grad->size(); ++j) (*obj_grad)(j) = 0.0;
      p.obj(x, obj_f, obj_grad);
    } else {
      p.obj(x, obj_f, nullptr);
    }
  };
  const con_fun_type con_fun = [&](int, const_vector_view x, int&, vec_view<const int>,
                                   vector_view con_f, matrix_view con_jac) {
    ++result.con_calls;
    if (analytic) {
      for (int j = 1; j <= con_jac.cols(); ++j)
        for (int i = 1; i <= con_jac.rows(); ++i) con_jac(i, j) = 0.0;
      p.con(x, con_f, &con_jac);
    } else {
      p.con(x, con_f, nullptr);
    }
  };

  nlp_cntrl control;
  zol_nlp_cntrl_init(control);
  control.list = 0;
  control.unit = hs_log_unit;
  if (!keep_log) control.major_print_level = 0;
  // A success must be feasible within hs_feas_tol: the solver is asked for
  // no less (its default without the Jacobian is 6.8e-6; with it 1.5e-8).
  if (!analytic) control.nlin_feas_tol = hs_feas_tol;
  lib_error error;
  err_init(error, 4, 4);  // no level reaches 4: never printed, never halts

  nlp_sol_args args;
  args.obj_deriv = analytic;
  if (p.has_bounds()) {
    args.x_lower = std::span<const double>(p.x_lower);
    args.x_upper = std::span<const double>(p.x_upper);
  }
  const std::vector<double> a = linear_matrix(p);
  if (p.num_lin_con() > 0) {
    args.a = const_matrix_view(a.data(), p.num_lin_con(), p.n, p.num_lin_con());
    args.lin_lower = std::span<const double>(p.lin_lower);
    args.lin_upper = std::span<const double>(p.lin_upper);
  }
  if (p.num_nlin_con > 0) {
    args.num_nlin_con = p.num_nlin_con;
    args.con_fun = con_fun;
    args.con_deriv = analytic;
    args.nlin_lower = std::span<const double>(p.nlin_lower);
    args.nlin_upper = std::span<const double>(p.nlin_upper);
  }
  args.num_major_iter = &result.major_iter;
  args.num_minor_iter = &result.minor_iter;
  args.control = &control;
  args.error = &error;

  result.x = p.x0;
  result.obj_f = std::numeric_limits<double>::quiet_NaN();  // written only by the core
  {
    unit_capture log(hs_log_unit);
    const auto start = std::chrono::steady_clock::now();
    zol_nlp_sol(obj_fun, result.x, result.obj_f, args);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.log = log.text();
  }

  result.code = error.code;
  if (error.code != 0)
    for (int i = 0; i < error.num_lines; ++i)
      result.report.emplace_back(error.lines[i].trimmed());
  result.f = hs_objective(p, result.x);
  result.gap = hs_gap(p, result.f);
  result.violation = hs_violation(p, result.x);
  result.reached = hs_optimum_reached(p, result.f) && result.violation <= hs_feas_tol;
  result.other_reached = hs_other_reached(p, result.f) && result.violation <= hs_feas_tol;
  return result;
}

}  // namespace zol::validation
