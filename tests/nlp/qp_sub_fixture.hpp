// A QP subproblem of a major iteration set up the way the major iteration
// holds it: the work array laid out by sqp_partition with T and ZY in it,
// a working set entered by the library's own qp_fix_bounds and qp_add_list,
// and r and gq put into the basis of that working set from the Hessian
// factor and the gradient in the natural order.
//
// The problem, at the point x, in the step d:
//   minimise   g'd + 1/2 d'H d,  H = hfac'hfac (hfac upper triangular)
//   subject to bl(j) <= x(j) + d(j) <= bu(j),            j = 1 .. n
//              bl(n+i) <= (a x)(i) + (a d)(i) <= bu(n+i), i = 1 .. m
//              bl(n+m+k) <= c(k) + (jac d)(k) <= bu(n+m+k), k = 1 .. p
// with inf_bound 1e20.
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/qp_sub.hpp"
#include "numlib/qp/crash.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/qp/working_set.hpp"
#include "tests/linalg/dense.hpp"
#include "tests/qp/qp_reference.hpp"

namespace zol::test {

inline constexpr double sub_inf = 1.0e20;

// Index of element i (1-based) and size of k elements in a std::vector.
inline std::size_t ix(int i) { return static_cast<std::size_t>(i - 1); }
inline std::size_t sz(int k) { return static_cast<std::size_t>(k); }

struct qp_sub_fixture {
  int n, m, p;

  // The problem at x, in the natural order.
  dense a;        // m x n linear rows
  dense jac;      // p x n Jacobian at x
  dense jac_old;  // p x n rows the previous working set was built from
  dense hfac;     // n x n upper-triangular factor of the Hessian
  std::vector<double> g, x, con_f, bl, bu, feas_tol, rho, nlin_mult;

  // Records.
  qp_options qp_opts;
  solver_state state;
  nlp_options nlp_opts;

  // The work area, the working set, r and the QP's arrays.
  std::vector<double> work;
  int ldqp = 1;
  std::vector<double> qp_a_store, qp_a_copy_store;
  std::vector<int> active_list, var_perm, istate;
  working_set ws;
  dense r;  // in the basis
  std::vector<double> lin_ax, row_norms, qp_a_dx, qp_lower, qp_upper, weights, clamda, dx;
  std::vector<double> nlin_viol, nlin_slack, nlin_resid, slack_step, mult_step;

  bool entered = false;  // a working set has been entered (else run starts cold)

  // Results.
  qp_sub_result result;
  int minor_iter = -1;
  int needed_size = -1;

  qp_sub_fixture(int n_, int m_, int p_)
      : n(n_), m(m_), p(p_), a(m_, n_), jac(p_, n_), jac_old(p_, n_), hfac(dense::identity(n_)),
        g(sz(n_), 0.0), x(sz(n_), 0.0), con_f(sz(p_), 0.0),
        bl(sz(n_ + m_ + p_), -sub_inf), bu(sz(n_ + m_ + p_), sub_inf),
        feas_tol(sz(n_ + m_ + p_), 1.0e-8), rho(sz(p_), 0.0),
        nlin_mult(sz(p_), 0.0), r(n_, n_) {
    qp_opts.inf_bound = sub_inf;
    qp_opts.inf_step = sub_inf;
    qp_opts.rank_tol = 8.881784197001252e-14;
    qp_opts.feas_iter_lim = 1000;
    qp_opts.minor_iter_lim = 1000;
    state.print_unit = -1;
    state.summary_unit = -1;
    nlp_opts.n = n;
    lay_out();
  }
  qp_sub_fixture(const qp_sub_fixture&) = delete;
  qp_sub_fixture& operator=(const qp_sub_fixture&) = delete;

  int ntot() const { return n + m + p; }
  int ncqp() const { return m + p; }

  // The sub-array of the work area at qp_work_locs entry `entry`.
  vector_view loc(int entry, int len) {
    return {work.data() + qp_opts.qp_work_locs(entry) - 1, len};
  }
  vector_view gq() { return loc(9, n); }
  vector_view res() { return loc(5, n); }
  vector_view hess_step() { return loc(8, n); }
  matrix_view qp_a() { return {qp_a_store.data(), ncqp(), n, ldqp}; }
  matrix_view qp_a_copy() { return {qp_a_copy_store.data(), ncqp(), n, ldqp}; }

