// The SQP core driver: sqp_solve and sqp_nlin_start.

#include "numlib/nlp/sqp_solve.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/deriv_setup.hpp"
#include "numlib/nlp/gated_array.hpp"
#include "numlib/nlp/major_helpers.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/sqp_major.hpp"
#include "numlib/nlp/sqp_options.hpp"
#include "numlib/qp/crash.hpp"
#include "numlib/qp/qp_solve.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

using blas::nrm2;
using nlp_internal::gated_array;

// The starting penalty-ratio limit of the merit function, 2^52 - 14.
constexpr double penalty_ratio_start = 4503599627370482.0;

// Condition limit of the additions to the initial working set (eps^-0.33).
constexpr double start_cond_max = 146445.05976140217;

// The derivative set-up runs again after the feasible-point problem only
// when the point moved by more than this (about 10 eps).
constexpr double moved_tol = 2.22044604925032e-15;

// The " ** " record of a status, for callers whose ifail asks for them.
std::string_view unit0_text(int inform) {
  if (inform < 0) return " ** User requested termination.";
  switch (inform) {
    case nlp_accuracy_not_achieved:
      return " ** Optimal solution found, but requested accuracy not achieved.";
    case nlp_lin_infeasible:
      return " ** No feasible point for the linear constraints.";
    case nlp_nlin_infeasible:
      return " ** No feasible point for the nonlinear constraints.";
    case nlp_major_iter_limit:
      return " ** Too many major iterations.";
    case nlp_no_improvement:
      return " ** Current point cannot be improved upon.";
    case nlp_derivative_errors:
      return " ** Large errors found in the derivatives.";
    default:
      return "";
  }
}

void put_pair(int unit, std::string second) {
  const std::string recs[] = {"", std::move(second)};
  put_records(unit, recs);
}

// Which line reports the final value: it follows the outcome of the
// feasible-point problem.
enum class fp_outcome { not_run, feasible, infeasible, other };

// One solve: the arrays of the core and the steps in their order. Arrays are
// freed when the object goes.
class sqp_driver {
 public:
  explicit sqp_driver(nlp_internal::sqp_call& c)
      : c_(c),
        n_(c.n),
        nlc_(c.num_lin_con),
        nnc_(c.num_nlin_con),
        ntot_(c.n + c.num_lin_con + c.num_nlin_con),
        ifail_(c.inform),
        a_(c.a.data(), c.num_lin_con, c.n, std::max(1, c.a.ld())),
        con_f_(c.con_f.sub(1, c.num_nlin_con)) {}

  void run() {
    steps();
    if (!abandoned_) finish();
  }

 private:
  // Steps 1 to 20 in order. Each returns false when the solve ends there:
  // with its status set, or abandoned after an allocation failure.
  bool steps() {
    return set_up() && derivatives_at_start() && feasible_point() && caller_hessian() &&
           derivatives_at_feasible_point() && major_iterations();
  }


