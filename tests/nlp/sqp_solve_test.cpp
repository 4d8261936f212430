// The SQP core through zol_nlp_sol: every outcome on a small problem, the
// exit lines and the log, the returned point, warm starts, the derivative
// set-up, allocation failures inside the core, and values that are not
// numbers.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/sqp_solve.hpp"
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

// (x1 - 1)^2 + (x2 - 2)^2 + (x3 - 3)^2 with its gradient.
void shifted_bowl_3(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = 0.0;
  for (int j = 1; j <= 3; ++j) {
    f += (x(j) - j) * (x(j) - j);
    if (g != nullptr) (*g)(j) = 2.0 * (x(j) - j);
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

// A short line of the major-iteration log: Maj and Mnr (I5 each), then the
// step in E8 form ("0.0E+00").
bool is_log_line(const std::string& l) {
  auto int_field = [&](std::size_t from) {
    bool digits = false;
    for (std::size_t i = from; i < from + 5; ++i) {
      if (std::isdigit(static_cast<unsigned char>(l[i]))) {
        digits = true;
      } else if (l[i] != ' ' || digits) {
        return false;
      }
    }
    return digits;
  };
  return l.size() >= 18 && int_field(0) && int_field(5) && l[10] == ' ' &&
         std::isdigit(static_cast<unsigned char>(l[11])) && l[12] == '.' && l[14] == 'E';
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
       // The whole log is known: one line at iteration 0 (objective 0,
       // reduced gradient 0, r the identity), then the exit lines.
       nullptr, 101,
       {"  Maj  Mnr    Step      Objective Norm Gz Cond Hz",
        "    0    0 0.0E+00   0.000000E+00 0.0E+00 1.0E+00",
        " Exit from zol_nlp_sol after     0 major iterations,",
        std::string(29, ' ') + "    0 minor iterations.",
        exit_prefix + "Optimal solution found, but requested accuracy not achieved.",
        " Final objective value =    0.000000E+00"},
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
         int lines = 0, flagged = 0;
         for (const std::string& l : lines_of(p.out)) {
           if (!is_log_line(l)) continue;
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
      // The gradient returned is the procedure's at the returned x.
      std::vector<double> g(2, 0.0);
      vector_view gv(g.data(), 2);
      int stop = 0;
      double f = 0.0;
      p.obj(0, const_vector_view(p.x.data(), 2), stop, f, &gv);
      EXPECT_EQ(p.obj_grad, g);
    }
    p.expect_states_on_bounds(1e-8);
  }
}


// --- Warm starts ---

// A problem with a bound, a linear row and a nonlinear row active at the
// solution: x3 >= 0, x1 + x2 <= 2.3, x1^2 + x4^2 <= 2, with 0 <= x <= 3.
void warm_objective(int, const_vector_view x, int&, double& f, vector_view* g) {
  const double d4 = x(4) - 0.5;
  f = (x(1) - 2) * (x(1) - 2) + 2 * (x(2) - 1) * (x(2) - 1) + (x(3) + 1) * (x(3) + 1) +
      x(1) * x(3) + 0.5 * d4 * d4 * d4 * d4;
  if (g != nullptr) {
    (*g)(1) = 2 * (x(1) - 2) + x(3);
    (*g)(2) = 4 * (x(2) - 1);
    (*g)(3) = 2 * (x(3) + 1) + x(1);
    (*g)(4) = 2 * d4 * d4 * d4;
  }
}
void warm_constraint(int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                     matrix_view jac) {
  c(1) = x(1) * x(1) + x(4) * x(4);
  if (jac.data() != nullptr) {
    jac(1, 1) = 2 * x(1);
    jac(1, 2) = 0.0;
    jac(1, 3) = 0.0;
    jac(1, 4) = 2 * x(4);
  }
}
void set_warm_problem(nlp_run& p) {
  p.obj = warm_objective;
  p.con = warm_constraint;
  p.box(0.0, 3.0);
  p.a = {1.0, 1.0, 0.0, 0.0};
  p.lin_upper = {2.3};
  p.nlin_upper = {2.0};
  p.x = {0.5, 0.5, 0.5, 0.5};
}

// Re-solving from the returned point, states, multipliers and r keeps r,
// takes at most two major iterations and ends at the same point.
TEST(SqpSolve, AWarmStartFromTheReturnedSolutionKeepsRAndEndsAtOnce) {
  nlp_run p(4, 1, 1);
  set_warm_problem(p);
  p.run();
  ASSERT_EQ(p.code(), 0) << p.out;
  EXPECT_EQ(p.x_state, (std::vector<int>{0, 0, 1, 0}));  // x3 on its lower bound
  EXPECT_EQ(p.lin_state, std::vector<int>{2});           // x1 + x2 on its upper bound
  EXPECT_EQ(p.nlin_state, std::vector<int>{2});          // x1^2 + x4^2 on its upper bound
  const std::vector<double> x_cold = p.x;
  const int iter_cold = p.major_iter;

  p.cold_start = false;
  p.run();
  EXPECT_EQ(p.code(), 0) << p.out;
  EXPECT_FALSE(has_line(p.out, " XXX  Bad initial Hessian,   R  refactorized.")) << p.out;
  EXPECT_LE(p.major_iter, 2);
  EXPECT_LT(p.major_iter, iter_cold);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(p.x[static_cast<std::size_t>(j)], x_cold[static_cast<std::size_t>(j)], 1e-6);
  EXPECT_EQ(p.obj_f, p.objective_at_x());
  p.expect_states_on_bounds(1e-8);
}

// A warm r whose diagonal ratio exceeds the square root of the Hessian
// condition limit (1 / (4 x 2.220446049250313e-14), root about 3.36e6) is
// rebuilt with its line; 1e6 is accepted. A zero r, whose condition cannot
// be measured, is rebuilt too.
TEST(SqpSolve, AnIllConditionedWarmHessianIsRefactorised) {
  const struct {
    std::vector<double> diagonal;
    bool rejected;
  } cases[] = {{{1.0, 1.0, 1.0, 1.0e-7}, true},
               {{1.0, 1.0, 1.0, 1.0e-6}, false},
               {{0.0, 0.0, 0.0, 0.0}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagonal[3]);
    nlp_run p(4);
    p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
      f = 0.0;
      for (int j = 1; j <= 4; ++j) {
        f += (x(j) - j) * (x(j) - j);
        if (g != nullptr) (*g)(j) = 2.0 * (x(j) - j);
      }
    };
    p.cold_start = false;
    for (int j = 1; j <= 4; ++j) p.r[static_cast<std::size_t>((j - 1) * 5)] = c.diagonal[static_cast<std::size_t>(j - 1)];
    p.run();
    EXPECT_EQ(has_line(p.out, " XXX  Bad initial Hessian,   R  refactorized."), c.rejected)
        << p.out;
    EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(p.x[static_cast<std::size_t>(j - 1)], j, 1e-6);
  }
}

