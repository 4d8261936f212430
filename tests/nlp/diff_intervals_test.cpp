// Difference intervals: the interval search on functions whose behaviour is
// known, and the intervals, estimates, constant elements and messages of
// diff_intervals.

#include "numlib/nlp/diff_intervals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// One search of f along x from x0, with the first interval 10 hopt and
// hopt = 2 (|x0| + 1) sqrt(fun_prec), as the callers start it.
struct search_run {
  diff_search d;
  int evaluations = 0;
  std::vector<double> points;
};

search_run search(const std::function<double(double)>& f, double x0, double fun_prec) {
  search_run run;
  const diff_eval eval = [&](double t, double& value) {
    ++run.evaluations;
    run.points.push_back(t);
    value = f(t);
    return 0;
  };
  const double fx = f(x0);
  const double hopt = 2.0 * (std::fabs(x0) + 1.0) * std::sqrt(fun_prec);
  diff_interval_search(eval, x0, fx, (std::fabs(fx) + 1.0) * fun_prec, fun_prec, 10.0 * hopt,
                       hopt, run.d);
  return run;
}

TEST(DiffIntervalSearch, SquareAtOneIsDoneInOneCall) {
  // epsa = 2e-15 and sdest = 2: the interval is 2 sqrt(epsa / 2) = 6.32e-8.
  const search_run run = search([](double x) { return x * x; }, 1.0, 1.0e-15);
  EXPECT_EQ(run.evaluations, 2);
  EXPECT_EQ(run.d.iter, 1);
  EXPECT_EQ(run.d.result, diff_good);
  // sdest carries the rounding of f over h^2 (about 1e-4 of it).
  EXPECT_NEAR(run.d.sdest, 2.0, 1.0e-3);
  EXPECT_NEAR(run.d.cdest, 2.0, 1.0e-6);
  EXPECT_NEAR(run.d.hopt, 6.324555320336759e-08, 1.0e-10);
}

