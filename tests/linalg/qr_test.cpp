#include "numlib/linalg/qr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "numlib/linalg/utilities.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "tests/linalg/dense.hpp"
#include "tests/linalg/lapack_ref.hpp"

namespace zol {
namespace {

using test::dense;

constexpr double eps = 0x1p-52;

// ---------------------------------------------------------------------------
// reflection_gen

struct reflection_case {
  const char* name;
  double alpha;
  std::vector<double> x;
  double tol;
  double alpha_out;
  std::vector<double> x_out;
  double zeta_out;
};

TEST(ReflectionGen, EdgeCases) {
  const double zeta35 = std::sqrt(8.0 / 5.0);
  const reflection_case cases[] = {
      {"n = 0", 2.0, {}, 0.0, 2.0, {}, 0.0},
      {"n = 1, x = 0", 2.0, {0.0}, 0.0, 2.0, {0.0}, 0.0},
      {"alpha = 0, x = (-3)", 0.0, {-3.0}, 0.0, 3.0, {1.0}, 1.0},
      {"alpha = 0, x = (3)", 0.0, {3.0}, 0.0, 3.0, {-1.0}, 1.0},
      {"alpha = 3, x = (4)", 3.0, {4.0}, 0.0, -5.0, {-4.0 / (zeta35 * -5.0)}, zeta35},
      {"alpha = -3, x = (4)", -3.0, {4.0}, 0.0, 5.0, {-4.0 / (zeta35 * 5.0)}, zeta35},
      {"n = 1 below 2^-52 |alpha|", 1.0, {1e-17}, 0.0, 1.0, {1e-17}, 0.0},
      {"n = 1 below tol", 1.0, {1e-3}, 1e-2, 1.0, {1e-3}, 0.0},
      {"n = 2 below tol", 1.0, {1e-3, -1e-3}, 1e-2, 1.0, {1e-3, -1e-3}, 0.0},
      {"n = 2, x = 0", -4.0, {0.0, 0.0}, 0.0, -4.0, {0.0, 0.0}, 0.0},
      {"n = 2, alpha = 0", 0.0, {3.0, -4.0}, 0.0, 5.0, {-0.6, 0.8}, 1.0},
  };
  for (const auto& c : cases) {
    double alpha = c.alpha;
    std::vector<double> x = c.x;
    double zeta = -99.0;
    reflection_gen(alpha, vector_view(x.data(), static_cast<int>(x.size())), c.tol, zeta);
    EXPECT_DOUBLE_EQ(alpha, c.alpha_out) << c.name;
    EXPECT_DOUBLE_EQ(zeta, c.zeta_out) << c.name;
    ASSERT_EQ(x.size(), c.x_out.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(x[i], c.x_out[i]) << c.name;
  }
}

// Later results are compared bit for bit, so nu, zeta, beta and z must come
// from exactly these formulas: for n = 1 the two overflow-safe forms of
// nu = ||(alpha, x1)||, for n > 1 the forms built on the scaled sum of
// squares (s, q) of x.
TEST(ReflectionGen, BitExactFormulas) {
  struct exact_case {
    const char* name;
    double alpha;
    std::vector<double> x;
  };
  const exact_case cases[] = {
      {"n = 1, |alpha| >= |x1|", 0.7, {0.3}},
      {"n = 1, |alpha| < |x1|", -0.3, {0.7}},
      {"n = 1, alpha < 0 larger", -1.9, {-0.45}},
      {"n = 3, s >= |alpha|", 0.2, {0.1, -0.9, 0.35}},
      {"n = 3, s < |alpha|", -3.1, {0.1, -0.9, 0.35}},
      {"n = 3, alpha > 0, s < |alpha|", 2.3, {-0.6, 0.25, 0.05}},
  };
  std::vector<exact_case> all(std::begin(cases), std::end(cases));
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const int n = seed % 2 == 0 ? 1 : 4;
    const std::vector<double> v = test::random_values(n + 1, 4000 + seed);
    all.push_back({"random", v[0] * (seed % 3 == 0 ? 3.0 : 1.0), {v.begin() + 1, v.end()}});
  }
  for (const auto& c : all) {
    const int n = static_cast<int>(c.x.size());
    const double a = std::abs(c.alpha);
    double nu;
    if (n == 1) {
      const double x1 = c.x[0];
      nu = a >= std::abs(x1) ? a * std::sqrt(1.0 + (x1 / c.alpha) * (x1 / c.alpha))
                             : std::abs(x1) * std::sqrt((c.alpha / x1) * (c.alpha / x1) + 1.0);
    } else {
      double s = 0.0;
      double q = 1.0;
      ssq_update(const_vector_view(c.x.data(), n), s, q);
      nu = s >= a ? s * std::sqrt(q + (c.alpha / s) * (c.alpha / s))
                  : a * std::sqrt(q * ((s / c.alpha) * (s / c.alpha)) + 1.0);
    }
    const double zeta_expected = std::sqrt((a + nu) / nu);
    const double beta = c.alpha > 0.0 ? -nu : nu;
    std::vector<double> x = c.x;
    double alpha = c.alpha;
    double zeta = 0.0;
    reflection_gen(alpha, vector_view(x.data(), n), 0.0, zeta);
    EXPECT_EQ(zeta, zeta_expected) << c.name;
    EXPECT_EQ(alpha, beta) << c.name;
    for (int i = 0; i < n; ++i) {
      const double z = n == 1 ? -c.x[0] / (zeta_expected * beta)
                              : c.x[i] * (-1.0 / (zeta_expected * beta));
      EXPECT_EQ(x[i], z) << c.name << " z(" << i + 1 << ")";
    }
  }
}

// P (alpha; x) = (beta; 0) with u'u = 2 and beta = -sign(alpha) ||(alpha; x)||,
// over lengths, strides, signs and magnitudes near overflow and underflow.
TEST(ReflectionGen, ReflectsOntoFirstAxis) {
  std::uint64_t seed = 100;
  for (const int n : {1, 2, 5, 50}) {
    for (const int inc : {1, 3}) {
      for (const double magnitude : {1.0, 1e200, 1e-200}) {
        for (const double alpha_kind : {1.0, -1.0, 0.0}) {
          const std::vector<double> v = test::random_values(n + 1, ++seed);
          const double alpha0 = alpha_kind * (std::abs(v[0]) + 0.1) * magnitude;
          std::vector<double> store(static_cast<std::size_t>(n * inc), 77.0);
          std::vector<double> x0(static_cast<std::size_t>(n));
          for (int i = 0; i < n; ++i) {
            x0[i] = v[i + 1] * magnitude;
            store[static_cast<std::size_t>(i * inc)] = x0[i];
          }
          double alpha = alpha0;
          double zeta = -1.0;
          reflection_gen(alpha, vector_view(store.data(), n, inc), 0.0, zeta);

          // The reflection vector u = (zeta; z), scaled down to avoid overflow.
          std::vector<double> u(static_cast<std::size_t>(n + 1));
          u[0] = zeta;
          for (int i = 0; i < n; ++i) u[i + 1] = store[static_cast<std::size_t>(i * inc)];
          long double utu = 0.0L;
          long double utv = static_cast<long double>(zeta) * (alpha0 / magnitude);
          long double norm2 = static_cast<long double>(alpha0 / magnitude) * (alpha0 / magnitude);
          for (int i = 0; i < n; ++i) {
            utu += static_cast<long double>(u[i + 1]) * u[i + 1];
            utv += static_cast<long double>(u[i + 1]) * (x0[i] / magnitude);
            norm2 += static_cast<long double>(x0[i] / magnitude) * (x0[i] / magnitude);
          }
          utu += static_cast<long double>(zeta) * zeta;
          const double norm = static_cast<double>(std::sqrt(norm2));
          const std::string where = "n " + std::to_string(n) + " inc " + std::to_string(inc) +
                                    " mag " + std::to_string(magnitude) + " alpha " +
                                    std::to_string(alpha_kind);
          ASSERT_GE(zeta, 1.0) << where;
          ASSERT_LE(zeta, std::sqrt(2.0) * (1 + eps)) << where;
          EXPECT_NEAR(static_cast<double>(utu), 2.0, 8 * eps) << where;
          const double beta_expected = (alpha_kind == 0.0 ? 1.0 : -alpha_kind) * norm;
          EXPECT_NEAR(alpha / magnitude, beta_expected, 8 * eps * norm) << where;
          // (P v)_1 = alpha0 - zeta u'v = beta; (P v)_i = x_i - z_i u'v = 0.
          EXPECT_NEAR(static_cast<double>(alpha0 / magnitude - zeta * utv), alpha / magnitude,
                      8 * eps * norm)
              << where;
          for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(static_cast<double>(x0[i] / magnitude - u[i + 1] * utv), 0.0,
                        8 * eps * norm)
                << where << " i " << i;
          }
          // Elements between the strided ones are not touched.
          for (int i = 0; i < n * inc; ++i) {
            if (i % inc != 0) {
              EXPECT_EQ(store[static_cast<std::size_t>(i)], 77.0) << where;
            }
          }
        }
      }
    }
  }
}

// A reflection does not depend on the scale of (alpha; x): scaled by s, zeta
// and z stay and beta scales with s. At the extremes of the double range,
// with |alpha| + ||(alpha; x)|| above the largest double or the elements
// subnormal, the reflection is still that of the vector at unit scale.
TEST(ReflectionGen, ExtremeScalesGiveTheReflectionOfUnitScale) {
  struct scale_case {
    const char* name;
    double alpha;
    std::vector<double> x;  // exact in binary, so that scaling is exact
  };
  const scale_case cases[] = {
      {"n = 1, alpha = x1", 1.0, {1.0}},
      {"n = 1, |alpha| < |x1|", -0.75, {1.0}},
      {"n = 3, s >= |alpha|", 0.5, {1.0, -0.75, 0.25}},
      {"n = 3, s < |alpha|", -1.0, {0.5, 0.25, -0.125}},
      {"n = 2, alpha = 0", 0.0, {0.75, -1.0}},
      {"n = 2, alpha = x", 1.0, {1.0, 1.0}},
  };
  const struct {
    const char* name;
    double scale;
    double tol;  // on zeta, z and beta / scale
  } scales[] = {
      {"8.99e307", 0x1p1023, 4 * eps},
      {"5.6e307", 0x1p1022, 4 * eps},
      {"1.1e-309 (subnormal)", 0x1p-1026, 1e-12},
      {"8.7e-311 (subnormal)", 0x1p-1030, 1e-11},
  };
  for (const scale_case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    std::vector<double> z_unit = c.x;
    double beta_unit = c.alpha;
    double zeta_unit = 0.0;
    reflection_gen(beta_unit, vector_view(z_unit.data(), n), 0.0, zeta_unit);
    ASSERT_GE(zeta_unit, 1.0) << c.name;
    for (const auto& s : scales) {
      const std::string where = std::string(c.name) + " at " + s.name;
      std::vector<double> x = c.x;
      for (double& v : x) v *= s.scale;
      double alpha = c.alpha * s.scale;
      double zeta = 0.0;
      reflection_gen(alpha, vector_view(x.data(), n), 0.0, zeta);
      EXPECT_NEAR(zeta, zeta_unit, s.tol) << where;
      EXPECT_NEAR(alpha / s.scale, beta_unit, s.tol * std::abs(beta_unit)) << where;
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], z_unit[i], s.tol) << where << " z" << i + 1;
    }
  }
}

