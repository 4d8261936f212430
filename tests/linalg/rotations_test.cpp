#include "numlib/linalg/rotations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "numlib/linalg/rotation_kernels.hpp"
#include "numlib/linalg/utilities.hpp"
#include "tests/linalg/column_by_column.hpp"
#include "tests/linalg/dense.hpp"

namespace zol {
namespace {

using test::dense;

constexpr double tol = 1e-14;

// One rotation (c, s) in the plane (i, j), i < j.
struct plane_rotation {
  int i;
  int j;
  double c;
  double s;
};

// The dense product of rotations applied one after the other in the order
// listed: G_last ... G_first.
dense product(int n, const std::vector<plane_rotation>& rotations) {
  dense p = dense::identity(n);
  for (const auto& r : rotations) p = test::multiply(test::rotation_matrix(n, r.i, r.j, r.c, r.s), p);
  return p;
}

// Rotations k = from .. to (in that order, either direction) taken from c
// and s, in the plane plane(k).
std::vector<plane_rotation> sequence(int from, int to, const std::vector<double>& c,
                                     const std::vector<double>& s,
                                     const std::function<std::pair<int, int>(int)>& plane) {
  std::vector<plane_rotation> rotations;
  const int step = from <= to ? 1 : -1;
  for (int k = from; k != to + step; k += step) {
    const auto [i, j] = plane(k);
    rotations.push_back({i, j, c[k - 1], s[k - 1]});
  }
  return rotations;
}

const auto adjacent = [](int k) { return std::pair{k, k + 1}; };

// Random rotations (c(k), s(k)), k = 1 .. count, with rotation `identity_at`
// (when in range) set to (1, 0).
void random_rotations(int count, std::uint64_t seed, std::vector<double>& c,
                      std::vector<double>& s, int identity_at = 0) {
  const std::vector<double> theta = test::random_values(count, seed);
  c.assign(static_cast<std::size_t>(count), 0.0);
  s.assign(static_cast<std::size_t>(count), 0.0);
  for (int k = 1; k <= count; ++k) {
    c[k - 1] = std::cos(3.0 * theta[k - 1]);
    s[k - 1] = std::sin(3.0 * theta[k - 1]);
  }
  if (identity_at >= 1 && identity_at <= count) {
    c[identity_at - 1] = 1.0;
    s[identity_at - 1] = 0.0;
  }
}

// The upper triangle of a, with zeros below.
dense upper(const dense& a) {
  dense u(a.n, a.n);
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= j; ++i) u(i, j) = a(i, j);
  return u;
}

// The reverse lower triangle of a (elements with i + j >= n + 1).
dense reverse_lower(const dense& a) {
  dense u(a.n, a.n);
  for (int j = 1; j <= a.n; ++j)
    for (int i = a.n + 1 - j; i <= a.n; ++i) u(i, j) = a(i, j);
  return u;
}

// Whether the strictly lower storage of a still holds what `before` held
// there (the routines keep the extra elements in s, never in a).
bool lower_storage_intact(const dense& a, const dense& before) {
  for (int j = 1; j <= a.n; ++j)
    for (int i = j + 1; i <= a.m; ++i)
      if (a(i, j) != before(i, j)) return false;
  return true;
}

// Whether two arrays hold the same bits (a -0.0 is not a 0.0).
bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Runs `check` with each width of the rotation kernels that this processor
// runs: four lanes (AVX) where it has them, and two; `check` is given the
// width's name. The width chosen by default is in force again afterwards.
void at_every_kernel_width(const std::function<void(const std::string&)>& check) {
  for (const bool wide : {true, false}) {
    if (detail::use_wide_rotation_kernels(wide) == wide) check(wide ? "4 lanes" : "2 lanes");
  }
  detail::use_wide_rotation_kernels(true);
}

vector_view view_of(std::vector<double>& v) { return {v.data(), static_cast<int>(v.size())}; }
const_vector_view cview_of(const std::vector<double>& v) {
  return {v.data(), static_cast<int>(v.size())};
}

// ---------------------------------------------------------------------------
// One rotation

TEST(RotationGen, Table) {
  struct gen_case {
    const char* name;
    double a, b;
    double a_out, b_out, c, s;
  };
  const gen_case cases[] = {
      {"b = 0", 7.0, 0.0, 7.0, 0.0, 1.0, 0.0},
      {"3, 4", 3.0, 4.0, 5.0, 4.0 / 3.0, 0.6, 0.8},
      {"-3, 4", -3.0, 4.0, -5.0, -4.0 / 3.0, 0.6, -0.8},
      // Against a zero the rotation exchanges the two elements: c is 0
      // exactly, the tangent the safe division's +-flmax.
      {"a = 0, b = 5", 0.0, 5.0, 5.0, flmax, 0.0, 1.0},
      {"a = 0, b = -5", 0.0, -5.0, 5.0, -flmax, 0.0, -1.0},
      {"tiny tangent", 1.0, 1e-10, 1.0, 1e-10, 1.0, 1e-10},
  };
  for (const auto& t : cases) {
    double a = t.a;
    double b = t.b;
    double c = -9.0;
    double s = -9.0;
    rotation_gen(a, b, c, s);
    EXPECT_DOUBLE_EQ(a, t.a_out) << t.name;
    EXPECT_DOUBLE_EQ(b, t.b_out) << t.name;
    EXPECT_DOUBLE_EQ(c, t.c) << t.name;
    EXPECT_DOUBLE_EQ(s, t.s) << t.name;
    if (t.c == 0.0) {
      EXPECT_EQ(c, 0.0) << t.name;  // exactly, never a subnormal
    }
    // The rotation annihilates b against a.
    EXPECT_NEAR(-s * t.a + c * t.b, 0.0, 1e-15 * std::abs(t.b)) << t.name;
  }
}

TEST(RotationFromTangent, Table) {
  struct tangent_case {
    const char* name;
    double t, c, s;
  };
  const double below = std::nextafter(rteps, 0.0);
  const tangent_case cases[] = {
      {"just below rteps", below, 1.0, below},
      {"minus just below rteps", -below, 1.0, -below},
      {"-1e9", -1e9, 1e-9, -1.0},
      {"+1e9", 1e9, 1e-9, 1.0},
      {"0.75", 0.75, 0.8, 0.6},
      {"-4/3", -4.0 / 3.0, 0.6, -0.8},
      {"+flmax, the tangent against a zero", flmax, 0.0, 1.0},
      {"-flmax", -flmax, 0.0, -1.0},
  };
  for (const auto& t : cases) {
    double c = -9.0;
    double s = -9.0;
    rotation_from_tangent(t.t, c, s);
    EXPECT_DOUBLE_EQ(c, t.c) << t.name;
    EXPECT_DOUBLE_EQ(s, t.s) << t.name;
    if (t.c == 0.0) {
      EXPECT_EQ(c, 0.0) << t.name;
    }
  }
  double c = 0.0;
  double s = 0.0;
  rotation_from_tangent(below, c, s);
  EXPECT_EQ(c, 1.0);  // exactly
  EXPECT_EQ(s, below);
  rotation_from_tangent(std::nextafter(rrteps, 1e300), c, s);
  EXPECT_EQ(s, 1.0);
  // A tangent just below flmax is a rotation of its own: c = 1/t.
  const double huge = std::nextafter(flmax, 0.0);
  rotation_from_tangent(huge, c, s);
  EXPECT_EQ(c, 1.0 / huge);
  EXPECT_GT(c, 0.0);
}

// ---------------------------------------------------------------------------
// Generating a sequence

TEST(RotationSeqGen, ReducesTheVectorToOneElement) {
  struct gen_order {
    const char* pivot;
    const char* direct;
    bool alpha_first;  // vector order (alpha, x) or (x, alpha)
    bool forwards;     // generation order k = 1 .. n
    bool fixed;        // every plane holds alpha
  };
  const gen_order orders[] = {
      {"Fixed", "Forwards", true, true, true},
      {"f", "Backwards", false, false, true},
      {"Variable", "forwrds", false, true, false},
      {"Varble", "Backwards", true, false, false},
  };
  const int n = 6;
  for (const auto& o : orders) {
    const std::vector<double> v0 = test::random_values(n + 1, 42);
    double alpha = v0[0];
    std::vector<double> store(2 * n, 55.0);  // x with stride 2
    for (int k = 1; k <= n; ++k) store[2 * (k - 1)] = v0[k];
    std::vector<double> c(n), s(n);
    rotation_seq_gen(o.pivot, o.direct, alpha, vector_view(store.data(), n, 2), view_of(c),
                     view_of(s));

    // Positions in the ordered vector of n + 1 elements.
    const int alpha_pos = o.alpha_first ? 1 : n + 1;
    auto x_pos = [&](int k) { return o.alpha_first ? k + 1 : k; };
    std::vector<double> v(n + 2);
    v[alpha_pos] = v0[0];
    for (int k = 1; k <= n; ++k) v[x_pos(k)] = v0[k];
    double norm = 0.0;
    for (const double e : v0) norm += e * e;
    norm = std::sqrt(norm);

    for (int step = 0; step < n; ++step) {
      const int k = o.forwards ? step + 1 : n - step;
      int p;
      int q;  // the plane (p, q), p < q
      if (o.fixed) {
        p = std::min(alpha_pos, x_pos(k));
        q = std::max(alpha_pos, x_pos(k));
      } else {
        p = k;  // (x_k, x_k+1) or (x_k-1, x_k) sit at positions k, k + 1
        q = k + 1;
      }
      const double vp = v[p];
      const double vq = v[q];
      v[p] = c[k - 1] * vp + s[k - 1] * vq;
      v[q] = -s[k - 1] * vp + c[k - 1] * vq;
      EXPECT_NEAR(c[k - 1] * c[k - 1] + s[k - 1] * s[k - 1], 1.0, 4 * 0x1p-52) << o.pivot << o.direct;
      EXPECT_NEAR(store[2 * (k - 1)], s[k - 1] / c[k - 1], 1e-14 * std::abs(s[k - 1] / c[k - 1]))
          << o.pivot << o.direct << " tangent " << k;
      EXPECT_EQ(store[2 * k - 1], 55.0);
    }
    for (int i = 1; i <= n + 1; ++i) {
      if (i == alpha_pos) {
        EXPECT_NEAR(v[i], alpha, tol) << o.pivot << o.direct;
      } else {
        EXPECT_NEAR(v[i], 0.0, tol) << o.pivot << o.direct << " element " << i;
      }
    }
    EXPECT_NEAR(std::abs(alpha), norm, tol) << o.pivot << o.direct;
  }
}

TEST(RotationSeqGen, EmptyAndZeroVectors) {
  double alpha = 3.0;
  std::vector<double> x, c, s;
  rotation_seq_gen("F", "F", alpha, view_of(x), view_of(c), view_of(s));
  EXPECT_EQ(alpha, 3.0);

  x.assign(4, 0.0);
  c.assign(4, -1.0);
  s.assign(4, -1.0);
  rotation_seq_gen("F", "F", alpha, view_of(x), view_of(c), view_of(s));
  EXPECT_EQ(alpha, 3.0);
  EXPECT_EQ(c, std::vector<double>(4, 1.0));
  EXPECT_EQ(s, std::vector<double>(4, 0.0));
  EXPECT_EQ(x, std::vector<double>(4, 0.0));

  c.assign(4, -1.0);
  rotation_seq_gen("X", "F", alpha, view_of(x), view_of(c), view_of(s));
  EXPECT_EQ(c, std::vector<double>(4, -1.0));
}

// ---------------------------------------------------------------------------
// Applying a sequence

TEST(RotationSeqApply, EveryOptionAgainstDenseProduct) {
  const int m = 7;
  const int n = 6;
  for (const char* side : {"Left", "right"}) {
    for (const char* pivot : {"Variable", "Top", "bottom"}) {
      for (const char* direct : {"Forwards", "backwards"}) {
        const bool left = side[0] == 'L';
        const int k1 = 2;
        const int k2 = left ? 7 : 5;
        const int order = left ? m : n;
        std::vector<double> c, s;
        random_rotations(k2, 17, c, s, k1 + 1);
        const dense a0 = test::random_dense(m, n, 18, m + 1);
        dense a = a0;
        rotation_seq_apply(side, pivot, direct, k1, k2, cview_of(c), cview_of(s), a.view());

        const char pv = pivot[0] == 'b' ? 'B' : pivot[0];
        auto plane = [&](int k) {
          if (pv == 'V') return std::pair{k, k + 1};
          if (pv == 'T') return std::pair{k1, k + 1};
          return std::pair{k, k2};
        };
        const bool forwards = direct[0] == 'F';
        const dense p = product(order, forwards ? sequence(k1, k2 - 1, c, s, plane)
                                                : sequence(k2 - 1, k1, c, s, plane));
        const dense expected = left ? test::multiply(p, a0) : test::multiply(a0, p, false, true);
        EXPECT_LE(test::max_diff(a, expected), tol) << side << " " << pivot << " " << direct;
        EXPECT_TRUE(test::padding_intact(a, 1234.5));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Interchanges

TEST(PermApply, FourOrders) {
  struct perm_case {
    const char* name;
    const char* side;
    const char* trans;
    std::vector<double> perm;
    std::vector<int> order;  // the row ("L") or column ("R") order of the result
  };
  const perm_case cases[] = {
      {"L N: n down to 1", "Left", "Normal", {3, 3, 3}, {2, 3, 1}},
      {"L T: 1 up to n", "left", "Transpose", {3, 3, 3}, {3, 1, 2}},
      {"R N: 1 up to n", "Right", "N", {3, 3, 3}, {3, 1, 2}},
      {"R T: n down to 1", "R", "T", {3, 3, 3}, {2, 3, 1}},
      {"identity list", "L", "N", {1, 2, 3}, {1, 2, 3}},
      {"entries truncated", "L", "T", {2.9, 2.0, 3.5}, {2, 1, 3}},
      {"row moved to the end beyond n", "L", "T", {2, 3}, {2, 3, 1}},
      {"unknown trans", "L", "X", {3, 3, 3}, {1, 2, 3}},
      {"unknown side", "Q", "N", {3, 3, 3}, {1, 2, 3}},
  };
  for (const auto& t : cases) {
    const bool left = t.side[0] == 'L' || t.side[0] == 'l';
    // 3 x 2 for rows, 2 x 3 for columns; element value = 10 * row + column.
    dense b(left ? 3 : 2, left ? 2 : 3, 4, -7.0);
    for (int j = 1; j <= b.n; ++j)
      for (int i = 1; i <= b.m; ++i) b(i, j) = 10.0 * i + j;
    const dense b0 = b;
    perm_apply(t.side, t.trans, cview_of(t.perm), b.view());
    for (int j = 1; j <= b.n; ++j)
      for (int i = 1; i <= b.m; ++i) {
        const double expected = left ? b0(t.order[i - 1], j) : b0(i, t.order[j - 1]);
        EXPECT_EQ(b(i, j), expected) << t.name << " (" << i << "," << j << ")";
      }
    EXPECT_TRUE(test::padding_intact(b, -7.0)) << t.name;
  }
}

TEST(PermApply, NormalUndoesTranspose) {
  const std::vector<double> perm = {4, 2, 5, 5, 5};
  for (const char* side : {"L", "R"}) {
    const dense b0 = test::random_dense(5, 5, 31);
    dense b = b0;
    perm_apply(side, "T", cview_of(perm), b.view());
    EXPECT_GT(test::max_diff(b, b0), 0.0);
    perm_apply(side, "N", cview_of(perm), b.view());
    EXPECT_EQ(test::max_diff(b, b0), 0.0) << side;
  }
}

// ---------------------------------------------------------------------------
// Triangular, Hessenberg, spiked and reverse-triangular forms

constexpr int order_n = 7;
constexpr int bk1 = 2;
constexpr int bk2 = 6;

// A random upper triangle whose strictly lower storage holds a sentinel.
dense triangle(std::uint64_t seed) {
  dense a = test::random_upper(order_n, seed);
  for (int j = 1; j <= order_n; ++j)
    for (int i = j + 1; i <= order_n; ++i) a(i, j) = 1234.5;
  return a;
}

TEST(TriShift, CyclicShiftOfColumnsAndRows) {
  for (const char* side : {"Right", "Left"}) {
    const dense t = triangle(61);
    dense a = t;
    std::vector<double> s(order_n, -3.0);
    tri_shift(side, bk1, bk2, view_of(s), a.view());
    dense h = upper(a);
    for (int k = bk1; k < bk2; ++k) h(k + 1, k) = s[k - 1];
    // Columns (R) or rows (L) of the original triangle in their new order.
    const std::vector<int> order = side[0] == 'R' ? std::vector<int>{1, 3, 4, 5, 6, 2, 7}
                                                   : std::vector<int>{1, 6, 2, 3, 4, 5, 7};
    const dense u = upper(t);
    dense expected(order_n, order_n);
    for (int j = 1; j <= order_n; ++j)
      for (int i = 1; i <= order_n; ++i)
        expected(i, j) = side[0] == 'R' ? u(i, order[j - 1]) : u(order[i - 1], j);
    EXPECT_EQ(test::max_diff(h, expected), 0.0) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
    EXPECT_EQ(s[0], -3.0);
    EXPECT_EQ(s[bk2 - 1], -3.0);
  }
}

TEST(HessToTri, RestoresTheTriangle) {
  for (const char* side : {"L", "r"}) {
    const dense t = triangle(62);
    std::vector<double> s = test::random_values(order_n, 63);
    s[3] = 0.0;  // one sub-diagonal element already zero
    dense h = upper(t);
    for (int k = bk1; k < bk2; ++k) h(k + 1, k) = s[k - 1];
    dense a = t;
    std::vector<double> c(order_n, -3.0);
    hess_to_tri(side, bk1, bk2, view_of(c), view_of(s), a.view());

    const bool left = side[0] == 'L';
    const dense p = product(order_n, left ? sequence(bk1, bk2 - 1, c, s, adjacent)
                                          : sequence(bk2 - 1, bk1, c, s, adjacent));
    const dense expected = left ? test::multiply(p, h) : test::multiply(h, p, false, true);
    EXPECT_LE(test::max_diff(upper(a), expected), tol) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
    for (int k = bk1; k < bk2; ++k)
      EXPECT_NEAR(c[k - 1] * c[k - 1] + s[k - 1] * s[k - 1], 1.0, 4 * 0x1p-52) << side;
    EXPECT_EQ(c[bk2 - 1], -3.0);
  }
}

TEST(HessToTri, ZeroSubdiagonalGivesIdentityRotations) {
  for (const char* side : {"L", "R"}) {
    const dense t = triangle(64);
    dense a = t;
    std::vector<double> c(order_n, -3.0), s(order_n, 0.0);
    hess_to_tri(side, bk1, bk2, view_of(c), view_of(s), a.view());
    for (int k = bk1; k < bk2; ++k) {
      EXPECT_EQ(c[k - 1], 1.0) << side;
      EXPECT_EQ(s[k - 1], 0.0) << side;
    }
    EXPECT_EQ(test::max_diff(a, t), 0.0) << side;
  }
}

TEST(TriToHess, GivenRotationsMakeHessenberg) {
  for (const char* side : {"Left", "Right"}) {
    const dense t = triangle(65);
    std::vector<double> c, s;
    random_rotations(order_n, 66, c, s, bk1 + 2);
    const std::vector<double> c0 = c, s0 = s;
    dense a = t;
    tri_to_hess(side, bk1, bk2, cview_of(c), view_of(s), a.view());
    dense h = upper(a);
    for (int k = bk1; k < bk2; ++k) h(k + 1, k) = s[k - 1];

    const bool left = side[0] == 'L';
    const dense p = product(order_n, left ? sequence(bk2 - 1, bk1, c0, s0, adjacent)
                                          : sequence(bk1, bk2 - 1, c0, s0, adjacent));
    const dense expected =
        left ? test::multiply(p, upper(t)) : test::multiply(upper(t), p, false, true);
    EXPECT_LE(test::max_diff(h, expected), tol) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
    EXPECT_EQ(s[bk2 - 1], s0[bk2 - 1]);
  }
}

TEST(TriToHess, IdentityRotationsChangeNothing) {
  for (const char* side : {"L", "R"}) {
    const dense t = triangle(67);
    dense a = t;
    std::vector<double> c(order_n, 1.0), s(order_n, 0.0);
    tri_to_hess(side, bk1, bk2, cview_of(c), view_of(s), a.view());
    EXPECT_EQ(test::max_diff(a, t), 0.0) << side;
    EXPECT_EQ(s, std::vector<double>(order_n, 0.0)) << side;
  }
}

TEST(SpikedToTri, RemovesTheSpike) {
  for (const char* side : {"Left", "Right"}) {
    const bool left = side[0] == 'L';
    const dense t = triangle(68);
    std::vector<double> s = test::random_values(order_n, 69);
    dense spiked = upper(t);
    for (int k = bk1; k < bk2; ++k) {
      if (left) spiked(bk2, k) = s[k - 1];
      else spiked(k + 1, bk1) = s[k - 1];
    }
    dense a = t;
    std::vector<double> c(order_n, -3.0);
    spiked_to_tri(side, bk1, bk2, view_of(c), view_of(s), a.view());

    const dense p =
        left ? product(order_n, sequence(bk1, bk2 - 1, c, s, [](int k) { return std::pair{k, bk2}; }))
             : product(order_n,
                       sequence(bk2 - 1, bk1, c, s, [](int k) { return std::pair{bk1, k + 1}; }));
    const dense expected = left ? test::multiply(p, spiked) : test::multiply(spiked, p, false, true);
    EXPECT_LE(test::max_diff(upper(a), expected), tol) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
  }
}

TEST(TriToSpiked, GivenRotationsMakeASpike) {
  for (const char* side : {"Left", "Right"}) {
    const bool left = side[0] == 'L';
    const dense t = triangle(70);
    std::vector<double> c, s;
    random_rotations(order_n, 71, c, s, bk1 + 1);
    const std::vector<double> c0 = c, s0 = s;
    dense a = t;
    tri_to_spiked(side, bk1, bk2, cview_of(c), view_of(s), a.view());
    dense spiked = upper(a);
    for (int k = bk1; k < bk2; ++k) {
      if (left) spiked(bk2, k) = s[k - 1];
      else spiked(k + 1, bk1) = s[k - 1];
    }
    const dense p =
        left ? product(order_n,
                       sequence(bk2 - 1, bk1, c0, s0, [](int k) { return std::pair{k, bk2}; }))
             : product(order_n,
                       sequence(bk1, bk2 - 1, c0, s0, [](int k) { return std::pair{bk1, k + 1}; }));
    const dense expected =
        left ? test::multiply(p, upper(t)) : test::multiply(upper(t), p, false, true);
    EXPECT_LE(test::max_diff(spiked, expected), tol) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
  }
}

// A spike made by tri_to_spiked and removed by spiked_to_tri leaves a
// triangle with the same Gram matrix R'R ("L") or R R' ("R").
TEST(TriToSpiked, RoundTripThroughSpikedToTri) {
  for (const char* side : {"L", "R"}) {
    const bool left = side[0] == 'L';
    const dense t = triangle(72);
    std::vector<double> c, s;
    random_rotations(order_n, 73, c, s);
    dense a = t;
    tri_to_spiked(side, bk1, bk2, cview_of(c), view_of(s), a.view());
    spiked_to_tri(side, bk1, bk2, view_of(c), view_of(s), a.view());
    const dense gram0 = left ? test::multiply(upper(t), upper(t), true, false)
                             : test::multiply(upper(t), upper(t), false, true);
    const dense gram = left ? test::multiply(upper(a), upper(a), true, false)
                            : test::multiply(upper(a), upper(a), false, true);
    EXPECT_LE(test::max_diff(gram, gram0), 1e-13) << side;
  }
}

TEST(TriRotate, RotatesAndRestoresTheTriangle) {
  for (const char* side : {"Left", "Right"}) {
    const bool left = side[0] == 'L';
    const dense t = triangle(74);
    std::vector<double> c, s;
    random_rotations(order_n, 75, c, s, bk1 + 1);
    const std::vector<double> c0 = c, s0 = s;
    dense a = t;
    tri_rotate(side, bk1, bk2, view_of(c), view_of(s), a.view());

    // "L": P T Q' with P given, Q new, both taken for k = K1 .. K2 - 1.
    // "R": Q T P' with both taken for k = K2 - 1 .. K1.
    const dense given = product(order_n, left ? sequence(bk1, bk2 - 1, c0, s0, adjacent)
                                              : sequence(bk2 - 1, bk1, c0, s0, adjacent));
    const dense made = product(order_n, left ? sequence(bk1, bk2 - 1, c, s, adjacent)
                                             : sequence(bk2 - 1, bk1, c, s, adjacent));
    const dense expected =
        left ? test::multiply(test::multiply(given, upper(t)), made, false, true)
             : test::multiply(test::multiply(made, upper(t)), given, false, true);
    EXPECT_LE(test::max_diff(upper(a), expected), tol) << side;
    EXPECT_TRUE(lower_storage_intact(a, t)) << side;
    EXPECT_EQ(c[bk1], 1.0) << side << ": identity given, identity made";
    EXPECT_EQ(s[bk1], 0.0) << side;
  }
}

TEST(RevtriRotate, CreateAndRemove) {
  const int n = order_n;
  auto extras_into = [&](dense full, const std::vector<double>& s) {
    for (int k = bk1; k < bk2; ++k) full(n - k, k) = s[k - 1];
    return full;
  };
  // A reverse lower triangle with a sentinel above it.
  dense r0 = test::random_dense(n, n, 76);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < n + 1 - j; ++i) r0(i, j) = 1234.5;
    r0(n + 1 - j, j) += r0(n + 1 - j, j) >= 0 ? 0.5 : -0.5;
  }
  auto above_intact = [&](const dense& a) {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i < n + 1 - j; ++i)
        if (a(i, j) != 1234.5) return false;
    return true;
  };

  // Create: A := A P_K1' ... P_K2-1'.
  std::vector<double> c, s;
  random_rotations(n, 77, c, s, bk1 + 1);
  const std::vector<double> c0 = c, s0 = s;
  dense a = r0;
  revtri_rotate("Create", bk1, bk2, view_of(c), view_of(s), a.view());
  const dense given = product(n, sequence(bk1, bk2 - 1, c0, s0, adjacent));
  EXPECT_LE(test::max_diff(extras_into(reverse_lower(a), s),
                           test::multiply(reverse_lower(r0), given, false, true)),
            tol);
  EXPECT_TRUE(above_intact(a));
  EXPECT_EQ(c, c0);

  // Remove: the created elements go again.
  const dense with_extras = extras_into(reverse_lower(a), s);
  revtri_rotate("remove", bk1, bk2, view_of(c), view_of(s), a.view());
  const dense made = product(n, sequence(bk2 - 1, bk1, c, s, adjacent));
  EXPECT_LE(test::max_diff(reverse_lower(a), test::multiply(with_extras, made, false, true)), tol);
  EXPECT_TRUE(above_intact(a));
  EXPECT_EQ(c[bk1], 1.0);
}

// From the left the rotations go a group at a time through the columns
// (the triangle routines send the columns beyond their block this way),
// several columns side by side in packed arithmetic, up to four packs at
// once, then fewer, then a pair, then one column; every element must still
// meet the same operations as when the rotations are applied one after the
// other, each to every column: the same bits, at each width of the
// kernels, for every pivot and direction, for every column count around
// the packing widths, with identities (which are skipped) alone, in pairs
// and at both ends. The sequences are shorter than a group, or hold one or
// two groups' worth of rotations other than identities, give or take one
// (one group ends at an identity under the "Variable" pivot, whose planes
// must follow one another: 31 to 33 rotations after the last identity but
// one). Four rotations in a row on neighbouring rows go through four
// columns as one block of four rows; the identities also come every fifth,
// sixth or seventh rotation, or not at all, so that such runs start at
// every offset from a group's start modulo four and end one to three
// rotations short of the next four, and sequences of one to five rotations
// make groups shorter than four.
TEST(RotationSeqApply, LeftSameBitsAsOneRotationAtATime) {
  struct rows_and_block {
    int m, k1, k2;
  };
  // Five identities: 36 to 38 rotations hold 31 to 33 others, 69 and 70
  // hold 64 and 65; 40 to 42 end with 31 to 33 in a row.
  std::vector<rows_and_block> shapes = {{12, 2, 12}, {80, 3, 79}};
  for (const int count : {1, 2, 3, 4, 5, 36, 37, 38, 40, 41, 42, 69, 70}) {
    const int k1 = 1 + count % 4;
    shapes.push_back({k1 + count + count % 3, k1, k1 + count});
  }
  std::vector<int> column_counts;
  for (int n = 0; n <= 19; ++n) column_counts.push_back(n);
  for (int n : {31, 32, 33, 40, 63, 64, 65, 70}) column_counts.push_back(n);
  // Where the identities are: the five places above (0), or every
  // `period`-th rotation from the second (none when period exceeds the
  // count).
  const int identity_periods[] = {0, 5, 6, 7, 100};
  at_every_kernel_width([&](const std::string& width) {
    for (const rows_and_block& sh : shapes) {
      for (const int period : identity_periods) {
        std::vector<double> c, s;
        random_rotations(sh.k2, 19 + sh.m, c, s);
        std::vector<int> identities;
        if (period == 0) {
          identities = {sh.k1, sh.k1 + 3, sh.k1 + 6, sh.k1 + 7, sh.k2 - 1};
        } else {
          for (int k = sh.k1 + 1; k < sh.k2; k += period) identities.push_back(k);
        }
        for (const int k : identities) {
          if (k > sh.k2 - 1) continue;
          c[k - 1] = 1.0;
          s[k - 1] = 0.0;
        }
        for (const int n : column_counts) {
          for (const char* pivot : {"Variable", "Top", "Bottom"}) {
            for (const char* direct : {"Forwards", "Backwards"}) {
              const dense a0 = test::random_dense(sh.m, n, 20 + n, sh.m + 3);
              dense a = a0;
              rotation_seq_apply("Left", pivot, direct, sh.k1, sh.k2, cview_of(c), cview_of(s),
                                 a.view());

              dense ref = a0;
              const bool forwards = direct[0] == 'F';
              for (int step = 0; step < sh.k2 - sh.k1; ++step) {
                const int k = forwards ? sh.k1 + step : sh.k2 - 1 - step;
                if (c[k - 1] == 1.0 && s[k - 1] == 0.0) continue;
                const int p = pivot[0] == 'T' ? sh.k1 : k;
                const int q = pivot[0] == 'B' ? sh.k2 : k + 1;
                for (int j = 1; j <= n; ++j)
                  test::column_by_column::rotate(c[k - 1], s[k - 1], ref(p, j), ref(q, j));
              }
              EXPECT_TRUE(same_bits(a.data, ref.data))
                  << width << ", " << pivot << " " << direct << ", " << sh.m << " rows, rotations "
                  << sh.k1 << ".." << sh.k2 << ", identity period " << period << ", " << n
                  << " columns";
            }
          }
        }
      }
    }
  });
}

// What the widths promise where the entries are not finite: every result
// the same to the bit, infinities and signed zeros included, and a NaN
// wherever one rotation at a time gives a NaN; only a NaN's sign and
// payload may differ (which of two NaNs an operation passes on depends on
// the order of its operands). The matrices hold infinities of both signs,
// negative zeros and NaNs among finite values, every pivot and direction
// over column counts around the packing widths, with rotations that are
// NaN, that exchange two rows (0, +-1), and ordinary ones.
TEST(RotationSeqApply, LeftNonFiniteEntriesSameAsOneRotationAtATime) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double specials[] = {inf, -inf, -0.0, 0.0, nan, -nan};
  // Whether x and y hold the same bits, any two NaNs counting as equal.
  auto same_up_to_nan = [](const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(x[i]) && std::isnan(y[i])) continue;
      if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0) return false;
    }
    return true;
  };
  const int m = 12, k1 = 2, k2 = 11;
  at_every_kernel_width([&](const std::string& width) {
    for (const bool nan_rotations : {false, true}) {
      std::vector<double> c, s;
      random_rotations(k2, 91, c, s);
      c[3] = 0.0;  // rotation 4 exchanges two rows, rotation 7 too, with a sign
      s[3] = 1.0;
      c[6] = 0.0;
      s[6] = -1.0;
      if (nan_rotations) {
        c[4] = nan;
        s[8] = -nan;
      }
      for (const int n : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 19}) {
        dense a0 = test::random_dense(m, n, 92 + n);
        // One special value in about every fifth element.
        for (std::size_t i = 0; i < a0.data.size(); i += 5) {
          a0.data[i] = specials[(i / 5) % std::size(specials)];
        }
        for (const char* pivot : {"Variable", "Top", "Bottom"}) {
          for (const char* direct : {"Forwards", "Backwards"}) {
            dense a = a0;
            rotation_seq_apply("Left", pivot, direct, k1, k2, cview_of(c), cview_of(s),
                               a.view());
            dense ref = a0;
            const bool forwards = direct[0] == 'F';
            for (int step = 0; step < k2 - k1; ++step) {
              const int k = forwards ? k1 + step : k2 - 1 - step;
              const int p = pivot[0] == 'T' ? k1 : k;
              const int q = pivot[0] == 'B' ? k2 : k + 1;
              for (int j = 1; j <= n; ++j)
                test::column_by_column::rotate(c[k - 1], s[k - 1], ref(p, j), ref(q, j));
            }
            EXPECT_TRUE(same_up_to_nan(a.data, ref.data))
                << width << ", " << pivot << " " << direct << ", " << n << " columns"
                << (nan_rotations ? ", NaN rotations" : "");
          }
        }
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Blocks outside the range, and unknown letters: nothing changes.

TEST(RotationBlocks, OutsideTheRangeChangeNothing) {
  using block_routine = std::function<void(int, int, vector_view, vector_view, matrix_view)>;
  const std::pair<const char*, block_routine> routines[] = {
      {"seq_apply L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         rotation_seq_apply("L", "V", "F", k1, k2, c, s, a);
       }},
      {"seq_apply R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         rotation_seq_apply("R", "T", "B", k1, k2, c, s, a);
       }},
      {"seq_apply bad pivot", [](int, int, vector_view c, vector_view s, matrix_view a) {
         rotation_seq_apply("L", "Q", "F", 1, 3, c, s, a);
       }},
      {"tri_shift L", [](int k1, int k2, vector_view, vector_view s, matrix_view a) {
         tri_shift("L", k1, k2, s, a);
       }},
      {"tri_shift R", [](int k1, int k2, vector_view, vector_view s, matrix_view a) {
         tri_shift("R", k1, k2, s, a);
       }},
      {"hess_to_tri L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         hess_to_tri("L", k1, k2, c, s, a);
       }},
      {"hess_to_tri R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         hess_to_tri("R", k1, k2, c, s, a);
       }},
      {"tri_to_hess L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_to_hess("L", k1, k2, c, s, a);
       }},
      {"tri_to_hess R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_to_hess("R", k1, k2, c, s, a);
       }},
      {"spiked_to_tri L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         spiked_to_tri("L", k1, k2, c, s, a);
       }},
      {"spiked_to_tri R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         spiked_to_tri("R", k1, k2, c, s, a);
       }},
      {"tri_to_spiked L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_to_spiked("L", k1, k2, c, s, a);
       }},
      {"tri_to_spiked R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_to_spiked("R", k1, k2, c, s, a);
       }},
      {"tri_rotate L", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_rotate("L", k1, k2, c, s, a);
       }},
      {"tri_rotate R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         tri_rotate("R", k1, k2, c, s, a);
       }},
      {"revtri_rotate C", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         revtri_rotate("C", k1, k2, c, s, a);
       }},
      {"revtri_rotate R", [](int k1, int k2, vector_view c, vector_view s, matrix_view a) {
         revtri_rotate("R", k1, k2, c, s, a);
       }},
      {"unknown side", [](int, int, vector_view c, vector_view s, matrix_view a) {
         hess_to_tri("X", 1, 3, c, s, a);
         tri_rotate("", 1, 3, c, s, a);
         revtri_rotate("Q", 1, 3, c, s, a);
       }},
  };
  const int n = 5;
  const std::pair<int, int> blocks[] = {{3, 3}, {4, 2}, {0, 3}, {2, n + 1}, {-1, 2}};
  for (const auto& [name, routine] : routines) {
    for (const auto& [k1, k2] : blocks) {
      const dense a0 = test::random_dense(n, n, 81);
      const std::vector<double> c0 = test::random_values(n + 1, 82);
      const std::vector<double> s0 = test::random_values(n + 1, 83);
      dense a = a0;
      std::vector<double> c = c0, s = s0;
      routine(k1, k2, view_of(c), view_of(s), a.view());
      EXPECT_EQ(test::max_diff(a, a0), 0.0) << name << " K1 " << k1 << " K2 " << k2;
      EXPECT_EQ(c, c0) << name << " K1 " << k1 << " K2 " << k2;
      EXPECT_EQ(s, s0) << name << " K1 " << k1 << " K2 " << k2;
    }
  }
}


