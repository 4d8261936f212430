// The major iterations of the SQP core. Not part of the callable interface.
//
// Each major iteration, from a point x where the objective, its gradient, the
// nonlinear constraints and their Jacobian are known:
//   1. solves the QP subproblem for the search direction dx (sqp_qp_sub),
//      switching once per solve from forward to central differences when
//      dx becomes as small as the forward-difference error;
//   2. measures the violations and tests convergence (the tests below);
//   3. turns f and g'dx into the merit value and slope (sqp_penalties) and
//      writes the log line (sqp_log);
//   4. unless the solve is done or the iteration limit is reached, searches
//      along dx on the merit function (sqp_line_search) within the largest
//      step before a bound is crossed (sqp_step_bound);
//   5. obtains the derivatives at the new point, updates the Hessian factor
//      r (sqp_bfgs) and rebuilds it when it has become ill-conditioned
//      (sqp_hess_reset);
//   6. decides whether the solve ends (major_exit_decision).
// At the end come the exit lines, the final states and multipliers
// (final_multipliers) and the solution table.
#pragma once

#include <optional>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// A step no longer than this multiple of the size of the gradient is no
// step at all (about eps^0.8, as stored).
inline constexpr double major_point_tol = 3.00021363448852e-13;

// The solve ends as infeasible after more than this many consecutive
// infeasible QP subproblems.
inline constexpr int max_infeasible_qps = 7;

// The convergence tests of one major iteration.
struct major_tests {
  bool feasible = false;    // no bound or constraint is violated (nviol = 0)
  bool point_test = false;  // feasible, dx negligible and the QP ended optimal (inform <= 1)
  bool good_gz = false;     // the reduced gradient is small
  bool tiny_step = false;   // the last step was tiny (never in the first iteration)
  bool infeasible = false;  // the nonlinear constraints cannot be satisfied

  bool optimal() const { return feasible && good_gz; }
  bool done() const { return (optimal() && tiny_step) || point_test || infeasible; }
};

// The tests from the quantities of the iteration:
//   feasible    nviol = 0
//   point_test  feasible, dx_norm <= gtest 3.00021363448852e-13 and qp_inform <= 1
//   good_gz     norm_gz < dinky
//   tiny_step   last_step <= tiny_tol (sqrt(optim_tol) (1 + ||x||)) and iter > 0
//   infeasible  (the QP subproblem was infeasible and tiny_step), or more than 7
//               consecutive infeasible QP subproblems
major_tests major_convergence(int nviol, double dx_norm, double gtest, int qp_inform,
                              double norm_gz, double dinky, double last_step, double tiny_tol,
                              int iter, bool qp_feasible, int infeasible_count);

// The exit test at the end of a major iteration: the nlp_inform that ends
// the solve, or nothing when the next iteration begins.
//   done                       0 when optimal and the step tiny, else 1 when
//                              the point test holds, else 3 (infeasible);
//   failed or limit_hit        4 when iter_at_limit (iter >= major_iter_lim),
//   (and not done)             else 1 when optimal, else 6.
// failed: the line search found no acceptable step (and the switch to
// central differences did not apply); limit_hit: the limit was reached
// before the line search, which then was not made.
std::optional<int> major_exit_decision(const major_tests& tests, bool failed, bool limit_hit,
                                       bool iter_at_limit);

// The problem and the caller's procedures, as the major iterations see them.
// n = x.size(); num_lin_con = lin_ax.size(); num_nlin_con = con_f.size();
// ntot = n + num_lin_con + num_nlin_con.
struct sqp_problem {
  const con_fun_type* con_fun = nullptr;  // the nonlinear constraints (or con_fun_dummy)
  const obj_fun_type* obj_fun = nullptr;  // the objective
  const_matrix_view a;        // num_lin_con x n: the linear constraint rows
  matrix_view qp_a;           // ncqp x n: constraint matrix of the QP subproblem (a, then the
                              // Jacobian); a itself without nonlinear constraints
  vector_view lin_ax;         // num_lin_con: a x at the current point
  const_vector_view bl, bu;   // ntot: bounds of the variables and rows
  const_vector_view feas_tol; // ntot: feasibility tolerances
  vector_view con_f;          // num_nlin_con: constraint values at x
  matrix_view con_jac;        // num_nlin_con x n: the caller's Jacobian (real_not_set where left
                              // to differences, real_constant where found constant)
  matrix_view con_jac_work;   // num_nlin_con x n: the Jacobian the solver uses
  vector_view obj_grad;       // n: the caller's gradient (marks as con_jac)
  vector_view obj_grad_work;  // n: the gradient the solver uses
  constant_marks constants;   // the elements the solver found constant (kept as estimated)
  vector_view clamda;         // ntot: multipliers
  vector_view x;              // n: the current point
};