// The review's inputs: alpha = x1 = 8e307 (|alpha| + nu overflows), and
// alpha = x1 = 1e-310 (the reciprocal of zeta beta overflows). Both are the
// reflection of (1; 1): zeta = sqrt(1 + 1/sqrt 2), beta = -sqrt 2 alpha,
// z1 = 1 / (zeta sqrt 2).
TEST(ReflectionGen, ReviewInputsAtBothExtremes) {
  const double zeta_11 = std::sqrt(1.0 + 1.0 / std::sqrt(2.0));
  const double z_11 = 1.0 / (zeta_11 * std::sqrt(2.0));
  const struct {
    double value;
    int n;  // x = (value, 0, ..., 0)
    double tol;
  } cases[] = {{8e307, 1, 4 * eps}, {8e307, 3, 4 * eps}, {1e-310, 1, 1e-12}, {1e-310, 2, 1e-12}};
  for (const auto& c : cases) {
    std::vector<double> x(static_cast<std::size_t>(c.n), 0.0);
    x[0] = c.value;
    double alpha = c.value;
    double zeta = 0.0;
    reflection_gen(alpha, vector_view(x.data(), c.n), 0.0, zeta);
    EXPECT_NEAR(zeta, zeta_11, c.tol) << c.value << " n " << c.n;
    EXPECT_NEAR(alpha / c.value, -std::sqrt(2.0), c.tol) << c.value << " n " << c.n;
    EXPECT_NEAR(x[0], z_11, c.tol) << c.value << " n " << c.n;
    for (int i = 1; i < c.n; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], 0.0);
  }
}

