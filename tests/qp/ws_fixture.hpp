// A working set with its factors for the tests of the working-set routines:
// owned arrays larger than the orders in use (ldt, ldzy, ldr and lda padded),
// whose unused parts hold NaN so that a routine that reads them, or rotates
// more than the order it was given, spoils the invariants; the caller's side
// of an addition or deletion (the counts); and a dense reference formed in
// the test: Q = P' diag(ZY, I), the natural-order matrices Q R'R Q' and
// Q R' res, and the natural-order vectors Q gq, which no change of the
// working set may alter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"
#include "numlib/qp/ws_check.hpp"
#include "numlib/qp/ws_update.hpp"
#include "numlib/services/exits.hpp"
#include "tests/linalg/dense.hpp"

namespace zol::test {

inline constexpr double nan_fill = std::numeric_limits<double>::quiet_NaN();
inline constexpr double largest_double = std::numeric_limits<double>::max();

// What rows of r beyond nrank hold: large finite values, so that reading one
// spoils the invariants and writing one shows.
inline double r_sentinel(int i, int j) { return 1.0e10 + i + 100.0 * j; }
inline const double eps = machine_eps();

// A dense matrix m x n whose every element, in use or not, starts as NaN.
inline dense nan_dense(int m, int n, int ld) {
  dense d(m, n, ld, nan_fill);
  std::fill(d.data.begin(), d.data.end(), nan_fill);
  return d;
}

struct ws_storage {
  int n = 0;
  int m = 0;      // general rows
  int nrank = 0;  // rows of r in use
  int nzr = 0;    // the caller's Zr size
  dense a;        // m x n, lda = m + 2
  std::vector<int> active_list;
  std::vector<int> var_perm;
  dense t;    // ldt = n + 3 rows, n columns
  dense zy;   // ldzy = n + 2 rows, n columns
  dense r;    // n x n, ldr = n + 2; rows beyond nrank hold r_sentinel
  dense gq;   // n x ngq
  dense res;  // n x ncomp
  std::vector<double> w, c, s;
  solver_state state;
  working_set ws;

