// The control record: defaults, the twenty field tests with both wordings,
// and their report through zol_nlp_sol.

#include "numlib/nlp/nlp_cntrl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "numlib/services/zol_init.hpp"
#include "tests/nlp/report_text.hpp"

namespace zol {
namespace {

using namespace nlp_test;

// Every real range below must reject this value, because ordered comparisons with NaN are false.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A record filled by zol_nlp_cntrl_init; each test changes fields of this starting point.
nlp_cntrl fresh() {
  nlp_cntrl c;
  zol_nlp_cntrl_init(c);
  return c;
}

// Level of the silent report of nlp_cntrl_check.
int check_level(int n, const nlp_cntrl& c) {
  // err_silent keeps the check from printing, so the outcome is read from e alone.
  lib_error e;
  err_silent(e);
  nlp_cntrl_check(n, c, e);
  // The level is 0 when the record passes; every rejection in this file gives level 3.
  return e.level;
}

TEST(NlpCntrlInit, FillsTheDefaultsAndTheMarker) {
  nlp_cntrl c;
  zol_nlp_cntrl_init(c);
  EXPECT_EQ(c.list, 1);
  EXPECT_EQ(c.unit, 6);
  EXPECT_EQ(c.lt80_char, 1);
  EXPECT_EQ(c.major_print_level, 10);
  EXPECT_EQ(c.minor_print_level, 0);
  EXPECT_EQ(c.initial_x, 0);
  EXPECT_EQ(c.cheap_test, 1);
  EXPECT_EQ(c.obj_verify, 1);
  EXPECT_EQ(c.start_obj_check, 1);
  EXPECT_EQ(c.stop_obj_check, -3978);
  EXPECT_EQ(c.con_verify, 1);
  EXPECT_EQ(c.start_con_check, 1);
  EXPECT_EQ(c.stop_con_check, -3978);
  // -11111.0 is the not-set value of these intervals; -11110, just beside it, is rejected in
  // rejections().
  EXPECT_EQ(c.cent_diff_int, -11111.0);
  EXPECT_EQ(c.diff_int, -11111.0);
  EXPECT_EQ(c.major_iter_lim, -3978);
  EXPECT_EQ(c.minor_iter_lim, -3978);
  // This default is printed as r_inf_bound when inf_step is rejected.
  EXPECT_EQ(c.inf_bound, 9.9999e19);
  EXPECT_EQ(c.inf_step, -11111.0);
  EXPECT_EQ(c.lin_feas_tol, 1.4901161193847656e-08);
  EXPECT_EQ(c.nlin_feas_tol, -11111.0);
  EXPECT_EQ(c.crash_tol, 0.01);
  // This default reappears as r_fun_prec in the optim_tol reports.
  EXPECT_EQ(c.fun_prec, 8.161992717227193e-15);
  EXPECT_EQ(c.optim_tol, 5.363360168452702e-12);
  EXPECT_EQ(c.linesearch_tol, 0.9);
  EXPECT_EQ(c.step_limit, 2.0);
  EXPECT_EQ(c.hessian, 1);
  EXPECT_EQ(c.marker, 0xDAC6AC46u);
}

TEST(NlpCntrlCheck, AcceptsAFreshRecordAndTheBoundaryValues) {
  // n is passed as SIZE(x), and the default check ranges must pass for each of these sizes.
  for (int n : {1, 3, 1000}) EXPECT_EQ(check_level(n, fresh()), 0) << "n = " << n;

  const struct {
    const char* name;
    std::function<void(nlp_cntrl&)> change;
  } cases[] = {
      {"unit 0", [](nlp_cntrl& c) { c.unit = 0; }},
      {"check ranges at their ends", [](nlp_cntrl& c) {
         // With n = 3, the objective range may start and stop at 3 and the Jacobian range at 1, so
         // both ends of the range are inclusive.
         c.start_obj_check = 3; c.stop_obj_check = 3; c.start_con_check = 1; c.stop_con_check = 1; }},
      {"diff_int not set, intervals at eps", [](nlp_cntrl& c) { c.cent_diff_int = 2.220446049250313e-16; }},
      {"major_iter_lim 0", [](nlp_cntrl& c) { c.major_iter_lim = 0; }},
      {"minor_iter_lim 1", [](nlp_cntrl& c) { c.minor_iter_lim = 1; }},
      {"inf_step = inf_bound", [](nlp_cntrl& c) { c.inf_step = c.inf_bound; }},
      {"crash_tol 0 and 1", [](nlp_cntrl& c) { c.crash_tol = 1.0; }},
      {"optim_tol = fun_prec", [](nlp_cntrl& c) { c.optim_tol = c.fun_prec; }},
      {"linesearch_tol 0", [](nlp_cntrl& c) { c.linesearch_tol = 0.0; }},
  };
  // Each change goes to its own fresh record, so the cases do not interact.
  for (const auto& tc : cases) {
    nlp_cntrl c = fresh();
    tc.change(c);
    EXPECT_EQ(check_level(3, c), 0) << tc.name;
  }
}

// The tests run in their fixed order: with every field at fault, each is
// reported in turn once the faults before it are mended.
TEST(NlpCntrlCheck, RunsTheTwentyTestsInOrder) {
  const struct {
    const char* field;
    std::function<void(nlp_cntrl&)> fault;
    std::function<void(nlp_cntrl&)> mend;
  } steps[] = {
      {"unit", [](nlp_cntrl& c) { c.unit = -1; }, [](nlp_cntrl& c) { c.unit = 6; }},
      {"start_obj_check", [](nlp_cntrl& c) { c.start_obj_check = 0; },
       [](nlp_cntrl& c) { c.start_obj_check = 2; }},
      {"stop_obj_check", [](nlp_cntrl& c) { c.stop_obj_check = 0; },
       [](nlp_cntrl& c) { c.stop_obj_check = 1; }},  // now below start: the next test fails
      {"start_obj_check", [](nlp_cntrl&) {}, [](nlp_cntrl& c) { c.stop_obj_check = 2; }},
      {"start_con_check", [](nlp_cntrl& c) { c.start_con_check = 4; },
       [](nlp_cntrl& c) { c.start_con_check = 3; }},
      {"stop_con_check", [](nlp_cntrl& c) { c.stop_con_check = 4; },
       [](nlp_cntrl& c) { c.stop_con_check = 2; }},  // below start again
      {"start_con_check", [](nlp_cntrl&) {}, [](nlp_cntrl& c) { c.stop_con_check = 3; }},
      {"diff_int", [](nlp_cntrl& c) { c.diff_int = 2.0; }, [](nlp_cntrl& c) { c.diff_int = 1.0e-6; }},
      {"cent_diff_int", [](nlp_cntrl& c) { c.cent_diff_int = 0.0; },
       [](nlp_cntrl& c) { c.cent_diff_int = 1.0e-4; }},
      {"major_iter_lim", [](nlp_cntrl& c) { c.major_iter_lim = -1; },
       [](nlp_cntrl& c) { c.major_iter_lim = 0; }},
      {"minor_iter_lim", [](nlp_cntrl& c) { c.minor_iter_lim = 0; },
       [](nlp_cntrl& c) { c.minor_iter_lim = 1; }},
      {"inf_bound", [](nlp_cntrl& c) { c.inf_bound = -1.0; }, [](nlp_cntrl& c) { c.inf_bound = 1.0e10; }},
      {"inf_step", [](nlp_cntrl& c) { c.inf_step = 1.0; }, [](nlp_cntrl& c) { c.inf_step = 1.0e10; }},
      {"lin_feas_tol", [](nlp_cntrl& c) { c.lin_feas_tol = 1.0; },
       [](nlp_cntrl& c) { c.lin_feas_tol = 1.0e-8; }},
      {"nlin_feas_tol", [](nlp_cntrl& c) { c.nlin_feas_tol = 0.0; },
       [](nlp_cntrl& c) { c.nlin_feas_tol = 1.0e-6; }},
      {"crash_tol", [](nlp_cntrl& c) { c.crash_tol = 2.0; }, [](nlp_cntrl& c) { c.crash_tol = 0.5; }},
      {"fun_prec", [](nlp_cntrl& c) { c.fun_prec = 0.0; }, [](nlp_cntrl& c) { c.fun_prec = 1.0e-10; }},
      {"optim_tol", [](nlp_cntrl& c) { c.optim_tol = 1.0e-12; },
       [](nlp_cntrl& c) { c.optim_tol = 1.0e-6; }},
      {"linesearch_tol", [](nlp_cntrl& c) { c.linesearch_tol = -0.5; },
       [](nlp_cntrl& c) { c.linesearch_tol = 0.5; }},
      {"step_limit", [](nlp_cntrl& c) { c.step_limit = 0.0; }, [](nlp_cntrl& c) { c.step_limit = 1.0; }},
  };
  nlp_cntrl c = fresh();
  // Every field is put at fault before the first check, so each check can report only the first
  // fault still left.
  for (const auto& step : steps) step.fault(c);
  // Worked case: fun_prec is mended to 1e-10 before optim_tol's step, so optim_tol's value of
  // 1e-12 fails against that mended value, not against the default.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.field);
    lib_error e;
    err_silent(e);
    nlp_cntrl_check(3, c, e);
    EXPECT_EQ(e.level, 3);
    // The report's line at index 3 starts with the field name, as in "control%unit = ".
    const std::string name = std::string("control%") + step.field + " = ";
    EXPECT_EQ(e.lines[3].trimmed().substr(0, name.size()), name);
    // Mending this field makes the next step's field the first fault. Some mends leave stop below
    // start on purpose, so that the following step, whose fault does nothing, expects the start
    // field of that pair to be reported.
    step.mend(c);
  }
  // Once every field has been mended, the record passes.
  EXPECT_EQ(check_level(3, c), 0);
}

// One rejected field: the change, and the message lines after the title.
struct rejection {
  // Label used in SCOPED_TRACE.
  const char* name;
  std::function<void(nlp_cntrl&)> change;
  // The expected report lines that follow the title line.
  std::vector<std::string> lines;
};

// The real form of the reports for the values used below.
const std::string r_eps_small = " 1.000000000000000E-016";  // 1.0e-16
// Reals are reported in a fixed 23-character form: a sign column, 16 significant digits and a
// three-digit exponent.
const std::string r_one = " 1.000000000000000E+000";
const std::string r_minus_11110 = "-1.111000000000000E+004";
// NaN is right-aligned in the same 23-character width.
const std::string r_nan = std::string(20, ' ') + "NaN";
const std::string r_inf_bound = " 9.999900000000000E+019";
const std::string r_fun_prec = " 8.161992717227193E-015";

std::vector<rejection> rejections() {
  // Two wordings of one range: a value below the range names the lower limit first, a value at or
  // above the upper limit names the upper limit first, and NaN gets the lower-first wording.
  const std::string ge_eps = " must be >= EPSILON(1.0) and < 1.";
  const std::string lt_one = " must be < 1 and >= EPSILON(1.0).";
  // Three rejections for a field whose range is [epsilon, 1): 1e-16 is below epsilon, 1.0 is not
  // below 1, and NaN fails both tests.
  auto real_rows = [&](const char* field, std::function<void(nlp_cntrl&, double)> set) {
    const std::string f = std::string("control%") + field;
    return std::vector<rejection>{
        {field, [set](nlp_cntrl& c) { set(c, 1.0e-16); }, {f + " = " + r_eps_small, f + ge_eps}},
        {field, [set](nlp_cntrl& c) { set(c, 1.0); }, {f + " = " + r_one, f + lt_one}},
        {field, [set](nlp_cntrl& c) { set(c, nan); }, {f + " = " + r_nan, f + ge_eps}},
    };
  };

  // pair builds the value line for an integer field.
  std::vector<rejection> rows = {
      {"unit", [](nlp_cntrl& c) { c.unit = -1; },
       {pair("control%unit", -1),
        "control%unit is non-positive, not connected or write is not an allowed action."}},
      {"start_obj_check low", [](nlp_cntrl& c) { c.start_obj_check = 0; },
       {pair("control%start_obj_check", 0), "control%start_obj_check must be >= 1 and <= SIZE(x)."}},
      {"start_obj_check high", [](nlp_cntrl& c) { c.start_obj_check = 4; },
       {pair("control%start_obj_check", 4), "control%start_obj_check must be <= SIZE(x) and >= 1."}},
      {"stop_obj_check low", [](nlp_cntrl& c) { c.stop_obj_check = 0; },
       {pair("control%stop_obj_check", 0), "control%stop_obj_check must be >= 1 and <= SIZE(x)."}},
      {"stop_obj_check high", [](nlp_cntrl& c) { c.stop_obj_check = 4; },
       {pair("control%stop_obj_check", 4), "control%stop_obj_check must be <= SIZE(x) and >= 1."}},
      {"start above stop (objective)", [](nlp_cntrl& c) { c.start_obj_check = 3; c.stop_obj_check = 2; },
       {pair("control%start_obj_check", 3),
        "control%start_obj_check must be <= control%stop_obj_check.",
        pair("control%stop_obj_check", 2)}},
      {"start_con_check low", [](nlp_cntrl& c) { c.start_con_check = -7; },
       {pair("control%start_con_check", -7), "control%start_con_check must be >= 1 and <= SIZE(x)."}},
      {"start_con_check high", [](nlp_cntrl& c) { c.start_con_check = 4; },
       {pair("control%start_con_check", 4), "control%start_con_check must be <= SIZE(x) and >= 1."}},
      {"stop_con_check low", [](nlp_cntrl& c) { c.stop_con_check = 0; },
       {pair("control%stop_con_check", 0), "control%stop_con_check must be >= 1 and <= SIZE(x)."}},
      {"stop_con_check high", [](nlp_cntrl& c) { c.stop_con_check = 4; },
       {pair("control%stop_con_check", 4), "control%stop_con_check must be <= SIZE(x) and >= 1."}},
      {"start above stop (Jacobian)", [](nlp_cntrl& c) { c.start_con_check = 2; c.stop_con_check = 1; },
       {pair("control%start_con_check", 2),
        "control%start_con_check must be <= control%stop_con_check.",
        pair("control%stop_con_check", 1)}},
      {"diff_int just beside not-set", [](nlp_cntrl& c) { c.diff_int = -11110.0; },
       {"control%diff_int = " + r_minus_11110, "control%diff_int" + ge_eps}},
  };
  // Appends a group of rows; the order only sets the loop order, since each row starts from a
  // fresh record.
  auto add = [&rows](std::vector<rejection> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  add(real_rows("diff_int", [](nlp_cntrl& c, double v) { c.diff_int = v; }));
  add(real_rows("cent_diff_int", [](nlp_cntrl& c, double v) { c.cent_diff_int = v; }));
  add({
      {"major_iter_lim", [](nlp_cntrl& c) { c.major_iter_lim = -1; },
       {pair("control%major_iter_lim", -1), "control%major_iter_lim must be >= 0."}},
      {"minor_iter_lim", [](nlp_cntrl& c) { c.minor_iter_lim = 0; },
       {pair("control%minor_iter_lim", 0), "control%minor_iter_lim must be >= 1."}},
      {"inf_bound", [](nlp_cntrl& c) { c.inf_bound = 0.0; },
       {"control%inf_bound =  0.000000000000000E+000", "control%inf_bound must be > 0."}},
      {"inf_bound NaN", [](nlp_cntrl& c) { c.inf_bound = nan; },
       {"control%inf_bound = " + r_nan, "control%inf_bound must be > 0."}},
      {"inf_step", [](nlp_cntrl& c) { c.inf_step = 1.0; },
       {"control%inf_step = " + r_one, "control%inf_step must be >= control%inf_bound.",
        "control%inf_bound = " + r_inf_bound}},
      {"inf_step NaN", [](nlp_cntrl& c) { c.inf_step = nan; },
       {"control%inf_step = " + r_nan, "control%inf_step must be >= control%inf_bound.",
        "control%inf_bound = " + r_inf_bound}},
  });
  add(real_rows("lin_feas_tol", [](nlp_cntrl& c, double v) { c.lin_feas_tol = v; }));
  add(real_rows("nlin_feas_tol", [](nlp_cntrl& c, double v) { c.nlin_feas_tol = v; }));
  add({
      {"crash_tol low", [](nlp_cntrl& c) { c.crash_tol = -1.0; },
       {"control%crash_tol = -1.000000000000000E+000", "control%crash_tol must be >= 0 and <= 1."}},
      {"crash_tol high", [](nlp_cntrl& c) { c.crash_tol = 2.0; },
       {"control%crash_tol =  2.000000000000000E+000", "control%crash_tol must be <= 1 and >= 0."}},
      {"crash_tol NaN", [](nlp_cntrl& c) { c.crash_tol = nan; },
       {"control%crash_tol = " + r_nan, "control%crash_tol must be >= 0 and <= 1."}},
  });
  // fun_prec is checked against its own range here; the optim_tol rows that follow compare against
  // fun_prec's default.
  add(real_rows("fun_prec", [](nlp_cntrl& c, double v) { c.fun_prec = v; }));
  add({
      {"optim_tol low", [](nlp_cntrl& c) { c.optim_tol = 1.0e-16; },
       {"control%optim_tol = " + r_eps_small, "control%optim_tol must be >= control%fun_prec and < 1.",
        "control%fun_prec = " + r_fun_prec}},
      {"optim_tol high", [](nlp_cntrl& c) { c.optim_tol = 1.0; },
       {"control%optim_tol = " + r_one, "control%optim_tol must be < 1 and >= control%fun_prec.",
        "control%fun_prec = " + r_fun_prec}},
      {"optim_tol NaN", [](nlp_cntrl& c) { c.optim_tol = nan; },
       {"control%optim_tol = " + r_nan, "control%optim_tol must be >= control%fun_prec and < 1.",
        "control%fun_prec = " + r_fun_prec}},
      {"linesearch_tol low", [](nlp_cntrl& c) { c.linesearch_tol = -1.0; },
       {"control%linesearch_tol = -1.000000000000000E+000",
        "control%linesearch_tol must be >= 0 and < 1."}},
      {"linesearch_tol high", [](nlp_cntrl& c) { c.linesearch_tol = 1.0; },
       {"control%linesearch_tol = " + r_one, "control%linesearch_tol must be < 1 and >= 0."}},
      {"step_limit", [](nlp_cntrl& c) { c.step_limit = 0.0; },
       {"control%step_limit =  0.000000000000000E+000", "control%step_limit must be > 0."}},
      {"step_limit NaN", [](nlp_cntrl& c) { c.step_limit = nan; },
       {"control%step_limit = " + r_nan, "control%step_limit must be > 0."}},
      // The tests run in order: the first rejected field is reported.
      {"first of two faults", [](nlp_cntrl& c) { c.step_limit = 0.0; c.major_iter_lim = -2; },
       {pair("control%major_iter_lim", -2), "control%major_iter_lim must be >= 0."}},
  });
  // Rows for the same field may repeat with different values; each row is checked on its own.
  return rows;
}

// Sets only the value and ignores the gradient pointer; the expected output holds nothing but the
// control report.
void objective(int, const_vector_view, int&, double& f, vector_view*) { f = 0.0; }

// Each rejection, carried into zol_nlp_sol's own report: printed on unit 6
// under its banner and procedure line, and the program stops.
TEST(NlpCntrlCheck, EachRejectedFieldIsTheReportOfZolNlpSol) {
  for (const rejection& r : rejections()) {
    SCOPED_TRACE(r.name);
    nlp_cntrl c = fresh();
    r.change(c);
    // Three variables make SIZE(x) 3 in the messages, so a check index of 4 is out of range.
    std::vector<double> x(3, 0.0);
    double f = 0.0;

    // The expected body is the title line of error 301 followed by the field's lines.
    std::vector<std::string> body = {title_301};
    body.insert(body.end(), r.lines.begin(), r.lines.end());
    // Captures what is written on unit 6, the fresh record's default unit.
    unit_capture out(6);
    // A rejected control ends the run: zol_nlp_sol throws program_stop instead of returning.
    EXPECT_THROW(zol_nlp_sol(objective, x, f, {.control = &c}), program_stop);
    EXPECT_EQ(out.text(), report(301, body, true));
  }
}

// The check alone: a silent report, level 3, closed with the check's lines.
TEST(NlpCntrlCheck, ReportsSilentlyIntoTheGivenRecord) {
  nlp_cntrl c = fresh();
  // -5 breaks minor_iter_lim's rule of >= 1, while every other field keeps its valid default.
  c.minor_iter_lim = -5;
  lib_error e;
  err_silent(e);
  unit_capture out(6);
  nlp_cntrl_check(3, c, e);
  // Silent mode: nothing reaches unit 6, although the record's unit is 6.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(e.code, 301);
  EXPECT_EQ(e.level, 3);
  // Of the six lines, indices 3 and 4 hold the value and the rule; the others are not checked
  // here.
  ASSERT_EQ(e.num_lines, 6);
  // The integer is right-aligned in a fixed field, so the line is trimmed before comparing.
  EXPECT_EQ(e.lines[3].trimmed(), "control%minor_iter_lim =          -5");
  EXPECT_EQ(e.lines[4].trimmed(), "control%minor_iter_lim must be >= 1.");
}

}  // namespace
}  // namespace zol
