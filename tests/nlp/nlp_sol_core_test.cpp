// zol_nlp_sol around its core, with a stand-in for the SQP core: what the
// core receives (bounds, placeholders, work length, warm-start states), the
// report of each core status, and the copy-back of counts, states and
// multipliers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "tests/nlp/report_text.hpp"

namespace zol {
namespace {

using namespace nlp_test;
using nlp_internal::scoped_sqp_core;
using nlp_internal::sqp_call;

// Returns f = 1 at any x and never writes a gradient, so every solve here that evaluates the
// objective ends with obj_f equal to 1.
void objective(int, const_vector_view, int&, double& f, vector_view*) { f = 1.0; }

// The value that absent variable bounds become (plus or minus), and the default control.inf_bound,
// as AbsentArgumentsTakeTheirDefaults checks.
const double inf_bound = 9.9999e19;

// The arguments one call handed to the core, kept for inspection.
struct seen_call {
  bool called = false;
  int n = 0, num_lin_con = 0, num_nlin_con = 0, inform = 0;
  bool cold_start = false, obj_deriv = false, con_deriv = false;
  std::vector<double> bl, bu, clamda, r;
  std::vector<int> istate;
  int a_rows = 0, a_cols = 0, con_f_size = 0, con_jac_rows = 0, con_jac_cols = 0;
  int r_rows = 0, r_cols = 0, obj_grad_size = 0, lwork = 0;
  nlp_cntrl control{};
  const nlp_cntrl* control_address = nullptr;

