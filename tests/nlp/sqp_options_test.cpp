// Option translation: computed defaults, derived levels, and the
// "Parameters" listing for the four kinds of general constraints.

#include "numlib/nlp/sqp_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numlib/services/units.hpp"
#include "tests/nlp/unit_lines.hpp"

namespace zol {
namespace {

using nlp_test::lines_of;

// Output unit for every test in this file. defaults() puts it in the control record and
// unit_capture listens on it, so the listing's "unit... 15" line depends on this value.
constexpr int list_unit = 15;

// Starts from the library's initial values, then sends output to list_unit and turns the listing
// off. Only the listing tests, which set list = 1, expect any text.
nlp_cntrl defaults() {
  nlp_cntrl c;
  zol_nlp_cntrl_init(c);
  c.unit = list_unit;
  c.list = 0;
  return c;
}

// Holds the three records one sqp_options call fills, so a test can check the solver state, the QP
// options and the NLP options of the same translation.
struct translated {
  solver_state state;
  qp_options qp;
  nlp_options opts;
};

// Cold start and both derivative flags default to true. The default expectations below, such as
// deriv_level 3 and warm_start 0, rest on these defaults.
translated translate(int n, int num_lin_con, int num_nlin_con, const nlp_cntrl& c,
                     bool cold_start = true, bool obj_deriv = true, bool con_deriv = true) {
  translated t;
  // The state's unit is seeded from the control record before the call, so the summary and QP
  // units checked below can be compared with list_unit.
  t.state.unit = c.unit;
  sqp_options(n, num_lin_con, num_nlin_con, cold_start, obj_deriv, con_deriv, c, t.state, t.qp,
              t.opts);
  return t;
}

// With n = 3 and no rows, the formula of the next test would give 3 x 3 = 9 major and 9 minor
// iterations. The 50 expected here therefore acts as a floor on both limits.
TEST(SqpOptions, DefaultsForThreeVariablesWithoutConstraints) {
  const translated t = translate(3, 0, 0, defaults());
  EXPECT_EQ(t.opts.major_iter_lim, 50);
  EXPECT_EQ(t.qp.minor_iter_lim, 50);
  EXPECT_EQ(t.qp.feas_iter_lim, 50);
  EXPECT_EQ(t.opts.start_obj_check, 1);
  EXPECT_EQ(t.opts.stop_obj_check, 3);
  EXPECT_EQ(t.opts.start_con_check, 1);
  EXPECT_EQ(t.opts.stop_con_check, 3);
  EXPECT_EQ(t.qp.inf_bound, 9.9999e19);
  EXPECT_EQ(t.qp.inf_step, 9.9999e19);
  // This is 1 / (n x 2.220446049250313e-14) with n = 3, the same formula whose 1.0e6 floor is
  // tested further down.
  EXPECT_EQ(t.opts.hess_cond_max, 1.5011998757901654e13);
  EXPECT_EQ(t.opts.n, 3);
  EXPECT_EQ(t.opts.deriv_level, 3);
  EXPECT_EQ(t.opts.verify_level, 0);
  EXPECT_EQ(t.opts.diff_int_given, 0);
  // -11111.0 marks an interval that was not given. Both intervals keep it until they are computed
  // later.
  EXPECT_EQ(t.opts.diff_int, -11111.0);
  EXPECT_EQ(t.opts.cent_diff_int, -11111.0);
  EXPECT_EQ(t.opts.hessian, 1);
  EXPECT_EQ(t.opts.major_print_level, 10);
  EXPECT_EQ(t.qp.minor_print_level, 0);
  EXPECT_EQ(t.qp.warm_start, 0);
  EXPECT_EQ(t.qp.crash_tol, 0.01);
  EXPECT_EQ(t.qp.lin_feas_tol, 1.4901161193847656e-08);
  EXPECT_EQ(t.opts.step_limit, 2.0);
  EXPECT_EQ(t.opts.linesearch_tol, 0.9);
  // lt80_char is set: the full lines are switched off.
  EXPECT_EQ(t.state.summary_unit, list_unit);
  // With lt80_char set, the full-line unit is -1 and only the summary unit gets list_unit. The
  // test with lt80_char = 0 shows the other case.
  EXPECT_EQ(t.state.print_unit, -1);
  EXPECT_EQ(t.qp.unit, list_unit);
}

TEST(SqpOptions, IterationLimitsGrowWithTheProblem) {
  // n = 10, 5 linear and 2 nonlinear rows: 3 (10 + 5) + 10 x 2 = 65 major,
  // 3 x 17 = 51 minor and feasibility-phase iterations.
  const translated t = translate(10, 5, 2, defaults());
  EXPECT_EQ(t.opts.major_iter_lim, 65);
  EXPECT_EQ(t.qp.minor_iter_lim, 51);
  EXPECT_EQ(t.qp.feas_iter_lim, 51);

  // Given limits are kept, 0 included; the feasibility-phase limit is
  // always computed.
  nlp_cntrl c = defaults();
  // 0 counts as a given value, not as a request for the default, so it survives translation. A
  // major limit of 0 lets a solve stop before its first iteration.
  c.major_iter_lim = 0;
  c.minor_iter_lim = 7;
  const translated given = translate(10, 5, 2, c);
  EXPECT_EQ(given.opts.major_iter_lim, 0);
  EXPECT_EQ(given.qp.minor_iter_lim, 7);
  // The feasibility-phase limit stays at the computed 51 although the minor limit is 7, so it is
  // not taken from the given minor limit.
  EXPECT_EQ(given.qp.feas_iter_lim, 51);
}

TEST(SqpOptions, HessianConditionLimitHasAFloorOfOneMillion) {
  // 1 / (n x 2.220446049250313e-14) falls below 1.0e6 from n = 45035997.
  const double below = translate(45035996, 0, 0, defaults()).opts.hess_cond_max;
  // Bounding the value to (1.0e6, 1.0e6 + 1) shows it is still computed, not clamped, one variable
  // below the threshold.
  EXPECT_GT(below, 1.0e6);
  EXPECT_LT(below, 1.0e6 + 1.0);
  EXPECT_EQ(translate(45035997, 0, 0, defaults()).opts.hess_cond_max, 1.0e6);
  EXPECT_EQ(translate(100000000, 0, 0, defaults()).opts.hess_cond_max, 1.0e6);
}

// The table shows deriv_level = obj_deriv + 2 x con_deriv, for example false/true gives 2. The
// nonlinear tolerance depends only on con_deriv.
TEST(SqpOptions, DerivativeLevelAndNonlinearToleranceFollowTheDerivativeFlags) {
  const struct {
    bool obj_deriv, con_deriv;
    int level;
    double nlin_feas_tol;
  } cases[] = {
      {true, true, 3, 1.49011611938476e-08},
      {false, true, 2, 1.49011611938476e-08},
      {true, false, 1, 6.82849938146951e-06},
      {false, false, 0, 6.82849938146951e-06},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.level));
    const translated t = translate(4, 0, 2, defaults(), true, k.obj_deriv, k.con_deriv);
    EXPECT_EQ(t.opts.deriv_level, k.level);
    EXPECT_EQ(t.opts.nlin_feas_tol, k.nlin_feas_tol);
  }
  // A given nlin_feas_tol is kept even without a Jacobian, so the looser computed value only
  // replaces the default.
  nlp_cntrl c = defaults();
  c.nlin_feas_tol = 1.0e-5;
  EXPECT_EQ(translate(4, 0, 2, c, true, true, false).opts.nlin_feas_tol, 1.0e-5);
}

