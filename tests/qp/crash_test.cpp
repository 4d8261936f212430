// The initial working set: the crash on small problems whose answer is
// worked out by hand, the fixed part of var_perm, and the entry of a list of
// general rows into the factors.

#include "numlib/qp/crash.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "numlib/services/units.hpp"
#include "tests/qp/ws_fixture.hpp"

namespace zol {
namespace {

using test::dense;
using test::expect_invariants;
using test::ws_reference;
using test::ws_storage;

// Passed to qp_crash as inf_bound, so a bound at or beyond 1e20 in magnitude counts as infinite.
constexpr double inf = 1.0e20;  // inf_bound of the cases
// Exceeds inf, so a bound of ±big counts as infinite; the warm-start cases use it to show a state
// on such a bound becoming 0.
constexpr double big = 1.0e30;  // an infinite bound
// Only used as a column weight, to show the vertex crash falling back to the first free variable
// when every weight is infinite.
constexpr double infinity = std::numeric_limits<double>::infinity();

// One hand-worked problem for qp_crash: its inputs, then the expected states, point, work vector,
// chosen rows and counts.
struct crash_case {
  const char* name;
  // True starts from all-zero states; false keeps istate_in and only cleans it.
  bool cold;
  bool vertex;
  int n;
  std::vector<std::vector<double>> rows;  // rows of A
  // bl and bu hold n + m entries, the variables first and then the general rows; x holds n.
  std::vector<double> bl, bu, x;
  std::vector<int> istate_in;  // warm start states (empty: zeros)
  // expected
  std::vector<int> istate;
  // Expected work is the point with each variable of nonzero state placed on its bound: in the
  // second case x stays (0.005, 0.995) while work is (0, 1).
  std::vector<double> x_out, work;
  // General rows chosen for the working set, in the order the crash took them.
  std::vector<int> active;
  int nfree;
  // Count of variables given state 4; nonzero only in the vertex cases.
  int nart;
};

const crash_case crash_cases[] = {
    {"the point is moved into its bounds", true, false, 2, {}, {0, 0}, {1, 1}, {0.5, 2}, {},
     {0, 2}, {0.5, 1}, {0.5, 1}, {}, 1, 0},
    {"a variable within crash_tol of a bound is fixed on it", true, false, 2, {}, {0, 0}, {1, 1},
     {0.005, 0.995}, {}, {1, 2}, {0.005, 0.995}, {0, 1}, {}, 0, 0},
    {"equal bounds give state 3", true, false, 2, {}, {0, 0.3}, {1, 0.3}, {0.5, 0.7}, {}, {0, 3},
     {0.5, 0.3}, {0.5, 0.3}, {}, 1, 0},
    {"within tolerance of both bounds the upper state wins", true, false, 1, {}, {0}, {0.001},
     {0.0005}, {}, {2}, {0.0005}, {0.001}, {}, 0, 0},
    {"crossed bounds end at the upper one", true, false, 1, {}, {1}, {0}, {0.5}, {}, {2}, {0},
     {0}, {}, 0, 0},
    {"a row equally close to both bounds gets the lower state", true, false, 2, {{1, 1}},
     {-1, -1, -0.001}, {1, 1, 0.001}, {0.3, -0.3}, {}, {0, 0, 1}, {0.3, -0.3}, {0.3, -0.3},
     {1}, 2, 0},
    {"the nearest row first, the lowest row among equals, none beyond crash_tol", true, false, 4,
     {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
     {-9, -9, -9, -9, 0.004, 0.002, 0.002, 0.05}, {9, 9, 9, 9, 9, 9, 9, 9}, {0, 0, 0, 0}, {},
     {0, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 1}, 4, 0},
    {"a row nearer its upper bound gets state 2", true, false, 2, {{1, 0}}, {-9, -9, -0.5},
     {9, 9, 0.001}, {0, 0}, {}, {0, 0, 2}, {0, 0}, {0, 0}, {1}, 2, 0},
    {"once the working set is full every later constraint gets 0", true, false, 2, {{1, 1}},
     {0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}, {0, 0}, {}, {3, 3, 0}, {0.2, 0.4}, {0.2, 0.4}, {}, 0, 0},
    {"warm start: state 4 and states on infinite bounds become 0, nothing is crashed", false,
     false, 5, {}, {0, -big, 0, 0, 0}, {1, 1, big, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0}, {4, 1, 2, 1, 0},
     {0, 0, 0, 1, 0}, {0.5, 0.5, 0.5, 0.5, 0}, {0.5, 0.5, 0.5, 0, 0}, {}, 4, 0},
    {"warm start: a free constraint loses any state", false, false, 1, {}, {-big}, {big}, {3},
     {2}, {0}, {3}, {3}, {}, 1, 0},
    {"vertex without general rows fixes every free variable", true, true, 3, {}, {0, 0, 0},
     {1, 1, 1}, {0.5, 0.5, 0.5}, {}, {4, 4, 4}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {}, 0, 3},
    {"vertex fixes the lightest columns of the working-set rows", true, true, 3, {{3, 1, 1}},
     {-9, -9, -9, 1.5}, {9, 9, 9, 1.5}, {0.5, 0.5, 0.5}, {}, {0, 4, 4, 3}, {0.5, 0.5, 0.5},
     {0.5, 0.5, 0.5}, {1}, 1, 2},
    {"vertex ties go to the lowest index", true, true, 3, {{1, 3, 1}}, {-9, 0.5, -9, 1.5},
     {9, 0.5, 9, 1.5}, {0.5, 0.5, 0.5}, {}, {4, 3, 0, 3}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1},
     1, 1},
    {"vertex with every column weight infinite takes the first free variable", true, true, 2,
     {{infinity, infinity}}, {-9, -9, 1.5}, {9, 9, 1.5}, {0.5, 0.5}, {}, {4, 0, 3},
     {0.5, 0.5}, {0.5, 0.5}, {1}, 1, 1},
    {"variables near a bound are taken from the last while there is room", true, false, 2,
     {{1, 1}}, {0, 0, 0.5}, {1, 1, 0.5}, {0.001, 0.001}, {}, {0, 1, 3}, {0.001, 0.001},
     {0.001, 0}, {1}, 1, 0},
};

TEST(QpCrash, ChoosesTheWorkingSetOfTheStartPoint) {
  for (const auto& cs : crash_cases) {
    SCOPED_TRACE(cs.name);
    const int n = cs.n;
    const int m = static_cast<int>(cs.rows.size());
    // The third argument, m + 1, stays at least 1 for the cases that have no general rows.
    dense a(m, n, m + 1);
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j) a(i, j) = cs.rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    // Filled with 99 so rows the crash never measures can be told apart; sized at least 1 so
    // data() is usable when m is 0.
    std::vector<double> ax(static_cast<std::size_t>(std::max(m, 1)), 99.0);
    std::vector<double> bl = cs.bl, bu = cs.bu, x = cs.x;
    std::vector<int> istate = cs.istate_in;
    // A cold case's empty istate_in becomes n + m zeros; a warm case's list already has n + m
    // entries.
    istate.resize(static_cast<std::size_t>(n + m), 0);
    std::vector<int> active_list(static_cast<std::size_t>(n), 0);
    // NaN fill makes any entry the crash leaves unset fail the equality check, since NaN never
    // compares equal.
    std::vector<double> work(static_cast<std::size_t>(n), test::nan_fill);
    std::vector<double> work2(static_cast<std::size_t>(n), test::nan_fill);
    // -1 shows any count qp_crash fails to set.
    int nactive = -1, nart = -1, nfree = -1;
    // crash_tol is 0.01 in every case.
    qp_crash(cs.cold, cs.vertex, nactive, nart, nfree,
             int_vector_view(istate.data(), n + m), int_vector_view(active_list.data(), n), inf,
             0.01, a.view(), vector_view(ax.data(), m), const_vector_view(bl.data(), n + m),
             const_vector_view(bu.data(), n + m), vector_view(x.data(), n),
             vector_view(work.data(), n), vector_view(work2.data(), n));
    EXPECT_EQ(istate, cs.istate);
    EXPECT_EQ(x, cs.x_out);
    EXPECT_EQ(work, cs.work);
    // Only the first nactive entries are meaningful; max with 0 keeps the range valid if nactive
    // stayed at -1.
    EXPECT_EQ(std::vector<int>(active_list.begin(), active_list.begin() + std::max(nactive, 0)),
              cs.active);
    EXPECT_EQ(nfree, cs.nfree);
    EXPECT_EQ(nart, cs.nart);
    // Rows in the working set from the start keep their ax.
    for (int i = 1; i <= m; ++i) {
      // Zero-based index of general row i in bl and bu, which follow the n variable bounds.
      const auto row = static_cast<std::size_t>(n + i - 1);
      // In a cold start a row with equal bounds goes straight into the working set, and its ax is
      // expected to keep the sentinel.
      if (cs.istate_in.empty() && cs.bl[row] == cs.bu[row]) {
        EXPECT_EQ(ax[static_cast<std::size_t>(i - 1)], 99.0);
      }
    }
  }
}

// x1 = 0.999 is within crash_tol of its upper bound 1, so it gets state 2 and row 1 is measured at
// x1 = 1: 1 + 0.25 = 1.25 rather than 1.249.
TEST(QpCrash, AxIsFormedAtTheMovedPointForTheRowsOutsideTheWorkingSet) {
  // Variable 1 is moved onto its bound 1 (x = 0.999); row 1 = x1 + x2 is
  // then measured at (1, 0.25).
  dense a(1, 2, 2);
  a(1, 1) = 1.0;
  a(1, 2) = 1.0;
  std::vector<double> ax = {0.0};
  // The row bounds ±9 are far from 1.25, so the row keeps state 0.
  std::vector<double> bl = {0, 0, -9}, bu = {1, 1, 9}, x = {0.999, 0.25};
  std::vector<int> istate(3), active_list(2);
  std::vector<double> work(2), work2(2);
  int nactive, nart, nfree;
  qp_crash(true, false, nactive, nart, nfree, int_vector_view(istate.data(), 3),
           int_vector_view(active_list.data(), 2), inf, 0.01, a.view(), vector_view(ax.data(), 1),
           const_vector_view(bl.data(), 3), const_vector_view(bu.data(), 3),
           vector_view(x.data(), 2), vector_view(work.data(), 2), vector_view(work2.data(), 2));
  EXPECT_EQ(ax[0], 1.25);
  EXPECT_EQ(istate, (std::vector<int>{2, 0, 0}));
}

// ---------------------------------------------------------------------------
// qp_fix_bounds.

void fix_bounds(ws_storage& f, const std::vector<int>& istate) {
  // Only the first n entries, the variables, count; any positive state fixes the variable.
  int fixed = 0;
  for (int j = 1; j <= f.n; ++j) fixed += istate[static_cast<std::size_t>(j - 1)] > 0 ? 1 : 0;
  // qp_fix_bounds starts from nfree = nz = the number of free variables, as the crash leaves them.
  f.ws.nfree = f.n - fixed;
  f.ws.nz = f.ws.nfree;
  // Sentinel: the check below requires qp_fix_bounds to leave rejected untouched here.
  int rejected = -7;
  qp_fix_bounds(f.ws, rejected, f.nrank, vec_view<const int>(istate.data(), f.n), test::largest_double,
                f.a.view(), f.r_view(), f.res.view(), f.gq.view(), f.wv(), f.cv(), f.sv(), 1,
                f.state);
  EXPECT_EQ(rejected, -7);
  EXPECT_EQ(f.ws.nz, f.ws.nfree);
  // Afterwards positions 1 .. nfree of var_perm must hold exactly the free variables and the rest
  // the fixed ones.
  for (int k = 1; k <= f.n; ++k) {
    const int j = f.var_perm[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(k > f.ws.nfree, istate[static_cast<std::size_t>(j - 1)] > 0) << "position " << k;
  }
}

// Variables 2 and 5 are fixed, so nfree is 4; variable 5 already sits at position 5 and variable 2
// swaps with variable 6 at position 6, giving {1, 6, 3, 4, 5, 2}.
TEST(QpFixBounds, WithoutROnlyVarPermChanges) {
  ws_storage f(6, 0, 0, 0, 0, 61, false);
  fix_bounds(f, {0, 1, 0, 0, 4, 0});
  EXPECT_EQ(f.var_perm, (std::vector<int>{1, 6, 3, 4, 5, 2}));
}

TEST(QpFixBounds, WithFullRankColumnInterchangesKeepRtR) {
  // gq is not formed yet when the bounds are fixed, so it has no columns.
  ws_storage f(7, 0, 7, 0, 1, 62);
  // Snapshot taken before the change, so expect_invariants can check the factors against the
  // original problem.
  const ws_reference ref(f);
  fix_bounds(f, {2, 0, 1, 0, 0, 3, 1});
  expect_invariants(f, ref, "rank n");
}

TEST(QpFixBounds, WithRankBelowNTheBoundsAreAddedOneByOne) {
  ws_storage f(7, 0, 4, 2, 1, 63);
  const ws_reference ref(f);
  fix_bounds(f, {2, 0, 1, 0, 0, 3, 1});
  expect_invariants(f, ref, "rank 4");
}

// ---------------------------------------------------------------------------
// qp_add_list.

struct list_result {
  // -7 marks a field the call did not write.
  int rejected = -7;
  int n_rejected = -7;
  // Starts at 0 because qp_add_list adds its artificial bounds to this count.
  int nart = 0;
};

// Adds active_list entries first .. last to the factors through qp_add_list.
list_result add_list(ws_storage& f, std::vector<int>& istate, int first, int last,
                     bool vertex = false, double cond_max = test::largest_double,
                     int print_level = 0) {
  list_result out;
  qp_add_list(f.ws, vertex, out.rejected, first, last, out.nart, f.nrank, out.n_rejected,
              int_vector_view(istate.data(), static_cast<int>(istate.size())), cond_max,
              f.a.view(), f.r_view(), f.res.view(), f.gq.view(), f.wv(), f.cv(), f.sv(),
              print_level, f.state);
  return out;
}

void set_rows(ws_storage& f, const std::vector<std::vector<double>>& rows) {
  for (int i = 1; i <= f.m; ++i)
    for (int j = 1; j <= f.n; ++j) f.a(i, j) = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  // Reset before the maximum so the largest row norm belongs to the new rows only.
  f.state.row_norm_max = 0.0;
  for (int i = 1; i <= f.m; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= f.n; ++j) sum += f.a(i, j) * f.a(i, j);
    f.state.row_norm_max = std::max(f.state.row_norm_max, std::sqrt(sum));
  }
}

TEST(QpAddList, ARefusedRowIsStoredAsMinusIBehindTheAcceptedOnesWithState0) {
  ws_storage f(3, 3, 3, 1, 1, 71, false);
  set_rows(f, {{1, 1, 0}, {2, 2, 0}, {0, 0, 1}});
  const ws_reference ref(f);
  f.active_list = {1, 2, 3};
  std::vector<int> istate = {0, 0, 0, 1, 1, 2};
  // Row 2 is twice row 1, so it adds no new direction and is refused under this condition limit,
  // while row 3 is accepted.
  const list_result out = add_list(f, istate, 1, 3, false, 146445.05976140217);
  EXPECT_EQ(f.active_list, (std::vector<int>{1, 3, -2}));
  EXPECT_EQ(istate, (std::vector<int>{0, 0, 0, 1, 0, 2}));
  EXPECT_EQ(f.ws.nactive, 2);
  // nz = n - nactive = 3 - 2.
  EXPECT_EQ(f.ws.nz, 1);
  EXPECT_EQ(out.n_rejected, 1);
  EXPECT_EQ(out.rejected, 0);  // the flag of the last addition
  expect_invariants(f, ref, "rows 1 and 3 in");
}

TEST(QpAddList, AnEntryMetWhenTheWorkingSetIsFullStaysAndIsNotAdded) {
  // With n = 2 and no fixed variables, rows 1 and 2 fill the working set, so row 3 is met with no
  // room left.
  ws_storage f(2, 3, 2, 1, 1, 72, false);
  set_rows(f, {{1, 0}, {0, 1}, {1, 1}});
  const ws_reference ref(f);
  f.active_list = {1, 2, 3};
  std::vector<int> istate = {0, 0, 1, 1, 1};
  const list_result out = add_list(f, istate, 1, 3);
  EXPECT_EQ(f.active_list, (std::vector<int>{1, 2, 3}));
  // The unadded row keeps state 1 and its place in the list, yet it is still counted in
  // n_rejected.
  EXPECT_EQ(istate, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(f.ws.nactive, 2);
  EXPECT_EQ(out.n_rejected, 1);
  expect_invariants(f, ref, "full");
}

TEST(QpAddList, AnEmptyListOnlySetsTheExtremesOfT) {
  ws_storage f(3, 1, 3, 1, 1, 73);
  f.state.t_diag_max = 5.0;
  f.state.t_diag_min = 6.0;
  std::vector<int> istate(4, 0);
  // Range 1 .. 0 is empty; with nactive 0 the extremes are set to 0 and 1.
  add_list(f, istate, 1, 0);
  EXPECT_EQ(f.state.t_diag_max, 0.0);
  EXPECT_EQ(f.state.t_diag_min, 1.0);
  ASSERT_EQ(f.add_row(1), 0);
  f.state.t_diag_max = 5.0;
  f.state.t_diag_min = 6.0;
  // Again empty, but T is now 1 x 1, so both extremes equal its single entry T(1, nz + 1).
  const list_result out = add_list(f, istate, 2, 1);
  EXPECT_EQ(f.state.t_diag_max, std::abs(f.t(1, f.ws.nz + 1)));
  EXPECT_EQ(f.state.t_diag_min, std::abs(f.t(1, f.ws.nz + 1)));
  EXPECT_EQ(out.n_rejected, 0);
}

TEST(QpAddList, AVertexWithoutGeneralRowsFixesTheLastFreeVariableEachTime) {
  ws_storage f(3, 0, 3, 1, 1, 74);
  const ws_reference ref(f);
  // Fixing the variable at position nfree each time leaves var_perm as it was.
  const std::vector<int> perm = f.var_perm;
  std::vector<int> istate(3, 0);
  const list_result out = add_list(f, istate, 1, 0, true);
  EXPECT_EQ(f.var_perm, perm);
  EXPECT_EQ(istate, (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(out.nart, 3);
  EXPECT_EQ(out.rejected, -7);  // no general row: the flag is not touched
  EXPECT_EQ(f.ws.nfree, 0);
  expect_invariants(f, ref, "vertex");
}

TEST(QpAddList, AVertexWithGeneralRowsFixesWhereZIsLongestAndReportsRejection) {
  ws_storage f(5, 2, 5, 1, 1, 75);
  const ws_reference ref(f);
  f.active_list = {2, 1};
  std::vector<int> istate(7, 0);
  // Zero-based 5 and 6 are rows 1 and 2 (n + 1 and n + 2).
  istate[5] = istate[6] = 1;
  // Where the first artificial bound goes: the longest row of Z after the
  // two rows are in. Worked out on a copy.
  int longest = 0;
  {
    // Same arguments and seed as f, so the copy is expected to reach the same factors after the
    // two rows.
    ws_storage g(5, 2, 5, 1, 1, 75);
    g.active_list = {2, 1};
    std::vector<int> gstate = istate;
    add_list(g, gstate, 1, 2);
    double best = -1.0;
    for (int k = 1; k <= g.ws.nfree; ++k) {
      double sum = 0.0;
      for (int j = 1; j <= g.ws.nz; ++j) sum += g.zy(k, j) * g.zy(k, j);
      // Strict comparison keeps the lowest position among equal lengths.
      if (sum > best) {
        best = sum;
        longest = g.var_perm[static_cast<std::size_t>(k - 1)];
      }
    }
  }
  unit_capture summary(f.state.summary_unit);
  // After the two rows nz is 5 - 2 = 3, so three artificial bounds bring nz to 0 and nart to 3.
  const list_result out = add_list(f, istate, 1, 2, true, test::largest_double, 1);
  EXPECT_EQ(out.rejected, 1);
  EXPECT_EQ(out.nart, 3);
  EXPECT_EQ(out.n_rejected, 0);
  // At print level 1 nothing reaches the summary unit.
  EXPECT_EQ(summary.text(), "");
  EXPECT_EQ(f.ws.nz, 0);
  // The first artificial bound goes to position nfree = 5, zero-based index 4.
  EXPECT_EQ(f.var_perm[4], longest);
  // Positions 3 .. 5 hold the three variables given state 4.
  for (int k = 3; k <= 5; ++k) EXPECT_EQ(istate[static_cast<std::size_t>(f.var_perm[static_cast<std::size_t>(k - 1)] - 1)], 4);
  // The extremes are those of T before the artificial bounds.
  expect_invariants(f, ref, "vertex with rows", false);
}

// ---------------------------------------------------------------------------
// The start of a solve: crash, fixed part, general rows.

TEST(InitialWorkingSet, CrashFixBoundsAndAddListAgreeWithIstate) {
  for (const int nrank : {0, 6, 3}) {
    SCOPED_TRACE("nrank " + std::to_string(nrank));
    ws_storage f(6, 4, nrank, 0, 1, 81, false);
    const ws_reference ref(f);
    // Variables 2 and 5 sit on bounds, rows 1 and 3 near theirs.
    std::vector<double> x = {0.2, 1.0, -0.3, 0.1, -1.0, 0.4};
    std::vector<double> bl(10, -1.0), bu(10, 1.0);
    for (int i = 1; i <= 4; ++i) {
      double ax = 0.0;
      for (int j = 1; j <= 6; ++j) ax += f.a(i, j) * (j == 2 ? 1.0 : (j == 5 ? -1.0 : x[static_cast<std::size_t>(j - 1)]));
      // Rows 1 and 3 sit 1e-4 above their lower bounds, within crash_tol; rows 2 and 4 are 5 away
      // from both bounds and stay free.
      bl[static_cast<std::size_t>(5 + i)] = (i == 1 || i == 3) ? ax - 1e-4 : ax - 5.0;
      bu[static_cast<std::size_t>(5 + i)] = ax + 5.0;
    }
    std::vector<int> istate(10, 0);
    std::vector<double> ax(4), work(6), work2(6);
    int nactive, nart, nfree;
    qp_crash(true, false, nactive, nart, nfree, int_vector_view(istate.data(), 10),
             f.ws.active_list, inf, 0.01, f.a.view(), vector_view(ax.data(), 4),
             const_vector_view(bl.data(), 10), const_vector_view(bu.data(), 10),
             vector_view(x.data(), 6), vector_view(work.data(), 6), vector_view(work2.data(), 6));
    // Rows 1 and 3 are chosen, and nfree = 6 - 2 fixed variables.
    ASSERT_EQ(nactive, 2);
    ASSERT_EQ(nfree, 4);
    f.ws.nfree = nfree;
    f.ws.nz = nfree;
    int rejected = 0;
    qp_fix_bounds(f.ws, rejected, nrank, vec_view<const int>(istate.data(), 6),
                  test::largest_double, f.a.view(), f.r_view(), f.res.view(), f.gq.view(),
                  f.wv(), f.cv(), f.sv(), 0, f.state);
    // The crash's nactive only says how many list entries to add; the factors hold no rows yet, so
    // qp_add_list starts from 0.
    f.ws.nactive = 0;
    add_list(f, istate, 1, nactive);
    EXPECT_EQ(f.ws.nactive, 2);
    ws_check_data more;
    more.istate = vec_view<const int>(istate.data(), 10);
    // working_set_fault returns an empty string when the working set agrees with istate.
    EXPECT_EQ(working_set_fault(f.ws, f.a.view(), more), "");
    expect_invariants(f, ref, "initial working set");
  }
}

}  // namespace
}  // namespace zol
