// The major-iteration log (headings, full and short lines, flags, line
// counters, listings) and the violation measure.

#include "numlib/nlp/sqp_log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numlib/services/units.hpp"
#include "tests/nlp/unit_lines.hpp"

namespace zol {
namespace {

using nlp_test::lines_of;

constexpr int summary = 15;
constexpr int full = 16;

// A problem of 4 variables, one linear row and, when nlin, one nonlinear row,
// with the arrays the listings read.
struct log_fixture {
  int n = 4;
  int num_lin_con = 1;
  int num_nlin_con = 1;
  std::vector<int> istate = {0, 1, 2, 3, 1, -2};
  std::vector<double> x = {1.0, 2.0, 3.0, 4.0};
  std::vector<double> lin_ax = {5.0};
  std::vector<double> con_f = {6.0};
  std::vector<double> nlin_viol = {3.0};
  std::vector<double> r = std::vector<double>(16, 0.0);
  std::vector<double> t = std::vector<double>(16, 0.0);
  solver_state state;
  nlp_options opts;
  major_flags flags;
  major_log_line line;

  explicit log_fixture(bool nlin) {
    if (!nlin) {
      num_nlin_con = 0;
      istate.pop_back();
    }
    for (int j = 0; j < 4; ++j) r[static_cast<std::size_t>(j * 5)] = j + 1.0;
    state.print_unit = full;
    state.summary_unit = summary;
    opts.penalty_norm = 2.0;
    opts.penalty_scale = 0.5;
    line.iter_entry = 1001;
    line.iter = 1001;
    line.minor_iter = 2;
    line.alfa = 1.0;
    line.nfun = 1003;
    line.merit = 1.25;
    line.obj_f = 1.5;
    line.norm_gz = 2.5e-3;
    line.viol_norm = 1.5e-7;
    line.nz = 1002;
    line.nfree = 3;
    line.nactive = 2;
    line.lin_active = 1;
    line.nlin_active = 1;
    line.cond_h = 1.7976931348623157e308;
    line.cond_hz = 1.0e-100;
    line.cond_t = 0.0;
    line.tiny_step = false;
    line.good_gz = true;
    line.feasible = true;
  }