  // The views are indexed from 1 up to size(), so each vector is copied with 1-based indices into
  // a 0-based std::vector; seen.bl[0] is c.bl(1).
  void take(const sqp_call& c) {
    called = true;
    n = c.n;
    num_lin_con = c.num_lin_con;
    num_nlin_con = c.num_nlin_con;
    inform = c.inform;
    cold_start = c.cold_start;
    obj_deriv = c.obj_deriv;
    con_deriv = c.con_deriv;
    for (int i = 1; i <= c.bl.size(); ++i) bl.push_back(c.bl(i));
    for (int i = 1; i <= c.bu.size(); ++i) bu.push_back(c.bu(i));
    for (int i = 1; i <= c.clamda.size(); ++i) clamda.push_back(c.clamda(i));
    for (int i = 1; i <= c.istate.size(); ++i) istate.push_back(c.istate(i));
    // r is copied column by column, so seen.r holds the n x n factor in column-major order, 16
    // entries for n = 4.
    for (int j = 1; j <= c.r.cols(); ++j)
      for (int i = 1; i <= c.r.rows(); ++i) r.push_back(c.r(i, j));
    a_rows = c.a.rows();
    a_cols = c.a.cols();
    con_f_size = c.con_f.size();
    con_jac_rows = c.con_jac.rows();
    con_jac_cols = c.con_jac.cols();
    r_rows = c.r.rows();
    r_cols = c.r.cols();
    obj_grad_size = c.obj_grad.size();
    lwork = c.work.size();
    // Both the record's contents and its address are kept: the contents for field checks, the
    // address to compare with the caller's record.
    control = *c.control;
    control_address = c.control;
  }
};

// The programs' call: bounds on the variables, zero nonlinear constraints
// with a con_fun, no derivatives, the control record, no error record.
TEST(NlpSolCore, TheProgramsCallReachesTheCoreWithItsArguments) {
  nlp_cntrl control;
  zol_nlp_cntrl_init(control);
  control.list = 0;
  control.unit = 15;
  control.major_iter_lim = 1000;
  control.optim_tol = 1.0e-4;
  std::vector<double> curs(4, 0.0), x_lower(4, -2.5), x_upper(4, 2.5);
  bool con_fun_called = false;
  auto con_fun = [&](int, const_vector_view, int&, vec_view<const int>, vector_view, matrix_view) {
    con_fun_called = true;
  };
  seen_call seen;
  // The lambda receives the sqp_call the solver builds, records it, and acts as the core by
  // calling the procedures it was given.
  scoped_sqp_core core([&](sqp_call& c) {
    seen.take(c);
    int stop = 0;
    (*c.con_fun)(1, c.x, stop, {}, c.con_f, c.con_jac);
    double f = 0.0;
    (*c.obj_fun)(1, c.x, stop, f, nullptr);
    c.x(2) = 1.5;  // the core writes x and obj_f itself
    *c.obj_f = f;
    c.inform = 0;
  });
  double obj_f = 0.0;
  unit_capture out(6);
  zol_nlp_sol(objective, curs, obj_f,
              {.obj_deriv = false, .x_lower = x_lower, .x_upper = x_upper, .num_nlin_con = 0,
               .con_fun = con_fun, .con_deriv = false, .control = &control});
  EXPECT_EQ(out.text(), "");  // success is silent
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.n, 4);
  EXPECT_EQ(seen.num_lin_con, 0);
  EXPECT_EQ(seen.num_nlin_con, 0);
  // The core is entered with inform 1, so each replacement core here sets its own status before
  // returning.
  EXPECT_EQ(seen.inform, 1);
  EXPECT_TRUE(seen.cold_start);
  EXPECT_FALSE(seen.obj_deriv);
  EXPECT_FALSE(seen.con_deriv);
  EXPECT_EQ(seen.bl, std::vector<double>(4, -2.5));
  EXPECT_EQ(seen.bu, std::vector<double>(4, 2.5));
  EXPECT_EQ(seen.a_rows, 1);  // the 1 x 1 placeholder
  EXPECT_EQ(seen.con_f_size, 0);  // placeholders of size 0
  EXPECT_EQ(seen.con_jac_rows, 0);
  // With zero nonlinear rows the Jacobian still has n = 4 columns.
  EXPECT_EQ(seen.con_jac_cols, 4);
  // r is n x n and zero on a cold start.
  EXPECT_EQ(seen.r_rows, 4);
  EXPECT_EQ(seen.r, std::vector<double>(16, 0.0));
  EXPECT_EQ(seen.obj_grad_size, 4);
  // 80 = 20 n with n = 4, the first work-length case in TheWorkLengthOfTheThreeCases.
  EXPECT_EQ(seen.lwork, 80);
  EXPECT_TRUE(con_fun_called);  // the caller's con_fun, not the dummy
  EXPECT_EQ(seen.control.unit, 15);
  EXPECT_EQ(seen.control.major_iter_lim, 1000);
  EXPECT_NE(seen.control_address, &control);  // a private copy
  EXPECT_EQ(curs[1], 1.5);
  EXPECT_EQ(obj_f, 1.0);
}

TEST(NlpSolCore, AbsentArgumentsTakeTheirDefaults) {
  std::vector<double> x(2, 0.0);
  seen_call seen;
  scoped_sqp_core core([&](sqp_call& c) {
    seen.take(c);
    c.inform = 0;
  });
  double f = 0.0;
  // No options at all: every argument takes its default.
  zol_nlp_sol(objective, x, f);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.bl, std::vector<double>(2, -inf_bound));
  EXPECT_EQ(seen.bu, std::vector<double>(2, inf_bound));
  EXPECT_TRUE(seen.cold_start);
  EXPECT_TRUE(seen.obj_deriv);
  EXPECT_TRUE(seen.con_deriv);
  EXPECT_EQ(seen.con_f_size, 1);  // one element each without num_nlin_con and con_fun
  EXPECT_EQ(seen.con_jac_rows * seen.con_jac_cols, 1);
  EXPECT_EQ(seen.istate, std::vector<int>(2, 0));
  // These fields are compared with the literal values the default control record carries.
  EXPECT_EQ(seen.control.marker, 0xDAC6AC46u);
  EXPECT_EQ(seen.control.inf_bound, inf_bound);
  EXPECT_EQ(seen.control.major_iter_lim, -3978);
}

