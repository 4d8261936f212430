// The callable interface of the nonlinear programming solver.
//
// zol_nlp_sol minimises a smooth function f(x) of n variables subject to
//
//   bounds          x_lower    <= x    <= x_upper
//   linear rows     lin_lower  <= A x  <= lin_upper
//   nonlinear rows  nlin_lower <= c(x) <= nlin_upper
//
// by sequential quadratic programming. Optional arguments are the fields of
// `nlp_sol_args`, named at the call with designated initialisers in the
// order of the fields:
//
//   zol::nlp_cntrl control;
//   zol::zol_nlp_cntrl_init(control);
//   control.major_iter_lim = 1000;
//   zol::lib_error error;
//   zol::err_init(error, 1, 4);  // print warnings and failures, never stop
//   double obj_f;
//   zol::zol_nlp_sol(obj_fun, x, obj_f,
//                    {.obj_deriv = false, .x_lower = xl, .x_upper = xu,
//                     .control = &control, .error = &error});
//   if (zol::nlp_found_optimum(error.code)) ...
//
// OUTCOMES. Every outcome is a report of the error record (numlib/services/
// errors.hpp): its code is 100 x level + number, the level 0 success, 1
// warning, 2 failure, 3 fatal. The codes of zol_nlp_sol:
//
//   0    nlp_code_optimal          an optimum was found (to the accuracy
//                                   optim_tol of the control record)
//   101  nlp_code_accuracy         an optimum was found, but the requested
//                                   accuracy was not achieved (the last
//                                   step found nothing better, or the point
//                                   could not be moved)
//   102  nlp_code_iteration_limit  the major iteration limit was reached;
//                                   x is the last point, not an optimum (the
//                                   report's second line gives the limit used)
//   201  nlp_code_user_stop        obj_fun or con_fun set its stop flag
//   202  nlp_code_lin_infeasible   no point satisfies the bounds and the
//                                   linear rows
//   203  nlp_code_nlin_infeasible  no point satisfies the nonlinear rows
//   204  nlp_code_no_improvement   the current point cannot be improved upon;
//                                   also when obj_fun or con_fun returns a
//                                   value that is not finite (NaN or +-Inf),
//                                   or gives such a derivative, at the point
//                                   the solver stands on
//   205  nlp_code_derivative_errors large errors in the derivatives the
//                                   procedures supply (also when their check
//                                   meets a value that is not finite)
//   301  err_code_invalid_value    an argument has an invalid value (the
//                                   control record, num_nlin_con, the bounds,
//                                   an element of x or of a that is not
//                                   finite: the report names the first one)
//   302  err_code_invalid_shape    an array has an invalid size (x empty, the
//                                   nonlinear arrays against num_nlin_con)
//   303  err_code_inconsistent     array sizes do not agree
//   304  err_code_present          (not reported by zol_nlp_sol)
//   305  err_code_absent           an argument is missing that the others need
//   320  err_code_memory           an array could not be allocated
//
// Only 0 and 101 mean an optimum (nlp_found_optimum). Codes 301 to 320 come
// before any evaluation of the procedures: x and every output are then left
// as they were.
//
// WHAT COMES BACK. x is the last point of the solve and obj_f the objective
// there, with two exceptions: after 202 the procedures have not been
// evaluated at x, and after 201 x is the point of the solve where the
// stop came: the point of the call that asked to stop when that call was
// at a point of the iterations (a trial point of the line search, say),
// but the base point when it came in a difference estimate, a check of
// the derivatives or the check of a claimed optimum, whose calls move x
// and put it back; obj_f may not have been taken there. The variables
// that the solver holds on a bound are exactly on it, unless that move
// would take a constraint out of its tolerance.
// x_state, lin_state, nlin_state hold the states of the istate_code table
// (numlib/qp/qp_records.hpp: 1 on the lower bound, 2 on the upper one, 3
// equal bounds, 0 free, -2 / -1 below / above the bound beyond the
// tolerance), x_lambda, lin_lambda, nlin_lambda the multipliers, r the
// Hessian factor (R'R approximates the Hessian of the Lagrangian; in the
// natural order of the variables while control.hessian is true, the
// default), obj_grad and con_jac the derivatives at x. A warm start
// (cold_start false) takes back x, the three states, nlin_lambda and r.
//
// FAILURES RETURN OR STOP. Without an error record a warning (101, 102) is
// printed on unit 6 and the call returns; a failure (2xx) or an argument
// error (3xx) is printed and stops the program (zol::program_stop, which a
// program's main turns into exit status 1). To have every outcome return,
// pass an error record initialised with a halt level above 3:
//   err_init(error, print_level, 4)   // print from print_level on; never stop
//   err_silent(error)                 // neither print nor stop
// and read error.code (error.lines holds the report) after the call. A
// record that was never initialised is itself a fatal error (code 399).
//
// SILENCE. The solver writes to the unit control.unit (default 6, standard
// output; a unit no program opened writes the file fort.N): the parameter
// listing (control.list, default true), the derivative-check reports, the
// iteration log, the exit lines and the solution table (control
// major_print_level, default 10), the QP log (minor_print_level, default
// 0). With list = 0, major_print_level = 0 and minor_print_level = 0 the
// solver writes nothing; the report of the outcome follows the error
// record's print level (err_silent: nothing).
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

// Codes of the outcomes of zol_nlp_sol (the table above); the codes of
// argument errors are the err_code_ values of numlib/services/errors.hpp.
inline constexpr int nlp_code_optimal = 0;
inline constexpr int nlp_code_accuracy = 101;
inline constexpr int nlp_code_iteration_limit = 102;
inline constexpr int nlp_code_user_stop = 201;
inline constexpr int nlp_code_lin_infeasible = 202;
inline constexpr int nlp_code_nlin_infeasible = 203;
inline constexpr int nlp_code_no_improvement = 204;
inline constexpr int nlp_code_derivative_errors = 205;

// True for the codes that mean an optimum: 0 and 101.
constexpr bool nlp_found_optimum(int code) {
  return code == nlp_code_optimal || code == nlp_code_accuracy;
}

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
