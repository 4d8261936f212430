#include "numlib/qp/crash.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/qp/ws_check.hpp"
#include "numlib/qp/ws_update.hpp"

namespace zol {

namespace {

// Where the search for the smallest column weight of a vertex start begins:
// 1.7976931348623157e308, the largest double.
constexpr double largest_double = std::numeric_limits<double>::max();

}  // namespace

void qp_crash(bool cold, bool vertex, int& nactive, int& nart, int& nfree,
              int_vector_view istate, int_vector_view active_list, double inf_bound,
              double crash_tol, const_matrix_view a, vector_view ax, const_vector_view bl,
              const_vector_view bu, vector_view x, vector_view work, vector_view work2) {
  const int n = x.size();
  const int num_lin_con = a.rows();
  const int ntot = istate.size();
  assert(ntot >= n && bl.size() >= ntot && bu.size() >= ntot);
  assert(work.size() >= n && work2.size() >= n && active_list.size() >= std::min(n, ntot - n));
  assert(num_lin_con == 0 || (ntot >= n + num_lin_con && a.cols() >= n && ax.size() >= num_lin_con));
  const auto lower_finite = [&](int j) { return bl(j) > -inf_bound; };
  const auto upper_finite = [&](int j) { return bu(j) < inf_bound; };

  // 1. Into the finite bounds (a crossed pair ends at the upper one).
  for (int j = 1; j <= n; ++j) {
    if (lower_finite(j) && x(j) < bl(j)) x(j) = bl(j);
    if (upper_finite(j) && x(j) > bu(j)) x(j) = bu(j);
  }
  blas::dcopy(n, x.ptr(1), x.inc(), work.ptr(1), work.inc());

  // 2.
  nart = 0;
  nactive = 0;

  // 3. Initial states.
  for (int j = 1; j <= ntot; ++j) {
    if (cold) {
      istate(j) = bl(j) == bu(j) ? istate_equality : istate_free;
      continue;
    }
    if (bl(j) == bu(j)) {
      istate(j) = istate_equality;
    } else if (istate(j) != istate_free && istate(j) != istate_at_lower &&
               istate(j) != istate_at_upper) {
      istate(j) = istate_free;
    }
    if (!lower_finite(j)) {
      if (!upper_finite(j)) istate(j) = istate_free;
      if (istate(j) == istate_at_lower) istate(j) = istate_free;
    }
    if (!upper_finite(j) && istate(j) == istate_at_upper) istate(j) = istate_free;
  }

  // 4. Count what is in the working set, while there is room.
  int nfixed = 0;
  for (int j = 1; j <= ntot; ++j) {
    if (nfixed + nactive == n) istate(j) = istate_free;
    if (istate(j) <= 0) continue;
    if (j > n) {
      nactive += 1;
      active_list(nactive) = j - n;
    } else {
      nfixed += 1;
      work(j) = istate(j) == istate_at_lower ? bl(j) : bu(j);
    }
  }

  if (cold) {
    // 5a. Variables near a bound, from the last; the upper bound wins.
    for (int j = n; j >= 1 && nfixed + nactive < n; --j) {
      if (istate(j) != istate_free) continue;
      int state = istate_free;
      if (lower_finite(j) && work(j) - bl(j) <= (1.0 + std::abs(bl(j))) * crash_tol) {
        state = istate_at_lower;
      }
      if (upper_finite(j) && bu(j) - work(j) <= (1.0 + std::abs(bu(j))) * crash_tol) {
        state = istate_at_upper;
      }
      if (state != istate_free) {
        istate(j) = state;
        work(j) = state == istate_at_lower ? bl(j) : bu(j);
        nfixed += 1;
      }
    }

    // 5b. General rows near a bound, the nearest first.
    if (num_lin_con > 0 && nfixed + nactive < n) {
      for (int i = 1; i <= num_lin_con; ++i) {
        if (istate(n + i) <= 0) {
          ax(i) = blas::ddot(n, a.ptr(i, 1), a.ld(), work.ptr(1), work.inc());
        }
      }
      while (nfixed + nactive < n) {
        int best_row = 0;
        int best_state = istate_free;
        double best = crash_tol;  // a row qualifies only below crash_tol
        for (int i = 1; i <= num_lin_con; ++i) {
          const int j = n + i;
          if (istate(j) != istate_free) continue;
          const double dl = lower_finite(j) ? std::abs(ax(i) - bl(j)) / (1.0 + std::abs(bl(j)))
                                            : 2.0 * crash_tol;
          const double du = upper_finite(j) ? std::abs(ax(i) - bu(j)) / (1.0 + std::abs(bu(j)))
                                            : 2.0 * crash_tol;
          const double d = std::min(dl, du);
          if (d < best) {
            best = d;
            best_row = i;
            best_state = du < dl ? istate_at_upper : istate_at_lower;
          }
        }
        if (best_row == 0) break;
        nactive += 1;
        active_list(nactive) = best_row;
        istate(n + best_row) = best_state;
      }
    }
  }

  // 6. A vertex: fix further variables artificially where the working-set
  //    rows weigh least.
  if (vertex && nfixed + nactive < n) {
    for (int j = 1; j <= n; ++j) {
      if (istate(j) != istate_free) continue;
      double sum = 0.0;
      for (int i = 1; i <= num_lin_con; ++i) {
        if (istate(n + i) > 0) sum += std::abs(a(i, j));
      }
      work2(j) = sum;
    }
    while (nfixed + nactive < n) {
      int chosen = 0;
      double best = largest_double;
      for (int j = 1; j <= n; ++j) {
        if (istate(j) != istate_free) continue;
        if (num_lin_con == 0) {
          chosen = j;
          break;
        }
        if (work2(j) < best) {
          best = work2(j);
          chosen = j;
        }
      }
      if (chosen == 0) {
        // Every weight is infinite or not a number: the first free variable.
        for (int j = 1; j <= n && chosen == 0; ++j) {
          if (istate(j) == istate_free) chosen = j;
        }
      }
      assert(chosen >= 1);
      istate(chosen) = istate_temp_fixed;
      nart += 1;
      nfixed += 1;
    }
  }

  // 7.
  nfree = n - nfixed;
}

void qp_fix_bounds(working_set& ws, int& rejected, int nrank, vec_view<const int> istate,
                   double cond_max, const_matrix_view a, matrix_view r, matrix_view res,
                   matrix_view gq, vector_view w, vector_view c, vector_view s, int print_level,
                   solver_state& state) {
  const int n = ws.n();
  const int nfix = n - ws.nfree;
  assert(istate.size() >= n && nfix >= 0);
  int_vector_view var_perm = ws.var_perm;
  std::optional<r_below_diagonal> r_below;  // checking builds: r below the diagonal at entry
  if constexpr (working_set_checks) r_below.emplace(r, nrank);

  if (nrank > 0 && nrank < n) {
    // The fixed part is built by additions, with no general row in T.
    working_set bounds = ws;
    bounds.nactive = 0;
    bounds.nfree = n;
    bounds.nz = n;
    for (int j = n; j >= 1 && n - bounds.nfree < nfix; --j) {
      if (istate(j) <= 0) continue;
      int ifix = bounds.nfree;
      while (ifix >= 1 && var_perm(ifix) != j) --ifix;
      assert(ifix >= 1);
      qp_add(bounds, rejected, ifix, j, nrank, cond_max, a, r, res, gq, w, c, s, print_level,
             state);
      bounds.nfree -= 1;
      bounds.nz -= 1;
    }
    ws.nfree = bounds.nfree;
    ws.zy_identity = bounds.zy_identity;
    ws.zy_changes = bounds.zy_changes;
  } else if (nfix > 0 && ws.nfree > 0) {
    // Interchanges: each fixed variable among the first nfree positions
    // changes place with the next free variable beyond them.
    int l = ws.nfree + 1;
    for (int k = 1; k <= ws.nfree; ++k) {
      if (istate(var_perm(k)) <= 0) continue;
      int lp = l;
      while (lp <= n && istate(var_perm(lp)) != 0) ++lp;
      assert(lp <= n);
      std::swap(var_perm(k), var_perm(lp));
      if (nrank > 0) r_swap_cols(nrank, k, lp, r, res, c, s);
      l = lp + 1;
    }
  }
  ws.nz = ws.nfree;

  if constexpr (working_set_checks) {
    working_set bounds_only = ws;
    bounds_only.nactive = 0;
    ws_check_data check;
    check.nrank = nrank;
    check.r = r;
    check.r_below = &*r_below;
    assert_working_set("qp_fix_bounds", bounds_only, a, check);
  }
}

void qp_add_list(working_set& ws, bool vertex, int& rejected, int first, int last, int& nart,
                 int nrank, int& n_rejected, int_vector_view istate, double cond_max,
                 const_matrix_view a, matrix_view r, matrix_view res, matrix_view gq,
                 vector_view w, vector_view c, vector_view s, int print_level,
                 solver_state& state) {
  const int n = ws.n();
  assert(ws.counts_consistent());
  assert(first > last || (ws.nactive == first - 1 && ws.active_list.size() >= last));
  int_vector_view active_list = ws.active_list;
  std::optional<r_below_diagonal> r_below;  // checking builds: r below the diagonal at entry
  if constexpr (working_set_checks) r_below.emplace(r, nrank);

  // 1. The extremes of the T in place.
  if (ws.nactive > 0) {
    abs_max_min(ws.t_anti_diagonal(), state.t_diag_max, state.t_diag_min);
  } else {
    state.t_diag_max = 0.0;
    state.t_diag_min = 1.0;
  }

  // 2. The rows one by one, while the working set has room.
  for (int k = first; k <= last; ++k) {
    const int i = active_list(k);
    assert(i >= 1 && istate.size() >= n + i);
    const int jadd = n + i;
    if (ws.nactive >= ws.nfree) continue;
    qp_add(ws, rejected, 0, jadd, nrank, cond_max, a, r, res, gq, w, c, s, print_level, state);
    if (rejected != 0) {
      istate(jadd) = istate_free;
      active_list(k) = -i;
    } else {
      ws.nactive += 1;
      ws.nz -= 1;
    }
  }

  // 3. The accepted entries to the front, in their order.
  if (ws.nactive < last) {
    int l = first - 1;
    for (int k = first; k <= last; ++k) {
      if (active_list(k) < 0) continue;
      l += 1;
      if (l != k) std::swap(active_list(l), active_list(k));
    }
  }

  // 4. A vertex: fix nz more variables artificially, each where Z is
  //    largest.
  if (vertex) {
    const int count = ws.nz;
    for (int step = 1; step <= count; ++step) {
      int ifix = ws.nfree;
      if (!ws.zy_identity) {
        double best = -1.0;
        for (int k = 1; k <= ws.nfree; ++k) {
          const double norm = blas::dnrm2(ws.nz, ws.zy.ptr(k, 1), ws.zy.ld());
          if (norm > best) {
            best = norm;
            ifix = k;
          }
        }
      }
      const int jadd = ws.var_perm(ifix);
      qp_add(ws, rejected, ifix, jadd, nrank, vertex_cond_max, a, r, res, gq, w, c, s,
             print_level, state);
      ws.nfree -= 1;
      ws.nz -= 1;
      nart += 1;
      istate(jadd) = istate_temp_fixed;
    }
  }

  // 5.
  n_rejected = last - ws.nactive;

  if constexpr (working_set_checks) {
    // After a vertex step with general rows the T extremes are left as they
    // were, so they are checked only without it.
    ws_check_data check;
    check.nrank = nrank;
    check.r = r;
    check.r_below = &*r_below;
    check.state = vertex ? nullptr : &state;
    assert_working_set("qp_add_list", ws, a, check);
  }
}

}  // namespace zol
