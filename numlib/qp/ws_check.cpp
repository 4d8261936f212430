/*
 * Dense checks of a working set, its TQ factors, r, the stored anti-diagonal extremes, istate and
 * the residual, each reported as a readable line. counts_fault runs first so that every later loop
 * indexes inside the arrays. working_set_fault then tries the invariants in a fixed order and
 * returns the first one that fails. r_below_diagonal takes a snapshot when it is built and is
 * compared bit for bit later. The two assert wrappers return at once unless working_set_checks is
 * on; otherwise they abort through check_failed.
 */
#include "numlib/qp/ws_check.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

// Element (i, j) of ZY, the identity while zy_identity is set.
double zy_at(const working_set& ws, int i, int j) {
  if (ws.zy_identity) return i == j ? 1.0 : 0.0;
  return ws.zy(i, j);
}

// precision(3) in the default float format gives three significant digits. Callers test !(value <=
// tol), so a NaN value is reported through here too.
std::string describe(const char* what, double value, double tol) {
  std::ostringstream out;
  out.precision(3);
  out << what << ": " << value << " > tolerance " << tol;
  return out.str();
}

std::string counts_fault(const working_set& ws, const_matrix_view a) {
  const int n = ws.n();
  std::ostringstream out;
  // The else-if chain reports only the first failing count. The nz test relies on the ranges
  // checked before it.
  if (!(ws.nactive >= 0 && ws.nactive <= ws.nfree && ws.nfree <= n)) {
    out << "counts out of range: nactive " << ws.nactive << ", nfree " << ws.nfree << ", n " << n;
  } else if (ws.nz != ws.nfree - ws.nactive) {
    out << "nz " << ws.nz << " is not nfree - nactive = " << ws.nfree - ws.nactive;
  } else if (ws.zy_identity && ws.nactive > 0) {
    out << "zy_identity set with " << ws.nactive << " general rows in the working set";
  } else if (!ws.counts_consistent()) {
    out << "arrays too small for the working set";
  }
  // A count fault returns before var_perm or active_list is read, because their valid index ranges
  // come from these counts.
  if (!out.str().empty()) return out.str();

  // seen is indexed 1 .. n. The post-increment makes the second occurrence of a value find 1 and
  // fail; var_perm = (2, 2, 1) fails at k = 2.
  std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) {
    const int j = ws.var_perm(k);
    if (j < 1 || j > n || seen[static_cast<std::size_t>(j)]++ > 0) {
      out << "var_perm is not a permutation: var_perm(" << k << ") = " << j;
      return out.str();
    }
  }
  for (int i = 1; i <= ws.nactive; ++i) {
    const int row = ws.active_list(i);
    if (row < 1 || row > a.rows()) {
      out << "active_list(" << i << ") = " << row << " is not a row of A";
      return out.str();
    }
  }
  return {};
}

// Writes the failed check to unit 0 and aborts.
[[noreturn]] void check_failed(std::string_view where, const std::string& fault) {
  put_record(0, " XXX  Working-set check failed after " + std::string(where) + ": " + fault);
  std::abort();
}

}  // namespace

// Stores column by column. For nrank = 3, values_ holds r(2,1), r(3,1), r(3,2). nrank <= 1 leaves
// it empty.
r_below_diagonal::r_below_diagonal(const_matrix_view r, int nrank) : nrank_(nrank) {
  for (int j = 1; j < nrank; ++j)
    for (int i = j + 1; i <= nrank; ++i) values_.push_back(r(i, j));
}

std::string r_below_diagonal::changed(const_matrix_view r) const {
  std::size_t k = 0;
  for (int j = 1; j < nrank_; ++j) {
    // k walks values_ in the same column order that the constructor used.
    for (int i = j + 1; i <= nrank_; ++i, ++k) {
      // Compared as bits, so a NaN matches a stored NaN with the same bits, and -0.0 differs from
      // 0.0.
      if (std::bit_cast<std::uint64_t>(r(i, j)) == std::bit_cast<std::uint64_t>(values_[k])) {
        continue;
      }
      std::ostringstream out;
      out << "r(" << i << ", " << j << ") = " << r(i, j) << " below the diagonal was "
          << values_[k];
      return out.str();
    }
  }
  return {};
}

