/*
 * Tests the dense linear-algebra helpers: guarded division and its overflow bounds, scaled
 * sum-of-squares accumulation, strided fills, absolute extrema, counting leading significant
 * elements, copying, setting and taking norms of trapezoidal parts, and diagonal scaling. Each
 * test builds small inputs by hand or through test::dense, calls one routine and compares exact
 * values. Table-driven tests stream the case name so that a failure names its row. Matrix tests
 * fill the storage padding with a sentinel and check it afterwards, and trap_norm is checked
 * against the LAPACK reference dlantr_.
 */
#include "numlib/linalg/utilities.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numlib/services/exits.hpp"
#include "tests/linalg/dense.hpp"
#include "tests/linalg/lapack_ref.hpp"

namespace zol {
namespace {

using test::dense;

TEST(SafeDivConstants, FlmaxIsTheReciprocalOfFlmin) {
  EXPECT_EQ(flmax, 1.0 / flmin);
  EXPECT_GT(flmin, 0.0);
  // flmax must stay finite, below the largest finite double.
  EXPECT_LT(flmax, 1.7976931348623157e308);
}

struct safe_div_case {
  const char* name;
  double a;
  double b;
  double result;
  bool fail;
};

TEST(SafeDiv, Table) {
  // A zero divisor always reports failure, giving a signed flmax, or 0 for 0/0; an overflowing
  // quotient is clamped to flmax with the sign of the quotient; an underflowing quotient is 0 and
  // is not a failure.
  const safe_div_case cases[] = {
      {"zero over zero", 0.0, 0.0, 0.0, true},
      {"zero over five", 0.0, 5.0, 0.0, false},
      {"minus one over zero", -1.0, 0.0, -flmax, true},
      {"one over zero", 1.0, 0.0, flmax, true},
      {"overflow", 1e300, 1e-10, flmax, true},
      {"overflow, negative divisor", 1e300, -1e-10, -flmax, true},
      {"overflow, both negative", -1e300, -1e-10, flmax, true},
      {"underflow", 1e-310, 2.0, 0.0, false},
      {"underflow, large divisor", 1e-300, 1e10, 0.0, false},
      {"plain, large divisor", 6.0, -3.0, -2.0, false},
      {"plain, small divisor", 1.0, 0.5, 2.0, false},
      {"small divisor, large quotient", 4.0, 1e-300, 4.0 / 1e-300, false},
  };
  for (const auto& c : cases) {
    // The flag starts opposite to the expected value, so the check proves that safe_div wrote it
    // rather than left it alone.
    bool fail = !c.fail;
    EXPECT_EQ(safe_div(c.a, c.b, fail), c.result) << c.name;
    EXPECT_EQ(fail, c.fail) << c.name;
  }
}

TEST(NormFromSsq, OverflowGivesFlmax) {
  // The results fit scale * sqrt(sumsq): 4 * sqrt(1.5625) = 4 * 1.25 = 5, while 1e300 * sqrt(1e20)
  // = 1e310 overflows, so flmax is returned; an infinite scale also gives flmax.
  EXPECT_EQ(norm_from_ssq(1e300, 1e20), flmax);
  EXPECT_EQ(norm_from_ssq(4.0, 1.5625), 5.0);
  EXPECT_EQ(norm_from_ssq(0.0, 1.0), 0.0);
  EXPECT_EQ(norm_from_ssq(0.0, 0.0), 0.0);
  EXPECT_EQ(norm_from_ssq(std::numeric_limits<double>::infinity(), 0.0), flmax);
}

TEST(SsqUpdate, ThreeFourFromZeroOne) {
  const double x[] = {3.0, 4.0};
  double scale = 0.0;
  double sumsq = 1.0;
  // scale 0 with sumsq 1 is an empty start; afterwards scale^2 * sumsq equals the sum of squares:
  // 16 * 1.5625 = 25 = 9 + 16.
  ssq_update(const_vector_view(x, 2), scale, sumsq);
  EXPECT_EQ(scale, 4.0);
  EXPECT_EQ(sumsq, 1.5625);
  EXPECT_EQ(norm_from_ssq(scale, sumsq), 5.0);
}

TEST(SsqUpdate, StridedZerosAndHugeElements) {
  // Stride 2 reads 1e300, 0, -1e300; the elements between are not read.
  const double x[] = {1e300, 99.0, 0.0, 99.0, -1e300};
  double scale = 0.0;
  double sumsq = 1.0;
  // Three elements at stride 2; the zero adds nothing, and each 1e300 adds 1 to sumsq at scale
  // 1e300, so the squares (1e600) are never formed.
  ssq_update(const_vector_view(x, 3, 2), scale, sumsq);
  EXPECT_EQ(scale, 1e300);
  EXPECT_EQ(sumsq, 2.0);
  EXPECT_NEAR(norm_from_ssq(scale, sumsq) / 1e300, std::sqrt(2.0), 1e-15);

  // Tiny elements keep their relative size instead of underflowing.
  const double tiny[] = {3e-200, 4e-200};
  scale = 0.0;
  sumsq = 1.0;
  ssq_update(const_vector_view(tiny, 2), scale, sumsq);
  // Squaring 3e-200 directly would underflow to 0; scaling by 4e-200 keeps the 3:4:5 ratio.
  EXPECT_NEAR(norm_from_ssq(scale, sumsq) / 5e-200, 1.0, 1e-15);

  // An empty vector changes nothing.
  ssq_update(const_vector_view(x, 0), scale, sumsq);
  // The scale left by the tiny pair is still there after the empty update.
  EXPECT_EQ(scale, 4e-200);
}

TEST(Fills, SetEveryStridedElementAndNothingElse) {
  std::vector<int> iv(7, -1);
  // Four elements at stride 2 touch indices 0, 2, 4 and 6 only.
  int_fill(int_vector_view(iv.data(), 4, 2), 5);
  EXPECT_EQ(iv, (std::vector<int>{5, -1, 5, -1, 5, -1, 5}));
  // A zero-length view writes nothing.
  int_fill(int_vector_view(iv.data(), 0, 1), 9);
  EXPECT_EQ(iv[0], 5);

  std::vector<double> rv(5, -1.0);
  // Two elements at stride 3 are indices 0 and 3.
  real_fill(vector_view(rv.data(), 2, 3), 2.5);
  EXPECT_EQ(rv, (std::vector<double>{2.5, -1.0, -1.0, 2.5, -1.0}));
}

TEST(AbsMaxMin, LargestAndSmallestSize) {
  const double x[] = {-3.0, 1.0, -7.0, 2.0};
  double xmax = -1.0;
  double xmin = -1.0;
  // Both outputs start at -1, so each call must overwrite them.
  abs_max_min(const_vector_view(x, 4), xmax, xmin);
  EXPECT_EQ(xmax, 7.0);
  EXPECT_EQ(xmin, 1.0);
  abs_max_min(const_vector_view(x, 2, 2), xmax, xmin);  // -3, -7
  EXPECT_EQ(xmax, 7.0);
  EXPECT_EQ(xmin, 3.0);
  // An empty view reports 0 for both.
  abs_max_min(const_vector_view(x, 0), xmax, xmin);
  EXPECT_EQ(xmax, 0.0);
  EXPECT_EQ(xmin, 0.0);
}

struct significant_case {
  const char* name;
  std::vector<double> x;
  double tol;
  int expected;
};

TEST(LastSignificant, Table) {
  const double eps = machine_eps();
  // The count stops at the first element whose size is not strictly greater than tol times the
  // largest size so far, that element included; the first element is compared with itself. So tol
  // 1 gives 0, and {1, 2, 1e-5} with tol 1e-4 stops at 1e-5 <= 2e-4. A negative tol uses machine
  // precision.
  const significant_case cases[] = {
      {"tiny second element", {1.0, 1e-20, 5.0}, 1e-10, 1},
      {"zero first element", {0.0, 1.0, 2.0}, 1e-10, 0},
      {"all significant", {1.0, -0.5, 0.25}, 1e-10, 3},
      {"compared with the largest before it", {1.0, 2.0, 1e-5}, 1e-4, 2},
      {"equal to tol times largest is not significant", {2.0, 1.0}, 0.5, 1},
      {"negative tol: machine precision, below it", {1.0, 1e-17}, -1.0, 1},
      {"negative tol: machine precision, above it", {1.0, 10.0 * eps}, -1.0, 2},
      {"tol 1: first element not larger than itself", {1.0, 5.0}, 1.0, 0},
      {"empty", {}, 0.0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_significant(const_vector_view(c.x.data(), static_cast<int>(c.x.size())), c.tol),
              c.expected)
        << c.name;
  }
}

// Which elements of an m x n matrix each shape covers.
bool in_shape(char shape, int i, int j) {
  // Any other shape character covers no element, so 'x' must leave the target untouched.
  return shape == 'G' || (shape == 'U' && i <= j) || (shape == 'L' && i >= j);
}

TEST(TrapCopy, CopiesExactlyTheChosenPart) {
  for (const auto& [m, n] : {std::pair{3, 5}, std::pair{5, 3}, std::pair{4, 4}}) {
    for (const char* shape : {"G", "u", "Lower", "x"}) {
      const dense a = test::random_dense(m, n, 11, m + 2);
      // Filling the whole storage with -7 and then the m x n part with -9 leaves -7 only in the
      // padding, so padding_intact catches writes outside the matrix.
      dense b(m, n, m + 1, -7.0);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) b(i, j) = -9.0;
      trap_copy(shape, a.view(), b.view());
      // Only the first character of the shape counts, in either case, so "Lower" acts as 'L'.
      const char s = static_cast<char>(std::toupper(shape[0]));
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) {
          EXPECT_EQ(b(i, j), in_shape(s, i, j) ? a(i, j) : -9.0)
              << shape << " " << m << "x" << n << " (" << i << "," << j << ")";
        }
      EXPECT_TRUE(test::padding_intact(b, -7.0));
    }
  }
}

