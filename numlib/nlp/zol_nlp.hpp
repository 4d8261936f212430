// The callable interface of the nonlinear programming solver.
//
// zol_nlp_sol minimises a smooth function of n variables subject to bounds on
// the variables, general linear constraints  lin_lower <= A x <= lin_upper
// and nonlinear constraints  nlin_lower <= c(x) <= nlin_upper. Optional
// arguments are the fields of `nlp_sol_args`, named at the call with
// designated initialisers in the order of the fields:
//
//   zol::nlp_cntrl control;
//   zol::zol_nlp_cntrl_init(control);
//   control.major_iter_lim = 1000;
//   double obj_f;
//   zol::zol_nlp_sol(obj_fun, x, obj_f,
//                    {.obj_deriv = false, .x_lower = xl, .x_upper = xu,
//                     .num_nlin_con = 0, .con_fun = con_fun, .con_deriv = false,
//                     .control = &control});
//
// Every argument fault is reported through the error record (codes 301 to
// 305, 320); the solver's outcome is reported as codes 101, 102 (warnings)
// and 201 to 205 (failures). Without an error record a warning is printed on
// unit 6 and the call returns, and a failure is printed and stops the program.
//
// This is the one header a caller includes.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_cntrl.hpp"
#include "numlib/services/errors.hpp"

namespace zol {

// The objective: obj_fun(first_call, x, stop_flag, obj_f, obj_grad).
//   first_call  1 on the calls of the derivative set-up at the start of a
//               solve, 0 on every other call
//   x           the n variables at which to evaluate
//   stop_flag   0 on entry; a nonzero value on return ends the solve
//   obj_f       the objective value; set on every call
//   obj_grad    null when only the value is needed; otherwise the n
//               gradient elements, of which the procedure sets those it
//               knows (all of them when obj_deriv is true). Elements left at
//               real_not_set are estimated by differences.
using obj_fun_type = std::function<void(int first_call, const_vector_view x, int& stop_flag,
                                        double& obj_f, vector_view* obj_grad)>;

// The nonlinear constraints:
// con_fun(first_call, x, stop_flag, con_needed, con_f, con_jac); the first
// three as for obj_fun. con_needed(i) is 1 for each constraint i whose value
// and gradient are wanted; con_f(i) receives constraint i and row i of the
// num_nlin_con x n matrix con_jac its gradient (elements left at
// real_not_set are estimated by differences when con_deriv is false). In
// calls that need values only, con_jac is absent: an empty view whose
// data() is null.
using con_fun_type =
    std::function<void(int first_call, const_vector_view x, int& stop_flag,
                       vec_view<const int> con_needed, vector_view con_f, matrix_view con_jac)>;

// A con_fun that changes nothing; it stands in for an absent con_fun.
void con_fun_dummy(int first_call, const_vector_view x, int& stop_flag,
                   vec_view<const int> con_needed, vector_view con_f, matrix_view con_jac);

// The optional arguments of zol_nlp_sol, in the order of its argument list.
// An empty optional (or empty callable, or null pointer) is an absent argument.
struct nlp_sol_args {
  std::optional<bool> obj_deriv{};                      // default true: obj_fun gives gradients
  std::optional<vector_view> obj_grad{};                // out: gradient at the returned point (n)
  std::optional<std::span<const double>> x_lower{};     // bounds of x (n); default -inf_bound
  std::optional<std::span<const double>> x_upper{};     // bounds of x (n); default +inf_bound
  std::optional<const_matrix_view> a{};                 // linear rows, num_lin_con x n
  std::optional<std::span<const double>> lin_lower{};   // bounds of A x; default -inf_bound
  std::optional<std::span<const double>> lin_upper{};   // bounds of A x; default +inf_bound
  std::optional<int> num_nlin_con{};                    // number of nonlinear constraints
  con_fun_type con_fun{};                               // the nonlinear constraints
  std::optional<bool> con_deriv{};                      // default true: con_fun gives gradients
  std::optional<vector_view> con_f{};                   // out: constraint values
  std::optional<matrix_view> con_jac{};                 // out: Jacobian, num_nlin_con x n
  std::optional<std::span<const double>> nlin_lower{};  // bounds of c(x); default -inf_bound
  std::optional<std::span<const double>> nlin_upper{};  // bounds of c(x); default +inf_bound
  std::optional<bool> cold_start{};                     // default true; false: warm start
  std::optional<std::span<int>> x_state{};              // in/out: states of the variables
  std::optional<std::span<int>> lin_state{};            // in/out: states of the linear rows
  std::optional<std::span<int>> nlin_state{};           // in/out: states of the nonlinear rows
  std::optional<std::span<double>> x_lambda{};          // out: multipliers of the bounds
  std::optional<std::span<double>> lin_lambda{};        // out: multipliers of the linear rows
  std::optional<std::span<double>> nlin_lambda{};       // out (warm start: in): nonlinear ones
  std::optional<matrix_view> r{};                       // in/out: Hessian factor, n x n
  int* num_major_iter = nullptr;                        // out: major iterations performed
  int* num_minor_iter = nullptr;                        // out: QP iterations in all
  const nlp_cntrl* control = nullptr;                   // control record; absent: defaults
  lib_error* error = nullptr;                           // error record; absent: print 1, halt 2
};

// Minimises obj_fun from the start point x (n = x.size() variables); on
// return x holds the last point of the solve and obj_f the objective there.
void zol_nlp_sol(const obj_fun_type& obj_fun, std::span<double> x, double& obj_f,
                 const nlp_sol_args& args = {});

}  // namespace zol
