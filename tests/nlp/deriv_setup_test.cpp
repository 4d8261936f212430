// Derivative set-up: detection of the elements the caller sets, the
// verification reports and their verdicts, and the difference estimates
// of the missing elements.

#include "numlib/nlp/deriv_setup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numlib/nlp/fun_eval.hpp"
#include "numlib/services/units.hpp"
#include "tests/nlp/unit_lines.hpp"

namespace zol {
namespace {

using nlp_test::lines_of;

constexpr int out_unit = 15;
constexpr double inf = 1.0e20;

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l == text) return true;
  }
  return false;
}

// Index of the first line equal to `text`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] == text) return static_cast<int>(k);
  }
  return -1;
}

// A problem for the set-up: the objective and its supplied gradient
// elements, the constraints and their supplied Jacobian elements.
struct setup_problem {
  int n;
  int m;
  std::vector<double> x, bl, bu, con_f, con_jac, jac_work, obj_grad, grad_work, fwd, cen;
  std::vector<int> con_needed;
  std::vector<int> constants;  // the solver's marks: the Jacobian's, then the gradient's
  double obj_f = 0.0;
  double fd_int_max = -1.0;
  int nfun = 0;
  int ngrad = 0;
  nlp_options opts;
  std::function<double(const_vector_view)> f;
  std::function<void(const_vector_view, vector_view)> grad;  // sets the supplied elements
  std::function<double(const_vector_view, int)> c;            // constraint i
  std::function<void(const_vector_view, matrix_view)> jac;    // sets the supplied elements
  int obj_calls = 0;
  int con_calls = 0;
  int stop_obj_at = 0;
  int stop_con_at = 0;
  std::vector<int> obj_first_flags;
  std::vector<std::vector<double>> value_points;  // x of each value-only obj_fun call
  std::vector<std::vector<int>> needed_seen;      // con_needed of each con_fun call

  setup_problem(int n_, int m_, std::vector<double> x0) : n(n_), m(m_), x(std::move(x0)) {
    const auto un = static_cast<std::size_t>(n);
    const auto um = static_cast<std::size_t>(m);
    bl.assign(un, -inf);
    bu.assign(un, inf);
    con_f.assign(um, -1.0);
    con_jac.assign(um * un, 0.0);
    jac_work.assign(um * un, 0.0);
    obj_grad.assign(un, 0.0);
    grad_work.assign(un, 0.0);
    fwd.assign(un, 0.0);
    cen.assign(un, 0.0);
    con_needed.assign(um, 0);
    constants.assign(um * un + un, 0);
    opts.n = n;
    opts.fun_prec = 8.161992717227193e-15;
    opts.major_print_level = 10;
    opts.deriv_level = 3;
    opts.check_level = 0;
    opts.diff_mode = 1;
    opts.start_obj_check = 1;
    opts.stop_obj_check = n;
    opts.start_con_check = 1;
    opts.stop_con_check = n;
    c = [](const_vector_view, int) { return 0.0; };
  }

  obj_fun_type obj_fun() {
    return [this](int first_call, const_vector_view xx, int& stop, double& value,
                  vector_view* g) {
      ++obj_calls;
      obj_first_flags.push_back(first_call);
      value = f(xx);
      if (g != nullptr && grad) grad(xx, *g);
      if (g == nullptr) {
        std::vector<double> p;
        for (int j = 1; j <= xx.size(); ++j) p.push_back(xx(j));
        value_points.push_back(p);
      }
      if (obj_calls == stop_obj_at) stop = 1;
    };
  }

  con_fun_type con_fun() {
    return [this](int, const_vector_view xx, int& stop, vec_view<const int> needed,
                  vector_view cv, matrix_view cj) {
      ++con_calls;
      std::vector<int> seen;
      for (int i = 1; i <= m; ++i) {
        seen.push_back(needed(i));
        if (needed(i) == 1) cv(i) = c(xx, i);
      }
      needed_seen.push_back(seen);
      if (jac) jac(xx, cj);
      if (con_calls == stop_con_at) stop = 1;
    };
  }

  int ld() const { return m > 0 ? m : 1; }
  constant_marks marks() {
    return {mat_view<int>(constants.data(), m, n, ld()), int_vector_view(constants.data() + m * n, n)};
  }