// ---------------------------------------------------------------------------
// qr_factor and qr_apply

// Q (m x m) held in factored form in the first n columns of `a`.
dense form_q(dense& a, int n, std::vector<double>& zeta) {
  const int m = a.m;
  dense q = dense::identity(m);
  std::vector<double> work(static_cast<std::size_t>(std::max(m, 1)));
  int ifail = 0;
  qr_apply("N", "S", a.view().block(1, 1, m, n), const_vector_view(zeta.data(), n), q.view(),
           vector_view(work.data(), m), ifail);
  EXPECT_EQ(ifail, 0);
  return q;
}

// (R; 0): the upper triangle of the factored `a` with zeros below it.
dense r_of(const dense& a) {
  dense r(a.m, a.n);
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= std::min(j, a.m); ++i) r(i, j) = a(i, j);
  return r;
}

void expect_orthogonal(const dense& q, const std::string& where) {
  const dense qtq = test::multiply(q, q, true, false);
  EXPECT_LE(test::max_diff(qtq, dense::identity(q.n)), 8 * q.m * eps) << where;
}

struct qr_shape {
  const char* name;
  int m;
  int n;
  int lda;
  std::function<void(dense&)> shape;  // makes the random matrix special
};

const std::vector<qr_shape>& qr_shapes() {
  static const std::vector<qr_shape> shapes = {
      {"1x1", 1, 1, 1, nullptr},
      {"square 6", 6, 6, 6, nullptr},
      {"tall 9x4 padded", 9, 4, 12, nullptr},
      {"square 40", 40, 40, 41, nullptr},
      {"tall 70x25", 70, 25, 70, nullptr},
      {"no columns", 5, 0, 5, nullptr},
      {"zero columns", 8, 5, 8,
       [](dense& a) {
         for (int i = 1; i <= a.m; ++i) a(i, 2) = a(i, 5) = 0.0;
       }},
      {"rank deficient", 10, 6, 10,
       [](dense& a) {
         for (int i = 1; i <= a.m; ++i) {
           a(i, 3) = a(i, 1) - 2.0 * a(i, 2);
           a(i, 6) = 0.5 * a(i, 3);
         }
       }},
      {"zero matrix", 4, 3, 4,
       [](dense& a) {
         for (int j = 1; j <= a.n; ++j)
           for (int i = 1; i <= a.m; ++i) a(i, j) = 0.0;
       }},
  };
  return shapes;
}

