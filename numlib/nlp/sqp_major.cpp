// The major iterations of the SQP core: sqp_major, its convergence tests
// and its exit decision.

#include "numlib/nlp/sqp_major.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/bfgs.hpp"
#include "numlib/nlp/deriv_setup.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/gated_array.hpp"
#include "numlib/nlp/line_search.hpp"
#include "numlib/nlp/major_helpers.hpp"
#include "numlib/nlp/merit.hpp"
#include "numlib/nlp/optimum_check.hpp"
#include "numlib/nlp/qp_sub.hpp"
#include "numlib/nlp/sqp_log.hpp"
#include "numlib/nlp/step_search.hpp"
#include "numlib/qp/final_multipliers.hpp"
#include "numlib/qp/qp_log.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {

major_tests major_convergence(int nviol, double dx_norm, double gtest, int qp_inform,
                              double norm_gz, double dinky, double last_step, double tiny_tol,
                              int iter, bool qp_feasible, int infeasible_count) {
  major_tests t;
  t.feasible = nviol == 0;
  t.point_test = t.feasible && dx_norm <= gtest * major_point_tol && qp_inform <= 1;
  t.good_gz = norm_gz < dinky;
  t.tiny_step = last_step <= tiny_tol && iter > 0;
  t.infeasible = (!qp_feasible && t.tiny_step) || infeasible_count > max_infeasible_qps;
  return t;
}

std::optional<int> major_exit_decision(const major_tests& tests, bool failed, bool limit_hit,
                                       bool iter_at_limit) {
  if (tests.done()) {
    if (tests.optimal() && tests.tiny_step) return nlp_optimal;
    if (tests.point_test) return nlp_accuracy_not_achieved;
    return nlp_nlin_infeasible;
  }
  if (failed || limit_hit) {
    if (iter_at_limit) return nlp_major_iter_limit;
    if (tests.optimal()) return nlp_accuracy_not_achieved;
    return nlp_no_improvement;
  }
  return std::nullopt;
}

namespace {

using blas::copy;
using blas::dot;
using blas::nrm2;
using nlp_internal::gated_array;

// The largest double and its square root (the condition estimates of the
// log are squares of ratios below it).
constexpr double largest_double = 1.7976931348623157e+308;

// A step bound below 1 + eps^0.33 becomes a unit step after a feasible QP.
constexpr double unit_step_slack = 1.0000068284993815;

// Every element of m is finite.
bool all_finite(const_matrix_view m) {
  for (int j = 1; j <= m.cols(); ++j) {
    if (!all_finite(m.col(j))) return false;
  }
  return true;
}

// The diagonal r(1,1) .. r(k,k) as a vector.
const_vector_view leading_diagonal(const_matrix_view r, int k) {
  return {r.data(), k, r.ld() + 1};
}

// Cond H of the log from the extremes of a diagonal of r: their ratio
// squared, or the largest double once the ratio reaches its square root (a
// ratio that is not a number is squared).
double squared_ratio(double dmax, double dmin) {
  bool overflow = false;
  const double q = safe_div(dmax, dmin, overflow);
  return (q < std::sqrt(largest_double) || std::isnan(q)) ? q * q : largest_double;
}

// The scratch vectors of the major iterations beyond the partition of the
// work array, from one allocation (p nonlinear constraints, n variables).
struct major_scratch {
  gated_array<double> store;
  vector_view rho;             // max(1, p): penalty parameters, zero at the start
  vector_view nlin_jdx_trial;  // p: Jacobian times dx at a trial point
  vector_view search_work;     // p: scratch of the line search
  vector_view merit_work1;     // p, p: scratch of sqp_penalties
  vector_view merit_work2;
  vector_view omega;           // p: weights of the modified BFGS update
  vector_view mult_work;       // p: scratch of sqp_bfgs
  vector_view con_values;      // p: values of con_fun calls for derivatives
  vector_view con_f_start;     // p: constraint values at the start of a step
  matrix_view con_jac_trial;   // p x n: Jacobian at a trial point
  vector_view obj_grad_trial;  // n: gradient at a trial point
  vector_view update1;         // n, n: rotations of the BFGS update
  vector_view update2;
  vector_view zy_work;         // n: products with Q
  vector_view reset_zeta;      // n: Householder scalars of the Hessian reset
  vector_view reset_qr;        // 2n: work of its QR factorisation

