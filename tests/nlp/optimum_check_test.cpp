// The check of a claimed optimum: through zol_nlp_sol on problems whose
// convergence tests pass far from an optimum, and each check on its own on
// a small problem at a given point.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/optimum_check.hpp"
#include "numlib/nlp/sqp_major.hpp"
#include "tests/nlp/solve_fixture.hpp"

namespace zol {
namespace {

using namespace nlp_test;

// (x1 - 1)^2 + (x2 - 1)^2 with its gradient.
void bowl(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = (x(1) - 1.0) * (x(1) - 1.0) + (x(2) - 1.0) * (x(2) - 1.0);
  if (g != nullptr) {
    (*g)(1) = 2.0 * (x(1) - 1.0);
    (*g)(2) = 2.0 * (x(2) - 1.0);
  }
}

// --- Through zol_nlp_sol ---

struct claim_case {
  const char* name;
  std::function<void(nlp_run&)> setup;
  int code;            // the outcome instead of the unfounded 0 or 101
  std::string record;  // the log record of the failed check
};

TEST(OptimumCheck, AnUnfoundedClaimEndsInAFailureWithItsReason) {
  const claim_case cases[] = {
      {"unbounded: -x1 + x2^2 without bounds",
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = -x(1) + x(2) * x(2);
           if (g != nullptr) {
             (*g)(1) = -1.0;
             (*g)(2) = 2.0 * x(2);
           }
         };
       },
       204, " XXX  Optimum not confirmed: variable     1 at"},
      {"warm start with r = 1e8 I: every step negligible",
       [](nlp_run& p) {
         p.obj = bowl;
         p.cold_start = false;
         p.r = {1.0e8, 0.0, 0.0, 1.0e8};
       },
       204, " XXX  Optimum not confirmed: first-order measure"},
      {"a gradient element classed constant at a badly scaled start",
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) * x(1) + (x(2) - 1.0) * (x(2) - 1.0);
           if (g != nullptr) (*g)(1) = 2.0 * x(1);
         };
         p.obj_deriv = false;
         p.x = {1.0e9, 0.0};
       },
       205, " XXX  Optimum not confirmed: gradient element     2 is not constant."},
  };
  for (const claim_case& c : cases) {
    SCOPED_TRACE(c.name);
    nlp_run p(2);
    c.setup(p);
    p.run();
    EXPECT_EQ(p.code(), c.code) << p.out;
    bool found = false;
    for (const std::string& l : lines_of(p.out)) {
      found = found || l.rfind(c.record, 0) == 0;
    }
    EXPECT_TRUE(found) << p.out;
  }
}


// --- Each check on its own ---

// min (x1 - 2)^2 + (x2 - 2)^2 subject to x1 + x2 <= 1 and
// c(x) = x1^2 + x2^2 <= 2, claimed optimal at its minimiser (0.5, 0.5)
// with the multiplier -3 of the linear row (at its upper bound); each case
// spoils one thing.
struct check_fixture {
  std::vector<double> x{0.5, 0.5};
  std::vector<double> a{1.0, 1.0};  // 1 x 2
  std::vector<double> lin_ax{0.0};
  std::vector<double> bl{-1.0e20, -1.0e20, -1.0e20, -1.0e20};
  std::vector<double> bu{1.0e20, 1.0e20, 1.0, 2.0};
  std::vector<double> feas_tol{1.0e-8, 1.0e-8, 1.0e-8, 1.0e-8};
  std::vector<double> con_f{0.5};
  std::vector<double> con_jac{1.0, 1.0};       // the caller's (marks)
  std::vector<double> con_jac_work{1.0, 1.0};  // the solver's
  std::vector<double> obj_grad{-3.0, -3.0};
  std::vector<double> obj_grad_work{-3.0, -3.0};
  std::vector<int> jac_marks{0, 0};   // the elements the solver classed constant
  std::vector<int> grad_marks{0, 0};
  std::vector<double> clamda{0.0, 0.0, -3.0, 0.0};
  std::vector<double> fwd_int{1.0e-7, 1.0e-7};
  std::vector<int> con_needed{0};
  double obj_f = 4.5;
  obj_fun_type obj = [](int, const_vector_view x, int&, double& f, vector_view*) {
    f = (x(1) - 2.0) * (x(1) - 2.0) + (x(2) - 2.0) * (x(2) - 2.0);
  };
  con_fun_type con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                        matrix_view) { c(1) = x(1) * x(1) + x(2) * x(2); };
  nlp_options opts;

  check_fixture() {
    opts.fun_prec = 8.0e-15;
    opts.optim_tol = 3.3e-12;
  }

  optimum_doubt check(int& nfun) {
    sqp_problem prob;
    prob.con_fun = &con;
    prob.obj_fun = &obj;
    prob.a = const_matrix_view(a.data(), 1, 2, 1);
    prob.lin_ax = vector_view(lin_ax.data(), 1);
    prob.bl = const_vector_view(bl.data(), 4);
    prob.bu = const_vector_view(bu.data(), 4);
    prob.feas_tol = const_vector_view(feas_tol.data(), 4);
    prob.con_f = vector_view(con_f.data(), 1);
    prob.con_jac = matrix_view(con_jac.data(), 1, 2, 1);
    prob.con_jac_work = matrix_view(con_jac_work.data(), 1, 2, 1);
    prob.obj_grad = vector_view(obj_grad.data(), 2);
    prob.obj_grad_work = vector_view(obj_grad_work.data(), 2);
    prob.constants = {mat_view<int>(jac_marks.data(), 1, 2, 1),
                      int_vector_view(grad_marks.data(), 2)};
    prob.clamda = vector_view(clamda.data(), 4);
    prob.x = vector_view(x.data(), 2);
    return optimum_check(nlp_optimal, prob, obj_f, 1.0e20, const_vector_view(fwd_int.data(), 2),
                         int_vector_view(con_needed.data(), 1), nfun, opts);
  }
};