TEST(QrFactor, ReconstructsWithOrthogonalQ) {
  std::uint64_t seed = 1;
  for (const auto& s : qr_shapes()) {
    dense a0 = test::random_dense(s.m, s.n, ++seed, s.lda);
    if (s.shape) s.shape(a0);
    dense a = a0;
    std::vector<double> zeta(static_cast<std::size_t>(s.n) + 1, -5.0);
    int ifail = 0;
    qr_factor(a.view(), vector_view(zeta.data(), s.n), ifail);
    ASSERT_EQ(ifail, 0) << s.name;
    EXPECT_TRUE(test::padding_intact(a, 1234.5)) << s.name;
    EXPECT_EQ(zeta[static_cast<std::size_t>(s.n)], -5.0) << s.name << ": zeta overrun";

    const dense q = form_q(a, s.n, zeta);
    expect_orthogonal(q, s.name);
    const dense qr = test::multiply(q, r_of(a));
    EXPECT_LE(test::max_diff(qr, a0), 4 * eps * std::max(test::frobenius(a0), 1e-300)) << s.name;
    for (int k = 1; k <= s.n; ++k) {
      EXPECT_TRUE(zeta[k - 1] == 0.0 || (zeta[k - 1] >= 1.0 && zeta[k - 1] <= std::sqrt(2.0)))
          << s.name << " zeta(" << k << ") = " << zeta[k - 1];
    }
  }
}

// R agrees with LAPACK's unblocked factorisation on the same BLAS (both
// choose beta = -sign(alpha) ||(alpha; x)||). Not for the rank-deficient
// matrix: there the column left with rounding noise is reflected by LAPACK
// and left alone by reflection_gen (below 2^-52 |alpha|), and the rows
// below it differ by an arbitrary reflection.
TEST(QrFactor, RMatchesLapack) {
  std::uint64_t seed = 50;
  for (const auto& s : qr_shapes()) {
    if (s.n == 0 || std::string(s.name) == "rank deficient") continue;
    dense a = test::random_dense(s.m, s.n, ++seed, s.lda);
    if (s.shape) s.shape(a);
    dense ref = a;
    std::vector<double> zeta(static_cast<std::size_t>(s.n));
    int ifail = 1;
    qr_factor(a.view(), vector_view(zeta.data(), s.n), ifail);
    std::vector<double> tau(static_cast<std::size_t>(s.n)), work(static_cast<std::size_t>(s.n));
    int info = 0;
    dgeqr2_(&s.m, &s.n, ref.data.data(), &ref.ld, tau.data(), work.data(), &info);
    ASSERT_EQ(info, 0);
    const double tol = 8 * eps * std::max(test::frobenius(ref), 1e-300) * std::sqrt(s.m);
    EXPECT_LE(test::max_diff(r_of(a), r_of(ref)), tol) << s.name;
  }
}

TEST(QrFactor, SquareLeavesLastColumnUnreflected) {
  dense a0 = test::random_dense(5, 5, 7);
  dense a = a0;
  std::vector<double> zeta(5, -1.0);
  int ifail = 0;
  qr_factor(a.view(), vector_view(zeta.data(), 5), ifail);
  EXPECT_EQ(zeta[4], 0.0);
  // R(n, n) is the last element of the last column after P_1 .. P_n-1: the
  // same as (Q' a_n)(n), with no sign flipped.
  dense last(5, 1);
  for (int i = 1; i <= 5; ++i) last(i, 1) = a0(i, 5);
  std::vector<double> work(1);
  qr_apply("T", "S", a.view(), const_vector_view(zeta.data(), 5), last.view(),
           vector_view(work.data(), 1), ifail);
  EXPECT_EQ(a(5, 5), last(5, 1));
}