TEST(NlpSolCore, BoundsAreAssembledByConstraintKind) {
  // a is read with leading dimension 3, so its rows are (1, 4), (2, 5) and (3, 6).
  std::vector<double> x(2, 0.0), a = {1, 2, 3, 4, 5, 6};  // 3 x 2 by columns
  std::vector<double> lin_lower = {-1, -2, -3}, nlin_upper = {7, 8};
  std::vector<double> xu = {5, 6};
  seen_call seen;
  scoped_sqp_core core([&](sqp_call& c) {
    seen.take(c);
    c.inform = 0;
  });
  double f = 0.0;
  zol_nlp_sol(objective, x, f,
              {.x_upper = xu, .a = const_matrix_view(a.data(), 3, 2, 3), .lin_lower = lin_lower,
               .num_nlin_con = 2, .con_fun = con_fun_dummy, .nlin_upper = nlin_upper});
  // Bounds are laid out as the n variables, then the linear rows, then the nonlinear rows: 2 + 3 +
  // 2 = 7 entries, with each side not given set to minus or plus inf_bound.
  const double m = -inf_bound;
  EXPECT_EQ(seen.bl, (std::vector<double>{m, m, -1, -2, -3, m, m}));
  EXPECT_EQ(seen.bu, (std::vector<double>{5, 6, inf_bound, inf_bound, inf_bound, 7, 8}));
  EXPECT_EQ(seen.a_rows, 3);
  EXPECT_EQ(seen.con_f_size, 2);
  EXPECT_EQ(seen.con_jac_rows, 2);
  EXPECT_EQ(seen.con_jac_cols, 2);
}

TEST(NlpSolCore, TheWorkLengthOfTheThreeCases) {
  // The expected lengths work out to 60, 100, 133 and 114 for the four cases.
  const struct {
    int n, num_lin_con, num_nlin_con, lwork;
  } cases[] = {
      {3, 0, 0, 60},                                    // 20n
      {3, 2, 0, 2 * 9 + 11 * 2 + 60},                   // 2n^2 + 11 lin + 20n
      {3, 2, 1, 2 * 9 + 2 * 3 * 1 + 3 * 22 + 22 + 21},  // nonlinear
      {1, 0, 4, 2 + 8 + 20 + 0 + 84},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.num_lin_con << " " << c.num_nlin_con);
    std::vector<double> x(static_cast<std::size_t>(c.n), 0.0);
    // At least one element, so a.data() points somewhere even without linear rows; a is attached
    // to args only when there are rows.
    std::vector<double> a(static_cast<std::size_t>(std::max(1, c.num_lin_con * c.n)), 0.0);
    nlp_sol_args args;
    if (c.num_lin_con > 0) args.a = const_matrix_view(a.data(), c.num_lin_con, c.n, c.num_lin_con);
    if (c.num_nlin_con > 0) {
      args.num_nlin_con = c.num_nlin_con;
      args.con_fun = con_fun_dummy;
    }
    // Starts at -1, so a case in which the core is never entered fails the comparison.
    int lwork = -1;
    scoped_sqp_core core([&](sqp_call& call) {
      lwork = call.work.size();
      call.inform = 0;
    });
    double f = 0.0;
    zol_nlp_sol(objective, x, f, args);
    EXPECT_EQ(lwork, c.lwork);
  }
}

