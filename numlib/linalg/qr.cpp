#include "numlib/linalg/qr.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/option_letter.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

using detail::option_letter;

// The relative size below which reflection_gen leaves a vector alone:
// exactly 2^-52 (not the library's machine precision).
constexpr double reflection_eps = 0x1p-52;

// Guard of the column-norm downdate in qr_pivoted: a downdated norm is kept
// only while 1 + 0.01 t (current / initial)^2 still differs from 1.
constexpr double downdate_guard = std::bit_cast<double>(0x3F847AE147AE147BULL);

constexpr std::string_view qrfact_name = "QRFACT";
constexpr std::string_view qrappl_name = "QRAPPL";
constexpr std::string_view qrpivf_name = "QRPIVF";

// The first character of an option word, as an argument advisory shows it.
std::string_view option_shown(std::string_view word) {
  return word.empty() ? std::string_view(" ") : word.substr(0, 1);
}

// The status-code exit after `nerr` argument errors: one record with the
// count, error code -1.
int argument_exit(int ifail, int nerr, std::string_view srname) {
  const std::string recs[] = {"    The input parameters contained " + fmt_i(nerr, 2) +
                              " error(s)"};
  return ifail_exit(ifail, -1, srname, recs);
}

int success_exit(int ifail, std::string_view srname) { return ifail_exit(ifail, 0, srname, {}); }

// Applies P_k = I - u_k u_k' to `target`, the rows k .. m of some columns of
// a matrix (target.rows() = m - k + 1). u_k = (zeta_k; z_k) is formed in
// place: zeta_k goes into a(k, k) for the time of the update, z_k lies
// below it. w (target.cols() elements) receives target' u_k.
void apply_reflection(matrix_view a, int k, double zeta_k, matrix_view target, vector_view w) {
  const int rows = target.rows();
  const int cols = target.cols();
  const double saved = a(k, k);
  a(k, k) = zeta_k;
  const double* u = a.ptr(k, k);
  blas::dgemv('T', rows, cols, 1.0, target.data(), target.ld(), u, 1, 0.0, w.data(), w.inc());
  blas::dger(rows, cols, -1.0, u, 1, w.data(), w.inc(), target.data(), target.ld());
  a(k, k) = saved;
}

// Pivot column of step k of qr_pivoted among k .. n: the first column of
// strictly largest value, k when no value is positive. Rule 'C': the
// current norm; rule 'S': the current norm over the initial norm, columns
// of zero initial norm passed over.
int choose_pivot(char rule, int k, int n, const_vector_view work) {
  int p = k;
  double best = 0.0;
  for (int j = k; j <= n; ++j) {
    const double initial = work(j);
    const double current = work(n + j);
    double value;
    if (rule == 'C') {
      value = current;
    } else {
      if (initial <= 0.0) continue;
      value = current / initial;
    }
    if (value > best) {
      best = value;
      p = j;
    }
  }
  return p;
}

// After step k of qr_pivoted: the current norms of columns k + 1 .. n lose
// the part now in row k. A norm that has lost too much accuracy is
// recomputed from rows k + 1 .. m.
void downdate_norms(const_matrix_view a, int k, vector_view work) {
  const int m = a.rows();
  const int n = a.cols();
  for (int j = k + 1; j <= n; ++j) {
    double& current = work(n + j);
    if (current <= 0.0) continue;
    double t = std::abs(a(k, j)) / current;
    t = (1.0 + t) * (1.0 - t);
    if (t <= 0.0) t = 0.0;
    const double ratio = current / work(j);
    if (1.0 + downdate_guard * t * (ratio * ratio) > 1.0) {
      current *= std::sqrt(t);
    } else {
      current = blas::dnrm2(m - k, a.ptr(k + 1, j), 1);
    }
  }
}

// zeta = sqrt((|alpha| + nu) / nu), nu = ||(alpha; x)|| >= |alpha|. Where
// |alpha| + nu overflows although nu fits, the equal form
// sqrt(1 + |alpha| / nu), which cannot overflow, gives it.
double reflection_zeta(double abs_alpha, double nu) {
  const double sum = abs_alpha + nu;
  if (std::isfinite(sum)) return std::sqrt(sum / nu);
  return std::sqrt(1.0 + abs_alpha / nu);
}