// The Hessian factor returned with `hessian` set is in the natural order of
// the variables. x1 ends on its lower bound, so the basis of the working set
// takes x2 first: r'r in natural order is r'r in the basis with both
// indices exchanged.
TEST(SqpSolve, WithHessianSetRIsReturnedInTheNaturalOrder) {
  std::vector<double> h[2];
  for (int hessian : {0, 1}) {
    nlp_run p(2);
    p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
      f = (x(1) + 1) * (x(1) + 1) + (x(2) - 1) * (x(2) - 1) + x(1) * x(2) +
          0.1 * x(2) * x(2) * x(2) * x(2);
      if (g != nullptr) {
        (*g)(1) = 2 * (x(1) + 1) + x(2);
        (*g)(2) = 2 * (x(2) - 1) + x(1) + 0.4 * x(2) * x(2) * x(2);
      }
    };
    p.x_lower = {0.0, -10.0};
    p.x_upper = {10.0, 10.0};
    p.x = {3.0, -2.0};
    p.control.hessian = hessian;
    p.run();
    ASSERT_EQ(p.code(), 0) << p.out;
    ASSERT_EQ(p.x_state, (std::vector<int>{1, 0}));
    // r'r, by columns.
    auto& rtr = h[hessian];
    for (int j = 1; j <= 2; ++j) {
      for (int i = 1; i <= 2; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= 2; ++k) sum += p.r_at(k, i) * p.r_at(k, j);
        rtr.push_back(sum);
      }
    }
  }
  const std::vector<double>& basis = h[0];    // (x2, x1)
  const std::vector<double>& natural = h[1];  // (x1, x2)
  EXPECT_NEAR(natural[0], basis[3], 1e-12 * std::fabs(basis[3]));
  EXPECT_NEAR(natural[3], basis[0], 1e-12 * std::fabs(basis[0]));
  EXPECT_NEAR(natural[1], basis[2], 1e-12 * std::fabs(basis[2]) + 1e-15);
  EXPECT_NEAR(natural[2], basis[1], 1e-12 * std::fabs(basis[1]) + 1e-15);
}