TEST(TrapSet, UpperOnThreeByTwo) {
  dense a(3, 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) a(i, j) = 10.0 * i + j;
  // Strictly upper elements get 0 and the diagonal gets 1; in a 3 x 2 matrix only (1,2) is
  // strictly upper, and the lower part keeps 21, 31 and 32.
  trap_set("U", 0.0, 1.0, a.view());
  EXPECT_EQ(a(1, 1), 1.0);
  EXPECT_EQ(a(2, 2), 1.0);
  EXPECT_EQ(a(1, 2), 0.0);
  EXPECT_EQ(a(2, 1), 21.0);
  EXPECT_EQ(a(3, 1), 31.0);
  EXPECT_EQ(a(3, 2), 32.0);
}

TEST(TrapSet, EveryShapeAndDiagonal) {
  for (const char* shape : {"G", "U", "l"}) {
    for (const double diag_value : {2.0, 7.0}) {
      dense a(4, 6, 5, -7.0);
      for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 4; ++i) a(i, j) = -1.0;
      trap_set(shape, 2.0, diag_value, a.view());
      const char s = static_cast<char>(std::toupper(shape[0]));
      for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 4; ++i) {
          // The diagonal gets diag_value for every shape, 'G' included; a 4 x 6 matrix has four
          // diagonal elements.
          const double expected = i == j ? diag_value : (in_shape(s, i, j) ? 2.0 : -1.0);
          EXPECT_EQ(a(i, j), expected) << shape << " (" << i << "," << j << ")";
        }
      EXPECT_TRUE(test::padding_intact(a, -7.0));
    }
  }
}