// z := -x / (zeta beta), the vector part of the reflection, by one
// reciprocal and dscal. Where zeta beta or its reciprocal is not a normal
// double (|beta| near the overflow threshold, or subnormal) the reciprocal
// would overflow or lose digits: each element is divided by beta and then by
// zeta instead, which cannot overflow since |x(i)| <= |beta| and zeta >= 1.
void reflection_vector(vector_view x, double zeta, double beta) {
  const double zeta_beta = zeta * beta;
  const double factor = -1.0 / zeta_beta;
  if (std::isnormal(zeta_beta) && std::isnormal(factor)) {
    blas::dscal(x.size(), factor, x.data(), x.inc());
    return;
  }
  for (int i = 1; i <= x.size(); ++i) x(i) = -(x(i) / beta) / zeta;
}

}  // namespace

void reflection_gen(double& alpha, vector_view x, double tol, double& zeta) {
  const int n = x.size();
  if (n < 1 || (n == 1 && x(1) == 0.0)) {
    zeta = 0.0;
    return;
  }
  const double abs_alpha = std::abs(alpha);

  if (n == 1) {
    double& x1 = x(1);
    if (alpha == 0.0) {
      zeta = 1.0;
      alpha = std::abs(x1);
      x1 = x1 > 0.0 ? -1.0 : 1.0;
      return;
    }
    const double abs_x1 = std::abs(x1);
    if (abs_x1 <= std::max(tol, reflection_eps * abs_alpha)) {
      zeta = 0.0;
      return;
    }
    double nu;
    if (abs_alpha >= abs_x1) {
      const double r = x1 / alpha;
      nu = abs_alpha * std::sqrt(1.0 + r * r);
    } else {
      const double r = alpha / x1;
      nu = abs_x1 * std::sqrt(r * r + 1.0);
    }
    zeta = reflection_zeta(abs_alpha, nu);
    const double beta = alpha >= 0.0 ? -nu : nu;
    // x1 / (zeta beta), divided in two steps where zeta beta is not normal.
    const double zeta_beta = zeta * beta;
    x1 = std::isnormal(zeta_beta) ? -x1 / zeta_beta : -(x1 / beta) / zeta;
    alpha = beta;
    return;
  }

  // ||x|| = scale sqrt(sumsq), scale = max |x(i)|.
  double scale = 0.0;
  double sumsq = 1.0;
  ssq_update(x, scale, sumsq);
  if (scale == 0.0 || scale <= std::max(tol, reflection_eps * abs_alpha)) {
    zeta = 0.0;
    return;
  }
  if (alpha == 0.0) {
    zeta = 1.0;
    const double beta = scale * std::sqrt(sumsq);
    reflection_vector(x, zeta, beta);
    alpha = beta;
    return;
  }
  double nu;
  if (scale >= abs_alpha) {
    const double r = alpha / scale;
    nu = scale * std::sqrt(sumsq + r * r);
  } else {
    const double r = scale / alpha;
    nu = abs_alpha * std::sqrt(sumsq * (r * r) + 1.0);
  }
  zeta = reflection_zeta(abs_alpha, nu);
  const double beta = alpha > 0.0 ? -nu : nu;
  reflection_vector(x, zeta, beta);
  alpha = beta;
}

void qr_factor(matrix_view a, vector_view zeta, int& ifail) {
  const int m = a.rows();
  const int n = a.cols();
  int nerr = 0;
  if (m < n) param_error_short(m, "M", ifail, nerr, qrfact_name);
  if (n < 0) param_error_short(n, "N", ifail, nerr, qrfact_name);
  if (a.ld() < m) param_error_short(a.ld(), "LDA", ifail, nerr, qrfact_name);
  if (nerr > 0) {
    ifail = argument_exit(ifail, nerr, qrfact_name);
    return;
  }

  if (n > 0) {
    for (int k = 1; k <= std::min(m - 1, n); ++k) {
      reflection_gen(a(k, k), a.col(k, k + 1, m - k), 0.0, zeta(k));
      if (zeta(k) > 0.0 && k < n) {
        // zeta(k + 1 .. n) serve as scratch until their own step.
        apply_reflection(a, k, zeta(k), a.block(k, k + 1, m - k + 1, n - k),
                         zeta.sub(k + 1, n - k));
      }
    }
    if (m == n) zeta(n) = 0.0;
  }
  ifail = success_exit(ifail, qrfact_name);
}