  int setup(int first_call) {
    double xnorm = 0.0;
    for (double v : x) xnorm += v * v;
    return sqp_deriv_setup(
        first_call, nfun, ngrad, n, m, con_fun(), obj_fun(), int_vector_view(con_needed.data(), m),
        inf, std::sqrt(opts.fun_prec), fd_int_max, obj_f, std::sqrt(xnorm),
        const_vector_view(bl.data(), n), const_vector_view(bu.data(), n),
        vector_view(con_f.data(), m), matrix_view(con_jac.data(), m, n, ld()),
        matrix_view(jac_work.data(), m, n, ld()), vector_view(obj_grad.data(), n),
        vector_view(grad_work.data(), n), marks(), vector_view(fwd.data(), n),
        vector_view(cen.data(), n), vector_view(x.data(), n), out_unit, opts);
  }

  double jac_at(int i, int j) const {
    return con_jac[static_cast<std::size_t>((i - 1) + (j - 1) * m)];
  }
  double work_at(int i, int j) const {
    return jac_work[static_cast<std::size_t>((i - 1) + (j - 1) * m)];
  }
};

double sum_of_squares(const_vector_view x) {
  double s = 0.0;
  for (int j = 1; j <= x.size(); ++j) s += (x(j) - j) * (x(j) - j);
  return s;
}

TEST(SqpDerivSetup, TwentyVariablesWithoutGradient) {
  setup_problem p(20, 0, std::vector<double>(20, 0.5));
  p.f = sum_of_squares;
  p.opts.deriv_level = 2;  // no gradient; no nonlinear constraints
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " The user sets      0   out of    20   objective gradient elements.");
  EXPECT_EQ(lines[2],
            " Each iteration,     20   gradient elements will be estimated numerically.");
  // No element is set, so nothing is verified; the intervals follow.
  EXPECT_EQ(lines[5], " Computation of the finite-difference intervals");
  EXPECT_FALSE(contains(lines, " Verification of the objective gradients."));
  EXPECT_EQ(p.opts.unset_grad_count, 20);
  EXPECT_EQ(p.opts.deriv_level, 2);
  EXPECT_EQ(p.nfun, 1);
  EXPECT_EQ(p.ngrad, 1);
  // Every element estimated; the caller's array keeps its marks.
  for (int j = 1; j <= 20; ++j) {
    EXPECT_NEAR(p.grad_work[static_cast<std::size_t>(j - 1)], 2.0 * (0.5 - j), 1.0e-5);
    EXPECT_EQ(p.obj_grad[static_cast<std::size_t>(j - 1)], real_not_set);
  }
  // Only the first evaluation is the first call.
  EXPECT_EQ(p.obj_first_flags.front(), 1);
  for (std::size_t k = 1; k < p.obj_first_flags.size(); ++k) EXPECT_EQ(p.obj_first_flags[k], 0);
}

TEST(SqpDerivSetup, ACompleteGradientRaisesTheLevelOnTheFirstCallOnly) {
  for (int first_call : {1, 0}) {
    SCOPED_TRACE(first_call);
    setup_problem p(2, 0, {1.0, 2.0});
    p.f = [](const_vector_view x) { return x(1) * x(2); };
    p.grad = [](const_vector_view x, vector_view g) {
      g(1) = x(2);
      g(2) = x(1);
    };
    p.opts.deriv_level = 2;
    p.opts.check_level = -1;
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(first_call), 0);
    if (first_call == 1) {
      EXPECT_EQ(lines_of(out.text()),
                (std::vector<std::string>{" ", " All objective gradient elements have been set.",
                                          " Derivative level increased to    3"}));
      EXPECT_EQ(p.opts.deriv_level, 3);
    } else {
      EXPECT_EQ(out.text(), "");
      EXPECT_EQ(p.opts.deriv_level, 2);
    }
    EXPECT_EQ(p.grad_work, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(p.obj_calls, 1);
  }
}

