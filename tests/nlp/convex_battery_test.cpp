// The battery of random convex problems with known optima (bench/): the
// check of a claimed optimum never refuses a genuine optimum on the first
// few thousand problems of a fixed seed, the named cases that are not
// examples of optimum_check_test end as their truth says, and the check of
// a construction tells rounding from a fault.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/convex_battery.hpp"
#include "tests/nlp/battery_about.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol::battery {
namespace {

// Seed 12 holds among its first 5000 problems genuine optima that a probe
// of every claim, without resuming from the better points it finds,
// refused: a claim 0 (case 1172: a linear row inside its bound by less
// than its tolerance) and a claim 101 (case 4571: f in units of 1e5, its
// optimal value 0).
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

// The check of a construction allows for the rounding of values formed of
// terms much larger than themselves, and for the error of a central
// difference, and still finds a derivative or a convexity that is wrong.
// The problems are of one variable, an objective whose terms cancel near
// x* (f* = 0, terms of order 1 to 1e4 in the problem's units); a fault is
// put into the objective as the solver would see it, its rounding bound
// left as it is.
struct construction_case {
  const char* name;
  std::uint64_t seed;
  int index;
  double fault;       // 0: none; else fault s_f t added to f, t = (x - x*) / s, or fault s_f t^2
  bool squared;       // the fault along t^2 instead of t
  std::string found;  // the start of construction_fault's answer ("" when none)
};

TEST(ConvexBattery, ConstructionCheck) {
  const construction_case cases[] = {
      {"a chord decided by rounding: nearly linear log-sum-exp, terms of 6.7", 56, 14605, 0.0,
       false, ""},
      {"the same, exp-sum with a nonlinear row", 103, 478, 0.0, false, ""},
      {"a gradient of 0 whose central difference is h^2 f'''/6", 101, 4155, 0.0, false, ""},
      {"a gradient of 1.37 whose central difference is 4e-5 off by h^2 f'''/6", 107, 5056, 0.0,
       false, ""},
      {"an objective whose slope is 1e-4 of a unit off the gradient it gives", 101, 4155,
       1.0e-4, false, "gradient element 1 is"},
      {"the same on the other", 107, 5056, 1.0e-4, false, "gradient element 1 is"},
      {"a concave part of 1e-6 of a unit where the terms are 1e6 times larger", 56, 14605,
       -1.0e-6, true, "objective not convex along a chord"},
  };
  for (const construction_case& c : cases) {
    SCOPED_TRACE(c.name);
    problem p = make_problem(c.seed, c.index);
    ASSERT_EQ(p.n, 1);
    if (c.fault != 0.0) {
      const double s = p.x_unit[0];
      const double s_f = p.f_unit;
      const double x_star = p.x_star[0];
      p.obj = [inner = p.obj, c, s, s_f, x_star](const double* x, double* g) {
        const double t = (x[0] - x_star) / s;
        return inner(x, g) + c.fault * s_f * (c.squared ? t * t : t);
      };
    }
    const std::string found = construction_fault(p);
    if (c.found.empty()) {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_EQ(found.rfind(c.found, 0), 0u) << found;
    }
  }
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