// Counters and outputs that sqp_solve keeps across the major iterations.
struct sqp_counts {
  int iter = 0;               // major iterations (in/out)
  int nfun = 0;               // function evaluations (in/out)
  int ngrad = 0;              // gradient evaluations (in/out)
  int minor_total = 0;        // out: QP iterations of the major iterations
  long long memory_shortfall = 0;  // in/out: elements that could not be allocated
};

// A variable that the working set holds on a bound is returned exactly on
// it: a last step of length alfa along dx, or the zero QP bound of a
// residual within the tolerance, may have left it off the bound by a
// rounding error. Such a move is made only where it keeps every row within
// the tolerance a claim is held to (claim_tolerances): a row with large
// coefficients, or a steep nonlinear one, moves by its gradient times the
// move, and the variables of a row that the move takes out keep their
// place. When anything moves, the procedures are evaluated again at the
// returned point, so that obj_f, con_f and the derivative elements the
// caller sets belong to it (estimated elements are kept). `shift` (ntot)
// receives the change the move made to each variable and row (after -
// before; 0 where nothing moved). Returns 0; -2 / -1 when con_fun /
// obj_fun sets its stop word in that evaluation; 6 (no improvement) when a
// value there is not finite.
int place_on_bounds(const working_set& ws, vec_view<const int> istate, const sqp_problem& prob,
                    sqp_counts& counts, double& obj_f, int_vector_view con_needed,
                    double inf_bound, vector_view shift);

// Runs the major iterations from the working set ws (its factors t and zy,
// var_perm and active_list) with r the Hessian factor in the basis Q of ws
// and the transformed gradient gq (qp_work_locs 9 of work) current. On
// return (every exit but an allocation failure) the exit lines, the final
// istate and clamda and the solution table have been written, and `inform`
// holds the nlp_inform of the end:
//   -2, -1  con_fun / obj_fun set its stop word
//   0       optimal (feasible, small reduced gradient, tiny last step)
//   1       optimal by the point test, or optimal when no step can be found
//   3       no feasible point for the nonlinear constraints
//   4       the major iteration limit
//   6       no acceptable step, or a value of the objective, a constraint or
//           a derivative at the current point that is not finite
// A claim of 0 or 1 is checked at its point (optimum_check) before it is
// made: a point outside a tolerance ends the solve with 3 or 6 (or -2 / -1
// for a stop in the check's evaluations), and the log shows which
// constraint. A better point found beside the claim resumes the iterations
// from there (a warm start within the call: the working set, multipliers
// and Hessian factor carried over, the factor scaled down where its model
// fell short of the better point), at most claim_max_resumptions times;
// after the last, the claim moves to the better point and stands as 1 when
// the gain is within the accuracy of such a claim or when that point holds
// in its turn, and otherwise the solve ends there with 6. Each improved
// claim writes a record naming the better objective.
// An allocation failure (here or inside the QP subproblem) adds the number
// of elements to counts.memory_shortfall and returns at once, with nothing
// written.
//   obj_f       in/out  the objective at x
//   fd_int_max  in/out  largest difference interval of the last estimates
//   xnorm       in/out  ||x||
//   con_needed  work    num_nlin_con flags for con_fun
//   perm        work    n integers (the Hessian reset)
//   work        the real work array laid out by sqp_partition (qp_work_locs
//               of qp and nlp_work_locs of opts)
void sqp_major(working_set& ws, int& inform, const sqp_problem& prob, sqp_counts& counts,
               double& obj_f, double& fd_int_max, double& xnorm, int_vector_view istate,
               matrix_view r, int_vector_view con_needed, int_vector_view perm, vector_view work,
               solver_state& state, qp_options& qp, nlp_options& opts);

}  // namespace zol
