// A least-squares / QP problem set up for qp_solve the way the SQP driver
// sets up its feasible-point problem: the work array laid out by
// sqp_partition, row norms and unit infeasibility weights in it, then the
// crash, qp_fix_bounds, qp_add_list and qp_onto_ws, and the solve.
//
// The problem, in the natural order of the variables:
//   minimise   1/2 ||res_rhs(1 .. nrank) - R x||^2 + c'x   (c only with a linear term)
//   subject to bl(j) <= x(j) <= bu(j), j = 1 .. n,
//              bl(n + i) <= (A x)(i) <= bu(n + i), i = 1 .. m,
// with R upper trapezoidal (nrank x n), inf_bound 1e20 and one feasibility
// tolerance for every constraint. A few lines of data give a problem:
//   qp_fixture f(2);
//   f.set_r_identity(); f.res_rhs = {2, -3}; f.box(0, 1);
//   f.x = {0.5, 0.5};
//   f.run();
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/qp/crash.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/qp_solve.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/qp/working_set.hpp"
#include "numlib/qp/ws_check.hpp"
#include "tests/linalg/dense.hpp"

namespace zol::test {

inline constexpr double qp_inf = 1.0e20;

struct qp_fixture {
  // The problem.
  int n = 0;
  int m = 0;
  dense a;                     // m x n
  std::vector<double> bl, bu;  // n + m
  dense r;                     // n x n; rows 1 .. nrank in use (natural order, kept)
  int nrank = 0;
  std::vector<double> res_rhs;  // n (entries 1 .. nrank used)
  std::vector<double> c;        // n; empty: no linear term
  std::vector<double> x;        // start point, then the solution
  std::string title = "QP subproblem";
  double feas_tol_value = 1.0e-8;
  std::vector<double> feas_tol;  // per constraint; filled from feas_tol_value when empty
  double res_fixed_norm = 0.0;
  bool cold = true;  // cold crash; false keeps istate's 0, 1, 2

  // Options and state.
  qp_options options;
  solver_state state;

  // Results.
  int inform = -1, iter = -1, nzr = -1, ninf = -1, needed_size = -1;
  double obj_linear = 0.0, obj_quad = 0.0, sinf = 0.0, xnorm = 0.0;
  std::vector<int> istate;      // n + m
  std::vector<double> clamda;   // n + m
  std::vector<double> ax;       // m
  bool onto_ws_failed = false;  // qp_onto_ws failed before the solve
  int n_rejected = 0;           // rows the crash chose that qp_add_list refused

  // Work arrays: the partition of the SQP driver, and the factor r that the
  // solver transforms (a copy of r made by prepare).
  std::vector<double> work;
  dense r_work;
  std::vector<int> active_list, var_perm;
  working_set ws;

  qp_fixture(int n_, int m_ = 0)
      : n(n_),
        m(m_),
        a(m_, n_),
        bl(static_cast<std::size_t>(n_ + m_), -qp_inf),
        bu(static_cast<std::size_t>(n_ + m_), qp_inf),
        r(n_, n_),
        res_rhs(static_cast<std::size_t>(n_), 0.0),
        x(static_cast<std::size_t>(n_), 0.0),
        istate(static_cast<std::size_t>(n_ + m_), 0) {
    options.inf_bound = qp_inf;
    options.inf_step = qp_inf;
    options.crash_tol = 0.01;
    options.rank_tol = 8.881784197001252e-14;  // 1 / the default Hessian condition limit
    options.feas_iter_lim = 1000;
    options.minor_iter_lim = 1000;
    options.minor_print_level = 0;
    state.print_unit = -1;
    state.summary_unit = -1;
  }
  qp_fixture(const qp_fixture&) = delete;
  qp_fixture& operator=(const qp_fixture&) = delete;

  int ntot() const { return n + m; }
  bool linear_term() const { return !c.empty(); }

