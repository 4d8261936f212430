// The argument checks of zol_nlp_sol: one row per check, each with the whole
// report it prints; the memory report on a failed allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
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

// Sum of squares of x, read 1-based through the view; the mode and gradient arguments are ignored.
// Its minimiser is x = 0, which is exactly the start point the problem record holds, so a valid
// call converges at once.
void objective(int, const_vector_view x, int&, double& f, vector_view*) {
  f = 0.0;
  for (int i = 1; i <= x.size(); ++i) f += x(i) * x(i);
}

// A call of zol_nlp_sol with three variables, the defaults and an
// initialised control record; the cases add arguments. The arrays that the
// arguments point into live here.
struct problem {
  // Three zeros, the objective's minimiser; clearing it is how a case makes SIZE(x) zero.
  std::vector<double> x = std::vector<double>(3, 0.0);
  double obj_f = 0.0;
  nlp_cntrl control;
  // The views in args point into the vectors below. A setup must fill a vector before binding its
  // view, because refilling it afterwards may move its storage and leave the view dangling.
  nlp_sol_args args;
  std::vector<double> xl, xu, a, ll, lu, nl, nu, cf, cj, r, grad, xlam, llam, nlam;
  std::vector<int> xs, ls, ns;

  // Initialises control and points args at it; a case that wants the "not initialised" report
  // zeroes the marker afterwards.
  problem() {
    zol_nlp_cntrl_init(control);
    args.control = &control;
  }
  // Copying is refused because args would still point at the original's control record and
  // vectors.
  problem(const problem&) = delete;

  // Allocation requests from the k-th on are refused (0: none refused).
  int refuse_from = 0;

  // With refuse_from = 0 the call runs with no gate. Otherwise the gate counts requests and allows
  // one only while the count is below refuse_from. For refuse_from = 1 the very first request
  // gives count 1, 1 < 1 is false, and every request from then on is refused.
  void call() {
    if (refuse_from == 0) {
      zol_nlp_sol(objective, x, obj_f, args);
      return;
    }
    int count = 0;
    // The gate is a local object, so it applies only while this call runs.
    nlp_internal::scoped_alloc_gate gate([this, &count](long long) { return ++count < refuse_from; });
    zol_nlp_sol(objective, x, obj_f, args);
  }

  // rows x cols linear constraint matrix (all ones).
  void linear(int rows, int cols) {
    // At least one element, and a leading dimension of at least 1, so even a zero-row matrix has
    // storage to view. Storage is by columns: for 2 x 3, element (i,j) sits at index (j-1)*2 +
    // (i-1).
    a.assign(static_cast<std::size_t>(std::max(rows * cols, 1)), 1.0);
    args.a = const_matrix_view(a.data(), rows, cols, std::max(rows, 1));
  }
  // m nonlinear constraints with a con_fun.
  void nonlinear(int m) {
    // Both the count and con_fun are set, because each check demands the other when one is given.
    args.num_nlin_con = m;
    args.con_fun = con_fun_dummy;
  }
  // Each pair is moved into the record's own vectors first, so the views bound next outlive the
  // call.
  void x_bounds(std::vector<double> lo, std::vector<double> up) {
    xl = std::move(lo);
    xu = std::move(up);
    args.x_lower = xl;
    args.x_upper = xu;
  }
  void lin_bounds(std::vector<double> lo, std::vector<double> up) {
    ll = std::move(lo);
    lu = std::move(up);
    args.lin_lower = ll;
    args.lin_upper = lu;
  }
  void nlin_bounds(std::vector<double> lo, std::vector<double> up) {
    nl = std::move(lo);
    nu = std::move(up);
    args.nlin_lower = nl;
    args.nlin_upper = nu;
  }
  void hessian(int rows, int cols) {
    // The size has no minimum of one here; only the leading dimension is kept at least 1.
    r.assign(static_cast<std::size_t>(rows * cols), 0.0);
    args.r = matrix_view(r.data(), rows, cols, std::max(rows, 1));
  }
  // All states start at zero; the sizes are given per part, so a case can make one of them
  // inconsistent.
  void states(int nx, int nlin, int nnlin) {
    xs.assign(static_cast<std::size_t>(nx), 0);
    ls.assign(static_cast<std::size_t>(nlin), 0);
    ns.assign(static_cast<std::size_t>(nnlin), 0);
    args.x_state = xs;
    args.lin_state = ls;
    args.nlin_state = ns;
  }
};

// setup turns a fresh problem into the faulty call. code and lines are the exit code and the text
// that report() is expected to build around them.
struct check_case {
  const char* name;
  std::function<void(problem&)> setup;
  int code;
  std::vector<std::string> lines;  // title and message lines
};

