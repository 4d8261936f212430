// The control record of the nonlinear programming solver.
//
// A caller fills a record with the defaults (`zol_nlp_cntrl_init`), changes
// the fields it wants and passes the record to `zol_nlp_sol`. The solver
// refuses a record without the initialisation marker and checks a private
// copy of it (`nlp_cntrl_check`) before it allocates anything; the caller's
// record is only read.
#pragma once

#include <cstdint>

#include "numlib/services/errors.hpp"

namespace zol {

// A field holding one of these is "not set": its value is computed from the
// problem when the solve starts.
inline constexpr std::int32_t int_not_set = -3978;
inline constexpr double real_not_set = -11111.0;

// Relative machine precision of the control defaults and checks, 2^-52.
inline constexpr double nlp_cntrl_eps = 2.220446049250313e-16;

// The solver's options; fields in their documented order. Logical fields are
// 32-bit words holding 1 (true) or 0 (false). Every field is zero until
// zol_nlp_cntrl_init gives it the default that begins its comment.
struct nlp_cntrl {
  std::int32_t list = 0;               // true: print the parameter listing
  std::int32_t unit = 0;               // 6: unit of the listing, iteration log and exit lines
  std::int32_t lt80_char = 0;          // true: write only the short lines (under 80 characters)
  std::int32_t major_print_level = 0;  // 10: amount of output per major iteration
  std::int32_t minor_print_level = 0;  // 0: amount of output of the QP subproblems
  std::int32_t initial_x = 0;          // false: also verify derivatives at the start point
  std::int32_t cheap_test = 0;         // true: verify derivatives by the directional test only
  std::int32_t obj_verify = 0;         // true: verify the objective gradient element by element
  std::int32_t start_obj_check = 0;    // 1: first variable of the gradient check
  std::int32_t stop_obj_check = 0;     // int_not_set: last variable of the gradient check (n)
  std::int32_t con_verify = 0;         // true: verify the Jacobian element by element
  std::int32_t start_con_check = 0;    // 1: first variable of the Jacobian check
  std::int32_t stop_con_check = 0;     // int_not_set: last variable of the Jacobian check (n)
  double cent_diff_int = 0.0;          // real_not_set: central difference interval (computed)
  double diff_int = 0.0;               // real_not_set: forward difference interval (computed)
  std::int32_t major_iter_lim = 0;     // int_not_set: limit on major iterations (computed)
  std::int32_t minor_iter_lim = 0;     // int_not_set: limit on iterations of one QP subproblem
  double inf_bound = 0.0;              // 9.9999e19: bounds at or beyond +-inf_bound are infinite
  double inf_step = 0.0;               // real_not_set: largest step treated as finite (computed)
  double lin_feas_tol = 0.0;           // sqrt(eps): tolerance of bounds and linear constraints
  double nlin_feas_tol = 0.0;          // real_not_set: tolerance of the nonlinear constraints
  double crash_tol = 0.0;              // 0.01: tolerance of the start working set
  double fun_prec = 0.0;               // eps^0.9: relative precision of function values
  double optim_tol = 0.0;              // fun_prec^0.8: optimality tolerance
  double linesearch_tol = 0.0;         // 0.9: accuracy of the line search
  double step_limit = 0.0;             // 2.0: relative change of x in one line search
  std::int32_t hessian = 0;            // true: option handed to the core
  std::uint32_t marker = 0;            // init_marker once zol_nlp_cntrl_init has run
};

// Fills every field of `control` with its default and sets the marker.
void zol_nlp_cntrl_init(nlp_cntrl& control);

// Checks the fields of `control` for a problem of n variables, in a fixed
// order, and reports the first rejected field (code 301) in `error`, which
// the caller has started silently (err_silent). The report is closed with
// err_finish; the caller reads error.level (3 = a field was rejected).
void nlp_cntrl_check(int n, const nlp_cntrl& control, lib_error& error);

}  // namespace zol