// With cheap_test set, the level is 0, or 10 when all three checks are on. Otherwise it is obj + 2
// x con, plus 10 with initial_x. For example, obj, con and initial_x give 1 + 2 + 10 = 13. With
// neither check it is -1, even with initial_x.
TEST(SqpOptions, VerificationLevel) {
  const struct {
    bool cheap, obj, con, initial_x;
    int level;
  } cases[] = {
      {true, false, false, false, 0},   {true, true, true, true, 10},
      {false, false, false, false, -1}, {false, true, false, false, 1},
      {false, false, true, false, 2},   {false, true, true, false, 3},
      {false, true, false, true, 11},   {false, false, true, true, 12},
      {false, true, true, true, 13},    {false, false, false, true, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.level));
    nlp_cntrl c = defaults();
    c.cheap_test = k.cheap;
    c.obj_verify = k.obj;
    c.con_verify = k.con;
    c.initial_x = k.initial_x;
    EXPECT_EQ(translate(3, 0, 0, c).opts.verify_level, k.level);
  }
}

// A given forward interval sets diff_int_given and fills the central one from fun_prec^0.33. The
// listing prints this as 2.24E-05.
TEST(SqpOptions, CentralIntervalDefaultsOnlyWhenTheForwardIntervalIsGiven) {
  nlp_cntrl c = defaults();
  c.diff_int = 1.0e-6;
  translated t = translate(3, 0, 0, c);
  EXPECT_EQ(t.opts.diff_int_given, 1);
  EXPECT_EQ(t.opts.diff_int, 1.0e-6);
  EXPECT_EQ(t.opts.cent_diff_int, std::pow(c.fun_prec, 0.33));

  // A given central interval inside [eps, 1) is kept; 1.0 is not.
  c.cent_diff_int = 0.5;
  // 0.5 lies inside [eps, 1) and is kept. 1.0 is the first value outside the range and falls back
  // to the computed interval.
  EXPECT_EQ(translate(3, 0, 0, c).opts.cent_diff_int, 0.5);
  c.cent_diff_int = 1.0;
  EXPECT_EQ(translate(3, 0, 0, c).opts.cent_diff_int, std::pow(c.fun_prec, 0.33));

  // Without a forward interval both stay as given, for the intervals to be
  // computed later.
  c = defaults();
  c.cent_diff_int = 0.5;
  t = translate(3, 0, 0, c);
  EXPECT_EQ(t.opts.diff_int_given, 0);
  EXPECT_EQ(t.opts.diff_int, -11111.0);
  EXPECT_EQ(t.opts.cent_diff_int, 0.5);
}