TEST(DiffIntervalSearch, LinearAndConstantFunctionsEndAfterThreeCalls) {
  const struct {
    const char* name;
    std::function<double(double)> f;
    int result;
    double cdest;
  } cases[] = {
      {"linear", [](double x) { return 2.0 * x; }, diff_linear, 2.0},
      {"constant", [](double) { return 7.0; }, diff_constant, 0.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const search_run run = search(k.f, 1.0, 1.0e-15);
    EXPECT_EQ(run.evaluations, 6);
    EXPECT_EQ(run.d.iter, 3);
    EXPECT_EQ(run.d.result, k.result);
    EXPECT_NEAR(run.d.cdest, k.cdest, 1.0e-6);
    EXPECT_EQ(run.d.sdest, 0.0);
  }
  EXPECT_EQ(diff_interval_comments[diff_linear], "Linear or odd?");
  EXPECT_EQ(diff_interval_comments[diff_constant], "Constant?");
}

TEST(DiffIntervalOne, TheIntervalGrowsByRhoWhileTheSecondDerivativeIsNegligible) {
  // rho = 0.25 (1e-15)^(-0.16), about 62.80. A constant function keeps
  // every condition error infinite: the interval grows by rho twice, and the
  // third call gives up with "Constant?", its interval the one given.
  const double fun_prec = 1.0e-15;
  const double hopt0 = 2.0 * std::sqrt(fun_prec);
  double h = 10.0 * hopt0;
  double hopt = hopt0;
  double cdest = 0.0, fdest = 0.0, sdest = 0.0, errbnd = -1.0, hphi = 0.0;
  int first = 1, iter = 0, result = -1;
  bool done = false;
  diff_interval_saved saved;
  std::vector<double> h_seen;
  while (!done) {
    h_seen.push_back(h);
    diff_interval_one(done, first, fun_prec, fun_prec, 3.0, result, iter, 3, cdest, fdest, sdest,
                      errbnd, 3.0, 3.0, h, hopt, hphi, saved);
  }
  EXPECT_NEAR(saved.rho, 62.80, 0.005);
  ASSERT_EQ(h_seen.size(), 3u);
  EXPECT_EQ(h_seen[1], h_seen[0] * saved.rho);
  EXPECT_EQ(h_seen[2], h_seen[1] * saved.rho);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(result, diff_constant);
  EXPECT_EQ(hphi, hopt0);
  EXPECT_EQ(hopt, hopt0);
  EXPECT_EQ(errbnd, 0.0);
}

TEST(DiffIntervalOne, AnIntervalThatShrinksTooFarGoesBack) {
  // f = 10 x^2 at 0: the truncation error is too big at the first interval
  // (second-derivative condition error 5e-4), so rho becomes 10 rho before
  // h is divided by it; at that interval the condition error is far above
  // 0.1, so h, cdest and sdest go back to the first call's values.
  const double fun_prec = 1.0e-15;
  const auto f = [](double x) { return 10.0 * x * x; };
  const double h0 = 10.0 * 2.0 * std::sqrt(fun_prec);
  double h = h0;
  double hopt = h0 / 10.0;
  double cdest = 0.0, fdest = 0.0, sdest = 0.0, errbnd = 0.0, hphi = 0.0;
  int first = 1, iter = 0, result = -1;
  bool done = false;
  diff_interval_saved saved;

  diff_interval_one(done, first, fun_prec, fun_prec, 0.0, result, iter, 3, cdest, fdest, sdest,
                    errbnd, f(h), f(2.0 * h), h, hopt, hphi, saved);
  EXPECT_FALSE(done);
  EXPECT_TRUE(saved.te2big);
  EXPECT_NEAR(saved.rho, 628.0, 0.05);
  EXPECT_EQ(h, h0 / saved.rho);
  const double sdest_first = sdest;
  const double cdest_first = cdest;

  diff_interval_one(done, first, fun_prec, fun_prec, 0.0, result, iter, 3, cdest, fdest, sdest,
                    errbnd, f(h), f(2.0 * h), h, hopt, hphi, saved);
  EXPECT_TRUE(done);
  EXPECT_EQ(iter, 2);
  EXPECT_EQ(h, h0);
  EXPECT_EQ(hphi, h0);
  EXPECT_EQ(sdest, sdest_first);
  EXPECT_EQ(cdest, cdest_first);
  EXPECT_NEAR(sdest, 20.0, 1.0e-6);
  EXPECT_NEAR(hopt, 2.0 * std::sqrt(fun_prec / 20.0), 1.0e-12);
}

// A problem for diff_intervals: n variables, num_nlin_con constraints, the
// caller's arrays holding -11111.0 where elements are missing.
struct interval_problem {
  int n;
  int m;
  std::vector<double> x, bl, bu, con_f, jac_work, jac_marks, grad_work, grad_marks, fwd, cen;
  std::vector<int> con_needed;
  std::vector<int> constants;  // the solver's marks: the Jacobian's, then the gradient's
  double obj_f = 0.0;
  double fd_int_max = -1.0;
  nlp_options opts;
  std::function<double(const_vector_view)> f;
  std::function<double(const_vector_view, int)> c;  // constraint i at x
  int obj_calls = 0;
  int con_calls = 0;
  int stop_at_obj_call = 0;
  int stop_at_con_call = 0;
  std::vector<double> obj_points;  // x(1) at each obj_fun call

  interval_problem(int n_, int m_, std::vector<double> x0) : n(n_), m(m_), x(std::move(x0)) {
    bl.assign(static_cast<std::size_t>(n), -inf);
    bu.assign(static_cast<std::size_t>(n), inf);
    con_f.assign(static_cast<std::size_t>(m), 0.0);
    jac_work.assign(static_cast<std::size_t>(m * n), 0.0);
    jac_marks.assign(static_cast<std::size_t>(m * n), 0.0);
    grad_work.assign(static_cast<std::size_t>(n), 0.0);
    grad_marks.assign(static_cast<std::size_t>(n), 0.0);
    fwd.assign(static_cast<std::size_t>(n), -1.0);
    cen.assign(static_cast<std::size_t>(n), -1.0);
    con_needed.assign(static_cast<std::size_t>(m), 0);
    constants.assign(static_cast<std::size_t>(m * n + n), 0);
    opts.fun_prec = 1.0e-14;
    opts.major_print_level = 10;
  }

  int run() {
    const_vector_view xv(x.data(), n);
    obj_f = f(xv);
    for (int i = 1; i <= m; ++i) con_f[static_cast<std::size_t>(i - 1)] = c(xv, i);
    const obj_fun_type obj_fun = [&](int, const_vector_view xx, int& stop, double& value,
                                     vector_view* grad) {
      EXPECT_EQ(grad, nullptr);
      ++obj_calls;
      obj_points.push_back(xx(1));
      value = f(xx);
      if (obj_calls == stop_at_obj_call) stop = 1;
    };
    const con_fun_type con_fun = [&](int, const_vector_view xx, int& stop,
                                     vec_view<const int> needed, vector_view cv, matrix_view) {
      ++con_calls;
      for (int i = 1; i <= m; ++i) {
        if (needed(i) == 1) cv(i) = c(xx, i);
      }
      if (con_calls == stop_at_con_call) stop = 1;
    };
    const int ld = m > 0 ? m : 1;
    return diff_intervals(
        n, m, inf, fd_int_max, obj_f, obj_fun, con_fun,
        int_vector_view(con_needed.data(), m), const_vector_view(bl.data(), n),
        const_vector_view(bu.data(), n), const_vector_view(con_f.data(), m),
        matrix_view(jac_work.data(), m, n, ld), vector_view(grad_work.data(), n),
        matrix_view(jac_marks.data(), m, n, ld), vector_view(grad_marks.data(), n),
        constant_marks{mat_view<int>(constants.data(), m, n, ld),
                       int_vector_view(constants.data() + m * n, n)},
        vector_view(fwd.data(), n), vector_view(cen.data(), n), vector_view(x.data(), n), out_unit,
        opts);
  }
};

TEST(DiffIntervals, SquareAtOneTakesOneSearchCall) {
  interval_problem p(1, 0, {1.0});
  p.f = [](const_vector_view x) { return x(1) * x(1); };
  p.grad_marks = {real_not_set};
  p.opts.deriv_level = 2;
  p.opts.unset_grad_count = 1;
  p.opts.fun_prec = 1.0e-15;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.obj_calls, 2);
  EXPECT_NEAR(p.grad_work[0], 2.0, 1.0e-6);
  // One element: the forward interval is its own, 6.32e-8, relative to
  // 1 + |x| = 2.
  EXPECT_NEAR(p.fwd[0] * 2.0, 6.324555320336759e-08, 1.0e-10);
  EXPECT_NEAR(p.fd_int_max, 6.324555320336759e-08, 1.0e-10);
  EXPECT_EQ(p.grad_marks[0], real_not_set);
  EXPECT_EQ(p.opts.unset_grad_count, 1);
  EXPECT_EQ(p.opts.deriv_level, 2);
  EXPECT_EQ(p.x[0], 1.0);
}

