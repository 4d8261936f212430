// The QP subproblem of a major iteration: sqp_qp_sub and sqp_qp_start.

#include "numlib/nlp/qp_sub.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/gated_array.hpp"
#include "numlib/qp/crash.hpp"
#include "numlib/qp/qp_solve.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

// Weights below this multiple of the largest are raised to it, so that no
// infeasibility is weighed as nothing: 8.16199271722719e-15 (eps^0.9), used
// as stored.
constexpr double weight_floor = 8.16199271722719e-15;
// Condition limit of T when the nonlinear rows re-enter the working set:
// 146445.05976140217 (eps^-0.33).
constexpr double readd_cond_max = 146445.05976140217;
// The QP is solved at most this often in one major iteration.
constexpr int max_qp_solves = 2;

// Nonlinear row i can be linearised at x: its value and its Jacobian row
// are finite.
bool row_finite(const qp_sub_point& point, int i) {
  return std::isfinite(point.con_f(i)) && all_finite(point.con_jac.row(i));
}

// Steps 3 to 5: the QP's bounds (residuals at x), the signed violations of
// the nonlinear rows and the infeasibility weights, scaled by the largest
// weight of a violated nonlinear row when there is one and floored.
void qp_bounds_and_weights(const qp_sub_point& point, const qp_sub_arrays& qp,
                           const qp_sub_nlin& nlin, double big) {
  const int n = point.x.size();
  const int num_lin_con = point.lin_ax.size();
  const int ntot = n + num_lin_con + point.con_f.size();
  double wmax = -1.0;
  for (int j = 1; j <= ntot; ++j) {
    const double v = j <= n                 ? point.x(j)
                     : j <= n + num_lin_con ? point.lin_ax(j - n)
                                            : point.con_f(j - n - num_lin_con);
    double lo = point.bl(j);
    double up = point.bu(j);
    if (lo > -big) lo -= v;
    if (up < big) up -= v;
    double weight = 1.0;
    if (j <= n + num_lin_con) {
      if (std::fabs(lo) <= point.feas_tol(j)) lo = 0.0;
      if (std::fabs(up) <= point.feas_tol(j)) up = 0.0;
    } else {
      const int i = j - n - num_lin_con;
      const double rho = nlin.rho(i);
      if (!row_finite(point, i)) {
        // A row that cannot be linearised counts as violated, with a weight
        // that cannot spoil the others.
        nlin.nlin_viol(i) = std::numeric_limits<double>::quiet_NaN();
      } else if (point.bl(j) > -big && lo > 0.0) {
        nlin.nlin_viol(i) = lo;
        weight = rho > 0.0 ? lo * rho : lo;
        wmax = std::max(wmax, weight);
      } else if (point.bu(j) < big && up < 0.0) {
        nlin.nlin_viol(i) = up;
        weight = rho > 0.0 ? -up * rho : -up;
        wmax = std::max(wmax, weight);
      } else {
        nlin.nlin_viol(i) = 0.0;
      }
    }
    qp.infeas_weights(j) = weight;
    qp.qp_lower(j) = lo;
    qp.qp_upper(j) = up;
  }

  const vector_view weights = qp.infeas_weights.sub(1, ntot);
  if (wmax > 0.0) blas::dscal(ntot, 1.0 / wmax, weights.data(), weights.inc());
  double wbig = 0.0, wsmall = 0.0;
  abs_max_min(weights, wbig, wsmall);
  const double floor = wbig * weight_floor;
  for (int j = 1; j <= ntot; ++j) {
    if (weights(j) < floor) weights(j) = floor;
  }
}

// Step 6: the Jacobian into the QP's rows, the copy of qp_a, the norms of
// the nonlinear rows, and all row norms into the work area. A row that
// cannot be linearised (its value or Jacobian row not finite) is left out
// of the QP as a row of zeros after the copy: the QP can neither enter it
// into the factors nor step towards it.
void nonlinear_rows(const qp_sub_point& point, const qp_sub_arrays& qp, vector_view anorm) {
  const int n = point.x.size();
  const int num_lin_con = point.lin_ax.size();
  const int num_nlin_con = point.con_f.size();
  const int ncqp = num_lin_con + num_nlin_con;
  trap_copy("General", point.con_jac.block(1, 1, num_nlin_con, n),
            qp.qp_a.block(num_lin_con + 1, 1, num_nlin_con, n));
  trap_copy("General", qp.qp_a.block(1, 1, ncqp, n), qp.qp_a_copy.block(1, 1, ncqp, n));
  for (int i = 1; i <= num_nlin_con; ++i) {
    if (!row_finite(point, i)) real_fill(qp.qp_a.row(num_lin_con + i), 0.0);
  }
  for (int i = num_lin_con + 1; i <= ncqp; ++i) {
    const vector_view row = qp.qp_a.row(i);
    qp.row_norms(i) = blas::dnrm2(n, row.data(), row.inc());
  }
  blas::dcopy(ncqp, qp.row_norms.data(), qp.row_norms.inc(), anorm.data(), anorm.inc());
}

