// The battery of other kinds (bench/, make_other_problem): every problem of
// a slice of a fixed seed is what it claims to be, the check of a claimed
// optimum never refuses a genuine optimum there, the named examples end at
// their optima (or not confirmed, when there is none), and the check of a
// construction finds an unbounded problem that is not, and a multiplier of
// the wrong sign.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/convex_battery.hpp"
#include "tests/nlp/battery_about.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol::battery {
namespace {

// Every class is drawn in the slice; a refusal is only ever of a point
// that is not a genuine optimum (on an unbounded problem, of any point).
TEST(OtherBattery, SoundAndNoGenuineOptimumIsRefused) {
  constexpr std::uint64_t seed = 3;
  constexpr int count = 2000;
  const std::vector<std::string> classes = other_classes();
  std::vector<int> drawn(classes.size(), 0);
  for (int i = 0; i < count; ++i) {
    const problem p = make_other_problem(seed, i);
    ASSERT_EQ(construction_fault(p), "") << "case " << i << ": " << p.description;
    for (std::size_t k = 0; k < classes.size(); ++k) drawn[k] += classes[k] == p.family ? 1 : 0;
    const run_result r = run(p);
    const verdict v = judge(p, r);
    if (!r.refusal.empty()) {
      EXPECT_FALSE(v.genuine) << "case " << i
                              << " refused at a genuine optimum: " << about(p, r, v);
    }
  }
  for (std::size_t k = 0; k < classes.size(); ++k) EXPECT_GT(drawn[k], 0) << classes[k];
}

// The named examples: each with a finite optimum ends there with a claim
// (the claims that the check used to let through or refuse resume from a
// better point and reach it); the unbounded one ends not confirmed, at a
// better point than any claim before it.
TEST(OtherBattery, NamedCasesEndAtTheirOptimaOrNotConfirmed) {
  for (const problem& p : other_named_problems()) {
    SCOPED_TRACE(p.family);
    ASSERT_EQ(construction_fault(p), "");
    const run_result r = run(p);
    const verdict v = judge(p, r);
    if (p.unbounded) {
      EXPECT_EQ(r.code, nlp_code_no_improvement) << about(p, r, v);
      EXPECT_FALSE(r.refusal.empty()) << about(p, r, v);
    } else {
      EXPECT_TRUE(nlp_found_optimum(r.code) && v.genuine) << about(p, r, v);
    }
  }
}

// Unbounded problems of seed 1 whose claims far out along their ray the
// check once let through, one for each way it missed them: a slope along
// the path of the iterations estimated by differences far out, which said
// the path rises; a held linear row of terms of order 1 that the
// direction's rounding, of the order of x, took out at every trial; a
// claim that stood after the last resumption because its gains were small
// beside |f|, which had grown with x. None may end in a claim.
TEST(OtherBattery, NoClaimFarOutOnAnUnboundedRay) {
  struct far_case {
    const char* name;
    int index;
  };
  const far_case cases[] = {
      {"the gradient by differences, linear rows", 1414},
      {"a held linear row at x of order 1e20", 1605},
      {"a claim standing after five resumptions at x of order 1e17", 72636},
  };
  for (const far_case& c : cases) {
    SCOPED_TRACE(c.name);
    const problem p = make_other_problem(1, c.index);
    ASSERT_TRUE(p.unbounded);
    ASSERT_EQ(construction_fault(p), "");
    const run_result r = run(p);
    EXPECT_FALSE(nlp_found_optimum(r.code)) << about(p, r, judge(p, r));
  }
}

// The first problem of seed 1 of the class that `fits`.
problem first_of(const std::string& family, const std::function<bool(const problem&)>& fits) {
  for (int i = 0; i < 2000; ++i) {
    problem p = make_other_problem(1, i);
    if (p.family == family && fits(p)) return p;
  }
  ADD_FAILURE() << "no " << family << " problem fits";
  return {};
}

// Faults put into sound problems as the solver would see them; the check
// names each.
TEST(OtherBattery, ConstructionCheckFindsFaults) {
  struct fault_case {
    const char* name;
    problem p;
    std::string found;  // the start of construction_fault's answer
  };
  std::vector<fault_case> cases;

  {  // f + 0.01 (d'(x - x_r))^2: convex and bounded below along the ray.
    problem p = first_of("unbounded", [](const problem& q) { return q.nnc == 0; });
    p.obj = [inner = p.obj, d = p.ray, xr = p.x_star](const double* x, double* g) {
      double t = 0.0;
      for (std::size_t j = 0; j < d.size(); ++j) t += d[j] * (x[j] - xr[j]);
      const double f = inner(x, g);
      if (g != nullptr)
        for (std::size_t j = 0; j < d.size(); ++j) g[j] += 0.02 * t * d[j];
      return f + 0.01 * t * t;
    };
    cases.push_back({"an objective that turns up along the ray", p, "objective not falling"});
  }
  {  // A lower bound on a variable the ray lowers: the ray leaves the set.
    problem p = first_of("unbounded", [](const problem& q) {
      for (double dj : q.ray)
        if (dj < 0.0) return true;
      return false;
    });
    for (std::size_t j = 0; j < p.ray.size(); ++j)
      if (p.ray[j] < 0.0) p.xl[j] = p.x_star[j] - 1.0;
    cases.push_back({"a bound the ray crosses", p, "bound of x"});
  }
  {  // A nonlinear row that changes along the ray.
    problem p = first_of("unbounded", [](const problem& q) { return q.nnc > 0; });
    p.con = [inner = p.con, d = p.ray, xr = p.x_star, nnc = static_cast<std::size_t>(p.nnc)](
                const double* x, double* c, double* jac) {
      inner(x, c, jac);
      double t = 0.0;
      for (std::size_t j = 0; j < d.size(); ++j) t += d[j] * (x[j] - xr[j]);
      c[0] += 1e-3 * t;
      if (jac != nullptr)
        for (std::size_t j = 0; j < d.size(); ++j) jac[j * nnc] += 1e-3 * d[j];
    };
    cases.push_back({"a nonlinear row that moves along the ray", p, "nonlinear row 1 changes"});
  }
  {  // A degenerate LP whose first nonzero multiplier has the wrong sign
     // (off the bound of its new sign, or an equality's: the gradient of
     // the Lagrangian is then not zero).
    problem p = first_of("degenerate LP", [](const problem& q) {
      for (double l : q.lambda_star)
        if (l != 0.0) return true;
      return false;
    });
    for (double& l : p.lambda_star)
      if (l != 0.0) {
        l = -l;
        break;
      }
    cases.push_back({"a multiplier of the wrong sign", p, ""});
  }
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string found = construction_fault(c.p);
    EXPECT_NE(found, "");
    EXPECT_EQ(found.rfind(c.found, 0), 0u) << found;
  }
}

}  // namespace
}  // namespace zol::battery