// trap_norm against LAPACK's dlantr over every norm, both triangles, both
// diagonals and three shapes.
TEST(TrapNorm, MatchesLapackOnEveryOption) {
  for (const auto& [m, n] : {std::pair{4, 7}, std::pair{7, 4}, std::pair{5, 5}}) {
    dense a = test::random_dense(m, n, 21, m + 1);
    // The diagonal element at (2,2) stays large so that the 'U' diagonal runs show it is ignored.
    a(2, 2) = -30.0;  // a large diagonal element, which a unit diagonal must ignore
    for (const char norm : {'M', 'O', '1', 'I', 'F', 'E'}) {
      for (const char uplo : {'U', 'L'}) {
        for (const char diag : {'N', 'U'}) {
          // work is prefilled with -5, so neither routine may rely on its earlier contents.
          std::vector<double> work(static_cast<std::size_t>(m), -5.0);
          const double got = trap_norm(std::string(1, norm), std::string(1, uplo),
                                       std::string(1, diag), a.view(), vector_view(work.data(), m));
          // The three trailing 1s are the lengths of the one-character Fortran string arguments.
          const double want = dlantr_(&norm, &uplo, &diag, &m, &n, a.data.data(), &a.ld,
                                      work.data(), 1, 1, 1);
          // The tolerance is relative to the reference norm.
          EXPECT_NEAR(got, want, 4e-16 * want)
              << norm << uplo << diag << " " << m << "x" << n;
        }
      }
    }
  }
}