TEST(SqpDerivSetup, ACompleteJacobianRaisesTheLevel) {
  setup_problem p(2, 1, {1.0, 2.0});
  p.f = [](const_vector_view x) { return x(1); };
  p.grad = [](const_vector_view, vector_view g) {
    g(1) = 1.0;
    g(2) = 0.0;
  };
  p.c = [](const_vector_view x, int) { return x(1) * x(2); };
  p.jac = [](const_vector_view x, matrix_view j) {
    j(1, 1) = x(2);
    j(1, 2) = x(1);
  };
  p.opts.deriv_level = 1;
  p.opts.check_level = -1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  EXPECT_EQ(lines_of(out.text()),
            (std::vector<std::string>{" ", " All Jacobian elements have been set.",
                                      " Derivative level increased to    3"}));
  EXPECT_EQ(p.opts.deriv_level, 3);
  EXPECT_EQ(p.con_f[0], 2.0);
  EXPECT_EQ(p.jac_work, (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(p.needed_seen.front(), (std::vector<int>{1}));
}

TEST(SqpDerivSetup, PartOfTheJacobianSet) {
  // Two constraints of three variables; the caller sets 4 of the 6
  // elements.
  setup_problem p(3, 2, {1.0, 1.0, 1.0});
  p.f = [](const_vector_view x) { return x(1); };
  p.grad = [](const_vector_view, vector_view g) {
    g(1) = 1.0;
    g(2) = 0.0;
    g(3) = 0.0;
  };
  p.c = [](const_vector_view x, int i) { return i == 1 ? x(1) * x(2) : x(2) + x(3) * x(3); };
  p.jac = [](const_vector_view x, matrix_view j) {
    j(1, 1) = x(2);
    j(1, 2) = x(1);
    j(2, 2) = 1.0;
    j(2, 1) = 0.0;
  };
  p.opts.deriv_level = 1;
  p.opts.check_level = -1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], " The user sets      4   out of     6   Jacobian elements.");
  EXPECT_EQ(lines[2], " Each iteration,      2   Jacobian elements will be estimated numerically.");
  // Element (1, 3) turns out constant (c1 does not depend on x3); (2, 3)
  // stays missing, so the level stays.
  EXPECT_EQ(p.opts.unset_jac_count, 1);
  EXPECT_EQ(p.opts.deriv_level, 1);
  EXPECT_EQ(p.jac_at(1, 3), real_constant);
  EXPECT_EQ(p.work_at(1, 3), 0.0);
  EXPECT_EQ(p.jac_at(2, 3), real_not_set);
  EXPECT_NEAR(p.work_at(2, 3), 2.0, 1.0e-5);
}

// The objective x1^2 + 2 x2^2 + 3 x3^2 at (1, 1, 0) with a supplied gradient
// whose second element is g2 (the true one is 4).
setup_problem quadratic_with_g2(double g2) {
  setup_problem p(3, 0, {1.0, 1.0, 0.0});
  p.f = [](const_vector_view x) { return x(1) * x(1) + 2.0 * x(2) * x(2) + 3.0 * x(3) * x(3); };
  p.grad = [g2](const_vector_view x, vector_view g) {
    g(1) = 2.0 * x(1);
    g(2) = g2;
    g(3) = 6.0 * x(3);
  };
  p.opts.check_level = 1;
  return p;
}

TEST(VerifyObjGrad, TheTableNamesTheWrongElement) {
  setup_problem p = quadratic_with_g2(5.0);
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);  // the largest error, 1/6, is below 0.9
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_EQ(lines.size(), 21u);
  // Title and cheap test: g'p = 2/3 - 1.5 along p = (1/3, -0.3, 0.27),
  // against about 2/3 - 1.2.
  const std::vector<std::string> head = {
      " ",
      " ",
      " Verification of the objective gradients.",
      " ----------------------------------------",
      " ",
      " XXX  The objective gradients seem to be incorrect.",
      " ",
      " Directional derivative of the objective   -8.33333333E-01",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
  const std::string diff_label = " Difference approximation               ";
  ASSERT_EQ(lines[8].substr(0, diff_label.size()), diff_label);
  EXPECT_NEAR(std::strtod(lines[8].c_str() + diff_label.size(), nullptr), 2.0 / 3.0 - 1.2, 1.0e-6);

  // The element table: element 3 (zero, ok after one iteration) has no line.
  EXPECT_EQ(lines[9], " ");
  EXPECT_EQ(lines[10], " ");
  EXPECT_EQ(lines[11],
            "    J    X(J)     DX(J)           G(J)           Difference approxn  Itns");
  EXPECT_EQ(lines[12], " ");
  EXPECT_EQ(lines[13].substr(0, 15), "    1  1.00E+00");
  EXPECT_EQ(lines[13].substr(25, 18), "    2.00000000E+00");
  EXPECT_EQ(lines[13].substr(63), "  OK     1");
  EXPECT_EQ(lines[14].substr(0, 15), "    2  1.00E+00");
  EXPECT_EQ(lines[14].substr(25, 18), "    5.00000000E+00");
  EXPECT_EQ(lines[14].substr(63), "BAD?     1");
  const std::vector<std::string> tail = {
      " ",
      " XXX  There seem to be     1  incorrect objective gradients out of the     3",
      "        set in cols     1  through     3",
      " ",
      " The largest relative error was    1.67E-01   in element     2",
      " ",
  };
  // Nothing is missing, so no intervals follow.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 15, lines.end()), tail);
}