  // --- Steps 1 to 8: records, partition, tolerances, interval. ---
  bool set_up() {
    // 1. Clear.
    real_fill(c_.work, 0.0);
    real_fill(con_f_, 0.0);
    state_ = solver_state{};
    state_.unit = c_.control->unit;
    opts_.penalty_ratio_max = penalty_ratio_start;
    inform_ = 0;

    // 2. Options.
    sqp_options(n_, nlc_, nnc_, c_.cold_start, c_.obj_deriv, c_.con_deriv, *c_.control, state_,
                qp_, opts_);
    c_.memory_shortfall = 0;
    exit_unit_ = state_.summary_unit;
    c_.major_iter_lim = opts_.major_iter_lim;

    // 3. Cold or warm; differences.
    cold_ = qp_.warm_start == 0;
    const int level = opts_.deriv_level;
    opts_.diff_mode = (level == 0 || level == 2 || (level == 1 && nnc_ >= 1)) ? 1 : 0;

    // 4. The partition; the values a x follow it.
    const factor_dims dims = sqp_factor_dims(n_, nlc_, nnc_);
    state_.ldt = dims.ldt;
    state_.ncolt = dims.ncolt;
    state_.ldzy = dims.ldzy;
    int int_len = 0;
    int real_len = 0;
    sqp_partition(n_, nlc_, nnc_, ntot_, int_len, real_len, qp_.qp_work_locs, opts_.nlp_work_locs,
                  dims.ldt, dims.ldzy, dims.ncolt);
    lin_ax_ = c_.work.sub(real_len + 1, nlc_);
    if (!iwork_.allocate(int_len)) return out_of_memory(int_len);
    const long long marks_len = (static_cast<long long>(nnc_) + 1) * n_;
    if (!constants_.allocate(marks_len)) return out_of_memory(marks_len);

    // 5. Rank tolerance and the condition bound of r.
    qp_.rank_tol = 1.0 / opts_.hess_cond_max;
    state_.r_cond_bound = std::sqrt(opts_.hess_cond_max);

    // 6. Feasibility tolerances.
    feas_tol_ = nlp_vec(10, ntot_);
    if (qp_.lin_feas_tol > 0.0) real_fill(feas_tol_.sub(1, n_ + nlc_), qp_.lin_feas_tol);
    if (nnc_ > 0 && opts_.nlin_feas_tol > 0.0) {
      real_fill(feas_tol_.sub(n_ + nlc_ + 1, nnc_), opts_.nlin_feas_tol);
    }

    // 7. The first forward interval.
    fd_int_ = opts_.diff_int_given == 0 ? std::sqrt(opts_.fun_prec) : opts_.diff_int;

    // 8. Counters, the first-call flag, the start point.
    counts_ = sqp_counts{};
    first_call_ = 1;
    xnorm_ = nrm2(c_.x);
    blas::copy(c_.x, x_start());
    return true;
  }

  // --- Step 9: the derivatives at the caller's point. ---
  // The set-up that runs first is the first call (the procedures see
  // first_call 1 and the derivative levels are reported once).
  bool derivatives_at_start() {
    if (opts_.verify_level < 10) return true;
    opts_.check_level = opts_.verify_level - 10;
    if (!deriv_setup()) return false;
    first_call_ = 0;
    return true;
  }