  // A cold start: zy_identity, nothing in the working set, var_perm a
  // random permutation (identity when `shuffle` is false), r a random upper
  // trapezoid of nrank rows, gq = Q' g and res random.
  ws_storage(int n_, int m_, int nrank_, int ngq, int ncomp, std::uint64_t seed,
             bool shuffle = true)
      : n(n_), m(m_), nrank(nrank_),
        a(m_, n_, m_ + 2, nan_fill),
        active_list(static_cast<std::size_t>(std::max(m_, 1)), 0),
        var_perm(static_cast<std::size_t>(n_)),
        t(nan_dense(n_, n_, n_ + 3)),
        zy(nan_dense(n_, n_, n_ + 2)),
        r(nan_dense(n_, n_, n_ + 2)),
        gq(n_, ngq, n_ + 1, nan_fill),
        res(n_, ncomp, n_ + 1, nan_fill),
        w(static_cast<std::size_t>(n_), nan_fill),
        c(static_cast<std::size_t>(n_), nan_fill),
        s(static_cast<std::size_t>(n_), nan_fill) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= m; ++i) a(i, j) = dist(gen);
    std::iota(var_perm.begin(), var_perm.end(), 1);
    if (shuffle) std::shuffle(var_perm.begin(), var_perm.end(), gen);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= std::min(j, nrank); ++i) r(i, j) = dist(gen) + (i == j ? 2.0 : 0.0);
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= nrank; ++i) r(i, j) = 0.0;
    for (int j = 1; j <= n; ++j)
      for (int i = nrank + 1; i <= r.ld; ++i)
        r.data[(i - 1) + static_cast<std::size_t>(j - 1) * r.ld] = r_sentinel(i, j);
    for (int j = 1; j <= gq.n; ++j)
      for (int i = 1; i <= n; ++i) gq(i, j) = dist(gen);
    for (int j = 1; j <= res.n; ++j)
      for (int i = 1; i <= n; ++i) res(i, j) = dist(gen);
    state.summary_unit = 9;
    state.t_diag_max = 0.0;
    state.t_diag_min = 1.0;
    for (int i = 1; i <= m; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum += a(i, j) * a(i, j);
      state.row_norm_max = std::max(state.row_norm_max, std::sqrt(sum));
    }
    ws.nactive = 0;
    ws.nfree = n;
    ws.nz = n;
    ws.zy_identity = true;
    ws.active_list = int_vector_view(active_list.data(), static_cast<int>(active_list.size()));
    ws.var_perm = int_vector_view(var_perm.data(), n);
    ws.t = t.view();
    ws.zy = zy.view();
  }
  ws_storage(const ws_storage&) = delete;
  ws_storage& operator=(const ws_storage&) = delete;

  matrix_view r_view() { return nrank > 0 ? r.view() : matrix_view(r.data.data(), 0, 0, r.ld); }
  vector_view wv() { return {w.data(), n}; }
  vector_view cv() { return {c.data(), n}; }
  vector_view sv() { return {s.data(), n}; }

  // Position of variable j in var_perm.
  int position(int j) const {
    return static_cast<int>(std::find(var_perm.begin(), var_perm.end(), j) - var_perm.begin()) + 1;
  }

  // The caller's side of an addition, as the active-set solver does it.
  int add_row(int row, double cond_max = largest_double, int print_level = 0) {
    int rejected = -7;
    qp_add(ws, rejected, 0, n + row, nrank, cond_max, a.view(), r_view(), res.view(), gq.view(),
           wv(), cv(), sv(), print_level, state);
    if (rejected == 0) {
      ws.active_list(ws.nactive + 1) = row;
      ws.nactive += 1;
      ws.nz -= 1;
      nzr = std::max(nzr - 1, 0);
    }
    return rejected;
  }
  int add_bound(int j, double cond_max = largest_double, int print_level = 0) {
    int rejected = -7;
    qp_add(ws, rejected, position(j), j, nrank, cond_max, a.view(), r_view(), res.view(),
           gq.view(), wv(), cv(), sv(), print_level, state);
    ws.nfree -= 1;
    ws.nz -= 1;
    nzr = std::max(nzr - 1, 0);
    return rejected;
  }
  // Deletes the general row at working-set position kdel.
  void delete_row(int kdel) {
    qp_delete(ws, nzr, nrank, n + ws.active_list(kdel), kdel, a.view(), r_view(), res.view(),
              gq.view(), cv(), sv(), state);
  }
  // Deletes the k-th fixed variable.
  void delete_bound(int k) {
    qp_delete(ws, nzr, nrank, var_perm[static_cast<std::size_t>(ws.nfree + k - 1)],
              ws.nactive + k, a.view(), r_view(), res.view(), gq.view(), cv(), sv(), state);
  }
  // Brings column p of Z into Zr.
  void delete_artificial(int p) {
    qp_delete(ws, nzr, nrank, -p, 0, a.view(), r_view(), res.view(), gq.view(), cv(), sv(),
              state);
  }

  // Q = P' diag(ZY, I), formed densely from var_perm and zy.
  dense q_matrix() const {
    dense q(n, n);
    for (int k = 1; k <= n; ++k) {
      if (k > ws.nfree) {
        q(var_perm[static_cast<std::size_t>(k - 1)], k) = 1.0;
        continue;
      }
      for (int i = 1; i <= ws.nfree; ++i) {
        const double z = ws.zy_identity ? (i == k ? 1.0 : 0.0) : zy(i, k);
        q(var_perm[static_cast<std::size_t>(i - 1)], k) = z;
      }
    }
    return q;
  }
  // Rows 1 .. nrank of r (n columns).
  dense r_used() const {
    dense rr(nrank, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= nrank; ++i) rr(i, j) = r(i, j);
    return rr;
  }
  // The rows of the working set over all variables.
  dense a_w() const {
    dense aw(ws.nactive, n);
    for (int i = 1; i <= ws.nactive; ++i)
      for (int j = 1; j <= n; ++j) aw(i, j) = a(active_list[static_cast<std::size_t>(i - 1)], j);
    return aw;
  }
};