// Each given value is checked on its own field. lt80_char = 0 moves print_unit to list_unit, a
// warm call sets warm_start, and inf_bound leaves inf_step at its default. Changing only
// start_con_check leaves stop_con_check at 3.
TEST(SqpOptions, UnitsWarmStartAndGivenValues) {
  nlp_cntrl c = defaults();
  c.lt80_char = 0;
  c.hessian = 0;
  c.inf_bound = 1.0e10;
  c.stop_obj_check = 2;
  c.start_con_check = 2;
  const translated t = translate(3, 0, 0, c, false);
  EXPECT_EQ(t.state.print_unit, list_unit);
  EXPECT_EQ(t.state.summary_unit, list_unit);
  EXPECT_EQ(t.qp.warm_start, 1);
  EXPECT_EQ(t.opts.hessian, 0);
  EXPECT_EQ(t.qp.inf_bound, 1.0e10);
  EXPECT_EQ(t.qp.inf_step, 9.9999e19);
  EXPECT_EQ(t.opts.stop_obj_check, 2);
  EXPECT_EQ(t.opts.start_con_check, 2);
  EXPECT_EQ(t.opts.stop_con_check, 3);

  // A given inf_step is kept on its own, as inf_bound was above.
  c.inf_step = 1.0e30;
  EXPECT_EQ(translate(3, 0, 0, c).qp.inf_step, 1.0e30);
}

// The capture is open on the unit, but defaults() leaves list at 0, so the translation must write
// nothing at all.
TEST(SqpOptions, WritesNothingWithoutList) {
  unit_capture out(list_unit);
  translate(3, 0, 0, defaults());
  EXPECT_EQ(out.text(), "");
}