// inf_bound as it is printed in report B, 9.9999e19. Bounds of 1.0e20 are at or above it, and the
// 9.0e19 bounds of the valid test are below it.
const std::string inf_bound_text = " 9.999900000000000E+019";

// Report A, a lower bound above its upper bound. For x_lower the advice fits on one line; the
// linear and nonlinear names give the same advice split over two lines.
std::vector<std::string> report_a(const std::string& lo, const std::string& up, int j) {
  std::vector<std::string> l = {title_301, lo + "(j) > " + up + "(j) for j = " + i11(j) + "."};
  if (lo == "x_lower") {
    l.push_back("The elements of x_lower must not exceed the corresponding elements of x_upper.");
  } else {
    l.push_back("The elements of " + lo + " must not exceed");
    l.push_back("the corresponding elements of " + up + ".");
  }
  return l;
}

// Report B: equal bounds whose common value is not below inf_bound in magnitude.
std::vector<std::string> report_b(const std::string& lo, const std::string& up, int j) {
  return {title_301,
          lo + "(j) = " + up + "(j) = beta for j = " + i11(j) + ",",
          "but |beta| >= control%inf_bound,",
          "where control%inf_bound = " + inf_bound_text + ".",
          "The elements of " + lo + " and " + up + " must not exceed control%inf_bound",
          "whenever corresponding elements of " + lo + " and " + up + " are equal."};
}

// Reports of absent arguments, code 305, always have the title and exactly one line.
std::vector<std::string> absent(const std::string& text) { return {title_305, text}; }

