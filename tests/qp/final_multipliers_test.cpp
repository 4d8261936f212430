// Final states and multipliers: working-set multipliers placed by
// constraint, values of every constraint, and the settling of each state
// against its bounds.

#include "numlib/qp/final_multipliers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zol {
namespace {

constexpr double big = 1.0e20;
constexpr double tol = 1.0e-6;

// Three variables, two linear rows, one nonlinear constraint.
struct fixture {
  int nfree = 1, num_lin_con = 2, nactive = 1;
  std::vector<int> active_list = {2};
  std::vector<int> var_perm = {2, 3, 1};                    // variables 3 and 1 fixed
  std::vector<double> a = {1.0, 0.0, 2.0, 1.0, 0.0, -1.0};  // 2 x 3 by columns
  std::vector<double> ws_mult = {0.5, 1.5, -2.0};           // row 2, variable 3, variable 1
  std::vector<double> x = {1.0, 0.25, 0.0};
  std::vector<double> con_f = {7.0};
  std::vector<int> istate = {2, 0, 1, 0, 3, 0};
  std::vector<double> bl = {0.0, 0.0, 0.0, -big, 0.25, -big};
  std::vector<double> bu = {1.0, 1.0, 1.0, big, 0.25, big};
  std::vector<double> clamda = std::vector<double>(6, 99.0);
  std::vector<double> values = std::vector<double>(6, 99.0);

  void run() {
    const std::vector<double> ftol(6, tol);
    final_multipliers(nfree, num_lin_con, nactive, {istate.data(), 6}, {active_list.data(), 1},
                      {var_perm.data(), 3}, {a.data(), 2, 3, 2}, {bl.data(), 6}, {bu.data(), 6},
                      big, {con_f.data(), 1}, {clamda.data(), 6}, {ftol.data(), 6}, {values.data(), 6},
                      {ws_mult.data(), 3}, {x.data(), 3});
  }
};

TEST(FinalMultipliers, PlacesWorkingSetMultipliersAndComputesValues) {
  fixture f;
  f.run();
  // Row 2 (constraint 5), variable 3, variable 1 in working-set order; the
  // rest 0.
  EXPECT_EQ(f.clamda, (std::vector<double>{-2.0, 0.0, 1.5, 0.0, 0.5, 0.0}));
  // x, then A x = (1 + 0.5, 0 + 0.25 - 0), then con_f.
  EXPECT_EQ(f.values, (std::vector<double>{1.0, 0.25, 0.0, 1.5, 0.25, 7.0}));
  EXPECT_EQ(f.istate, (std::vector<int>{2, 0, 1, 0, 3, 0}));
}

TEST(FinalMultipliers, SettlesStatesAgainstTheBounds) {
  const struct {
    const char* name;
    int state;
    double bl, bu, value;
    int expected;
  } cases[] = {
      {"below the lower bound", 0, 0.0, 1.0, -2 * tol, -2},
      {"just inside the tolerance", 0, 0.0, 1.0, -tol, 0},
      {"above the upper bound", 0, 0.0, 1.0, 1.0 + 2 * tol, -1},
      {"crossed bounds: above wins over below", 0, 1.0, 0.0, 0.5, -1},
      {"at lower, moved off by more than tol", 1, 0.0, 1.0, 2 * tol, 0},
      {"at lower, within tol", 1, 0.0, 1.0, tol, 1},
      {"at upper, moved off by more than tol", 2, 0.0, 1.0, 1.0 - 2 * tol, 0},
      {"equality inside its tolerance", 3, 0.5, 0.5, 0.5 + tol / 2, 3},
      {"temporarily fixed stays", 4, 0.0, 1.0, 0.5, 4},
      {"working-set member now violated", 1, 0.0, 1.0, -1.0, -2},
      {"NaN counts as violated", 0, 0.0, 1.0, std::nan(""), -1},
      {"far below an infinite lower bound", 0, -big, 1.0, -3.0 * big, 0},
      {"far above an infinite upper bound", 0, 0.0, big, 3.0 * big, 0},
      {"beyond a bound past the infinite one", 0, -2.0 * big, 1.0, -3.0 * big, 0},
      {"an infinite lower bound leaves the upper one tested", 0, -big, 1.0, 1.0 + 2 * tol, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture f;
    f.istate[1] = c.state;  // variable 2, free in the working set above
    f.bl[1] = c.bl, f.bu[1] = c.bu, f.x[1] = c.value;
    f.run();
    EXPECT_EQ(f.istate[1], c.expected);
  }
}

TEST(FinalMultipliers, MemberOffItsBoundKeepsItsMultiplier) {
  fixture f;
  f.x[0] = 1.0 - 1.0e-3;  // variable 1, fixed at its upper bound with multiplier -2
  f.run();
  EXPECT_EQ(f.istate[0], 0);
  EXPECT_EQ(f.clamda[0], -2.0);
}

}  // namespace
}  // namespace zol
