// The working-set check finds each kind of broken factor, and passes a
// sound working set.

#include "numlib/qp/ws_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/qp/ws_fixture.hpp"

namespace zol {
namespace {

using test::ws_storage;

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

std::string check(const ws_storage& f, const std::vector<int>& istate) {
  ws_check_data more;
  more.nrank = f.nrank;
  more.r = f.r.view();
  more.state = &f.state;
  more.istate = vec_view<const int>(istate.data(), static_cast<int>(istate.size()));
  return working_set_fault(f.ws, f.a.view(), more);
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

// Only a build with the checks switched on (the sanitizer build of CI) has
// this test; elsewhere assert_working_set does nothing.
#ifdef ZOL_CHECK_WORKING_SET
TEST(WorkingSetCheck, AbortsInsideTheSolverWhenSwitchedOn) {
  static_assert(working_set_checks);
  ws_storage f(7, 5, 7, 1, 1, 92);
  build(f);
  f.t(1, f.ws.nfree) *= 2.0;
  EXPECT_DEATH(assert_working_set("a test", f.ws, f.a.view()),
               "Working-set check failed after a test");
}
#endif

}  // namespace
}  // namespace zol