// A column scaled by s gives the factorisation with that column of R scaled
// by s (Q and the reflections unchanged), also where s takes the column to
// the edge of the double range: near overflow, or subnormal.
TEST(QrFactor, ExtremeColumnScales) {
  dense a0(3, 2);
  const double elements[3][2] = {{1.0, 0.25}, {1.0, -1.0}, {0.5, 2.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) a0(i, j) = elements[i - 1][j - 1];
  dense f0 = a0;
  std::vector<double> zeta0(2);
  int ifail = 0;
  qr_factor(f0.view(), vector_view(zeta0.data(), 2), ifail);

  const struct {
    const char* name;
    double scale1, scale2;  // of columns 1 and 2
    double tol;
  } cases[] = {
      {"column 1 near overflow", 0x1p1023, 1.0, 4 * eps},
      {"both columns at 1e-309", 1e-309, 1e-309, 1e-9},
      {"column 2 subnormal", 1.0, 0x1p-1040, 1e-9},
  };
  for (const auto& c : cases) {
    dense a = a0;
    for (int i = 1; i <= 3; ++i) {
      a(i, 1) *= c.scale1;
      a(i, 2) *= c.scale2;
    }
    std::vector<double> zeta(2);
    qr_factor(a.view(), vector_view(zeta.data(), 2), ifail);
    ASSERT_EQ(ifail, 0);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(zeta[k], zeta0[k], c.tol) << c.name;
    const double col_scale[2] = {c.scale1, c.scale2};
    for (int j = 1; j <= 2; ++j) {
      for (int i = 1; i <= 3; ++i) {
        // R on and above the diagonal scales with its column; z below it does not.
        const double got = i <= j ? a(i, j) / col_scale[j - 1] : a(i, j);
        EXPECT_NEAR(got, f0(i, j), c.tol * 4) << c.name << " (" << i << "," << j << ")";
      }
    }
  }
}

TEST(QrApply, NormalThenTransposeGivesBackB) {
  std::uint64_t seed = 300;
  for (const auto& s : qr_shapes()) {
    dense a = test::random_dense(s.m, s.n, ++seed, s.lda);
    if (s.shape) s.shape(a);
    std::vector<double> zeta(static_cast<std::size_t>(s.n));
    int ifail = 0;
    qr_factor(a.view(), vector_view(zeta.data(), s.n), ifail);
    const dense a_factored = a;
    const dense q = form_q(a, s.n, zeta);

    for (const int ncolb : {0, 1, 3}) {
      const dense b0 = test::random_dense(s.m, ncolb, ++seed, s.m + 2);
      dense b = b0;
      std::vector<double> work(static_cast<std::size_t>(std::max(ncolb, 1)));
      qr_apply("Normal", "S", a.view(), const_vector_view(zeta.data(), s.n), b.view(),
               vector_view(work.data(), ncolb), ifail);
      ASSERT_EQ(ifail, 0);
      EXPECT_LE(test::max_diff(b, test::multiply(q, b0)), 8 * s.m * eps) << s.name;
      qr_apply("t", "s", a.view(), const_vector_view(zeta.data(), s.n), b.view(),
               vector_view(work.data(), ncolb), ifail);
      ASSERT_EQ(ifail, 0);
      EXPECT_LE(test::max_diff(b, b0), 8 * s.m * eps) << s.name;
      EXPECT_TRUE(test::padding_intact(b, 1234.5)) << s.name;
      EXPECT_EQ(test::max_diff(a, a_factored), 0.0) << s.name << ": a not restored";
    }
  }
}

// With wheret "I" the reflections' zeta come from the diagonal of a: the
// result is the same as with "S", and "C" is the same as "T".
TEST(QrApply, ZetaOnTheDiagonalAndConjugateTranspose) {
  dense a = test::random_dense(12, 7, 77);
  std::vector<double> zeta(7);
  int ifail = 0;
  qr_factor(a.view(), vector_view(zeta.data(), 7), ifail);
  dense a_diag = a;
  for (int k = 1; k <= 7; ++k) a_diag(k, k) = zeta[k - 1];
  const dense a_diag0 = a_diag;

  const dense b0 = test::random_dense(12, 4, 78);
  dense b_s = b0;
  dense b_i = b0;
  dense b_c = b0;
  std::vector<double> work(4);
  qr_apply("T", "S", a.view(), const_vector_view(zeta.data(), 7), b_s.view(),
           vector_view(work.data(), 4), ifail);
  qr_apply("T", "Inline", a_diag.view(), const_vector_view(), b_i.view(),
           vector_view(work.data(), 4), ifail);
  qr_apply("Conjugate", "S", a.view(), const_vector_view(zeta.data(), 7), b_c.view(),
           vector_view(work.data(), 4), ifail);
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(test::max_diff(b_s, b_i), 0.0);
  EXPECT_EQ(test::max_diff(b_s, b_c), 0.0);
  EXPECT_EQ(test::max_diff(a_diag, a_diag0), 0.0);
}

// ---------------------------------------------------------------------------
// qr_pivoted

// The column order A P_c produced by the interchanges perm(1 .. steps).
std::vector<int> column_order(const std::vector<int>& perm, int n, int steps) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  for (int k = 1; k <= steps; ++k) std::swap(order[k - 1], order[perm[k - 1] - 1]);
  return order;
}

struct pivoted_result {
  dense a;
  std::vector<double> zeta;
  std::vector<int> perm;
  std::vector<int> order;
};

pivoted_result run_pivoted(const char* pivot, const dense& a0) {
  pivoted_result r{a0, std::vector<double>(static_cast<std::size_t>(a0.n) + 1, -5.0),
                   std::vector<int>(static_cast<std::size_t>(a0.n) + 1, -5), {}};
  std::vector<double> work(2 * static_cast<std::size_t>(a0.n) + 1, -5.0);
  int ifail = 0;
  qr_pivoted(pivot, r.a.view(), vector_view(r.zeta.data(), a0.n),
             int_vector_view(r.perm.data(), a0.n), vector_view(work.data(), 2 * a0.n), ifail);
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(r.zeta[static_cast<std::size_t>(a0.n)], -5.0) << "zeta overrun";
  EXPECT_EQ(work[2 * static_cast<std::size_t>(a0.n)], -5.0) << "work overrun";
  r.order = column_order(r.perm, a0.n, std::min(a0.m, a0.n));
  return r;
}

