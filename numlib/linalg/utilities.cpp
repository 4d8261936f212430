/*
 * Implements the numeric helpers declared in utilities.hpp. safe_div compares magnitudes before it
 * divides, so it never overflows. ssq_update and norm_from_ssq carry a norm as a pair (scale,
 * sumsq). The trapezoid routines share trapezoid_rows, which turns a shape letter and a column
 * into a row range; trap_norm uses its own range instead, one that can drop a unit diagonal.
 * Option words are reduced to one letter by option_letter, and no routine checks sizes.
 */
#include "numlib/linalg/utilities.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/option_letter.hpp"
#include "numlib/services/exits.hpp"

namespace zol {

using detail::option_letter;

double safe_div(double a, double b, bool& fail) {
  if (a == 0.0) {
    fail = (b == 0.0);
    return 0.0;
  }
  if (b == 0.0) {
    fail = true;
    return a >= 0.0 ? flmax : -flmax;
  }
  const double absa = std::abs(a);
  const double absb = std::abs(b);
  // With |b| >= 1 the quotient is no larger than |a|, so only underflow can occur. For example, a
  // = 1e-300 and b = 1e10 give |a| < |b| flmin, and 0 is returned.
  if (absb >= 1.0) {
    fail = false;
    return absa < absb * flmin ? 0.0 : a / b;
  }
  // With |b| < 1 the product |b| flmax cannot overflow, so this comparison tests whether a / b
  // would exceed flmax without forming the quotient.
  if (absa > absb * flmax) {
    fail = true;
    const bool opposite = (a < 0.0) != (b < 0.0);
    return opposite ? -flmax : flmax;
  }
  fail = false;
  return a / b;
}

double norm_from_ssq(double scale, double sumsq) {
  const double r = std::sqrt(sumsq);
  // Comparing scale with flmax / r, rather than forming scale * r, keeps the test itself from
  // overflowing.
  if (scale >= flmax / r) return flmax;  // r = 0 gives FLMAX/0 = +inf: only an infinite scale
  return scale * r;
}

void int_fill(int_vector_view x, int value) {
  for (int i = 1; i <= x.size(); ++i) x(i) = value;
}

void real_fill(vector_view x, double value) {
  for (int i = 1; i <= x.size(); ++i) x(i) = value;
}

void ssq_update(const_vector_view x, double& scale, double& sumsq) {
  for (int i = 1; i <= x.size(); ++i) {
    if (x(i) == 0.0) continue;
    const double a = std::abs(x(i));
    // A larger element becomes the new scale and the old sum is rescaled to it. For example,
    // (scale 2, sumsq 1) stands for 4; adding 4 gives r = 0.5, sumsq = 1.25 and scale 4, which
    // stands for 20.
    if (scale >= a) {
      const double r = a / scale;
      sumsq += r * r;
    } else {
      const double r = scale / a;
      sumsq = 1.0 + sumsq * (r * r);
      scale = a;
    }
  }
}

void abs_max_min(const_vector_view x, double& xmax, double& xmin) {
  if (x.size() <= 0) {
    xmax = 0.0;
    xmin = 0.0;
    return;
  }
  xmax = std::abs(x(1));
  xmin = xmax;
  for (int i = 2; i <= x.size(); ++i) {
    const double a = std::abs(x(i));
    xmax = std::max(xmax, a);
    xmin = std::min(xmin, a);
  }
}

int last_significant(const_vector_view x, double tol) {
  const int n = x.size();
  if (n <= 0) return 0;
  const double tl = tol >= 0.0 ? tol : machine_eps();
  double largest = std::abs(x(1));
  int k = 0;
  // Counting stops at the first element not above tl times the largest seen so far, so later large
  // elements are not counted. For example, x = (4, 2, 0, 5) with tol 0.1 gives 2.
  while (k < n && std::abs(x(k + 1)) > tl * largest) {
    ++k;
    largest = std::max(largest, std::abs(x(k)));
  }
  return k;
}

namespace {

// Rows first .. last of column j that belong to the trapezoid of shape
// `shape` ('G', 'U' or 'L') of an m x n matrix; first > last when none.
struct row_range {
  int first;
  int last;
};

// For 'U' the range is cut at min(j, m), so columns beyond m are read whole. For 'L' the range is
// empty once j > m.
row_range trapezoid_rows(char shape, int m, int j) {
  switch (shape) {
    case 'G': return {1, m};
    case 'U': return {1, std::min(j, m)};
    case 'L': return {j, m};
    default: return {1, 0};
  }
}

}  // namespace

void trap_copy(std::string_view matrix, const_matrix_view a, matrix_view b) {
  const char shape = option_letter(matrix);
  for (int j = 1; j <= a.cols(); ++j) {
    const auto [first, last] = trapezoid_rows(shape, a.rows(), j);
    if (first > last) continue;
    blas::dcopy(last - first + 1, a.ptr(first, j), 1, b.ptr(first, j), 1);
  }
}

void trap_set(std::string_view matrix, double value, double diag_value, matrix_view a) {
  const char shape = option_letter(matrix);
  // This early return comes before the diagonal pass, so an unknown letter leaves a untouched even
  // when diag_value differs.
  if (shape != 'G' && shape != 'U' && shape != 'L') return;
  for (int j = 1; j <= a.cols(); ++j) {
    const auto [first, last] = trapezoid_rows(shape, a.rows(), j);
    for (int i = first; i <= last; ++i) a(i, j) = value;
  }
  if (diag_value != value) {
    const int k = std::min(a.rows(), a.cols());
    for (int i = 1; i <= k; ++i) a(i, i) = diag_value;
  }
}

double trap_norm(std::string_view norm, std::string_view uplo, std::string_view diag,
                 const_matrix_view a, vector_view work) {
  const int m = a.rows();
  const int n = a.cols();
  const int kdiag = std::min(m, n);
  if (kdiag == 0) return 0.0;
  const bool upper = option_letter(uplo) == 'U';
  const bool unit = option_letter(diag) == 'U';

  // The rows of column j that are read: the trapezoid, less the diagonal
  // when it is a unit one.
  auto rows_read = [&](int j) -> row_range {
    // With a unit diagonal, the upper range of column 1 is rows 1 .. 0, which is empty.
    if (upper) return {1, std::min(unit ? j - 1 : j, m)};
    // Lower-trapezoid columns past min(m, n) hold no elements.
    if (j > kdiag) return {1, 0};
    return {unit ? j + 1 : j, m};
  };
  const int last_col = upper ? n : kdiag;

  switch (option_letter(norm)) {
    case 'M': {
      double value = unit ? 1.0 : 0.0;
      for (int j = 1; j <= last_col; ++j) {
        const auto [first, last] = rows_read(j);
        for (int i = first; i <= last; ++i) value = std::max(value, std::abs(a(i, j)));
      }
      return value;
    }
    case 'O':
    case '1': {
      double value = 0.0;
      for (int j = 1; j <= last_col; ++j) {
        // Only columns 1 .. kdiag have a diagonal element to count as one.
        double sum = (unit && j <= kdiag) ? 1.0 : 0.0;
        const auto [first, last] = rows_read(j);
        for (int i = first; i <= last; ++i) sum += std::abs(a(i, j));
        value = std::max(value, sum);
      }
      return value;
    }
    case 'I': {
      for (int i = 1; i <= m; ++i) work(i) = (unit && i <= kdiag) ? 1.0 : 0.0;
      for (int j = 1; j <= last_col; ++j) {
        const auto [first, last] = rows_read(j);
        for (int i = first; i <= last; ++i) work(i) += std::abs(a(i, j));
      }
      double value = 0.0;
      for (int i = 1; i <= m; ++i) value = std::max(value, work(i));
      return value;
    }
    case 'F':
    case 'E': {
      // A unit diagonal contributes min(m, n) to the sum of squares.
      double scale = unit ? 1.0 : 0.0;
      double sumsq = unit ? static_cast<double>(kdiag) : 1.0;
      for (int j = 1; j <= last_col; ++j) {
        const auto [first, last] = rows_read(j);
        if (first > last) continue;
        ssq_update(a.col(j, first, last - first + 1), scale, sumsq);
      }
      return scale * std::sqrt(sumsq);
    }
    default:
      return 0.0;
  }
}

void diag_scale(const_vector_view d, vector_view x) {
  const int n = x.size();
  if (n <= 0) return;
  if (d.inc() == 0 && x.inc() != 0) {
    // One factor for every element: the order of the elements is immaterial,
    // so the storage is walked from its lowest address.
    double* lowest = x.inc() > 0 ? x.ptr(1) : x.ptr(n);
    // Walking from the lowest address goes forwards, so the stride handed to dscal is |inc|.
    blas::dscal(n, d(1), lowest, std::abs(x.inc()));
    return;
  }
  for (int i = 1; i <= n; ++i) x(i) *= d(i);
}

}  // namespace zol