  // R := I (nrank = n).
  void set_r_identity() {
    nrank = n;
    for (int j = 1; j <= n; ++j) r(j, j) = 1.0;
  }
  // The same bounds on every variable.
  void box(double lower, double upper) {
    for (int j = 0; j < n; ++j)
      bl[static_cast<std::size_t>(j)] = lower, bu[static_cast<std::size_t>(j)] = upper;
  }
  // Bounds of general row i.
  void row_bounds(int i, double lower, double upper) {
    bl[static_cast<std::size_t>(n + i - 1)] = lower;
    bu[static_cast<std::size_t>(n + i - 1)] = upper;
  }

  // Views of the work array's sub-arrays.
  vector_view work_vec(int entry, int len) {
    return {work.data() + options.qp_work_locs(entry) - 1, len};
  }
  vector_view gq() { return work_vec(8, n); }
  vector_view cq() { return work_vec(9, n); }
  vector_view res() { return work_vec(5, n); }
  vector_view res_rhs_q() { return work_vec(6, n); }
  matrix_view a_view() { return m > 0 ? a.view() : matrix_view(a.data.data(), 0, n, 1); }
  matrix_view r_view() { return r_work.view(); }

  // Lays out the work array and builds the start: crash, qp_fix_bounds,
  // qp_add_list, the linear term in the Q basis, qp_onto_ws.
  void prepare() {
    const int nt = ntot();
    if (feas_tol.empty()) feas_tol.assign(static_cast<std::size_t>(nt), feas_tol_value);

    // The partition and the factor arrays.
    const factor_dims dims = sqp_factor_dims(n, m, 0);
    state.ldt = dims.ldt;
    state.ncolt = dims.ncolt;
    state.ldzy = dims.ldzy;
    int int_len = 0, real_len = 0;
    nlp_work_locs nlp_locs;
    sqp_partition(n, m, 0, nt, int_len, real_len, options.qp_work_locs, nlp_locs, dims.ldt,
                  dims.ldzy, dims.ncolt);
    work.assign(static_cast<std::size_t>(real_len) + 1, 0.0);
    state.t_diag_max = 0.0;
    state.t_diag_min = 0.0;
    state.row_norm_max = 0.0;

    // Row norms, unit weights.
    const vector_view anorm = work_vec(2, m);
    for (int i = 1; i <= m; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum += a(i, j) * a(i, j);
      anorm(i) = std::sqrt(sum);
      state.row_norm_max = std::max(state.row_norm_max, anorm(i));
    }
    real_fill(work_vec(13, nt), 1.0);

    // The objective in the Q basis of a cold start (Q = I).
    r_work = r;
    for (int i = 1; i <= n; ++i) {
      res_rhs_q()(i) = i <= nrank ? res_rhs[static_cast<std::size_t>(i - 1)] : 0.0;
      res()(i) = res_rhs_q()(i);
    }

    // The working set.
    active_list.assign(static_cast<std::size_t>(std::max(m, 1)), 0);
    var_perm.resize(static_cast<std::size_t>(n));
    std::iota(var_perm.begin(), var_perm.end(), 1);
    ws = working_set{};
    ws.zy_identity = true;
    ws.active_list = {active_list.data(), static_cast<int>(active_list.size())};
    ws.var_perm = {var_perm.data(), n};
    ws.t = {work.data() + options.qp_work_locs(11) - 1, dims.ldt, dims.ncolt, dims.ldt};
    ws.zy = {work.data() + options.qp_work_locs(12) - 1, dims.ldzy, dims.ldzy, dims.ldzy};

    ax.assign(static_cast<std::size_t>(m), 0.0);
    for (int i = 1; i <= m; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum += a(i, j) * x[static_cast<std::size_t>(j - 1)];
      ax[static_cast<std::size_t>(i - 1)] = sum;
    }
    std::vector<double> w(static_cast<std::size_t>(n)), w2(static_cast<std::size_t>(n));
    std::vector<double> cs(static_cast<std::size_t>(n)), sn(static_cast<std::size_t>(n));
    const vector_view xv(x.data(), n), wv(w.data(), n), w2v(w2.data(), n);
    const vector_view cv(cs.data(), n), sv(sn.data(), n);
    const int_vector_view states(istate.data(), nt);
    const const_vector_view blv(bl.data(), nt), buv(bu.data(), nt);

    // Crash, bounds into the factors, general rows into the factors.
    int nart = 0, rejected = 0, nactive_crash = 0;
    qp_crash(cold, false, nactive_crash, nart, ws.nfree, states, ws.active_list, options.inf_bound,
             options.crash_tol, a_view(), {ax.data(), m}, blv, buv, xv, wv, w2v);
    ws.nz = ws.nfree;
    const matrix_view res_pair(work.data() + options.qp_work_locs(5) - 1, n, nrank > 0 ? 2 : 0, n);
    const matrix_view gq_only(work.data() + options.qp_work_locs(8) - 1, n, 1, n);
    qp_fix_bounds(ws, rejected, nrank, states, cond_max, a_view(), r_view(), res_pair, gq_only, wv,
                  cv, sv, options.minor_print_level, state);
    if (m > 0) {
      ws.nactive = 0;
      qp_add_list(ws, false, rejected, 1, nactive_crash, nart, nrank, n_rejected, states, cond_max,
                  a_view(), r_view(), res_pair, gq_only, wv, cv, sv, options.minor_print_level,
                  state);
    }

    // The linear term in the Q basis.
    if (linear_term()) {
      for (int j = 1; j <= n; ++j) cq()(j) = c[static_cast<std::size_t>(j - 1)];
      zy_product(6, ws, cq(), wv);
    }

    // Onto the working set.
    std::vector<double> wn(static_cast<std::size_t>(nt) + static_cast<std::size_t>(n));
    int max_err_index = 0;
    double max_err = 0.0;
    qp_onto_ws(linear_term(), onto_ws_failed, ws, m, nrank, states, max_err_index, max_err,
               obj_linear, xnorm, a_view(), {ax.data(), m}, blv, buv, cq(), res(), res_rhs_q(),
               {feas_tol.data(), nt}, r_view(), xv, wv, {wn.data(), std::max(nt, n)});
  }