TEST(VerifyObjGrad, ALargeElementErrorIsAFailure) {
  // g2 = -4: relative error 8 / 5 = 1.6.
  setup_problem p = quadratic_with_g2(-4.0);
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 1);
  EXPECT_TRUE(contains(lines_of(out.text()),
                       " The largest relative error was    1.60E+00   in element     2"));

  // The right gradient: every element ok.
  setup_problem q = quadratic_with_g2(4.0);
  out.clear();
  EXPECT_EQ(q.setup(1), 0);
  const std::vector<std::string> lines = lines_of(out.text());
  EXPECT_TRUE(contains(lines, "      3  Objective gradients out of the     3"));
  EXPECT_TRUE(contains(lines, "         set in cols     1  through     3  seem to be ok."));
}

TEST(VerifyObjGrad, CheapTestThresholds) {
  // f = 3x at 1 (n = 1, so p = 1): the error is |3 - g| / (|g| + 1).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double g;
    bool ok;
    int result;
  } cases[] = {
      {3.0, true, 0},           // exact
      {3.0 - 1.0e-5, true, 0},  // 2.5e-6: ok
      {3.0 - 4.0e-5, false, 0}, // 1e-5: above 6.83e-6, reported, not a failure
      {1.5, false, 0},          // 0.6
      {0.0, false, 1},          // 3: a failure
      {nan, false, 1},          // not a number: a failure
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.g);
    setup_problem p(1, 0, {1.0});
    p.f = [](const_vector_view x) { return 3.0 * x(1); };
    p.grad = [&](const_vector_view, vector_view g) { g(1) = k.g; };
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), k.result);
    const std::vector<std::string> lines = lines_of(out.text());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], k.ok ? " The objective gradients seem to be ok."
                             : " XXX  The objective gradients seem to be incorrect.");
    EXPECT_EQ(p.obj_calls, 2);  // the first evaluation and the one along p
  }
}

TEST(VerifyObjGrad, CheapTestWhoseDifferenceIsLostInRounding) {
  // f = big + a x at 1 (n = 1, p = 1, h = 2 sqrt(fun_prec)), gradient g.
  // The test cannot judge g when both the change of f over h and the change
  // g h are within the rounding error of the difference, 2 (|f| + 1)
  // fun_prec (1.6e8 at f = 1e22); it says so instead of blaming g. When
  // either change stands out of the rounding, the verdict is as usual.
  const char* undecided = " ---  The objective gradients cannot be checked here: along the step";
  const char* incorrect = " XXX  The objective gradients seem to be incorrect.";
  const char* ok = " The objective gradients seem to be ok.";
  const struct {
    const char* name;
    double big, a, g;
    const char* verdict;
    int result;
  } cases[] = {
      // The right gradient: f changes by 0.18 over h, far below the
      // spacing of doubles near 1e22, so the difference is 0 (an error of
      // about 1 against g).
      {"right gradient, change lost", 1.0e22, 1.0e6, 1.0e6, undecided, 0},
      // A wrong gradient that predicts a change of 1.8e9: still a failure.
      {"wrong gradient predicting a change", 1.0e22, 3.0, 1.0e16, incorrect, 1},
      // f changes by 1.8e9 where the gradient predicts none: still a
      // failure.
      {"wrong gradient missing a change", 1.0e22, 1.0e16, 3.0, incorrect, 1},
      // Both changes lost, but g p agrees with the difference within ok_tol:
      // ok as before.
      {"agreement within ok_tol", 0.0, 1.0e-9, 0.0, ok, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    setup_problem p(1, 0, {1.0});
    p.f = [&](const_vector_view x) { return k.big + k.a * x(1); };
    p.grad = [&](const_vector_view, vector_view g) { g(1) = k.g; };
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), k.result);
    const std::vector<std::string> lines = lines_of(out.text());
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[5], k.verdict);
    if (k.verdict != undecided) {
      // The usual report: the verdict and the two figures, nothing more.
      EXPECT_EQ(lines.size(), 9u);
      continue;
    }
    // The two lines of the undecided test, its figures, and the rounding
    // error against which they are both small.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[6], "      the change of the objective is within its rounding error.");
    EXPECT_EQ(lines[8], " Directional derivative of the objective    1.00000000E+06");
    EXPECT_EQ(lines[9], " Difference approximation                   0.00000000E+00");
    const std::string label = " Rounding error of the approximation    ";
    ASSERT_EQ(lines[10].substr(0, label.size()), label);
    const double h = 2.0 * std::sqrt(p.opts.fun_prec);
    EXPECT_NEAR(std::strtod(lines[10].c_str() + label.size(), nullptr),
                2.0e22 * p.opts.fun_prec / h, 1.0e7);
  }
}