  static long long length(int n, int p) {
    return std::max(1, p) + 8LL * p + static_cast<long long>(p) * n + 7LL * n;
  }
  bool allocate(int n, int p) {
    if (!store.allocate(length(n, p))) return false;
    int next = 1;
    auto take = [&](int len) {
      const vector_view v = store.vec(next, len);
      next += len;
      return v;
    };
    rho = take(std::max(1, p)).sub(1, p);
    nlin_jdx_trial = take(p);
    search_work = take(p);
    merit_work1 = take(p);
    merit_work2 = take(p);
    omega = take(p);
    mult_work = take(p);
    con_values = take(p);
    con_f_start = take(p);
    con_jac_trial = {take(p * n).data(), p, n, std::max(1, p)};
    obj_grad_trial = take(n);
    update1 = take(n);
    update2 = take(n);
    zy_work = take(n);
    reset_zeta = take(n);
    reset_qr = take(2 * n);
    return true;
  }
};

// The derivative elements the caller sets, from the caller's array into the
// solver's: elements left to differences (real_not_set) or marked constant
// by the solver keep the solver's estimates.
void caller_elements(const_matrix_view from, matrix_view to, mat_view<const int> constants) {
  for (int j = 1; j <= from.cols(); ++j) {
    for (int i = 1; i <= from.rows(); ++i) {
      const double v = from(i, j);
      if (v != real_not_set && constants(i, j) == 0) to(i, j) = v;
    }
  }
}

// The record written when the QP subproblem is solved again with central
// differences.
std::string resolve_record(int minor_iter) {
  return " Mnr itn " + fmt_i(minor_iter, 4) + " -- Re-solve QP subproblem.";
}

// The procedures at prob.x: con_f and the caller's Jacobian (every row),
// obj_f and the caller's gradient. The caller's elements go into the
// solver's arrays through `copy` (deriv_copy, or caller_elements to keep
// the estimates). Adds one to the function and gradient counts. Returns 0;
// -2 / -1 when con_fun / obj_fun sets its stop word.
template <class Copy>
int evaluate_at_x(const sqp_problem& prob, sqp_counts& counts, double& obj_f,
                  int_vector_view con_needed, Copy copy_elements) {
  ++counts.nfun;
  ++counts.ngrad;
  int stop = 0;
  if (prob.con_f.size() > 0) {
    int_fill(con_needed, 1);
    (*prob.con_fun)(0, prob.x, stop, con_needed, prob.con_f, prob.con_jac);
    if (stop != 0) return nlp_con_fun_stop;
    copy_elements(prob.con_jac, prob.con_jac_work, prob.constants.jac);
  }
  vector_view caller_grad = prob.obj_grad;
  (*prob.obj_fun)(0, prob.x, stop, obj_f, &caller_grad);
  if (stop != 0) return nlp_obj_fun_stop;
  const int n = prob.obj_grad.size();
  copy_elements(const_matrix_view(prob.obj_grad.data(), n, 1, std::max(1, n)),
                matrix_view(prob.obj_grad_work.data(), n, 1, std::max(1, n)),
                mat_view<const int>(prob.constants.grad.data(), n, 1, std::max(1, n)));
  return 0;
}

}  // namespace

int place_on_bounds(const working_set& ws, vec_view<const int> istate, const sqp_problem& prob,
                    sqp_counts& counts, double& obj_f, int_vector_view con_needed,
                    double inf_bound, vector_view shift) {
  const int n = prob.x.size();
  const int nlc = prob.lin_ax.size();
  const int nnc = prob.con_f.size();
  const int ntot = n + nlc + nnc;
  const vector_view moves = shift.sub(1, n);
  int count = 0;
  real_fill(shift, 0.0);
  for (int k = ws.nfree + 1; k <= n; ++k) {
    const int j = ws.var_perm(k);
    const int state = istate(j);
    if (state < istate_at_lower || state > istate_equality) continue;
    const double bound = state == istate_at_upper ? prob.bu(j) : prob.bl(j);
    const double x = prob.x(j);
    if (x != bound && std::fabs(x - bound) <= prob.feas_tol(j)) {
      moves(j) = bound - x;
      ++count;
    }
  }
  if (count == 0) return 0;

  // The point before the move, its rows and the Jacobian that says which
  // variables a row depends on.
  const std::vector<double> before(prob.x.data(), prob.x.data() + n);
  const std::vector<double> c_before(prob.con_f.data(), prob.con_f.data() + nnc);
  std::vector<double> jac_store(static_cast<std::size_t>(std::max(1, nnc)) * n);
  const matrix_view jac_before(jac_store.data(), nnc, n, std::max(1, nnc));
  if (nnc > 0) trap_copy("General", prob.con_jac_work, jac_before);
  auto coefficient = [&](int j, int k) {
    return j <= n + nlc ? prob.a(j - n, k) : jac_before(j - n - nlc, k);
  };
  std::vector<double> v_store(static_cast<std::size_t>(ntot));
  std::vector<double> tol_store(static_cast<std::size_t>(ntot));
  const vector_view v(v_store.data(), ntot);
  const vector_view tol(tol_store.data(), ntot);

  for (;;) {
    for (int j = 1; j <= n; ++j) prob.x(j) = before[static_cast<std::size_t>(j - 1)] + moves(j);
    const int result = evaluate_at_x(prob, counts, obj_f, con_needed, caller_elements);
    if (result != 0) return result;
    if (count == 0) break;
    claim_tolerances(prob, inf_bound, v, tol);
    bool out = false;
    bool dropped = false;
    for (int j = n + 1; j <= ntot; ++j) {
      const double amount = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
      if (!(amount > tol(j)) && !std::isnan(amount)) continue;
      out = true;
      for (int k = 1; k <= n; ++k) {
        if (moves(k) != 0.0 && coefficient(j, k) != 0.0) {
          moves(k) = 0.0;
          --count;
          dropped = true;
        }
      }
    }
    if (!out) break;
    if (dropped && count > 0) continue;
    // Nothing is left to move, or a row out that no move explains: the
    // point before the move, evaluated again.
    real_fill(moves, 0.0);
    count = 0;
  }

  if (nlc > 0) {
    const vector_view a_move = shift.sub(n + 1, nlc);
    blas::dgemv('N', nlc, n, 1.0, prob.a.data(), prob.a.ld(), moves.data(), moves.inc(), 0.0,
                a_move.data(), a_move.inc());
  }
  for (int i = 1; i <= nnc; ++i) {
    shift(n + nlc + i) = prob.con_f(i) - c_before[static_cast<std::size_t>(i - 1)];
  }
  const bool defined = std::isfinite(obj_f) && all_finite(prob.con_f) &&
                       all_finite(prob.obj_grad_work) && all_finite(prob.con_jac_work);
  return defined ? 0 : static_cast<int>(nlp_no_improvement);
}