// LAPACK's column order (jpvt) and R diagonal for the same matrix; with
// `first_fixed` column 1 is factored first and the others pivoted after it.
std::pair<std::vector<int>, dense> lapack_pivoted(dense a, bool first_fixed = false) {
  std::vector<int> jpvt(static_cast<std::size_t>(a.n), 0);
  if (first_fixed) jpvt[0] = 1;
  std::vector<double> tau(static_cast<std::size_t>(std::min(a.m, a.n)) + 1);
  std::vector<double> work(3 * static_cast<std::size_t>(a.n) + 1);
  int info = 0;
  dgeqpf_(&a.m, &a.n, a.data.data(), &a.ld, jpvt.data(), tau.data(), work.data(), &info);
  EXPECT_EQ(info, 0);
  return {jpvt, a};
}

const std::pair<int, int> pivoted_shapes[] = {{8, 5}, {20, 20}, {6, 10}, {45, 30}, {1, 4}, {4, 1}};

TEST(QrPivoted, ReconstructsAPc) {
  std::uint64_t seed = 500;
  for (const char* pivot : {"C", "s"}) {
    for (const auto& [m, n] : pivoted_shapes) {
      const dense a0 = test::random_dense(m, n, ++seed, m + 1);
      pivoted_result r = run_pivoted(pivot, a0);
      const int steps = std::min(m, n);
      const std::string where = std::string(pivot) + " " + std::to_string(m) + "x" +
                                std::to_string(n);
      for (int k = 1; k <= steps; ++k) {
        EXPECT_GE(r.perm[k - 1], k) << where;
        EXPECT_LE(r.perm[k - 1], n) << where;
      }
      if (n >= m) {
        EXPECT_EQ(r.zeta[m - 1], 0.0) << where;
      }

      dense apc(m, n);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) apc(i, j) = a0(i, r.order[j - 1]);
      const dense q = form_q(r.a, steps, r.zeta);
      expect_orthogonal(q, where);
      EXPECT_LE(test::max_diff(test::multiply(q, r_of(r.a)), apc), 4 * eps * test::frobenius(a0))
          << where;
      EXPECT_TRUE(test::padding_intact(r.a, 1234.5)) << where;
    }
  }
}

// Pivot "C" chooses the columns LAPACK's dgeqpf chooses; pivot "S" those
// dgeqpf chooses for the matrix with its columns scaled to unit norm. At
// the first step of "S" every column ties (relative norm 1) and column 1 is
// taken, so LAPACK is given column 1 as a fixed leading column.
TEST(QrPivoted, PivotOrderMatchesLapack) {
  std::uint64_t seed = 700;
  for (const auto& [m, n] : pivoted_shapes) {
    dense a0 = test::random_dense(m, n, ++seed);
    // Column scales from 1e-3 to 1e3, so that the two rules differ.
    const std::vector<double> e = test::random_values(n, ++seed);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= m; ++i) a0(i, j) *= std::pow(10.0, 3.0 * e[j - 1]);
    const int steps = std::min(m, n);
    const std::string where = std::to_string(m) + "x" + std::to_string(n);

    const pivoted_result c = run_pivoted("C", a0);
    const auto [jpvt_c, ref_c] = lapack_pivoted(a0);
    for (int k = 1; k <= steps; ++k) {
      EXPECT_EQ(c.order[k - 1], jpvt_c[k - 1]) << where << " C step " << k;
      EXPECT_NEAR(std::abs(c.a(k, k)), std::abs(ref_c(k, k)),
                  16 * eps * std::abs(ref_c(1, 1)))
          << where << " C step " << k;
    }

    dense scaled = a0;
    for (int j = 1; j <= n; ++j) {
      double norm = 0.0;
      for (int i = 1; i <= m; ++i) norm += a0(i, j) * a0(i, j);
      norm = std::sqrt(norm);
      for (int i = 1; i <= m; ++i) scaled(i, j) = a0(i, j) / norm;
    }
    const pivoted_result s = run_pivoted("S", a0);
    const auto [jpvt_s, ref_s] = lapack_pivoted(scaled, true);
    if (n > 2) {
      EXPECT_NE(s.order, c.order) << where << ": the two rules should differ here";
    }
    for (int k = 1; k <= steps; ++k) {
      EXPECT_EQ(s.order[k - 1], jpvt_s[k - 1]) << where << " S step " << k;
    }
  }
}

