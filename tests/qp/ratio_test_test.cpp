// The two-pass ratio test: which constraint blocks the step and how far the
// step may go. Each case is a handful of variables (and a general row where
// the row factor matters) with the expected choice worked out by hand.

#include "numlib/qp/ratio_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zol {
namespace {

constexpr double inf_bound = 1.0e20;
constexpr double step_cap = 1.0e10;  // inf_step / p_norm in the solver
constexpr double tol = 1.0e-6;

// A ratio-test problem: variables first, then general rows given by their
// values ax, pivots ap and row norms anorm.
struct ratio_case {
  std::string name;
  std::vector<double> x, p, bl, bu;
  std::vector<int> istate;
  std::vector<double> ax = {}, ap = {}, anorm = {};
  std::vector<double> feas_tol = {};  // tol for every constraint when empty
  int ninf = 0;
  bool release = false;
  // Expected results.
  int jadd;
  double hit_step;
  bool hit_lower = false;
  int inform = 0;
};

struct ratio_result {
  int jadd = -1, inform = -1;
  double hit_step = 0.0, max_step = 0.0, pivot = 0.0;
  bool hit_lower = false;
};

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

ratio_result run(const ratio_case& c) {
  std::vector<double> ftol = c.feas_tol;
  if (ftol.empty()) ftol.assign(c.istate.size(), tol);
  const int n = static_cast<int>(c.x.size());
  const int m = static_cast<int>(c.ax.size());
  const int ntot = static_cast<int>(c.istate.size());
  ratio_result r;
  qp_ratio_test(c.release, r.hit_lower, {c.istate.data(), ntot}, r.inform, r.jadd, c.ninf,
                r.hit_step, r.max_step, r.pivot, step_cap, inf_bound, norm(c.p),
                {c.anorm.data(), m}, {c.ap.data(), m}, {c.ax.data(), m}, {c.bl.data(), ntot},
                {c.bu.data(), ntot}, {ftol.data(), ntot}, {c.p.data(), n}, {c.x.data(), n});
  return r;
}

TEST(QpRatioTest, ChoiceAndStep) {
  const double big = inf_bound;
  const std::vector<ratio_case> cases = {
      // Both upper bounds are reached within the relaxed step (1.00000101);
      // variable 2 has the larger pivot and wins though its exact step is
      // longer than variable 1's.
      {"larger pivot wins over shorter step", {0, 0}, {0.5, 1.0}, {-big, -big},
       {0.5, 1.0 + 1e-8}, {0, 0}, {}, {}, {}, {}, 0, false, 2, 1.0 + 1e-8},
      // Equal pivots: the first pass stops at variable 2, but variable 1 is
      // reached too and, first met, keeps the choice.
      {"tie goes to the lower index", {0, 0}, {1.0, 1.0}, {-big, -big}, {1.0 + 1e-8, 1.0},
       {0, 0}, {}, {}, {}, {}, 0, false, 1, 1.0 + 1e-8},
      // Variable 2's bound lies beyond the relaxed step: not a candidate.
      {"bound beyond the relaxed step", {0, 0}, {0.5, 1.0}, {-big, -big}, {0.5, 2.0}, {0, 0},
       {}, {}, {}, {}, 0, false, 1, 1.0},
      // A general row with pivot 3 and row norm 3 normalises to 3 / 4 and
      // loses to the variable's 1 / 1 at the same step.
      {"row factor is one plus the row norm", {0}, {1.0}, {-big, -big}, {1.0, 3.0}, {0, 0},
       {0.0}, {3.0}, {3.0}, {}, 0, false, 1, 1.0},
      // Falling to a lower bound.
      {"lower bound", {2.0, 0}, {-1.0, 0.5}, {0.5, -big}, {big, big}, {0, 0}, {}, {}, {}, {},
       0, false, 1, 1.5, true},
      // Working-set members, insignificant pivots and bounds at -inf_bound
      // never block.
      {"only finite bounds outside the working set", {0, 0, 0, 0}, {1.0, 1e-16, -1.0, 1.0},
       {-big, -1.0e-20, -big, -big}, {1.0, 1.0e-20, big, 4.0}, {1, 0, 0, 0}, {}, {}, {}, {},
       0, false, 4, 4.0},
      // Variable 1 lies 0.5e-6 beyond its upper bound (inside its
      // tolerance) and moves further out: a negative step, limited by the
      // pass on -p to variable 2's relaxed distance 2e-8 to its lower bound.
      {"negative step limited by the reverse pass", {1.0 + 0.5e-6, 0.0}, {1.0, 1.0},
       {-big, -1e-8}, {1.0, big}, {0, 0}, {}, {}, {}, {1e-6, 1e-8}, 0, false, 1, -2e-8},
      // Phase 1 without the release flag: variable 1 becomes feasible at
      // step 3, the last of the two violated ones; no bound blocks earlier.
      {"phase 1 goes to the last violated bound", {-3.0, -1.0}, {1.0, 1.0}, {0, 0}, {10, 10},
       {-2, -2}, {}, {}, {}, {}, 2, false, 1, 3.0, true},
      // With the release flag the comparison turns: the first to become
      // feasible (variable 2 at step 1).
      {"release flag takes the first", {-3.0, -1.0}, {1.0, 1.0}, {0, 0}, {10, 10}, {-2, -2},
       {}, {}, {}, {}, 2, true, 2, 1.0, true},
      // Variable 2's upper bound (step 2.5) blocks before variable 1 becomes
      // feasible (step 3).
      {"a bound blocks before the violation ends", {-3.0, -1.0}, {1.0, 1.0}, {0, 0},
       {10, 1.5}, {-2, -2}, {}, {}, {}, {}, 2, false, 2, 2.5, false},
  };
  for (const ratio_case& c : cases) {
    SCOPED_TRACE(c.name);
    const ratio_result r = run(c);
    EXPECT_EQ(r.jadd, c.jadd);
    EXPECT_DOUBLE_EQ(r.hit_step, c.hit_step);
    EXPECT_EQ(r.hit_lower, c.hit_lower);
    EXPECT_EQ(r.inform, c.inform);
  }
}

TEST(QpRatioTest, NoCandidateGivesTheStepCapAndExit3) {
  const double big = inf_bound;
  const ratio_case cases[] = {
      {"all bounds infinite", {0, 0}, {1.0, -1.0}, {-big, -big}, {big, big}, {0, 0}, {}, {},
       {}, {}, 0, false, 0, step_cap},
      {"all in the working set", {0, 0}, {1.0, -1.0}, {0, 0}, {0, 0}, {1, 3}, {}, {}, {}, {},
       0, false, 0, step_cap},
      {"moving away from every bound", {0, 0}, {1.0, -1.0}, {-1.0, -big}, {big, 1.0}, {0, 0},
       {}, {}, {}, {}, 0, false, 0, step_cap},
  };
  for (const ratio_case& c : cases) {
    SCOPED_TRACE(c.name);
    const ratio_result r = run(c);
    EXPECT_EQ(r.jadd, 0);
    EXPECT_EQ(r.hit_step, step_cap);
    EXPECT_EQ(r.max_step, step_cap);
    EXPECT_EQ(r.inform, 3);
    EXPECT_EQ(r.pivot, 0.0);
  }
}

TEST(QpRatioTest, ReportsTheRelaxedStepAndThePivotOfTheChoice) {
  const double big = inf_bound;
  const ratio_case c{"", {0, 0}, {0.5, 1.0}, {-big, -big}, {0.5, 1.0 + 1e-8}, {0, 0}, {}, {},
                     {}, {}, 0, false, 2, 1.0 + 1e-8};
  const ratio_result r = run(c);
  EXPECT_DOUBLE_EQ(r.max_step, 1.0 + 1e-8 + tol);  // variable 2's relaxed step
  EXPECT_EQ(r.pivot, 1.0);
}

TEST(QpRatioPass1, RelaxedStepsAndTheReverseDirection) {
  const std::vector<int> istate = {0, -1, 0};
  const std::vector<double> x = {0.0, 5.0, 0.0}, p = {1.0, -1.0, -2.0};
  const std::vector<double> bl = {-1.0, -inf_bound, -1.0}, bu = {2.0, 3.0, 1.0};
  const std::vector<double> ftol = {tol, tol, tol};
  auto pass = [&](bool release, bool reverse, int& jb, int& jv, double& mb, double& sv) {
    qp_ratio_pass1(release, reverse, step_cap, inf_bound, norm(p), jb, jv, mb, sv,
                   {istate.data(), 3}, {}, {}, {}, {bl.data(), 3}, {bu.data(), 3},
                   {ftol.data(), 3}, {p.data(), 3}, {x.data(), 3});
  };
  int jb = 0, jv = 0;
  double mb = 0.0, sv = 0.0;
  // Forward: variable 3 falls to -1 at relaxed step (1 + tol) / 2; variable
  // 2 (above its upper bound 3) is satisfied at (5 - 3 - tol) / 1.
  pass(false, false, jb, jv, mb, sv);
  EXPECT_EQ(jb, 3);
  EXPECT_DOUBLE_EQ(mb, (1.0 + tol) / 2.0);
  EXPECT_EQ(jv, 2);
  EXPECT_DOUBLE_EQ(sv, 2.0 - tol);
  // Reverse: variable 1 falls to -1 at 1 + tol, variable 3 rises to 1 at
  // (1 + tol) / 2 again; variable 2 now rises, away from being satisfied.
  pass(false, true, jb, jv, mb, sv);
  EXPECT_EQ(jb, 3);
  EXPECT_DOUBLE_EQ(mb, (1.0 + tol) / 2.0);
  EXPECT_EQ(jv, 0);
  EXPECT_EQ(sv, 0.0);
  // The release flag starts the violation step at the cap.
  pass(true, true, jb, jv, mb, sv);
  EXPECT_EQ(jv, 0);
  EXPECT_EQ(sv, step_cap);
}

}  // namespace
}  // namespace zol