// Steps 7 to 9: the linear rows of the working set move to its front (those
// before the first nonlinear row keep their places, and with them their
// part of the factors); the nonlinear rows follow in decreasing order of
// their residuals (s, held in `key`). The working set is cut back to the
// rows before readd_first; returns the old nactive (`last`) and sets
// lin_active and readd_first.
int reorder_working_set(working_set& ws, int num_lin_con, int& lin_active, int& readd_first,
                        vec_view<const int> istate, const qp_sub_arrays& qp,
                        solver_state& state, vector_view key) {
  const int n = ws.n();
  const int nactive = ws.nactive;
  const int_vector_view active_list = ws.active_list;
  const int ncqp = qp.qp_a.rows();

  // 7.
  lin_active = 0;
  state.row_norm_max = 0.0;
  readd_first = nactive + 1;
  for (int k = 1; k <= nactive; ++k) {
    const int i = active_list(k);
    state.row_norm_max = std::max(state.row_norm_max, qp.row_norms(i));
    if (i <= num_lin_con) {
      lin_active += 1;
      if (lin_active != k) std::swap(active_list(lin_active), active_list(k));
    } else if (readd_first == nactive + 1) {
      readd_first = k;
    }
  }
  if (nactive <= 1) {
    double smallest = 0.0;
    abs_max_min(qp.row_norms.sub(1, ncqp), state.row_norm_max, smallest);
  }

  // 8. Insertion sort of the nonlinear rows, largest residual first; a row
  //    passes its predecessor only when strictly larger.
  for (int k = lin_active + 1; k <= nactive; ++k) {
    const int j = n + active_list(k);
    key(k) = std::fabs(istate(j) == 1 ? qp.qp_lower(j) : qp.qp_upper(j));
  }
  for (int k = lin_active + 2; k <= nactive; ++k) {
    const double s = key(k);
    const int entry = active_list(k);
    int l = k - 1;
    for (; l >= lin_active + 1 && s > key(l); --l) {
      key(l + 1) = key(l);
      active_list(l + 1) = active_list(l);
    }
    key(l + 1) = s;
    active_list(l + 1) = entry;
  }

  // 9.
  const int last = nactive;
  ws.nactive = readd_first - 1;
  ws.nz = ws.nfree - ws.nactive;
  return last;
}

// Step 14: the multipliers of the active nonlinear rows get the sign of
// their bound (an equality keeps its own); counts of the final working set.
void clamp_nlin_mult(const working_set& ws, int num_lin_con, int num_nlin_con,
                     vec_view<const int> istate, vector_view clamda, qp_sub_result& result) {
  const int n = ws.n();
  result.nlin_active = 0;
  if (ws.nactive > 0 && num_nlin_con > 0) {
    for (int k = 1; k <= ws.nactive; ++k) {
      const int i = ws.active_list(k);
      if (i <= num_lin_con) continue;
      result.nlin_active += 1;
      const int j = n + i;
      if (istate(j) == 1) clamda(j) = std::max(clamda(j), 0.0);
      if (istate(j) == 2) clamda(j) = std::min(clamda(j), 0.0);
    }
  }
  result.lin_active = ws.nactive - result.nlin_active;
}