TEST(VerifyObjGrad, DirectionRatioGrowsWithN) {
  const struct {
    int n;
    double rho;
  } cases[] = {{100, 0.9}, {101, 0.99}, {250, 0.99}, {251, 0.999}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.n);
    setup_problem p(k.n, 0, std::vector<double>(static_cast<std::size_t>(k.n), 0.0));
    p.f = [](const_vector_view x) {
      double s = 0.0;
      for (int j = 1; j <= x.size(); ++j) s += x(j);
      return s;
    };
    p.grad = [](const_vector_view, vector_view g) {
      for (int j = 1; j <= g.size(); ++j) g(j) = 1.0;
    };
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), 0);
    ASSERT_EQ(p.value_points.size(), 1u);
    const std::vector<double>& xt = p.value_points[0];
    EXPECT_GT(xt[0], 0.0);
    EXPECT_NEAR(xt[1] / xt[0], -k.rho, 1.0e-12);
    EXPECT_NEAR(xt[2] / xt[1], -k.rho, 1.0e-12);
  }
}

TEST(VerifyConJac, TheTableNamesTheWrongElement) {
  // c1 = x1^2 + x2, c2 = x1 x2 at (1, 2); the caller's element (2, 1) is 3
  // instead of 2.
  setup_problem p(2, 2, {1.0, 2.0});
  p.f = [](const_vector_view x) { return x(1); };
  p.grad = [](const_vector_view, vector_view g) {
    g(1) = 1.0;
    g(2) = 0.0;
  };
  p.c = [](const_vector_view x, int i) { return i == 1 ? x(1) * x(1) + x(2) : x(1) * x(2); };
  p.jac = [](const_vector_view x, matrix_view j) {
    j(1, 1) = 2.0 * x(1);
    j(1, 2) = 1.0;
    j(2, 1) = 3.0;
    j(2, 2) = x(1);
  };
  p.opts.check_level = 2;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  const std::vector<std::string> lines = lines_of(out.text());
  // Cheap test along p = (1/2, -0.45): J p = (0.55, 1.05) against (0.55,
  // 0.55); the error of row 2 is 0.5 / 2.05.
  const std::vector<std::string> head = {
      " ",
      " ",
      " Verification of the constraint gradients.",
      " -----------------------------------------",
      " ",
      " XXX  The constraint Jacobian seems to be incorrect.",
      " ",
      " The largest relative error was    2.44E-01  in constraint    2",
      " ",
      " ",
      " ",
      " Column    X(J)     DX(J)    Row    Jacobian Value      Difference Approxn  Itns",
      " ",
  };
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 13), head);
  // Column 1: its first line carries the column and x_j, the second starts
  // with 17 blanks; c2 is linear in x1, and both rows are linear in x2.
  EXPECT_EQ(lines[13].substr(0, 17), "      1  1.00E+00");
  EXPECT_EQ(lines[13].substr(27, 23), "    1    2.00000000E+00");
  EXPECT_EQ(lines[13].substr(70), "  OK     1");
  EXPECT_EQ(lines[14].substr(0, 17), std::string(17, ' '));
  EXPECT_EQ(lines[14].substr(27, 23), "    2    3.00000000E+00");
  EXPECT_EQ(lines[14].substr(70), "BAD?     3  Linear or odd?");
  EXPECT_EQ(lines[15].substr(0, 17), "      2  2.00E+00");
  EXPECT_EQ(lines[15].substr(70), "  OK     3  Linear or odd?");
  EXPECT_EQ(lines[16].substr(0, 17), std::string(17, ' '));
  EXPECT_EQ(lines[16].substr(27, 5), "    2");
  EXPECT_EQ(lines[16].substr(70), "  OK     3  Linear or odd?");
  const std::vector<std::string> tail = {
      " ",
      " XXX  There seem to be     1  incorrect Jacobian elements out of the     4",
      "        set in cols     1  through     2",
      " ",
      " The largest relative error was    2.50E-01  in row    2,  column    1",
      " ",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 17, lines.end()), tail);
  // The objective is not verified at check level 2.
  EXPECT_FALSE(contains(lines, " Verification of the objective gradients."));
}

