#include "numlib/qp/qp_solve.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/qp/final_multipliers.hpp"
#include "numlib/qp/qp_log.hpp"
#include "numlib/qp/qp_steps.hpp"
#include "numlib/qp/ratio_test.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/qp/ws_check.hpp"
#include "numlib/qp/ws_update.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Why the iteration loop ended.
enum class loop_end {
  converged,    // nothing left to delete
  fp_feasible,  // the "FP" problem is feasible
  unbounded,    // the step reached inf_step
  limit,        // the iteration limit
  tiny_steps,   // too many consecutive tiny steps
  not_onto_ws,  // x could not be put back onto the working set
};

// The scratch vectors of one solve: p and R pz, the rotation vectors c and
// s of the factor updates (n each), and one vector over the constraints.
struct scratch_vectors {
  std::vector<double> storage;
  vector_view p, rpz, c, s, v;

  scratch_vectors(int n, int ntot) : storage(static_cast<std::size_t>(4 * n + std::max(ntot, n))) {
    double* base = storage.data();
    p = {base, n};
    rpz = {base + n, n};
    c = {base + 2 * n, n};
    s = {base + 3 * n, n};
    v = {base + 4 * n, std::max(ntot, n)};
  }
  static long long size(int n, int ntot) { return 4LL * n + std::max(ntot, n); }
};

// What the working-set checks of a checking build carry through one solve.
// A warm-started QP may hold in its working set rows whose states the final
// states of the last QP set to 0, -1 or -2 (rows_off_bound); the part of r
// below the diagonal stays as it was at entry; the updates of res round
// relative to the largest x they passed through (x_seen), and do not follow
// the variable that a step puts exactly onto the bound it hit: x_moved sums
// those moves since res was last formed from x. An "FP" problem never uses
// r and res, and its residual is not checked.
struct solve_checks {
  std::vector<int> rows_off_bound;
  r_below_diagonal r_below;
  bool residual;
  double x_seen = 0.0;
  double x_moved = 0.0;

  solve_checks(const working_set& ws, vec_view<const int> states, const_matrix_view r, int nrank,
               bool fp)
      : r_below(r, nrank), residual(!fp) {
    const int n = ws.n();
    for (int k = 1; k <= ws.nactive; ++k) {
      const int row = ws.active_list(k);
      if (states(n + row) < 1 || states(n + row) > 3) rows_off_bound.push_back(row);
    }
  }

  // Checks the working set and its factors after `where`.
  void factors(const char* where, const working_set& ws, const_matrix_view a, int nrank,
               const_matrix_view r, const solver_state& state, vec_view<const int> states) const {
    ws_check_data data{nrank, r, &state, states};
    data.r_below = &r_below;
    data.rows_off_bound = rows_off_bound;
    assert_working_set(where, ws, a, data);
  }

  // Checks the residual after `where`.
  void residual_after(const char* where, const working_set& ws, int nrank, const_matrix_view r,
                      const_vector_view res, const_vector_view res_rhs, const_vector_view x) {
    if (!residual) return;
    x_seen = std::max(x_seen, blas::nrm2(x));
    assert_residual(where, ws, nrank, res, res_rhs, r, x, x_seen, x_moved);
  }
};

// The data of a solve hold no NaN and no infinity, except that a bound may be
// infinite. A comparison with NaN is false, so such data would pass the
// feasibility and optimality tests unnoticed. The objective's data (the
// linear term, the rows of r in use, the residuals) count unless the
// problem is a feasible-point one, which never uses them.
bool qp_data_finite(bool fp, const_vector_view x, const_matrix_view a, const_vector_view ax,
                    const_vector_view bl, const_vector_view bu, const_vector_view feas_tol,
                    const_vector_view anorm, const_vector_view inf_weight, bool linear_term,
                    const_vector_view cq, int nrank, const_matrix_view r, const_vector_view res,
                    const_vector_view res_rhs, double res_fixed_norm) {
  bool constraints = true;
  for (int j = 1; j <= a.cols() && constraints; ++j) constraints = all_finite(a.col(j));
  constraints = constraints && all_finite(x) && all_finite(ax) && no_nan(bl) &&
                           no_nan(bu) && all_finite(feas_tol) && all_finite(anorm) &&
                           all_finite(inf_weight);
  if (!constraints || fp) return constraints;
  return (!linear_term || all_finite(cq)) && upper_finite(r.block(1, 1, nrank, r.cols())) &&
         all_finite(res.sub(1, nrank)) && all_finite(res_rhs.sub(1, nrank)) &&
         std::isfinite(res_fixed_norm);
}

