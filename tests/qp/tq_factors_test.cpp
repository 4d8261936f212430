// Products with Q, the initial r, solves with T, column interchanges and
// rank-one updates of r, checked against dense matrices formed in the test.

#include "numlib/qp/tq_factors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/qp/ws_fixture.hpp"

namespace zol {
namespace {

using test::dense;
using test::eps;
using test::ws_storage;

// A random orthogonal matrix of order n (Gram-Schmidt, twice, on a random
// matrix).
dense random_orthogonal(int n, std::uint64_t seed) {
  dense q = test::random_dense(n, n, seed);
  // Each pass removes from column j its projection on every earlier column, then scales it to unit
  // length. The second pass repeats the sweep to remove what rounding left of the overlap after
  // the first, so the tests can compare products at a few eps.
  for (int pass = 0; pass < 2; ++pass)
    for (int j = 1; j <= n; ++j) {
      for (int k = 1; k < j; ++k) {
        // The dot product uses column j as already reduced by columns 1..k-1, so each projection
        // is taken from the partly orthogonalised column.
        double dot = 0.0;
        for (int i = 1; i <= n; ++i) dot += q(i, k) * q(i, j);
        for (int i = 1; i <= n; ++i) q(i, j) -= dot * q(i, k);
      }
      double norm = 0.0;
      for (int i = 1; i <= n; ++i) norm += q(i, j) * q(i, j);
      norm = std::sqrt(norm);
      for (int i = 1; i <= n; ++i) q(i, j) /= norm;
    }
  return q;
}

// A working set of the given counts with ZY a random orthogonal matrix (or
// the identity), for the products; T is not needed.
void set_counts(ws_storage& f, int nfree, int nactive, bool identity, std::uint64_t seed) {
  // Only the counts and zy are written; everything else in the storage stays as ws_storage was
  // constructed.
  f.ws.nfree = nfree;
  f.ws.nactive = nactive;
  // nz counts the free variables not taken by active rows, so nactive must not exceed nfree; nfree
  // 4 with nactive 4 gives nz 0, an empty Z part.
  f.ws.nz = nfree - nactive;
  f.ws.zy_identity = identity;
  // With zy_identity set, zy is not written and no orthogonal matrix is built, which covers nfree
  // 0. Otherwise only the leading nfree by nfree block is filled.
  if (!identity) {
    const dense q = random_orthogonal(nfree, seed);
    for (int j = 1; j <= nfree; ++j)
      for (int i = 1; i <= nfree; ++i) f.zy(i, j) = q(i, j);
  }
}

// Copies column j into a plain vector, moving the 1-based row i to element i - 1.
std::vector<double> column(const dense& d, int j) {
  std::vector<double> v(static_cast<std::size_t>(d.m));
  for (int i = 1; i <= d.m; ++i) v[static_cast<std::size_t>(i - 1)] = d(i, j);
  return v;
}

// The expected result of zy_product for every mode, from the dense Q.
std::vector<double> expected_product(int mode, const dense& q, int nz, int nfree,
                                     const std::vector<double>& v) {
  // Modes 1 to 3 form Q v over a range of columns: 1..nz, nz+1..n and 1..n. Modes 4 to 8 form Q' v
  // over 1..nz, nz+1..n, 1..n, nz+1..nfree and 1..nfree, leaving the other entries of v as they
  // were.
  const int n = q.m;
  // Starting from zero means any row that no chosen column reaches comes out exactly zero for
  // modes 1 to 3.
  std::vector<double> out(v.size(), 0.0);
  if (mode <= 3) {
    // Sum over the columns taken part; the fixed part for modes 2 and 3.
    const int c1 = mode == 2 ? nz + 1 : 1;
    const int c2 = mode == 1 ? nz : n;
    for (int k = c1; k <= c2; ++k)
      for (int i = 1; i <= n; ++i) out[static_cast<std::size_t>(i - 1)] += q(i, k) * v[static_cast<std::size_t>(k - 1)];
    return out;
  }
  // For modes 4 to 8 the start is v itself. With nz 2, nfree 4 and n 6, mode 7 replaces entries 3
  // and 4 by the dot products of columns 3 and 4 of Q with v and keeps entries 1, 2, 5 and 6.
  out = v;
  const int c1 = (mode == 5 || mode == 7) ? nz + 1 : 1;
  const int c2 = mode == 4 ? nz : ((mode == 5 || mode == 6) ? n : nfree);
  for (int k = c1; k <= c2; ++k) {
    double dot = 0.0;
    for (int i = 1; i <= n; ++i) dot += q(i, k) * v[static_cast<std::size_t>(i - 1)];
    out[static_cast<std::size_t>(k - 1)] = dot;
  }
  return out;
}

// Every shape runs all eight modes, each on a fresh storage and a fresh random v. The shapes
// include nz 0, nfree 0 and order 1.
TEST(ZyProduct, EveryModeAgreesWithTheDenseQ) {
  const struct {
    int n, nfree, nactive;
    bool identity;
  } shapes[] = {{6, 4, 2, false}, {6, 6, 0, false}, {6, 4, 4, false}, {6, 0, 0, true},
                {6, 4, 0, true},  {1, 1, 0, false}, {7, 5, 1, false}, {5, 3, 0, true}};
  int seed = 1;
  for (const auto& sh : shapes) {
    for (int mode = 1; mode <= 8; ++mode) {
      // seed++ gives the storage the current seed and set_counts the next one, so no two runs
      // share a random matrix.
      ws_storage f(sh.n, 0, 0, 1, 0, static_cast<std::uint64_t>(seed++));
      set_counts(f, sh.nfree, sh.nactive, sh.identity, static_cast<std::uint64_t>(seed));
      const dense q = f.q_matrix();
      std::vector<double> v = column(test::random_dense(sh.n, 1, static_cast<std::uint64_t>(seed + 100)), 1);
      const std::vector<double> expected = expected_product(mode, q, f.ws.nz, sh.nfree, v);
      // Work starts as test::nan_fill, so the result cannot depend on what work held on entry.
      std::vector<double> work(static_cast<std::size_t>(sh.n), test::nan_fill);
      zy_product(mode, f.ws, vector_view(v.data(), sh.n), vector_view(work.data(), sh.n));
      for (int i = 0; i < sh.n; ++i) {
        // zy_product overwrites v in place, so v itself is compared with the product formed from
        // f.q_matrix().
        EXPECT_NEAR(v[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 10 * eps)
            << "mode " << mode << ", n " << sh.n << ", nfree " << sh.nfree << ", nactive "
            << sh.nactive << (sh.identity ? ", identity" : "") << ", entry " << i + 1;
      }
      // With zy the identity, modes other than 1 must match bit for bit, not merely within 10 eps.
      if (sh.identity && mode != 1) {
        // A copy under the permutation: the values are exact.
        for (int i = 0; i < sh.n; ++i)
          EXPECT_EQ(v[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << "mode " << mode;
      }
    }
  }
}

TEST(ZyProduct, ModeOneIsExactlyZeroOnTheFixedVariables) {
  ws_storage f(7, 0, 0, 1, 0, 3);
  set_counts(f, 4, 1, false, 4);
  std::vector<double> v(7, 1.0);
  std::vector<double> work(7);
  zy_product(1, f.ws, vector_view(v.data(), 7), vector_view(work.data(), 7));
  // Positions nfree+1..n of var_perm name the fixed variables. Mode 1 must leave exactly 0.0
  // there, not a value that is merely small.
  for (int k = 5; k <= 7; ++k) EXPECT_EQ(v[static_cast<std::size_t>(f.var_perm[k - 1] - 1)], 0.0);
}

// Mode 6 applies Q' over all columns and mode 3 applies Q over all columns, so together they give
// Q Q' x, which is x for an orthogonal Q. The result is exact with the identity and within 10 eps
// otherwise.
TEST(ZyProduct, ModeSixThenModeThreeGivesTheInputBack) {
  for (const bool identity : {true, false}) {
    ws_storage f(9, 0, 0, 1, 0, 11);
    set_counts(f, 6, identity ? 0 : 2, identity, 12);
    const std::vector<double> x = column(test::random_dense(9, 1, 13), 1);
    std::vector<double> v = x;
    std::vector<double> work(9);
    zy_product(6, f.ws, vector_view(v.data(), 9), vector_view(work.data(), 9));
    zy_product(3, f.ws, vector_view(v.data(), 9), vector_view(work.data(), 9));
    for (int i = 0; i < 9; ++i) {
      if (identity) {
        EXPECT_EQ(v[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]);
      } else {
        EXPECT_NEAR(v[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 10 * eps);
      }
    }
  }
}

TEST(ZyProduct, WithNoFreeVariableOnlyModesFiveAndSixMoveTheFixedPart) {
  for (int mode = 4; mode <= 8; ++mode) {
    ws_storage f(4, 0, 0, 1, 0, 21);
    set_counts(f, 0, 0, true, 0);
    std::vector<double> v = {1.0, 2.0, 3.0, 4.0};
    std::vector<double> work(4);
    zy_product(mode, f.ws, vector_view(v.data(), 4), vector_view(work.data(), 4));
    for (int k = 1; k <= 4; ++k) {
      // With v(i) = i, each entry shows where its value was gathered from. Modes 5 and 6 span
      // columns nz+1..n, here all of them, and must put var_perm(k) in entry k. Modes 4, 7 and 8
      // span up to nz or nfree, both 0, so they must leave v unchanged.
      const double expected = (mode == 5 || mode == 6) ? f.var_perm[k - 1] : k;
      EXPECT_EQ(v[static_cast<std::size_t>(k - 1)], expected) << "mode " << mode;
    }
  }
}

// A reverse-triangular T of order nactive in a padded array, NaN above its
// anti-diagonal (never read).
dense reverse_triangle(int nactive, int ld, std::uint64_t seed) {
  // The leading dimension nactive + 3 is larger than the order, so a solve that stepped between
  // columns by nactive would read the wrong entries.
  dense t = test::nan_dense(nactive, nactive, ld);
  const dense v = test::random_dense(nactive, nactive, seed);
  for (int j = 1; j <= nactive; ++j)
    for (int i = 1; i <= nactive; ++i)
      if (i + j >= nactive + 1) t(i, j) = v(i, j) + (i + j == nactive + 1 ? 2.0 : 0.0);
  return t;
}

TEST(TSolve, ModeOneSolvesWithTAndEveryOtherModeWithItsTranspose) {
  for (int nactive : {1, 2, 5, 8}) {
    const dense t = reverse_triangle(nactive, nactive + 3, static_cast<std::uint64_t>(nactive));
    // This copies the same entries into an unpadded array, leaving out the NaN region, so the
    // check multiplies only finite values.
    dense dense_t(nactive, nactive);
    for (int j = 1; j <= nactive; ++j)
      for (int i = 1; i <= nactive; ++i)
        if (i + j >= nactive + 1) dense_t(i, j) = t(i, j);
    // Mode 1 solves T y = b, while modes 2, 0 and 7 solve T' y = b. The product back is therefore
    // taken with T transposed for those modes, and it must return b within 20 eps.
    for (int mode : {1, 2, 0, 7}) {
      const dense b = test::random_dense(nactive, 1, 40 + static_cast<std::uint64_t>(nactive));
      dense y = b;
      t_solve(mode, t.view(), y.view().col(1));
      const dense back = test::multiply(dense_t, y, mode != 1, false);
      EXPECT_LE(test::max_diff(back, b), 20 * eps) << "nactive " << nactive << ", mode " << mode;
    }
  }
}

TEST(TSolve, EmptyTChangesNothing) {
  std::vector<double> b = {3.0};
  // With a null pointer and order 0, the one element of b lies outside the view and must keep its
  // value 3.
  t_solve(1, const_matrix_view(nullptr, 0, 0, 1), vector_view(b.data(), 0));
  EXPECT_EQ(b[0], 3.0);
}

// An upper trapezoid of nrank rows and n columns in a padded array (rows
// beyond nrank NaN), and a companion of n rows.
struct triangle_case {
  // The upper trapezoid lies in rows 1..nrank; rows nrank+1 through the padded leading dimension n
  // + 2 hold NaN.
  dense r;
  // This has n rows, ncomp columns and leading dimension n + 1; its rows in use must receive the
  // same row transformations as r.
  dense comp;
  int nrank;
};

triangle_case random_triangle(int n, int nrank, int ncomp, std::uint64_t seed) {
  triangle_case tc{test::nan_dense(n, n, n + 2), test::random_dense(n, ncomp, seed + 1, n + 1), nrank};
  const dense v = test::random_dense(n, n, seed);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= nrank; ++i) tc.r(i, j) = i <= j ? v(i, j) : 0.0;
  return tc;
}

// These are the rows in use copied without padding; rows beyond nrank are left out, and so are
// their NaN.
dense rows_in_use(const triangle_case& tc) {
  dense u(tc.nrank, tc.r.n);
  for (int j = 1; j <= tc.r.n; ++j)
    for (int i = 1; i <= tc.nrank; ++i) u(i, j) = tc.r(i, j);
  return u;
}
dense comp_top(const triangle_case& tc) {
  dense u(tc.nrank, tc.comp.n);
  for (int j = 1; j <= tc.comp.n; ++j)
    for (int i = 1; i <= tc.nrank; ++i) u(i, j) = tc.comp(i, j);
  return u;
}

void expect_upper_and_rows_beyond_rank_untouched(const triangle_case& tc) {
  for (int j = 1; j <= tc.r.n; ++j) {
    for (int i = j + 1; i <= tc.nrank; ++i) EXPECT_EQ(tc.r(i, j), 0.0) << i << ", " << j;
    // The loop runs to ld, not n, and indexes data column-major as (i - 1) + (j - 1) ld, so the
    // padding rows below row n must also stay NaN.
    for (int i = tc.nrank + 1; i <= tc.r.ld; ++i)
      EXPECT_TRUE(std::isnan(tc.r.data[(i - 1) + static_cast<std::size_t>(j - 1) * tc.r.ld]));
  }
}

// R1'R1 = R0'R0 and R1'C1 = R0'C0 over the rows in use, the companion's
// rows beyond nrank unchanged: the rows were transformed by one orthogonal
// matrix.
void expect_same_products(const dense& r1, const dense& c1, const dense& r0, const dense& c0,
                          const dense& comp_after, const dense& comp_before, int nrank,
                          double tol) {
  EXPECT_LE(test::max_diff(test::multiply(r1, r1, true, false), test::multiply(r0, r0, true, false)),
            tol);
  EXPECT_LE(test::max_diff(test::multiply(r1, c1, true, false), test::multiply(r0, c0, true, false)),
            tol);
  for (int j = 1; j <= comp_after.n; ++j)
    for (int i = nrank + 1; i <= comp_after.m; ++i) EXPECT_EQ(comp_after(i, j), comp_before(i, j));
}

TEST(RSwapCols, KeepsRtRWithTheTwoColumnsSwappedAndCarriesTheCompanion) {
  const struct {
    // The cases cover full rank, a swap across the rank boundary (nrank 5, columns 2 and 7), both
    // columns beyond the rank, nrank 0 and order 2.
    int n, nrank, j1, j2;
  } cases[] = {{8, 8, 2, 6}, {8, 8, 1, 8}, {8, 8, 4, 5}, {8, 5, 2, 7}, {8, 5, 1, 5},
               {8, 3, 3, 6}, {8, 3, 5, 7}, {8, 0, 1, 2}, {2, 2, 1, 2}};
  std::uint64_t seed = 50;
  for (const auto& cs : cases) {
    SCOPED_TRACE("n " + std::to_string(cs.n) + " nrank " + std::to_string(cs.nrank) + " j1 " +
                 std::to_string(cs.j1) + " j2 " + std::to_string(cs.j2));
    triangle_case tc = random_triangle(cs.n, cs.nrank, 2, seed++);
    const dense r0 = rows_in_use(tc);
    const dense c0 = comp_top(tc);
    const dense comp0 = tc.comp;
    // c and s start as NaN, so the outcome cannot rest on what they held.
    std::vector<double> c(static_cast<std::size_t>(cs.n), test::nan_fill);
    std::vector<double> s(static_cast<std::size_t>(cs.n), test::nan_fill);
    r_swap_cols(cs.nrank, cs.j1, cs.j2, tc.r.view(), tc.comp.view(), vector_view(c.data(), cs.n),
                vector_view(s.data(), cs.n));

    // The expectation is R0 with columns j1 and j2 exchanged over the rows in use. It is generally
    // no longer upper, so only R'R and R'C are compared, not R itself.
    dense swapped = r0;
    for (int i = 1; i <= cs.nrank; ++i) std::swap(swapped(i, cs.j1), swapped(i, cs.j2));
    expect_same_products(rows_in_use(tc), comp_top(tc), swapped, c0, tc.comp, comp0, cs.nrank,
                         20 * cs.n * eps * 4.0);
    expect_upper_and_rows_beyond_rank_untouched(tc);
  }
}

TEST(RSwapCols, WhenNoRowOfTheLaterColumnLiesBelowTheFirstOnlyTheLeadingRowsChange) {
  // nrank = 3 <= j1: rows 1 .. 3 of columns 4 and 6 change places, nothing else.
  triangle_case tc = random_triangle(7, 3, 1, 77);
  const dense before = tc.r;
  const dense comp_before = tc.comp;
  std::vector<double> c(7, test::nan_fill);
  std::vector<double> s(7, test::nan_fill);
  r_swap_cols(3, 4, 6, tc.r.view(), tc.comp.view(), vector_view(c.data(), 7),
              vector_view(s.data(), 7));
  // With nrank 3, every row in use lies above the diagonal of both columns, so the swapped
  // trapezoid is still upper and nothing needs to mix rows. r must match entry for entry, and the
  // companion must be exactly unchanged.
  for (int j = 1; j <= 7; ++j)
    for (int i = 1; i <= 3; ++i) {
      const int from = j == 4 ? 6 : (j == 6 ? 4 : j);
      EXPECT_EQ(tc.r(i, j), before(i, from)) << i << ", " << j;
    }
  EXPECT_EQ(test::max_diff(tc.comp, comp_before), 0.0);
}

TEST(RRank1Update, GivesTheFactorOfRPlusUWt) {
  const struct {
    int n, nrank, lenu, lenw;
  } cases[] = {{7, 7, 7, 7}, {7, 7, 4, 7}, {7, 7, 7, 3}, {7, 4, 7, 7}, {7, 4, 6, 2},
               {7, 7, 1, 7}, {7, 5, 5, 4}, {1, 1, 1, 1}, {12, 12, 12, 12}};
  std::uint64_t seed = 90;
  for (const auto& cs : cases) {
    SCOPED_TRACE("n " + std::to_string(cs.n) + " nrank " + std::to_string(cs.nrank) + " lenu " +
                 std::to_string(cs.lenu) + " lenw " + std::to_string(cs.lenw));
    triangle_case tc = random_triangle(cs.n, cs.nrank, 1, seed++);
    const dense u0 = test::random_dense(cs.lenu, 1, seed++);
    const dense w = test::random_dense(cs.lenw, 1, seed++);
    // Entries of u beyond nrank have no row of r to land on, so only k rows take part. With n 7,
    // nrank 4, lenu 6 and lenw 2, the update covers rows 1..4 and columns 1..2.
    const int k = std::min(cs.nrank, cs.lenu);

    // The dense R + u w' over the rows in use (u beyond k is not part of it).
    dense expected = rows_in_use(tc);
    for (int j = 1; j <= cs.lenw; ++j)
      for (int i = 1; i <= k; ++i) expected(i, j) += u0(i, 1) * w(j, 1);
    const dense c0 = comp_top(tc);
    const dense comp0 = tc.comp;

    // r_rank1_update receives u as a writable view, so it gets a copy while the expectation is
    // built from u0.
    dense u = u0;
    std::vector<double> c(static_cast<std::size_t>(cs.n), test::nan_fill);
    std::vector<double> s(static_cast<std::size_t>(cs.n), test::nan_fill);
    r_rank1_update(cs.nrank, tc.r.view(), tc.comp.view(), u.view().col(1), w.view().col(1),
                   vector_view(c.data(), cs.n), vector_view(s.data(), cs.n));
    expect_same_products(rows_in_use(tc), comp_top(tc), expected, c0, tc.comp, comp0, cs.nrank,
                         40 * cs.n * eps * 4.0);
    expect_upper_and_rows_beyond_rank_untouched(tc);
    // Rows beyond k are not touched.
    for (int j = 1; j <= cs.n; ++j)
      for (int i = k + 1; i <= cs.nrank; ++i) EXPECT_EQ(tc.r(i, j), expected(i, j));
  }
}

TEST(RRank1Update, NothingWithoutRank) {
  // With nrank 0 there are no rows in use: u must return exactly unchanged, and every row of r
  // must stay NaN.
  triangle_case tc = random_triangle(4, 0, 1, 5);
  dense u = test::random_dense(4, 1, 6);
  const dense u0 = u;
  const dense w = test::random_dense(4, 1, 7);
  std::vector<double> c(4, test::nan_fill);
  std::vector<double> s(4, test::nan_fill);
  r_rank1_update(0, tc.r.view(), tc.comp.view(), u.view().col(1), w.view().col(1),
                 vector_view(c.data(), 4), vector_view(s.data(), 4));
  EXPECT_EQ(test::max_diff(u, u0), 0.0);
  expect_upper_and_rows_beyond_rank_untouched(tc);
}

// Q R'R Q' for the full upper triangle of r (n x n).
dense natural_hessian(const dense& q, const dense& r) {
  // qr is Q R', so qr qr' is Q R'R Q', the product taken back from the Q order to the natural
  // order.
  const dense qr = test::multiply(q, r, false, true);
  return test::multiply(qr, qr, false, true);
}

// Only the upper triangle is copied, so the garbage below the diagonal takes no part in the
// expectation.
dense upper_part(const dense& r) {
  dense u(r.n, r.n);
  for (int j = 1; j <= r.n; ++j)
    for (int i = 1; i <= j; ++i) u(i, j) = r(i, j);
  return u;
}

// An upper triangle of order n with garbage below the diagonal.
dense triangle_with_garbage(int n, std::uint64_t seed) {
  dense r = test::random_dense(n, n, seed, n + 2);
  // Adding 2 keeps the diagonal away from zero. The padded leading dimension n + 2 reaches the
  // routine through r.view().
  for (int j = 1; j <= n; ++j) r(j, j) += 2.0;
  return r;
}

// After "Hessian", the new upper triangle R1 must satisfy R1'R1 = Q R0'R0 Q' to a tolerance
// relative to the largest entry, both for identity zy and for an explicit zy.
TEST(InitialR, HessianOptionKeepsRtRInTheNaturalOrder) {
  for (const bool identity : {true, false}) {
    ws_storage f(8, 0, 0, 1, 0, 31);
    set_counts(f, 6, identity ? 0 : 2, identity, 32);
    dense r = triangle_with_garbage(8, 33);
    const dense expected = natural_hessian(f.q_matrix(), upper_part(r));
    std::vector<double> work(8, test::nan_fill);
    std::vector<double> work2(8, test::nan_fill);
    initial_r("Hessian", f.ws, 8, r.view(), vector_view(work.data(), 8),
              vector_view(work2.data(), 8));
    const dense r1 = upper_part(r);
    EXPECT_LE(test::max_diff(test::multiply(r1, r1, true, false), expected),
              50 * 8 * eps * test::max_abs(expected))
        << (identity ? "identity" : "explicit");
    // The strict lower triangle held garbage on entry and must come back exactly zero.
    for (int j = 1; j <= 8; ++j)
      for (int i = j + 1; i <= 8; ++i) EXPECT_EQ(r(i, j), 0.0);
  }
}

// With nrowr 4, fewer rows enter than there are free variables (6); the expectation uses only
// those rows.
TEST(InitialR, PermutedOptionMultipliesTheFreeColumnsByZYTransposed) {
  for (const int nrowr : {8, 4}) {
    SCOPED_TRACE("nrowr " + std::to_string(nrowr));
    ws_storage f(8, 0, 0, 1, 0, 41);
    set_counts(f, 6, 2, false, 42);
    dense r = triangle_with_garbage(8, 43);
    const dense before = r;
    // Rows 1 .. nrowr are in use; below them r is left alone (apart from the
    // final clearing of the strict lower triangle).
    dense used(nrowr, 8);
    for (int j = 1; j <= 8; ++j)
      for (int i = 1; i <= std::min(j, nrowr); ++i) used(i, j) = r(i, j);
    // diag(ZY, I) in the permuted order, without the permutation.
    dense d = dense::identity(8);
    for (int j = 1; j <= 6; ++j)
      for (int i = 1; i <= 6; ++i) d(i, j) = f.zy(i, j);
    // d is built from zy alone, without var_perm, so the expected product stays in the permuted
    // order.
    const dense expected = natural_hessian(d, used);
    std::vector<double> work(8, test::nan_fill);
    std::vector<double> work2(8, test::nan_fill);
    initial_r("Permuted", f.ws, nrowr, r.view(), vector_view(work.data(), 8),
              vector_view(work2.data(), 8));
    dense r1(nrowr, 8);
    for (int j = 1; j <= 8; ++j)
      for (int i = 1; i <= nrowr; ++i) r1(i, j) = r(i, j);
    EXPECT_LE(test::max_diff(test::multiply(r1, r1, true, false), expected),
              50 * 8 * eps * test::max_abs(expected));
    // Below row nrowr, entries on and above the diagonal keep their input values, and entries
    // below it become zero.
    for (int j = 1; j <= 8; ++j)
      for (int i = nrowr + 1; i <= 8; ++i) EXPECT_EQ(r(i, j), i <= j ? before(i, j) : 0.0);
  }
}

TEST(InitialR, AnyOtherOptionOnlyClearsTheStrictLowerTriangle) {
  // Lower case letters are not options here; "P" does nothing while ZY is
  // the identity.
  const struct {
    const char* option;
    bool identity;
  } cases[] = {{"hessian", false}, {"p", false}, {"X", false}, {"", false}, {"Permuted", true}};
  // All cases start from the same triangle, so any option that did more than clear the lower part
  // would show in the comparison below.
  for (const auto& cs : cases) {
    ws_storage f(5, 0, 0, 1, 0, 51);
    set_counts(f, 4, cs.identity ? 0 : 1, cs.identity, 52);
    dense r = triangle_with_garbage(5, 53);
    const dense before = r;
    std::vector<double> work(5);
    std::vector<double> work2(5);
    initial_r(cs.option, f.ws, 5, r.view(), vector_view(work.data(), 5),
              vector_view(work2.data(), 5));
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) EXPECT_EQ(r(i, j), i <= j ? before(i, j) : 0.0) << cs.option;
  }
}

}  // namespace
}  // namespace zol