TEST(VerifyConJac, NoCompleteColumnAndNothingInRange) {
  // The caller sets only element (1, 1) of a 2 x 2 Jacobian: no column is
  // complete, so the cheap test is replaced; the element check covers
  // column 2 only, where nothing is set.
  setup_problem p(2, 2, {1.0, 1.0});
  p.f = [](const_vector_view x) { return x(1); };
  p.grad = [](const_vector_view, vector_view g) {
    g(1) = 1.0;
    g(2) = 0.0;
  };
  p.c = [](const_vector_view x, int i) { return i == 1 ? x(1) : x(2); };
  p.jac = [](const_vector_view, matrix_view j) { j(1, 1) = 1.0; };
  p.opts.deriv_level = 1;
  p.opts.check_level = 2;
  p.opts.start_con_check = 2;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  const std::vector<std::string> lines = lines_of(out.text());
  const int title = find_line(lines, " Verification of the constraint gradients.");
  ASSERT_GE(title, 0);
  EXPECT_EQ(lines[static_cast<std::size_t>(title + 2)], " ");
  EXPECT_EQ(lines[static_cast<std::size_t>(title + 3)],
            " Every column contains a constant or missing element.");
  EXPECT_EQ(lines[static_cast<std::size_t>(title + 4)],
            "All     1assigned Jacobian elements are constant.");
}

TEST(SqpDerivSetup, StopRequests) {
  setup_problem p(2, 1, {1.0, 1.0});
  p.f = [](const_vector_view x) { return x(1); };
  p.stop_con_at = 1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), -2);
  EXPECT_EQ(p.obj_calls, 0);
  EXPECT_EQ(p.nfun, 0);

  setup_problem q(2, 1, {1.0, 1.0});
  q.f = p.f;
  q.stop_obj_at = 1;
  EXPECT_EQ(q.setup(1), -1);
  EXPECT_EQ(q.con_calls, 1);

  // A stop in the verification.
  setup_problem r(1, 0, {1.0});
  r.f = [](const_vector_view x) { return x(1); };
  r.grad = [](const_vector_view, vector_view g) { g(1) = 1.0; };
  r.stop_obj_at = 2;
  EXPECT_EQ(r.setup(1), -1);
}

TEST(SqpDerivSetup, GivenIntervalsWithoutVerification) {
  // f = x^2 at 1 with no gradient, diff_int 1e-6, check level -1: no
  // report but the counts, the element estimated with h = 1e-6 (1 + 1).
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    setup_problem p(1, 0, {1.0});
    p.f = [](const_vector_view x) { return x(1) * x(1); };
    p.opts.deriv_level = 2;
    p.opts.check_level = -1;
    p.opts.diff_int_given = 1;
    p.opts.diff_int = 1.0e-6;
    p.opts.cent_diff_int = 1.0e-4;
    p.opts.diff_mode = mode;
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), 0);
    EXPECT_EQ(lines_of(out.text()).size(), 3u);
    if (mode == 1) {
      EXPECT_NEAR(p.grad_work[0], 2.0 + 2.0e-6, 1.0e-8);  // forward: 2x + h
      EXPECT_NEAR(p.fd_int_max, 2.0e-6, 1.0e-20);
    } else {
      EXPECT_NEAR(p.grad_work[0], 2.0, 1.0e-9);  // central: exact for a quadratic
      EXPECT_NEAR(p.fd_int_max, 2.0e-4, 1.0e-18);
    }
    EXPECT_EQ(p.obj_calls, mode == 1 ? 2 : 3);
  }
}