// A warm start that ends before the major iterations returns r in the
// natural order too: the factor the caller gave comes back with the same
// r'r, although the variable on its bound was moved to the end of the basis.
TEST(SqpSolve, AWarmStartEndingEarlyReturnsRInTheNaturalOrder) {
  struct early_case {
    const char* name;
    std::function<void(nlp_run&)> setup;
    int code;
  };
  const early_case cases[] = {
      {"linear constraints infeasible",
       [](nlp_run& p) {
         p.num_lin_con = 1;
         p.a = {1.0, 1.0, 1.0};
         p.lin_lower = {40.0};
         p.lin_state = {0};
         p.lin_lambda = {0.0};
       },
       202},
      {"derivative errors",
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) + x(2) + x(3);
           if (g != nullptr) (*g)(1) = (*g)(2) = (*g)(3) = 100.0;
         };
       },
       205},
      {"obj_fun stops on its first call",
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view, int& stop, double& f, vector_view*) {
           f = 0.0;
           stop = 1;
         };
       },
       201},
  };
  for (const early_case& c : cases) {
    SCOPED_TRACE(c.name);
    nlp_run p(3);
    p.obj = shifted_bowl_3;
    p.box(0.0, 10.0);
    p.x = {0.0, 1.0, 2.0};
    p.cold_start = false;
    p.x_state = {1, 0, 0};  // x1 on its lower bound
    // A full upper triangle, by columns.
    p.r = {2.0, 0.0, 0.0, 0.5, 3.0, 0.0, -1.0, 0.25, 1.5};
    const std::vector<double> r_in = p.r;
    c.setup(p);
    p.run();
    EXPECT_EQ(p.code(), c.code) << p.out;
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double in = 0.0, out = 0.0;
        for (int k = 1; k <= 3; ++k) {
          in += r_in[static_cast<std::size_t>((k - 1) + (i - 1) * 3)] *
                r_in[static_cast<std::size_t>((k - 1) + (j - 1) * 3)];
          out += p.r_at(k, i) * p.r_at(k, j);
        }
        EXPECT_NEAR(out, in, 1e-13) << i << "," << j;
      }
    }
  }
}

// --- The derivative set-up through a solve ---

// Twenty variables and no gradient: the set-up reports that none of the
// elements is set and that all twenty are estimated; the solve still ends
// at the minimiser of the separable quadratic (x_j = j / 10 up to j = 14,
// the others on the upper bound 1.5).
TEST(SqpSolve, TwentyVariablesWithoutGradientAreEstimatedByDifferences) {
  nlp_run p(20);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view*) {
    f = 0.0;
    for (int j = 1; j <= 20; ++j) f += (x(j) - 0.1 * j) * (x(j) - 0.1 * j);
  };
  p.obj_deriv = false;
  p.box(-1.0, 1.5);
  p.run();
  EXPECT_TRUE(has_line(p.out, " The user sets      0   out of    20   objective gradient elements."))
      << p.out;
  EXPECT_TRUE(
      has_line(p.out, " Each iteration,     20   gradient elements will be estimated numerically."))
      << p.out;
  EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
  for (int j = 1; j <= 14; ++j) EXPECT_NEAR(p.x[static_cast<std::size_t>(j - 1)], 0.1 * j, 1e-6);
  for (int j = 16; j <= 20; ++j) {
    EXPECT_EQ(p.x[static_cast<std::size_t>(j - 1)], 1.5);
    EXPECT_EQ(p.x_state[static_cast<std::size_t>(j - 1)], istate_at_upper);
  }
  EXPECT_EQ(p.obj_f, p.objective_at_x());
}