TEST(DiffIntervals, EveryMissingGradientElementConstant) {
  // f = x1^2 with the first element supplied and the second missing; f does
  // not depend on x2, so its element is 0 and constant ("Constant?": the
  // interval is the first one, 2 (0 + 1) sqrt(1e-14) = 2e-7, the central
  // one ten times it, no error). It stays constant when checked again, and
  // the derivative level goes from 2 to 3.
  interval_problem p(2, 0, {1.0, 0.0});
  p.f = [](const_vector_view x) { return x(1) * x(1); };
  p.grad_marks = {2.0, real_not_set};
  p.grad_work = {2.0, real_not_set};
  p.opts.deriv_level = 2;
  p.opts.unset_grad_count = 1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), 0);
  const std::vector<std::string> expected = {
      " ",
      " ",
      " Computation of the finite-difference intervals",
      " ----------------------------------------------",
      " ",
      " ",
      "    J      X(J)   Forward DX(J)   Central DX(J)      Error est.",
      " ",
      "    2  0.00E+00    2.000000E-07    2.000000E-06    0.000000E+00",
      " ",
      "    1  constant  objective gradient elements assigned.",
      " ",
      " ",
      " All missing objective gradients are constants.",
      " Derivative level increased to    3",
  };
  EXPECT_EQ(lines_of(out.text()), expected);
  EXPECT_EQ(p.opts.deriv_level, 3);
  EXPECT_EQ(p.opts.unset_grad_count, 0);
  EXPECT_EQ(p.grad_marks[1], real_constant);
  EXPECT_EQ(p.grad_marks[0], 2.0);
  EXPECT_EQ(p.grad_work[1], 0.0);
  EXPECT_EQ(p.grad_work[0], 2.0);
  EXPECT_NEAR(p.fwd[1], 2.0e-7, 1.0e-20);
  EXPECT_NEAR(p.cen[1], 2.0e-6, 1.0e-19);
  EXPECT_EQ(p.fwd[0], 0.0);
  EXPECT_NEAR(p.fd_int_max, 2.0e-7, 1.0e-20);
  // Three search calls, one evaluation at x + d, one after the move back.
  EXPECT_EQ(p.obj_calls, 8);
  EXPECT_EQ(p.x, (std::vector<double>{1.0, 0.0}));
}