// The NaN case below shows that a NaN lower bound also produces report A.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each case adds one fault to an otherwise valid three-variable call. The step comments name where
// the check sits in the order of checks, which the precedence cases below rely on.
std::vector<check_case> argument_cases() {
  return {
      // Steps 2 to 5.
      {"control not initialised", [](problem& p) { p.control.marker = 0; }, 301,
       {title_301, "control has not been initialized by a call to zol_nlp_cntrl_init."}},
      {"no variables", [](problem& p) { p.x.clear(); }, 302,
       {title_302, pair("SIZE(x)", 0), "SIZE(x) must be >= 1."}},
      {"negative num_nlin_con", [](problem& p) { p.args.num_nlin_con = -1; }, 301,
       {title_301, pair("num_nlin_con", -1), "num_nlin_con must be >= 0."}},
      {"num_nlin_con > 0 without con_fun", [](problem& p) { p.args.num_nlin_con = 2; }, 305,
       absent("con_fun must be present if num_nlin_con > 0.")},
      {"con_fun without num_nlin_con", [](problem& p) { p.args.con_fun = con_fun_dummy; }, 305,
       absent("num_nlin_con must be present and >= 0 if con_fun is present.")},
      {"num_nlin_con before the control record",
       [](problem& p) { p.args.num_nlin_con = -4; p.control.step_limit = 0.0; }, 301,
       {title_301, pair("num_nlin_con", -4), "num_nlin_con must be >= 0."}},

      // Step 8: linear constraints.
      {"lin_lower without a", [](problem& p) { p.ll = {0.0}; p.args.lin_lower = p.ll; }, 305,
       absent("a must be present if lin_lower is present.")},
      {"lin_upper without a", [](problem& p) { p.lu = {0.0}; p.args.lin_upper = p.lu; }, 305,
       absent("a must be present if lin_upper is present.")},
      {"columns of a", [](problem& p) { p.linear(2, 2); }, 303,
       {title_303, pairs("SIZE(a,2)", 2, "SIZE(x)", 3), "SIZE(a,2) must be = SIZE(x)."}},
      {"size of lin_lower", [](problem& p) { p.linear(2, 3); p.lin_bounds({0.0}, {1.0, 1.0}); }, 303,
       {title_303, pairs("SIZE(lin_lower)", 1, "SIZE(a,1)", 2), "SIZE(lin_lower) must be = SIZE(a,1)."}},
      {"size of lin_upper", [](problem& p) { p.linear(2, 3); p.lin_bounds({0.0, 0.0}, {1.0, 1.0, 1.0}); }, 303,
       {title_303, pairs("SIZE(lin_upper)", 3, "SIZE(a,1)", 2), "SIZE(lin_upper) must be = SIZE(a,1)."}},

      // Step 9: bounds of the variables.
      {"size of x_lower", [](problem& p) { p.x_bounds({0.0, 0.0}, {1.0, 1.0, 1.0}); }, 303,
       {title_303, pairs("SIZE(x_lower)", 2, "SIZE(x)", 3), "SIZE(x_lower) must be = SIZE(x)."}},
      {"size of x_upper", [](problem& p) { p.x_bounds({0.0, 0.0, 0.0}, {1.0}); }, 303,
       {title_303, pairs("SIZE(x_upper)", 1, "SIZE(x)", 3), "SIZE(x_upper) must be = SIZE(x)."}},

      // Step 10: nonlinear constraints given.
      {"size of nlin_lower", [](problem& p) { p.nonlinear(2); p.nlin_bounds({0.0}, {1.0, 1.0}); }, 302,
       {title_302, pair("SIZE(nlin_lower)", 1), "SIZE(nlin_lower) must be = num_nlin_con."}},
      {"size of nlin_upper", [](problem& p) { p.nonlinear(2); p.nlin_bounds({0.0, 0.0}, {1.0}); }, 302,
       {title_302, pair("SIZE(nlin_upper)", 1), "SIZE(nlin_upper) must be = num_nlin_con."}},
      {"size of con_f", [](problem& p) { p.nonlinear(2); p.cf = {0.0}; p.args.con_f = vector_view(p.cf.data(), 1); }, 302,
       {title_302, pair("SIZE(con_f)", 1), "SIZE(con_f) must be = num_nlin_con."}},
      {"rows of con_jac", [](problem& p) {
         // A 3 x 3 con_jac while num_nlin_con is 2. The row count is compared with num_nlin_con,
         // so code 302 prints only the one size, not a pair.
         p.nonlinear(2); p.cj.assign(9, 0.0); p.args.con_jac = matrix_view(p.cj.data(), 3, 3, 3); }, 302,
       {title_302, pair("SIZE(con_jac,1)", 3), "SIZE(con_jac,1) must be = num_nlin_con."}},
      {"columns of con_jac", [](problem& p) {
         // The rows agree (2), but 4 columns against SIZE(x) = 3 gives the paired 303 report.
         p.nonlinear(2); p.cj.assign(8, 0.0); p.args.con_jac = matrix_view(p.cj.data(), 2, 4, 2); }, 303,
       {title_303, pairs("SIZE(con_jac,2)", 4, "SIZE(x)", 3), "SIZE(con_jac,2) must be = SIZE(x)."}},

      // Step 10: nonlinear arguments without num_nlin_con and con_fun.
      {"nlin_lower without con_fun", [](problem& p) { p.nl = {0.0}; p.args.nlin_lower = p.nl; }, 305,
       absent("con_fun and num_nlin_con must be present if nlin_lower is present.")},
      {"nlin_upper without con_fun", [](problem& p) { p.nu = {0.0}; p.args.nlin_upper = p.nu; }, 305,
       absent("con_fun and num_nlin_con must be present if nlin_upper is present.")},
      {"con_deriv with num_nlin_con but no con_fun",
       [](problem& p) { p.args.num_nlin_con = 0; p.args.con_deriv = false; }, 305,
       absent("con_fun and num_nlin_con must be present if con_deriv is present.")},
      {"con_f without con_fun", [](problem& p) { p.cf = {0.0}; p.args.con_f = vector_view(p.cf.data(), 1); }, 305,
       absent("con_fun and num_nlin_con must be present if con_f is present.")},
      {"con_jac without con_fun", [](problem& p) {
         // A 1 x 3 con_jac without con_fun: presence is checked before shape.
         p.cj = {0.0}; p.args.con_jac = matrix_view(p.cj.data(), 1, 3, 1); }, 305,
       absent("con_fun and num_nlin_con must be present if con_jac is present.")},
      {"the first present one is named", [](problem& p) {
         // Both con_deriv and nlin_upper are given without con_fun; only nlin_upper is named, so
         // it is checked ahead of con_deriv.
         p.args.con_deriv = true; p.nu = {0.0}; p.args.nlin_upper = p.nu; }, 305,
       absent("con_fun and num_nlin_con must be present if nlin_upper is present.")},

      // Step 11: bounds of the variables and linear rows.
      {"variables, report A", [](problem& p) { p.x_bounds({0.0, 2.0, 0.0}, {1.0, 1.0, 1.0}); }, 301,
       report_a("x_lower", "x_upper", 2)},
      {"variables, report A on NaN", [](problem& p) { p.x_bounds({0.0, 0.0, nan}, {1.0, 1.0, 1.0}); }, 301,
       report_a("x_lower", "x_upper", 3)},
      {"variables, report B", [](problem& p) { p.x_bounds({0.0, 1.0e20, 0.0}, {1.0, 1.0e20, 1.0}); }, 301,
       report_b("x_lower", "x_upper", 2)},
      {"variables, report B below", [](problem& p) { p.x_bounds({-1.0e20, 0.0, 0.0}, {-1.0e20, 1.0, 1.0}); }, 301,
       report_b("x_lower", "x_upper", 1)},
      {"only x_upper: checked against -inf_bound", [](problem& p) {
         // With no x_lower, the missing lower bound is taken as -inf_bound = -9.9999e19. That
         // exceeds x_upper(2) = -1.0e20, so report A still names x_lower at j = 2.
         p.xu = {1.0, -1.0e20, 1.0}; p.args.x_upper = p.xu; }, 301,
       report_a("x_lower", "x_upper", 2)},
      {"linear rows, report A (index j - n)", [](problem& p) {
         // Row 2 has 5 > 1. Its position among all bounds would be n + 2 = 5, but the report gives
         // the row's own index, 2.
         p.linear(2, 3); p.lin_bounds({0.0, 5.0}, {1.0, 1.0}); }, 301,
       report_a("lin_lower", "lin_upper", 2)},
      {"linear rows, report B", [](problem& p) {
         p.linear(2, 3); p.x_bounds({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}); p.lin_bounds({1.0e20, 0.0}, {1.0e20, 1.0}); }, 301,
       report_b("lin_lower", "lin_upper", 1)},
      {"variables before linear rows", [](problem& p) {
         // A variable fault at j = 3 and a linear fault in row 1 are both present; the variable
         // fault is the one reported.
         p.linear(1, 3); p.x_bounds({0.0, 0.0, 3.0}, {1.0, 1.0, 1.0}); p.lin_bounds({2.0}, {1.0}); }, 301,
       report_a("x_lower", "x_upper", 3)},
      {"nonlinear rows, report A (index j - n - num_lin_con)", [](problem& p) {
         // Row 2 has 3 > 2. Its overall position would be 3 + 1 + 2 = 6, but the report gives 2.
         p.linear(1, 3); p.nonlinear(2); p.nlin_bounds({0.0, 3.0}, {1.0, 2.0}); }, 301,
       report_a("nlin_lower", "nlin_upper", 2)},
      {"nonlinear rows, report B", [](problem& p) {
         p.nonlinear(2); p.nlin_bounds({-1.0e20, 0.0}, {-1.0e20, 1.0}); }, 301,
       report_b("nlin_lower", "nlin_upper", 1)},
      {"size faults before bound faults", [](problem& p) {
         // x_lower(1) = 2 > 1 is a bound fault, yet the size fault of nlin_lower is the one
         // reported.
         p.x_bounds({2.0, 0.0, 0.0}, {1.0, 1.0, 1.0}); p.nonlinear(2); p.nlin_bounds({0.0}, {1.0, 1.0}); }, 302,
       {title_302, pair("SIZE(nlin_lower)", 1), "SIZE(nlin_lower) must be = num_nlin_con."}},

      // After step 12: the start point and a are finite.
      {"x not finite", [](problem& p) { p.x[1] = nan; }, 301,
       {title_301, "x(j) is not finite for j = " + i11(2) + ".",
        "The elements of x must be finite numbers."}},
      {"x infinite", [](problem& p) { p.x[2] = -std::numeric_limits<double>::infinity(); }, 301,
       {title_301, "x(j) is not finite for j = " + i11(3) + ".",
        "The elements of x must be finite numbers."}},
      {"a not finite (first by columns)", [](problem& p) {
         // With 2 x 3 storage by columns, index 5 is (2,3) and index 3 is (2,2). The search goes
         // column by column, so (2,2) is found first even though its value is infinity rather than
         // NaN.
         p.linear(2, 3); p.a[5] = nan; p.a[3] = std::numeric_limits<double>::infinity(); }, 301,
       {title_301, "a(i,j) is not finite for i = " + i11(2) + " and j = " + i11(2) + ".",
        "The elements of a must be finite numbers."}},
      {"bound faults before values", [](problem& p) {
         // x(1) is NaN, but the bound fault at j = 1 is the one reported.
         p.x[0] = nan; p.x_bounds({2.0, 0.0, 0.0}, {1.0, 1.0, 1.0}); }, 301,
       report_a("x_lower", "x_upper", 1)},
      {"x before a", [](problem& p) { p.linear(1, 3); p.a[0] = nan; p.x[2] = nan; }, 301,
       {title_301, "x(j) is not finite for j = " + i11(3) + ".",
        "The elements of x must be finite numbers."}},
      {"values before states", [](problem& p) {
         // A NaN x(1) together with a two-element x_state: the value check comes before the state
         // sizes.
         p.x[0] = nan; p.xs = {0, 0}; p.args.x_state = p.xs; }, 301,
       {title_301, "x(j) is not finite for j = " + i11(1) + ".",
        "The elements of x must be finite numbers."}},

      // Step 13: states and multipliers.
      {"size of x_state", [](problem& p) { p.xs = {0, 0}; p.args.x_state = p.xs; }, 303,
       {title_303, pairs("SIZE(x_state)", 2, "SIZE(x)", 3), "SIZE(x_state) must be = SIZE(x)."}},
      {"lin_state without a", [](problem& p) { p.ls = {0}; p.args.lin_state = p.ls; }, 305,
       absent("a must be present if lin_state is present.")},
      {"size of lin_state", [](problem& p) { p.linear(2, 3); p.ls = {0}; p.args.lin_state = p.ls; }, 303,
       {title_303, pairs("SIZE(lin_state)", 1, "SIZE(a,1)", 2), "SIZE(lin_state) must be = SIZE(a,1)."}},
      {"nlin_state without con_fun", [](problem& p) { p.ns = {0}; p.args.nlin_state = p.ns; }, 305,
       absent("con_fun and num_nlin_con must be present if nlin_state is present.")},
      {"size of nlin_state", [](problem& p) { p.nonlinear(1); p.ns = {0, 0}; p.args.nlin_state = p.ns; }, 302,
       {title_302, pair("SIZE(nlin_state)", 2), "SIZE(nlin_state) must be = num_nlin_con."}},
      {"size of x_lambda", [](problem& p) { p.xlam = {0.0}; p.args.x_lambda = p.xlam; }, 303,
       {title_303, pairs("SIZE(x_lambda)", 1, "SIZE(x)", 3), "SIZE(x_lambda) must be = SIZE(x)."}},
      {"lin_lambda without a", [](problem& p) { p.llam = {0.0}; p.args.lin_lambda = p.llam; }, 305,
       absent("a must be present if lin_lambda is present.")},
      {"size of lin_lambda", [](problem& p) { p.linear(1, 3); p.llam = {0.0, 0.0}; p.args.lin_lambda = p.llam; }, 303,
       {title_303, pairs("SIZE(lin_lambda)", 2, "SIZE(a,1)", 1), "SIZE(lin_lambda) must be = SIZE(a,1)."}},
      {"nlin_lambda without con_fun", [](problem& p) { p.nlam = {0.0}; p.args.nlin_lambda = p.nlam; }, 305,
       absent("con_fun and num_nlin_con must be present if nlin_lambda is present.")},
      {"size of nlin_lambda", [](problem& p) { p.nonlinear(3); p.nlam = {0.0}; p.args.nlin_lambda = p.nlam; }, 302,
       {title_302, pair("SIZE(nlin_lambda)", 1), "SIZE(nlin_lambda) must be = num_nlin_con."}},

      // Step 14: warm start.
      {"warm start without r", [](problem& p) {
         // A warm start with x_state but no r: r is the first thing a warm start asks for.
         p.args.cold_start = false; p.xs.assign(3, 0); p.args.x_state = p.xs; }, 305,
       absent("r must be present when cold_start = .false..")},
      {"warm start without nlin_state", [](problem& p) {
         // r and x_state are given, but nlin_state is missing for the one nonlinear constraint.
         p.args.cold_start = false; p.hessian(3, 3); p.nonlinear(1); p.xs.assign(3, 0); p.args.x_state = p.xs; }, 305,
       absent("nlin_state must be present when cold_start = .false..")},
      {"warm start without lin_state", [](problem& p) {
         // With one linear row and neither lin_state nor x_state, lin_state is named, so it is
         // asked for before x_state.
         p.args.cold_start = false; p.hessian(3, 3); p.linear(1, 3); }, 305,
       absent("lin_state must be present when cold_start = .false..")},
      {"warm start without x_state", [](problem& p) { p.args.cold_start = false; p.hessian(3, 3); }, 305,
       absent("x_state must be present when cold_start = .false..")},
      {"warm start without nlin_lambda", [](problem& p) {
         // Every state is given, so the missing nlin_lambda is what remains to report.
         p.args.cold_start = false; p.hessian(3, 3); p.nonlinear(1); p.xs.assign(3, 0); p.args.x_state = p.xs;
         p.ns = {0}; p.args.nlin_state = p.ns; }, 305,
       absent("nlin_lambda must be present when cold_start = .false..")},

      // Steps 15 and 16.
      {"rows of r", [](problem& p) { p.hessian(2, 3); }, 303,
       {title_303, pairs("SIZE(r,1)", 2, "SIZE(x)", 3), "SIZE(r,1) must be = SIZE(x)."}},
      {"columns of r", [](problem& p) { p.hessian(3, 4); }, 303,
       {title_303, pairs("SIZE(r,2)", 4, "SIZE(x)", 3), "SIZE(r,2) must be = SIZE(x)."}},
      {"a warm start's r too large for R'R (first by columns, upper triangle only)",
       [](problem& p) {
         p.args.cold_start = false; p.hessian(3, 3); p.xs.assign(3, 0); p.args.x_state = p.xs;
         p.xlam.assign(3, 0.0); p.args.x_lambda = p.xlam;
         // By columns, (2,1) and (3,1) hold 1e300 but lie below the diagonal and are not checked.
         // (2,3) = -1e151 is in the upper triangle and exceeds 1e150 in magnitude, so i = 2, j = 3
         // is reported.
         p.r = {1.0, 1.0e300, 1.0e300, 0.0, 1.0, 0.0, 0.0, -1.0e151, 1.0};
         p.args.r = matrix_view(p.r.data(), 3, 3, 3); }, 301,
       {title_301, "r(i,j) is too large for i = " + i11(2) + " and j = " + i11(3) + ".",
        "The elements of r must not exceed 1e150 in magnitude."}},
      {"an infinite element of a warm start's r", [](problem& p) {
         p.args.cold_start = false; p.hessian(3, 3); p.xs.assign(3, 0); p.args.x_state = p.xs;
         p.xlam.assign(3, 0.0); p.args.x_lambda = p.xlam;
         // An infinity counts as too large, so it is reported with the same text at (1,1).
         p.r[0] = std::numeric_limits<double>::infinity(); }, 301,
       {title_301, "r(i,j) is too large for i = " + i11(1) + " and j = " + i11(1) + ".",
        "The elements of r must not exceed 1e150 in magnitude."}},
      {"size of obj_grad", [](problem& p) {
         // Four elements against SIZE(x) = 3.
         p.grad = {0.0, 0.0, 0.0, 0.0}; p.args.obj_grad = vector_view(p.grad.data(), 4); }, 303,
       {title_303, pairs("SIZE(obj_grad)", 4, "SIZE(x)", 3), "SIZE(obj_grad) must be = SIZE(x)."}},

  };
}