  void log(int major_print_level, int minor_print_level = 0) {
    sqp_log(line, flags, major_print_level, minor_print_level, n, num_lin_con, num_nlin_con,
            vec_view<const int>(istate.data(), static_cast<int>(istate.size())),
            const_vector_view(lin_ax.data(), num_lin_con),
            const_vector_view(con_f.data(), num_nlin_con), const_matrix_view(r.data(), 4, 4, 4),
            const_matrix_view(t.data(), 4, 4, 4),
            const_vector_view(nlin_viol.data(), num_nlin_con), const_vector_view(x.data(), n),
            state, opts);
  }
};

// The headings of the text, each after two empty records.
const std::string head_full_nlin =
    "  Maj  Mnr    Step Nfun  Merit Function Norm Gz  Violtn   Nz  Bnd  Lin  Nln Penalty  Cond H "
    "Cond Hz  Cond T Conv";
const std::string head_full =
    "  Maj  Mnr    Step Nfun       Objective Norm Gz   Nz  Bnd  Lin  Cond H Cond Hz  Cond T Conv";
const std::string head_short_nlin = "  Maj  Mnr    Step Merit Function Norm Gz  Violtn Cond Hz";
const std::string head_short = "  Maj  Mnr    Step      Objective Norm Gz Cond Hz";

// The lines of the fixture with flag 3 set: counts mod 1000, E8.1 with
// exponents of three digits in place of "E", Conv in the order tiny step,
// good reduced gradient, feasible.
const std::string line_full_nlin = "    1"            // Maj 1001
                                   "    2"            // Mnr
                                   " 1.0E+00"         // Step
                                   "    3"            // Nfun 1003
                                   "  1.25000000E+00" // Merit Function
                                   " 2.5E-03"         // Norm Gz
                                   " 1.5E-07"         // Violtn
                                   "    2"            // Nz 1002
                                   "    1"            // Bnd = 4 - 3
                                   "    1"            // Lin
                                   "    1"            // Nln
                                   " 1.0E+00"         // Penalty = 2.0 x 0.5
                                   " 1.8+308"         // Cond H
                                   " 1.0-100"         // Cond Hz
                                   " 0.0E+00"         // Cond T
                                   " F TT"            // Conv
                                   "  C";             // flags, trailing blanks removed
const std::string line_full = "    1    2 1.0E+00    3  1.25000000E+00 2.5E-03"
                              "    2    1    1 1.8+308 1.0-100 0.0E+00 F TT  C";
const std::string line_short_nlin = "    1    2 1.0E+00   1.250000E+00 2.5E-03 1.5E-07 1.0-100    C";
const std::string line_short = "    1    2 1.0E+00   1.250000E+00 2.5E-03 1.0-100    C";

TEST(SqpLog, FullAndShortLinesWithTheirHeadings) {
  for (bool nlin : {true, false}) {
    SCOPED_TRACE(nlin ? "nonlinear" : "no nonlinear");
    log_fixture f(nlin);
    f.flags.set(flag_central_diff);
    unit_capture out_full(full);
    unit_capture out_short(summary);
    f.log(5);
    EXPECT_EQ(lines_of(out_full.text()),
              (std::vector<std::string>{" ", " ", nlin ? head_full_nlin : head_full,
                                        nlin ? line_full_nlin : line_full}));
    EXPECT_EQ(lines_of(out_short.text()),
              (std::vector<std::string>{" ", " ", nlin ? head_short_nlin : head_short,
                                        nlin ? line_short_nlin : line_short}));
    EXPECT_EQ(f.state.print_lines, 1);
    EXPECT_EQ(f.state.summary_lines, 1);
  }
}

TEST(SqpLog, LinesSpanTheirWidthsWithEveryFlagSet) {
  const struct {
    bool nlin;
    std::size_t full, short_;
  } cases[] = {{true, 117, 64}, {false, 96, 56}};
  for (const auto& k : cases) {
    log_fixture f(k.nlin);
    for (int p = 1; p <= 5; ++p) f.flags.set(static_cast<major_flag>(p));
    unit_capture out_full(full);
    unit_capture out_short(summary);
    f.log(5);
    const std::vector<std::string> lf = lines_of(out_full.text());
    const std::vector<std::string> ls = lines_of(out_short.text());
    ASSERT_EQ(lf.size(), 4u);
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_EQ(lf[2].size(), k.full - 5);  // the heading stops before the flags
    EXPECT_EQ(lf[3].size(), k.full);
    EXPECT_EQ(ls[3].size(), k.short_);
    EXPECT_EQ(lf[3].substr(k.full - 5), "MICLR");
    EXPECT_EQ(ls[3].substr(k.short_ - 7), "  MICLR");
  }
}

TEST(SqpLog, CountsAreShownModulo1000) {
  log_fixture f(false);
  f.line.iter = 1000;
  f.line.iter_entry = 1000;
  f.line.minor_iter = 1000;
  f.line.nfun = 2000;
  f.line.nz = 1000;
  f.line.nfree = 0;  // Bnd = n - nfree is not reduced
  unit_capture out_full(full);
  unit_capture out_short(summary);
  f.log(5);
  const std::vector<std::string> lf = lines_of(out_full.text());
  const std::vector<std::string> ls = lines_of(out_short.text());
  ASSERT_EQ(lf.size(), 4u);
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(lf[3].substr(0, 23), "    0    0 1.0E+00    0");
  EXPECT_EQ(lf[3].substr(47, 10), "    0    4");  // Nz, Bnd
  EXPECT_EQ(ls[3].substr(0, 18), "    0    0 1.0E+00");
}

TEST(SqpLog, OneUnitOrTheOther) {
  // With lt80_char the full lines are off: only the short line and its
  // heading, and no listing even at print level 30.
  log_fixture f(true);
  f.state.print_unit = -1;
  unit_capture out_short(summary);
  f.log(30);
  EXPECT_EQ(lines_of(out_short.text()).size(), 4u);
  EXPECT_EQ(f.state.print_lines, 0);

  // The same unit for both: only the full line.
  log_fixture g(true);
  g.state.summary_unit = full;
  unit_capture out_full(full);
  g.log(5);
  EXPECT_EQ(lines_of(out_full.text()),
            (std::vector<std::string>{" ", " ", head_full_nlin, line_full_nlin.substr(0, 112)}));
  EXPECT_EQ(g.state.summary_lines, 0);

  // Below print level 5 nothing at all.
  log_fixture h(true);
  unit_capture quiet_full(full);
  unit_capture quiet_short(summary);
  h.log(4);
  EXPECT_EQ(quiet_full.text(), "");
  EXPECT_EQ(quiet_short.text(), "");
}

TEST(SqpLog, HeadingsRepeatByTheSharedLineCounters) {
  log_fixture f(false);
  unit_capture out_full(full);
  unit_capture out_short(summary);
  f.log(5);  // first line of the solve: headings
  f.line.iter = f.line.iter_entry + 1;
  f.log(5);  // no headings
  EXPECT_EQ(lines_of(out_full.text()).size(), 5u);
  EXPECT_EQ(lines_of(out_short.text()).size(), 5u);
  EXPECT_EQ(f.state.print_lines, 2);
  EXPECT_EQ(f.state.summary_lines, 2);

  // Lines another log wrote count too: at 49999 no heading, at 50000 one,
  // and the counter starts again.
  out_full.clear();
  out_short.clear();
  f.state.print_lines = 49999;
  f.state.summary_lines = 50000;
  f.log(5);
  EXPECT_EQ(lines_of(out_full.text()).size(), 1u);
  EXPECT_EQ(lines_of(out_short.text()).size(), 4u);
  EXPECT_EQ(f.state.print_lines, 50000);
  EXPECT_EQ(f.state.summary_lines, 1);
  out_full.clear();
  f.log(5);
  EXPECT_EQ(lines_of(out_full.text()).size(), 4u);
  EXPECT_EQ(f.state.print_lines, 1);

  // With QP output in between, both headings come every iteration.
  out_full.clear();
  out_short.clear();
  f.log(5, 1);
  EXPECT_EQ(lines_of(out_full.text()).size(), 4u);
  EXPECT_EQ(lines_of(out_short.text()).size(), 4u);
}

TEST(SqpLog, FlagsShowAsTheLoopSetsThem) {
  // Iteration 1: the QP subproblem was infeasible ('I', set before the
  // line) and differences switched to central ('C'); after the line the
  // update is skipped ('M'), the step is long ('L') and r is reset ('R').
  // Those three show on the next line; 'C' stays.
  log_fixture f(false);
  unit_capture out_short(summary);
  f.flags.set(flag_qp_infeasible);
  f.flags.set(flag_central_diff);
  f.log(5);
  EXPECT_EQ(f.flags.view(), "  C  ");
  f.flags.set(flag_update_skipped);
  f.flags.set(flag_long_step);
  f.flags.set(flag_hess_reset);
  f.line.iter += 1;
  f.log(5);
  f.line.iter += 1;
  f.log(5);
  const std::vector<std::string> lines = lines_of(out_short.text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].substr(49), "   IC");
  EXPECT_EQ(lines[4].substr(49), "  M CLR");
  EXPECT_EQ(lines[5].substr(49), "    C");
}

TEST(SqpLog, ListingAtPrintLevelThirty) {
  log_fixture f(true);
  f.line.nactive = 2;
  f.line.nz = 1;
  // T is reverse-triangular: with nactive = 2 and nz = 1 its diagonal is
  // t(2, 2), t(1, 3).
  f.t[1 + 1 * 4] = 7.0;
  f.t[0 + 2 * 4] = 8.0;
  f.line.alfa = 0.0;
  unit_capture out_full(full);
  unit_capture out_short(summary);
  f.log(30);
  const std::vector<std::string> expected = {
      " ",
      " ",
      " Major iteration 1001",
      " ====================",
      " ",
      " ",
      head_full_nlin,
      "    1    2 0.0E+00    3  1.25000000E+00 2.5E-03 1.5E-07    1    1    1    1 1.0E+00 "
      "1.8+308 1.0-100 0.0E+00 F TT",
      " ",
      " Nonlinear objective value =    1.500000E+00"
      "   Norm of the nonlinear constraint violations =    3.000000E+00",
      " ",
      " Values of the constraints and their predicted status",
      " ----------------------------------------------------",
      " ",
      " Variables",
      "    1.000000E+00   0   2.000000E+00   1   3.000000E+00   2   4.000000E+00   3",
      " ",
      " General linear constraints",
      "    5.000000E+00   1",
      " ",
      " Nonlinear constraints",
      "    6.000000E+00  -2",
      " ",
      " Diagonals of  T  =",
      "   7.000000E+00   8.000000E+00",
      " ",
      " Diagonals of  R  =",
      "   1.000000E+00   2.000000E+00   3.000000E+00   4.000000E+00",
      " ========================================================================================="
      "",
      " ",
      " ",
  };
  EXPECT_EQ(lines_of(out_full.text()), expected);
  EXPECT_EQ(lines_of(out_short.text()).size(), 4u);
}

TEST(SqpLog, ListingsWrapAfterFiveItems) {
  // Six variables: five pairs on the first line, one on the second; at
  // level 20 no diagonals.
  log_fixture f(false);
  f.n = 6;
  f.x = {1, 2, 3, 4, 5, 6};
  f.istate = {0, 0, 0, 0, 0, 1, 1};
  f.r = std::vector<double>(36, 0.0);
  unit_capture out_full(full);
  sqp_log(f.line, f.flags, 20, 0, 6, 1, 0, vec_view<const int>(f.istate.data(), 7),
          const_vector_view(f.lin_ax.data(), 1), const_vector_view(), const_matrix_view(f.r.data(), 6, 6, 6),
          const_matrix_view(f.t.data(), 4, 4, 4), const_vector_view(),
          const_vector_view(f.x.data(), 6), f.state, f.opts);
  const std::vector<std::string> lines = lines_of(out_full.text());
  // Title (4), heading (3, repeated at level 20), line, objective (2),
  // status title (3), variables (2 + 2), linear (2 + 1), rule (3).
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[9], " Nonlinear objective value =    1.500000E+00");
  EXPECT_EQ(lines[14], " Variables");
  EXPECT_EQ(lines[15],
            "    1.000000E+00   0   2.000000E+00   0   3.000000E+00   0   4.000000E+00   0"
            "   5.000000E+00   0");
  EXPECT_EQ(lines[16], "    6.000000E+00   1");
  EXPECT_EQ(lines[20], " " + std::string(89, '='));
}