std::string working_set_fault(const working_set& ws, const_matrix_view a,
                              const ws_check_data& more) {
  // Past this point every count is in range and var_perm is a permutation.
  if (std::string fault = counts_fault(ws, a); !fault.empty()) return fault;
  const int n = ws.n();
  const int nactive = ws.nactive;
  const int nfree = ws.nfree;
  const int nz = ws.nz;
  // With tol_factor 10 and n = 100, tol is 1000 eps. max(n, 1) keeps tol above zero when n = 0.
  // With zy_changes = 4, tol_zy = 5 tol.
  const double tol = more.tol_factor * std::max(n, 1) * machine_eps();
  // ZY and T carry the rounding of every rotation sequence applied to them
  // since ZY was the identity: the tolerance once for each.
  const double tol_zy = tol * (1.0 + std::max(ws.zy_changes, 0));

  // Scale of the working-set rows.
  double scale = 1.0;
  // scale starts at 1, so small rows never shrink the allowed error below tol_zy.
  for (int i = 1; i <= nactive; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) sum += a(ws.active_list(i), j) * a(ws.active_list(i), j);
    scale = std::max(scale, std::sqrt(sum));
  }

  // ZY orthogonal.
  if (!ws.zy_identity) {
    double worst = 0.0;
    for (int j = 1; j <= nfree; ++j)
      for (int i = 1; i <= j; ++i) {
        double dot = 0.0;
        // Only i <= j is formed, because ZY'ZY is symmetric.
        for (int k = 1; k <= nfree; ++k) dot += ws.zy(k, i) * ws.zy(k, j);
        worst = std::max(worst, std::abs(dot - (i == j ? 1.0 : 0.0)));
      }
    // The negated test also fails on NaN, as do the other !(x <= tol) tests below.
    if (!(worst <= tol_zy)) return describe("ZY not orthogonal, |ZY'ZY - I|", worst, tol_zy);
  }

  // (working-set rows over the free variables) ZY = (0 T), T reverse-triangular.
  for (int i = 1; i <= nactive; ++i) {
    const int row = ws.active_list(i);
    for (int j = 1; j <= nfree; ++j) {
      double prod = 0.0;
      for (int k = 1; k <= nfree; ++k) prod += a(row, ws.var_perm(k)) * zy_at(ws, k, j);
      // Example: nz = 2, nactive = 3, nfree = 5, j = 3 gives jb = 1. Row 3 has 3 + 1 >= 4 and is
      // compared with T. Row 1 has 2 < 4 and must be zero.
      const int jb = j - nz;  // column inside the block of T
      const bool in_triangle = jb >= 1 && i + jb >= nactive + 1;
      const double expected = in_triangle ? ws.t(i, j) : 0.0;
      const double err = std::abs(prod - expected);
      if (!(err <= tol_zy * scale)) {
        std::ostringstream out;
        out << "working-set row " << i << " times ZY column " << j
            << (in_triangle ? " differs from T" : " is not zero");
        return describe(out.str().c_str(), err, tol_zy * scale);
      }
    }
    // The anti-diagonal of row i is column nz + nactive - i + 1; with the numbers above, row 1
    // maps to column 5 and row 3 to column 3.
    const double anti = ws.t(i, nz + nactive - i + 1);
    if (!(anti != 0.0)) {
      std::ostringstream out;
      out << "anti-diagonal element of T row " << i << " is " << anti;
      return out.str();
    }
  }

  // A_w Z = 0 with Z from zy_product mode 1, zero on the fixed variables.
  {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::vector<double> work(static_cast<std::size_t>(n));
    const vector_view vv(v.data(), n);
    const vector_view wv(work.data(), n);
    // Each e_k goes through zy_product mode 1. The result is read back from vv in natural variable
    // order: by var_perm for the fixed-variable test, and by j against a.
    for (int k = 1; k <= nz; ++k) {
      std::fill(v.begin(), v.end(), 0.0);
      vv(k) = 1.0;
      zy_product(1, ws, vv, wv);
      for (int f = nfree + 1; f <= n; ++f) {
        // An exact zero is required here; no tolerance applies on the fixed variables.
        if (vv(ws.var_perm(f)) != 0.0) {
          std::ostringstream out;
          out << "Z column " << k << " from zy_product mode 1 is not zero on fixed variable "
              << ws.var_perm(f);
          return out.str();
        }
      }
      for (int i = 1; i <= nactive; ++i) {
        double prod = 0.0;
        for (int j = 1; j <= n; ++j) prod += a(ws.active_list(i), j) * vv(j);
        if (!(std::abs(prod) <= tol_zy * scale)) {
          std::ostringstream out;
          out << "working-set row " << i << " times Z column " << k;
          return describe(out.str().c_str(), std::abs(prod), tol_zy * scale);
        }
      }
    }
  }

  // Below the diagonal of r's rows in use: as it was, or zero.
  if (more.r_below != nullptr) {
    // With a snapshot, any bit change fails. Otherwise the part must be exactly zero.
    if (std::string fault = more.r_below->changed(more.r); !fault.empty()) return fault;
  } else {
    for (int j = 1; j < more.nrank; ++j)
      for (int i = j + 1; i <= more.nrank; ++i)
        if (more.r(i, j) != 0.0) {
          std::ostringstream out;
          out << "r(" << i << ", " << j << ") = " << more.r(i, j) << " below the diagonal";
          return out.str();
        }
  }

  // The extremes of the anti-diagonal of T.
  if (more.state != nullptr && nactive > 0) {
    double tmax = 0.0;
    double tmin = 0.0;
    // The first row seeds both extremes, so neither starts from 0. tmin is nonzero, since a zero
    // anti-diagonal element has already failed above.
    for (int i = 1; i <= nactive; ++i) {
      const double v = std::abs(ws.t(i, nz + nactive - i + 1));
      tmax = i == 1 ? v : std::max(tmax, v);
      tmin = i == 1 ? v : std::min(tmin, v);
    }
    const double err_max = std::abs(more.state->t_diag_max - tmax);
    const double err_min = std::abs(more.state->t_diag_min - tmin);
    if (!(err_max <= tol * tmax)) return describe("t_diag_max off the largest |anti-diagonal| by", err_max, tol * tmax);
    if (!(err_min <= tol * tmin)) return describe("t_diag_min off the smallest |anti-diagonal| by", err_min, tol * tmin);
  }

  // States against the working set.
  if (more.istate.size() > 0) {
    std::ostringstream out;
    for (int i = 1; i <= nactive; ++i) {
      const int row = ws.active_list(i);
      // istate holds variables at 1 .. n and general rows at n + row.
      const int state = more.istate(n + row);
      const bool off_bound = std::find(more.rows_off_bound.begin(), more.rows_off_bound.end(),
                                       row) != more.rows_off_bound.end();
      // Allowed states are 1 .. 3, widened to -2 .. 3 for a row in rows_off_bound.
      if (state > 3 || state < (off_bound ? -2 : 1)) {
        out << "general row " << row << " in the working set has istate " << state;
        return out.str();
      }
    }
    for (int k = 1; k <= n; ++k) {
      const int j = ws.var_perm(k);
      const int state = more.istate(j);
      // Positions past nfree in var_perm are the fixed variables, which need state 1 .. 4. Free
      // ones need state <= 0.
      const bool fixed = k > nfree;
      if (fixed ? (state < 1 || state > 4) : state > 0) {
        out << (fixed ? "fixed" : "free") << " variable " << j << " has istate " << state;
        return out.str();
      }
    }
  }
  return {};
}

