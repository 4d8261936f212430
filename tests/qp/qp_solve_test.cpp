// qp_solve end to end, from problems set up the way the SQP driver sets up
// its feasible-point problem (tests/qp/qp_fixture.hpp).

#include "numlib/qp/qp_solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numlib/services/units.hpp"
#include "tests/qp/qp_fixture.hpp"

namespace zol {
namespace {

using test::qp_fixture;
using test::qp_inf;

// Two distinct unit numbers, so that a test that writes both logs can capture the brief and the
// full output separately.
constexpr int summary_unit = 51;
constexpr int print_unit = 52;

// Ends every record, the last included, with a newline, so expected text can be compared with
// captured output record by record; an empty list gives an empty string.
std::string lines(const std::vector<std::string>& recs) {
  std::string text;
  for (const std::string& rec : recs) text += rec + "\n";
  return text;
}

// min 1/2 ||x - (2, -3)||^2 on 0 <= x <= 1 from (0.5, 0.5).
void golden_problem(qp_fixture& f) {
  f.set_r_identity();
  f.res_rhs = {2.0, -3.0};
  f.box(0.0, 1.0);
  f.x = {0.5, 0.5};
}

TEST(QpSolve, BoundedLeastSquaresGoldenTable) {
  unit_capture out(summary_unit);
  qp_fixture f(2);
  golden_problem(f);
  f.options.minor_print_level = 1;
  f.state.summary_unit = summary_unit;
  f.run();
  EXPECT_EQ(f.inform, 0);
  // Exact equality holds because both variables end on bounds set exactly to 0 and 1.
  EXPECT_EQ(f.x, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(out.text(),
            lines({" ", " Exit from QP problem after     2 iterations.", " ", " ",
                   " Varbl State     Value       Lower Bound   Upper Bound    Lagr Mult   Slack",
                   " ", " V   1    UL    1.00000           .         1.00000      -1.000         .",
                   " V   2    LL    0.00000E+00       .         1.00000       3.000         ."}));
}

// At level 10 the full log goes to the print unit, while the summary unit gets the brief log, the
// exit line and the table. Norm Gz starts at sqrt(1.5^2 + 3.5^2) = 3.8, then is |5/7 - 2| = 9/7 =
// 1.3 once x2 is on its bound. Zr drops 2, 1, 0 as each bound joins the working set.
TEST(QpSolve, BoundedLeastSquaresLogExitLineAndTable) {
  unit_capture full(print_unit), brief(summary_unit);
  qp_fixture f(2);
  golden_problem(f);
  f.options.minor_print_level = 10;
  f.state.summary_unit = summary_unit;
  f.state.print_unit = print_unit;
  f.run();
  // Worked by hand: from (0.5, 0.5) the Newton step (1.5, -3.5) meets
  // x2 = 0 at 1/7 (objective (1.5 - 1.5/7)^2 / 2 + 9 / 2), then (9/7, 0)
  // meets x1 = 1 at 2/9; R = I throughout (Cond Rz 1).
  EXPECT_EQ(full.text(),
            lines({" ", " ",
                   " Itn Jdel  Jadd      Step Ninf  Sinf/Objective  Bnd  Lin  Art   Zr  Norm Gz"
                   "   Cond T  Cond Rz",
                   "   0    0     0   0.0E+00    0  7.25000000E+00    0    0    0    2  3.8E+00"
                   "  1.0E+00  1.0E+00",
                   "   1    0     2L  1.4E-01    0  5.32653061E+00    1    0    0    1  1.3E+00"
                   "  1.0E+00  1.0E+00",
                   "   2    0     1U  2.2E-01    0  5.00000000E+00    2    0    0    0  0.0E+00"
                   "  1.0E+00  1.0E+00"}));
  EXPECT_EQ(brief.text(),
            lines({" ", " ", " Itn     Step Ninf Sinf/Objective  Norm Gz",
                   "   0  0.0E+00    0   7.250000E+00  3.8E+00",
                   "   1  1.4E-01    0   5.326531E+00  1.3E+00",
                   "   2  2.2E-01    0   5.000000E+00  0.0E+00", " ",
                   " Exit from QP problem after     2 iterations.", " ", " ",
                   " Varbl State     Value       Lower Bound   Upper Bound    Lagr Mult   Slack",
                   " ", " V   1    UL    1.00000           .         1.00000      -1.000         .",
                   " V   2    LL    0.00000E+00       .         1.00000       3.000         ."}));
}

// Rows x_i >= i (A = I) for seven free variables, from x = 0: phase 1
// satisfies one row per iteration.
void seven_rows(qp_fixture& f) {
  // Row i is x_i with lower bound i and no upper bound, so each row is violated at x = 0.
  for (int i = 1; i <= 7; ++i) {
    f.a(i, i) = 1.0;
    f.row_bounds(i, i, qp_inf);
  }
}

// min 1/2 ||x - (5, 5, 5)||^2 with 0.37 x1 + 0.71 x2 + 0.13 x3 <= 0.9 whose
// tolerance, 1e-30, lies below the rounding of the row's value.
void row_beyond_accuracy(qp_fixture& f) {
  f.set_r_identity();
  f.res_rhs = {5.0, 5.0, 5.0};
  f.a(1, 1) = 0.37, f.a(1, 2) = 0.71, f.a(1, 3) = 0.13;
  f.row_bounds(1, -qp_inf, 0.9);
  f.feas_tol = {1e-8, 1e-8, 1e-8, 1e-30};
}

// min |x|^2 / 2 subject to x1 + x2 >= 1, from (0, 0).
void nearest_to_a_row(qp_fixture& f) {
  // By symmetry the solution is (0.5, 0.5): the gradient x equals lambda (1, 1) on x1 + x2 = 1,
  // which gives lambda = 0.5.
  f.set_r_identity();
  f.a(1, 1) = f.a(1, 2) = 1.0;
  f.row_bounds(1, 1.0, qp_inf);
}
// One residual row (1, 0): x1 = 1, x2 anything.
void one_residual_row(qp_fixture& f) {
  // With nrank 1 the objective is (x1 - 1)^2 / 2; x2 does not enter it, which makes the minimum
  // weak.
  f.nrank = 1;
  f.r(1, 1) = 1.0;
  f.res_rhs = {1.0, 0.0};
}
// x1 + x2 >= 3 in the unit box.
void beyond_the_box(qp_fixture& f) {
  // The largest row value in the box is 1 + 1 = 2, so the row stays short of 3 by 1.
  f.set_r_identity();
  f.box(0.0, 1.0);
  f.a(1, 1) = f.a(1, 2) = 1.0;
  f.row_bounds(1, 3.0, qp_inf);
}

// 52 variables, each one step of length 0.5 from its lower bound 0 to its
// upper bound 0.5, deleted in the order of their multipliers -3 (variables
// 2 to 26), -2 (variable 27), -1 (28 to 53); variable 1 is fixed at 1e14,
// so that ||x|| makes every step of length below 0.816 tiny. With
// `long_step` variable 27 may go to 2 (a step that is not tiny) in the
// middle of the run.
void tiny_steps(qp_fixture& f, bool long_step) {
  // Variable 1 is fixed with res_rhs equal to its value, so its residual is zero. At x = 0 the
  // gradient of every other variable is -res_rhs, which gives the multipliers -3, -2 and -1.
  f.set_r_identity();
  f.box(0.0, 0.5);
  f.bl[0] = f.bu[0] = f.x[0] = f.res_rhs[0] = 1.0e14;
  for (int j = 2; j <= 53; ++j)
    f.res_rhs[static_cast<std::size_t>(j - 1)] = j <= 26 ? 3.0 : j == 27 ? 2.0 : 1.0;
  if (long_step) f.bu[26] = 10.0;
}

// The exit codes, each from a few lines of data.
struct exit_case {
  std::string name;
  int n, m;
  void (*setup)(qp_fixture&);
  int inform;
};

// Setups that need extra lines are lambdas without captures, which convert to the function pointer
// setup; n and m size the fixture.
const exit_case exit_cases[] = {
    {"0: min |x|^2/2, x1 + x2 >= 1", 2, 1, nearest_to_a_row, 0},
    {"0: the same as FP problem", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.title = "FP problem";
     },
     0},
    {"1: weak minimum, x2 free", 2, 0, one_residual_row, 1},
    {"2: a linear term, no finite bound", 2, 0,
     [](qp_fixture& f) {
       f.c = {1.0, -1.0};
     },
     2},
    {"3: x1 + x2 >= 3 in the unit box", 2, 1, beyond_the_box, 3},
    {"3: a row that cannot reach a 1e-30 tolerance", 3, 1, row_beyond_accuracy, 3},
    {"4: minor_iter_lim 1", 2, 0,
     [](qp_fixture& f) {
       golden_problem(f);
       f.options.minor_iter_lim = 1;
     },
     4},
    {"5: 51 consecutive tiny steps", 53, 0, [](qp_fixture& f) { tiny_steps(f, false); }, 5},
    {"6: NaN in A", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.a(1, 2) = std::nan("");
     },
     6},
    {"6: NaN in A of an FP problem", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.a(1, 2) = std::nan("");
       f.title = "FP problem";
     },
     6},
    {"6: an infinity in A", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.a(1, 1) = -std::numeric_limits<double>::infinity();
     },
     6},
    {"6: NaN in the linear term", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.c = {std::nan(""), 0.0};
     },
     6},
    {"6: an infinity in the linear term", 2, 0,
     [](qp_fixture& f) {
       golden_problem(f);
       f.c = {0.0, std::numeric_limits<double>::infinity()};
     },
     6},
    {"6: NaN in R", 2, 0,
     [](qp_fixture& f) {
       golden_problem(f);
       f.r(1, 2) = std::nan("");
     },
     6},
    {"6: a NaN bound", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       f.row_bounds(1, std::nan(""), qp_inf);
     },
     6},
    {"0: bounds at minus and plus infinity", 2, 1,
     [](qp_fixture& f) {
       nearest_to_a_row(f);
       // Bounds of true infinity must act as absent bounds, just as qp_inf does: the problem still
       // solves to inform 0.
       f.row_bounds(1, 1.0, std::numeric_limits<double>::infinity());
       f.box(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
     },
     0},
};

