// Vector and matrix utilities used by the kernels and solvers on every
// iteration: a division that never overflows, norms held as a scale and a
// scaled sum of squares, fills, extreme absolute values, the leading run of
// significant elements, and copy, fill and norm of trapezoidal matrices.
//
// Vectors and matrices are views (views.hpp): a vector's length and stride,
// and a matrix's rows, columns and leading dimension, come from its view.
// None of these routines checks its arguments or reports an error. Option
// letters are words of which only the first character is tested, in either
// case.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "numlib/linalg/views.hpp"

namespace zol {

// Underflow threshold of the safe division, 2.22507385850721e-308.
inline constexpr double flmin = std::bit_cast<double>(0x0010000000000011ULL);
// 1 / flmin = 4.494232837155773e+307, returned in place of a quotient or a
// norm that would overflow.
inline constexpr double flmax = std::bit_cast<double>(0x7FCFFFFFFFFFFFDEULL);

// a / b, or a finite replacement:
//   a = 0             0, fail = (b = 0)
//   b = 0, a != 0     +flmax when a > 0, -flmax when a < 0; fail
//   |b| >= 1          0 when |a| < |b| flmin (underflow), else a / b
//   |b| < 1           +-flmax (sign of a / b) when |a| > |b| flmax, with
//                     fail; else a / b
// `fail` is set only when the true quotient is 0/0 or exceeds flmax in size.
double safe_div(double a, double b, bool& fail);

// The norm scale * sqrt(sumsq) of a scaled sum of squares, or flmax when it
// would reach flmax.
double norm_from_ssq(double scale, double sumsq);

// x(i) := value for every element (nothing for an empty view).
void int_fill(int_vector_view x, int value);
void real_fill(vector_view x, double value);

// Adds the squares of the elements of x to the scaled sum of squares
// (scale, sumsq), which stands for scale^2 * sumsq. Zero elements are passed
// over; no element is squared before it has been divided by the running
// scale, so from (0, 1) the pair gives ||x|| = scale * sqrt(sumsq) without
// overflow or harmful underflow.
void ssq_update(const_vector_view x, double& scale, double& sumsq);

// Largest and smallest |x(i)|; both 0 for an empty view.
void abs_max_min(const_vector_view x, double& xmax, double& xmin);

// The number k of leading elements of x each larger in size than tl times
// the largest size before it (x(1) is compared with itself), where tl = tol
// when tol >= 0 and the machine precision otherwise. 0 for an empty view.
int last_significant(const_vector_view x, double tol);

// Copies a part of the m x n matrix a (m, n from the view) into the same
// positions of b: matrix "G" all of it, "U" the upper trapezoid (i <= j),
// "L" the lower trapezoid (i >= j). Other elements of b are not touched;
// another letter copies nothing.
void trap_copy(std::string_view matrix, const_matrix_view a, matrix_view b);

// Sets the part of a chosen as in trap_copy to `value`, then (when
// diag_value differs from value) the diagonal (i, i), i = 1 .. min(m, n),
// to diag_value.
void trap_set(std::string_view matrix, double value, double diag_value, matrix_view a);

// A norm of the upper ("U") or lower (any other letter) trapezoid of the
// m x n matrix a: norm "M" largest absolute value, "O" or "1" largest
// column sum, "I" largest row sum (accumulated in work(1 .. m)), "F" or "E"
// Frobenius. With diag "U" the diagonal is not read and counts as ones.
// 0 when min(m, n) = 0 or the norm letter is not one of these.
double trap_norm(std::string_view norm, std::string_view uplo, std::string_view diag,
                 const_matrix_view a, vector_view work);

// x(i) := d(i) * x(i), i = 1 .. n with n = x.size(). d may have stride 0
// (one factor for the whole vector, applied with dscal). A view with a
// negative stride walks its storage backwards from x(1), as the BLAS do.
void diag_scale(const_vector_view d, vector_view x);

}  // namespace zol