namespace {

// An element the check of a claim found not constant is estimated by
// differences from then on: its mark in the caller's array goes back to
// real_not_set, its count back among the elements left to differences,
// and a derivative level raised because every missing element of its kind
// was constant comes down again.
void unmark_constant(const sqp_problem& prob, const element_ref& e, nlp_options& opts) {
  if (e.row == 0) {
    if (prob.constants.grad(e.col) == 0) return;
    prob.constants.grad(e.col) = 0;
    prob.obj_grad(e.col) = real_not_set;
    if (opts.unset_grad_count++ == 0 && (opts.deriv_level == 1 || opts.deriv_level == 3)) {
      opts.deriv_level -= 1;
    }
  } else {
    if (prob.constants.jac(e.row, e.col) == 0) return;
    prob.constants.jac(e.row, e.col) = 0;
    prob.con_jac(e.row, e.col) = real_not_set;
    if (opts.unset_jac_count++ == 0 && opts.deriv_level >= 2) opts.deriv_level -= 2;
  }
}

// a + b for counts of iterations, at most what an int holds (a QP
// subproblem may take up to minor_iter_lim iterations, which may be that
// large itself).
int saturated_sum(int a, int b) {
  return static_cast<int>(
      std::min<long long>(static_cast<long long>(a) + b, std::numeric_limits<int>::max()));
}

// What review_claim returns when the iterations go on from a better point.
constexpr int resume_iterations = -1000;

// Differences are needed at this derivative level.
bool differences_needed(int level, int nnc) {
  return level == 0 || level == 2 || (level == 1 && nnc > 0);
}

}  // namespace