// Each case gets a fresh fixture, and SCOPED_TRACE names the failing case in any message.
TEST(QpSolve, EveryExitCode) {
  for (const exit_case& c : exit_cases) {
    SCOPED_TRACE(c.name);
    qp_fixture f(c.n, c.m);
    c.setup(f);
    f.run();
    EXPECT_EQ(f.inform, c.inform);
    EXPECT_EQ(f.needed_size, 0);
  }
}

// Data that are not finite: the solve does nothing, says so at print level
// 1, leaves x and reports no multiplier.
TEST(QpSolve, DataThatAreNotFiniteAreReportedAndNotSolved) {
  unit_capture out(summary_unit);
  qp_fixture f(2, 1);
  nearest_to_a_row(f);
  f.c = {1.0, std::nan("")};
  f.options.minor_print_level = 1;
  f.state.summary_unit = summary_unit;
  // prepare runs apart from solve, so that x0 is the very point solve starts from and can be
  // compared after it.
  f.prepare();
  const std::vector<double> x0 = f.x;
  f.solve();
  EXPECT_EQ(f.inform, qp_bad_data);
  EXPECT_EQ(f.iter, 0);
  EXPECT_EQ(f.x, x0);
  // Three multipliers: two variables and one row, all zero because nothing was solved.
  EXPECT_EQ(f.clamda, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_TRUE(out.text().starts_with(lines({" XXX  The problem data hold a value that is not finite.",
                                            " ", " Exit from QP problem after     0 iterations."})))
      << out.text();
}

TEST(QpSolve, OptimalPointAndMultiplier) {
  qp_fixture f(2, 1);
  nearest_to_a_row(f);
  f.run();
  EXPECT_EQ(f.inform, 0);
  EXPECT_NEAR(f.x[0], 0.5, 1e-15);
  EXPECT_NEAR(f.x[1], 0.5, 1e-15);
  // Index 2 is the row (n = 2). State 1 puts it on its lower bound, the same code that expect_kkt
  // treats as at lower.
  EXPECT_EQ(f.istate[2], 1);
  EXPECT_NEAR(f.clamda[2], 0.5, 1e-15);
  EXPECT_EQ(f.clamda[0], 0.0);
  EXPECT_EQ(f.clamda[1], 0.0);
}

// Only feasibility within tolerance is checked for x, since the FP problem stops at the first
// feasible point rather than the nearest one.
TEST(QpSolve, FeasiblePointProblemStopsOnceFeasibleWithZeroMultipliers) {
  qp_fixture f(2, 1);
  nearest_to_a_row(f);
  f.title = "FP problem";
  f.run();
  EXPECT_EQ(f.inform, 0);
  EXPECT_EQ(f.ninf, 0);
  EXPECT_GE(f.x[0] + f.x[1], 1.0 - f.feas_tol_value);
  EXPECT_EQ(f.clamda, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(QpSolve, WeakMinimumLeavesTheFreeVariable) {
  qp_fixture f(2);
  one_residual_row(f);
  f.x = {0.0, 0.25};
  f.run();
  EXPECT_EQ(f.inform, 1);
  EXPECT_NEAR(f.x[0], 1.0, 1e-15);
  // The free variable x2 is not moved along the weak direction, so it keeps its start value
  // exactly.
  EXPECT_EQ(f.x[1], 0.25);
}

TEST(QpSolve, UnboundedStepLeavesXUnchanged) {
  qp_fixture f(2);
  f.c = {1.0, -1.0};
  f.x = {0.5, -0.5};
  f.run();
  EXPECT_EQ(f.inform, 2);
  // The unbounded direction is found before any step, so x is left exactly as given.
  EXPECT_EQ(f.x, (std::vector<double>{0.5, -0.5}));
}

TEST(QpSolve, InfeasibleRowShownWithKeyI) {
  unit_capture out(summary_unit);
  qp_fixture f(2, 1);
  beyond_the_box(f);
  f.state.summary_unit = summary_unit;
  f.options.minor_print_level = 1;
  f.run();
  EXPECT_EQ(f.inform, 3);
  // x ends at the corner (1, 1), where the row reaches 2; it is short of 3 by 1, which is sinf.
  EXPECT_EQ(f.x, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(f.ninf, 1);
  EXPECT_DOUBLE_EQ(f.sinf, 1.0);
  EXPECT_EQ(f.istate[2], -2);
  EXPECT_NE(out.text().find(
                "\n L   1  I --    2.00000       3.00000          None           .      -1.000\n"),
            std::string::npos)
      << out.text();
}

TEST(QpSolve, RowBeyondItsAccuracyWarnsAtPrintLevelOne) {
  const std::string warning =
      " XXX  Warning.  Cannot satisfy the constraints to the accuracy requested.\n";
  // The row fails its 1e-30 tolerance at both levels. The warning is printed only at level 1,
  // while inform 3 is the same at both.
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    unit_capture out(summary_unit);
    qp_fixture f(3, 1);
    row_beyond_accuracy(f);
    f.state.summary_unit = summary_unit;
    f.options.minor_print_level = level;
    f.run();
    EXPECT_EQ(f.inform, 3);
    EXPECT_EQ(f.ninf, 1);
    EXPECT_EQ(out.text().find(warning) != std::string::npos, level == 1) << out.text();
  }
}

TEST(QpSolve, IterationLimitAfterOneFeasibleIteration) {
  qp_fixture f(2);
  golden_problem(f);
  f.options.minor_iter_lim = 1;
  f.run();
  EXPECT_EQ(f.inform, 4);
  EXPECT_EQ(f.iter, 1);
  // After one iteration, x is where the first step of the golden log ends: x2 on 0 and x1 = 0.5 +
  // 1.5 / 7.
  EXPECT_DOUBLE_EQ(f.x[0], 0.5 + 1.5 / 7.0);
  EXPECT_EQ(f.x[1], 0.0);
}

TEST(QpSolve, FeasiblePointExitLineAfterSevenIterations) {
  unit_capture out(summary_unit);
  qp_fixture f(7, 7);
  seven_rows(f);
  f.title = "FP problem";
  f.state.summary_unit = summary_unit;
  f.options.minor_print_level = 5;  // log and exit line, no table
  f.run();
  EXPECT_EQ(f.inform, 0);
  EXPECT_EQ(f.iter, 7);
  const std::string text = out.text();
  // The last 48 characters are the blank record " \n" (2) plus the 46-character exit line. The
  // missing "Varbl" shows that level 5 prints no table.
  EXPECT_EQ(text.substr(text.size() - 48), " \n Exit from FP problem after     7 iterations.\n");
  EXPECT_EQ(text.find("Varbl"), std::string::npos);
}

// The feasibility phase takes 7 iterations; the limit of 2 counts from
// there: 9 in all.
TEST(QpSolve, IterationLimitRestartsWhenFirstFeasible) {
  qp_fixture f(7, 7);
  seven_rows(f);
  f.set_r_identity();
  f.res_rhs = {10, 20, 30, 40, 50, 60, 70};
  // feas_iter_lim 100 keeps phase 1 from being cut off, so only minor_iter_lim can end the run.
  f.options.feas_iter_lim = 100;
  f.options.minor_iter_lim = 2;
  f.run();
  EXPECT_EQ(f.inform, 4);
  EXPECT_EQ(f.iter, 9);
}

TEST(QpSolve, TheFiftyFirstTinyStepEndsTheSolveWithoutMoving) {
  qp_fixture f(53);
  tiny_steps(f, false);
  f.run();
  EXPECT_EQ(f.inform, 5);
  // The 51st tiny step ends the solve before x moves. Of the 52 movable variables, 2 to 53,
  // exactly 50 have left 0.
  EXPECT_EQ(f.iter, 51);
  int moved = 0;
  for (int j = 2; j <= 53; ++j) moved += f.x[static_cast<std::size_t>(j - 1)] != 0.0;
  EXPECT_EQ(moved, 50);
}

TEST(QpSolve, AStepThatIsNotTinyRestartsTheCount) {
  qp_fixture f(53);
  tiny_steps(f, true);
  f.run();
  EXPECT_EQ(f.inform, 0);
  // The step of variable 27 to 2 is not tiny, so it resets the count. All 52 movable variables
  // then finish, one per iteration, and the solve ends optimal.
  EXPECT_EQ(f.iter, 52);
  EXPECT_NEAR(f.x[26], 2.0, 1e-12);
}

}  // namespace
}  // namespace zol