void assert_working_set(std::string_view where, const working_set& ws, const_matrix_view a,
                        const ws_check_data& more) {
  if constexpr (!working_set_checks) return;
  const std::string fault = working_set_fault(ws, a, more);
  if (!fault.empty()) check_failed(where, fault);
}

double residual_error(const working_set& ws, int nrank, const_vector_view res,
                      const_vector_view res_rhs, const_matrix_view r, const_vector_view x,
                      double x_scale, double x_moved) {
  const int n = ws.n();
  // Returns before allocating when no rows of r are in use.
  if (nrank < 1) return 0.0;
  std::vector<double> q(static_cast<std::size_t>(n), 0.0);
  std::vector<double> work(static_cast<std::size_t>(n), 0.0);
  for (int j = 1; j <= n; ++j) q[static_cast<std::size_t>(j - 1)] = x(j);
  // zy_product mode 6 turns q = x into Q'x in place, the vector the residual invariant multiplies
  // by R.
  zy_product(6, ws, {q.data(), n}, {work.data(), n});
  double err = 0.0, rhs_norm = 0.0, r_norm = 0.0;
  for (int i = 1; i <= nrank; ++i) {
    double rq = 0.0;
    // Only the upper triangle is read, from column i. r_norm accumulates the Frobenius norm of
    // those elements over rows 1 .. nrank.
    for (int j = i; j <= n; ++j) {
      rq += r(i, j) * q[static_cast<std::size_t>(j - 1)];
      r_norm += r(i, j) * r(i, j);
    }
    const double d = std::fabs(res(i) - (res_rhs(i) - rq));
    // d > err is false for NaN, so the isnan test is what lets a NaN in. Once err is NaN, no later
    // d replaces it.
    if (std::isnan(d) || d > err) err = d;  // a NaN stays
    rhs_norm += res_rhs(i) * res_rhs(i);
  }
  r_norm = std::sqrt(r_norm);
  const double x_norm = std::max(blas::dnrm2(n, x.data(), x.inc()), x_scale);
  // Removes the error that the unfollowed moves can explain. err = 3e-12, r_norm = 10 and x_moved
  // = 1e-13 leave 2e-12. err * 0.0 gives 0 for finite err and keeps NaN or infinity as NaN.
  const double unexplained = err > r_norm * x_moved ? err - r_norm * x_moved : err * 0.0;
  // The denominator is at least 1, so the division is always defined.
  return unexplained / (1.0 + std::sqrt(rhs_norm) + r_norm * x_norm);
}

void assert_residual(std::string_view where, const working_set& ws, int nrank,
                     const_vector_view res, const_vector_view res_rhs, const_matrix_view r,
                     const_vector_view x, double x_scale, double x_moved) {
  if constexpr (!working_set_checks) return;
  const double err = residual_error(ws, nrank, res, res_rhs, r, x, x_scale, x_moved);
  // A NaN err fails this test and is reported.
  if (err <= residual_check_tol) return;
  check_failed(where, "res differs from res_rhs - R Q'x by " + fmt_e(err, 9, 1));
}

}  // namespace zol