  // The partition, the factor arrays and the QP's arrays.
  void lay_out() {
    const int L = ncqp();
    const factor_dims dims = sqp_factor_dims(n, m, p);
    state.ldt = dims.ldt;
    state.ncolt = dims.ncolt;
    state.ldzy = dims.ldzy;
    int int_len = 0, real_len = 0;
    nlp_work_locs nlp_locs;
    sqp_partition(n, m, p, ntot(), int_len, real_len, qp_opts.qp_work_locs, nlp_locs, dims.ldt,
                  dims.ldzy, dims.ncolt);
    work.assign(ix(real_len + 2), 0.0);
    ldqp = std::max(1, L);
    qp_a_store.assign(sz(ldqp * n), 0.0);
    qp_a_copy_store.assign(sz(ldqp * n), -77.0);
    active_list.assign(sz(std::max(L, 1)), 0);
    var_perm.assign(sz(n), 0);
    istate.assign(sz(ntot()), 0);
    const int nt = ntot();
    for (auto* v : {&qp_a_dx, &row_norms}) v->assign(sz(std::max(L, 1)), 0.0);
    for (auto* v : {&qp_lower, &qp_upper, &weights, &clamda}) v->assign(sz(nt), 0.0);
    dx.assign(sz(n), 0.0);
    lin_ax.assign(sz(m), 0.0);
    for (auto* v : {&nlin_viol, &nlin_slack, &nlin_resid, &slack_step, &mult_step}) {
      v->assign(sz(p), 0.0);
    }
    ws.active_list = {active_list.data(), std::max(L, 1)};
    ws.var_perm = {var_perm.data(), n};
    ws.t = {work.data() + qp_opts.qp_work_locs(11) - 1, dims.ldt, dims.ncolt, dims.ldt};
    ws.zy = {work.data() + qp_opts.qp_work_locs(12) - 1, dims.ldzy, dims.ldzy, dims.ldzy};
  }

