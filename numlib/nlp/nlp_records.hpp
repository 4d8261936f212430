// Records of the SQP solver: its status `nlp_inform` with the exit texts and
// error codes, the option and state record `nlp_options`, the flags of a
// major iteration, and the work-array partition `sqp_partition`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/services/errors.hpp"

namespace zol {

// Status of the SQP core.
enum nlp_inform : std::int32_t {
  nlp_con_fun_stop = -2,         // con_fun set its stop word
  nlp_obj_fun_stop = -1,         // obj_fun set its stop word
  nlp_optimal = 0,               // optimal solution found
  nlp_accuracy_not_achieved = 1, // optimal, but the requested accuracy was not achieved
  nlp_lin_infeasible = 2,        // no point satisfies the bounds and linear constraints
  nlp_nlin_infeasible = 3,       // the nonlinear constraints cannot be satisfied
  nlp_major_iter_limit = 4,      // major iteration limit reached
  nlp_no_memory = 5,             // a work array could not be allocated
  nlp_no_improvement = 6,        // the current point cannot be improved
  nlp_derivative_errors = 7,     // large errors in the caller's derivatives
};

// One row per status: the exit text written after " Exit zol_nlp_sol - "
// (none for status 5), and the error code zol_nlp_sol reports for it
// (100 x level + number; its message is the exit text, and code 320 is the
// memory report).
struct nlp_inform_entry {
  nlp_inform status;
  std::string_view exit_text;
  int error_code;
};
inline constexpr std::array<nlp_inform_entry, 10> nlp_inform_table = {{
    {nlp_con_fun_stop, "User requested termination in con_fun.", nlp_code_user_stop},
    {nlp_obj_fun_stop, "User requested termination in obj_fun.", nlp_code_user_stop},
    {nlp_optimal, "Optimal solution found.", nlp_code_optimal},
    {nlp_accuracy_not_achieved,
     "Optimal solution found, but requested accuracy not achieved.", nlp_code_accuracy},
    {nlp_lin_infeasible, "No feasible point for the linear constraints.",
     nlp_code_lin_infeasible},
    {nlp_nlin_infeasible, "No feasible point for the nonlinear constraints.",
     nlp_code_nlin_infeasible},
    {nlp_major_iter_limit, "Too many major iterations.", nlp_code_iteration_limit},
    {nlp_no_memory, "", err_code_memory},
    {nlp_no_improvement, "Current point cannot be improved upon.", nlp_code_no_improvement},
    {nlp_derivative_errors, "Large errors found in the derivatives.",
     nlp_code_derivative_errors},
}};

// The row of a status, or nullptr for a value outside -2..7.
const nlp_inform_entry* nlp_inform_find(int status);

// The exit text of a status ("" for 5 and for unknown values).
std::string_view nlp_exit_text(int status);

// Error code and message of a core status: code 0 and no message for
// status 0 and any unknown value; for status 5 (code 320) the message is the
// memory report, built by the caller from its amounts.
struct nlp_exit_code {
  int code;
  std::string_view message;
};
nlp_exit_code nlp_exit_codes(int status);

// Start positions of the SQP solver's sub-arrays (laid out by sqp_partition).
using nlp_work_locs = work_loc_table<28>;

// The option and state record of the SQP solver; fields in their documented
// order. Filled from the control record when a solve starts.
struct nlp_options {
  std::int32_t major_iter_lim = 0;    // effective major iteration limit
  std::int32_t diff_int_given = 0;    // 1 when the caller gave diff_int, else 0
  std::int32_t hessian = 0;           // 1: return the Hessian factor in the natural variable order
  std::int32_t verify_level = 0;      // -1, 0..3, or 10..13 (also at the start point)
  std::int32_t deriv_level = 0;       // 0..3: which derivatives the caller supplies
  std::int32_t diff_mode = 0;         // 0 no differences, 1 forward, 2 central
  std::int32_t check_level = 0;       // verification level of the current derivative set-up
  std::int32_t major_print_level = 0; // from the control record
  std::int32_t unset_jac_count = 0;   // Jacobian elements left to differences
  std::int32_t unset_grad_count = 0;  // objective-gradient elements left to differences
  std::int32_t n = 0;                 // number of variables
  double cent_diff_int = 0.0;         // central difference interval
  double nlin_feas_tol = 0.0;         // feasibility tolerance of the nonlinear constraints
  double step_limit = 0.0;            // relative bound on the first step of a line search
  double fun_prec = 0.0;              // function precision
  double linesearch_tol = 0.0;        // line-search accuracy
  double diff_int = 0.0;              // forward difference interval
  double optim_tol = 0.0;             // optimality tolerance
  double hess_cond_max = 0.0;         // Hessian condition limit
  double penalty_damping = 1.0;       // merit-function cell; 1.0 at the start
  double penalty_ratio_max = 4503599627370482.0;  // merit-function cell; 2^52 - 14 at the start
  double penalty_norm = 0.0;          // merit-function cell; 0.0 at the start
  double penalty_scale = 1.0;         // merit-function cell; 1.0 at the start
  std::int32_t penalty_flag = 1;      // merit-function cell; 1 at the start
  std::int32_t start_obj_check = 0;   // first variable of the gradient check
  std::int32_t stop_obj_check = 0;    // last variable of the gradient check
  std::int32_t start_con_check = 0;   // first variable of the Jacobian check
  std::int32_t stop_con_check = 0;    // last variable of the Jacobian check
  zol::nlp_work_locs nlp_work_locs;   // start positions in the work arrays
};

// Flags of a major iteration: five characters at the end of its log line,
// a blank meaning normal. Positions and letters:
//   1 'M'  the quasi-Newton update was skipped (curvature too small)
//   2 'I'  the QP subproblem was infeasible
//   3 'C'  derivative estimates switched to central differences
//   4 'L'  the accepted step is longer than the step-limit step
//   5 'R'  the Hessian factor was reset
enum major_flag : int {
  flag_update_skipped = 1,
  flag_qp_infeasible = 2,
  flag_central_diff = 3,
  flag_long_step = 4,
  flag_hess_reset = 5,
};
struct major_flags {
  static constexpr std::string_view letters = "MICLR";
  std::array<char, 5> text = {' ', ' ', ' ', ' ', ' '};  // all blank when a solve starts

