// Step bound and Hessian reset of the major iteration.

#include "numlib/nlp/major_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/linalg/dense.hpp"

namespace zol {
namespace {

using test::dense;
using test::random_orthogonal;

// Bounds of magnitude big lie beyond the infinite-bound value 9.9999e19 passed to sqp_step_bound,
// so the table uses ±big for bounds that must never limit the step.
constexpr double big = 1e20;

// Data of sqp_step_bound for n variables, linear rows and nonlinear rows.
struct bound_case {
  std::string name;
  // bl and bu run over the variables first, then the linear rows, then the nonlinear slacks; an
  // empty section means no rows of that kind. In the row case below, lin_ax 1 falls at rate 2 to
  // its lower bound -3, giving alfa = 4 / 2 = 2.
  std::vector<double> x, dx, lin_ax, lin_dx, row_norms, slack, slack_step, bl, bu;
  // smallest and largest clamp the result: in "never below the smallest step" a bound reached at
  // 0.1 still yields 0.5.
  double smallest = 0.0;
  double largest = 10.0;
  double dx_norm = 1.0;
  // Expected step and flag; in this table the flag is 1 when alfa reaches largest and 0 when a
  // bound cut the step short.
  double alfa;
  int result;
};

// First case traced: variable 1 at 0 climbs at rate 1 to its upper bound 2 (alfa 2), variable 2 at
// 0.5 falls at rate 1 to -1 (alfa 1.5); the smaller, 1.5, is expected.
TEST(SqpStepBound, Table) {
  const std::vector<bound_case> cases = {
      {"variables: the nearer bound ahead limits", {0.0, 0.5}, {1.0, -1.0}, {}, {}, {}, {}, {},
       {-1.0, -1.0}, {2.0, 2.0}, 0.0, 10.0, 1.0, 1.5, 0},
      {"infinite bounds never limit", {0.0, 0.5}, {1.0, -1.0}, {}, {}, {}, {}, {},
       {-big, -big}, {big, big}, 0.0, 10.0, 1.0, 10.0, 1},
      {"a variable on its bound never limits", {2.0, 0.0}, {1.0, 0.0}, {}, {}, {}, {}, {},
       {-1.0, -1.0}, {2.0, 2.0}, 0.0, 10.0, 1.0, 10.0, 1},
      {"a variable beyond its bound never limits", {2.5}, {1.0}, {}, {}, {}, {}, {}, {-1.0},
       {2.0}, 0.0, 10.0, 1.0, 10.0, 1},
      {"tiny rate of a variable still limits", {0.0}, {5e-12}, {}, {}, {}, {}, {}, {-1.0},
       {1e-12}, 0.0, 10.0, 1.0, 0.2, 0},
      {"same rate of a long linear row does not", {0.0}, {0.0}, {0.0}, {5e-12}, {1e3}, {}, {},
       {-1.0, -1.0}, {1.0, 1e-12}, 0.0, 10.0, 1.0, 10.0, 1},
      {"linear row moving down", {0.0}, {0.0}, {1.0}, {-2.0}, {1.0}, {}, {}, {-1.0, -3.0},
       {1.0, 5.0}, 0.0, 10.0, 1.0, 2.0, 0},
      {"nonlinear slack", {0.0}, {0.0}, {}, {}, {}, {0.25}, {0.5}, {-1.0, 0.0}, {1.0, 1.0},
       0.0, 10.0, 1.0, 1.5, 0},
      {"never below the smallest step", {0.0}, {1.0}, {}, {}, {}, {}, {}, {-1.0}, {0.1}, 0.5,
       10.0, 1.0, 0.5, 0},
      {"bound exactly at the largest step", {0.0}, {1.0}, {}, {}, {}, {}, {}, {-1.0}, {10.0},
       0.0, 10.0, 1.0, 10.0, 1},
  };
  for (const bound_case& c : cases) {
    // Empty vectors become zero-length views, so the sections a case leaves out pass as empty.
    auto cv = [](const std::vector<double>& v) {
      return const_vector_view(v.data(), static_cast<int>(v.size()));
    };
    // Both outputs start at -1, which no case expects, so an output left unwritten fails the
    // checks.
    int result = -1;
    double alfa = -1.0;
    // The argument order differs from the struct's: row norms, linear rates and values, bounds,
    // slack rates, dx, slacks, then x.
    sqp_step_bound(result, alfa, c.smallest, c.largest, 9.9999e19, c.dx_norm, cv(c.row_norms),
                   cv(c.lin_dx), cv(c.lin_ax), cv(c.bl), cv(c.bu), cv(c.slack_step), cv(c.dx),
                   cv(c.slack), cv(c.x));
    EXPECT_DOUBLE_EQ(alfa, c.alfa) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

// The working-set basis and the factor handed to sqp_hess_reset.
struct reset_setup {
  // Columns nz+1..n of r lie outside the reduced block; run derives nactive as nfree - nz.
  int n, nfree, nz;
  // When set, zy is only a 1 by 1 placeholder and Z's columns are unit vectors; otherwise zy is a
  // random nfree by nfree orthogonal matrix.
  bool zy_identity;
  dense r, zy;
  // var_perm maps free position l to a 1-based variable number; perm_scratch starts at -5 and is
  // handed to the reset as work space.
  std::vector<int> var_perm, perm_scratch;
  std::vector<double> gq, zeta, qr_work;
  solver_state state;

  // Each array draws from its own seed offset, so r, zy, gq and the permutation differ from one
  // another while each seed stays reproducible.
  reset_setup(int n_, int nfree_, int nz_, bool identity, std::uint64_t seed)
      : n(n_), nfree(nfree_), nz(nz_), zy_identity(identity), r(test::random_upper(n_, seed)),
        zy(identity ? dense(1, 1) : random_orthogonal(nfree_, seed + 1)),
        var_perm(static_cast<std::size_t>(n_)), perm_scratch(static_cast<std::size_t>(n_), -5),
        gq(test::random_values(n_, seed + 2)), zeta(static_cast<std::size_t>(n_)),
        qr_work(static_cast<std::size_t>(2 * n_)) {
    // A 1-based permutation, shuffled so that Z's columns do not line up with the variable order.
    std::iota(var_perm.begin(), var_perm.end(), 1);
    std::shuffle(var_perm.begin(), var_perm.end(), std::mt19937_64(seed + 3));
    // A bound wide enough for the well-conditioned cases; IllConditionedTailIsReset lowers it to
    // 1e3.
    state.r_cond_bound = 1e8;
  }

  // The reset works on the members through these views, so reduced_hessian and reduced_gradient
  // read its results back afterwards.
  void run() {
    working_set ws;
    ws.nactive = nfree - nz;
    ws.nfree = nfree;
    ws.nz = nz;
    ws.zy_identity = zy_identity;
    ws.var_perm = int_vector_view(var_perm.data(), n);
    ws.zy = zy.view();
    sqp_hess_reset(ws, int_vector_view(perm_scratch.data(), n), vector_view(gq.data(), n),
                   r.view(), vector_view(zeta.data(), n), vector_view(qr_work.data(), 2 * n),
                   state);
  }

  // Column k of Z over the n variables (Q = P' diag(ZY, I)).
  std::vector<double> z_column(int k) const {
    std::vector<double> col(static_cast<std::size_t>(n), 0.0);
    // Only the first nfree positions are free; entries of the remaining variables stay zero.
    for (int l = 1; l <= nfree; ++l) {
      const double v = zy_identity ? (l == k ? 1.0 : 0.0) : zy(l, k);
      // Free position l belongs to variable var_perm[l - 1], stored 1-based.
      col[static_cast<std::size_t>(var_perm[static_cast<std::size_t>(l - 1)] - 1)] = v;
    }
    return col;
  }

  // Z R11' R11 Z' over the variables, and Z gq(1..nz): the reduced Hessian
  // and gradient that the reset must carry into the new basis.
  dense reduced_hessian() const {
    // h is the sum over a and b of z_a (R11' R11)(a, b) z_b', the reduced Hessian spread over all
    // n variables.
    dense h(n, n);
    for (int a = 1; a <= nz; ++a)
      for (int b = 1; b <= nz; ++b) {
        double rtr = 0.0;
        // r is upper triangular, so (R'R)(a, b) needs only rows 1..min(a, b).
        for (int i = 1; i <= std::min(a, b); ++i) rtr += r(i, a) * r(i, b);
        const std::vector<double> za = z_column(a);
        const std::vector<double> zb = z_column(b);
        for (int i = 1; i <= n; ++i)
          for (int j = 1; j <= n; ++j)
            h(i, j) += za[static_cast<std::size_t>(i - 1)] * rtr * zb[static_cast<std::size_t>(j - 1)];
      }
    return h;
  }
  std::vector<double> reduced_gradient() const {
    std::vector<double> g(static_cast<std::size_t>(n), 0.0);
    // g is the sum of z_k gq(k) for k up to nz; entries of gq beyond nz play no part.
    for (int k = 1; k <= nz; ++k) {
      const std::vector<double> zk = z_column(k);
      for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] += zk[static_cast<std::size_t>(i)] * gq[static_cast<std::size_t>(k - 1)];
    }
    return g;
  }
};

// True when every entry below the diagonal of the m by n matrix is exactly zero.
bool strictly_lower_zero(const dense& r) {
  for (int j = 1; j <= r.n; ++j)
    for (int i = j + 1; i <= r.m; ++i)
      if (r(i, j) != 0.0) return false;
  return true;
}

TEST(SqpHessReset, WellConditionedBlockKeepsTheReducedModel) {
  // Refactorising with interchanges moves Z's columns and gq's entries with
  // r's: the reduced Hessian and gradient over the variables are unchanged.
  struct shape {
    int n, nfree, nz;
    bool identity;
  };
  // The shapes mix identity and random zy, fixed variables (nfree < n) and a Z block narrower than
  // the free set (nz < nfree).
  for (const shape s : {shape{5, 5, 5, true}, shape{6, 5, 3, false}, shape{6, 4, 4, true},
                        shape{4, 3, 2, false}}) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      reset_setup t(s.n, s.nfree, s.nz, s.identity, 10 * seed);
      const dense h = t.reduced_hessian();
      const std::vector<double> g = t.reduced_gradient();
      // The model is recorded before run, in the old basis; after run the same functions read the
      // new basis.
      t.run();
      const std::string tag = "n " + std::to_string(s.n) + " nz " + std::to_string(s.nz) +
                              " seed " + std::to_string(seed);
      // The tolerance is relative, because rounding in the refactorisation grows with the size of
      // h.
      EXPECT_LT(test::max_diff(t.reduced_hessian(), h), 1e-12 * (1.0 + test::max_abs(h))) << tag;
      const std::vector<double> g_after = t.reduced_gradient();
      for (int i = 0; i < s.n; ++i) EXPECT_NEAR(g_after[static_cast<std::size_t>(i)], g[static_cast<std::size_t>(i)], 1e-14) << tag;
      EXPECT_TRUE(strictly_lower_zero(t.r)) << tag;
      // The pivoted factor has a non-increasing diagonal in size.
      for (int j = 2; j <= s.nz; ++j) EXPECT_LE(std::abs(t.r(j, j)), std::abs(t.r(j - 1, j - 1)) * (1 + 1e-14)) << tag;
      // Columns beyond Z: d on the diagonal, zero above it.
      const double d = 0.5 * std::sqrt(std::abs(t.r(1, 1) * t.r(s.nz, s.nz)));
      for (int j = s.nz + 1; j <= s.n; ++j) {
        EXPECT_EQ(t.r(j, j), d) << tag;
        for (int i = 1; i < j; ++i) EXPECT_EQ(t.r(i, j), 0.0) << tag;
      }
      // state.r_norm must equal the Frobenius norm of the whole new r, padding columns included.
      EXPECT_NEAR(t.state.r_norm, test::frobenius(t.r), 1e-13 * test::frobenius(t.r)) << tag;
    }
  }
}

TEST(SqpHessReset, IllConditionedTailIsReset) {
  // Diagonal r = diag(4, 1, 1e-5) on Z (nz = 3) and one more column; with
  // r_cond_bound = 1e3 the third diagonal is insignificant: k = 2.
  reset_setup t(4, 4, 3, true, 7);
  // A zero matrix replaces the random factor, so only the entries set below are nonzero.
  t.r = dense(4, 4);
  t.r(1, 1) = 4.0;
  t.r(2, 2) = 1.0;
  // 4 / 1e-5 = 4e5 exceeds r_cond_bound 1e3, so this diagonal counts as insignificant; 4 / 1 = 4
  // does not.
  t.r(3, 3) = 1e-5;
  // An entry above the diagonal in a padding column, which the reset must clear.
  t.r(1, 4) = 9.0;
  t.r(4, 4) = 3.0;
  t.state.r_cond_bound = 1e3;
  t.run();
  EXPECT_DOUBLE_EQ(std::abs(t.r(1, 1)), 4.0);
  EXPECT_DOUBLE_EQ(std::abs(t.r(2, 2)), 1.0);
  EXPECT_EQ(t.r(3, 3), 4e-3);  // |r(1,1)| / r_cond_bound
  // d uses the last significant diagonal, r(2,2): 1/2 sqrt(4 * 1) = 1.
  EXPECT_DOUBLE_EQ(t.r(4, 4), 1.0);  // d = 1/2 sqrt(4 * 1)
  EXPECT_EQ(t.r(1, 3), 0.0);
  EXPECT_EQ(t.r(2, 3), 0.0);
  EXPECT_EQ(t.r(1, 4), 0.0);
  // 16e-6 is (4e-3)^2, the square of the reset third diagonal.
  EXPECT_DOUBLE_EQ(t.state.r_norm, std::sqrt(16.0 + 1.0 + 16e-6 + 1.0));
}

TEST(SqpHessReset, NothingSignificantGivesTheIdentity) {
  // A zero (or NaN) Z block leaves no scale to keep: r becomes the identity.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct shape {
    int n, nz;
    double fill;
  };
  // nz = 0 leaves no Z block at all; the NaN case fills the block with NaN.
  for (const shape s : {shape{3, 2, 0.0}, shape{3, 1, 0.0}, shape{4, 3, nan}, shape{3, 0, 0.0}}) {
    reset_setup t(s.n, s.n, s.nz, true, 3);
    // Only the upper triangle of the Z block is overwritten; the padding columns keep their random
    // values, and the reset must still discard them.
    for (int j = 1; j <= s.nz; ++j)
      for (int i = 1; i <= j; ++i) t.r(i, j) = s.fill;
    t.run();
    EXPECT_EQ(test::max_diff(t.r, dense::identity(s.n)), 0.0) << s.n << " " << s.nz;
    // The Frobenius norm of the n by n identity is sqrt(n).
    EXPECT_DOUBLE_EQ(t.state.r_norm, std::sqrt(static_cast<double>(s.n)));
  }
}

}  // namespace
}  // namespace zol