  // --- Steps 10 to 16: crash, factors, the feasible-point problem. ---
  bool feasible_point() {
    // 10. Row norms and scaled tolerances of the linear constraints.
    if (nlc_ > 0) {
      const vector_view norms = qp_vec(2, nlc_);
      state_.row_norm_max = 0.0;
      for (int i = 1; i <= nlc_; ++i) {
        norms(i) = nrm2(a_.row(i));
        state_.row_norm_max = std::max(state_.row_norm_max, norms(i));
      }
      const int nl = n_ + nlc_;
      double tol_min = feas_tol_(1);
      for (int j = 2; j <= nl; ++j) tol_min = std::min(tol_min, feas_tol_(j));
      const vector_view weights = qp_vec(13, nl);
      for (int j = 1; j <= nl; ++j) weights(j) = feas_tol_(j) / tol_min;
    }

    // 11. Crash on the bounds and linear constraints.
    ws_.active_list = int_vec_nlp(2, ntot_);
    ws_.var_perm = int_vec_qp(1, n_);
    int nactive_crash = 0;
    int nart = 0;
    qp_crash(cold_, false, nactive_crash, nart, ws_.nfree, c_.istate.sub(1, n_ + nlc_),
             ws_.active_list, qp_.inf_bound, qp_.crash_tol, a_, lin_ax_, c_.bl, c_.bu, c_.x,
             qp_vec(4, n_), qp_vec(7, n_));

    // 12. Start factors.
    counts_.iter = 0;
    ws_.zy_identity = true;
    std::iota(ws_.var_perm.ptr(1), ws_.var_perm.ptr(1) + n_, 1);
    if (cold_) {
      trap_set("General", 0.0, 1.0, c_.r);
      state_.r_norm = std::sqrt(static_cast<double>(n_));
      nrank_ = 0;
      real_fill(nlin_mult(), 0.0);
    } else {
      nrank_ = n_;
      real_fill(qp_vec(6, n_), 0.0);
      blas::copy(c_.clamda.sub(n_ + nlc_ + 1, nnc_), nlin_mult());
    }

    // 13. Penalty cells.
    opts_.penalty_flag = 1;
    opts_.penalty_norm = 0.0;
    opts_.penalty_damping = 1.0;
    opts_.penalty_scale = 1.0;

    // 14. The factors of the working set.
    const long long t_len = static_cast<long long>(state_.ldt) * state_.ncolt;
    const long long zy_len = static_cast<long long>(state_.ldzy) * state_.ldzy;
    if (!t_.allocate(t_len) || !zy_.allocate(zy_len)) {
      out_of_memory(t_len + zy_len);
      return false;
    }
    ws_.t = t_.mat(state_.ldt, state_.ncolt);
    ws_.zy = zy_.mat(state_.ldzy, state_.ldzy);

    // 15. Bounds and the crash's general rows into the factors; x onto them.
    ws_.nz = ws_.nfree;
    ws_.nactive = 0;
    const matrix_view res_pair(qp_vec(5, n_).data(), n_, nrank_ > 0 ? 2 : 0, n_);
    const matrix_view gq_moved(qp_vec(8, n_).data(), n_, 1, n_);
    const vector_view w = qp_vec(4, n_);
    const vector_view cs = qp_vec(7, n_);
    const vector_view sn = nlp_vec(7, n_);
    int rejected = 0;
    qp_fix_bounds(ws_, rejected, nrank_, c_.istate, start_cond_max, a_, c_.r, res_pair, gq_moved,
                  w, cs, sn, qp_.minor_print_level, state_);
    if (nlc_ > 0) {
      int n_rejected = 0;
      ws_.nactive = 0;
      qp_add_list(ws_, false, rejected, 1, nactive_crash, nart, nrank_, n_rejected, c_.istate,
                  start_cond_max, a_, c_.r, res_pair, gq_moved, w, cs, sn,
                  qp_.minor_print_level, state_);
    }
    factors_changed_ = true;
    bool onto_failed = false;
    int max_err_index = 0;
    double max_err = 0.0;
    double obj_linear = 0.0;
    qp_onto_ws(false, onto_failed, ws_, nlc_, nrank_, c_.istate, max_err_index, max_err,
               obj_linear, xnorm_, a_, lin_ax_, c_.bl, c_.bu, qp_vec(9, n_), qp_vec(5, n_),
               qp_vec(6, n_), feas_tol_, c_.r, c_.x, w, qp_vec(14, ntot_));

    // 16. The feasible-point problem.
    const int saved_limit = qp_.feas_iter_lim;
    qp_.feas_iter_lim = qp_.minor_iter_lim;
    qp_.problem_kind = 1;
    int qp_inform = 0;
    int fp_iter = 0;
    int nzr = 0;
    int ninf = 0;
    int needed = 0;
    double obj_quad = 0.0;
    qp_solve("FP problem", false, {}, false, ws_, qp_inform, fp_iter, 0, nlc_, nrank_, nzr,
             c_.istate, obj_linear, obj_quad, 0.0, fp_sinf_, ninf, xnorm_, c_.bl, c_.bu, a_,
             c_.clamda, lin_ax_, feas_tol_, c_.r, c_.x, c_.work, state_, qp_, needed);
    if (needed > 0) {
      out_of_memory(needed);
      return false;
    }
    qp_.feas_iter_lim = saved_limit;
    fp_ = qp_inform == qp_optimal      ? fp_outcome::feasible
          : qp_inform == qp_infeasible ? fp_outcome::infeasible
                                       : fp_outcome::other;
    if (qp_inform > 0) {
      inform_ = nlp_lin_infeasible;
      return false;
    }
    if (qp_.minor_print_level > 0) put_pair(exit_unit_, " The linear constraints are feasible.");
    return true;
  }