// Derivative elements the caller sets are used whatever their value, also
// +11111.0 (the value the solver writes for an element it finds constant):
// f = 11111 x1 + (x2 - 1)^2 on 0 <= x1 <= 1 from (0.5, 1) with its gradient
// goes to x1 = 0.
TEST(SqpSolve, ASuppliedDerivativeOfElevenThousandOneHundredElevenIsUsed) {
  nlp_run p(2);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = 11111.0 * x(1) + (x(2) - 1.0) * (x(2) - 1.0);
    if (g != nullptr) {
      (*g)(1) = 11111.0;
      (*g)(2) = 2.0 * (x(2) - 1.0);
    }
  };
  p.x = {0.5, 1.0};
  p.x_lower = {0.0, -10.0};
  p.x_upper = {1.0, 10.0};
  p.run();
  EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
  EXPECT_EQ(p.x[0], 0.0);
  EXPECT_NEAR(p.x[1], 1.0, 1e-8);
  EXPECT_EQ(p.obj_grad[0], 11111.0);
  EXPECT_EQ(p.x_state[0], istate_at_lower);
}

// A supplied gradient with one wrong element: the element check names it
// in its table and in the largest error, and the solve ends with 205.
TEST(SqpSolve, TheElementCheckNamesTheWrongGradientElement) {
  nlp_run p(4);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = 0.0;
    for (int j = 1; j <= 4; ++j) {
      f += j * x(j) * x(j);
      if (g != nullptr) (*g)(j) = 2.0 * j * x(j);
    }
    if (g != nullptr) (*g)(3) += 100.0;  // element 3 is wrong
  };
  p.x = {1.0, 1.0, 1.0, 1.0};
  p.control.cheap_test = 0;  // obj_verify (default true): element by element
  p.run();
  EXPECT_EQ(p.code(), 205) << p.out;
  EXPECT_TRUE(has_line(p.out, " XXX  There seem to be     1  incorrect objective gradients out of the     4"))
      << p.out;
  bool table_line = false;
  for (const std::string& l : lines_of(p.out)) {
    if (l.rfind("    3", 0) == 0 && l.find("BAD?") != std::string::npos) table_line = true;
    if (l.rfind("    1", 0) == 0 || l.rfind("    2", 0) == 0 || l.rfind("    4", 0) == 0) {
      EXPECT_EQ(l.find("BAD?"), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(table_line) << p.out;
  EXPECT_NE(p.out.find("   in element     3"), std::string::npos) << p.out;
}

// --- Lines of the solver, byte for byte ---

// The exit lines, the re-solve record of the switch to central
// differences (and the flag 'C' from then on), and the final value in
// general form, 16 wide with 7 digits.
TEST(SqpSolve, TheExitLinesAndTheReSolveRecord) {
  nlp_run p(3);
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view*) {
    const double a = x(2) - x(1) * x(1);
    const double b = 1.0 - x(1);
    f = 100.0 * a * a + b * b + x(3) * x(3);
  };
  p.obj_deriv = false;
  p.box(-0.5, 0.9);
  p.x = {0.1, 0.2, 0.3};
  p.run();
  ASSERT_EQ(p.code(), 0) << p.out;

  char buf[128];
  std::snprintf(buf, sizeof buf, " Exit from zol_nlp_sol after%6d major iterations,", p.major_iter);
  EXPECT_TRUE(has_line(p.out, buf)) << p.out;
  std::snprintf(buf, sizeof buf, "%29s%5d minor iterations.", "", p.minor_iter);
  EXPECT_TRUE(has_line(p.out, buf)) << p.out;
  EXPECT_TRUE(has_line(p.out, " Exit zol_nlp_sol - Optimal solution found."));
  EXPECT_TRUE(has_line(p.out, " Final objective value =" +
                                  std::string(trim_right(fmt_g(p.obj_f, 16, 7)))))
      << p.out;

  // The re-solve record: its count is the QP iterations before the switch;
  // the log line that follows carries 'C' (flag 3 of the short line), and so
  // does every later one.
  const std::vector<std::string> lines = lines_of(p.out);
  const std::string record_head = " Mnr itn ";
  const std::string record_tail = " -- Re-solve QP subproblem.";
  int records = 0;
  bool after = false;
  for (const std::string& l : lines) {
    if (l.rfind(record_head, 0) == 0) {
      ++records;
      ASSERT_EQ(l.size(), record_head.size() + 4 + record_tail.size()) << l;
      const std::string count = l.substr(record_head.size(), 4);  // I4
      EXPECT_GT(std::stoi(count), 0) << l;
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(count.back()))) << l;  // right-aligned
      EXPECT_EQ(l.substr(record_head.size() + 4), record_tail) << l;
      after = true;
      continue;
    }
    if (is_log_line(l)) {
      EXPECT_EQ(l.size() > 53 && l[53] == 'C', after) << l;
    }
  }
  EXPECT_EQ(records, 1) << p.out;
}