// Two or more faults at once: the check that comes first in the order of
// the checks is the one reported.
std::vector<check_case> precedence_cases() {
  // The step_limit report shared by two cases below; 0 fails the rule step_limit > 0.
  const std::vector<std::string> step_limit_report = {
      title_301, "control%step_limit =  0.000000000000000E+000", "control%step_limit must be > 0."};
  return {
      {"control marker before SIZE(x)", [](problem& p) { p.control.marker = 0; p.x.clear(); }, 301,
       {title_301, "control has not been initialized by a call to zol_nlp_cntrl_init."}},
      {"SIZE(x) before num_nlin_con", [](problem& p) { p.x.clear(); p.args.num_nlin_con = -1; }, 302,
       {title_302, pair("SIZE(x)", 0), "SIZE(x) must be >= 1."}},
      {"control fields before any allocation", [](problem& p) {
         // Every allocation would be refused, yet the step_limit report appears instead of the
         // memory report, so the control fields are checked before the first request.
         p.control.step_limit = 0.0; p.refuse_from = 1; }, 301, step_limit_report},
      {"control fields before the linear part", [](problem& p) {
         p.control.step_limit = 0.0; p.ll = {0.0}; p.args.lin_lower = p.ll; }, 301, step_limit_report},
      {"bound arrays before the linear part", [](problem& p) {
         // The refused first request yields the memory report, not the missing-a report, so the
         // bound arrays are requested before the linear part is checked. The first argument of
         // memory_lines equals n + constraints here (3) and in the nonlinear test below (6).
         p.refuse_from = 1; p.ll = {0.0}; p.args.lin_lower = p.ll; }, 320, memory_lines(3, 9)},
      {"lin_lower named before lin_upper", [](problem& p) {
         p.ll = {0.0}; p.lu = {1.0}; p.args.lin_lower = p.ll; p.args.lin_upper = p.lu; }, 305,
       absent("a must be present if lin_lower is present.")},
      {"columns of a before the size of lin_lower", [](problem& p) {
         p.linear(2, 2); p.lin_bounds({0.0}, {1.0, 1.0}); }, 303,
       {title_303, pairs("SIZE(a,2)", 2, "SIZE(x)", 3), "SIZE(a,2) must be = SIZE(x)."}},
      {"linear part before the variables", [](problem& p) {
         // lin_upper without a, plus a one-element x_lower: the linear part is reported first.
         p.lu = {1.0}; p.args.lin_upper = p.lu; p.x_bounds({0.0}, {1.0, 1.0, 1.0}); }, 305,
       absent("a must be present if lin_upper is present.")},
      {"variables before the nonlinear part", [](problem& p) {
         // A bad x_lower size and nlin_lower without con_fun: the variables are reported first.
         p.x_bounds({0.0}, {1.0, 1.0, 1.0}); p.nl = {0.0}; p.args.nlin_lower = p.nl; }, 303,
       {title_303, pairs("SIZE(x_lower)", 1, "SIZE(x)", 3), "SIZE(x_lower) must be = SIZE(x)."}},
      {"variable bounds before nonlinear bounds", [](problem& p) {
         // A bound fault in both parts: the variable at j = 1 wins over nonlinear row 1.
         p.x_bounds({2.0, 0.0, 0.0}, {1.0, 1.0, 1.0}); p.nonlinear(2);
         p.nlin_bounds({3.0, 0.0}, {1.0, 1.0}); }, 301,
       report_a("x_lower", "x_upper", 1)},
      {"nonlinear bounds before the states", [](problem& p) {
         // Report B in nonlinear row 2 takes precedence over the one-element x_state.
         p.nonlinear(2); p.nlin_bounds({0.0, 1.0e20}, {1.0, 1.0e20}); p.xs = {0}; p.args.x_state = p.xs; }, 301,
       report_b("nlin_lower", "nlin_upper", 2)},
      {"lin_state before x_lambda", [](problem& p) {
         // Both faults are in step 13; lin_state is checked before x_lambda.
         p.ls = {0}; p.args.lin_state = p.ls; p.xlam = {0.0}; p.args.x_lambda = p.xlam; }, 305,
       absent("a must be present if lin_state is present.")},
      {"sizes of the states before the warm start", [](problem& p) {
         // The wrong x_state size is reported although r is also missing for the warm start.
         p.args.cold_start = false; p.xs = {0, 0}; p.args.x_state = p.xs; }, 303,
       {title_303, pairs("SIZE(x_state)", 2, "SIZE(x)", 3), "SIZE(x_state) must be = SIZE(x)."}},
      {"warm start before the shape of r", [](problem& p) { p.args.cold_start = false; p.hessian(2, 3); }, 305,
       absent("x_state must be present when cold_start = .false..")},
      {"r before obj_grad", [](problem& p) {
         // A wrong row count of r and a wrong obj_grad size: r is reported.
         p.hessian(2, 3); p.grad.assign(4, 0.0); p.args.obj_grad = vector_view(p.grad.data(), 4); }, 303,
       {title_303, pairs("SIZE(r,1)", 2, "SIZE(x)", 3), "SIZE(r,1) must be = SIZE(x)."}},
      {"obj_grad before the work array", [](problem& p) {
         // bl, bu, clamda, istate, a, con_f, con_jac, r: the 9th request would be the work array.
         p.grad.assign(4, 0.0); p.args.obj_grad = vector_view(p.grad.data(), 4); p.refuse_from = 9; }, 303,
       {title_303, pairs("SIZE(obj_grad)", 4, "SIZE(x)", 3), "SIZE(obj_grad) must be = SIZE(x)."}},
  };
}