  // --- Step 17: the caller's Hessian factor of a warm start. ---
  bool caller_hessian() {
    if (cold_) return true;
    const matrix_view r = c_.r;
    const vector_view unused;
    state_.r_norm = trap_norm("Frobenius", "Upper", "Non-unit", r, unused);
    abs_max_min(diagonal(r, n_), state_.r_diag_max, state_.r_diag_min);
    bool no_ratio = false;
    const double cond = safe_div(state_.r_diag_max, state_.r_diag_min, no_ratio);
    // A factor whose condition cannot be measured (a zero diagonal, so 0/0)
    // or whose measures are not numbers is rejected too.
    const bool accepted =
        !no_ratio && cond <= state_.r_cond_bound &&
        state_.r_norm <= 100.0 * std::sqrt(static_cast<double>(n_)) * state_.r_diag_max;
    if (accepted) return true;
    if (opts_.major_print_level > 0) put_record(exit_unit_, bad_initial_hessian_line);
    const long long nn = static_cast<long long>(n_) * n_;
    const long long len = std::max(nn, 3LL * n_);
    gated_array<double> scratch;
    if (!scratch.allocate(len)) return out_of_memory(len);
    sqp_hess_reset(ws_, int_vec_nlp(1, n_), qp_vec(9, n_), r, scratch.vec(1, n_),
                   scratch.vec(n_ + 1, 2 * n_), state_);
    return true;
  }

  // --- Step 18: the derivatives at the feasible point. ---
  bool derivatives_at_feasible_point() {
    const vector_view d = x_start();
    blas::axpy(-1.0, c_.x, d);  // d := start point - x
    if (opts_.verify_level < 10) {
      opts_.check_level = opts_.verify_level;
      return deriv_setup();
    }
    if (nrm2(d) > moved_tol) {
      opts_.check_level = -1;
      return deriv_setup();
    }
    return true;
  }

  // --- Steps 19 and 20: the transformed gradient and the major iterations. ---
  bool major_iterations() {
    // 19. gq := Q' g.
    gated_array<double> scratch;
    if (!scratch.allocate(n_)) return out_of_memory(n_);
    const vector_view gq = qp_vec(9, n_);
    blas::copy(obj_grad_work(), gq);
    zy_product(6, ws_, gq, scratch.vec());

    // 20. The working set of the nonlinear constraints, the iterations.
    if (nnc_ > 0) {
      sqp_nlin_start(cold_, n_, nlc_, nnc_, ws_.nactive, ws_.nfree, ws_.nz, c_.istate,
                     ws_.active_list, qp_.inf_bound, qp_.crash_tol, c_.bl, c_.bu, con_f_);
    }
    sqp_problem prob;
    prob.con_fun = c_.con_fun;
    prob.obj_fun = c_.obj_fun;
    prob.a = a_;
    prob.qp_a = qp_matrix();
    prob.lin_ax = lin_ax_;
    prob.bl = c_.bl;
    prob.bu = c_.bu;
    prob.feas_tol = feas_tol_;
    prob.con_f = con_f_;
    prob.con_jac = caller_jac();
    prob.con_jac_work = con_jac_work();
    prob.obj_grad = c_.obj_grad;
    prob.obj_grad_work = obj_grad_work();
    prob.constants = constants();
    prob.clamda = c_.clamda;
    prob.x = c_.x;
    ran_major_ = true;
    const long long shortfall_before = counts_.memory_shortfall;
    sqp_major(ws_, inform_, prob, counts_, *c_.obj_f, fd_int_max_, xnorm_, c_.istate, c_.r,
              con_needed(), int_vec_nlp(1, n_), c_.work, state_, qp_, opts_);
    if (counts_.memory_shortfall > shortfall_before) {
      return out_of_memory(0);
    }
    return true;
  }