// With minor_print_level > 0 each QP subproblem is announced.
TEST(SqpSolve, EachQpSubproblemIsAnnouncedAtMinorPrintLevels) {
  nlp_run p(2);
  p.obj = rosenbrock;
  p.x = {-1.2, 1.0};
  p.control.minor_print_level = 1;
  p.run();
  ASSERT_EQ(p.code(), 0);
  EXPECT_TRUE(has_line(p.out, " Start of major itn     1")) << p.out;
  EXPECT_TRUE(has_line(p.out, " The linear constraints are feasible.")) << p.out;
}

// --- Values that are not finite ---

// An objective or constraint that returns NaN or an infinity, at the start
// or somewhere along the way, never ends in a reported success: the solve
// ends with 204 (the point cannot be improved) or, when the value reaches
// the derivative check, 205.
TEST(SqpSolve, ValuesThatAreNotFiniteNeverEndInSuccess) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct bad_case {
    const char* name;
    std::function<void(nlp_run&)> setup;
    int code;
  };
  const bad_case cases[] = {
      {"NaN objective at the start, gradient checked",
       [nan](nlp_run& p) {
         p.obj = [nan](int, const_vector_view, int&, double& f, vector_view* g) {
           f = nan;
           if (g != nullptr) (*g)(1) = (*g)(2) = 1.0;
         };
       },
       205},
      {"NaN objective at the start, gradient by differences",
       [nan](nlp_run& p) {
         p.obj = [nan](int, const_vector_view, int&, double& f, vector_view*) { f = nan; };
         p.obj_deriv = false;
       },
       204},
      {"NaN gradient at the start, no check",
       [nan](nlp_run& p) {
         p.obj = [nan](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) * x(1) + x(2) * x(2);
           if (g != nullptr) (*g)(1) = (*g)(2) = nan;
         };
         p.control.cheap_test = 0;
         p.control.obj_verify = 0;
       },
       204},
      {"NaN objective beyond x1 = 0.5, minimiser at x1 = 1",
       [nan](nlp_run& p) {
         p.obj = [nan](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) > 0.5 ? nan : (x(1) - 1) * (x(1) - 1) + x(2) * x(2);
           if (g != nullptr) {
             (*g)(1) = 2 * (x(1) - 1);
             (*g)(2) = 2 * x(2);
           }
         };
       },
       204},
      {"minus infinity beyond x1 = 2",
       [inf](nlp_run& p) {
         p.obj = [inf](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) > 2.0 ? -inf : (x(1) - 3) * (x(1) - 3) + x(2) * x(2);
           if (g != nullptr) {
             (*g)(1) = 2 * (x(1) - 3);
             (*g)(2) = 2 * x(2);
           }
         };
         p.x = {1.9, 0.0};
       },
       204},
      {"NaN gradient beyond x1 = 0.5 (objective finite)",
       [nan](nlp_run& p) {
         p.obj = [nan](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = (x(1) - 1) * (x(1) - 1) + x(2) * x(2);
           if (g != nullptr) {
             (*g)(1) = x(1) > 0.5 ? nan : 2 * (x(1) - 1);
             (*g)(2) = 2 * x(2);
           }
         };
       },
       204},
      {"NaN constraint at the start, Jacobian checked",
       [nan](nlp_run& p) {
         p.obj = shifted_bowl;
         p.con = [nan](int, const_vector_view, int&, vec_view<const int>, vector_view c,
                       matrix_view jac) {
           c(1) = nan;
           if (jac.data() != nullptr) jac(1, 1) = jac(1, 2) = 1.0;
         };
       },
       205},
      {"infinite constraint beyond x2 = 1, Jacobian by differences",
       [inf](nlp_run& p) {
         p.obj = shifted_bowl;
         p.con = [inf](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                       matrix_view) { c(1) = x(2) > 1.0 ? inf : x(1) + x(2); };
         p.con_deriv = false;
         p.nlin_upper = {10.0};
       },
       204},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    nlp_run p(2, 0, 1);
    c.setup(p);
    if (!p.con) p.num_nlin_con = 0;
    p.run();
    EXPECT_EQ(p.code(), c.code) << p.out;
  }
}