// Each case gets a fresh problem and captures unit 6. A check fault must stop the program, seen
// here as program_stop, and must print exactly the whole report; true goes with the stopping
// cases.
void expect_reports(const std::vector<check_case>& cases) {
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    problem p;
    c.setup(p);
    unit_capture out(6);
    EXPECT_THROW(p.call(), program_stop);
    EXPECT_EQ(out.text(), report(c.code, c.lines, true));
  }
}

TEST(NlpSolChecks, EachFaultGivesItsWholeReportAndStops) { expect_reports(argument_cases()); }

TEST(NlpSolChecks, WhenSeveralFaultsArePresentTheEarliestCheckWins) {
  expect_reports(precedence_cases());
}

// Arguments that pass every check reach the solver, which solves: the
// objective (the sum of squares, without gradient) is at its minimiser from
// the start, so each call ends with the warning 101, printed, and returns.
// The solver's own output is silenced (no listing, print level 0).
TEST(NlpSolChecks, ValidArgumentsReachTheSolver) {
  // An empty line list: the printed text is the 101 warning that is passed to report() below.
  const std::vector<check_case> cases = {
      {"all arguments valid", [](problem&) {}, 101, {}},
      {"equal bounds below inf_bound are accepted", [](problem& p) {
         // Equal bounds of ±9.0e19 stay below inf_bound (9.9999e19), so report B does not apply.
         p.x_bounds({0.0, 9.0e19, -9.0e19}, {1.0, 9.0e19, -9.0e19}); }, 101, {}},
      {"every argument given and consistent", [](problem& p) {
         // A warm start with every state, multiplier, constraint value, Jacobian and gradient
         // sized to n = 3, two linear rows and one nonlinear row.
         p.linear(2, 3); p.nonlinear(1); p.x_bounds({-1, -1, -1}, {1, 1, 1}); p.lin_bounds({0, 0}, {1, 1});
         p.nlin_bounds({0}, {1}); p.args.cold_start = false; p.hessian(3, 3); p.states(3, 2, 1);
         p.xlam.assign(3, 0.0); p.llam.assign(2, 0.0); p.nlam.assign(1, 0.0);
         p.args.x_lambda = p.xlam; p.args.lin_lambda = p.llam; p.args.nlin_lambda = p.nlam;
         p.cf.assign(1, 0.0); p.args.con_f = vector_view(p.cf.data(), 1);
         p.cj.assign(3, 0.0); p.args.con_jac = matrix_view(p.cj.data(), 1, 3, 1);
         p.grad.assign(3, 0.0); p.args.obj_grad = vector_view(p.grad.data(), 3); }, 101, {}},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    problem p;
    c.setup(p);
    // No gradient is supplied. list = 0 and print level 0 keep the solver's listing out of the
    // captured text, so only the 101 report remains.
    p.args.obj_deriv = false;
    p.control.list = 0;
    p.control.major_print_level = 0;
    unit_capture out(6);
    EXPECT_NO_THROW(p.call());
    EXPECT_EQ(out.text(),
              report(c.code, {"Optimal solution found, but requested accuracy not achieved."},
                     false));
  }
}