  // --- Steps 20 (the Hessian in natural order) to 24. ---
  void finish() {
    // The Hessian factor in the natural order of the variables. A warm start
    // that ends before the major iterations has r in the basis of the
    // working set too, and is brought back the same way.
    if (opts_.hessian == 1 && factors_changed_ && (!cold_ || ran_major_)) {
      gated_array<double> scratch;
      if (!scratch.allocate(2LL * n_)) {
        out_of_memory(2LL * n_);
        return;
      }
      initial_r("Hessian", ws_, n_, c_.r, scratch.vec(1, n_), scratch.vec(n_ + 1, n_));
    }

    // 21. Exit lines.
    if (opts_.major_print_level > 0) {
      put_pair(exit_unit_, " Exit zol_nlp_sol - " + std::string(nlp_exit_text(inform_)));
      if (inform_ >= 0 && inform_ < nlp_derivative_errors) {
        std::string line;
        if (fp_ == fp_outcome::feasible) {
          line = " Final objective value =" + fmt_g(*c_.obj_f, 16, 7);
        } else if (fp_ == fp_outcome::infeasible) {
          line = " Minimum sum of infeasibilities =" + fmt_g(fp_sinf_, 16, 7);
        } else {
          line = " Final sum of infeasibilities =" + fmt_g(fp_sinf_, 16, 7);
        }
        put_pair(exit_unit_, line);
      }
    }

    // 22. The derivatives of the last point into the caller's arrays.
    if (nnc_ > 0) trap_copy("General", con_jac_work(), caller_jac());
    blas::copy(obj_grad_work(), c_.obj_grad);

    // 23. Records on unit 0 for callers that ask for them.
    if (inform_ != 0 && (ifail_ == 0 || ifail_ == -1)) put_pair(0, std::string(unit0_text(inform_)));

    // 24. The status-code exit.
    c_.iter = counts_.iter;
    c_.minor_iter = counts_.minor_total;
    c_.inform = ifail_exit(ifail_, inform_, "NLPSQP", {});
  }

  // --- Helpers ---

  // sqp_deriv_setup at x with the present check level; false when it ends
  // the solve (a stop request, or large errors: inform 7).
  bool deriv_setup() {
    const int result = sqp_deriv_setup(
        first_call_, counts_.nfun, counts_.ngrad, n_, nnc_, *c_.con_fun, *c_.obj_fun,
        con_needed(), qp_.inf_bound, fd_int_, fd_int_max_, *c_.obj_f, xnorm_, c_.bl, c_.bu,
        con_f_, caller_jac(), con_jac_work(), c_.obj_grad, obj_grad_work(), constants(),
        nlp_vec(25, n_), nlp_vec(26, n_), c_.x, exit_unit_, opts_);
    if (result == 0) return true;
    inform_ = result > 0 ? static_cast<int>(nlp_derivative_errors) : result;
    return false;
  }

  // An allocation failure: the shortfall grows, the solve ends with
  // inform 5 and no further output. Always false.
  bool out_of_memory(long long elements) {
    abandoned_ = true;
    counts_.memory_shortfall += elements;
    c_.memory_shortfall = counts_.memory_shortfall;
    c_.iter = counts_.iter;
    c_.minor_iter = counts_.minor_total;
    c_.inform = nlp_no_memory;
    return false;
  }

  vector_view qp_vec(int entry, int len) const {
    return c_.work.sub(qp_.qp_work_locs(entry), len);
  }
  vector_view nlp_vec(int entry, int len) const {
    return c_.work.sub(opts_.nlp_work_locs(entry), len);
  }
  int_vector_view int_vec_qp(int entry, int len) const {
    return iwork_.vec(qp_.qp_work_locs(entry), len);
  }
  int_vector_view int_vec_nlp(int entry, int len) const {
    return iwork_.vec(opts_.nlp_work_locs(entry), len);
  }
  vector_view x_start() const { return nlp_vec(8, n_); }
  vector_view nlin_mult() const { return nlp_vec(16, nnc_); }
  vector_view obj_grad_work() const { return nlp_vec(28, n_); }
  matrix_view con_jac_work() const {
    return {c_.work.ptr(opts_.nlp_work_locs(27)), nnc_, n_, std::max(1, nnc_)};
  }
  // The caller's Jacobian over the nonlinear rows (a placeholder may be
  // larger than that when there are none).
  matrix_view caller_jac() const { return c_.con_jac.block(1, 1, nnc_, n_); }
  int_vector_view con_needed() const { return int_vec_nlp(24, nnc_); }
  // The solver's record of the derivative elements found constant: the
  // Jacobian's, then the gradient's.
  constant_marks constants() const {
    return {constants_.mat(nnc_, n_), constants_.vec(nnc_ * n_ + 1, n_)};
  }
  // The constraint matrix of the QP subproblems: the linear rows and then
  // the Jacobian in the work array, or a itself (with its own leading
  // dimension) without nonlinear rows; the QP subproblem writes only the
  // rows of the Jacobian, so the caller's a is never written.
  matrix_view qp_matrix() const {
    if (nnc_ == 0) return {const_cast<double*>(a_.data()), nlc_, n_, a_.ld()};
    const int ncqp = nlc_ + nnc_;
    const matrix_view qp_a(c_.work.ptr(opts_.nlp_work_locs(3)), ncqp, n_, ncqp);
    if (nlc_ > 0) trap_copy("General", a_, qp_a.block(1, 1, nlc_, n_));
    return qp_a;
  }
  static vector_view diagonal(const matrix_view& r, int n) { return {r.data(), n, r.ld() + 1}; }