TEST(TrapNorm, UnitDiagonalAndEmptyMatrix) {
  // Upper triangle of ((9, 2), (9, 9)) with a unit diagonal reads only the 2.
  dense a(2, 2);
  a(1, 1) = 9.0;
  a(1, 2) = 2.0;
  a(2, 1) = 9.0;
  a(2, 2) = 9.0;
  double work[2];
  const vector_view w(work, 2);
  // With a unit diagonal the elements are 1 and 2 on the diagonal and above, so max 2, column 2
  // sum 2 + 1 = 3, row 1 sum 1 + 2 = 3 and Frobenius sqrt(1 + 4 + 1).
  EXPECT_EQ(trap_norm("M", "U", "U", a.view(), w), 2.0);
  EXPECT_EQ(trap_norm("O", "U", "U", a.view(), w), 3.0);
  EXPECT_EQ(trap_norm("I", "U", "U", a.view(), w), 3.0);
  EXPECT_DOUBLE_EQ(trap_norm("F", "U", "U", a.view(), w), std::sqrt(6.0));
  // A lowercase 'u' also means a unit diagonal, so the largest is a(2,1) = 9.
  EXPECT_EQ(trap_norm("M", "L", "u", a.view(), w), 9.0);
  // A block with no rows has norm 0.
  EXPECT_EQ(trap_norm("M", "U", "U", a.view().block(1, 1, 0, 2), w), 0.0);
}

TEST(DiagScale, StridesAndOneCommonFactor) {
  // Elementwise with a common stride.
  {
    double d[] = {2.0, 0.0, 3.0};
    double x[] = {1.0, 7.0, 1.0};
    // d at stride 2 reads 2 and 3, which scale x[0] and x[2]; x[1] is skipped.
    diag_scale(const_vector_view(d, 2, 2), vector_view(x, 2, 2));
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 7.0);
    EXPECT_EQ(x[2], 3.0);
  }
  // Stride 0 for d: one factor for the whole vector.
  {
    double d[] = {-2.0};
    double x[] = {1.0, 2.0, 3.0};
    diag_scale(const_vector_view(d, 3, 0), vector_view(x, 3));
    EXPECT_EQ(x[0], -2.0);
    EXPECT_EQ(x[1], -4.0);
    EXPECT_EQ(x[2], -6.0);
  }
  // A negative stride walks x from its end: x(1) is the last stored element.
  {
    double d[] = {10.0, 100.0, 1000.0};
    double x[] = {1.0, 1.0, 1.0};
    diag_scale(const_vector_view(d, 3), vector_view(x + 2, 3, -1));
    EXPECT_EQ(x[2], 10.0);
    EXPECT_EQ(x[1], 100.0);
    EXPECT_EQ(x[0], 1000.0);
    double one[] = {5.0};
    // A single factor 5 at stride 0 multiplies every element: 1000 becomes 5000 and 10 becomes 50.
    diag_scale(const_vector_view(one, 3, 0), vector_view(x + 2, 3, -1));
    EXPECT_EQ(x[0], 5000.0);
    EXPECT_EQ(x[2], 50.0);
  }
}

}  // namespace
}  // namespace zol