// With a caller's error record whose halt level is raised, the report is
// printed, the call returns and the record holds the closed report.
TEST(NlpSolChecks, ACallersRecordReceivesTheReport) {
  problem p;
  p.x_bounds({0.0, 2.0, 0.0}, {1.0, 1.0, 1.0});
  lib_error e;
  // The raised halt level makes the 301 fault print and return instead of stopping.
  err_init(e, 1, 4);
  p.args.error = &e;
  unit_capture out(6);
  EXPECT_NO_THROW(p.call());
  EXPECT_EQ(out.text(), report(301, report_a("x_lower", "x_upper", 2), false));
  // The record keeps the code, a level of 3 and the 6 lines of the closed report.
  EXPECT_EQ(e.code, 301);
  EXPECT_EQ(e.level, 3);
  EXPECT_EQ(e.num_lines, 6);
}

// An error record that was never initialised is refused before anything else.
TEST(NlpSolChecks, AnUninitialisedErrorRecordStopsTheCall) {
  problem p;
  // SIZE(x) is zero as well, yet only the 399 report appears, so the record is checked before any
  // argument.
  p.x.clear();
  lib_error e;
  p.args.error = &e;
  unit_capture out(6);
  EXPECT_THROW(p.call(), program_stop);
  EXPECT_EQ(out.text(),
            report(399, {"The optional argument error has been supplied but has not been initialized."},
                   true));
}

