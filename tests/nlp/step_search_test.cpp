// Step-length searches by reverse communication, run over simple
// one-dimensional functions.

#include "numlib/nlp/step_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zol {
namespace {

constexpr double mu = 1.0e-4;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// phi(alpha), its derivative, and the slope at 0 that the caller claims.
struct phi_fn {
  std::function<double(double)> f;
  std::function<double(double)> g;
  double slope0;
};

struct search_params {
  double alfa0 = 1.0;
  double alfmax = 10.0;
  int max_evals = 20;
  double min_step = 0.0;
  double epsaf = 1e-12;
  double tolabs = 1e-10;
  double tolrel = 3.00021363448852e-13;
  double tiny_step = 1e-12;
  double eta = 0.9;
};

struct search_run {
  int inform = 0;
  int numf = 0;
  double alfbst = nan;
  double fbest = nan;
  double tolabs = nan;
  std::vector<double> trials;        // every alfa the caller was asked to evaluate
  std::vector<bool> improved_after;  // imprvd reported after each evaluation
};

enum class kind { values, slopes };

// The caller's loop: evaluate the shifted function at each trial alfa and
// call again until done.
search_run run_search(kind k, const phi_fn& phi, const search_params& p) {
  const double phi0 = phi.f(0.0);
  const double g0 = 0.9999 * phi.slope0;
  const double targtg = (mu - p.eta) * phi.slope0;
  search_run run;
  step_search_state state;
  bool first = true;
  bool done = false;
  bool imprvd = false;
  double tolabs = p.tolabs;
  double alfa = p.alfa0;
  double fbest = 0.0;
  double gbest = g0;
  double ftry = 0.0;
  double gtry = 0.0;
  for (int calls = 0; calls < 1000; ++calls) {
    if (k == kind::values) {
      step_search_f(first, done, imprvd, run.inform, p.max_evals, run.numf, p.alfmax,
                    p.min_step, p.epsaf, g0, targtg, ftry, tolabs, p.tolrel, p.tiny_step, alfa,
                    run.alfbst, fbest, state);
    } else {
      step_search_fg(first, done, imprvd, run.inform, p.max_evals, run.numf, p.alfmax, p.epsaf,
                     g0, targtg, ftry, gtry, tolabs, p.tolrel, p.tiny_step, alfa, run.alfbst,
                     fbest, gbest, state);
    }
    if (calls > 0) run.improved_after.push_back(imprvd);
    if (done) break;
    run.trials.push_back(alfa);
    ftry = phi.f(alfa) - phi0 - mu * alfa * phi.slope0;
    gtry = phi.g(alfa) - mu * phi.slope0;
  }
  EXPECT_TRUE(done) << "the search never finished";
  run.fbest = fbest;
  run.tolabs = tolabs;
  return run;
}

const phi_fn shifted_parabola{[](double a) { return (a - 0.3) * (a - 0.3); },
                              [](double a) { return 2.0 * (a - 0.3); }, -0.6};
const phi_fn half_parabola{[](double a) { return 0.5 * (a - 2.0) * (a - 2.0); },
                           [](double a) { return a - 2.0; }, -2.0};
const phi_fn rising_line{[](double a) { return a; }, [](double) { return 1.0; }, 1.0};
const phi_fn falling_line{[](double a) { return -a; }, [](double) { return -1.0; }, -1.0};
// phi rises from 0, but the caller claims a descent slope: every trial is worse.
const phi_fn worse_everywhere{[](double a) { return a; }, [](double) { return 1.0; }, -1.0};
const phi_fn nan_beyond_zero{[](double a) { return a == 0.0 ? 0.0 : nan; },
                             [](double) { return nan; }, -1.0};
// The value is NaN beyond 0 but the slope there is a small number: a
// trial whose value is NaN must not count as indistinguishable from the
// best value (and so be decided by its slope).
const phi_fn nan_value_flat_slope{[](double a) { return a == 0.0 ? 0.0 : nan; },
                                  [](double) { return 0.0; }, -1.0};

struct search_case {
  std::string name;
  kind k;
  phi_fn phi;
  search_params params;
  int inform;
  int numf;       // -1: not checked
  double alfbst;  // NaN: not checked
};

search_params with(std::function<void(search_params&)> change) {
  search_params p;
  change(p);
  return p;
}

std::vector<search_case> search_cases() {
  std::vector<search_case> cases;
  for (kind k : {kind::values, kind::slopes}) {
    const std::string tag = k == kind::values ? "f: " : "fg: ";
    cases.push_back({tag + "non-negative slope", k, rising_line, {}, step_not_possible, 0, 0.0});
    cases.push_back({tag + "no room, alfmax <= tiny_step", k, falling_line,
                     with([](search_params& p) { p.alfmax = 1e-13; }), step_not_possible, 0,
                     0.0});
    cases.push_back({tag + "(a - 0.3)^2 from 1", k, shifted_parabola, {}, step_acceptable, 2,
                     0.29997});
    cases.push_back({tag + "1/2 (a - 2)^2, first trial accepted", k, half_parabola, {},
                     step_acceptable, 1, 1.0});
    cases.push_back({tag + "1/2 (a - 2)^2, largest step 1", k, half_parabola,
                     with([](search_params& p) { p.alfmax = 1.0; }), step_acceptable_at_max, 1,
                     1.0});
    cases.push_back({tag + "worse everywhere", k, worse_everywhere,
                     with([](search_params& p) {
                       p.max_evals = 100;
                       p.tolabs = 1e-6;
                       p.tiny_step = 1e-9;
                     }),
                     step_no_improvement, -1, 0.0});
    cases.push_back({tag + "worse everywhere, evaluation limit", k, worse_everywhere,
                     with([](search_params& p) { p.max_evals = 3; }), step_eval_limit, 3, 0.0});
    cases.push_back({tag + "worse everywhere, cramped", k, worse_everywhere,
                     with([](search_params& p) {
                       p.alfmax = 5e-4;
                       p.tolabs = 1e-3;
                       p.tiny_step = 1e-6;
                     }),
                     step_cramped, -1, 0.0});
    cases.push_back({tag + "NaN beyond the start", k, nan_beyond_zero,
                     with([](search_params& p) {
                       p.max_evals = 100;
                       p.tolabs = 1e-6;
                       p.tiny_step = 1e-9;
                     }),
                     step_no_improvement, -1, 0.0});
  }
  cases.push_back({"fg: NaN value with a finite slope beyond the start", kind::slopes,
                   nan_value_flat_slope,
                   with([](search_params& p) {
                     p.max_evals = 100;
                     p.tolabs = 1e-6;
                     p.tiny_step = 1e-9;
                   }),
                   step_no_improvement, -1, 0.0});
  cases.push_back({"f: line capped by alfmax, no acceptable step", kind::values, falling_line,
                   with([](search_params& p) { p.alfmax = 20.0; }), step_improved_only, -1,
                   20.0});
  cases.push_back({"f: whole interval below min_step", kind::values, worse_everywhere,
                   with([](search_params& p) { p.min_step = 0.5; }), step_below_min_step, 2,
                   0.0});
  return cases;
}

TEST(StepSearch, ExitCodesOverSimpleFunctions) {
  for (const search_case& c : search_cases()) {
    const search_run run = run_search(c.k, c.phi, c.params);
    EXPECT_EQ(run.inform, c.inform) << c.name;
    EXPECT_EQ(static_cast<int>(run.trials.size()), run.numf) << c.name;
    if (c.numf >= 0) {
      EXPECT_EQ(run.numf, c.numf) << c.name;
    }
    if (!std::isnan(c.alfbst)) {
      EXPECT_NEAR(run.alfbst, c.alfbst, 1e-12) << c.name;
    }
    if (c.inform >= step_cramped) {
      EXPECT_EQ(run.alfbst, 0.0) << c.name;
    }
  }
}

TEST(StepSearch, ParabolaSecondTrialIsItsMinimiser) {
  // (a - 0.3)^2 shifted by the decrease term has its minimiser at
  // 0.3 - 3e-5; the values-only search reaches it from the slope at 0 and
  // the value at 1, the search with slopes from the cubic fit.
  for (kind k : {kind::values, kind::slopes}) {
    const search_run run = run_search(k, shifted_parabola, {});
    ASSERT_EQ(run.trials.size(), 2u);
    EXPECT_EQ(run.trials[0], 1.0);
    EXPECT_NEAR(run.trials[1], 0.29997, 1e-14);
    EXPECT_EQ(run.improved_after, (std::vector<bool>{false, true}));
  }
}

TEST(StepSearch, ExtrapolationGrowsFivefold) {
  // On a line the fits have no curvature: each offset from the best point
  // is the last one times the expansion factor, which starts at 5 and grows
  // fivefold after each extrapolation: 1, 5, 125, 15625.
  for (kind k : {kind::values, kind::slopes}) {
    search_params p;
    p.alfmax = 1e6;
    p.max_evals = 4;
    const search_run run = run_search(k, falling_line, p);
    ASSERT_GE(run.trials.size(), 4u);
    EXPECT_EQ(run.trials[0], 1.0);
    EXPECT_DOUBLE_EQ(run.trials[1] - run.trials[0], 5.0);
    EXPECT_DOUBLE_EQ(run.trials[2] - run.trials[1], 125.0);
    EXPECT_DOUBLE_EQ(run.trials[3] - run.trials[2], 15625.0);
    EXPECT_EQ(run.inform, step_improved_only);
    EXPECT_EQ(run.alfbst, run.trials[3]);
  }
}

TEST(StepSearch, TrialBeyondTheLargestStepBecomesIt) {
  search_params p;
  p.alfmax = 20.0;
  const search_run run = run_search(kind::values, falling_line, p);
  ASSERT_GE(run.trials.size(), 3u);
  EXPECT_EQ(run.trials[2], 20.0);  // 6 + 25 lies beyond alfmax
}

TEST(StepSearch, FirstTrialSafeguards) {
  // An initial step at or beyond alfmax - interval_slack becomes alfmax; one
  // within tol of 0 becomes tol.
  search_params far;
  far.alfa0 = 50.0;
  EXPECT_EQ(run_search(kind::values, half_parabola, far).trials.at(0), 10.0);
  search_params near;
  near.alfa0 = 1e-12;
  near.tolabs = 1e-6;
  EXPECT_EQ(run_search(kind::slopes, half_parabola, near).trials.at(0), 1e-6);
}

TEST(StepSearch, CollapsedIntervalCutsTheCallersTolerance) {
  search_params p;
  p.max_evals = 100;
  p.tolabs = 1e-6;
  p.tiny_step = 1e-9;
  for (kind k : {kind::values, kind::slopes}) {
    const search_run run = run_search(k, worse_everywhere, p);
    EXPECT_EQ(run.inform, step_no_improvement);
    EXPECT_LE(run.tolabs, p.tiny_step);
    EXPECT_GT(run.tolabs, 0.01 * p.tiny_step);  // cut tenfold at a time
  }
}

TEST(StepSearch, IndistinguishableValuesDecideBySlope) {
  // With slopes: a trial value above the start but within epsaf of it is the
  // new best when its slope is smaller in size.
  const phi_fn flat_then_level{[](double a) { return a == 0.0 ? 0.0 : 1e-3; },
                               [](double) { return 0.01; }, -1.0};
  search_params p;
  p.epsaf = 1e-2;
  p.max_evals = 1;
  const search_run run = run_search(kind::slopes, flat_then_level, p);
  EXPECT_EQ(run.improved_after, (std::vector<bool>{true}));
  EXPECT_EQ(run.alfbst, 1.0);
  // Without slopes the same value is no improvement.
  EXPECT_EQ(run_search(kind::values, flat_then_level, p).improved_after,
            (std::vector<bool>{false}));
}

}  // namespace
}  // namespace zol
