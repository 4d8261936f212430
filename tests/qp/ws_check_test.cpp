// The working-set check finds each kind of broken factor, and passes a
// sound working set and what the method keeps: rows a warm-started QP holds
// off their bounds, a caller's values below the diagonal of r, the rounding
// of many changes of ZY, the moves onto bounds that the residual does not
// follow. Inside the solver (a checking build) a corrupted factor still
// aborts, and the flows the method keeps run to their end.

#include "numlib/qp/ws_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "numlib/qp/tq_factors.hpp"
#include "tests/nlp/solve_fixture.hpp"
#include "tests/qp/qp_fixture.hpp"
#include "tests/qp/ws_fixture.hpp"

namespace zol {
namespace {

using test::ws_storage;

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// 3 general rows and 2 fixed variables out of 7.
void build(ws_storage& f) {
  f.add_row(2);
  f.add_bound(f.var_perm[1]);
  f.add_row(4);
  f.add_bound(f.var_perm[5]);
  f.add_row(1);
}

std::vector<int> istate_of(const ws_storage& f) {
  std::vector<int> istate(static_cast<std::size_t>(f.n + f.m), 0);
  for (int k = f.ws.nfree + 1; k <= f.n; ++k) istate[static_cast<std::size_t>(f.var_perm[static_cast<std::size_t>(k - 1)] - 1)] = 1;
  for (int i = 1; i <= f.ws.nactive; ++i) istate[static_cast<std::size_t>(f.n + f.ws.active_list(i) - 1)] = 2;
  return istate;
}

// What a caller may hand the check beyond the states: the rows it holds off
// their bounds, and r below the diagonal as it stood at the start.
struct extras {
  std::vector<int> rows_off_bound;
  std::optional<r_below_diagonal> r_below;
};

std::string check(const ws_storage& f, const std::vector<int>& istate, const extras& e = {}) {
  ws_check_data more;
  more.nrank = f.nrank;
  more.r = f.r.view();
  more.state = &f.state;
  more.istate = vec_view<const int>(istate.data(), static_cast<int>(istate.size()));
  if (e.r_below) more.r_below = &*e.r_below;
  more.rows_off_bound = e.rows_off_bound;
  return working_set_fault(f.ws, f.a.view(), more);
}

int& state_of_row(const ws_storage& f, std::vector<int>& istate, int position) {
  return istate[static_cast<std::size_t>(f.n + f.ws.active_list(position) - 1)];
}

TEST(WorkingSetCheck, FindsEachKindOfBrokenFactor) {
  const struct {
    const char* name;
    std::function<void(ws_storage&, std::vector<int>&)> breakage;
    const char* reported;  // a piece of the line that names the fault
  } cases[] = {
      {"anti-diagonal of T", [](ws_storage& f, std::vector<int>&) { f.t(2, f.ws.nz + 2) *= 1.0 + 1e-9; },
       "differs from T"},
      {"element of T", [](ws_storage& f, std::vector<int>&) { f.t(3, f.ws.nfree) += 1e-9; },
       "differs from T"},
      {"two columns of Z interchanged",
       [](ws_storage& f, std::vector<int>&) {
         for (int i = 1; i <= f.ws.nfree; ++i) std::swap(f.zy(i, 1), f.zy(i, f.ws.nz + 1));
       },
       "is not zero"},
      {"element of ZY", [](ws_storage& f, std::vector<int>&) { f.zy(1, 1) += 1e-9; },
       "ZY not orthogonal"},
      {"var_perm", [](ws_storage& f, std::vector<int>&) { f.var_perm[0] = f.var_perm[1]; },
       "not a permutation"},
      {"nz", [](ws_storage& f, std::vector<int>&) { f.ws.nz += 1; }, "nz"},
      {"zy_identity with rows", [](ws_storage& f, std::vector<int>&) { f.ws.zy_identity = true; },
       "zy_identity"},
      {"active_list", [](ws_storage& f, std::vector<int>&) { f.ws.active_list(2) = f.m + 1; },
       "not a row of A"},
      {"r below its diagonal", [](ws_storage& f, std::vector<int>&) { f.r(3, 2) = 1e-300; },
       "below the diagonal"},
      {"t_diag_max", [](ws_storage& f, std::vector<int>&) { f.state.t_diag_max *= 1.0 + 1e-9; },
       "t_diag_max"},
      {"t_diag_min", [](ws_storage& f, std::vector<int>&) { f.state.t_diag_min *= 1.0 - 1e-9; },
       "t_diag_min"},
      {"state of a fixed variable",
       [](ws_storage& f, std::vector<int>& s) { s[static_cast<std::size_t>(f.var_perm[6] - 1)] = 0; },
       "fixed variable"},
      {"state of a free variable",
       [](ws_storage& f, std::vector<int>& s) { s[static_cast<std::size_t>(f.var_perm[0] - 1)] = 4; },
       "free variable"},
      {"state of a working-set row",
       [](ws_storage& f, std::vector<int>& s) { s[static_cast<std::size_t>(f.n + f.ws.active_list(1) - 1)] = -1; },
       "general row"},
  };
  for (const auto& cs : cases) {
    ws_storage f(7, 5, 7, 1, 1, 91);
    build(f);
    std::vector<int> istate = istate_of(f);
    ASSERT_EQ(check(f, istate), "") << cs.name;
    cs.breakage(f, istate);
    EXPECT_NE(check(f, istate).find(cs.reported), std::string::npos)
        << cs.name << ": " << check(f, istate);
  }
}

// Each case changes a sound working set in a way the method keeps (reported
// empty) or in a way close beside it that it does not (the words of the
// line that name the fault).
TEST(WorkingSetCheck, PassesWhatTheMethodKeepsAndReportsWhatItDoesNot) {
  const double tol = 10.0 * 7 * test::eps;  // the check's tolerance for n = 7
  const struct {
    const char* name;
    std::function<void(ws_storage&, std::vector<int>&, extras&)> change;
    const char* reported;  // empty: the check passes
  } cases[] = {
      {"a row held off its bound, state 0",
       [](ws_storage& f, std::vector<int>& s, extras& e) {
         e.rows_off_bound = {f.ws.active_list(2)};
         state_of_row(f, s, 2) = 0;
       },
       ""},
      {"a row held below its lower bound, state -2",
       [](ws_storage& f, std::vector<int>& s, extras& e) {
         e.rows_off_bound = {f.ws.active_list(2)};
         state_of_row(f, s, 2) = -2;
       },
       ""},
      {"a row held above its upper bound, state -1",
       [](ws_storage& f, std::vector<int>& s, extras& e) {
         e.rows_off_bound = {f.ws.active_list(1), f.ws.active_list(3)};
         state_of_row(f, s, 3) = -1;
       },
       ""},
      {"a row held off its bound in a variable's state 4",
       [](ws_storage& f, std::vector<int>& s, extras& e) {
         e.rows_off_bound = {f.ws.active_list(2)};
         state_of_row(f, s, 2) = 4;
       },
       "general row"},
      {"another row of the working set in state 0",
       [](ws_storage& f, std::vector<int>& s, extras& e) {
         e.rows_off_bound = {f.ws.active_list(2)};
         state_of_row(f, s, 1) = 0;
       },
       "general row"},
      {"values and NaN below the diagonal of r, as at the start",
       [](ws_storage& f, std::vector<int>&, extras& e) {
         f.r(2, 1) = 0.5;
         f.r(7, 3) = nan_value;
         e.r_below.emplace(f.r.view(), f.nrank);
       },
       ""},
      {"an element below the diagonal written after the start",
       [](ws_storage& f, std::vector<int>&, extras& e) {
         e.r_below.emplace(f.r.view(), f.nrank);
         f.r(5, 4) = 1e-300;
       },
       "r(5, 4) = 1e-300 below the diagonal was 0"},
      {"a NaN below the diagonal replaced after the start",
       [](ws_storage& f, std::vector<int>&, extras& e) {
         f.r(4, 1) = nan_value;
         e.r_below.emplace(f.r.view(), f.nrank);
         f.r(4, 1) = 0.0;
       },
       "below the diagonal was nan"},
      {"ZY rounded by a hundred changes",
       [tol](ws_storage& f, std::vector<int>&, extras&) {
         f.ws.zy_changes = 100;
         f.zy(1, 1) += 30.0 * tol;
       },
       ""},
      {"ZY broken far beyond the rounding of a thousand changes",
       [](ws_storage& f, std::vector<int>&, extras&) {
         f.ws.zy_changes = 1000;
         f.zy(1, 1) += 1e-9;
       },
       "ZY not orthogonal"},
  };
  for (const auto& cs : cases) {
    ws_storage f(7, 5, 7, 1, 1, 91);
    build(f);
    std::vector<int> istate = istate_of(f);
    extras e;
    cs.change(f, istate, e);
    const std::string fault = check(f, istate, e);
    if (*cs.reported == '\0') {
      EXPECT_EQ(fault, "") << cs.name;
    } else {
      EXPECT_NE(fault.find(cs.reported), std::string::npos) << cs.name << ": " << fault;
    }
  }
}

// The residual res = res_rhs - R Q'x, after a step has put a variable
// exactly onto the bound it hit without res following: the move is allowed
// for by the amount given, a drift of res beyond it is not.
TEST(WorkingSetCheck, ResidualAllowsTheMovesOntoBoundsAndNoMore) {
  const struct {
    const char* name;
    double move;     // added to x(3) after res was formed
    double allowed;  // x_moved handed to the check
    double drift;    // added to res(2), in units of ||R|| times the move
    bool passes;
  } cases[] = {
      {"res formed from x", 0.0, 0.0, 0.0, true},
      {"a move onto a bound not allowed for", 1e-3, 0.0, 0.0, false},
      {"the same move allowed for", 1e-3, 1e-3, 0.0, true},
      {"a drift of res beyond the move", 1e-3, 1e-3, 10.0, false},
  };
  for (const auto& cs : cases) {
    ws_storage f(7, 5, 7, 1, 1, 93);
    build(f);
    const int n = f.n;
    std::vector<double> x(static_cast<std::size_t>(n)), rhs(static_cast<std::size_t>(n));
    std::vector<double> res(static_cast<std::size_t>(n)), q(static_cast<std::size_t>(n));
    std::vector<double> work(static_cast<std::size_t>(n));
    double r_norm = 0.0;
    for (int j = 1; j <= n; ++j) {
      x[static_cast<std::size_t>(j - 1)] = 0.3 * j - 1.0;
      rhs[static_cast<std::size_t>(j - 1)] = 2.0 - 0.1 * j * j;
      for (int i = 1; i <= j; ++i) r_norm += f.r(i, j) * f.r(i, j);
    }
    r_norm = std::sqrt(r_norm);
    q = x;
    zy_product(6, f.ws, {q.data(), n}, {work.data(), n});
    for (int i = 1; i <= n; ++i) {
      double rq = 0.0;
      for (int j = i; j <= n; ++j) rq += f.r(i, j) * q[static_cast<std::size_t>(j - 1)];
      res[static_cast<std::size_t>(i - 1)] = rhs[static_cast<std::size_t>(i - 1)] - rq;
    }
    x[2] += cs.move;
    res[1] += cs.drift * r_norm * cs.move;
    const double err = residual_error(f.ws, n, {res.data(), n}, {rhs.data(), n}, f.r.view(),
                                      {x.data(), n}, 0.0, cs.allowed);
    EXPECT_EQ(err <= residual_check_tol, cs.passes) << cs.name << ": " << err;
  }
  // A residual that is not a number never passes.
  ws_storage f(3, 1, 3, 1, 1, 94);
  std::vector<double> zeros(3, 0.0), res = {0.0, nan_value, 0.0};
  EXPECT_TRUE(std::isnan(residual_error(f.ws, 3, {res.data(), 3}, {zeros.data(), 3}, f.r.view(),
                                        {zeros.data(), 3})));
}

// min (x1-1)^2 + 2 (x2-2)^2 + (x3-3)^2 + x1 x2 over [0, 2.5]^3 with
// x1 + x2 + x3 <= 4, from (0.5, 0.5, 0.5).
void warm_start_problem(nlp_test::nlp_run& p) {
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    const double d1 = x(1) - 1.0, d2 = x(2) - 2.0, d3 = x(3) - 3.0;
    f = d1 * d1 + 2.0 * d2 * d2 + d3 * d3 + x(1) * x(2);
    if (g != nullptr) {
      (*g)(1) = 2.0 * d1 + x(2);
      (*g)(2) = 4.0 * d2 + x(1);
      (*g)(3) = 2.0 * d3;
    }
  };
  p.box(0.0, 2.5);
  p.a = {1.0, 1.0, 1.0};
  p.lin_upper = {4.0};
  p.x = {0.5, 0.5, 0.5};
}

// Two major iterations of that problem: the point, states and r a warm
// start takes back.
void first_iterations(nlp_test::nlp_run& first) {
  warm_start_problem(first);
  first.control.major_iter_lim = 2;
  first.run();
  ASSERT_EQ(first.code(), nlp_code_iteration_limit);
}

// A caller's r with values below its diagonal: the solver reads only the
// upper triangle, so a warm start ends exactly as with that triangle alone.
// (In a checking build the checks inside the solver see these values too.)
TEST(WorkingSetCheck, AWarmStartReadsOnlyTheUpperTriangleOfTheCallersR) {
  using nlp_test::nlp_run;
  nlp_run first(3, 1);
  first_iterations(first);

  std::vector<double> x[2];
  double f[2];
  int code[2];
  for (int filled = 0; filled < 2; ++filled) {
    nlp_run warm(3, 1);
    warm_start_problem(warm);
    warm.x = first.x;
    warm.x_state = first.x_state;
    warm.lin_state = first.lin_state;
    warm.r = first.r;
    for (int j = 1; j <= 3 && filled == 1; ++j)
      for (int i = j + 1; i <= 3; ++i) {
        warm.r[static_cast<std::size_t>(i - 1 + 3 * (j - 1))] = i - 7.5 * j;
      }
    warm.cold_start = false;
    warm.run();
    EXPECT_TRUE(nlp_found_optimum(warm.code())) << warm.code();
    code[filled] = warm.code();
    x[filled] = warm.x;
    f[filled] = warm.obj_f;
  }
  EXPECT_EQ(code[0], code[1]);
  EXPECT_EQ(x[0], x[1]);
  EXPECT_EQ(f[0], f[1]);
}

// A caller's r that was never set (NaN) on a warm start from a point that
// violates the linear row: the feasible-point problem moves x before the
// solver reviews r, which it then rebuilds. (In a checking build the checks
// of the feasible-point problem meet this r before the review.)
TEST(WorkingSetCheck, AWarmStartRebuildsACallersRThatIsNotSet) {
  nlp_test::nlp_run warm(3, 1);
  warm_start_problem(warm);
  warm.x = {2.0, 2.0, 2.0};
  warm.r.assign(9, nan_value);
  warm.cold_start = false;
  warm.run();
  EXPECT_TRUE(nlp_test::has_line(warm.out, " XXX  Bad initial Hessian,   R  refactorized."));
  EXPECT_TRUE(nlp_found_optimum(warm.code())) << warm.code();
}

// Only a build with the checks switched on (the sanitizer build of CI) has
// these tests; elsewhere the checks inside the solver do nothing.
#ifdef ZOL_CHECK_WORKING_SET
TEST(WorkingSetCheck, AbortsWhenSwitchedOn) {
  static_assert(working_set_checks);
  ws_storage f(7, 5, 7, 1, 1, 92);
  build(f);
  f.t(1, f.ws.nfree) *= 2.0;
  EXPECT_DEATH(assert_working_set("a test", f.ws, f.a.view()),
               "Working-set check failed after a test");
}

// min 1/2 ||(5, 5, 5) - x||^2 over [0, 10]^3 with 0.37 x1 + 0.71 x2 + 0.13 x3
// <= 0.9, from a point on that row with the row in the working set (state
// `row_state`): the solve moves along the row until x2 reaches 0 and adds
// that bound.
void row_in_working_set(test::qp_fixture& f, int row_state) {
  f.set_r_identity();
  f.res_rhs = {5.0, 5.0, 5.0};
  f.box(0.0, 10.0);
  f.a(1, 1) = 0.37, f.a(1, 2) = 0.71, f.a(1, 3) = 0.13;
  f.row_bounds(1, -test::qp_inf, 0.9);
  const double t = 0.9 / 1.21;
  f.x = {t, t, t};
  f.cold = false;
  f.istate[3] = 2;
  f.prepare();
  f.istate[3] = row_state;
}

TEST(WorkingSetCheck, InsideTheSolverACorruptedFactorOrResidualStillAborts) {
  const struct {
    const char* name;
    std::function<void(test::qp_fixture&)> corrupt;
    const char* reported;
  } cases[] = {
      {"T", [](test::qp_fixture& f) { f.ws.t(1, f.ws.nfree) *= 2.0; },
       "Working-set check failed after qp_add: working-set row 1 times ZY column"},
      {"the residual", [](test::qp_fixture& f) { f.res()(1) += 1.0; },
       "Working-set check failed after qp_move: res differs"},
  };
  for (const auto& cs : cases) {
    test::qp_fixture f(3, 1);
    row_in_working_set(f, 2);
    cs.corrupt(f);
    EXPECT_DEATH(f.solve(), cs.reported) << cs.name;
  }
}

// A warm-started QP holds the rows the final states of the last one marked
// off their bounds (0) or beyond them (-1, -2) until it deletes them; the
// checks after its changes of the working set take them as they are.
TEST(WorkingSetCheck, InsideTheSolverRowsHeldOffTheirBoundsPass) {
  for (const int state : {0, -1, -2}) {
    test::qp_fixture f(3, 1);
    row_in_working_set(f, state);
    f.solve();
    EXPECT_EQ(f.needed_size, 0) << "state " << state;
  }
}
#endif

}  // namespace
}  // namespace zol
