// The convergence tests and the exit decision of the major iterations, and
// the starting working set of the nonlinear constraints.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "numlib/nlp/sqp_major.hpp"
#include "numlib/nlp/sqp_solve.hpp"
#include "tests/nlp/solve_fixture.hpp"

namespace zol {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// --- Convergence tests ---

struct convergence_case {
  const char* name;
  int nviol;
  double dx_norm, gtest;
  int qp_inform;
  double norm_gz, dinky, last_step, tiny_tol;
  int iter;
  bool qp_feasible;
  int infeasible_count;
  major_tests expected;  // feasible, point_test, good_gz, tiny_step, infeasible
};

TEST(MajorConvergence, EachTestOnItsBoundary) {
  const double g = 4.0;
  const double at_point_tol = g * 3.00021363448852e-13;
  const convergence_case cases[] = {
      {"dx exactly at the point tolerance", 0, at_point_tol, g, 1, 1.0, 0.5, 1.0, 0.1, 3, true, 0,
       {true, true, false, false, false}},
      {"dx just above it", 0, at_point_tol * (1 + 1e-15), g, 0, 1.0, 0.5, 1.0, 0.1, 3, true, 0,
       {true, false, false, false, false}},
      {"QP not optimal (unbounded)", 0, 0.0, g, 2, 1.0, 0.5, 1.0, 0.1, 3, true, 0,
       {true, false, false, false, false}},
      {"a violation: no point test", 1, 0.0, g, 0, 1.0, 0.5, 1.0, 0.1, 3, true, 0,
       {false, false, false, false, false}},
      {"reduced gradient equal to dinky is not good", 0, 1.0, g, 0, 0.5, 0.5, 1.0, 0.1, 3, true, 0,
       {true, false, false, false, false}},
      {"reduced gradient below dinky", 0, 1.0, g, 0, 0.4999, 0.5, 1.0, 0.1, 3, true, 0,
       {true, false, true, false, false}},
      {"last step at the tiny tolerance", 0, 1.0, g, 0, 1.0, 0.5, 0.1, 0.1, 3, true, 0,
       {true, false, false, true, false}},
      {"no tiny step in the first iteration", 0, 1.0, g, 0, 1.0, 0.5, 0.0, 0.1, 0, true, 0,
       {true, false, false, false, false}},
      {"infeasible QP and a tiny step", 2, 1.0, g, 3, 1.0, 0.5, 0.0, 0.1, 2, false, 1,
       {false, false, false, true, true}},
      {"infeasible QP, long step, 7 in a row", 2, 1.0, g, 3, 1.0, 0.5, 1.0, 0.1, 7, false, 7,
       {false, false, false, false, false}},
      {"8 infeasible QPs in a row", 2, 1.0, g, 3, 1.0, 0.5, 1.0, 0.1, 8, false, 8,
       {false, false, false, false, true}},
      {"quantities that are not numbers pass no test", 0, nan, g, 0, nan, 0.5, nan, 0.1, 3, true,
       0, {true, false, false, false, false}},
  };
  for (const convergence_case& c : cases) {
    SCOPED_TRACE(c.name);
    const major_tests t =
        major_convergence(c.nviol, c.dx_norm, c.gtest, c.qp_inform, c.norm_gz, c.dinky,
                          c.last_step, c.tiny_tol, c.iter, c.qp_feasible, c.infeasible_count);
    EXPECT_EQ(t.feasible, c.expected.feasible);
    EXPECT_EQ(t.point_test, c.expected.point_test);
    EXPECT_EQ(t.good_gz, c.expected.good_gz);
    EXPECT_EQ(t.tiny_step, c.expected.tiny_step);
    EXPECT_EQ(t.infeasible, c.expected.infeasible);
  }
}

// --- Exit decision ---

struct decision_case {
  const char* name;
  major_tests tests;  // feasible, point_test, good_gz, tiny_step, infeasible
  bool failed, limit_hit, iter_at_limit;
  std::optional<int> expected;
};

TEST(MajorExitDecision, OverTheCombinationsOfItsFlags) {
  const std::optional<int> go_on;
  const decision_case cases[] = {
      // Done: optimal with a tiny step, the point test, or infeasible; done
      // wins over a failed search and over the limit.
      {"optimal and tiny step", {true, false, true, true, false}, false, false, false, 0},
      {"optimal and tiny step at the limit", {true, false, true, true, false}, false, true, true, 0},
      {"optimal, tiny step and the point test", {true, true, true, true, false}, false, false,
       false, 0},
      {"point test alone", {true, true, false, false, false}, false, false, false, 1},
      {"point test at the limit", {true, true, false, false, false}, false, true, true, 1},
      {"point test before infeasible", {true, true, false, true, true}, false, false, false, 1},
      {"infeasible", {false, false, false, true, true}, false, false, false, 3},
      {"infeasible with a failed search", {false, false, true, true, true}, true, false, false, 3},
      // Not done: go on unless the search failed or the limit was reached.
      {"optimal, step not tiny", {true, false, true, false, false}, false, false, false, go_on},
      {"tiny step, reduced gradient not small", {true, false, false, true, false}, false, false,
       false, go_on},
      {"small reduced gradient and tiny step, infeasible point", {false, false, true, true, false},
       false, false, false, go_on},
      {"nothing", {false, false, false, false, false}, false, false, false, go_on},
      // A failed search or the limit.
      {"failed search at an optimal point", {true, false, true, false, false}, true, false, false,
       1},
      {"failed search, not optimal", {true, false, false, true, false}, true, false, false, 6},
      {"failed search, small gradient but infeasible", {false, false, true, false, false}, true,
       false, false, 6},
      {"failed search once the count reached the limit", {true, false, true, false, false}, true,
       false, true, 4},
      {"limit reached, optimal point", {true, false, true, false, false}, false, true, true, 4},
      {"limit reached", {false, false, false, false, false}, false, true, true, 4},
  };
  for (const decision_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(major_exit_decision(c.tests, c.failed, c.limit_hit, c.iter_at_limit), c.expected);
  }
}

// --- The linear rows at the current point ---

// From a start 1e11 out on both sides of the row x1 + x2 <= 1 (within
// bounds of 1e12), a running update of a x by the steps drifts by more than
// the row's tolerance, and the solve would end at (2, 2), on the wrong side
// of the row. Measured at x itself, the rows lead it to the minimiser
// (0.5, 0.5) on the row.
TEST(SqpMajor, TheLinearRowsAreMeasuredAtTheCurrentPoint) {
  nlp_test::nlp_run p(2, 1);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = (x(1) - 2.0) * (x(1) - 2.0) + (x(2) - 2.0) * (x(2) - 2.0);
    if (g != nullptr) {
      (*g)(1) = 2.0 * (x(1) - 2.0);
      (*g)(2) = 2.0 * (x(2) - 2.0);
    }
  };
  p.a = {1.0, 1.0};
  p.lin_upper = {1.0};
  p.box(-1.0e12, 1.0e12);
  p.x = {1.0e11 + 0.3, -1.0e11};
  p.run();
  EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
  EXPECT_LE(p.x[0] + p.x[1], 1.0 + p.control.lin_feas_tol) << p.out;
  EXPECT_NEAR(p.x[0], 0.5, 1.0e-6);
  EXPECT_NEAR(p.x[1], 0.5, 1.0e-6);
}