// After an infeasible QP: the null-space part of the step becomes the
// minimiser of the QP objective on the final working set, with the
// range-space part kept, and dx, res, g_dx, qp_curv, dx_norm and qp_a_dx
// follow. On entry res = R dxQ for the QP's step. In dxQ = (z, y) the
// objective's gradient in z is gq(1 .. nz) + R11' res(1 .. nz), so the
// minimiser is z + dz with dz = -R11^-1 (R11^-T gq(1 .. nz) + res(1 .. nz));
// the QP's z is in general not zero (phase 1 moves along Z as well), and dz
// alone would not be the minimiser.
void infeasible_step(const working_set& ws, int nrank, const_matrix_view qp_a, vector_view dx,
                     vector_view res, const_vector_view gq, const_matrix_view r,
                     qp_sub_result& result, vector_view qp_a_dx, vector_view work) {
  const int n = ws.n();
  const int nz = ws.nz;
  const int ldr = r.ld();
  // dxQ := Q'dx, held in dx.
  zy_product(6, ws, dx, work);
  // dxQ(1 .. nz) += dz, dz formed in work.
  blas::dcopy(nz, gq.data(), gq.inc(), work.data(), work.inc());
  blas::dtrsv('U', 'T', 'N', nz, r.data(), ldr, work.data(), work.inc());
  blas::daxpy(nz, 1.0, res.data(), res.inc(), work.data(), work.inc());
  blas::dtrsv('U', 'N', 'N', nz, r.data(), ldr, work.data(), work.inc());
  blas::daxpy(nz, -1.0, work.data(), work.inc(), dx.data(), dx.inc());
  // res := R dxQ.
  blas::dcopy(nrank, dx.data(), dx.inc(), res.data(), res.inc());
  blas::dtrmv('U', 'N', 'N', nrank, r.data(), ldr, res.data(), res.inc());
  if (nrank < n) {
    blas::dgemv('N', nrank, n - nrank, 1.0, r.ptr(1, nrank + 1), ldr, dx.ptr(nrank + 1),
                dx.inc(), 1.0, res.data(), res.inc());
  }
  result.g_dx = blas::ddot(n, gq.data(), gq.inc(), dx.data(), dx.inc());
  result.qp_curv = blas::ddot(n, res.data(), res.inc(), res.data(), res.inc());
  // dx := Q dxQ.
  zy_product(3, ws, dx, work);
  result.dx_norm = blas::dnrm2(n, dx.data(), dx.inc());
  const int ncqp = qp_a.rows();
  if (ncqp > 0) {
    blas::dgemv('N', ncqp, n, 1.0, qp_a.data(), qp_a.ld(), dx.data(), dx.inc(), 0.0,
                qp_a_dx.data(), qp_a_dx.inc());
  }
}

// Before the working set is cleared for a cold re-solve: gq and r, held in
// the basis Q of the working set ws, are re-expressed in the basis of the
// cleared one, Q0 = P' (ZY the identity, every variable free, var_perm
// kept): gq := Q0'Q gq and r := the triangular factor of r Q'Q0, so that
// Q0 gq = Q gq and Q0 r'r Q0' = Q r'r Q'. The QP that the cold start solves
// is then the one of the first solve. While ZY is the identity Q = P'
// already and nothing changes. row, work and zeta have n elements.
void rebase_for_cold_start(const working_set& ws, vector_view gq, matrix_view r, vector_view row,
                           vector_view work, vector_view zeta) {
  if (ws.zy_identity) return;
  const int n = ws.n();
  working_set cold = ws;
  cold.nactive = 0;
  cold.nfree = n;
  cold.nz = n;
  cold.zy_identity = true;
  zy_product(3, ws, gq, work);
  zy_product(6, cold, gq, work);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) row(j) = j >= i ? r(i, j) : 0.0;
    zy_product(3, ws, row, work);
    zy_product(6, cold, row, work);
    for (int j = 1; j <= n; ++j) r(i, j) = row(j);
  }
  int ifail = 1;
  qr_factor(r.block(1, 1, n, n), zeta.sub(1, n), ifail);
  assert(ifail == 0);
  for (int j = 1; j < n; ++j) real_fill(r.col(j, j + 1, n - j), 0.0);
}