// Euclidean norm of x(1 .. k), 0 when k < 1.
double norm_head(const_vector_view x, int k) {
  return k < 1 ? 0.0 : blas::dnrm2(k, x.data(), x.inc());
}

}  // namespace

void qp_solve(std::string_view title, bool names_given, std::span<const std::string> names,
              bool linear_term, working_set& ws, int& inform, int& iter, int release_after,
              int num_lin_con, int nrank, int& nzr, int_vector_view istate, double& obj_linear,
              double& obj_quad, double res_fixed_norm, double& sinf, int& ninf, double& xnorm,
              const_vector_view bl, const_vector_view bu, const_matrix_view a, vector_view clamda,
              vector_view ax, const_vector_view feas_tol, matrix_view r, vector_view x,
              vector_view work, solver_state& state, const qp_options& options, int& needed_size) {
  const int n = x.size();
  const int ntot = n + num_lin_con;
  assert(ws.n() == n && istate.size() >= ntot && work.inc() == 1);
  const qp_work_locs& locs = options.qp_work_locs;
  assert(locs(6) == locs(5) + n && locs(9) == locs(8) + n);
  const int print_level = options.minor_print_level;

  // The sub-arrays of the work array.
  const vector_view anorm(work.ptr(locs(2)), num_lin_con);
  const vector_view ap(work.ptr(locs(3)), num_lin_con);
  const vector_view res(work.ptr(locs(5)), n);
  const vector_view res_rhs(work.ptr(locs(6)), n);
  const vector_view gq(work.ptr(locs(8)), n);
  const vector_view cq(work.ptr(locs(9)), n);
  const vector_view ws_mult(work.ptr(locs(10)), n);
  const vector_view inf_weight(work.ptr(locs(13)), ntot);
  // The vectors that follow the factor updates: res with res_rhs (when r
  // has rows), gq with cq (with a linear term).
  const matrix_view res_pair(work.ptr(locs(5)), n, nrank >= 1 ? 2 : 0, n);
  const matrix_view gq_pair(work.ptr(locs(8)), n, linear_term ? 2 : 1, n);
  const int_vector_view states = istate.sub(1, ntot);
  const bool fp = title_is_fp(title);

  // Start.
  needed_size = 0;
  iter = 0;
  obj_quad = 0.0;
  nzr = 0;
  ninf = -1;
  int jadd = 0, jdel = 0, del_state = 0, del_pos = 0;
  double alpha = 0.0;
  double rz_max = 1.0, rz_min = 1.0;
  bool release_flag = false;
  std::optional<scratch_vectors> scratch;
  try {
    scratch.emplace(n, ntot);
  } catch (const std::bad_alloc&) {
    needed_size = static_cast<int>(
        std::min<long long>(scratch_vectors::size(n, ntot), std::numeric_limits<int>::max()));
    return;
  }
  scratch_vectors& sc = *scratch;

  // The exit line, the multipliers and the table, on every exit.
  const auto finish = [&] {
    if (print_level > 0) {
      const std::string recs[] = {"", " Exit from " + fixed_width(title, 2) + " problem after " +
                                          fmt_i(iter, 5) + " iterations."};
      put_records(state.summary_unit, recs);
    }
    const vector_view con_values = sc.v.sub(1, ntot);
    final_multipliers(ws.nfree, num_lin_con, ws.nactive, states, ws.active_list, ws.var_perm, a,
                      bl, bu, options.inf_bound, x, clamda, feas_tol, con_values, ws_mult, x);
    solution_table(print_level, n, num_lin_con, options.inf_bound, names_given, names, states, bl,
                   bu, clamda, feas_tol, con_values, state.summary_unit);
  };

  // Data that are not finite: nothing is solved, x stays, the multipliers
  // are zero.
  if (!qp_data_finite(fp, x, a.block(1, 1, num_lin_con, n), ax.sub(1, num_lin_con),
                      bl.sub(1, ntot), bu.sub(1, ntot), feas_tol.sub(1, ntot), anorm, inf_weight,
                      linear_term, cq, nrank, r, res, res_rhs, res_fixed_norm)) {
    inform = qp_bad_data;
    ninf = 0;
    sinf = 0.0;
    real_fill(ws_mult.sub(1, ws.nactive + n - ws.nfree), 0.0);
    if (print_level > 0) {
      put_record(state.summary_unit, " XXX  The problem data hold a value that is not finite.");
    }
    finish();
    return;
  }

  int limit = fp ? options.minor_iter_lim : options.feas_iter_lim;
  bool new_grad = true, print = true, limit_reset = false, last_full = false;
  bool singular = false, gz_last_only = false, too_many_tiny = false;
  int tiny_count = 0, moves = 0;
  std::optional<solve_checks> checks;
  if constexpr (working_set_checks) checks.emplace(ws, states, r, nrank, fp);
  qp_multiplier_choice choice;
  loop_end end;

  for (;;) {
    // 1. New gradient.
    if (new_grad) {
      if (nrank > 0) {
        const double res_norm = norm_head(res, nrank);
        obj_quad = 0.5 * (res_fixed_norm * res_fixed_norm + res_norm * res_norm);
      }
      if (ninf != 0) {
        qp_phase_grad(title, linear_term, singular, gz_last_only, ws, num_lin_con, nrank, nzr,
                      states, options.inf_bound, options.rank_tol, ninf, sinf, bl, bu, a, res,
                      feas_tol, gq, cq, r, x, inf_weight, sc.v.sub(1, n));
        if (ninf == 0 && !fp && !limit_reset) {
          // Saturated: minor_iter_lim may be as large as an int holds.
          limit = static_cast<int>(std::min<long long>(
              static_cast<long long>(iter) + options.minor_iter_lim, std::numeric_limits<int>::max()));
          limit_reset = true;
        }
      }
    }

    // 2. Norms of the reduced gradient.
    const double gz_norm = norm_head(gq, ws.nz);
    const double norm_gz = nzr == ws.nz ? gz_norm : norm_head(gq, nzr);
    const double gf_norm = ws.nfree > 0 && ws.nactive > 0 ? norm_head(gq, ws.nfree) : gz_norm;

    // 3. Is the reduced r singular?
    if (nzr == 0) {
      singular = false;
    } else if (ninf > 0 || nrank < nzr) {
      singular = true;
    } else {
      abs_max_min({r.data(), nzr, r.ld() + 1}, rz_max, rz_min);
      const const_vector_view first_row = r.row(1);
      const double rho = blas::dnrm2(n, first_row.data(), first_row.inc());
      const double tol = options.rank_tol;
      singular =
          std::fabs(r(nzr, nzr)) <= tol * rz_max || rho <= tol || std::fabs(r(1, 1)) <= tol * rho;
    }

    // 4. Condition estimates for the log.
    bool overflow = false;
    const double cond_rz = safe_div(rz_max, rz_min, overflow);
    const double cond_t =
        ws.nactive < 1 ? 1.0 : safe_div(state.t_diag_max, state.t_diag_min, overflow);

    // 5. The log line of the iteration just made.
    if (print) {
      qp_log(title, del_state, iter, jadd, jdel, print_level, ws, nrank, nzr, states, alpha,
             cond_rz, cond_t, norm_gz, ninf, sinf, obj_linear, obj_quad, ax, r, x, state);
      jdel = jadd = 0;
      alpha = 0.0;
    }

    // 6. The tolerance on the reduced gradient.
    double gz_tol = 0.0;
    if (ninf < 1) {
      const double t_max = ws.nactive >= 1 ? state.t_diag_max : 0.0;
      gz_tol = gz_rel_tol * std::max({t_max, std::fabs(obj_linear + obj_quad) + 1.0, gf_norm});
    }
    if (last_full) gz_last_only = norm_gz <= gz_tol;

    // 7. Converged on the subspace of the working set?
    const bool converged = moves > 1 || (norm_gz <= gz_tol && !singular);

    if (!converged) {
      // 8. A step.
      if (iter >= limit) {
        end = loop_end::limit;
        break;
      }
      ++iter;
      double slope = 0.0, p_norm = 0.0;
      qp_direction(linear_term, singular, gz_last_only, ws, num_lin_con, nrank, ninf, nzr, slope,
                   p_norm, a, ap, res, sc.rpz, sc.p, gq, cq, r, sc.v.sub(1, n));
      const double step_cap = safe_div(options.inf_step, p_norm, overflow);
      bool hit_lower = false;
      double hit_step = 0.0, max_step = 0.0, pivot = 0.0;
      qp_ratio_test(release_flag, hit_lower, states, inform, jadd, ninf, hit_step, max_step, pivot,
                    step_cap, options.inf_bound, p_norm, anorm, ap, ax, bl, bu, feas_tol, sc.p, x);
      const bool hit = max_step <= 1.0 || singular;
      if (hit) {
        alpha = hit_step;
      } else {
        alpha = 1.0;
        jadd = 0;
      }
      // A tiny step is measured against ||x|| before the move.
      if (std::fabs(alpha * p_norm) <= tiny_step_tol * xnorm) {
        ++tiny_count;
        too_many_tiny = tiny_count > max_tiny_steps;
      } else {
        tiny_count = 0;
      }
      const bool unbounded = alpha >= step_cap;
      ++moves;
      if (unbounded || too_many_tiny) {
        end = unbounded ? loop_end::unbounded : loop_end::tiny_steps;
        break;
      }

      if (alpha != 0.0) {
        const bool onto_bound = hit && jadd >= 1 && jadd <= n && alpha >= 0.0;
        const double step_end = onto_bound ? x(jadd) + alpha * sc.p(jadd) : 0.0;
        qp_move(hit, hit_lower, linear_term, gz_last_only, nrank, nzr, jadd, ninf, alpha, slope,
                obj_linear, xnorm, ap, ax, bl, bu, gq, sc.rpz, sc.p, res, r, x, sc.v.sub(1, n));
        if constexpr (working_set_checks) {
          if (onto_bound) checks->x_moved += std::fabs(x(jadd) - step_end);
          checks->residual_after("qp_move", ws, nrank, r, res, res_rhs, x);
        }
      }
      if (hit) {
        // jadd enters the working set.
        states(jadd) = bl(jadd) == bu(jadd) ? 3 : hit_lower ? 1 : 2;
        int fix_pos = 0;
        if (jadd <= n) {
          for (int k = 1; k <= n && fix_pos == 0; ++k) {
            if (ws.var_perm(k) == jadd) fix_pos = k;
          }
        }
        qp_add(ws, inform, fix_pos, jadd, nrank, std::numeric_limits<double>::max(), a, r, res_pair,
               gq_pair, sc.v.sub(1, n), sc.c, sc.s, print_level, state);
        --nzr;
        --ws.nz;
        if (jadd > n) {
          ws.active_list(ws.nactive + 1) = jadd - n;
          ++ws.nactive;
        } else {
          --ws.nfree;
        }
        moves = 0;
        if constexpr (working_set_checks) {
          checks->factors("qp_add", ws, a, nrank, r, state, states);
          checks->residual_after("qp_add", ws, nrank, r, res, res_rhs, x);
        }
      }

      // 10. Back onto the working set when the step has left it.
      bool refined = false;
      int num_viol = 0, jmax = 0;
      double max_viol = 0.0, viol_norm = 0.0;
      qp_violations(states, options.inf_bound, num_viol, max_viol, jmax, viol_norm, ax, bl, bu,
                    feas_tol, x, sc.v);
      if (ntot > 0 && max_viol > feas_tol(jmax)) {
        bool fail = false;
        int max_err_index = 0;
        double max_err = 0.0;
        qp_onto_ws(linear_term, fail, ws, num_lin_con, nrank, states, max_err_index, max_err,
                   obj_linear, xnorm, a, ax, bl, bu, cq, res, res_rhs, feas_tol, r, x, sc.p, sc.v);
        if (fail) {
          if (print_level > 0) {
            put_record(state.summary_unit,
                       " XXX  Warning.  Cannot satisfy the constraints to the accuracy requested.");
          }
          ninf = 1;
          end = loop_end::not_onto_ws;
          break;
        }
        ninf = -1;
        refined = true;
        moves = 0;
        if constexpr (working_set_checks) checks->x_moved = 0.0;  // res formed from x afresh
      }

      // 11.
      new_grad = alpha != 0.0;
      last_full = !hit && !refined;
      print = true;
      continue;
    }

    // 9. Converged on the subspace: delete a constraint, or stop.
    jdel = 0;
    if (ninf == 0 && fp) {
      if (ws.nz < n) real_fill(ws_mult.sub(1, n - ws.nz), 0.0);
      choice = {};
      end = loop_end::fp_feasible;
      break;
    }
    qp_multipliers(title, print_level, ws, ninf, nzr, states, gz_tol, release_after, choice, a,
                   anorm, gq, ws_mult, inf_weight, state.print_unit);
    if (choice.most_neg_index < 0) {
      jdel = choice.most_neg_index;  // a column of Z joins Zr
    } else if (choice.most_neg_index > 0) {
      jdel = choice.most_neg_index;
      del_pos = choice.most_neg_pos;
      del_state = states(jdel);
      states(jdel) = 0;
    } else if (ninf > 0 && choice.release_index > 0) {
      // Phase 1 releases a constraint as violated.
      jdel = choice.release_index;
      del_pos = choice.release_pos;
      del_state = states(jdel);
      states(jdel) = choice.release_mult > 0.0 ? -2 : -1;
      release_flag = true;
      ++ninf;
    }
    if (jdel != 0 && singular) {
      jdel = 0;  // the reduced r cannot grow; the state set above stays
    } else if (jdel != 0) {
      qp_delete(ws, nzr, nrank, jdel, del_pos, a, r, res_pair, gq_pair, sc.c, sc.s, state);
      if constexpr (working_set_checks) {
        checks->factors("qp_delete", ws, a, nrank, r, state, states);
        checks->residual_after("qp_delete", ws, nrank, r, res, res_rhs, x);
      }
    }
    if (jdel == 0) {
      end = loop_end::converged;
      break;
    }
    print = false;
    new_grad = false;
    last_full = false;
    moves = 0;
  }

  // Exit code.
  switch (end) {
    case loop_end::unbounded:
      inform = ninf > 0 ? qp_infeasible : qp_unbounded;
      break;
    case loop_end::limit:
      inform = qp_iteration_limit;
      break;
    case loop_end::tiny_steps:
      inform = qp_too_many_tiny;
      break;
    case loop_end::not_onto_ws:
      inform = qp_infeasible;
      break;
    case loop_end::converged:
    case loop_end::fp_feasible:
      inform = qp_optimal;
      if (ninf > 0) {
        inform = qp_infeasible;
      } else if (!fp && (choice.tiny_index > 0 || singular)) {
        inform = qp_weak_minimum;
      }
      break;
  }

  finish();
}