// --- Exact zeros in the basis of the working set ---

// The equality row -x2 = 0 leaves x1 free: the null space of the working
// set is the x1 axis, where the gradient (0, 1 + x2) has no component, so
// the reduced gradient of the first major iteration is exactly zero. The
// rotation that brings the row (0, -1) into the factorisation turns against
// a zero; with a cosine of 1/flmax instead of 0 the log showed 2.2E-308.
TEST(SqpMajor, TheReducedGradientIsExactlyZeroAfterARotationAgainstAZero) {
  nlp_test::nlp_run p(2, 1);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = x(2) + 0.5 * x(2) * x(2);
    if (g != nullptr) {
      (*g)(1) = 0.0;
      (*g)(2) = 1.0 + x(2);
    }
  };
  p.a = {0.0, -1.0};
  p.lin_lower = {0.0};
  p.lin_upper = {0.0};
  p.x_lower = {-1.0e20, -1.0};
  p.x_upper = {1.0e20, 1.0};
  p.x = {1.0, 1.0};
  p.run();
  // The first line of the log: Maj, Mnr, Step, Objective, then Norm Gz.
  std::vector<std::string> majors;
  for (const std::string& l : nlp_test::lines_of(p.out)) {
    if (l.rfind("    0    ", 0) == 0) majors.push_back(l);
  }
  ASSERT_FALSE(majors.empty()) << p.out;
  EXPECT_EQ(majors[0].substr(33, 8), " 0.0E+00") << p.out;
}

