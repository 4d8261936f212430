// The validation table: every problem of the set through zol_nlp_sol twice,
// with analytic derivatives and with every derivative estimated by
// differences. Per problem and mode the reported code must be the one the
// table expects; a success (0) must be the published optimum, or the other
// solution the table documents for the problem (1e-6 relative, or 1e-8
// absolute near zero), at a point that satisfies every bound and
// constraint within 1e-6. A success code anywhere else fails the case
// whatever the table expects.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/validation/hs_run.hpp"

namespace zol::validation {

// The mode by name in the test's messages.
void PrintTo(hs_mode mode, std::ostream* out) { *out << mode_name(mode); }

namespace {

using case_param = std::tuple<int, hs_mode>;

// The report lines and the last lines of the solver's log, for a failing
// case.
std::string trail(const hs_run_result& r) {
  std::ostringstream out;
  for (const std::string& line : r.report) out << "  " << line << "\n";
  std::istringstream log(r.log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  const std::size_t first = lines.size() > 30 ? lines.size() - 30 : 0;
  for (std::size_t i = first; i < lines.size(); ++i) out << "  | " << lines[i] << "\n";
  return out.str();
}

class HsValidation : public ::testing::TestWithParam<case_param> {};

TEST_P(HsValidation, ReportsItsOutcomeAndNeverAFalseSuccess) {
  const auto [index, mode] = GetParam();
  const hs_problem& p = hs_problems()[index];
  const hs_run_result r = hs_run(p, mode);
  const int expected =
      mode == hs_mode::analytic ? p.expected.analytic : p.expected.differences;
  RecordProperty("code", r.code);
  RecordProperty("f", std::to_string(r.f));
  RecordProperty("obj_calls", r.obj_calls);

  EXPECT_EQ(r.code, expected) << p.name() << " (" << p.kind() << "), " << mode_name(mode)
                              << ": f = " << r.f << ", f* = " << p.f_star.value
                              << ", violation = " << r.violation << "\n"
                              << trail(r);
  if (r.success()) {
    EXPECT_TRUE(hs_optimum_reached(p, r.f) || hs_other_reached(p, r.f))
        << "success code with f = " << r.f << ", f* = " << p.f_star.value
        << (p.other ? ", documented other f = " + std::to_string(p.other->f.value) : "") << "\n"
        << trail(r);
    EXPECT_LE(r.violation, hs_feas_tol) << "success code at an infeasible point\n" << trail(r);
    if (r.other_reached) RecordProperty("other_solution", std::to_string(r.f));
  }
}

std::string case_name(const ::testing::TestParamInfo<case_param>& info) {
  return hs_problems()[std::get<0>(info.param)].name() + "_" +
         mode_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HsValidation,
    ::testing::Combine(::testing::Range(0, static_cast<int>(hs_problems().size())),
                       ::testing::Values(hs_mode::analytic, hs_mode::differences)),
    case_name);

}  // namespace
}  // namespace zol::validation