void qp_onto_ws(bool linear_term, bool& fail, const working_set& ws, int num_lin_con, int nrank,
                vec_view<const int> istate, int& max_err_index, double& max_err, double& obj_linear,
                double& xnorm, const_matrix_view a, vector_view ax, const_vector_view bl,
                const_vector_view bu, const_vector_view cq, vector_view res,
                const_vector_view res_rhs, const_vector_view feas_tol, const_matrix_view r,
                vector_view x, vector_view work_n, vector_view work_ntot) {
  const int n = ws.n();
  const int nactive = ws.nactive;
  const int nz = ws.nz;
  const vector_view p = work_n.sub(1, n);
  const vector_view w = work_ntot;

  // The bound of general row i that the working set holds it at.
  auto row_bound = [&](int i) { return istate(n + i) >= 2 ? bu(n + i) : bl(n + i); };
  // The tolerance of the working-set row at position k.
  auto row_tol = [&](int k) { return feas_tol(n + ws.active_list(k)); };

  // 1. The fixed variables exactly onto their bounds.
  for (int k = ws.nfree + 1; k <= n; ++k) {
    const int j = ws.var_perm(k);
    if (istate(j) != 4) x(j) = istate(j) < 2 ? bl(j) : bu(j);
  }

  // 2. and 3. Refinement passes over the general rows.
  max_err = 0.0;
  max_err_index = 1;
  constexpr int max_passes = 5;
  for (int pass = 1;; ++pass) {
    if (nactive > 0) {
      for (int k = 1; k <= nactive; ++k) {
        const int i = ws.active_list(k);
        const const_vector_view row = a.row(i);
        w(k) = row_bound(i) - blas::ddot(n, row.data(), row.inc(), x.data(), x.inc());
      }
      t_solve(1, ws.t_block(), w.sub(1, nactive));
      real_fill(p, 0.0);
      blas::dcopy(nactive, w.data(), w.inc(), p.ptr(nz + 1), p.inc());
      zy_product(2, ws, p, w.sub(1, n));
      blas::daxpy(n, 1.0, p.data(), p.inc(), x.data(), x.inc());
    }
    xnorm = blas::dnrm2(n, x.data(), x.inc());
    if (num_lin_con > 0) {
      blas::dgemv('N', num_lin_con, n, 1.0, a.data(), a.ld(), x.data(), x.inc(), 0.0, ax.data(),
                  ax.inc());
    }
    if (nactive == 0) break;  // nothing to refine
    for (int k = 1; k <= nactive; ++k) {
      const int i = ws.active_list(k);
      w(k) = row_bound(i) - ax(i);
    }
    max_err_index = blas::idamax(nactive, w.data(), w.inc());
    max_err = std::fabs(w(max_err_index));
    if (!(max_err > row_tol(max_err_index)) || pass >= max_passes) break;
  }

  // 4.
  fail = nactive > 0 && max_err > row_tol(max_err_index);

  // 5. The linear objective and the residual at the new x.
  if (nrank > 0 || linear_term) {
    const vector_view q = p;
    blas::dcopy(n, x.data(), x.inc(), q.data(), q.inc());
    zy_product(6, ws, q, w.sub(1, n));
    obj_linear = 0.0;
    if (linear_term) obj_linear = blas::ddot(n, cq.data(), cq.inc(), q.data(), q.inc());
    if (nrank > 0) {
      blas::dtrmv('U', 'N', 'N', nrank, r.data(), r.ld(), q.data(), q.inc());
      if (nrank < n) {
        blas::dgemv('N', nrank, n - nrank, 1.0, r.ptr(1, nrank + 1), r.ld(), q.ptr(nrank + 1),
                    q.inc(), 1.0, q.data(), q.inc());
      }
      for (int i = 1; i <= nrank; ++i) res(i) = res_rhs(i) - q(i);
    }
  }
}

}  // namespace zol