TEST(SqpDerivSetup, AConstantElementKeepsItsEstimateOnTheSecondCall) {
  // The gradient is not promised; the caller sets element 1 only and f does
  // not depend on x2, so element 2 is constant and the level rises to 3.
  // On the next set-up the caller's array still holds the constant mark
  // there: the working copy keeps the estimate 0.
  setup_problem p(2, 0, {1.0, 0.0});
  p.f = [](const_vector_view x) { return x(1) * x(1); };
  p.grad = [](const_vector_view x, vector_view g) { g(1) = 2.0 * x(1); };
  p.opts.deriv_level = 2;
  p.opts.check_level = -1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.setup(1), 0);
  EXPECT_EQ(p.opts.deriv_level, 3);
  EXPECT_EQ(p.obj_grad[1], real_constant);
  EXPECT_EQ(p.grad_work[1], 0.0);
  p.x = {2.0, 0.0};
  EXPECT_EQ(p.setup(0), 0);
  EXPECT_EQ(p.grad_work, (std::vector<double>{4.0, 0.0}));
}

// A value the caller sets is copied into the working copy whatever it is,
// also +11111.0: with the derivatives promised (level 3), and with the
// gradient not promised where the caller sets element 1 to 11111.0 and
// leaves element 2, which is constant, to differences; on the second set-up
// the constant element keeps its estimate and element 1 is the caller's.
TEST(SqpDerivSetup, ACallerValueOfElevenThousandOneHundredElevenIsNotAConstantMark) {
  {
    SCOPED_TRACE("promised");
    setup_problem p(2, 1, {1.0, 2.0});
    p.f = [](const_vector_view x) { return 11111.0 * x(1) + x(2); };
    p.grad = [](const_vector_view, vector_view g) {
      g(1) = 11111.0;
      g(2) = 1.0;
    };
    p.c = [](const_vector_view x, int) { return 11111.0 * x(1) - x(2); };
    p.jac = [](const_vector_view, matrix_view j) {
      j(1, 1) = 11111.0;
      j(1, 2) = -1.0;
    };
    p.opts.check_level = -1;
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), 0);
    EXPECT_EQ(p.grad_work, (std::vector<double>{11111.0, 1.0}));
    EXPECT_EQ(p.jac_work, (std::vector<double>{11111.0, -1.0}));
  }
  {
    SCOPED_TRACE("not promised");
    setup_problem p(2, 0, {1.0, 0.0});
    p.f = [](const_vector_view x) { return 11111.0 * x(1); };
    p.grad = [](const_vector_view, vector_view g) { g(1) = 11111.0; };
    p.opts.deriv_level = 2;
    p.opts.check_level = -1;
    unit_capture out(out_unit);
    EXPECT_EQ(p.setup(1), 0);
    EXPECT_EQ(p.opts.deriv_level, 3);
    EXPECT_EQ(p.grad_work, (std::vector<double>{11111.0, 0.0}));
    p.grad_work = {-5.0, -5.0};
    EXPECT_EQ(p.setup(0), 0);
    EXPECT_EQ(p.grad_work, (std::vector<double>{11111.0, -5.0}));
  }
}

// sqp_fd_gradients on two constraints of two variables, with the caller's
// arrays marking what is missing: (1,1) and (2,2) and the gradient's first
// element missing, (1,2) found constant earlier.
struct fd_problem {
  std::vector<double> x = {1.0, 2.0};
  std::vector<double> bl = {-inf, -inf}, bu = {inf, inf};
  std::vector<double> con_f = {1.0 + 6.0, 1.0 + 4.0};  // c at x
  std::vector<double> con_jac = {real_not_set, 5.0, real_constant, real_not_set};
  std::vector<double> jac_work = {0.0, 5.0, 9.0, 0.0};
  std::vector<double> obj_grad = {real_not_set, 1.0};
  std::vector<double> grad_work = {0.0, 1.0};
  std::vector<double> fwd = {1.0e-7, 1.0e-7}, cen = {1.0e-5, 1.0e-5};
  std::vector<int> con_needed = {0, 0};
  nlp_options opts;
  double fd_int_max = -1.0;
  std::vector<std::vector<int>> needed_seen;
  std::vector<std::vector<double>> con_points, obj_points;
  int stop_obj_at = 0;
  int obj_calls = 0;

  fd_problem() {
    opts.unset_jac_count = 2;
    opts.diff_int_given = 0;
  }

  static double c(const_vector_view x, int i) {
    return i == 1 ? x(1) * x(1) + 3.0 * x(2) : x(1) + x(2) * x(2);
  }
  static double f(const_vector_view x) { return x(1) * x(1) * x(1) + x(2); }