// The listing, with the values as the text sets them. Each record is
// written without its trailing blanks; an empty record as one blank.
struct listing_case {
  // Used as the test name suffix by the instantiation's name generator, so it must be a valid
  // gtest name.
  const char* name;
  int num_lin_con, num_nlin_con;
  bool cold_start, obj_deriv, con_deriv;
  // Applied after list is set to 1, so a case can change any field except turning the listing back
  // off. A capture-less lambda converts to this pointer.
  void (*adjust)(nlp_cntrl&);
  // Only the records after listing_head, which the test prepends.
  std::vector<std::string> expected;
};

// The four records that open every listing. An empty record is written as one blank.
const std::vector<std::string> listing_head = {
    " ",
    "Parameters",
    "----------",
    " ",
};

class SqpOptionsListing : public testing::TestWithParam<listing_case> {};

// The capture is opened before translate so the whole listing is caught. The expected lines are
// the shared head followed by the case's records, compared record by record.
TEST_P(SqpOptionsListing, IsWrittenToTheUnitRecordByRecord) {
  const listing_case& k = GetParam();
  nlp_cntrl c = defaults();
  c.list = 1;
  k.adjust(c);
  unit_capture out(list_unit);
  translate(3, k.num_lin_con, k.num_nlin_con, c, k.cold_start, k.obj_deriv, k.con_deriv);
  std::vector<std::string> expected = listing_head;
  expected.insert(expected.end(), k.expected.begin(), k.expected.end());
  EXPECT_EQ(lines_of(out.text()), expected);
}