TEST(DiffIntervals, EveryMissingJacobianElementConstant) {
  // c(x) = 2 x1 at 0, both elements missing, the gradient supplied
  // (level 1): element (1,1) is "Linear or odd?" with the estimate exactly 2
  // (every value is a multiple of h), element (1,2) "Constant?". Both are
  // reproduced by the second check, the level goes from 1 to 3, and no
  // message about the objective follows.
  interval_problem p(2, 1, {0.0, 0.0});
  p.f = [](const_vector_view x) { return x(1) * x(1); };
  p.c = [](const_vector_view x, int) { return 2.0 * x(1); };
  p.jac_marks = {real_not_set, real_not_set};
  p.opts.deriv_level = 1;
  p.opts.unset_jac_count = 2;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), 0);
  const std::vector<std::string> expected = {
      " ",
      " ",
      " Computation of the finite-difference intervals",
      " ----------------------------------------------",
      " ",
      " ",
      "    J      X(J)   Forward DX(J)   Central DX(J)      Error est.",
      " ",
      "    1  0.00E+00    2.000000E-06    2.000000E-05    1.000000E-08",
      "    2  0.00E+00    2.000000E-07    2.000000E-06    0.000000E+00",
      " ",
      "    2  constant constraint gradient elements assigned.",
      " ",
      " ",
      " All missing Jacobian elements are constants.",
      " Derivative level increased to    3",
  };
  EXPECT_EQ(lines_of(out.text()), expected);
  EXPECT_EQ(p.opts.deriv_level, 3);
  EXPECT_EQ(p.opts.unset_jac_count, 0);
  EXPECT_EQ(p.jac_work, (std::vector<double>{2.0, 0.0}));
  EXPECT_EQ(p.jac_marks, (std::vector<double>{real_constant, real_constant}));
  EXPECT_EQ(p.obj_calls, 0);
}