  int run(bool central) {
    const con_fun_type con_fun = [&](int, const_vector_view xx, int&, vec_view<const int> needed,
                                     vector_view cv, matrix_view) {
      needed_seen.push_back({needed(1), needed(2)});
      con_points.push_back({xx(1), xx(2)});
      for (int i = 1; i <= 2; ++i) {
        if (needed(i) == 1) cv(i) = c(xx, i);
      }
    };
    const obj_fun_type obj_fun = [&](int, const_vector_view xx, int& stop, double& value,
                                     vector_view* g) {
      EXPECT_EQ(g, nullptr);
      obj_points.push_back({xx(1), xx(2)});
      value = f(xx);
      if (++obj_calls == stop_obj_at) stop = 1;
    };
    return sqp_fd_gradients(central, 2, 2, inf, fd_int_max, f(const_vector_view(x.data(), 2)),
                            con_fun, obj_fun, int_vector_view(con_needed.data(), 2),
                            const_vector_view(bl.data(), 2), const_vector_view(bu.data(), 2),
                            const_vector_view(con_f.data(), 2), matrix_view(jac_work.data(), 2, 2, 2),
                            const_matrix_view(con_jac.data(), 2, 2, 2),
                            vector_view(grad_work.data(), 2), const_vector_view(obj_grad.data(), 2),
                            const_vector_view(fwd.data(), 2), const_vector_view(cen.data(), 2),
                            vector_view(x.data(), 2), opts);
  }
};

TEST(SqpFdGradients, EstimatesOnlyTheMissingElements) {
  for (bool central : {false, true}) {
    SCOPED_TRACE(central ? "central" : "forward");
    fd_problem p;
    EXPECT_EQ(p.run(central), 0);
    // Column 1: row 1 and the gradient; column 2: row 2 only.
    const int per_column = central ? 2 : 1;
    ASSERT_EQ(p.needed_seen.size(), static_cast<std::size_t>(2 * per_column));
    EXPECT_EQ(p.needed_seen.front(), (std::vector<int>{1, 0}));
    EXPECT_EQ(p.needed_seen.back(), (std::vector<int>{0, 1}));
    EXPECT_EQ(p.obj_points.size(), static_cast<std::size_t>(per_column));
    const double tol = central ? 1.0e-8 : 1.0e-5;
    EXPECT_NEAR(p.jac_work[0], 2.0, tol);  // dc1/dx1
    EXPECT_NEAR(p.jac_work[3], 4.0, tol);  // dc2/dx2
    EXPECT_NEAR(p.grad_work[0], 3.0, tol); // df/dx1
    // Supplied and constant elements are left alone; x is back in place.
    EXPECT_EQ(p.jac_work[1], 5.0);
    EXPECT_EQ(p.jac_work[2], 9.0);
    EXPECT_EQ(p.grad_work[1], 1.0);
    EXPECT_EQ(p.x, (std::vector<double>{1.0, 2.0}));
    // The largest interval is h (1 + |x_j|): that of x2.
    EXPECT_NEAR(p.fd_int_max, (central ? 1.0e-5 : 1.0e-7) * 3.0, 1.0e-20);
  }
}

TEST(SqpFdGradients, StepsTowardsTheWiderSideOfTheBounds) {
  // x1 = 1 in [0, 1.2] lies in the upper half: the step is negative. x2 has
  // infinite bounds: positive. A given interval replaces the per-variable
  // ones.
  fd_problem p;
  p.bl[0] = 0.0;
  p.bu[0] = 1.2;
  p.opts.diff_int_given = 1;
  p.opts.diff_int = 1.0e-6;
  EXPECT_EQ(p.run(false), 0);
  ASSERT_EQ(p.con_points.size(), 2u);
  EXPECT_EQ(p.con_points[0][0], 1.0 - 1.0e-6 * 2.0);
  EXPECT_EQ(p.con_points[1][1], 2.0 + 1.0e-6 * 3.0);
  EXPECT_NEAR(p.fd_int_max, 3.0e-6, 1.0e-20);
}

TEST(SqpFdGradients, AStopRequestRestoresX) {
  fd_problem p;
  p.stop_obj_at = 1;
  EXPECT_EQ(p.run(false), -1);
  EXPECT_EQ(p.x, (std::vector<double>{1.0, 2.0}));
}

}  // namespace
}  // namespace zol