// The step quantities after the QP: res := R dxQ, hess_step := R'R dxQ,
// qp_curv, and with nonlinear constraints the slacks, the slack and
// multiplier steps and the multiplier estimates; after an infeasible QP the
// step on the final working set, no multipliers and positive penalties for
// the violated rows.
void step_quantities(const working_set& ws, int nrank, double qp_obj, vec_view<const int> istate,
                     const qp_sub_point& point, const qp_sub_arrays& qp, const qp_sub_nlin& nlin,
                     const_matrix_view r, vector_view res, vector_view hess_step,
                     const_vector_view gq, qp_sub_result& result, double big,
                     nlp_options& nlp_opts, vector_view work) {
  const int n = ws.n();
  const int num_lin_con = point.lin_ax.size();
  const int num_nlin_con = point.con_f.size();
  const int ntot = n + num_lin_con + num_nlin_con;

  // 1 to 3.
  blas::dscal(n, -1.0, res.data(), res.inc());
  blas::daxpy(n, -1.0, gq.data(), gq.inc(), hess_step.data(), hess_step.inc());
  result.qp_curv = 2.0 * qp_obj;
  // 4.
  if (num_nlin_con == 0) return;

  // 5. An infeasible QP.
  if (result.ninf > 0) {
    result.qp_feasible = false;
    real_fill(qp.clamda.sub(1, ntot), 0.0);
    if (ws.nz > 0) {
      infeasible_step(ws, nrank, qp.qp_a, qp.dx, res, gq, r, result, qp.qp_a_dx, work);
    }
    // hess_step := R'R dxQ = R' res.
    blas::dcopy(nrank, res.data(), res.inc(), hess_step.data(), hess_step.inc());
    blas::dtrmv('U', 'T', 'N', nrank, r.data(), r.ld(), hess_step.data(), hess_step.inc());
    if (nrank < n) {
      blas::dgemv('T', nrank, n - nrank, 1.0, r.ptr(1, nrank + 1), r.ld(), res.data(),
                  res.inc(), 0.0, hess_step.ptr(nrank + 1), hess_step.inc());
    }
  }

  // 6. Slacks, slack step, multiplier step.
  for (int i = 1; i <= num_nlin_con; ++i) {
    const int j = n + num_lin_con + i;
    if (!result.qp_feasible && nlin.nlin_viol(i) != 0.0 && !(nlin.rho(i) > 0.0)) {
      nlin.rho(i) = 1.0;
    }
    bool fail = false;
    const double q = safe_div(nlin.nlin_mult(i), nlp_opts.penalty_scale * nlin.rho(i), fail);
    const double c = point.con_f(i);
    double slack;
    if (point.bl(j) > -big && qp.qp_lower(j) >= -q) {
      slack = point.bl(j);
    } else if (point.bu(j) < big && qp.qp_upper(j) <= -q) {
      slack = point.bu(j);
    } else {
      slack = c - q;
    }
    nlin.nlin_slack(i) = slack;
    nlin.nlin_resid(i) = c - slack;
    nlin.slack_step(i) = nlin.nlin_resid(i) + qp.qp_a_dx(num_lin_con + i);
    if (result.qp_feasible) {
      nlin.mult_step(i) = qp.clamda(j) - nlin.nlin_mult(i);
      if (!(nlin.mult_step(i) * nlin.nlin_resid(i) < 0.0)) {
        nlin.nlin_mult(i) = qp.clamda(j);
        nlin.mult_step(i) = 0.0;
      }
    } else {
      nlin.mult_step(i) = 0.0;
      if (istate(j) < 0 || nlin.nlin_viol(i) != 0.0) nlin.slack_step(i) = 0.0;
    }
  }

  // 7.
  if (!result.qp_feasible) {
    nlp_opts.penalty_norm = blas::dnrm2(num_nlin_con, nlin.rho.data(), nlin.rho.inc());
  }
}

}  // namespace