// --- The starting working set of the nonlinear constraints ---

struct nlin_start_case {
  const char* name;
  bool cold;
  int nactive_in, nfree;
  std::vector<int> istate_in;   // the three nonlinear constraints (n = 2, no linear rows)
  std::vector<double> bl, bu, c;
  std::vector<int> istate_out;  // the three nonlinear constraints
  std::vector<int> appended;    // rows appended to active_list, in order
};

TEST(SqpNlinStart, ChoosesTheStartingWorkingSet) {
  const double inf = 1.0e20;
  const double crash_tol = 0.01;
  const nlin_start_case cases[] = {
      {"cold: equalities enter, the others stay out when far", true, 0, 2, {9, 9, 9},
       {1.0, -inf, 0.0}, {1.0, 5.0, inf}, {0.3, 0.0, 2.0}, {3, 0, 0}, {1}},
      {"cold: the nearest bound within crash_tol, relative to 1 + |bound|", true, 0, 2, {0, 0, 0},
       {-inf, 0.0, 100.0}, {1.0, 5.0, inf}, {0.995, 0.003, 100.5}, {2, 1, 0}, {1, 2}},
      {"cold: the first of equal residuals", true, 0, 3, {0, 0, 0},
       {0.0, 0.0, 0.0}, {inf, inf, inf}, {0.005, 0.005, 0.02}, {1, 1, 0}, {1, 2}},
      {"cold: the upper side when the lower residual is larger", true, 0, 1, {0, 0, 0},
       {0.0, -inf, -inf}, {0.001, inf, inf}, {0.0009, 0.0, 0.0}, {2, 0, 0}, {1}},
      {"cold: an infinite bound counts as 2 crash_tol", true, 0, 2, {0, 0, 0}, {-inf, -inf, -inf},
       {inf, inf, inf}, {0.0, 0.0, 0.0}, {0, 0, 0}, {}},
      {"cold: no room left in the working set", true, 2, 2, {0, 0, 0}, {1.0, 0.0, 0.0},
       {1.0, inf, inf}, {1.0, 0.0, 0.0}, {0, 0, 0}, {}},
      {"warm: the given states enter in order while there is room", false, 0, 2, {2, 0, 1},
       {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {5.0, 0.0, 0.0}, {2, 0, 1}, {1, 3}},
      {"warm: once full, later states become 0", false, 1, 2, {1, 3, 2}, {0.0, 0.0, 0.0},
       {1.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, {1, 0, 0}, {1}},
  };
  for (const nlin_start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 2;
    const int ntot = n + 3;
    std::vector<int> istate = {0, 0};
    istate.insert(istate.end(), c.istate_in.begin(), c.istate_in.end());
    std::vector<double> bl = {-inf, -inf}, bu = {inf, inf};
    bl.insert(bl.end(), c.bl.begin(), c.bl.end());
    bu.insert(bu.end(), c.bu.begin(), c.bu.end());
    std::vector<int> active_list(4, -7);
    int nactive = c.nactive_in;
    int nz = -1;
    sqp_nlin_start(c.cold, n, 0, 3, nactive, c.nfree, nz, {istate.data(), ntot},
                   {active_list.data(), 4}, 9.9999e19, crash_tol, {bl.data(), ntot},
                   {bu.data(), ntot}, {c.c.data(), 3});
    EXPECT_EQ(std::vector<int>(istate.begin() + 2, istate.end()), c.istate_out);
    const int added = nactive - c.nactive_in;
    ASSERT_EQ(added, static_cast<int>(c.appended.size()));
    for (int k = 0; k < added; ++k) {
      EXPECT_EQ(active_list[static_cast<std::size_t>(c.nactive_in + k)],
                c.appended[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(nz, c.nfree - nactive);
  }
}

}  // namespace
}  // namespace zol
