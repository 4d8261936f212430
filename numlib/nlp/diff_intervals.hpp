// Difference intervals: for every variable whose derivative elements the
// caller leaves to the solver, a forward and a central difference interval
// chosen from trial evaluations, with estimates of the missing elements.
// Not part of the callable interface.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol {

// Outcome of one interval search (diff_interval_one).
enum diff_interval_result : int {
  diff_good = 0,              // the interval and estimates are good
  diff_constant = 1,          // "Constant?": no acceptable first derivative
  diff_linear = 2,            // "Linear or odd?": the second derivative stays negligible
  diff_too_nonlinear = 3,     // "Too nonlinear?": no interval with a good second derivative
  diff_small_derivative = 4,  // "Small derivative?": the error bound exceeds half the estimate
};

// The comment of each outcome in the derivative tables (none for 0).
inline constexpr std::array<std::string_view, 5> diff_interval_comments = {
    "", "Constant?", "Linear or odd?", "Too nonlinear?", "Small derivative?"};

// Iteration limit of every interval search.
inline constexpr int diff_iter_lim = 3;

// Smallest forward interval of a variable starts at 1 / 6.82849938146951e-06.
inline constexpr double diff_hmin_start = 146445.05976140217;

// What one interval search carries from one call of diff_interval_one to the
// next: h, fdest, cdest, sdest of the last iteration whose first-derivative
// error was acceptable, the previous interval, the state flags and the
// factor by which the interval changes.
struct diff_interval_saved {
  double h = 0.0;          // interval of the saved estimates
  double fdest = 0.0;      // saved forward first-derivative estimate
  double cdest = 0.0;      // saved one-sided three-point estimate
  double sdest = 0.0;      // saved second-derivative estimate
  double oldh = 0.0;       // the interval before the last change
  bool ce1big = false;     // the first-derivative condition error is too big
  bool ce2big = false;     // the second-derivative condition error is too big
  bool te2big = false;     // the second-derivative truncation error is too big
  double rho = 0.0;        // factor of the interval changes
};

// One step of the interval search for one function f and one variable x_j.
// It evaluates nothing: before each call the caller evaluates f1 = f at
// x_j + h and f2 = f at x_j + 2h (fx = f at x), and it calls again with the
// new h until `done`. A search starts with first = 1 and iter = 0 and ends
// after at most itmax calls.
//   epsa, epsr  absolute ((|fx| + 1) fun_prec) and relative (fun_prec)
//               precision of f
//   fdest, cdest, sdest  out: forward, one-sided three-point and second
//               derivative estimates; cdest and sdest are read on entry as
//               the estimates of the previous call
//   errbnd      out: bound on the error of the estimate
//   h           in/out: the trial interval (signed)
//   hopt        in: a default interval; out when done: the chosen interval
//   hphi        out when done: the interval for central differences
//   result      out when done: a diff_interval_result
// Every quotient is a safe_div; its overflow value is used as it stands.
void diff_interval_one(bool& done, int& first, double epsa, double epsr, double fx, int& result,
                       int& iter, int itmax, double& cdest, double& fdest, double& sdest,
                       double& errbnd, double f1, double f2, double& h, double& hopt,
                       double& hphi, diff_interval_saved& saved);

// The estimates of a finished interval search.
struct diff_search {
  int result = 0;        // a diff_interval_result
  int iter = 0;          // calls of diff_interval_one
  double fdest = 0.0;    // forward estimate
  double cdest = 0.0;    // one-sided three-point estimate (the element's estimate)
  double sdest = 0.0;    // second-derivative estimate
  double errbnd = 0.0;   // error bound
  double hopt = 0.0;     // the chosen interval
  double hphi = 0.0;     // the central interval
};

// f with x_j set to `xj`; returns the caller's stop word.
using diff_eval = std::function<int(double xj, double& f)>;

// The functions a search along x_j evaluates, as a diff_eval that sets x_j
// and leaves it there: obj_fun for its value, or con_fun for the rows
// con_needed flags (row i among them) with the value of row i, taken from
// `scratch`.
diff_eval obj_along(const obj_fun_type& obj_fun, vector_view x, int j);
diff_eval con_row_along(const con_fun_type& con_fun, int i, int_vector_view con_needed,
                        con_scratch& scratch, vector_view x, int j);

// The default interval of a search along x_j, hopt0 = 2 (|x_j| + 1)
// sqrt(fun_prec); a search starts from h = 10 s hopt0, the sign s
// pointing into the wider side of the bounds (diff_step_sign).
double diff_default_interval(double xj, double fun_prec);

// A whole interval search for one function along x_j: from the first
// interval h and the default interval hopt, evaluates f at x_j + h and
// x_j + 2h through `eval` and calls diff_interval_one (limit 3) until it is
// done. Returns 0, or the first nonzero stop word (the search ends there, x_j
// left where `eval` put it).
int diff_interval_search(const diff_eval& eval, double xj, double fx, double epsa, double epsr,
                         double h, double hopt, diff_search& out);

// Chooses the difference intervals and estimates the missing elements.
//
// Runs only when elements are missing (opts.deriv_level 0 or 2, or 1 with
// num_nlin_con >= 1) and the caller gave no interval (opts.diff_int_given
// 0); otherwise returns 0 at once. For each variable j, every function whose
// element in column j is missing (con_jac_marks(i, j) or obj_grad_marks(j)
// holding real_not_set; constraints first, only while the Jacobian is not
// supplied, then the objective, only while the gradient is not supplied) is
// searched from h = 10 s hopt, hopt = 2 (|x_j| + 1) sqrt(fun_prec), the sign
// s pointing into the wider side of the bounds. The element's estimate goes
// to con_jac_work / obj_grad_work; an element whose search ends "Constant?"
// or "Linear or odd?" is marked real_constant in the marks array and 1 in
// `constants` (the solver's record of the constant elements, by which they
// are found again below), and leaves the unset count of opts. The intervals of the column combine into the
// forward interval h_j and the central one; fwd_int(j) and cen_int(j)
// receive them divided by |x_j| + 1 (0.0 for a column with nothing missing),
// fd_int_max the largest h_j. Constant elements are then checked once more
// by a second difference along their variable from x + d (d the cheap-test
// direction with ratio 0.97); an element that is not reproduced exactly is
// marked missing again (real_not_set, and 0 in `constants`). When every missing element of a kind turns out
// constant the derivative level is raised (Jacobian: 0 to 2, 1 to 3;
// gradient: 0 to 1, 2 to 3) with a message.
//
// Output, when opts.major_print_level > 0, goes to `unit`: the title, the
// interval table, the counts of constant elements and the level messages.
// Returns 0, or -1 / -2 when obj_fun / con_fun set its stop word (the
// routine ends there and x is not restored). con_needed is work space.
int diff_intervals(int n, int num_nlin_con, double inf_bound, double& fd_int_max, double obj_f,
                   const obj_fun_type& obj_fun, const con_fun_type& con_fun,
                   int_vector_view con_needed, const_vector_view bl, const_vector_view bu,
                   const_vector_view con_f, matrix_view con_jac_work, vector_view obj_grad_work,
                   matrix_view con_jac_marks, vector_view obj_grad_marks,
                   const constant_marks& constants, vector_view fwd_int, vector_view cen_int,
                   vector_view x, int unit, nlp_options& opts);

}  // namespace zol
