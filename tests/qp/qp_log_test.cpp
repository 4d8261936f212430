// The QP iteration log and the solution table, byte for byte through the
// record layer. Expected lines are written out from the column layouts
// (widths and forms), not taken from the printers' output.

#include "numlib/qp/qp_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numlib/services/units.hpp"

namespace zol {
namespace {

constexpr int print_unit = 41;
constexpr int summary_unit = 42;

const std::string full_heading =
    " Itn Jdel  Jadd      Step Ninf  Sinf/Objective  Bnd  Lin  Art   Zr  Norm Gz   Cond T";
const std::string short_heading = " Itn     Step Ninf Sinf/Objective  Norm Gz";

// A three-variable problem with two general rows and the factor arrays the
// log may list; each test sets the counts it needs.
struct log_fixture {
  std::vector<double> x = {1.5, -2.0, 0.0};
  std::vector<double> ax = {0.25, 3.0};
  std::vector<int> istate = {1, 0, 2, 0, 3};
  std::vector<double> r = {2.0, 0.0, 0.0, 0.5, 4.0, 0.0, 0.1, 0.2, 8.0};  // 3 x 3
  std::vector<double> t = std::vector<double>(9, 0.0);                    // 3 x 3
  solver_state state;
  // Arguments of one call.
  int iter = 0, jadd = 0, jdel = 0, del_state = 0, print_level = 10;
  int nactive = 0, nfree = 3, nrank = 0, nz = 3, nzr = 0, ninf = 0;
  double step = 0.0, cond_rz = 1.0, cond_t = 1.0, norm_gz = 2.0, sinf = 0.0;
  double obj_linear = 1.5, obj_quad = 0.25;