// Each core status through nlp_exit_codes: the whole printed report, and
// whether the program stops (default error record).
TEST(NlpSolCore, EachCoreStatusIsReportedWithItsCode) {
  const std::vector<std::string> none;
  const struct {
    int status;
    bool printed;
    int code;
    std::vector<std::string> lines;
    bool stops;
  } cases[] = {
      {-2, true, 201, {"User requested termination in con_fun."}, true},
      {-1, true, 201, {"User requested termination in obj_fun."}, true},
      {0, false, 0, {}, false},
      {1, true, 101, {"Optimal solution found, but requested accuracy not achieved."}, false},
      {2, true, 202, {"No feasible point for the linear constraints."}, true},
      {3, true, 203, {"No feasible point for the nonlinear constraints."}, true},
      {4, true, 102, {"Too many major iterations.", "control%major_iter_lim =          50."}, false},
      {5, true, 320, memory_lines(3, 84 + 1000), true},
      {6, true, 204, {"Current point cannot be improved upon."}, true},
      {7, true, 205, {"Large errors found in the derivatives."}, true},
      {8, false, 0, {}, false},
      {-3, false, 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    std::vector<double> x(3, 0.0);
    scoped_sqp_core core([&](sqp_call& call) {
      call.inform = c.status;
      // This 50 is what the status 4 report prints as the iteration limit.
      call.major_iter_lim = 50;  // the limit the core used (the control field is not set)
      // The shortfall appears in the expected status 5 lines as 84 + 1000.
      call.memory_shortfall = 1000;
    });
    double f = 0.0;
    unit_capture out(6);
    // With the default error record, statuses 201 to 205 and 320 end by throwing program_stop; 101
    // and 102 are reported and return, and statuses 0, 8 and -3 print nothing.
    if (c.stops) {
      EXPECT_THROW(zol_nlp_sol(objective, x, f), program_stop);
    } else {
      EXPECT_NO_THROW(zol_nlp_sol(objective, x, f));
    }
    EXPECT_EQ(out.text(), c.printed ? report(c.code, c.lines, c.stops) : "");
  }
}

// Counts, states and multipliers are copied back whatever the status; the
// record shows the failure, which with a raised halt level returns.
TEST(NlpSolCore, OutputsAreCopiedBackAfterTheCore) {
  // Outputs are preset to 9, so an entry left uncopied would show as 9.
  std::vector<double> x(2, 0.0), a(2, 1.0);
  std::vector<int> xs(2, 9), ls(1, 9), ns(2, 9);
  std::vector<double> xlam(2, 9.0), llam(1, 9.0), nlam(2, 9.0);
  int major = -1, minor = -1;
  scoped_sqp_core core([](sqp_call& c) {
    for (int k = 1; k <= c.istate.size(); ++k) {
      c.istate(k) = k;
      c.clamda(k) = 0.5 * k;
    }
    c.iter = 7;
    c.minor_iter = 11;
    c.inform = 6;
  });
  lib_error e;
  // With this record the status 6 failure returns instead of throwing, and its code 204 lands in
  // e.code.
  err_init(e, 1, 3);
  double f = 0.0;
  unit_capture out(6);
  zol_nlp_sol(objective, x, f,
              {.a = const_matrix_view(a.data(), 1, 2, 1), .num_nlin_con = 2,
               .con_fun = con_fun_dummy, .x_state = xs, .lin_state = ls, .nlin_state = ns,
               .x_lambda = xlam, .lin_lambda = llam, .nlin_lambda = nlam,
               .num_major_iter = &major, .num_minor_iter = &minor, .error = &e});
  EXPECT_EQ(out.text(), report(204, {"Current point cannot be improved upon."}, false));
  EXPECT_EQ(e.code, 204);
  EXPECT_EQ(xs, (std::vector<int>{1, 2}));
  EXPECT_EQ(ls, (std::vector<int>{3}));
  EXPECT_EQ(ns, (std::vector<int>{4, 5}));
  EXPECT_EQ(xlam, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(llam, (std::vector<double>{1.5}));
  EXPECT_EQ(nlam, (std::vector<double>{2.0, 2.5}));
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 11);
}

// After an argument error the core is not called and nothing is copied back.
TEST(NlpSolCore, AnArgumentErrorLeavesTheOutputsAlone) {
  // x1 has lower bound 1 above its upper bound 0, the inconsistent pair that yields code 301.
  std::vector<double> x(2, 0.0), xl = {1.0, 0.0}, xu = {0.0, 1.0};
  std::vector<int> xs(2, 9);
  int major = -1;
  bool called = false;
  scoped_sqp_core core([&](sqp_call&) { called = true; });
  lib_error e;
  err_init(e, 4, 4);
  double f = 0.0;
  zol_nlp_sol(objective, x, f,
              {.x_lower = xl, .x_upper = xu, .x_state = xs, .num_major_iter = &major, .error = &e});
  EXPECT_EQ(e.code, 301);
  EXPECT_FALSE(called);
  EXPECT_EQ(xs, (std::vector<int>{9, 9}));
  EXPECT_EQ(major, -1);
}

// A warm start copies the caller's states into istate and reconciles the
// nonlinear states and multipliers with their bounds; a cold start passes
// neither.
TEST(NlpSolCore, AWarmStartReconcilesTheNonlinearStates) {
  // 1e20 is above the default inf_bound of 9.9999e19, so a bound of this size counts as infinite.
  const double big = 1.0e20;
  const struct {
    const char* name;
    int s;
    double lambda, lower, upper;
    int s_out;
    double lambda_out;
  } rows[] = {
      {"state above 3", 5, 2.0, 0.0, 1.0, 0, 0.0},
      {"negative state", -1, 2.0, 0.0, 1.0, 0, 0.0},
      {"free", 0, 3.0, 0.0, 1.0, 0, 0.0},
      {"lower, finite", 1, 2.0, 0.0, 1.0, 1, 2.0},
      {"lower, negative multiplier", 1, -2.0, 0.0, 1.0, 1, 0.0},
      {"lower, infinite", 1, 2.0, -big, 1.0, 0, 0.0},
      {"upper, finite", 2, -2.0, 0.0, 1.0, 2, -2.0},
      {"upper, positive multiplier", 2, 2.0, 0.0, 1.0, 2, 0.0},
      {"upper, infinite", 2, -2.0, 0.0, big, 0, 0.0},
      {"equality", 3, 4.0, 1.0, 1.0, 3, 4.0},
      {"equality on a range keeps the multiplier", 3, 4.0, 0.0, 1.0, 0, 4.0},
  };
  const int m = static_cast<int>(std::size(rows));
  // r is given as a 2 x 2 factor because a warm start takes it as it is.
  std::vector<double> x(2, 0.0), a(2, 1.0), r(4, 0.0), lo, up, nlam;
  // xs and ls take the first three istate slots unchanged; ns is built from the table, one entry
  // per row.
  std::vector<int> xs = {1, 2}, ls = {3}, ns;
  for (const auto& row : rows) {
    ns.push_back(row.s);
    nlam.push_back(row.lambda);
    lo.push_back(row.lower);
    up.push_back(row.upper);
  }
  for (bool cold : {false, true}) {
    SCOPED_TRACE(cold ? "cold" : "warm");
    seen_call seen;
    scoped_sqp_core core([&](sqp_call& c) {
      seen.take(c);
      c.inform = 0;
    });
    double f = 0.0;
    zol_nlp_sol(objective, x, f,
                {.a = const_matrix_view(a.data(), 1, 2, 1), .num_nlin_con = m,
                 .con_fun = con_fun_dummy, .nlin_lower = lo, .nlin_upper = up, .cold_start = cold,
                 .x_state = xs, .lin_state = ls, .nlin_state = ns, .nlin_lambda = nlam,
                 .r = matrix_view(r.data(), 2, 2, 2)});
    // n + linear + nonlinear = 2 + 1 + 11 entries in both the warm and cold runs.
    ASSERT_EQ(seen.istate.size(), static_cast<std::size_t>(3 + m));
    EXPECT_EQ(seen.cold_start, cold);
    if (cold) {
      // A cold start ignores the states and multipliers passed and hands the core all zeros.
      EXPECT_EQ(seen.istate, std::vector<int>(3 + m, 0));
      EXPECT_EQ(seen.clamda, std::vector<double>(3 + m, 0.0));
      continue;
    }
    // The variable and linear states pass through the warm start as given, with no reconciliation
    // against bounds.
    EXPECT_EQ(seen.istate[0], 1);
    EXPECT_EQ(seen.istate[1], 2);
    EXPECT_EQ(seen.istate[2], 3);
    for (int j = 0; j < m; ++j) {
      SCOPED_TRACE(rows[j].name);
      EXPECT_EQ(seen.istate[3 + j], rows[j].s_out);
      EXPECT_EQ(seen.clamda[3 + j], rows[j].lambda_out);
    }
  }
}

}  // namespace
}  // namespace zol