  void set(major_flag f) { at(f) = letters[static_cast<std::size_t>(f - 1)]; }
  void clear(major_flag f) { at(f) = ' '; }
  std::string_view view() const { return {text.data(), text.size()}; }

 private:
  char& at(major_flag f) { return text[static_cast<std::size_t>(f - 1)]; }
};

// Leading dimensions of the working-set factors t and zy: with
// L = num_lin_con + num_nlin_con > 0, ldzy = max(1, n),
// ldt = max(n, max(1, min(n, num_lin_con))), ncolt = n; all 1 when L = 0.
struct factor_dims {
  int ldt;
  int ldzy;
  int ncolt;
};
factor_dims sqp_factor_dims(int n, int num_lin_con, int num_nlin_con);

// Lays out the sub-arrays of both solvers behind what is already used:
// int_work_len and real_work_len give the used lengths on entry and are
// extended by what the partition takes; the two tables receive the 1-based
// start positions. With L = num_lin_con + num_nlin_con, the real part takes
// 13n + 3L + 7 ntot + 11 num_nlin_con + T + ZY + AQP + n num_nlin_con, where
// T = ldt ncolt and ZY = ldzy^2 when L > 0 (else 0) and AQP = n L when
// num_nlin_con > 0 (else 0); the integer part takes 2n + num_nlin_con + ntot.
void sqp_partition(int n, int num_lin_con, int num_nlin_con, int ntot, int& int_work_len,
                   int& real_work_len, qp_work_locs& qp_locs, nlp_work_locs& nlp_locs, int ldt,
                   int ldzy, int ncolt);

}  // namespace zol