void sqp_major(working_set& ws, int& inform, const sqp_problem& prob, sqp_counts& counts,
               double& obj_f, double& fd_int_max, double& xnorm, int_vector_view istate,
               matrix_view r, int_vector_view con_needed, int_vector_view perm, vector_view work,
               solver_state& state, qp_options& qp, nlp_options& opts) {
  const int n = prob.x.size();
  const int nlc = prob.lin_ax.size();
  const int nnc = prob.con_f.size();
  const int ntot = n + nlc + nnc;
  const int ncqp = nlc + nnc;
  const con_fun_type& con_fun = *prob.con_fun;
  const obj_fun_type& obj_fun = *prob.obj_fun;
  const vector_view x = prob.x;
  const vector_view con_f = prob.con_f;
  const double inf_bound = qp.inf_bound;
  const int summary_unit = state.summary_unit;
  const int print_level = opts.major_print_level;

  // Sub-arrays of the work array.
  const qp_work_locs& ql = qp.qp_work_locs;
  const nlp_work_locs& nl = opts.nlp_work_locs;
  auto at = [&](int pos, int len) { return work.sub(pos, len); };
  const vector_view row_norms = at(ql(2), ncqp);
  const vector_view res = at(ql(5), n);
  const vector_view hess_step = at(ql(8), n);
  const vector_view gq = at(ql(9), n);
  const vector_view ws_mult = at(ql(10), n);
  const vector_view infeas_weights = at(ql(14), ntot);
  const vector_view qp_a_dx = at(nl(4), ncqp);
  const vector_view qp_lower = at(nl(5), ntot);
  const vector_view qp_upper = at(nl(6), ntot);
  const vector_view dx = at(nl(7), n);
  const vector_view x_start = at(nl(8), n);
  const vector_view gq_start = at(nl(11), n);
  const vector_view con_values = at(nl(12), ntot);
  const vector_view nlin_slack = at(nl(13), nnc);
  const vector_view nlin_resid = at(nl(14), nnc);
  const vector_view mult_step = at(nl(15), nnc);
  const vector_view nlin_mult = at(nl(16), nnc);
  const vector_view slack_step = at(nl(17), nnc);
  const vector_view nlin_viol = at(nl(18), nnc);
  const vector_view nlin_mult_start = at(nl(19), nnc);
  const vector_view nlin_slack_start = at(nl(20), nnc);
  const vector_view nlin_jdx_start = at(nl(21), nnc);
  const vector_view nlin_resid_start = at(nl(22), nnc);
  const vector_view con_f_trial = at(nl(23), nnc);
  const vector_view fwd_int = at(nl(25), n);
  const vector_view cen_int = at(nl(26), n);
  const vector_view nlin_jdx = qp_a_dx.sub(nlc + 1, nnc);  // the Jacobian times dx
  const vector_view qp_nlin_mult = prob.clamda.sub(n + nlc + 1, nnc);
  const matrix_view jac_start = prob.qp_a.block(nlc + 1, 1, nnc, n);  // J at the step's start

  major_scratch sc;
  if (!sc.allocate(n, nnc)) {
    counts.memory_shortfall += major_scratch::length(n, nnc);
    return;
  }

  // The point is defined when the objective, the constraints and the
  // derivatives the solver uses are all finite there.
  auto point_defined = [&] {
    return std::isfinite(obj_f) && all_finite(con_f) && all_finite(prob.obj_grad_work) &&
           all_finite(prob.con_jac_work);
  };

  // Set-up.
  major_flags flags;
  counts.minor_total = 0;
  const int iter_entry = counts.iter;
  bool differences = differences_needed(opts.deriv_level, nnc);
  double alfa = 0.0;
  double last_step = 0.0;
  bool new_gradient = false;
  int infeasible_count = 0;
  const double rt_optim_tol = std::sqrt(opts.optim_tol);
  const double rt_n = std::sqrt(static_cast<double>(n));

  const qp_sub_point sub_point{x, prob.lin_ax, con_f, prob.con_jac_work, prob.bl, prob.bu,
                               prob.feas_tol};
  const qp_sub_arrays sub_arrays{prob.qp_a,   prob.qp_a, row_norms, qp_a_dx,      qp_lower,
                                 qp_upper,    infeas_weights, prob.clamda, dx};
  const qp_sub_nlin sub_nlin{nlin_mult, sc.rho,     nlin_viol, nlin_slack,
                             nlin_resid, slack_step, mult_step};
  step_search_state search_f;
  step_search_state search_fg;

  // The check of a claim and the resumption from a better point. The
  // multipliers of the last QP subproblem and the move onto the bounds go
  // with the claim.
  int resumptions = 0;
  bool claim_reviewed = false;
  std::vector<double> shift_store(static_cast<std::size_t>(ntot));
  std::vector<double> qp_mult_store(static_cast<std::size_t>(ntot));
  const std::vector<double> x_entry(x.data(), x.data() + n);  // where the iterations started
  std::vector<double> step_store(static_cast<std::size_t>(2 * n));
  const vector_view step(step_store.data(), n);
  const vector_view travel(step_store.data() + n, n);

  // The values and derivatives at x (the missing elements by
  // differences). Returns 0; -2 / -1 on a stop; 6 when a value there is
  // not finite.
  auto evaluate_here = [&]() {
    auto copy_all = [](auto from, auto to, auto marks) { deriv_copy(from, to, marks); };
    int result = evaluate_at_x(prob, counts, obj_f, con_needed, copy_all);
    if (result != 0) return result;
    if (differences) {
      result = sqp_fd_gradients(opts.diff_mode == 2, n, nnc, inf_bound, fd_int_max, obj_f,
                                con_fun, obj_fun, con_needed, prob.bl, prob.bu, con_f,
                                prob.con_jac_work, prob.con_jac, prob.obj_grad_work,
                                prob.obj_grad, fwd_int, cen_int, x, opts);
      if (result < 0) return result;
    }
    xnorm = nrm2(x);
    return point_defined() ? 0 : static_cast<int>(nlp_no_improvement);
  };

  // x := point, evaluated there.
  auto move_to = [&](const std::vector<double>& point) {
    for (int j = 1; j <= n; ++j) x(j) = point[static_cast<std::size_t>(j - 1)];
    return evaluate_here();
  };

  // The quasi-Newton model along the step s to a better point is
  // g's + 1/2 ||R Q' s||^2; when its minimiser along s lies short of s (a
  // factor so large that every step it gives is negligible, say), r is
  // scaled down until it lies at s: the probe has shown the model wrong by
  // that much in that direction.
  auto scale_hessian = [&](double slope) {
    copy(step, sc.update1);
    zy_product(6, ws, sc.update1, sc.zy_work);
    blas::dtrmv('U', 'N', 'N', n, r.data(), r.ld(), sc.update1.data(), sc.update1.inc());
    const double curvature = blas::dot(sc.update1, sc.update1);
    if (!(slope < 0.0) || !(curvature > -slope)) return;
    const double factor = std::sqrt(-slope / curvature);
    for (int j = 1; j <= n; ++j) blas::scal(factor, r.col(j).sub(1, j));
    state.r_norm *= factor;
  };

  // The claim `claimed` at x: onto the bounds, the check, and on a better
  // point either the resumption (resume_iterations) or, after
  // claim_max_resumptions of them, the end at that point: 1 when the gain
  // is within the accuracy a claim 1 stands for, else 6. Otherwise
  // the outcome of the check: the claim, 3 or 6 for an infeasible point, a
  // stop.
  auto review_claim = [&](int claimed) {
    claim_reviewed = true;
    const vector_view shift(shift_store.data(), ntot);
    const vector_view qp_mult(qp_mult_store.data(), ntot);
    int result =
        place_on_bounds(ws, istate, prob, counts, obj_f, con_needed, inf_bound, shift);
    if (result != 0) return result;
    copy(prob.clamda, qp_mult);
    optimum_claim claim;
    claim.inform = claimed;
    claim.obj_f = obj_f;
    claim.shift = shift;
    claim.qp_mult = qp_mult;
    for (int j = 1; j <= n; ++j) travel(j) = x(j) - x_entry[static_cast<std::size_t>(j - 1)];
    claim.travel = travel;
    bool rechecked = false;
    for (;;) {
      const optimum_doubt doubt =
          optimum_check(claim, prob, inf_bound, fwd_int, con_needed, counts.nfun, opts);
      if (doubt.inform != claim.inform) {
        if (print_level > 0) put_records(summary_unit, doubt.records);
        return doubt.inform;
      }
      if (!doubt.probe.better) {
        // A claim made with an element that is not what it was taken for
        // rests on a wrong gradient: while resumptions remain, the
        // iterations resume from the same point with the element estimated
        // by differences.
        if (doubt.not_constant.empty() || resumptions >= claim_max_resumptions) {
          return claim.inform;
        }
        if (print_level > 0) put_records(summary_unit, resumed_here_records(doubt));
        for (const element_ref& e : doubt.not_constant) unmark_constant(prob, e, opts);
        differences = differences_needed(opts.deriv_level, nnc);
        result = evaluate_here();
        if (result != 0) return result;
        break;
      }

      // The iterations resume from the better point while resumptions
      // remain. After the last one the claim moves there: it stands (1)
      // when the gain is within the accuracy a claim 1 stands for and the
      // point lies within claim_far_factor times the size of the start,
      // else it is checked there once more, and a point better still ends
      // the solve there, not confirmed (6). Far beyond the start, a gain
      // small beside |f| is no sign of an optimum: on a problem without a
      // minimum |f| grows with x as the iterations go out.
      const bool resume = resumptions < claim_max_resumptions;
      const double gain = obj_f - doubt.probe.f_better;
      const bool near_start =
          nrm2(const_vector_view(doubt.probe.point.data(), n)) <=
          claim_far_factor * (1.0 + nrm2(const_vector_view(x_entry.data(), n)));
      const bool stands = !resume && near_start &&
                          gain <= claim_accuracy_margin * std::sqrt(opts.optim_tol) *
                                      (1.0 + std::fabs(obj_f));
      claim_fate fate = claim_fate::resumed;
      if (!resume) fate = stands || !rechecked ? claim_fate::moved : claim_fate::refused;
      if (print_level > 0) {
        put_records(summary_unit, improved_claim_records(doubt, fate, resumptions));
      }
      for (int j = 1; j <= n; ++j) {
        step(j) = doubt.probe.point[static_cast<std::size_t>(j - 1)] - x(j);
      }
      const double slope = dot(prob.obj_grad_work, step);
      for (const element_ref& e : doubt.not_constant) unmark_constant(prob, e, opts);
      differences = differences_needed(opts.deriv_level, nnc);
      result = move_to(doubt.probe.point);
      if (result != 0) return result;
      if (stands) {
        // The point it stands at is checked for infinity as every claim is.
        if (const int j = beyond_inf_bound(prob, inf_bound); j != 0) {
          if (print_level > 0) put_record(summary_unit, beyond_inf_bound_record(j));
          return static_cast<int>(nlp_no_improvement);
        }
        return static_cast<int>(nlp_accuracy_not_achieved);
      }
      if (fate == claim_fate::refused) return static_cast<int>(nlp_no_improvement);
      if (fate == claim_fate::moved) {
        // After the last resumption the better point is checked as a claim
        // of its own (optimal, accuracy not achieved): no iterations led
        // there, and no move onto the bounds or multipliers go with it.
        rechecked = true;
        claim.inform = nlp_accuracy_not_achieved;
        claim.obj_f = obj_f;
        claim.shift = {};
        claim.qp_mult = {};
        for (int j = 1; j <= n; ++j) travel(j) = x(j) - x_entry[static_cast<std::size_t>(j - 1)];
        continue;
      }
      scale_hessian(slope);
      break;
    }

    ++resumptions;
    claim_reviewed = false;
    copy(prob.obj_grad_work, gq);
    zy_product(6, ws, gq, sc.zy_work);
    new_gradient = false;
    // The move to the better point is not a step of the iterations: the
    // next claim 0 needs a tiny step of their own.
    alfa = 0.0;
    last_step = largest_double;
    infeasible_count = 0;
    return resume_iterations;
  };

  for (;;) {
    // 1.
    int minor_iter = 0;

    // The linear rows at x, formed afresh in every iteration: an update by
    // the steps alone drifts from a x once x is far out, and the QP bounds,
    // the step bound, the violations and the log all read them.
    if (nlc > 0) {
      blas::dgemv('N', nlc, n, 1.0, prob.a.data(), prob.a.ld(), x.data(), x.inc(), 0.0,
                  prob.lin_ax.data(), prob.lin_ax.inc());
    }
    qp_sub_result sub;
    double norm_gz = 0.0;
    double norm_gf = 0.0;
    std::optional<int> ended;  // the nlp_inform that ends the solve before the QP is used

    // 2-7. The QP subproblem; solved once more after a switch to central
    //      differences.
    for (;;) {
      const bool central = opts.diff_mode == 2;

      // 3. A new transformed gradient.
      if (new_gradient) {
        if (differences) {
          const int result = sqp_fd_gradients(
              central, n, nnc, inf_bound, fd_int_max, obj_f, con_fun, obj_fun, con_needed,
              prob.bl, prob.bu, con_f, prob.con_jac_work, prob.con_jac, prob.obj_grad_work,
              prob.obj_grad, fwd_int, cen_int, x, opts);
          if (result < 0) {
            ended = result;
            break;
          }
        }
        copy(prob.obj_grad_work, gq);
        zy_product(6, ws, gq, sc.zy_work);
        new_gradient = false;
      }

      // Nothing is built on values that are not finite.
      if (!point_defined()) {
        ended = nlp_no_improvement;
        break;
      }

      // 4. The QP subproblem.
      int qp_minor = 0;
      int needed = 0;
      sqp_qp_sub(sub, ws, counts.iter, qp_minor, istate, sub_point, sub_arrays, sub_nlin, r,
                 work, needed, state, qp, opts);
      if (needed > 0) {
        counts.memory_shortfall += needed;
        return;
      }
      minor_iter = saturated_sum(minor_iter, qp_minor);
      counts.minor_total = saturated_sum(counts.minor_total, qp_minor);

      // 5. Feasibility of the QP.
      if (sub.qp_feasible) {
        infeasible_count = 0;
      } else {
        ++infeasible_count;
        flags.set(flag_qp_infeasible);
      }

      // 6. Norms of the reduced gradient.
      norm_gz = ws.nz >= 1 ? nrm2(gq.sub(1, ws.nz)) : 0.0;
      norm_gf = ws.nfree > 0 && ws.nactive > 0 ? nrm2(gq.sub(1, ws.nfree)) : norm_gz;

      // 7. A step as small as the error of forward differences: central ones.
      if (differences && opts.diff_mode != 2) {
        const double cnorm = nnc > 0 ? nrm2(con_f) : 0.0;
        const double gltest =
            (std::fabs(cnorm) + std::fabs(obj_f) + 1.0) * opts.fun_prec / fd_int_max;
        if (!(sub.dx_norm > gltest)) {
          opts.diff_mode = 2;
          flags.set(flag_central_diff);
          new_gradient = true;
          if (print_level >= 5 && minor_iter > 0) {
            put_record(summary_unit, resolve_record(minor_iter));
          }
          continue;
        }
      }
      break;
    }
    if (ended) {
      inform = *ended;
      break;
    }
    double g_dx = sub.g_dx;
    const double dx_norm = sub.dx_norm;
    const double qp_curv = sub.qp_curv;

    // 8. Violations.
    double viol_norm = 0.0;
    double viol_max = 0.0;
    int viol_index = 0;
    int nviol = 0;
    sqp_violations(n, nlc, nnc, istate, inf_bound, viol_norm, viol_max, viol_index, nviol,
                   prob.lin_ax, prob.bl, prob.bu, con_f, prob.feas_tol, x, con_values);

    // 9. Sizes.
    const double xsize = 1.0 + xnorm;
    const double fsize = 1.0 + std::fabs(obj_f);
    const double gtest = fsize > norm_gf ? fsize : norm_gf;
    const double dinky = rt_optim_tol * gtest;

    // 10. Condition estimates for the log.
    bool overflow = false;
    const double cond_t = ws.nactive == 0   ? 0.0
                          : ws.nactive == 1 ? state.t_diag_min
                                            : safe_div(state.t_diag_max, state.t_diag_min, overflow);
    abs_max_min(leading_diagonal(r, n), state.r_diag_max, state.r_diag_min);
    const double cond_h = squared_ratio(state.r_diag_max, state.r_diag_min);
    double cond_hz = 1.0;
    if (ws.nz == n) {
      cond_hz = cond_h;
    } else if (ws.nz > 0) {
      double zmax = 0.0;
      double zmin = 0.0;
      abs_max_min(leading_diagonal(r, ws.nz), zmax, zmin);
      cond_hz = squared_ratio(zmax, zmin);
    }

    // 11. Convergence tests.
    const major_tests tests =
        major_convergence(nviol, dx_norm, gtest, sub.inform, norm_gz, dinky, last_step,
                          rt_optim_tol * xsize, counts.iter, sub.qp_feasible, infeasible_count);

    // 12. Merit value and slope.
    double merit_value = obj_f;
    double merit_slope = g_dx;
    double lag_dx_start = g_dx;
    if (nnc > 0) {
      lag_dx_start -= dot(nlin_jdx, qp_nlin_mult);
      sqp_penalties(sub.qp_feasible, n, nlc, merit_value, merit_slope, qp_curv, istate, nlin_jdx,
                    nlin_mult, nlin_resid, mult_step, sc.rho, nlin_viol, sc.merit_work1,
                    sc.merit_work2, opts);
    }

    // 13. The log line.
    major_log_line line;
    line.tiny_step = tests.tiny_step;
    line.good_gz = tests.good_gz;
    line.feasible = tests.feasible;
    line.iter_entry = iter_entry;
    line.iter = counts.iter;
    line.minor_iter = minor_iter;
    line.nfun = counts.nfun;
    line.nactive = ws.nactive;
    line.lin_active = sub.lin_active;
    line.nlin_active = sub.nlin_active;
    line.nz = ws.nz;
    line.nfree = ws.nfree;
    line.alfa = alfa;
    line.merit = merit_value;
    line.obj_f = obj_f;
    line.norm_gz = norm_gz;
    line.viol_norm = viol_norm;
    line.cond_h = cond_h;
    line.cond_hz = cond_hz;
    line.cond_t = cond_t;
    sqp_log(line, flags, print_level, qp.minor_print_level, n, nlc, nnc, istate, prob.lin_ax,
            con_f, r, ws.t, nlin_viol, x, state, opts);

    // 14. The line search, the new point, the update.
    alfa = 0.0;
    const bool limit_hit = counts.iter >= opts.major_iter_lim;
    bool failed = false;
    if (!limit_hit && !tests.done()) {
      // 14.1 The start of the step.
      ++counts.iter;
      copy(x, x_start);
      copy(gq, gq_start);
      if (nnc > 0) {
        copy(nlin_jdx, nlin_jdx_start);
        copy(nlin_mult, nlin_mult_start);
        copy(nlin_slack, nlin_slack_start);
        copy(nlin_resid, nlin_resid_start);
        copy(con_f, sc.con_f_start);
      }

      // 14.2-14.6 The admissible steps.
      const double smallest_step = sub.qp_feasible ? 1.0 : 0.0;
      double alfa_max = 1.0;
      if (!(nnc > 0 && differences)) {
        const double unbounded = safe_div(qp.inf_step, dx_norm, overflow);
        int bound_result = 0;
        sqp_step_bound(bound_result, alfa_max, smallest_step, unbounded, inf_bound, dx_norm,
                       row_norms, qp_a_dx, prob.lin_ax, prob.bl, prob.bu, slack_step, dx,
                       nlin_slack, x);
        if (alfa_max < unit_step_slack && sub.qp_feasible) alfa_max = 1.0;
      }
      double alfa_bound = nnc > 0 ? std::min(alfa_max, 1.0) : alfa_max;
      const double min_step = differences && opts.diff_mode != 2
                                  ? std::min(safe_div(fd_int_max, dx_norm, overflow), alfa_max)
                                  : 0.0;
      const double limit_step = safe_div(opts.step_limit * xsize, dx_norm, overflow);
      alfa = std::min(limit_step, 1.0);

      // 14.7 The line search.
      double lag_dx = lag_dx_start;
      int search_inform = 0;
      const line_search_point point{x,          prob.obj_grad_work, con_f,      prob.con_jac_work,
                                    nlin_jdx,   nlin_mult,          nlin_slack, nlin_resid};
      const line_search_trial trial{sc.obj_grad_trial, con_f_trial, sc.con_jac_trial,
                                    sc.nlin_jdx_trial, sc.search_work};
      const line_search_ray ray{x_start,          dx,         nlin_mult_start, mult_step,
                                nlin_slack_start, slack_step, nlin_resid_start,
                                sc.con_f_start};
      sqp_line_search(differences, search_inform, counts.nfun, counts.ngrad, con_needed, con_fun,
                      obj_fun, alfa, alfa_bound, alfa_max, min_step, dx_norm, opts.fun_prec,
                      opts.linesearch_tol, g_dx, merit_slope, lag_dx_start, lag_dx, obj_f,
                      merit_value, qp_curv, xnorm, point, trial, ray, prob.constants,
                      qp_nlin_mult, sc.rho, opts, search_f, search_fg);
      if (search_inform < 0) {
        inform = search_inform;
        break;
      }

      // 14.8, 14.9
      if (!(alfa <= limit_step)) flags.set(flag_long_step);
      failed = search_inform >= 4;

      if (!failed) {
        // 14.10 The derivatives at the new point.
        if (differences) {
          ++counts.ngrad;
          if (nnc > 0) {
            int_fill(con_needed, 1);
            real_fill(sc.con_values, 0.0);
            int stop = 0;
            con_fun(0, x, stop, con_needed, sc.con_values, prob.con_jac);
            if (stop != 0) {
              inform = nlp_con_fun_stop;
              break;
            }
            deriv_copy(prob.con_jac, prob.con_jac_work, prob.constants.jac);
          }
          int stop = 0;
          double f_unused = 0.0;
          vector_view caller_grad = prob.obj_grad;
          obj_fun(0, x, stop, f_unused, &caller_grad);
          if (stop != 0) {
            inform = nlp_obj_fun_stop;
            break;
          }
          deriv_copy(prob.obj_grad, prob.obj_grad_work, prob.constants.grad);
          const int result = sqp_fd_gradients(
              opts.diff_mode == 2, n, nnc, inf_bound, fd_int_max, obj_f, con_fun, obj_fun,
              con_needed, prob.bl, prob.bu, con_f, prob.con_jac_work, prob.con_jac,
              prob.obj_grad_work, prob.obj_grad, fwd_int, cen_int, x, opts);
          if (result < 0) {
            inform = result;
            break;
          }
          g_dx = dot(prob.obj_grad_work, dx);
          lag_dx = g_dx;
          if (nnc > 0) {
            blas::dgemv('N', nnc, n, 1.0, prob.con_jac_work.data(), prob.con_jac_work.ld(),
                        dx.data(), dx.inc(), 0.0, nlin_jdx.data(), nlin_jdx.inc());
            lag_dx -= dot(nlin_jdx, qp_nlin_mult);
          }
        }
        copy(prob.obj_grad_work, gq);
        zy_product(6, ws, gq, sc.zy_work);
        xnorm = nrm2(x);
        if (nnc > 0 && !(alfa < 1.0)) copy(qp_nlin_mult, nlin_mult);
        last_step = alfa * dx_norm;

        // Values that are not finite at the new point end the solve before
        // they reach the Hessian factor.
        if (!point_defined()) {
          inform = nlp_no_improvement;
          break;
        }

        sqp_bfgs(flags, ws, alfa, lag_dx_start, lag_dx, qp_curv, jac_start, prob.con_jac_work,
                 nlin_jdx_start, nlin_jdx, nlin_resid_start, nlin_resid, gq_start, gq, hess_step,
                 res, qp_nlin_mult, r, sc.omega, sc.mult_work, sc.update1, sc.update2, state,
                 opts);

        // The reset test.
        abs_max_min(leading_diagonal(r, n), state.r_diag_max, state.r_diag_min);
        const double cond = safe_div(state.r_diag_max, state.r_diag_min, overflow);
        const bool conditioned = cond <= state.r_cond_bound &&
                                 state.r_norm <= 100.0 * rt_n * state.r_diag_max;
        if (!conditioned) {
          flags.set(flag_hess_reset);
          sqp_hess_reset(ws, perm, gq, r, sc.reset_zeta, sc.reset_qr, state);
        }
      } else if (differences && opts.diff_mode != 2 && !tests.optimal()) {
        // 14.11 A failed search with forward differences: central ones.
        opts.diff_mode = 2;
        flags.set(flag_central_diff);
        failed = false;
        new_gradient = true;
        if (print_level >= 5 && minor_iter > 0) {
          put_record(summary_unit, resolve_record(minor_iter));
        }
      }
    }

    // 15. The exit test. A claim of an optimum is checked first: a better
    //     point found beside it resumes the iterations.
    std::optional<int> decision =
        major_exit_decision(tests, failed, limit_hit, counts.iter >= opts.major_iter_lim);
    if (decision && (*decision == nlp_optimal || *decision == nlp_accuracy_not_achieved)) {
      const int outcome = review_claim(*decision);
      if (outcome == resume_iterations) continue;
      decision = outcome;
    }
    if (decision) {
      inform = *decision;
      break;
    }
  }

  // End of the solve: the fixed variables onto their bounds (a claim has
  // been placed there already), exit lines, final states and multipliers,
  // the table.
  if (inform >= 0 && !claim_reviewed) {
    std::vector<double> shift(static_cast<std::size_t>(ntot), 0.0);
    const int result = place_on_bounds(ws, istate, prob, counts, obj_f, con_needed, inf_bound,
                                       vector_view(shift.data(), ntot));
    if (result != 0) inform = result;
  }
  if (print_level > 0) {
    const std::string recs[] = {
        "",
        " Exit from zol_nlp_sol after " + fmt_i(counts.iter, 5) + " major iterations,",
        std::string(29, ' ') + fmt_i(counts.minor_total, 5) + " minor iterations."};
    put_records(summary_unit, recs);
  }
  final_multipliers(ws.nfree, nlc, ws.nactive, istate, ws.active_list, ws.var_perm, prob.a,
                    prob.bl, prob.bu, inf_bound, con_f, prob.clamda, prob.feas_tol, con_values,
                    ws_mult, x);
  solution_table(print_level, n, nlc, inf_bound, false, {}, istate, prob.bl, prob.bu,
                 prob.clamda, prob.feas_tol, con_values, summary_unit);
  if (nnc > 0) copy(nlin_mult, qp_nlin_mult);
  counts.memory_shortfall = 0;
}

}  // namespace zol