// --- The driver's own rules ---

// A caller other than zol_nlp_sol that presets inform to -1 gets the
// " ** " record of the outcome on unit 0, then the soft failure of the
// status-code exit, and the call returns.
TEST(SqpSolve, ACallerWithIfailMinusOneGetsTheRecordsOnUnitZero) {
  nlp_run p(2);
  p.obj = shifted_bowl;
  p.x = {1.0, 2.0};  // the minimiser: 101
  nlp_internal::scoped_sqp_core core([](nlp_internal::sqp_call& call) {
    call.inform = -1;
    sqp_solve(call);
  });
  unit_capture unit0(0);
  p.run();
  EXPECT_EQ(p.code(), 101);
  const std::vector<std::string> lines = lines_of(unit0.text());
  ASSERT_GE(lines.size(), 2u) << unit0.text();
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " ** Optimal solution found, but requested accuracy not achieved.");
  EXPECT_TRUE(has_line(unit0.text(), " ** ZOL soft failure - control returned")) << unit0.text();
}

// The linear constraint matrix is read through its own leading dimension:
// a padding of NaNs below its one row changes nothing.
TEST(SqpSolve, TheLinearMatrixIsReadWithItsLeadingDimension) {
  std::vector<double> x_result[2];
  for (int padded : {0, 1}) {
    nlp_run p(2, 1);
    p.obj = shifted_bowl;
    p.lin_upper = {2.0};  // x1 + x2 <= 2 is active at the solution (0.5, 1.5)
    if (padded == 1) {
      p.a_ld = 3;
      p.a.assign(6, std::numeric_limits<double>::quiet_NaN());
    } else {
      p.a.assign(2, 0.0);
    }
    p.a_at(1, 1) = 1.0;
    p.a_at(1, 2) = 1.0;
    p.run();
    EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
    EXPECT_EQ(p.lin_state, std::vector<int>{2});
    EXPECT_NEAR(p.x[0], 0.5, 1e-8);
    EXPECT_NEAR(p.x[1], 1.5, 1e-8);
    x_result[padded] = p.x;
  }
  EXPECT_EQ(x_result[0], x_result[1]);
}

// With initial_x the derivatives are checked at the caller's point. When
// the feasible-point problem leaves that point where it was, the set-up is
// not repeated; when it moves it (into the bounds), the procedures are
// evaluated again there without a second check. Either way the procedures
// see first_call = 1 on the first evaluation only.
TEST(SqpSolve, TheCheckAtTheStartPointIsNotRepeated) {
  for (double start : {0.5, 3.0}) {  // inside the bounds [0, 2], then outside
    SCOPED_TRACE(start);
    nlp_run p(2);
    int first_calls = 0;
    std::vector<std::vector<double>> full_evaluations;  // points where the gradient was asked
    p.obj = [&](int first_call, const_vector_view x, int& stop, double& f, vector_view* g) {
      first_calls += first_call;
      if (g != nullptr) full_evaluations.push_back({x(1), x(2)});
      shifted_bowl(first_call, x, stop, f, g);
    };
    p.box(0.0, 2.0);
    p.x = {start, 0.5};
    p.control.initial_x = 1;
    p.control.cheap_test = 0;  // verify_level 11: the element check of the gradient
    p.run();
    EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.out;
    EXPECT_EQ(first_calls, 1);
    int titles = 0;
    for (const std::string& l : lines_of(p.out)) {
      titles += l == " Verification of the objective gradients." ? 1 : 0;
    }
    EXPECT_EQ(titles, 1);
    ASSERT_GE(full_evaluations.size(), 2u);
    EXPECT_EQ(full_evaluations[0], (std::vector<double>{start, 0.5}));
    const bool moved = start > 2.0;
    // The second evaluation with a gradient: at the moved point before the
    // iterations, or the first trial point of the line search.
    EXPECT_EQ(full_evaluations[1] == (std::vector<double>{2.0, 0.5}), moved);
  }
}

}  // namespace
}  // namespace zol