void sqp_qp_start(const working_set& ws, int nrank, vec_view<const int> istate,
                  double& dx_norm, double& g_dx, const_matrix_view qp_a, vector_view qp_a_dx,
                  const_vector_view qp_lower, const_vector_view qp_upper, vector_view res,
                  vector_view res_rhs, vector_view dx, const_vector_view gq,
                  const_matrix_view r, vector_view work) {
  const int n = ws.n();
  const int nactive = ws.nactive;
  const int nfree = ws.nfree;
  const int nz = ws.nz;
  const int ncqp = qp_a.rows();
  const int ldr = r.ld();
  assert(nrank >= 0 && nrank <= n && dx.size() >= n && work.size() >= n);
  const vector_view b = work;  // dxQ = (0, b(nz + 1 .. n))

  // 1.
  g_dx = 0.0;
  real_fill(dx.sub(1, n), 0.0);
  real_fill(res.sub(1, nrank), 0.0);
  real_fill(res_rhs.sub(1, nrank), 0.0);

  // 2. Nothing fixed and no row in the working set: dx = 0.
  if (nactive + ws.nfixed() > 0) {
    // 3. The fixed variables on their bounds.
    for (int p = nfree + 1; p <= n; ++p) {
      const int j = ws.var_perm(p);
      if (istate(j) <= 3) {
        b(p) = istate(j) == 2 ? qp_upper(j) : qp_lower(j);
        dx(j) = b(p);
      } else {
        b(p) = 0.0;
      }
    }
    // 4. and 5. The rows of the working set on their bounds: T y = (bound -
    //    row dx_fixed).
    if (nactive > 0) {
      for (int k = 1; k <= nactive; ++k) {
        const int i = ws.active_list(k);
        const int j = n + i;
        const const_vector_view row = qp_a.row(i);
        const double bound = istate(j) == 2 ? qp_upper(j) : qp_lower(j);
        b(nz + k) = bound - blas::ddot(n, row.data(), row.inc(), dx.data(), dx.inc());
      }
      t_solve(1, ws.t_block(), b.sub(nz + 1, nactive));
    }
    // 6. dxQ and g_dx.
    real_fill(b.sub(1, nz), 0.0);
    g_dx = blas::ddot(n - nz, b.ptr(nz + 1), b.inc(), gq.ptr(nz + 1), gq.inc());
    // 7. res := -R dxQ.
    if (nz < n) {
      if (nz > 0) {
        blas::dgemv('N', nz, n - nz, -1.0, r.ptr(1, nz + 1), ldr, b.ptr(nz + 1), b.inc(), 1.0,
                    res.data(), res.inc());
      }
      if (nz < nrank) {
        const int m = nrank - nz;
        blas::dcopy(m, b.ptr(nz + 1), b.inc(), res.ptr(nz + 1), res.inc());
        blas::dscal(m, -1.0, res.ptr(nz + 1), res.inc());
        blas::dtrmv('U', 'N', 'N', m, r.ptr(nz + 1, nz + 1), ldr, res.ptr(nz + 1), res.inc());
        if (nrank < n) {
          blas::dgemv('N', m, n - nrank, -1.0, r.ptr(nz + 1, nrank + 1), ldr, b.ptr(nrank + 1),
                      b.inc(), 1.0, res.ptr(nz + 1), res.inc());
        }
      }
    }
    // 8. dx := Q dxQ (Y columns and the fixed part); b, copied, serves as work.
    blas::dcopy(n, b.data(), b.inc(), dx.data(), dx.inc());
    zy_product(2, ws, dx, b);
  }
  dx_norm = blas::dnrm2(n, dx.data(), dx.inc());
  if (ncqp > 0) {
    blas::dgemv('N', ncqp, n, 1.0, qp_a.data(), qp_a.ld(), dx.data(), dx.inc(), 0.0,
                qp_a_dx.data(), qp_a_dx.inc());
  }
}

