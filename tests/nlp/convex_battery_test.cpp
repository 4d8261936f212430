// The battery of random convex problems with known optima (bench/): the
// check of a claimed optimum never refuses a genuine optimum on the first
// few thousand problems of a fixed seed, and the named cases that are not
// examples of optimum_check_test end as their truth says.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bench/convex_battery.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol::battery {
namespace {

// One line about a case for a failure message.
std::string about(const problem& p, const run_result& r, const verdict& v) {
  return p.family + ": " + p.description + "\n  code " + std::to_string(r.code) + ", f - f* " +
         std::to_string(v.gap) + " (accuracy " + std::to_string(v.accuracy) + ")" +
         (v.feasible ? "" : ", infeasible: " + v.worst) + "\n  " + r.refusal;
}

// Seed 12 holds among its first 5000 problems genuine optima that a probe
// of every claim refuses: a claim 0 (case 1172: a linear row inside its
// bound by less than its tolerance; refused with a margin of 300, not with
// 1000) and a claim 101 (case 4571: f in units of 1e5, its optimal value
// 0).
TEST(ConvexBattery, NoGenuineOptimumIsRefused) {
  constexpr std::uint64_t seed = 12;
  constexpr int count = 5000;
  int claims = 0;
  int caught = 0;
  for (int i = 0; i < count; ++i) {
    const problem p = make_problem(seed, i);
    const std::string fault = construction_fault(p);
    ASSERT_EQ(fault, "") << "case " << i << ": " << p.description;
    const run_result r = run(p);
    const verdict v = judge(p, r);
    if (r.refusal.empty()) {
      claims += nlp_found_optimum(r.code) ? 1 : 0;
      continue;
    }
    EXPECT_FALSE(v.genuine) << "case " << i << " refused at a genuine optimum: "
                            << about(p, r, v);
    ++caught;
  }
  RecordProperty("claims_standing", claims);
  RecordProperty("claims_refused", caught);
}

TEST(ConvexBattery, NamedCases) {
  // Each ends in a claim at its optimum. The other named cases are
  // examples of optimum_check_test, or wrong claims that the check cannot
  // see (quartic-far: a claim 101 that raises no suspicion;
  // battery-linear-objective: a claim 0 1.4 above f* = -28.6 whose
  // iterations started at f = 1.4e10, the size its accuracy is relative
  // to).
  const char* const claims[] = {"constant-gradient-element", "constant-jacobian-supplied",
                                "battery-row-after-move", "battery-nonlinear-row-after-move",
                                "battery-units-of-x"};
  std::map<std::string, problem> by_name;
  for (problem& p : named_problems()) by_name.emplace(p.family, std::move(p));
  for (const char* name : claims) {
    SCOPED_TRACE(name);
    ASSERT_EQ(by_name.count(name), 1u);
    const problem& p = by_name.at(name);
    ASSERT_EQ(construction_fault(p), "");
    const run_result r = run(p);
    const verdict v = judge(p, r);
    EXPECT_TRUE(nlp_found_optimum(r.code)) << about(p, r, v) << "\n" << r.log;
    EXPECT_EQ(r.refusal, "");
    EXPECT_TRUE(v.genuine) << about(p, r, v);
  }
}

}  // namespace
}  // namespace zol::battery