TEST(DiffIntervals, AnElementThatIsNotReproducedIsMissingAgain) {
  // f = 2x near 0, but curved beyond 0.25: the search sees a straight line
  // ("Linear or odd?"), the check from x + d = 1 gives a slope of 3, so the
  // element is missing again and the level stays.
  interval_problem p(1, 0, {0.0});
  p.f = [](const_vector_view x) {
    const double v = x(1);
    return 2.0 * v + (v > 0.25 ? (v - 0.25) * (v - 0.25) : 0.0);
  };
  p.grad_marks = {real_not_set};
  p.opts.deriv_level = 2;
  p.opts.unset_grad_count = 1;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.grad_marks[0], real_not_set);
  EXPECT_EQ(p.opts.unset_grad_count, 1);
  EXPECT_EQ(p.opts.deriv_level, 2);
  EXPECT_EQ(p.grad_work[0], 2.0);
  EXPECT_EQ(p.obj_points.back(), 0.5);
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_EQ(lines.size(), 9u);  // title, table heading, one line: nothing more
  EXPECT_EQ(lines[8].substr(0, 15), "    1  0.00E+00");
  EXPECT_EQ(p.x[0], 0.0);
}

TEST(DiffIntervals, NothingToDoOrNothingPrinted) {
  // An interval given, or no element missing: nothing at all.
  for (int level : {1, 3}) {
    interval_problem p(1, 0, {1.0});
    p.f = [](const_vector_view x) { return x(1); };
    p.opts.deriv_level = level;
    unit_capture out(out_unit);
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(p.obj_calls, 0);
  }
  interval_problem given(1, 0, {1.0});
  given.f = [](const_vector_view x) { return x(1); };
  given.grad_marks = {real_not_set};
  given.opts.deriv_level = 0;
  given.opts.diff_int_given = 1;
  EXPECT_EQ(given.run(), 0);
  EXPECT_EQ(given.obj_calls, 0);

  // Print level 0: the work is done, silently.
  interval_problem quiet(1, 0, {1.0});
  quiet.f = [](const_vector_view x) { return x(1) * x(1); };
  quiet.grad_marks = {real_not_set};
  quiet.opts.deriv_level = 0;
  quiet.opts.major_print_level = 0;
  unit_capture out(out_unit);
  EXPECT_EQ(quiet.run(), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_NEAR(quiet.grad_work[0], 2.0, 1.0e-6);
}

TEST(DiffIntervals, AVariableAtItsUpperBoundIsDifferencedBelowIt) {
  interval_problem p(1, 0, {1.0});
  p.f = [](const_vector_view x) { return x(1) * x(1); };
  p.bu = {1.0};
  p.grad_marks = {real_not_set};
  p.opts.deriv_level = 0;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), 0);
  ASSERT_FALSE(p.obj_points.empty());
  for (double t : p.obj_points) EXPECT_LT(t, 1.0);
  EXPECT_NEAR(p.grad_work[0], 2.0, 1.0e-6);
}

TEST(DiffIntervals, AStopRequestEndsTheRoutine) {
  interval_problem p(2, 1, {1.0, 1.0});
  p.f = [](const_vector_view x) { return x(1) * x(2); };
  p.c = [](const_vector_view x, int) { return x(1) + x(2) * x(2); };
  p.jac_marks = {real_not_set, real_not_set};
  p.grad_marks = {real_not_set, real_not_set};
  p.opts.deriv_level = 0;
  p.stop_at_con_call = 3;
  unit_capture out(out_unit);
  EXPECT_EQ(p.run(), -2);
  EXPECT_EQ(p.con_calls, 3);
  EXPECT_EQ(p.obj_calls, 0);

  interval_problem q(2, 1, {1.0, 1.0});
  q.f = p.f;
  q.c = p.c;
  q.jac_marks = {real_not_set, real_not_set};
  q.grad_marks = {real_not_set, real_not_set};
  q.opts.deriv_level = 0;
  q.stop_at_obj_call = 1;
  EXPECT_EQ(q.run(), -1);
  EXPECT_EQ(q.obj_calls, 1);
}

}  // namespace
}  // namespace zol