void sqp_qp_sub(qp_sub_result& result, working_set& ws, int major_iter, int& minor_iter,
                int_vector_view istate, const qp_sub_point& point, const qp_sub_arrays& qp,
                const qp_sub_nlin& nlin, matrix_view r, vector_view work, int& needed_size,
                solver_state& state, qp_options& qp_opts, nlp_options& nlp_opts) {
  const int n = point.x.size();
  const int num_lin_con = point.lin_ax.size();
  const int num_nlin_con = point.con_f.size();
  const int ncqp = num_lin_con + num_nlin_con;
  const int ntot = n + ncqp;
  const int nrank = nlp_opts.n;
  assert(ws.n() == n && nrank == n && istate.size() >= ntot && qp.qp_a.rows() == ncqp);
  assert(r.rows() >= n && r.cols() >= n && work.inc() == 1);
  const qp_work_locs& locs = qp_opts.qp_work_locs;
  const vector_view anorm(work.ptr(locs(2)), ncqp);
  const vector_view res(work.ptr(locs(5)), n);
  const vector_view res_rhs(work.ptr(locs(6)), n);
  const vector_view hess_step(work.ptr(locs(8)), n);
  const vector_view gq(work.ptr(locs(9)), n);
  const vector_view ws_work(work.ptr(locs(10)), n);
  const vector_view inf_weight(work.ptr(locs(13)), ntot);
  const int_vector_view states = istate.sub(1, ntot);

  // 1.
  result.qp_feasible = true;
  needed_size = 0;
  qp_opts.problem_kind = 4;
  const double big = qp_opts.inf_bound;
  nlp_internal::gated_array<double> private_work;
  if (!private_work.allocate(n)) {
    needed_size = n;
    return;
  }
  const vector_view w = private_work.vec();

  // What the finiteness of the data decides at the end.
  bool constraints_finite = all_finite(point.x) && all_finite(point.lin_ax);
  for (int i = 1; i <= num_nlin_con; ++i) {
    constraints_finite = constraints_finite && row_finite(point, i);
  }
  const bool model_finite = all_finite(gq) && upper_finite(r.block(1, 1, n, n)) &&
                            all_finite(nlin.rho) && all_finite(nlin.nlin_mult);

  // 2. The debug line.
  if (qp_opts.minor_print_level > 0) {
    const std::string recs[] = {"", " Start of major itn" + fmt_i(major_iter, 6), ""};
    put_records(state.summary_unit, recs);
  }

  // 3. to 5. Bounds and weights.
  qp_bounds_and_weights(point, qp, nlin, big);
  blas::dcopy(ntot, qp.infeas_weights.data(), qp.infeas_weights.inc(), inf_weight.data(),
              inf_weight.inc());

  // 6. to 10. The nonlinear rows at x, and the working set rebuilt for them.
  if (num_nlin_con > 0) {
    nonlinear_rows(point, qp, anorm);
    int readd_first = 0;
    const int last =
        reorder_working_set(ws, num_lin_con, result.lin_active, readd_first, states, qp, state,
                            qp.dx);
    if (readd_first <= last) {
      int rejected = 0, nart = 0, n_rejected = 0;
      qp_add_list(ws, false, rejected, readd_first, last, nart, nrank, n_rejected, states,
                  readd_cond_max, qp.qp_a, r, matrix_view(res.data(), n, 0, n),
                  matrix_view(gq.data(), n, 1, n), ws_work, w, qp.dx,
                  qp_opts.minor_print_level, state);
    }
  }

  // 12. and 13. Start point and solve, a second time from a cold start
  //     when a bound or linear row is still violated.
  double qp_obj = 0.0, sinf = 0.0;
  int nzr = 0;
  for (int qp_solve_count = 1;;) {
    if (qp_solve_count == 1) {
      sqp_qp_start(ws, nrank, states, result.dx_norm, result.g_dx, qp.qp_a, qp.qp_a_dx,
                   qp.qp_lower, qp.qp_upper, res, res_rhs, qp.dx, gq, r, w);
    }
    qp_solve("QP subproblem", false, {}, true, ws, result.inform, minor_iter, n + num_lin_con,
             ncqp, nrank, nzr, states, result.g_dx, qp_obj, 0.0, sinf, result.ninf,
             result.dx_norm, qp.qp_lower, qp.qp_upper, qp.qp_a, qp.clamda, qp.qp_a_dx,
             point.feas_tol, r, qp.dx, work, state, qp_opts, needed_size);
    if (needed_size != 0) return;

    bool bound_violated = false;
    for (int j = 1; j <= n + num_lin_con && !bound_violated; ++j) {
      bound_violated = states(j) < 0;
    }
    if (!(result.ninf > 0 && bound_violated)) break;

    // The cold start: no constraint in the working set, Q = P', with gq and
    // r brought into that basis first (dx and res_rhs, both set afresh by
    // the start point, serve as work).
    rebase_for_cold_start(ws, gq, r, qp.dx, w, res_rhs);
    ws.nactive = 0;
    ws.zy_identity = true;
    qp_solve_count += 1;
    ws.nfree = n;
    ws.nz = n;
    int_fill(states, 0);
    sqp_qp_start(ws, nrank, states, result.dx_norm, result.g_dx, qp.qp_a, qp.qp_a_dx,
                 qp.qp_lower, qp.qp_upper, res, res_rhs, qp.dx, gq, r, w);
    if (qp_solve_count > max_qp_solves) break;
  }

  // Data that are not finite never give a feasible or optimal subproblem:
  // constraints that cannot be evaluated make it infeasible, an objective
  // model or a solution that is not finite leaves it without a minimiser.
  if (!constraints_finite) {
    result.ninf = std::max(result.ninf, 1);
    if (result.inform <= qp_weak_minimum) result.inform = qp_infeasible;
  } else if (!model_finite || !all_finite(qp.dx) || !std::isfinite(result.g_dx) ||
             !std::isfinite(qp_obj) || !all_finite(qp.clamda.sub(1, ntot))) {
    if (result.inform <= qp_weak_minimum) result.inform = qp_unbounded;
  }

  // 14.
  clamp_nlin_mult(ws, num_lin_con, num_nlin_con, states, qp.clamda, result);

  // The step quantities.
  step_quantities(ws, nrank, qp_obj, states, point, qp, nlin, r, res, hess_step, gq, result, big,
                  nlp_opts, w);
}

}  // namespace zol