void qr_apply(std::string_view trans, std::string_view wheret, matrix_view a,
              const_vector_view zeta, matrix_view b, vector_view work, int& ifail) {
  const int m = a.rows();
  const int n = a.cols();
  const int ncolb = b.cols();
  const char trans_letter = option_letter(trans);
  const char where_letter = option_letter(wheret);
  int nerr = 0;
  if (trans_letter != 'N' && trans_letter != 'T' && trans_letter != 'C') {
    param_error(option_shown(trans), "TRANS", ifail, nerr, qrappl_name);
  }
  if (where_letter != 'I' && where_letter != 'S') {
    param_error(option_shown(wheret), "WHERET", ifail, nerr, qrappl_name);
  }
  if (m < n) param_error_short(m, "M", ifail, nerr, qrappl_name);
  if (n < 0) param_error_short(n, "N", ifail, nerr, qrappl_name);
  if (a.ld() < m) param_error_short(a.ld(), "LDA", ifail, nerr, qrappl_name);
  if (ncolb < 0) param_error_short(ncolb, "NCOLB", ifail, nerr, qrappl_name);
  if (b.ld() < m) param_error_short(b.ld(), "LDB", ifail, nerr, qrappl_name);
  if (nerr > 0) {
    ifail = argument_exit(ifail, nerr, qrappl_name);
    return;
  }

  if (std::min(n, ncolb) > 0) {
    // Q' B = P_n ... P_1 B applies P_1 first; Q B = P_1 ... P_n B applies P_n first.
    const bool transpose = trans_letter != 'N';
    for (int step = 1; step <= n; ++step) {
      const int k = transpose ? step : n - step + 1;
      const double zeta_k = where_letter == 'I' ? a(k, k) : zeta(k);
      if (zeta_k > 0.0) {
        apply_reflection(a, k, zeta_k, b.block(k, 1, m - k + 1, ncolb), work);
      }
    }
  }
  ifail = success_exit(ifail, qrappl_name);
}

void qr_pivoted(std::string_view pivot, matrix_view a, vector_view zeta, int_vector_view perm,
                vector_view work, int& ifail) {
  const int m = a.rows();
  const int n = a.cols();
  const char rule = option_letter(pivot);
  int nerr = 0;
  if (rule != 'C' && rule != 'S') {
    param_error(option_shown(pivot), "PIVOT", ifail, nerr, qrpivf_name);
  }
  if (m < 0) param_error_short(m, "M", ifail, nerr, qrpivf_name);
  if (n < 0) param_error_short(n, "N", ifail, nerr, qrpivf_name);
  if (a.ld() < m) param_error_short(a.ld(), "LDA", ifail, nerr, qrpivf_name);
  if (nerr > 0) {
    ifail = argument_exit(ifail, nerr, qrpivf_name);
    return;
  }

  if (std::min(m, n) > 0) {
    const double eps = machine_eps();
    for (int j = 1; j <= n; ++j) {
      work(j) = blas::dnrm2(m, a.ptr(1, j), 1);
      work(n + j) = work(j);
    }

    for (int k = 1; k <= std::min(m, n); ++k) {
      const int p = choose_pivot(rule, k, n, work);
      perm(k) = p;
      if (p != k) {
        blas::dswap(m, a.ptr(1, k), 1, a.ptr(1, p), 1);
        std::swap(work(k), work(p));
        work(n + p) = work(n + k);
      }
      if (k < m) reflection_gen(a(k, k), a.col(k, k + 1, m - k), eps * work(k), zeta(k));
      if (k < n && k < m) {
        if (zeta(k) > 0.0) {
          apply_reflection(a, k, zeta(k), a.block(k, k + 1, m - k + 1, n - k),
                           zeta.sub(k + 1, n - k));
        }
        downdate_norms(a, k, work);
      }
    }
    if (n >= m) zeta(m) = 0.0;
  }
  ifail = success_exit(ifail, qrpivf_name);
}

}  // namespace zol