TEST(QrPivoted, TiesZeroColumnsAndRankDeficiency) {
  // Columns 2 and 3 tie for the largest norm (5): "C" takes column 2.
  {
    dense a(3, 3);
    a(1, 1) = 1.0;
    a(2, 2) = 3.0;
    a(3, 2) = 4.0;
    a(1, 3) = 4.0;
    a(3, 3) = 3.0;
    const pivoted_result r = run_pivoted("C", a);
    EXPECT_EQ(r.perm[0], 2);
  }
  // A zero matrix: no interchange, no reflection.
  {
    const dense a(4, 3);
    const pivoted_result r = run_pivoted("C", a);
    EXPECT_EQ(r.perm, (std::vector<int>{1, 2, 3, -5}));
    EXPECT_EQ(r.zeta, (std::vector<double>{0.0, 0.0, 0.0, -5.0}));
  }
  // "S" passes over a zero first column and, all relative norms being 1,
  // takes the next one; "C" takes the largest.
  {
    dense a = test::random_dense(5, 4, 901);
    for (int i = 1; i <= 5; ++i) {
      a(i, 1) = 0.0;
      a(i, 4) *= 10.0;
    }
    EXPECT_EQ(run_pivoted("S", a).perm[0], 2);
    const pivoted_result c = run_pivoted("C", a);
    EXPECT_EQ(c.perm[0], 4);
    EXPECT_EQ(c.order[3], 1);  // the zero column ends last
    EXPECT_EQ(c.zeta[3], 0.0);
  }
  // Rank 3 of 9 x 7: R(k, k) vanishes from step 4 on.
  {
    const dense x = test::random_dense(9, 3, 902);
    const dense y = test::random_dense(3, 7, 903);
    const dense a = test::multiply(x, y);
    for (const char* pivot : {"C", "S"}) {
      const pivoted_result r = run_pivoted(pivot, a);
      for (int k = 1; k <= 3; ++k) EXPECT_GT(std::abs(r.a(k, k)), 1e-3) << pivot;
      for (int k = 4; k <= 7; ++k)
        EXPECT_LE(std::abs(r.a(k, k)), 1e-14 * test::frobenius(a)) << pivot << " " << k;
    }
  }
}

// With m < n the columns left unreduced hold, in work(n + j), the norm of
// their part in row m, also for a column whose norm fell by nine orders of
// magnitude on the way (where downdating alone would be inaccurate).
TEST(QrPivoted, CurrentNormsStayAccurate) {
  const int m = 5;
  const int n = 9;
  dense a = test::random_dense(m, n, 911);
  const std::vector<double> e = test::random_values(m, 912);
  for (int i = 1; i <= m; ++i) {
    a(i, 2) *= 3.0;  // chosen first, so that column 7 is left with almost nothing
    a(i, 7) = a(i, 2) + 1e-9 * e[i - 1];
  }
  std::vector<double> zeta(n), work(2 * n);
  std::vector<int> perm(n);
  int ifail = 0;
  qr_pivoted("C", a.view(), vector_view(zeta.data(), n), int_vector_view(perm.data(), n),
             vector_view(work.data(), 2 * n), ifail);
  bool tiny_seen = false;
  for (int j = m + 1; j <= n; ++j) {
    const double expected = std::abs(a(m, j));
    tiny_seen = tiny_seen || expected < 1e-8;
    EXPECT_NEAR(work[n + j - 1], expected, 1e-6 * expected + 1e-15 * work[j - 1]) << "column " << j;
  }
  EXPECT_TRUE(tiny_seen);
}

// ---------------------------------------------------------------------------
// Argument advisories of the three QR routines

const std::string kSoft = " ** ZOL soft failure - control returned\n";
const std::string kHard = " ** ZOL hard failure - execution terminated\n";

std::string int_advisory(const std::string& pname, const std::string& routine,
                         const std::string& value6) {
  return " \n *****  Parameter  " + pname + "  is invalid in routine  " + routine +
         "  *****\n        Value supplied is " + value6 + "\n";
}
std::string char_advisory(const std::string& pname, const std::string& routine,
                          const std::string& value) {
  return " \n *****  Parameter  " + pname + "  is invalid in routine  " + routine +
         "  *****\n        Value supplied is\n        " + value + "\n";
}
std::string count_and_exit(const std::string& routine, const std::string& count2) {
  return "    The input parameters contained " + count2 + " error(s)\n" +
         " ** ABNORMAL EXIT from ZOL Library routine " + routine + ": IFAIL =    -1\n";
}

struct advisory_case {
  const char* name;
  // Calls the routine with bad arguments on storage that must stay as it is.
  std::function<void(std::vector<double>&, int&)> call;
  std::string advisories;  // what precedes the exit line
};