// What no change of the working set may alter, in the natural order of the
// variables: H = Q R'R Q', g_k = Q gq(:, k), b_k = Q R' res(1 .. nrank, k);
// and the rows of res beyond nrank.
struct ws_reference {
  dense h;
  dense g;
  dense b;
  dense res_tail;

  explicit ws_reference(const ws_storage& f) {
    const dense q = f.q_matrix();
    const dense qr = multiply(q, f.r_used(), false, true);  // Q R'
    h = multiply(qr, qr, false, true);
    g = multiply(q, f.gq);
    dense res_top(f.nrank, f.res.n);
    for (int j = 1; j <= f.res.n; ++j)
      for (int i = 1; i <= f.nrank; ++i) res_top(i, j) = f.res(i, j);
    b = multiply(qr, res_top);
    res_tail = dense(f.n - f.nrank, f.res.n);
    for (int j = 1; j <= f.res.n; ++j)
      for (int i = f.nrank + 1; i <= f.n; ++i) res_tail(i - f.nrank, j) = f.res(i, j);
  }
};

// Relative size of a difference: |x - y| / max(1, |y|) over all elements.
inline double rel_diff(const dense& x, const dense& y) {
  return max_diff(x, y) / std::max(1.0, max_abs(y));
}

// Checks every invariant of the working set after a change: the library's
// own check, and the dense reference formed here.
inline void expect_invariants(const ws_storage& f, const ws_reference& ref,
                              const std::string& where, bool check_extremes = true) {
  SCOPED_TRACE(where);
  const int n = f.n;
  const double tol = 20.0 * n * eps;

  ws_check_data more;
  more.nrank = f.nrank;
  more.r = const_matrix_view(f.r.data.data(), f.nrank > 0 ? f.n : 0, f.nrank > 0 ? f.n : 0, f.r.ld);
  more.state = check_extremes ? &f.state : nullptr;
  EXPECT_EQ(working_set_fault(f.ws, f.a.view(), more), "");

  // Q orthogonal; A_w Q = (0 T *) with T reverse-triangular.
  const dense q = f.q_matrix();
  EXPECT_LE(max_diff(multiply(q, q, true, false), dense::identity(n)), tol);
  const dense awq = multiply(f.a_w(), q);
  const int nz = f.ws.nz;
  const int nactive = f.ws.nactive;
  double worst = 0.0;
  for (int i = 1; i <= nactive; ++i)
    for (int j = 1; j <= f.ws.nfree; ++j) {
      const int jb = j - nz;
      const double expected = (jb >= 1 && i + jb >= nactive + 1) ? f.t(i, j) : 0.0;
      worst = std::max(worst, std::abs(awq(i, j) - expected));
    }
  EXPECT_LE(worst, tol * 3.0) << "A_w ZY differs from (0 T)";
  // The fixed variables are exactly those at the end of var_perm: Q is the
  // identity on them, and the working-set rows are free of none of them.
  for (int k = f.ws.nfree + 1; k <= n; ++k) {
    const int j = f.var_perm[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(q(j, k), 1.0) << "fixed variable " << j;
  }

  // What the factors represent is unchanged.
  const ws_reference now(f);
  EXPECT_LE(rel_diff(now.h, ref.h), tol) << "Q R'R Q' changed";
  EXPECT_LE(rel_diff(now.g, ref.g), tol) << "Q gq changed";
  EXPECT_LE(rel_diff(now.b, ref.b), tol) << "Q R' res changed";
  EXPECT_EQ(max_diff(now.res_tail, ref.res_tail), 0.0) << "rows of res beyond nrank changed";

  // r: rows beyond nrank untouched.
  for (int j = 1; j <= n; ++j)
    for (int i = f.nrank + 1; i <= f.r.ld; ++i)
      EXPECT_EQ(f.r.data[(i - 1) + static_cast<std::size_t>(j - 1) * f.r.ld], r_sentinel(i, j))
          << "r(" << i << ", " << j << ") written beyond the rank";
}

}  // namespace zol::test