// One case for each combination of linear and nonlinear rows. The lists show that lin_feas_tol
// appears only with linear rows and nlin_feas_tol only with nonlinear rows. Intervals and check
// ranges appear only when the derivative and verification settings call for them.
INSTANTIATE_TEST_SUITE_P(
    FourToleranceCases, SqpOptionsListing,
    testing::Values(
        // No general constraints, every field at its default.
        listing_case{
            "NoConstraints", 0, 0, true, true, true, [](nlp_cntrl&) {},
            {
                "list...................    .true.     lt80_char..............    .true.",
                "unit...................        15",
                " ",
                "linear constraints.....         0     variables..............         3",
                "nonlinear constraints..         0",
                " ",
                "inf_bound..............  1.00E+20     cold_start.............    .true.",
                "inf_step...............  1.00E+20     eps (machine precision)  2.22E-16",
                "step_limit.............  2.00E+00     hessian................    .true.",
                " ",
                "major_print_level......        10     minor_print_level......         0",
                "major_iter_lim.........        50     minor_iter_lim.........        50",
                " ",
                "linesearch_tol.........  9.00E-01     fun_prec...............  8.16E-15",
                "optim_tol..............  5.36E-12     crash_tol..............  1.00E-02",
                " ",
                "obj_deriv..............    .true.     con_deriv..............    .true.",
                "cheap_test.............    .true.     initial_x..............   .false.",
            }},
        // Linear rows only; the gradient is missing and a forward interval
        // is given, so both intervals are listed (the central one is
        // fun_prec^0.33 = 2.24E-05), diff_int with a label of 24.
        listing_case{
            "LinearOnly", 2, 0, true, false, true, [](nlp_cntrl& c) { c.diff_int = 1.0e-6; },
            {
                "list...................    .true.     lt80_char..............    .true.",
                "unit...................        15",
                " ",
                "linear constraints.....         2     variables..............         3",
                "nonlinear constraints..         0",
                " ",
                "inf_bound..............  1.00E+20     cold_start.............    .true.",
                "inf_step...............  1.00E+20     eps (machine precision)  2.22E-16",
                "step_limit.............  2.00E+00     hessian................    .true.",
                " ",
                "major_print_level......        10     minor_print_level......         0",
                "major_iter_lim.........        50     minor_iter_lim.........        50",
                " ",
                "lin_feas_tol...........  1.49E-08     crash_tol..............  1.00E-02",
                "linesearch_tol.........  9.00E-01     fun_prec...............  8.16E-15",
                "optim_tol..............  5.36E-12",
                " ",
                "obj_deriv..............   .false.     con_deriv..............    .true.",
                "cheap_test.............    .true.     initial_x..............   .false.",
                " ",
                "diff_int................  1.00E-06     cent_diff_int..........  2.24E-05",
            }},
        // Nonlinear rows only; the Jacobian is missing (tolerance 6.83E-06),
        // both element checks on, no interval given.
        listing_case{
            "NonlinearOnly", 0, 1, true, true, false,
            [](nlp_cntrl& c) {
              // With the cheap test off and initial_x on, the verify level is 13. The listing then
              // gains both verify flags and both check ranges, and the note that intervals will be
              // computed.
              c.cheap_test = 0;
              c.initial_x = 1;
            },
            {
                "list...................    .true.     lt80_char..............    .true.",
                "unit...................        15",
                " ",
                "linear constraints.....         0     variables..............         3",
                "nonlinear constraints..         1",
                " ",
                "inf_bound..............  1.00E+20     cold_start.............    .true.",
                "inf_step...............  1.00E+20     eps (machine precision)  2.22E-16",
                "step_limit.............  2.00E+00     hessian................    .true.",
                " ",
                "major_print_level......        10     minor_print_level......         0",
                "major_iter_lim.........        50     minor_iter_lim.........        50",
                " ",
                "nlin_feas_tol..........  6.83E-06     optim_tol..............  5.36E-12",
                "linesearch_tol.........  9.00E-01     fun_prec...............  8.16E-15",
                "crash_tol..............  1.00E-02",
                " ",
                "obj_deriv..............    .true.     con_deriv..............   .false.",
                "obj_verify.............    .true.     con_verify.............    .true.",
                "cheap_test.............   .false.     initial_x..............    .true.",
                " ",
                "start_obj_check........         1     stop_obj_check.........         3",
                "start_con_check........         1     stop_con_check.........         3",
                " ",
                "Difference intervals to be computed.",
            }},
        // Both kinds of rows, given values everywhere, an infinite bound
        // with an exponent of three digits, only the Jacobian check.
        listing_case{
            "LinearAndNonlinear", 1, 1, false, true, true,
            [](nlp_cntrl& c) {
              // Every listed value is changed so each field is shown as given. 1.0e100 shows the
              // three-digit exponent printed without the E.
              c.lt80_char = 0;
              c.hessian = 0;
              c.inf_bound = 1.0e100;
              c.major_print_level = 20;
              c.minor_print_level = 1;
              c.major_iter_lim = 1000;
              c.minor_iter_lim = 75;
              c.cheap_test = 0;
              // With the cheap test off and only con_verify on, the level is 2. Only the
              // constraint check range is listed, with the given stop of 2.
              c.obj_verify = 0;
              c.stop_con_check = 2;
            },
            {
                "list...................    .true.     lt80_char..............   .false.",
                "unit...................        15",
                " ",
                "linear constraints.....         1     variables..............         3",
                "nonlinear constraints..         1",
                " ",
                "inf_bound..............  1.00+100     cold_start.............   .false.",
                "inf_step...............  1.00+100     eps (machine precision)  2.22E-16",
                "step_limit.............  2.00E+00     hessian................   .false.",
                " ",
                "major_print_level......        20     minor_print_level......         1",
                "major_iter_lim.........      1000     minor_iter_lim.........        75",
                " ",
                "lin_feas_tol...........  1.49E-08     crash_tol..............  1.00E-02",
                "nlin_feas_tol..........  1.49E-08     optim_tol..............  5.36E-12",
                "linesearch_tol.........  9.00E-01     fun_prec...............  8.16E-15",
                " ",
                "obj_deriv..............    .true.     con_deriv..............    .true.",
                "obj_verify.............   .false.     con_verify.............    .true.",
                "cheap_test.............   .false.     initial_x..............   .false.",
                " ",
                "start_con_check........         1     stop_con_check.........         2",
            }}),
    [](const testing::TestParamInfo<listing_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zol