  // The rows of qp_a: a, then the Jacobian the factors are built from.
  void load_rows(const dense& jrows) {
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= m; ++i) qp_a()(i, j) = a(i, j);
      for (int k = 1; k <= p; ++k) qp_a()(m + k, j) = jrows(k, j);
    }
  }

  // Norms of the linear rows, set by the caller of sqp_qp_sub.
  void linear_row_norms() {
    for (int i = 1; i <= m; ++i) {
      double s = 0.0;
      for (int j = 1; j <= n; ++j) s += a(i, j) * a(i, j);
      row_norms[ix(i)] = std::sqrt(s);
      loc(2, m)(i) = row_norms[ix(i)];
    }
  }

  // Nothing in the working set, Q = I, r = hfac, gq = g. run() starts so
  // when no working set has been entered.
  void cold_start() { enter({}, {}); }

  // A working set from scratch: variables fixed as (j, state), then general
  // rows entered as (i, state) in that order (the nonlinear ones with the
  // rows of jac_old); r and gq follow into its basis.
  void enter(const std::vector<std::pair<int, int>>& fixed,
             const std::vector<std::pair<int, int>>& rows) {
    entered = true;
    std::iota(var_perm.begin(), var_perm.begin() + n, 1);
    std::fill(istate.begin(), istate.end(), 0);
    ws.zy_identity = true;
    ws.nactive = 0;
    ws.nfree = n - static_cast<int>(fixed.size());
    ws.nz = ws.nfree;
    for (const auto& [j, s] : fixed) istate[ix(j)] = s;
    load_rows(jac_old);
    state.row_norm_max = 0.0;
    for (int i = 1; i <= ncqp(); ++i) {
      double s = 0.0;
      for (int j = 1; j <= n; ++j) s += qp_a()(i, j) * qp_a()(i, j);
      state.row_norm_max = std::max(state.row_norm_max, std::sqrt(s));
    }
    std::vector<double> w(sz(n)), c(sz(n)), s(sz(n));
    const vector_view wv(w.data(), n), cv(c.data(), n), sv(s.data(), n);
    const matrix_view none(work.data(), n, 0, n);
    const int_vector_view states(istate.data(), ntot());
    int rejected = 0;
    qp_fix_bounds(ws, rejected, 0, states, 1.0e300, qp_a(), r.view(), none, none, wv, cv, sv, 0,
                  state);
    int k = 0;
    for (const auto& [i, st] : rows) {
      active_list[ix(++k)] = i;
      istate[ix(n + i)] = st;
    }
    if (k > 0) {
      int nart = 0, n_rejected = 0;
      qp_add_list(ws, false, rejected, 1, k, nart, 0, n_rejected, states, 1.0e300, qp_a(),
                  r.view(), none, none, wv, cv, sv, 0, state);
    }
    basis_from_natural();
  }

  // r := the triangular factor of hfac Q (so that r'r = Q'HQ), gq := Q'g.
  void basis_from_natural() {
    std::vector<double> v(sz(n)), w(sz(n));
    const vector_view vv(v.data(), n), wv(w.data(), n);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) v[ix(j)] = hfac(i, j);
      zy_product(6, ws, vv, wv);
      for (int j = 1; j <= n; ++j) r(i, j) = v[ix(j)];
    }
    int ifail = 1;
    qr_factor(r.view(), wv, ifail);
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) r(i, j) = 0.0;
    for (int j = 1; j <= n; ++j) gq()(j) = g[ix(j)];
    zy_product(6, ws, gq(), wv);
  }

  // One call of sqp_qp_sub at x with the Jacobian jac, from the working set
  // that the last call left or that was entered.
  void run(int major_iter = 1) {
    if (!entered) cold_start();
    const int nt = ntot();
    for (int i = 1; i <= m; ++i) {
      double s = 0.0;
      for (int j = 1; j <= n; ++j) s += a(i, j) * x[ix(j)];
      lin_ax[ix(i)] = s;
    }
    if (p == 0) load_rows(jac_old);
    linear_row_norms();
    qp_sub_point point{{x.data(), n},          {lin_ax.data(), m},  {con_f.data(), p},
                       jac.view(),             {bl.data(), nt},     {bu.data(), nt},
                       {feas_tol.data(), nt}};
    qp_sub_arrays qp{qp_a(),
                     qp_a_copy(),
                     {row_norms.data(), ncqp()},
                     {qp_a_dx.data(), ncqp()},
                     {qp_lower.data(), nt},
                     {qp_upper.data(), nt},
                     {weights.data(), nt},
                     {clamda.data(), nt},
                     {dx.data(), n}};
    qp_sub_nlin nlin{{nlin_mult.data(), p},  {rho.data(), p},        {nlin_viol.data(), p},
                     {nlin_slack.data(), p}, {nlin_resid.data(), p}, {slack_step.data(), p},
                     {mult_step.data(), p}};
    sqp_qp_sub(result, ws, major_iter, minor_iter, {istate.data(), nt}, point, qp, nlin,
               r.view(), {work.data(), static_cast<int>(work.size())}, needed_size, state,
               qp_opts, nlp_opts);
  }

  // --- Independent computations in the natural order ---

  dense hessian() const { return multiply(hfac, hfac, true, false); }

  // The constraint rows: identity, a, jac.
  dense all_rows() const {
    dense c(ntot(), n);
    for (int j = 1; j <= n; ++j) {
      c(j, j) = 1.0;
      for (int i = 1; i <= m; ++i) c(n + i, j) = a(i, j);
      for (int k = 1; k <= p; ++k) c(n + m + k, j) = jac(k, j);
    }
    return c;
  }

  // The value of constraint j at x.
  double value(int j) const {
    if (j <= n) return x[ix(j)];
    if (j <= n + m) {
      double s = 0.0;
      for (int l = 1; l <= n; ++l) s += a(j - n, l) * x[ix(l)];
      return s;
    }
    return con_f[ix(j - n - m)];
  }

  // The QP solved by an interior-point method that shares nothing with the
  // active-set solver.
  std::vector<double> reference_dx() const {
    std::vector<double> lo(sz(ntot())), hi(sz(ntot()));
    for (int j = 1; j <= ntot(); ++j) {
      lo[ix(j)] = bl[ix(j)] > -sub_inf ? bl[ix(j)] - value(j) : -sub_inf;
      hi[ix(j)] = bu[ix(j)] < sub_inf ? bu[ix(j)] - value(j) : sub_inf;
    }
    const reference_result ref = reference_qp(hessian(), g, all_rows(), lo, hi, sub_inf);
    return ref.converged ? ref.x : std::vector<double>{};
  }

  // g + H dx - sum_j clamda(j) c_j, largest element.
  double kkt_residual() const {
    const dense h = hessian(), c = all_rows();
    double worst = 0.0;
    for (int l = 1; l <= n; ++l) {
      double v = g[ix(l)];
      for (int j = 1; j <= n; ++j) v += h(l, j) * dx[ix(j)];
      for (int j = 1; j <= ntot(); ++j) v -= clamda[ix(j)] * c(j, l);
      worst = std::max(worst, std::fabs(v));
    }
    return worst;
  }

  // The row j of the constraints times dx.
  double row_dx(int j) const {
    const dense c = all_rows();
    double s = 0.0;
    for (int l = 1; l <= n; ++l) s += c(j, l) * dx[ix(l)];
    return s;
  }

  // Whether r and gq describe H and g in the basis of the working set:
  // the largest of |Q r'r Q' - H| and |Q gq - g|.
  double basis_error() {
    std::vector<double> v(sz(n)), w(sz(n));
    const vector_view vv(v.data(), n), wv(w.data(), n);
    dense rq(n, n);  // r Q'
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) v[ix(j)] = j >= i ? r(i, j) : 0.0;
      zy_product(3, ws, vv, wv);
      for (int j = 1; j <= n; ++j) rq(i, j) = v[ix(j)];
    }
    double err = max_diff(multiply(rq, rq, true, false), hessian());
    for (int j = 1; j <= n; ++j) v[ix(j)] = gq()(j);
    zy_product(3, ws, vv, wv);
    for (int j = 1; j <= n; ++j) err = std::max(err, std::fabs(v[ix(j)] - g[ix(j)]));
    return err;
  }

  // v (in the basis) times Q, in the natural order.
  std::vector<double> natural(const_vector_view v_basis) {
    std::vector<double> v(sz(n)), w(sz(n));
    for (int j = 1; j <= n; ++j) v[ix(j)] = v_basis(j);
    zy_product(3, ws, {v.data(), n}, {w.data(), n});
    return v;
  }
  // The largest element of g + H dx after projection out of the span of the
  // working set's normals (fixed variables and the rows of active_list): zero
  // when dx minimises the QP objective on that working set.
  double reduced_gradient() const {
    const dense h = hessian(), c = all_rows();
    std::vector<double> v(sz(n));
    for (int l = 1; l <= n; ++l) {
      double s = g[ix(l)];
      for (int j = 1; j <= n; ++j) s += h(l, j) * dx[ix(j)];
      v[ix(l)] = s;
    }
    std::vector<std::vector<double>> normals;
    for (int k = ws.nfree + 1; k <= n; ++k) {
      std::vector<double> e(sz(n), 0.0);
      e[ix(var_perm[ix(k)])] = 1.0;
      normals.push_back(e);
    }
    for (int k = 1; k <= ws.nactive; ++k) {
      std::vector<double> e(sz(n));
      for (int l = 1; l <= n; ++l) e[ix(l)] = c(n + active_list[ix(k)], l);
      normals.push_back(e);
    }
    // Gram-Schmidt, twice for accuracy.
    std::vector<std::vector<double>> basis;
    auto project_out = [&](std::vector<double>& u) {
      for (int pass = 0; pass < 2; ++pass) {
        for (const auto& b : basis) {
          double d = 0.0;
          for (int l = 0; l < n; ++l) d += b[sz(l)] * u[sz(l)];
          for (int l = 0; l < n; ++l) u[sz(l)] -= d * b[sz(l)];
        }
      }
    };
    for (auto u : normals) {
      project_out(u);
      double norm = 0.0;
      for (double e : u) norm += e * e;
      norm = std::sqrt(norm);
      if (norm > 1e-10) {
        for (double& e : u) e /= norm;
        basis.push_back(u);
      }
    }
    project_out(v);
    double worst = 0.0;
    for (double e : v) worst = std::max(worst, std::fabs(e));
    return worst;
  }
};

}  // namespace zol::test