  log_fixture() {
    state.print_unit = print_unit;
    state.summary_unit = summary_unit;
  }
  std::vector<int> var_perm = {1, 2, 3}, active_list = {2};
  void log(std::string_view title = "QP subproblem") {
    working_set ws;
    ws.nactive = nactive, ws.nfree = nfree, ws.nz = nz;
    ws.var_perm = {var_perm.data(), static_cast<int>(var_perm.size())};
    ws.active_list = {active_list.data(), 1};
    ws.t = {t.data(), 3, 3, 3};
    qp_log(title, del_state, iter, jadd, jdel, print_level, ws, nrank, nzr,
           {istate.data(), static_cast<int>(istate.size())}, step, cond_rz, cond_t, norm_gz,
           ninf, sinf, obj_linear, obj_quad, {ax.data(), static_cast<int>(ax.size())},
           {r.data(), 3, 3, 3}, {x.data(), static_cast<int>(x.size())}, state);
  }
};

std::string lines(const std::vector<std::string>& recs) {
  std::string text;
  for (const std::string& rec : recs) text += rec + "\n";
  return text;
}

TEST(QpLog, FirstIterationWritesHeadingsAndBothLines) {
  unit_capture full(print_unit), brief(summary_unit);
  log_fixture f;
  f.log();
  // itn(4) jdel(5) letter jadd(5) letter step(9.1) ninf(5) obj(16.8)
  // Bnd Lin Art Zr (5 each) Norm Gz(9.1) Cond T(9.1); nrank 0: no Cond Rz.
  EXPECT_EQ(full.text(),
            lines({" ", " ", full_heading,
                   "   0    0     0   0.0E+00    0  1.75000000E+00    0    0    3    0"
                   "  2.0E+00  1.0E+00"}));
  // itn(4) step(9.1) ninf(5) obj(15.6) Norm Gz(9.1).
  EXPECT_EQ(brief.text(),
            lines({" ", " ", short_heading, "   0  0.0E+00    0   1.750000E+00  2.0E+00"}));
  EXPECT_EQ(f.state.print_lines, 1);
  EXPECT_EQ(f.state.summary_lines, 1);
}

TEST(QpLog, LineFieldsLettersAndModuli) {
  unit_capture full(print_unit), brief(summary_unit);
  log_fixture f;
  f.iter = 12345;               // shown as 2345
  f.jdel = -2;                  // an artificial constraint: nz - nzr + 1 with "A"
  f.jadd = 5;                   // row 2 of A, now an equality: "E"
  f.nz = 10003, f.nzr = 10001;  // Zr shown mod 10000; Art = nz - nzr
  f.nfree = 2, f.nactive = 1, f.nrank = 2;
  f.step = 0.5, f.ninf = 2, f.sinf = 3.25, f.cond_rz = 12.0, f.cond_t = 3.0e-3;
  f.log();
  EXPECT_EQ(f.jdel, 3);
  EXPECT_EQ(full.text(), lines({"2345    3A    5E  5.0E-01    2  3.25000000E+00    1    1    2"
                                "    1  2.0E+00  3.0E-03  1.2E+01"}));
  EXPECT_EQ(brief.text(), lines({"2345  5.0E-01    2   3.250000E+00  2.0E+00"}));

  // A real deletion shows the state it had; a variable added at its upper
  // bound shows "U"; the objective column shows the objective once feasible.
  full.clear();
  f.nz = 3, f.nzr = 1, f.jdel = 4, f.del_state = 1, f.jadd = 3, f.ninf = 0;
  f.log();
  EXPECT_EQ(f.jdel, 4);
  EXPECT_EQ(full.text(), lines({"2345    4L    3U  5.0E-01    0  1.75000000E+00    1    1    2"
                                "    1  2.0E+00  3.0E-03  1.2E+01"}));
}

TEST(QpLog, HeadingsByPrintLevelAndLineCount) {
  log_fixture f;
  f.iter = 7;
  {
    // Level 4: nothing at all.
    unit_capture full(print_unit), brief(summary_unit);
    f.print_level = 4;
    f.log();
    EXPECT_EQ(full.text(), "");
    EXPECT_EQ(brief.text(), "");
  }
  {
    // Levels 5 to 14 after iteration 0: lines only, until a counter reaches
    // 50000.
    unit_capture full(print_unit), brief(summary_unit);
    f.print_level = 14;
    f.state.print_lines = 49999;
    f.state.summary_lines = 49999;
    f.log();
    EXPECT_EQ(full.text().find("Itn"), std::string::npos);
    EXPECT_EQ(brief.text().find("Itn"), std::string::npos);
    EXPECT_EQ(f.state.print_lines, 50000);
    full.clear(), brief.clear();
    f.log();
    EXPECT_EQ(full.text().rfind(" \n \n" + full_heading + "\n", 0), 0u);
    EXPECT_EQ(brief.text().rfind(" \n \n" + short_heading + "\n", 0), 0u);
    EXPECT_EQ(f.state.print_lines, 1);
    EXPECT_EQ(f.state.summary_lines, 1);
  }
  {
    // Level 15: the iteration block and the heading before every full line;
    // the short line keeps its own rule.
    unit_capture full(print_unit), brief(summary_unit);
    f.print_level = 15;
    f.log("FP problem");
    EXPECT_EQ(full.text(),
              lines({" ", " ", " FP iteration    7", " =================", " ", " ",
                     full_heading,
                     "   7    0     0   0.0E+00    0  1.75000000E+00    0    0    3    0"
                     "  2.0E+00  1.0E+00"}));
    EXPECT_EQ(brief.text(), lines({"   7  0.0E+00    0   1.750000E+00  2.0E+00"}));
  }
}

TEST(QpLog, UnitChoices) {
  log_fixture f;
  {
    // One unit for both: the full lines only.
    unit_capture full(print_unit);
    f.state.summary_unit = print_unit;
    f.log();
    EXPECT_EQ(full.text(),
              lines({" ", " ", full_heading,
                     "   0    0     0   0.0E+00    0  1.75000000E+00    0    0    3    0"
                     "  2.0E+00  1.0E+00"}));
  }
  {
    // No print unit (short lines only), even at listing levels.
    unit_capture brief(summary_unit);
    f.state.print_unit = -1;
    f.state.summary_unit = summary_unit;
    f.print_level = 30;
    f.log();
    EXPECT_EQ(brief.text(),
              lines({" ", " ", short_heading, "   0  0.0E+00    0   1.750000E+00  2.0E+00"}));
  }
}

TEST(QpLog, ListingsOfValuesAndFactorDiagonals) {
  unit_capture full(print_unit), brief(summary_unit);
  log_fixture f;
  f.print_level = 30;
  f.iter = 3;
  f.nactive = 1, f.nfree = 3, f.nz = 2, f.nzr = 2, f.nrank = 3;
  f.t[2 * 3 + 0] = -1.25;  // T(1, nz + 1): the anti-diagonal of a 1 x 1 T
  f.log("LS");
  EXPECT_EQ(full.text(),
            lines({" ", " ", " LS iteration    3", " =================", " ", " ",
                   full_heading + "  Cond Rz",
                   "   3    0     0   0.0E+00    0  1.75000000E+00    0    1    0    2"
                   "  2.0E+00  1.0E+00  1.0E+00",
                   " ", " Values and status of the LS constraints",
                   " " + std::string(39, '-'), " ", " Variables...",
                   "    1.500000E+00    1  -2.000000E+00    0   0.000000E+00    2",
                   " ", " General linear constraints...",
                   "    2.500000E-01    0   3.000000E+00    3",
                   " ", " Diagonals of LS working set factor T",
                   "  -1.250000E+00",
                   " ", " Diagonals of LS triangle R",
                   "   2.000000E+00   4.000000E+00   8.000000E+00",
                   " ", " ", " " + std::string(95, '-')}));
}

TEST(QpLog, ValueListingWrapsAfterFivePairs) {
  unit_capture full(print_unit);
  log_fixture f;
  f.x = {1, 2, 3, 4, 5, 6};
  f.istate = {0, 0, 0, 0, 0, 1};
  f.print_level = 20;
  f.state.summary_unit = -1;
  f.ax.clear();
  f.var_perm = {1, 2, 3, 4, 5, 6};
  f.iter = 1, f.nfree = 6, f.nz = 6;
  f.log("FP");
  const std::string text = full.text();
  EXPECT_NE(text.find(" Variables...\n"
                      "    1.000000E+00    0   2.000000E+00    0   3.000000E+00    0"
                      "   4.000000E+00    0   5.000000E+00    0\n"
                      "    6.000000E+00    1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("General linear"), std::string::npos);
  EXPECT_EQ(text.find("Diagonals"), std::string::npos);
}

// Inputs of the table rows below; all tolerances 1e-6, inf_bound 1e20.
struct table_rows {
  int n, num_lin_con;
  std::vector<int> istate;
  std::vector<double> bl, bu, clamda, values;
};

std::string table(const table_rows& t, int print_level) {
  const int ntot = static_cast<int>(t.istate.size());
  const std::vector<double> tol(t.istate.size(), 1.0e-6);
  unit_capture out(summary_unit);
  solution_table(print_level, t.n, t.num_lin_con, 1.0e20, false, {}, {t.istate.data(), ntot},
                 {t.bl.data(), ntot}, {t.bu.data(), ntot}, {t.clamda.data(), ntot},
                 {tol.data(), ntot}, {t.values.data(), ntot}, summary_unit);
  return out.text();
}

std::string heading(const char* kind) {
  return std::string(" ") + kind +
         " State     Value       Lower Bound   Upper Bound    Lagr Mult   Slack";
}

TEST(SolutionTable, BoundedLeastSquaresGolden) {
  // min 1/2 ||x - (2, -3)||^2 on 0 <= x <= 1: x = (1, 0), multipliers -1
  // (upper bound) and 3 (lower bound).
  const table_rows rows{2, 0, {2, 1}, {0, 0}, {1, 1}, {-1, 3}, {1, 0}};
  EXPECT_EQ(table(rows, 1),
            lines({" ", " ", heading("Varbl"), " ",
                   " V   1    UL    1.00000           .         1.00000      -1.000         .",
                   " V   2    LL    0.00000E+00       .         1.00000       3.000         ."}));
}

TEST(SolutionTable, KeysNoneAndDotsOverEveryKindOfRow) {
  const double big = 1.0e20;
  const table_rows rows{
      2,
      2,
      {3, 0, 0, -2, 2},
      {0, 0, -big, 0, -big},
      {0, 1, big, 5, 3},
      {0, 0, 0, 0, -0.25},
      {0, 1e-7, 2.5, -0.5, 3}};
  const std::string text = table(rows, 10);
  EXPECT_EQ(text,
            lines({" ", " ", heading("Varbl"), " ",
                   // fixed at 0 with no multiplier: dots and key A
                   " V   1  A EQ    0.00000E+00       .             .             .         .",
                   // free within tolerance of a bound: key D
                   " V   2  D FR    1.00000E-07       .         1.00000           ."
                   "       1.000E-07",
                   " ", " ", heading("L Con"), " ",
                   // a free row: None twice, nothing after
                   " L   1    FR    2.50000          None          None",
                   // below its lower bound: key I, slack negative
                   " L   2  I --  -0.500000           .         5.00000           .     -0.5000",
                   " ", " ", heading("N Con"), " ",
                   " N   1    UL    3.00000          None       3.00000     -0.2500         ."}));
}

TEST(SolutionTable, WrittenOnlyAtLevelOneOrFromTen) {
  const table_rows rows{1, 0, {0}, {0}, {1}, {0}, {0.5}};
  for (int level : {0, 2, 5, 9}) EXPECT_EQ(table(rows, level), "") << level;
  for (int level : {1, 10, 30}) EXPECT_NE(table(rows, level), "") << level;
}

}  // namespace
}  // namespace zol