  // One solve from the present state (the working set and factors as they
  // stand, x, ax and the work array).
  void solve() {
    const int nt = ntot();
    clamda.assign(static_cast<std::size_t>(nt), -99.0);
    qp_solve(title, false, {}, linear_term(), ws, inform, iter, 0, m, nrank, nzr,
             {istate.data(), nt}, obj_linear, obj_quad, res_fixed_norm, sinf, ninf, xnorm,
             {bl.data(), nt}, {bu.data(), nt}, a_view(), {clamda.data(), nt}, {ax.data(), m},
             {feas_tol.data(), nt}, r_view(), {x.data(), n},
             {work.data(), static_cast<int>(work.size())}, state, options, needed_size);
  }

  void run() {
    prepare();
    solve();
  }

  // The objective at x in the natural order.
  double objective() const {
    double f = 0.5 * res_fixed_norm * res_fixed_norm;
    for (int i = 1; i <= nrank; ++i) {
      double ri = res_rhs[static_cast<std::size_t>(i - 1)];
      for (int j = i; j <= n; ++j) ri -= r(i, j) * x[static_cast<std::size_t>(j - 1)];
      f += 0.5 * ri * ri;
    }
    for (int j = 0; j < static_cast<int>(c.size()); ++j)
      f += c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
    return f;
  }
  // The gradient at x in the natural order: R'(R x - res_rhs) + c.
  std::vector<double> gradient() const {
    std::vector<double> g(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= nrank; ++i) {
      double ri = -res_rhs[static_cast<std::size_t>(i - 1)];
      for (int j = i; j <= n; ++j) ri += r(i, j) * x[static_cast<std::size_t>(j - 1)];
      for (int j = i; j <= n; ++j) g[static_cast<std::size_t>(j - 1)] += r(i, j) * ri;
    }
    for (int j = 0; j < static_cast<int>(c.size()); ++j)
      g[static_cast<std::size_t>(j)] += c[static_cast<std::size_t>(j)];
    return g;
  }
  // The residual invariant res = res_rhs - R Q'x (relative error).
  double residual_invariant() {
    return residual_error(ws, nrank, res(), res_rhs_q(), r_view(), {x.data(), n});
  }

  // The condition limit of the additions made while setting up (eps^-0.33).
  double cond_max = 146445.05976140217;
};

}  // namespace zol::test