// The violation measure over variables, linear and nonlinear rows.
struct violations {
  double norm = 0.0, largest = 0.0;
  int index = 0, count = 0;
  std::vector<double> res;
};

violations measure(int n, int num_lin_con, int num_nlin_con, const std::vector<int>& istate,
                   const std::vector<double>& bl, const std::vector<double>& bu,
                   const std::vector<double>& x, const std::vector<double>& lin_ax,
                   const std::vector<double>& con_f, double tol) {
  const int ntot = n + num_lin_con + num_nlin_con;
  violations v;
  v.res.assign(static_cast<std::size_t>(ntot), -99.0);
  std::vector<double> feas_tol(static_cast<std::size_t>(ntot), tol);
  sqp_violations(n, num_lin_con, num_nlin_con, vec_view<const int>(istate.data(), ntot), 1.0e20,
                 v.norm, v.largest, v.index, v.count, const_vector_view(lin_ax.data(), num_lin_con),
                 const_vector_view(bl.data(), ntot), const_vector_view(bu.data(), ntot),
                 const_vector_view(con_f.data(), num_nlin_con),
                 const_vector_view(feas_tol.data(), ntot), const_vector_view(x.data(), n),
                 vector_view(v.res.data(), ntot));
  return v;
}

TEST(SqpViolations, ResidualsCountsAndNorm) {
  const double inf = 1.0e20;
  const double tol = 1.0e-6;
  // 1: variable inside its bounds, free.
  // 2: variable below its lower bound by 1 (counted).
  // 3: variable above its upper bound by 2 (counted).
  // 4: variable in the working set at its lower bound but 0.5 above it
  //    (counted, residual bl - v).
  // 5: variable outside its lower bound by less than its tolerance: no
  //    residual, not counted.
  // 6: linear row with infinite bounds, free.
  // 7: nonlinear row outside its lower bound by less than its tolerance:
  //    residual kept, not counted.
  // 8: nonlinear row above its upper bound by 3 (counted).
  // 9: nonlinear row at its upper bound, state 2, exactly on it.
  const std::vector<double> bl = {0.0, 0.0, 0.0, 0.0, 0.0, -inf, 1.0, -inf, -inf};
  const std::vector<double> bu = {1.0, 1.0, 1.0, 1.0, 1.0, inf, 2.0, 0.0, 4.0};
  const std::vector<int> istate = {0, 0, 0, 1, 0, 0, 0, 0, 2};
  const std::vector<double> x = {0.5, -1.0, 3.0, 0.5, -1.0e-7};
  const std::vector<double> lin_ax = {7.0};
  const std::vector<double> con_f = {1.0 - 4.0e-7, 3.0, 4.0};
  const violations v = measure(5, 1, 3, istate, bl, bu, x, lin_ax, con_f, tol);
  EXPECT_EQ(v.res, (std::vector<double>{0.0, 1.0, -2.0, -0.5, 0.0, 0.0, bl[6] - con_f[0], -3.0,
                                        0.0}));
  EXPECT_EQ(v.count, 4);
  EXPECT_EQ(v.index, 8);
  EXPECT_EQ(v.largest, 3.0);
  EXPECT_NEAR(v.norm, std::sqrt(1.0 + 4.0 + 0.25 + 16.0e-14 + 9.0), 1.0e-14);
}

TEST(SqpViolations, StatesChooseTheResidualWithinTheBounds) {
  // One variable at 0.5 within [0, 1] in each state: 0 gives 0; 1 and -2
  // the lower bound; -1, 2, 3 and 4 the upper bound. Both sides are 0.5
  // away, so every non-free state counts.
  const struct {
    int state;
    double res;
  } cases[] = {{0, 0.0}, {1, -0.5}, {-2, -0.5}, {-1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    const violations v = measure(1, 0, 0, {k.state}, {0.0}, {1.0}, {0.5}, {}, {}, 1.0e-6);
    EXPECT_EQ(v.res[0], k.res);
    EXPECT_EQ(v.count, k.state == 0 ? 0 : 1);
  }
  // Ties: the first index of the largest residual.
  const violations v =
      measure(3, 0, 0, {0, 0, 0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {2.0, -1.0, 0.5}, {}, {}, 0.0);
  EXPECT_EQ(v.index, 1);
  EXPECT_EQ(v.largest, 1.0);
}

}  // namespace
}  // namespace zol