struct check_case {
  const char* name;
  std::function<void(check_fixture&)> spoil;
  int inform;
  std::string record;
  int differences;  // evaluations the check made
};

TEST(OptimumCheck, EachCheckOnItsOwn) {
  const std::string head = " XXX  Optimum not confirmed: ";
  const check_case cases[] = {
      {"the optimum itself", [](check_fixture&) {}, nlp_optimal, "", 0},
      {"a gradient element classed constant that is so at x",
       [](check_fixture& f) { f.grad_marks[0] = 1; }, nlp_optimal, "", 1},
      {"a caller's element of 11111.0 is not taken for a constant mark",
       [](check_fixture& f) { f.obj_grad[0] = real_constant; }, nlp_optimal, "", 0},
      {"a bound violated",
       [](check_fixture& f) { f.bu[1] = 0.4; }, nlp_no_improvement,
       head + "variable     2 violated by 1.0E-01.", 0},
      {"a linear row violated, measured at x whatever lin_ax holds",
       [](check_fixture& f) { f.bu[2] = 0.9; }, nlp_no_improvement,
       head + "linear constraint     1 violated by 1.0E-01.", 0},
      {"a nonlinear constraint violated",
       [](check_fixture& f) { f.bl[3] = 0.6; }, nlp_nlin_infeasible,
       head + "nonlinear constraint     1 violated by 1.0E-01.", 0},
      {"a variable far out on a side without a bound",
       [](check_fixture& f) {
         f.x = {-5.0e18, 0.5};
         f.bu[2] = 1.0e20;
       },
       nlp_no_improvement, head + "variable     1 at -5.0E+18 is unbounded.", 0},
      {"the same variable held by a finite bound is not unbounded",
       [](check_fixture& f) {
         f.x = {-5.0e18, 0.5};
         f.bl[0] = -5.0e18;
         f.bu[2] = 1.0e20;
       },
       nlp_optimal, "", 0},
      {"a Jacobian element classed constant that is not",
       [](check_fixture& f) {
         f.jac_marks[0] = 1;
         f.con_jac_work[0] = 0.0;
       },
       nlp_derivative_errors, head + "Jacobian element     1,     1 is not constant.", 1},
      {"the multipliers of another point",
       [](check_fixture& f) { f.clamda[2] = 0.0; }, nlp_no_improvement,
       head + "first-order measure 4.2E+00 above 1.0E-05.", 0},
      {"a stop in the difference",
       [](check_fixture& f) {
         f.grad_marks[1] = 1;
         f.obj = [](int, const_vector_view, int& stop, double& v, vector_view*) {
           stop = 1;
           v = 0.0;
         };
       },
       nlp_obj_fun_stop, "", 1},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    check_fixture f;
    c.spoil(f);
    int nfun = 0;
    const optimum_doubt d = f.check(nfun);
    EXPECT_EQ(d.inform, c.inform);
    EXPECT_EQ(d.record, c.record);
    EXPECT_EQ(nfun, c.differences);
    EXPECT_EQ(f.x[1], 0.5);  // x is restored after a difference
  }
}

}  // namespace
}  // namespace zol