  nlp_internal::sqp_call& c_;
  const int n_, nlc_, nnc_, ntot_;
  const int ifail_;
  const_matrix_view a_;  // the linear rows (num_lin_con x n)
  vector_view con_f_;    // the nonlinear constraint values (a placeholder may be longer)

  solver_state state_;
  qp_options qp_;
  nlp_options opts_;
  working_set ws_;
  sqp_counts counts_;
  int inform_ = 0;
  int exit_unit_ = -1;
  bool cold_ = true;
  int first_call_ = 1;
  int nrank_ = 0;
  double fd_int_ = 0.0;
  double fd_int_max_ = 0.0;
  double xnorm_ = 0.0;
  double fp_sinf_ = 0.0;
  fp_outcome fp_ = fp_outcome::not_run;
  bool factors_changed_ = false;  // r follows the basis of the working set
  bool ran_major_ = false;
  bool abandoned_ = false;  // an allocation failed: no further output

  vector_view lin_ax_;
  vector_view feas_tol_;
  gated_array<int> iwork_;
  gated_array<int> constants_;
  gated_array<double> t_, zy_;
};

}  // namespace

void sqp_solve(nlp_internal::sqp_call& call) {
  sqp_driver driver(call);
  driver.run();
}

void sqp_nlin_start(bool cold, int n, int num_lin_con, int num_nlin_con, int& nactive, int nfree,
                    int& nz, int_vector_view istate, int_vector_view active_list,
                    double inf_bound, double crash_tol, const_vector_view bl,
                    const_vector_view bu, const_vector_view con_f) {
  const int first = n + num_lin_con;

  // 1. A cold start: equalities, everything else free.
  if (cold) {
    for (int k = 1; k <= num_nlin_con; ++k) {
      const int j = first + k;
      istate(j) = bl(j) == bu(j) ? istate_equality : istate_free;
    }
  }

  // 2. The constraints with a positive state, while there is room.
  for (int k = 1; k <= num_nlin_con; ++k) {
    const int j = first + k;
    if (nactive == nfree) istate(j) = istate_free;
    if (istate(j) > 0) {
      ++nactive;
      active_list(nactive) = num_lin_con + k;
    }
  }

  // 3. A cold start: the nearest constraints within crash_tol, one by one.
  while (cold && nactive < nfree && num_nlin_con > 0) {
    double best = crash_tol;
    int chosen = 0;
    int side = 0;
    for (int k = 1; k <= num_nlin_con; ++k) {
      const int j = first + k;
      if (istate(j) != istate_free) continue;
      const double c = con_f(k);
      const double res_lower =
          bl(j) <= -inf_bound ? 2.0 * crash_tol : std::fabs(c - bl(j)) / (1.0 + std::fabs(bl(j)));
      const double res_upper =
          bu(j) >= inf_bound ? 2.0 * crash_tol : std::fabs(c - bu(j)) / (1.0 + std::fabs(bu(j)));
      const double res = std::min(res_lower, res_upper);
      if (res < best) {
        best = res;
        chosen = k;
        side = res_lower > res_upper ? istate_at_upper : istate_at_lower;
      }
    }
    if (chosen == 0) break;
    istate(first + chosen) = side;
    ++nactive;
    active_list(nactive) = num_lin_con + chosen;
  }

  // 4.
  nz = nfree - nactive;
}

}  // namespace zol
