// Adding and deleting working-set constraints: random sequences checked
// after every change against a dense reference, and the cases the update
// must get exactly right.

#include "numlib/qp/ws_update.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "numlib/services/units.hpp"
#include "tests/qp/ws_fixture.hpp"

namespace zol {
namespace {

using test::dense;
using test::eps;
using test::expect_invariants;
using test::ws_reference;
using test::ws_storage;

// ---------------------------------------------------------------------------
// Random sequences of additions and deletions.

struct sequence_case {
  // Passed unchanged, in this order, to the ws_storage constructor by run_sequence. The table
  // below varies m against n (0, fewer, more) and nrank from 0 up to n.
  int n, m, nrank, ngq, ncomp;
};

// The enumerator values 0 to 4 index op_counts::done directly, so this order and the array size of
// 5 must change together.
enum op_kind { add_row_op, add_bound_op, delete_row_op, delete_bound_op, delete_artificial_op };

// Tallies gathered across every sequence of the test. done counts each kind of change. first,
// middle and last count where a row or bound deletion struck in its list; artificial deletions are
// not counted here.
struct op_counts {
  std::array<int, 5> done{};
  int first = 0, middle = 0, last = 0;  // positions of the real deletions
};

// Classifies the 1-based position k in a list of size entries: with size 3, k = 1 is first, 2
// middle, 3 last. With size 1 the first branch wins, so a lone entry counts as first and never as
// last.
void note_position(op_counts& counts, int k, int size) {
  if (k == 1) {
    counts.first += 1;
  } else if (k == size) {
    counts.last += 1;
  } else {
    counts.middle += 1;
  }
}

// Builds storage from the seed and a reference of its starting state. Each step chooses a change
// among those legal in the current state, applies it and checks the factors against the reference.
// It returns at the first failure. counts is added to, never reset, so it sums over all calls.
void run_sequence(const sequence_case& sc, std::uint64_t seed, int steps, op_counts& counts) {
  ws_storage f(sc.n, sc.m, sc.nrank, sc.ngq, sc.ncomp, seed);
  const ws_reference ref(f);
  // The choice stream is derived from seed by a fixed affine map, so one seed replays the same
  // sequence of choices.
  std::mt19937_64 gen(seed * 7919 + 1);
  // Uniform integer in the closed range [lo, hi]; callers must keep lo <= hi.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };

  for (int step = 1; step <= steps; ++step) {
    // Rebuilt each step from the current counts, so whichever change is drawn has a non-empty
    // range for its argument.
    std::vector<op_kind> possible;
    // A row can go in only while Z has a column left and some of the m rows are still outside the
    // active list.
    if (f.ws.nz >= 1 && f.ws.nactive < f.m) possible.push_back(add_row_op);
    // Offered even with no active rows; that case is expected to be rejected with -7 below.
    if (f.ws.nz >= 1) possible.push_back(add_bound_op);
    if (f.ws.nactive >= 1) possible.push_back(delete_row_op);
    if (f.ws.nfixed() >= 1) possible.push_back(delete_bound_op);
    // Zr narrower than Z is the only precondition; the change widens Zr by one column.
    if (f.nzr < f.ws.nz) possible.push_back(delete_artificial_op);
    // Draws uniformly over the legal kinds, so each kind has the same chance however many
    // arguments it allows.
    const op_kind op = possible[static_cast<std::size_t>(pick(0, static_cast<int>(possible.size()) - 1))];

    // The seed and step go into every failure message so a failing sequence can be replayed.
    std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": ";
    switch (op) {
      case add_row_op: {
        // Linear scan for rows not yet in active_list(1..nactive). The list is non-empty because
        // this case is offered only while nactive < m.
        std::vector<int> outside;
        for (int i = 1; i <= f.m; ++i) {
          bool in = false;
          for (int k = 1; k <= f.ws.nactive; ++k) in = in || f.ws.active_list(k) == i;
          if (!in) outside.push_back(i);
        }
        const int row = outside[static_cast<std::size_t>(pick(0, static_cast<int>(outside.size()) - 1))];
        what += "add row " + std::to_string(row);
        // A random inactive row must be accepted; ASSERT returns from run_sequence only, and the
        // caller then sees HasFailure.
        ASSERT_EQ(f.add_row(row), 0) << what;
        break;
      }
      case add_bound_op: {
        // Entries 1 to nfree of var_perm are the free variables, so this draws one of them
        // (0-based index nfree - 1 at most).
        const int j = f.var_perm[static_cast<std::size_t>(pick(1, f.ws.nfree) - 1)];
        what += "add bound of variable " + std::to_string(j) +
                (f.ws.zy_identity ? " (ZY = I)" : "");
        const int rejected = f.add_bound(j);
        // With no active rows the bound is rejected with -7, matching the test without general
        // rows below; otherwise it must return 0.
        ASSERT_TRUE(f.ws.nactive == 0 ? rejected == -7 : rejected == 0) << what;
        break;
      }
      case delete_row_op: {
        const int k = pick(1, f.ws.nactive);
        // Recorded before the deletion, while nactive still counts the row being removed.
        note_position(counts, k, f.ws.nactive);
        what += "delete row at " + std::to_string(k) + " of " + std::to_string(f.ws.nactive);
        f.delete_row(k);
        break;
      }
      case delete_bound_op: {
        const int k = pick(1, f.ws.nfixed());
        note_position(counts, k, f.ws.nfixed());
        what += "delete bound at " + std::to_string(k) + " of " + std::to_string(f.ws.nfixed());
        f.delete_bound(k);
        break;
      }
      case delete_artificial_op: {
        // Only columns past Zr, in nzr + 1 to nz, can be brought in.
        const int p = pick(f.nzr + 1, f.ws.nz);
        what += "bring column " + std::to_string(p) + " of Z into Zr";
        f.delete_artificial(p);
        break;
      }
    }
    counts.done[static_cast<std::size_t>(op)] += 1;
    // Non-fatal checks, hence the HasFailure test that follows.
    expect_invariants(f, ref, what);
    // Stops at the first bad step so one broken state does not produce a flood of follow-on
    // failures.
    if (::testing::Test::HasFailure()) return;
  }
}

// Eight shapes, six seeds each and 60 steps per sequence give 2880 checked changes feeding one set
// of counts.
TEST(WorkingSetSequences, EveryChangeKeepsTheFactorsConsistent) {
  const sequence_case cases[] = {
      {12, 8, 12, 2, 2},  // full rank, two gradients, two residual columns
      {12, 8, 5, 1, 1},   // rank below n
      {12, 14, 12, 1, 0},  // more rows than variables
      {9, 0, 4, 1, 1},    // bounds only
      {7, 5, 0, 1, 0},    // no r
      {5, 3, 3, 2, 1},
      {2, 2, 1, 1, 1},
      {1, 1, 1, 1, 1},
  };
  op_counts counts;
  for (const auto& sc : cases) {
    SCOPED_TRACE("n " + std::to_string(sc.n) + " m " + std::to_string(sc.m) + " nrank " +
                 std::to_string(sc.nrank));
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      // Seeds 1 to 6 are shifted by 100·n; for n = 12 that is seeds 1201 to 1206.
      run_sequence(sc, seed + 100 * static_cast<std::uint64_t>(sc.n), 60, counts);
      if (HasFailure()) return;
    }
  }
  // The sequences did reach every kind of change and every position.
  for (int done : counts.done) EXPECT_GT(done, 20);
  // More than 20 hits each shows first, middle and last positions were all exercised, not just one
  // end of the lists.
  EXPECT_GT(counts.first, 20);
  EXPECT_GT(counts.middle, 20);
  EXPECT_GT(counts.last, 20);
}

// ---------------------------------------------------------------------------
// Adding a bound.

TEST(QpAddBound, WithZYTheIdentityItIsACyclicShift) {
  // The expected permutation traces as follows. Fixing variable 2 of 4 while ZY is the identity
  // moves it to the end of the free part and shifts 3 and 4 one place left: (1, 2, 3, 4) becomes
  // (1, 3, 4, 2).
  ws_storage f(4, 0, 4, 1, 1, 5, false);
  const ws_reference ref(f);
  f.add_bound(2);
  EXPECT_EQ(f.var_perm, (std::vector<int>{1, 3, 4, 2}));
  EXPECT_TRUE(f.ws.zy_identity);
  // zy is not referenced: still NaN everywhere.
  for (double z : f.zy.data) EXPECT_TRUE(std::isnan(z));
  expect_invariants(f, ref, "fix position 2");
}

TEST(QpAddBound, WithZYTheIdentityAStaleSignInWDoesNotFlipAnything) {
  // While ZY is the identity the sign test of an explicit ZY has nothing to
  // test: w(nfree) is not written. A negative value left there by earlier
  // work must not reverse column nfree of r and row nfree of gq.
  for (const double stale : {-1.0, test::nan_fill}) {
    ws_storage f(5, 0, 5, 2, 1, 6);
    const ws_reference ref(f);
    // Every entry of w, including entry nfree, holds the stale value before the bound is added.
    std::fill(f.w.begin(), f.w.end(), stale);
    // Fixes the variable in position 2 of var_perm.
    f.add_bound(f.var_perm[1]);
    expect_invariants(f, ref, "stale w(nfree) " + std::to_string(stale));
  }
}

TEST(QpAddBound, ANegativeReducedElementReversesColumnNfreeOfRAndRowNfreeOfGq) {
  // Row (1, -1) makes ZY = (c -s; s c) with a negative element in row 1,
  // column 2; fixing variable 1 then reduces that row to -1.
  ws_storage f(2, 1, 2, 2, 1, 7, false);
  // The hand-written row needs a matching row_norm_max: √2 is the Euclidean norm of (1, -1).
  f.a(1, 1) = 1.0;
  f.a(1, 2) = -1.0;
  f.state.row_norm_max = std::sqrt(2.0);
  const ws_reference ref(f);
  ASSERT_EQ(f.add_row(1), 0);
  expect_invariants(f, ref, "row (1, -1)");
  // Precondition of the test: without a negative entry here the reversal path is never reached.
  ASSERT_LT(f.zy(1, 2), 0.0);
  // Saved so the check below can show that the entry in row 2, column 1 of gq is changed by the
  // bound.
  const double gq2 = f.gq(2, 1);
  f.add_bound(1);
  expect_invariants(f, ref, "bound of variable 1");
  // Variable 1, once fixed, sits after the one free variable.
  EXPECT_EQ(f.var_perm, (std::vector<int>{2, 1}));
  EXPECT_NE(f.gq(2, 1), gq2);
}

TEST(QpAddBound, WithGeneralRowsTheConditionLimitOnlyReportsAndTheBoundStands) {
  ws_storage f(5, 2, 5, 1, 1, 8);
  const ws_reference ref(f);
  ASSERT_EQ(f.add_row(1), 0);
  ASSERT_EQ(f.add_row(2), 0);
  // The extremes of T's diagonal are saved to show that the bound leaves them as they were.
  const double tmax = f.state.t_diag_max;
  const double tmin = f.state.t_diag_min;
  unit_capture summary(f.state.summary_unit);
  // A limit of 1.0 makes the estimate exceed it, so 1 is returned. The bound is still added
  // (nfixed becomes 1), and at print level 1 nothing is written to the summary unit.
  EXPECT_EQ(f.add_bound(f.var_perm[0], 1.0, 1), 1);
  EXPECT_EQ(f.state.t_diag_max, tmax);
  EXPECT_EQ(f.state.t_diag_min, tmin);
  EXPECT_EQ(summary.text(), "");
  EXPECT_EQ(f.ws.nfixed(), 1);
  expect_invariants(f, ref, "bound under a tiny limit", false);
}

TEST(QpAddBound, WithoutGeneralRowsRejectedAndTheExtremesAreNotTouched) {
  ws_storage f(4, 0, 2, 1, 1, 9);
  f.state.t_diag_max = 3.0;
  f.state.t_diag_min = 2.0;
  // With m = 0 the bound is refused with -7, and the preset extremes 3 and 2 must survive.
  EXPECT_EQ(f.add_bound(f.var_perm[3], 0.0), -7);
  EXPECT_EQ(f.state.t_diag_max, 3.0);
  EXPECT_EQ(f.state.t_diag_min, 2.0);
}

// ---------------------------------------------------------------------------
// Adding a general row.

TEST(QpAddRow, ADependentRowIsRefusedAndChangesNothing) {
  ws_storage f(2, 2, 2, 2, 2, 10, false);
  f.a(1, 1) = 1.0;
  f.a(1, 2) = 1.0;
  // Row 2 is twice row 1, so once row 1 is active, row 2 adds nothing.
  f.a(2, 1) = 2.0;
  f.a(2, 2) = 2.0;
  // √8 is the norm of (2, 2), the larger of the two rows.
  f.state.row_norm_max = std::sqrt(8.0);
  ASSERT_EQ(f.add_row(1), 0);
  // Snapshots of every array the update could write, compared element by element after the
  // refusal.
  const dense t = f.t, zy = f.zy, r = f.r, gq = f.gq, res = f.res;
  const std::vector<int> var_perm = f.var_perm;
  const solver_state state = f.state;
  EXPECT_EQ(f.add_row(2), 1);
  EXPECT_EQ(f.ws.nactive, 1);
  EXPECT_EQ(f.var_perm, var_perm);
  for (const auto& [after, before] : {std::pair{&f.t, &t}, std::pair{&f.zy, &zy},
                                      std::pair{&f.r, &r}, std::pair{&f.gq, &gq},
                                      std::pair{&f.res, &res}}) {
    for (std::size_t i = 0; i < before->data.size(); ++i) {
      const double x = after->data[i];
      const double y = before->data[i];
      // NaN never equals NaN, so an untouched NaN fill must also count as unchanged.
      EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << "element " << i;
    }
  }
  EXPECT_EQ(f.state.t_diag_max, state.t_diag_max);
  EXPECT_EQ(f.state.t_diag_min, state.t_diag_min);
}

TEST(QpAddRow, TheFirstRowIsMeasuredAgainstTheLargestRowNorm) {
  // Variable 2 fixed: row (1e-9, 1) has a part of 1e-9 in Z, against a
  // largest row norm of about 1.
  for (const double cond_max : {1.0e8, 1.0e10}) {
    ws_storage f(2, 1, 2, 1, 1, 11, false);
    f.a(1, 1) = 1.0e-9;
    f.a(1, 2) = 1.0;
    f.state.row_norm_max = 1.0;
    const ws_reference ref(f);
    // With variable 2 fixed, Z is spanned by variable 1 alone, so the row's part in Z is 1e-9.
    f.add_bound(2);
    const int rejected = f.add_row(1, cond_max);
    // The ratio of row_norm_max to that part is 1 / 1e-9 = 1e9: a limit of 1e8 lies below it and
    // refuses the row, and 1e10 lies above it and accepts it.
    if (cond_max < 1.0e9) {
      EXPECT_EQ(rejected, 1);
      EXPECT_TRUE(f.ws.zy_identity);
    } else {
      EXPECT_EQ(rejected, 0);
      EXPECT_NEAR(f.state.t_diag_max, 1.0e-9, 1e-24);
      // With a single row in T its diagonal element is both the largest and the smallest.
      EXPECT_EQ(f.state.t_diag_min, f.state.t_diag_max);
      EXPECT_FALSE(f.ws.zy_identity);
    }
    expect_invariants(f, ref, "cond_max " + std::to_string(cond_max));
  }
}

TEST(QpAddRow, AVeryLargeEstimateWritesTheWarningByteForByte) {
  const struct {
    int print_level;
    double second;  // element 2 of the second row
    bool warns;
  } cases[] = {{1, 1.0e-15, true}, {0, 1.0e-15, false}, {1, 1.0e-13, false}};
  for (const auto& cs : cases) {
    ws_storage f(2, 2, 2, 1, 1, 12, false);
    f.a(1, 1) = 1.0;
    f.a(1, 2) = 0.0;
    f.a(2, 1) = 1.0;
    // Against row 1 = (1, 0), only this element of row 2 lies outside the first row, so it sets
    // how nearly dependent the two rows are.
    f.a(2, 2) = cs.second;
    f.state.row_norm_max = 1.0;
    ASSERT_EQ(f.add_row(1), 0);
    unit_capture summary(f.state.summary_unit);
    // The largest double as limit means the row is never refused, so only the warning depends on
    // print level and on cs.second. The warning names constraint 4 for row 2 of a problem with n =
    // 2.
    ASSERT_EQ(f.add_row(2, test::largest_double, cs.print_level), 0);
    const std::string expected =
        cs.warns ? " \n"
                   " XXX  Serious ill-conditioning in the working set after adding constraint     4\n"
                   " XXX  Overflow may occur in subsequent iterations.\n"
                   " \n"
                   " \n"
                 : "";
    EXPECT_EQ(summary.text(), expected) << "print level " << cs.print_level << ", " << cs.second;
  }
}

// ---------------------------------------------------------------------------
// Deleting.

// A working set of 3 general rows and 3 fixed variables out of 8 (nz = 2),
// on arrays with NaN wherever nothing may be read.
struct full_case {
  // Eight variables and five rows. The constructor below leaves three rows active and three
  // variables fixed, so nfree = 5 and nz = 2.
  ws_storage f{8, 5, 6, 1, 1, 13};
  ws_reference ref{f};
  // Rows and bounds are added interleaved, so the factors come from a mixed order of changes. Each
  // var_perm index refers to the permutation as it stands at that call.
  full_case() {
    f.add_bound(f.var_perm[2]);
    f.add_row(4);
    f.add_bound(f.var_perm[0]);
    f.add_row(2);
    f.add_row(5);
    f.add_bound(f.var_perm[1]);
  }
};

TEST(QpDelete, EveryPositionOfARowOrABoundAndAnArtificialConstraint) {
  enum kind { row, bound, artificial };
  const struct {
    const char* name;
    kind what;
    int k;  // position among the rows, among the fixed variables, or the column of Z
  } cases[] = {{"first row", row, 1},     {"middle row", row, 2},     {"last row", row, 3},
               {"first bound", bound, 1}, {"middle bound", bound, 2}, {"last bound", bound, 3},
               {"artificial", artificial, 2}};
  for (const auto& cs : cases) {
    full_case fc;
    ws_storage& f = fc.f;
    expect_invariants(f, fc.ref, std::string("before ") + cs.name);
    // The three active rows, in list order, before the deletion.
    const std::vector<int> rows(f.active_list.begin(), f.active_list.begin() + 3);
    const std::vector<int> perm = f.var_perm;
    const int nzr = f.nzr;
    switch (cs.what) {
      case row: {
        f.delete_row(cs.k);
        std::vector<int> left = rows;
        // The other rows are expected to keep their relative order after one is removed.
        left.erase(left.begin() + (cs.k - 1));
        EXPECT_EQ(std::vector<int>(f.active_list.begin(), f.active_list.begin() + 2), left)
            << cs.name;
        // Removing a row frees one column of Z: nz goes from 2 to 3.
        EXPECT_EQ(f.ws.nz, 3);
        break;
      }
      case bound: {
        // The fixed variables occupy var_perm positions 6 to 8 (0-based 5 to 7) since nfree = 5,
        // so the k-th fixed variable is perm[5 + k - 1].
        const int j = perm[static_cast<std::size_t>(5 + cs.k - 1)];
        f.delete_bound(cs.k);
        EXPECT_LE(f.position(j), f.ws.nfree) << cs.name;
        EXPECT_EQ(f.ws.nfixed(), 2);
        break;
      }
      case artificial:
        f.delete_artificial(cs.k);
        EXPECT_EQ(f.ws.nz, 2);
        // An artificial deletion leaves all three counts as they were; only nzr moves.
        EXPECT_EQ(f.ws.nfree, 5);
        EXPECT_EQ(f.ws.nactive, 3);
        break;
    }
    // Each of the three kinds of deletion widens Zr by exactly one column.
    EXPECT_EQ(f.nzr, nzr + 1) << cs.name;
    expect_invariants(f, fc.ref, std::string("after ") + cs.name);
  }
}

TEST(QpDelete, TheLastRowToLeaveSetsBothExtremesToOne) {
  ws_storage f(4, 2, 4, 1, 1, 14);
  const ws_reference ref(f);
  f.add_row(2);
  f.add_row(1);
  f.delete_row(2);
  expect_invariants(f, ref, "one row left");
  f.delete_row(1);
  // With no row left, both extremes of T's diagonal are reset to 1.
  EXPECT_EQ(f.state.t_diag_max, 1.0);
  EXPECT_EQ(f.state.t_diag_min, 1.0);
  expect_invariants(f, ref, "no row left");
}

TEST(QpDelete, ABoundAlreadyAtTheEndOfTheFreePartMovesNothing) {
  ws_storage f(5, 1, 5, 1, 1, 15, false);
  const ws_reference ref(f);
  f.add_bound(2);  // var_perm (1, 3, 4, 5, 2)
  f.add_bound(4);  // var_perm (1, 3, 5, 4, 2)
  f.nzr = f.ws.nz;  // Zr then grows by the freed column itself
  // The first fixed variable is 4, already at position nfree + 1 = 4. Freeing it only extends the
  // free part by one, so the permutation is unchanged.
  f.delete_bound(1);
  EXPECT_EQ(f.var_perm, (std::vector<int>{1, 3, 5, 4, 2}));
  expect_invariants(f, ref, "bound at nfree + 1");
}

TEST(QpDelete, AnArtificialConstraintChangesOnlyZr) {
  ws_storage f(6, 2, 6, 1, 1, 16);
  const ws_reference ref(f);
  f.add_row(1);
  f.add_bound(f.var_perm[4]);
  const dense t = f.t;
  const int nactive = f.ws.nactive;
  const int nfree = f.ws.nfree;
  // Column 3 of Z lies past Zr; nzr is expected to go from 0 to 1.
  f.delete_artificial(3);
  EXPECT_EQ(f.nzr, 1);
  EXPECT_EQ(f.ws.nactive, nactive);
  EXPECT_EQ(f.ws.nfree, nfree);
  // Row 1 of T in columns nz + 1 to nfree, the part for the one active row, must be exactly as
  // before.
  for (int j = f.ws.nz + 1; j <= f.ws.nfree; ++j) EXPECT_EQ(f.t(1, j), t(1, j));
  expect_invariants(f, ref, "artificial");
}

}  // namespace
}  // namespace zol
