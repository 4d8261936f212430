// The SQP core through zol_nlp_sol: every outcome on a small problem, the
// exit lines and the log, the returned point, warm starts, the derivative
// set-up, allocation failures inside the core, and values that are not
// numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/units.hpp"
#include "tests/nlp/solve_fixture.hpp"

namespace zol {
namespace {

using namespace nlp_test;

// --- Objectives and constraints of the table ---

// Rosenbrock's function with its gradient.
void rosenbrock(int, const_vector_view x, int&, double& f, vector_view* g) {
  const double a = x(2) - x(1) * x(1);
  const double b = 1.0 - x(1);
  f = 100.0 * a * a + b * b;
  if (g != nullptr) {
    (*g)(1) = -400.0 * x(1) * a - 2.0 * b;
    (*g)(2) = 200.0 * a;
  }
}

// (x1 - 1)^2 + (x2 - 2)^2 with its gradient.
void shifted_bowl(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = (x(1) - 1.0) * (x(1) - 1.0) + (x(2) - 2.0) * (x(2) - 2.0);
  if (g != nullptr) {
    (*g)(1) = 2.0 * (x(1) - 1.0);
    (*g)(2) = 2.0 * (x(2) - 2.0);
  }
}

// The same bowl, returned with the negated gradient.
void bowl_wrong_sign(int first_call, const_vector_view x, int& stop, double& f, vector_view* g) {
  shifted_bowl(first_call, x, stop, f, g);
  if (g != nullptr) {
    (*g)(1) = -(*g)(1);
    (*g)(2) = -(*g)(2);
  }
}

// f = 100 (x1 + x2), returned with the gradient 0.
void linear_zero_gradient(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = 100.0 * (x(1) + x(2));
  if (g != nullptr) {
    (*g)(1) = 0.0;
    (*g)(2) = 0.0;
  }
}

// exp(x2), which keeps every step long (a unit step in x2 at each Newton
// step) and leaves x1 to the constraints.
void exp_x2(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = std::exp(x(2));
  if (g != nullptr) {
    (*g)(1) = 0.0;
    (*g)(2) = f;
  }
}

// c(x) = (x1, x1) and its Jacobian.
void twice_x1(int, const_vector_view x, int&, vec_view<const int>, vector_view c, matrix_view jac) {
  c(1) = x(1);
  c(2) = x(1);
  if (jac.data() != nullptr) {
    jac(1, 1) = 1.0;
    jac(1, 2) = 0.0;
    jac(2, 1) = 1.0;
    jac(2, 2) = 0.0;
  }
}

// --- The table ---

struct outcome_case {
  const char* name;
  std::function<void(nlp_run&)> setup;
  nlp_internal::alloc_gate gate;         // allocation gate of the call (none when empty)
  int code;                              // error code reported by zol_nlp_sol
  std::vector<std::string> exit_lines;   // lines the solver writes (each must appear)
  std::function<void(const nlp_run&)> check;  // further checks
};

const std::string exit_prefix = " Exit zol_nlp_sol - ";

std::vector<outcome_case> outcome_cases() {
  return {
      {"0 optimal: Rosenbrock from (-1.2, 1)",
       [](nlp_run& p) {
         p.obj = rosenbrock;
         p.x = {-1.2, 1.0};
       },
       nullptr, 0, {exit_prefix + "Optimal solution found."},
       [](const nlp_run& p) {
         EXPECT_NEAR(p.x[0], 1.0, 1e-5);
         EXPECT_NEAR(p.x[1], 1.0, 1e-5);
       }},
      {"1 accuracy: started at the minimiser",
       [](nlp_run& p) {
         p.obj = shifted_bowl;
         p.x = {1.0, 2.0};
       },
       nullptr, 101, {exit_prefix + "Optimal solution found, but requested accuracy not achieved."},
       [](const nlp_run& p) {
         EXPECT_EQ(p.x, (std::vector<double>{1.0, 2.0}));
         EXPECT_EQ(p.major_iter, 0);
       }},
      {"2 linear constraints infeasible",
       [](nlp_run& p) {
         p.obj = shifted_bowl;
         p.num_lin_con = 1;
         p.lin_state = {0};
         p.lin_lambda = {0.0};
         p.a = {1.0, 1.0};
         p.lin_lower = {3.0};
         p.box(0.0, 1.0);
       },
       nullptr, 202,
       {exit_prefix + "No feasible point for the linear constraints.",
        " Minimum sum of infeasibilities =    1.000000"},
       nullptr},
      {"3 nonlinear constraints infeasible",
       [](nlp_run& p) {
         p.obj = exp_x2;
         p.num_nlin_con = 2;
         p.con_f.assign(2, 0.0);
         p.con_jac.assign(4, 0.0);
         p.nlin_state.assign(2, 0);
         p.nlin_lambda.assign(2, 0.0);
         p.con = twice_x1;
         p.nlin_lower = {2.0, -1.0e20};
         p.nlin_upper = {1.0e20, 1.0};
       },
       nullptr, 203, {exit_prefix + "No feasible point for the nonlinear constraints."},
       [](const nlp_run& p) {
         // Every QP subproblem is infeasible: the flag 'I' on every line.
         const std::regex log_line(R"(^ *\d+ +\d+ \d\.\dE[+-]\d\d .*)");
         int lines = 0, flagged = 0;
         for (const std::string& l : lines_of(p.out)) {
           if (!std::regex_match(l, log_line)) continue;
           ++lines;
           flagged += l.size() > 60 && l[60] == 'I' ? 1 : 0;  // flag 2 of the short line
         }
         EXPECT_GT(lines, 0);
         EXPECT_EQ(flagged, lines);
       }},
      {"4 iteration limit 0",
       [](nlp_run& p) {
         p.obj = rosenbrock;
         p.x = {-1.2, 1.0};
         p.control.major_iter_lim = 0;
       },
       nullptr, 102, {exit_prefix + "Too many major iterations."},
       [](const nlp_run& p) {
         EXPECT_EQ(p.report_lines(),
                   (std::vector<std::string>{"Too many major iterations.",
                                             "control%major_iter_lim =           0."}));
         EXPECT_EQ(p.major_iter, 0);
       }},
      {"5 memory: the factor array T refused",
       [](nlp_run& p) {
         p.obj = rosenbrock;
         p.x = {-1.2, 1.0};
       },
       // bl, bu, clamda, istate (2 each); the placeholders of a, con_f and
       // con_jac (1 each); the work array (20n = 40); in the core, the
       // integer work array (2n + ntot = 6), then T (refused) and ZY: the
       // shortfall is both, one element each.
       [after_work = -1](long long elements) mutable {
         if (after_work >= 0) ++after_work;
         if (elements == 40 && after_work < 0) after_work = 0;
         return after_work != 2;
       },
       320, {},
       [](const nlp_run& p) {
         EXPECT_EQ(p.report_lines(),
                   (std::vector<std::string>{
                       "The procedure is unable to allocate enough memory.",
                       "The amount of memory requested for arrays of different types was:",
                       "integer:             2 elements", "real:               51 elements"}));
         EXPECT_EQ(p.out, "");  // no exit lines, no table
       }},
      {"6 no improvement: gradient of the wrong sign",
       [](nlp_run& p) {
         p.obj = bowl_wrong_sign;
         p.x = {0.0, 0.0};
         p.control.cheap_test = 0;
         p.control.obj_verify = 0;
         p.control.con_verify = 0;
       },
       nullptr, 204, {exit_prefix + "Current point cannot be improved upon."}, nullptr},
      {"7 derivative errors: gradient 0 of 100 (x1 + x2)",
       [](nlp_run& p) {
         p.obj = linear_zero_gradient;
         p.box(-1.0, 1.0);
       },
       nullptr, 205,
       {" XXX  The objective gradients seem to be incorrect.",
        exit_prefix + "Large errors found in the derivatives."},
       nullptr},
      {"-1 obj_fun stops at once",
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view, int& stop, double& f, vector_view*) {
           f = 0.0;
           stop = 1;
         };
       },
       nullptr, 201, {exit_prefix + "User requested termination in obj_fun."},
       [](const nlp_run& p) {
         EXPECT_EQ(p.report_lines(),
                   (std::vector<std::string>{"User requested termination in obj_fun."}));
       }},
      {"-2 con_fun stops at once",
       [](nlp_run& p) {
         p.obj = shifted_bowl;
         p.num_nlin_con = 1;
         p.con_f.assign(1, 0.0);
         p.con_jac.assign(2, 0.0);
         p.nlin_state.assign(1, 0);
         p.nlin_lambda.assign(1, 0.0);
         p.con = [](int, const_vector_view, int& stop, vec_view<const int>, vector_view,
                    matrix_view) { stop = 1; };
       },
       nullptr, 201, {exit_prefix + "User requested termination in con_fun."}, nullptr},
  };
}

TEST(SqpSolve, EveryOutcomeThroughZolNlpSol) {
  for (const outcome_case& c : outcome_cases()) {
    SCOPED_TRACE(c.name);
    nlp_run p(2);
    c.setup(p);
    if (c.gate) {
      nlp_internal::scoped_alloc_gate gate(c.gate);
      p.run();
    } else {
      p.run();
    }
    EXPECT_EQ(p.code(), c.code) << p.out;
    for (const std::string& line : c.exit_lines) {
      EXPECT_TRUE(has_line(p.out, line)) << "missing: " << line << "\n" << p.out;
    }
    // A requested stop and the derivative errors print no final value.
    const bool final_value = p.out.find(" Final objective value =") != std::string::npos ||
                             p.out.find("sum of infeasibilities =") != std::string::npos;
    EXPECT_EQ(final_value, c.code != 201 && c.code != 205 && c.code != 320) << p.out;
    if (c.check) c.check(p);
    if (c.code != 202 && c.code != 201 && c.code != 320) {
      EXPECT_EQ(p.obj_f, p.objective_at_x());
    }
    p.expect_states_on_bounds(1e-8);
  }
}


}  // namespace
}  // namespace zol