// ---------------------------------------------------------------------------
// The "L" side of the triangle routines against the plain column-by-column
// loop: the routines work rotation by rotation on the block's own columns
// and send the columns beyond the block through rotation_seq_apply, a
// group of rotations at a time. Every element must meet the same operations in the
// same order, so the results must agree to the bit, at each width of the
// kernels, over blocks of one rotation to more than two groups of them,
// with every count of columns beyond the block around the packing widths,
// a leading dimension above the order, identity rotations and zero extra
// elements.
TEST(TriangleRoutinesLeft, SameBitsAsColumnByColumn) {
  struct shape {
    int n, k1, k2, lead;
  };
  // Blocks from one rotation to the whole order; up to 75 columns beyond
  // the block.
  std::vector<shape> shapes = {{7, 2, 6, 7},    {7, 1, 7, 9},    {9, 4, 5, 9},
                               {40, 1, 40, 41}, {40, 3, 38, 40}, {90, 5, 15, 93},
                               {90, 1, 89, 90}, {120, 20, 45, 125}, {65, 1, 2, 65},
                               {70, 30, 70, 70}};
  // Every count of columns beyond the block from 0 to 17 (up to four packs
  // of four columns and one more), with blocks from one rotation to more
  // than two groups of rotations, so that the block's own columns are split
  // into stretches with a short one at the end.
  const int rotation_counts[] = {1, 2, 7, 31, 32, 33, 65};
  for (int beyond = 0; beyond <= 17; ++beyond) {
    for (const int count : rotation_counts) {
      const int k1 = 1 + beyond % 3;
      const int k2 = k1 + count;
      shapes.push_back({k2 + beyond, k1, k2, k2 + beyond + beyond % 2});
    }
  }
  at_every_kernel_width([&](const std::string& width) {
    for (const shape& sh : shapes) {
      const std::string where = width + ", n " + std::to_string(sh.n) + " block " +
                                std::to_string(sh.k1) + ".." + std::to_string(sh.k2) + " lda " +
                                std::to_string(sh.lead);
      dense t(sh.n, sh.n, sh.lead, 1234.5);
      const dense u = test::random_upper(sh.n, 80 + sh.n);
      for (int j = 1; j <= sh.n; ++j)
        for (int i = 1; i <= sh.n; ++i) t(i, j) = i <= j ? u(i, j) : 1234.5;

      // Extra elements (sub-diagonal or spike) with zeros among them, and
      // given rotations with identities among them: close together, or
      // apart, so that runs of four or more rotations on neighbouring rows
      // (which go through the columns four rows at a time) come between
      // them, or none at all.
      const std::pair<int, int> spacings[] = {{3, 4}, {7, 5}, {0, 0}};
      for (const auto& [zero_every, identity_every] : spacings) {
        std::vector<double> extra = test::random_values(sh.n, 90 + sh.n);
        std::vector<double> rc, rs;
        random_rotations(sh.n, 100 + sh.n, rc, rs);
        for (int k = sh.k1; zero_every > 0 && k < sh.k2; k += zero_every) extra[k - 1] = 0.0;
        for (int k = sh.k1 + 1; identity_every > 0 && k < sh.k2; k += identity_every) {
          rc[k - 1] = 1.0;
          rs[k - 1] = 0.0;
        }
        const std::string spacing = where + ", zeros every " + std::to_string(zero_every) +
                                    ", identities every " + std::to_string(identity_every);

        using routine = std::function<void(std::vector<double>&, std::vector<double>&, dense&)>;
        const bool made = true;  // the routine makes its rotations from `extra`
        const std::tuple<const char*, bool, routine, routine> cases[] = {
            {"hess_to_tri", made,
             [&](auto& c, auto& s, dense& a) {
               hess_to_tri("L", sh.k1, sh.k2, view_of(c), view_of(s), a.view());
             },
             [&](auto& c, auto& s, dense& a) {
               test::column_by_column::hess_to_tri(sh.k1, sh.k2, c, s, a);
             }},
            {"spiked_to_tri", made,
             [&](auto& c, auto& s, dense& a) {
               spiked_to_tri("L", sh.k1, sh.k2, view_of(c), view_of(s), a.view());
             },
             [&](auto& c, auto& s, dense& a) {
               test::column_by_column::spiked_to_tri(sh.k1, sh.k2, c, s, a);
             }},
            {"tri_to_hess", !made,
             [&](auto& c, auto& s, dense& a) {
               tri_to_hess("L", sh.k1, sh.k2, cview_of(c), view_of(s), a.view());
             },
             [&](auto& c, auto& s, dense& a) {
               test::column_by_column::tri_to_hess(sh.k1, sh.k2, c, s, a);
             }},
            {"tri_to_spiked", !made,
             [&](auto& c, auto& s, dense& a) {
               tri_to_spiked("L", sh.k1, sh.k2, cview_of(c), view_of(s), a.view());
             },
             [&](auto& c, auto& s, dense& a) {
               test::column_by_column::tri_to_spiked(sh.k1, sh.k2, c, s, a);
             }},
        };
        for (const auto& [name, makes, ours, reference] : cases) {
          std::vector<double> c = makes ? std::vector<double>(sh.n, -3.0) : rc;
          std::vector<double> s = makes ? extra : rs;
          std::vector<double> c_ref = c, s_ref = s;
          dense a = t, a_ref = t;
          ours(c, s, a);
          reference(c_ref, s_ref, a_ref);
          EXPECT_TRUE(same_bits(a.data, a_ref.data)) << name << ", " << spacing;
          EXPECT_TRUE(same_bits(c, c_ref)) << name << ", " << spacing;
          EXPECT_TRUE(same_bits(s, s_ref)) << name << ", " << spacing;
        }
      }
    }
  });
}

}  // namespace
}  // namespace zol