const std::vector<advisory_case>& advisory_cases() {
  static const std::vector<advisory_case> cases = {
      {"QRFACT m < n",
       [](std::vector<double>& d, int& ifail) {
         qr_factor(matrix_view(d.data(), 2, 3, 3), vector_view(d.data() + 20, 3), ifail);
       },
       int_advisory("M", "QRFACT", "     2") + count_and_exit("QRFACT", " 1")},
      {"QRFACT n < 0 and lda < m",
       [](std::vector<double>& d, int& ifail) {
         qr_factor(matrix_view(d.data(), 3, -1, 2), vector_view(d.data() + 20, 0), ifail);
       },
       int_advisory("N", "QRFACT", "    -1") + int_advisory("LDA", "QRFACT", "     2") +
           count_and_exit("QRFACT", " 2")},
      {"QRAPPL trans x",
       [](std::vector<double>& d, int& ifail) {
         qr_apply("x", "S", matrix_view(d.data(), 4, 2, 4), const_vector_view(d.data() + 8, 2),
                  matrix_view(d.data() + 10, 4, 1, 4), vector_view(d.data() + 20, 1), ifail);
       },
       char_advisory("TRANS", "QRAPPL", "x") + count_and_exit("QRAPPL", " 1")},
      {"QRAPPL every argument",
       [](std::vector<double>& d, int& ifail) {
         qr_apply("Q", "Z", matrix_view(d.data(), -2, -1, -3), const_vector_view(d.data(), 0),
                  matrix_view(d.data(), 4, -1, -3), vector_view(d.data(), 0), ifail);
       },
       char_advisory("TRANS", "QRAPPL", "Q") + char_advisory("WHERET", "QRAPPL", "Z") +
           int_advisory("M", "QRAPPL", "    -2") + int_advisory("N", "QRAPPL", "    -1") +
           int_advisory("LDA", "QRAPPL", "    -3") + int_advisory("NCOLB", "QRAPPL", "    -1") +
           int_advisory("LDB", "QRAPPL", "    -3") + count_and_exit("QRAPPL", " 7")},
      {"QRAPPL ldb < m",
       [](std::vector<double>& d, int& ifail) {
         qr_apply("N", "I", matrix_view(d.data(), 4, 2, 4), const_vector_view(),
                  matrix_view(d.data() + 10, 4, 2, 3), vector_view(d.data() + 20, 2), ifail);
       },
       int_advisory("LDB", "QRAPPL", "     3") + count_and_exit("QRAPPL", " 1")},
      {"QRPIVF every argument",
       [](std::vector<double>& d, int& ifail) {
         qr_pivoted("pivot", matrix_view(d.data(), -1, -2, -3), vector_view(d.data(), 0),
                    int_vector_view(), vector_view(d.data(), 0), ifail);
       },
       char_advisory("PIVOT", "QRPIVF", "p") + int_advisory("M", "QRPIVF", "    -1") +
           int_advisory("N", "QRPIVF", "    -2") + int_advisory("LDA", "QRPIVF", "    -3") +
           count_and_exit("QRPIVF", " 4")},
      {"QRPIVF lda < m",
       [](std::vector<double>& d, int& ifail) {
         std::vector<int> perm(2, -1);
         qr_pivoted("S", matrix_view(d.data(), 5, 2, 4), vector_view(d.data() + 12, 2),
                    int_vector_view(perm.data(), 2), vector_view(d.data() + 14, 4), ifail);
         EXPECT_EQ(perm, (std::vector<int>{-1, -1}));
       },
       int_advisory("LDA", "QRPIVF", "     4") + count_and_exit("QRPIVF", " 1")},
  };
  return cases;
}

TEST(QrAdvisories, SilentSoftAndHard) {
  const std::vector<double> pristine = test::random_values(24, 999);
  for (const auto& c : advisory_cases()) {
    // ifail 1: silent, returns -1.
    {
      std::vector<double> d = pristine;
      int ifail = 1;
      unit_capture err(0);
      c.call(d, ifail);
      EXPECT_EQ(ifail, -1) << c.name;
      EXPECT_EQ(err.text(), "") << c.name;
      EXPECT_EQ(d, pristine) << c.name;
    }
    // ifail -1: advisories, exit line, soft failure; returns -1.
    {
      std::vector<double> d = pristine;
      int ifail = -1;
      unit_capture err(0);
      c.call(d, ifail);
      EXPECT_EQ(ifail, -1) << c.name;
      EXPECT_EQ(err.text(), c.advisories + kSoft) << c.name;
      EXPECT_EQ(d, pristine) << c.name;
    }
    // ifail 0: advisories, exit line, hard failure; the run stops.
    {
      std::vector<double> d = pristine;
      int ifail = 0;
      unit_capture err(0);
      EXPECT_THROW(c.call(d, ifail), program_stop) << c.name;
      EXPECT_EQ(err.text(), c.advisories + kHard) << c.name;
      EXPECT_EQ(d, pristine) << c.name;
    }
  }
}

// Valid calls return 0 silently whatever ifail asks for.
TEST(QrAdvisories, SuccessIsSilent) {
  for (const int ifail_in : {0, 1, -1}) {
    dense a = test::random_dense(4, 3, 5);
    std::vector<double> zeta(3), work(6);
    std::vector<int> perm(3);
    unit_capture err(0);
    unit_capture out(6);
    int ifail = ifail_in;
    qr_factor(a.view(), vector_view(zeta.data(), 3), ifail);
    EXPECT_EQ(ifail, 0);
    ifail = ifail_in;
    qr_pivoted("C", a.view(), vector_view(zeta.data(), 3), int_vector_view(perm.data(), 3),
               vector_view(work.data(), 6), ifail);
    EXPECT_EQ(ifail, 0);
    ifail = ifail_in;
    dense b = test::random_dense(4, 2, 6);
    qr_apply("N", "S", a.view(), const_vector_view(zeta.data(), 3), b.view(),
             vector_view(work.data(), 2), ifail);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(err.text() + out.text(), "");
  }
}

}  // namespace
}  // namespace zol