// A gate that refuses the k-th allocation request of the call.
nlp_internal::alloc_gate refuse_request(int k) {
  // Refuses only the k-th request; unlike the gate in problem::call, requests after it would be
  // allowed again. The counter lives in the mutable lambda.
  return [k, count = 0](long long) mutable { return ++count != k; };
}

TEST(NlpSolChecks, AFailedAllocationReportsTheAmountsRequestedSoFar) {
  // Three variables, no constraints: bl, bu, clamda, istate (3 each), then
  // the placeholders a (1), con_f (1), con_jac (1), r (9), obj_grad (3) and
  // the work array (20n = 60).
  const struct {
    int refused;
    long long real;
  } cases[] = {{1, 9}, {4, 9}, {5, 10}, {6, 11}, {7, 12}, {8, 21}, {9, 24}, {10, 84}};
  for (const auto& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.refused));
    problem p;
    nlp_internal::scoped_alloc_gate gate(refuse_request(c.refused));
    unit_capture out(6);
    EXPECT_THROW(p.call(), program_stop);
    EXPECT_EQ(out.text(), report(320, memory_lines(3, c.real), true));
  }
}

TEST(NlpSolChecks, TheWorkArrayOfANonlinearProblemCountsInTheMemoryReport) {
  // n = 3, one linear row, two nonlinear constraints: ntot = 6; reals 18,
  // con_f 2, con_jac 6, r 9, obj_grad 3, then
  // lwork = 2*9 + 2*3*2 + 3*(1 + 20) + 11*1 + 21*2 = 146.
  problem p;
  p.linear(1, 3);
  p.nonlinear(2);
  // Only a request of exactly 146 elements is refused, so every earlier request succeeds. a is
  // supplied, so it has no placeholder. Reals 18 are three arrays of ntot = 6, and the total
  // reported is 18 + 2 + 6 + 9 + 3 + 146 = 184.
  nlp_internal::scoped_alloc_gate gate([](long long elements) { return elements != 146; });
  unit_capture out(6);
  EXPECT_THROW(p.call(), program_stop);
  EXPECT_EQ(out.text(), report(320, memory_lines(6, 18 + 2 + 6 + 9 + 3 + 146), true));
}

}  // namespace
}  // namespace zol
