// Problems 1 to 35 of the collection. The numbers of the collection are
// the names; constraints are written as the statements give them (g(x) >= 0,
// h(x) = 0), with the constant on the side the statement puts it.

#include <cmath>
#include <numbers>

#include "tests/validation/hs_problems.hpp"

namespace zol::validation {
namespace {

constexpr double inf = hs_inf;
const double sqrt2 = std::sqrt(2.0);
const double sqrt3 = std::sqrt(3.0);

// The Rosenbrock function 100 (x2 - x1^2)^2 + (1 - x1)^2 of problems 1, 2,
// 15 to 17 and 20.
void rosenbrock(const_vector_view x, double& f, vector_view* g) {
  const double t = x(2) - x(1) * x(1);
  f = 100.0 * t * t + (1.0 - x(1)) * (1.0 - x(1));
  if (g) {
    (*g)(1) = -400.0 * x(1) * t - 2.0 * (1.0 - x(1));
    (*g)(2) = 200.0 * t;
  }
}

// HS 1: Rosenbrock, x2 >= -1.5.
hs_problem hs001() {
  hs_problem p = new_problem(1, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-inf, -1.5}, {inf, inf});
  p.obj = rosenbrock;
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1)};
  return p;
}

// HS 2: Rosenbrock, x2 >= 1.5; x1* is the root of 400 x1^3 - 598 x1 - 2 = 0
// (the gradient along x1 on x2 = 1.5).
// With differences the solve ends (code 0) at the problem's other local
// minimum on the bound x2 = 1.5, at the negative root of the same cubic,
// x1 = -1.2210262421071: f = 4.94122931798919, f'' = 1191 along x1, and the
// bound's multiplier 1.82 is positive. The forward-difference path from
// x0 = (-2, 1) stays on the side x1 < 0.
hs_problem hs002() {
  hs_problem p = new_problem(2, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-inf, 1.5}, {inf, inf});
  p.obj = rosenbrock;
  p.f_star = pub("0.0504261879");
  p.x_star = {pub("1.224370749"), exact(1.5)};
  p.other = hs_other_solution{pub("4.94122931798919"), {-1.2210262421071, 1.5}};
  return p;
}

// HS 3: x2 + 1e-5 (x2 - x1)^2, x2 >= 0.
// Expected 101 in both modes, at the optimum: the last step, a long one
// (1.6e4 times the QP step) along the nearly flat valley, lands on (0, 0);
// the QP step there is zero, so the point test ends the solve, and the
// last step was not tiny (hs_expected).
hs_problem hs003() {
  hs_problem p = new_problem(3, 2);
  p.x0 = {10, 1};
  p.set_bounds({-inf, 0}, {inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double d = x(2) - x(1);
    f = x(2) + 1.0e-5 * d * d;
    if (g) {
      (*g)(1) = -2.0e-5 * d;
      (*g)(2) = 1.0 + 2.0e-5 * d;
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(0), exact(0)};
  p.expected = {101, 101};
  return p;
}

// HS 4: (x1 + 1)^3 / 3 + x2, x1 >= 1, x2 >= 0.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// (1, 0) of the bounds is the last one; at the vertex the QP step is zero, so
// the point test ends the solve, and the last step was not tiny (hs_expected).
hs_problem hs004() {
  hs_problem p = new_problem(4, 2);
  p.x0 = {1.125, 0.125};
  p.set_bounds({1, 0}, {inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double t = x(1) + 1.0;
    f = t * t * t / 3.0 + x(2);
    if (g) {
      (*g)(1) = t * t;
      (*g)(2) = 1.0;
    }
  };
  p.f_star = exact(8.0 / 3.0);
  p.x_star = {exact(1), exact(0)};
  p.expected = {101, 101};
  return p;
}

// HS 5: sin(x1 + x2) + (x1 - x2)^2 - 1.5 x1 + 2.5 x2 + 1 on a box.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs005() {
  hs_problem p = new_problem(5, 2);
  p.x0 = {0, 0};
  p.set_bounds({-1.5, -3}, {4, 3});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double d = x(1) - x(2);
    f = std::sin(x(1) + x(2)) + d * d - 1.5 * x(1) + 2.5 * x(2) + 1.0;
    if (g) {
      const double c = std::cos(x(1) + x(2));
      (*g)(1) = c + 2.0 * d - 1.5;
      (*g)(2) = c - 2.0 * d + 2.5;
    }
  };
  const double pi = std::numbers::pi;
  p.f_star = exact(-sqrt3 / 2.0 - pi / 3.0);
  p.x_star = {exact(0.5 - pi / 3.0), exact(-0.5 - pi / 3.0)};
  p.expected = {0, 101};
  return p;
}

// HS 6: (1 - x1)^2 subject to 10 (x2 - x1^2) = 0.
hs_problem hs006() {
  hs_problem p = new_problem(6, 2);
  p.x0 = {-1.2, 1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = (1.0 - x(1)) * (1.0 - x(1));
    if (g) (*g)(1) = -2.0 * (1.0 - x(1));
  };
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 10.0 * (x(2) - x(1) * x(1));
    if (jac) {
      (*jac)(1, 1) = -20.0 * x(1);
      (*jac)(1, 2) = 10.0;
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1)};
  return p;
}

// HS 7: ln(1 + x1^2) - x2 subject to (1 + x1^2)^2 + x2^2 - 4 = 0.
hs_problem hs007() {
  hs_problem p = new_problem(7, 2);
  p.x0 = {2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = std::log(1.0 + x(1) * x(1)) - x(2);
    if (g) {
      (*g)(1) = 2.0 * x(1) / (1.0 + x(1) * x(1));
      (*g)(2) = -1.0;
    }
  };
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    const double t = 1.0 + x(1) * x(1);
    c(1) = t * t + x(2) * x(2) - 4.0;
    if (jac) {
      (*jac)(1, 1) = 4.0 * t * x(1);
      (*jac)(1, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(-sqrt3);
  p.x_star = {exact(0), exact(sqrt3)};
  return p;
}

// HS 8: a constant objective; a point on a circle and a hyperbola.
hs_problem hs008() {
  hs_problem p = new_problem(8, 2);
  p.x0 = {2, 1};
  p.obj = [](const_vector_view, double& f, vector_view*) { f = -1.0; };
  p.add_nlin(equal_to(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) + x(2) * x(2) - 25.0;
    c(2) = x(1) * x(2) - 9.0;
    if (jac) {
      (*jac)(1, 1) = 2.0 * x(1);
      (*jac)(1, 2) = 2.0 * x(2);
      (*jac)(2, 1) = x(2);
      (*jac)(2, 2) = x(1);
    }
  };
  p.f_star = exact(-1);
  // x1* = sqrt((25 + sqrt(301)) / 2), x2* = 9 / x1*.
  const double x1 = std::sqrt((25.0 + std::sqrt(301.0)) / 2.0);
  p.x_star = {exact(x1), exact(9.0 / x1)};
  return p;
}

// HS 9: sin(pi x1 / 12) cos(pi x2 / 16) subject to 4 x1 - 3 x2 = 0; the
// optima are (12k - 3, 16k - 4), k integer: k = 0 is given.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs009() {
  hs_problem p = new_problem(9, 2);
  p.x0 = {0, 0};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = std::numbers::pi / 12.0, b = std::numbers::pi / 16.0;
    f = std::sin(a * x(1)) * std::cos(b * x(2));
    if (g) {
      (*g)(1) = a * std::cos(a * x(1)) * std::cos(b * x(2));
      (*g)(2) = -b * std::sin(a * x(1)) * std::sin(b * x(2));
    }
  };
  p.add_lin({4, -3}, equal_to(0));
  p.f_star = exact(-0.5);
  p.x_star = {exact(-3), exact(-4)};
  p.expected = {0, 101};
  return p;
}

// HS 10: x1 - x2 subject to -3 x1^2 + 2 x1 x2 - x2^2 + 1 >= 0.
hs_problem hs010() {
  hs_problem p = new_problem(10, 2);
  p.x0 = {-10, 10};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) - x(2);
    if (g) {
      (*g)(1) = 1.0;
      (*g)(2) = -1.0;
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -3.0 * x(1) * x(1) + 2.0 * x(1) * x(2) - x(2) * x(2) + 1.0;
    if (jac) {
      (*jac)(1, 1) = -6.0 * x(1) + 2.0 * x(2);
      (*jac)(1, 2) = 2.0 * x(1) - 2.0 * x(2);
    }
  };
  p.f_star = exact(-1);
  p.x_star = {exact(0), exact(1)};
  return p;
}

// HS 11: (x1 - 5)^2 + x2^2 - 25 subject to -x1^2 + x2 >= 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs011() {
  hs_problem p = new_problem(11, 2);
  p.x0 = {4.9, 0.1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = (x(1) - 5.0) * (x(1) - 5.0) + x(2) * x(2) - 25.0;
    if (g) {
      (*g)(1) = 2.0 * (x(1) - 5.0);
      (*g)(2) = 2.0 * x(2);
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -x(1) * x(1) + x(2);
    if (jac) {
      (*jac)(1, 1) = -2.0 * x(1);
      (*jac)(1, 2) = 1.0;
    }
  };
  p.f_star = pub("-8.498464223");
  // x* solves the optimality conditions of the statement to the digits
  // shown: x1* is the root of 2 x1^3 + x1 - 5 = 0, x2* = x1*^2.
  p.x_star = {pub("1.234772825"), pub("1.524663929")};
  p.expected = {0, 101};
  return p;
}

// HS 12: 0.5 x1^2 + x2^2 - x1 x2 - 7 x1 - 7 x2 subject to
// 25 - 4 x1^2 - x2^2 >= 0.
hs_problem hs012() {
  hs_problem p = new_problem(12, 2);
  p.x0 = {0, 0};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 0.5 * x(1) * x(1) + x(2) * x(2) - x(1) * x(2) - 7.0 * x(1) - 7.0 * x(2);
    if (g) {
      (*g)(1) = x(1) - x(2) - 7.0;
      (*g)(2) = 2.0 * x(2) - x(1) - 7.0;
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 25.0 - 4.0 * x(1) * x(1) - x(2) * x(2);
    if (jac) {
      (*jac)(1, 1) = -8.0 * x(1);
      (*jac)(1, 2) = -2.0 * x(2);
    }
  };
  p.f_star = exact(-30);
  p.x_star = {exact(2), exact(3)};
  return p;
}

// HS 14: (x1 - 2)^2 + (x2 - 1)^2 subject to x1 - 2 x2 + 1 = 0 and
// -x1^2 / 4 - x2^2 + 1 >= 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs014() {
  hs_problem p = new_problem(14, 2);
  p.x0 = {2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = (x(1) - 2.0) * (x(1) - 2.0) + (x(2) - 1.0) * (x(2) - 1.0);
    if (g) {
      (*g)(1) = 2.0 * (x(1) - 2.0);
      (*g)(2) = 2.0 * (x(2) - 1.0);
    }
  };
  p.add_lin({1, -2}, equal_to(-1));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -0.25 * x(1) * x(1) - x(2) * x(2) + 1.0;
    if (jac) {
      (*jac)(1, 1) = -0.5 * x(1);
      (*jac)(1, 2) = -2.0 * x(2);
    }
  };
  const double s7 = std::sqrt(7.0);
  p.f_star = exact(9.0 - 2.875 * s7);
  p.x_star = {exact(0.5 * (s7 - 1.0)), exact(0.25 * (s7 + 1.0))};
  p.expected = {0, 101};
  return p;
}

// HS 15: Rosenbrock subject to x1 x2 - 1 >= 0, x1 + x2^2 >= 0, x1 <= 0.5.
// Expected 101 in both modes, at the optimum: with analytic derivatives
// the step that reaches the vertex (0.5, 2) of x1 <= 0.5 and x1 x2 >= 1 is
// the last one and the QP step there is zero (the point test); with
// differences the search fails there (hs_expected).
hs_problem hs015() {
  hs_problem p = new_problem(15, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-inf, -inf}, {0.5, inf});
  p.obj = rosenbrock;
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(2) - 1.0;
    c(2) = x(1) + x(2) * x(2);
    if (jac) {
      (*jac)(1, 1) = x(2);
      (*jac)(1, 2) = x(1);
      (*jac)(2, 1) = 1.0;
      (*jac)(2, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(306.5);
  p.x_star = {exact(0.5), exact(2)};
  p.expected = {101, 101};
  return p;
}

// HS 16: Rosenbrock subject to x1 + x2^2 >= 0, x1^2 + x2 >= 0,
// -0.5 <= x1 <= 0.5, x2 <= 1.
// Both modes end (code 0) at the problem's other local minimum
// (-1/2, 1/sqrt(2)), f = 58.5 - 25 sqrt(2) = 23.1446609: a vertex where
// the bound x1 >= -0.5 and x1 + x2^2 >= 0 are active with positive
// multipliers (23.8 and 64.6). x0 = (-2, 1) lies below that bound; the
// start is moved onto it and the solve stays there.
hs_problem hs016() {
  hs_problem p = new_problem(16, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-0.5, -inf}, {0.5, 1});
  p.obj = rosenbrock;
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) + x(2) * x(2);
    c(2) = x(1) * x(1) + x(2);
    if (jac) {
      (*jac)(1, 1) = 1.0;
      (*jac)(1, 2) = 2.0 * x(2);
      (*jac)(2, 1) = 2.0 * x(1);
      (*jac)(2, 2) = 1.0;
    }
  };
  p.f_star = exact(0.25);
  p.x_star = {exact(0.5), exact(0.25)};
  p.other = hs_other_solution{exact(58.5 - 25.0 * sqrt2), {-0.5, 1.0 / sqrt2}};
  return p;
}

// HS 17: Rosenbrock subject to x2^2 - x1 >= 0, x1^2 - x2 >= 0,
// -0.5 <= x1 <= 0.5, x2 <= 1.
hs_problem hs017() {
  hs_problem p = new_problem(17, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-0.5, -inf}, {0.5, 1});
  p.obj = rosenbrock;
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(2) * x(2) - x(1);
    c(2) = x(1) * x(1) - x(2);
    if (jac) {
      (*jac)(1, 1) = -1.0;
      (*jac)(1, 2) = 2.0 * x(2);
      (*jac)(2, 1) = 2.0 * x(1);
      (*jac)(2, 2) = -1.0;
    }
  };
  p.f_star = exact(1);
  p.x_star = {exact(0), exact(0)};
  return p;
}

// HS 18: 0.01 x1^2 + x2^2 subject to x1 x2 - 25 >= 0,
// x1^2 + x2^2 - 25 >= 0, 2 <= x1 <= 50, 0 <= x2 <= 50.
hs_problem hs018() {
  hs_problem p = new_problem(18, 2);
  p.x0 = {2, 2};
  p.set_bounds({2, 0}, {50, 50});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 0.01 * x(1) * x(1) + x(2) * x(2);
    if (g) {
      (*g)(1) = 0.02 * x(1);
      (*g)(2) = 2.0 * x(2);
    }
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(2) - 25.0;
    c(2) = x(1) * x(1) + x(2) * x(2) - 25.0;
    if (jac) {
      (*jac)(1, 1) = x(2);
      (*jac)(1, 2) = x(1);
      (*jac)(2, 1) = 2.0 * x(1);
      (*jac)(2, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(5);
  p.x_star = {exact(std::sqrt(250.0)), exact(std::sqrt(2.5))};
  return p;
}

// HS 19: (x1 - 10)^3 + (x2 - 20)^3 subject to (x1 - 5)^2 + (x2 - 5)^2 - 100
// >= 0, -(x2 - 5)^2 - (x1 - 6)^2 + 82.81 >= 0, 13 <= x1 <= 100,
// 0 <= x2 <= 100.
// Expected 101 in both modes, at the optimum, the vertex of the two
// nonlinear constraints: the last step (8e-5) leaves a QP step (8e-10)
// below the point test's threshold eps^0.8 (1 + |f|) = 2e-9, and that step
// was not tiny (hs_expected).
hs_problem hs019() {
  hs_problem p = new_problem(19, 2);
  p.x0 = {20.1, 5.84};
  p.set_bounds({13, 0}, {100, 100});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 10.0, b = x(2) - 20.0;
    f = a * a * a + b * b * b;
    if (g) {
      (*g)(1) = 3.0 * a * a;
      (*g)(2) = 3.0 * b * b;
    }
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = (x(1) - 5.0) * (x(1) - 5.0) + (x(2) - 5.0) * (x(2) - 5.0) - 100.0;
    c(2) = -(x(2) - 5.0) * (x(2) - 5.0) - (x(1) - 6.0) * (x(1) - 6.0) + 82.81;
    if (jac) {
      (*jac)(1, 1) = 2.0 * (x(1) - 5.0);
      (*jac)(1, 2) = 2.0 * (x(2) - 5.0);
      (*jac)(2, 1) = -2.0 * (x(1) - 6.0);
      (*jac)(2, 2) = -2.0 * (x(2) - 5.0);
    }
  };
  p.f_star = pub("-6961.81381");
  p.x_star = {pub("14.095"), pub("0.84296079")};
  p.expected = {101, 101};
  return p;
}

// HS 20: Rosenbrock subject to x1 + x2^2 >= 0, x1^2 + x2 >= 0,
// x1^2 + x2^2 - 1 >= 0, -0.5 <= x1 <= 0.5.
// Both modes end at the problem's other local minimum (-1/2, sqrt(3)/2),
// f = 83.5 - 25 sqrt(3) = 40.1987298: a vertex where x1 >= -0.5 and
// x1^2 + x2^2 >= 1 are active with positive multipliers (191 and 71). As in
// HS 16 the start is moved onto the bound x1 >= -0.5 and the solve stays
// there. Analytic: code 0 there; differences: 101 there, the search fails
// (hs_expected).
hs_problem hs020() {
  hs_problem p = new_problem(20, 2);
  p.x0 = {-2, 1};
  p.set_bounds({-0.5, -inf}, {0.5, inf});
  p.obj = rosenbrock;
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) + x(2) * x(2);
    c(2) = x(1) * x(1) + x(2);
    c(3) = x(1) * x(1) + x(2) * x(2) - 1.0;
    if (jac) {
      (*jac)(1, 1) = 1.0;
      (*jac)(1, 2) = 2.0 * x(2);
      (*jac)(2, 1) = 2.0 * x(1);
      (*jac)(2, 2) = 1.0;
      (*jac)(3, 1) = 2.0 * x(1);
      (*jac)(3, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(81.5 - 25.0 * sqrt3);
  p.x_star = {exact(0.5), exact(0.5 * sqrt3)};
  p.expected = {0, 101};
  p.other = hs_other_solution{exact(83.5 - 25.0 * sqrt3), {-0.5, 0.5 * sqrt3}};
  return p;
}

// HS 21: 0.01 x1^2 + x2^2 - 100 subject to 10 x1 - x2 - 10 >= 0,
// 2 <= x1 <= 50, -50 <= x2 <= 50.
// Expected 101 with analytic derivatives, at the optimum: the last step
// (1e-4) leaves a zero QP step and was not tiny (hs_expected).
hs_problem hs021() {
  hs_problem p = new_problem(21, 2);
  p.x0 = {-1, -1};
  p.set_bounds({2, -50}, {50, 50});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 0.01 * x(1) * x(1) + x(2) * x(2) - 100.0;
    if (g) {
      (*g)(1) = 0.02 * x(1);
      (*g)(2) = 2.0 * x(2);
    }
  };
  p.add_lin({10, -1}, at_least(10));
  p.f_star = exact(-99.96);
  p.x_star = {exact(2), exact(0)};
  p.expected = {101, 0};
  return p;
}

// HS 22: (x1 - 2)^2 + (x2 - 1)^2 subject to -x1 - x2 + 2 >= 0 and
// -x1^2 + x2 >= 0.
hs_problem hs022() {
  hs_problem p = new_problem(22, 2);
  p.x0 = {2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = (x(1) - 2.0) * (x(1) - 2.0) + (x(2) - 1.0) * (x(2) - 1.0);
    if (g) {
      (*g)(1) = 2.0 * (x(1) - 2.0);
      (*g)(2) = 2.0 * (x(2) - 1.0);
    }
  };
  p.add_lin({-1, -1}, at_least(-2));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -x(1) * x(1) + x(2);
    if (jac) {
      (*jac)(1, 1) = -2.0 * x(1);
      (*jac)(1, 2) = 1.0;
    }
  };
  p.f_star = exact(1);
  p.x_star = {exact(1), exact(1)};
  return p;
}

// HS 23: x1^2 + x2^2 subject to x1 + x2 - 1 >= 0 and four quadratic
// inequalities, -50 <= x <= 50.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs023() {
  hs_problem p = new_problem(23, 2);
  p.x0 = {3, 1};
  p.set_bounds({-50, -50}, {50, 50});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) * x(1) + x(2) * x(2);
    if (g) {
      (*g)(1) = 2.0 * x(1);
      (*g)(2) = 2.0 * x(2);
    }
  };
  p.add_lin({1, 1}, at_least(1));
  for (int i = 0; i < 4; ++i) p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) + x(2) * x(2) - 1.0;
    c(2) = 9.0 * x(1) * x(1) + x(2) * x(2) - 9.0;
    c(3) = x(1) * x(1) - x(2);
    c(4) = x(2) * x(2) - x(1);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = 2.0 * x(1);
      J(1, 2) = 2.0 * x(2);
      J(2, 1) = 18.0 * x(1);
      J(2, 2) = 2.0 * x(2);
      J(3, 1) = 2.0 * x(1);
      J(3, 2) = -1.0;
      J(4, 1) = -1.0;
      J(4, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(2);
  p.x_star = {exact(1), exact(1)};
  p.expected = {0, 101};
  return p;
}

// HS 24: ((x1 - 3)^2 - 9) x2^3 / (27 sqrt(3)) subject to x1 / sqrt(3) - x2
// >= 0, x1 + sqrt(3) x2 >= 0, -x1 - sqrt(3) x2 + 6 >= 0, x >= 0.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// (3, sqrt(3)) of the linear rows is the last one; at the vertex the QP step
// is zero, so the point test ends the solve, and the last step was not tiny
// (hs_expected).
hs_problem hs024() {
  hs_problem p = new_problem(24, 2);
  p.x0 = {1, 0.5};
  p.set_bounds({0, 0}, {inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double s = 27.0 * std::sqrt(3.0);
    const double q = (x(1) - 3.0) * (x(1) - 3.0) - 9.0;
    const double c = x(2) * x(2) * x(2);
    f = q * c / s;
    if (g) {
      (*g)(1) = 2.0 * (x(1) - 3.0) * c / s;
      (*g)(2) = 3.0 * q * x(2) * x(2) / s;
    }
  };
  p.add_lin({1.0 / sqrt3, -1}, at_least(0));
  p.add_lin({1, sqrt3}, at_least(0));
  p.add_lin({-1, -sqrt3}, at_least(-6));
  p.f_star = exact(-1);
  p.x_star = {exact(3), exact(sqrt3)};
  p.expected = {101, 101};
  return p;
}

// HS 26: (x1 - x2)^2 + (x2 - x3)^4 subject to (1 + x2^2) x1 + x3^4 - 3 = 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs026() {
  hs_problem p = new_problem(26, 3);
  p.x0 = {-2.6, 2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - x(2), b = x(2) - x(3);
    f = a * a + b * b * b * b;
    if (g) {
      (*g)(1) = 2.0 * a;
      (*g)(2) = -2.0 * a + 4.0 * b * b * b;
      (*g)(3) = -4.0 * b * b * b;
    }
  };
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = (1.0 + x(2) * x(2)) * x(1) + std::pow(x(3), 4) - 3.0;
    if (jac) {
      (*jac)(1, 1) = 1.0 + x(2) * x(2);
      (*jac)(1, 2) = 2.0 * x(2) * x(1);
      (*jac)(1, 3) = 4.0 * x(3) * x(3) * x(3);
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1)};
  p.expected = {0, 101};
  return p;
}

// HS 27: 0.01 (x1 - 1)^2 + (x2 - x1^2)^2 subject to x1 + x3^2 + 1 = 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs027() {
  hs_problem p = new_problem(27, 3);
  p.x0 = {2, 2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double t = x(2) - x(1) * x(1);
    f = 0.01 * (x(1) - 1.0) * (x(1) - 1.0) + t * t;
    if (g) {
      (*g)(1) = 0.02 * (x(1) - 1.0) - 4.0 * x(1) * t;
      (*g)(2) = 2.0 * t;
    }
  };
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) + x(3) * x(3) + 1.0;
    if (jac) {
      (*jac)(1, 1) = 1.0;
      (*jac)(1, 3) = 2.0 * x(3);
    }
  };
  p.f_star = exact(0.04);
  p.x_star = {exact(-1), exact(1), exact(0)};
  p.expected = {0, 101};
  return p;
}

// HS 28: (x1 + x2)^2 + (x2 + x3)^2 subject to x1 + 2 x2 + 3 x3 - 1 = 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs028() {
  hs_problem p = new_problem(28, 3);
  p.x0 = {-4, 1, 1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) + x(2), b = x(2) + x(3);
    f = a * a + b * b;
    if (g) {
      (*g)(1) = 2.0 * a;
      (*g)(2) = 2.0 * a + 2.0 * b;
      (*g)(3) = 2.0 * b;
    }
  };
  p.add_lin({1, 2, 3}, equal_to(1));
  p.f_star = exact(0);
  p.x_star = {exact(0.5), exact(-0.5), exact(0.5)};
  p.expected = {0, 101};
  return p;
}

// HS 29: -x1 x2 x3 subject to -x1^2 - 2 x2^2 - 4 x3^2 + 48 >= 0.
hs_problem hs029() {
  hs_problem p = new_problem(29, 3);
  p.x0 = {1, 1, 1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = -x(1) * x(2) * x(3);
    if (g) {
      (*g)(1) = -x(2) * x(3);
      (*g)(2) = -x(1) * x(3);
      (*g)(3) = -x(1) * x(2);
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -x(1) * x(1) - 2.0 * x(2) * x(2) - 4.0 * x(3) * x(3) + 48.0;
    if (jac) {
      (*jac)(1, 1) = -2.0 * x(1);
      (*jac)(1, 2) = -4.0 * x(2);
      (*jac)(1, 3) = -8.0 * x(3);
    }
  };
  p.f_star = exact(-16.0 * sqrt2);
  p.x_star = {exact(4), exact(2.0 * sqrt2), exact(2)};
  return p;
}

// HS 30: x1^2 + x2^2 + x3^2 subject to x1^2 + x2^2 - 1 >= 0,
// 1 <= x1 <= 10, -10 <= x2, x3 <= 10.
hs_problem hs030() {
  hs_problem p = new_problem(30, 3);
  p.x0 = {1, 1, 1};
  p.set_bounds({1, -10, -10}, {10, 10, 10});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) * x(1) + x(2) * x(2) + x(3) * x(3);
    if (g)
      for (int j = 1; j <= 3; ++j) (*g)(j) = 2.0 * x(j);
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) + x(2) * x(2) - 1.0;
    if (jac) {
      (*jac)(1, 1) = 2.0 * x(1);
      (*jac)(1, 2) = 2.0 * x(2);
    }
  };
  p.f_star = exact(1);
  p.x_star = {exact(1), exact(0), exact(0)};
  return p;
}

// HS 31: 9 x1^2 + x2^2 + 9 x3^2 subject to x1 x2 - 1 >= 0 on a box.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs031() {
  hs_problem p = new_problem(31, 3);
  p.x0 = {1, 1, 1};
  p.set_bounds({-10, 1, -10}, {10, 10, 1});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 9.0 * x(1) * x(1) + x(2) * x(2) + 9.0 * x(3) * x(3);
    if (g) {
      (*g)(1) = 18.0 * x(1);
      (*g)(2) = 2.0 * x(2);
      (*g)(3) = 18.0 * x(3);
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(2) - 1.0;
    if (jac) {
      (*jac)(1, 1) = x(2);
      (*jac)(1, 2) = x(1);
    }
  };
  p.f_star = exact(6);
  p.x_star = {exact(1.0 / sqrt3), exact(sqrt3), exact(0)};
  p.expected = {0, 101};
  return p;
}

// HS 32: (x1 + 3 x2 + x3)^2 + 4 (x1 - x2)^2 subject to
// 6 x2 + 4 x3 - x1^3 - 3 >= 0, 1 - x1 - x2 - x3 = 0, x >= 0.
// Expected 101 in both modes, at the optimum: with analytic derivatives
// the step that reaches the vertex (0, 0, 1) is the last one and the QP
// step there is zero (the point test); with differences the search fails
// there (hs_expected).
hs_problem hs032() {
  hs_problem p = new_problem(32, 3);
  p.x0 = {0.1, 0.7, 0.2};
  p.set_bounds({0, 0, 0}, {inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double s = x(1) + 3.0 * x(2) + x(3), d = x(1) - x(2);
    f = s * s + 4.0 * d * d;
    if (g) {
      (*g)(1) = 2.0 * s + 8.0 * d;
      (*g)(2) = 6.0 * s - 8.0 * d;
      (*g)(3) = 2.0 * s;
    }
  };
  p.add_lin({-1, -1, -1}, equal_to(-1));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 6.0 * x(2) + 4.0 * x(3) - x(1) * x(1) * x(1) - 3.0;
    if (jac) {
      (*jac)(1, 1) = -3.0 * x(1) * x(1);
      (*jac)(1, 2) = 6.0;
      (*jac)(1, 3) = 4.0;
    }
  };
  p.f_star = exact(1);
  p.x_star = {exact(0), exact(0), exact(1)};
  p.expected = {101, 101};
  return p;
}

// HS 33: (x1 - 1)(x1 - 2)(x1 - 3) + x3 subject to x3^2 - x1^2 - x2^2 >= 0,
// x1^2 + x2^2 + x3^2 - 4 >= 0, x >= 0, x3 <= 5.
// Expected 101 with analytic derivatives at (0, 0, 2), f = -4: a
// first-order KKT point that is not a minimum. x2 starts at 0, where
// neither f nor the constraints change with x2 to first order (x2 enters
// as x2^2), so every gradient leaves x2 at 0 and the iterates stay in the
// plane x2 = 0, where (0, 0, 2) is a minimum; out of it f falls (x2 = t,
// x3 = sqrt(4 - t^2): f = -6 + x3). The bound x2 >= 0 has multiplier 0.
// A positive definite quasi-Newton Hessian cannot leave such a point: the
// search finds no decrease and the point passes the optimality test. The
// method has no second-order information. With differences the estimates
// break the symmetry and the solve reaches f*.
hs_problem hs033() {
  hs_problem p = new_problem(33, 3);
  p.x0 = {0, 0, 3};
  p.set_bounds({0, 0, 0}, {inf, inf, 5});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 1.0, b = x(1) - 2.0, c = x(1) - 3.0;
    f = a * b * c + x(3);
    if (g) {
      (*g)(1) = b * c + a * c + a * b;
      (*g)(3) = 1.0;
    }
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(3) * x(3) - x(1) * x(1) - x(2) * x(2);
    c(2) = x(1) * x(1) + x(2) * x(2) + x(3) * x(3) - 4.0;
    if (jac) {
      for (int j = 1; j <= 3; ++j) (*jac)(2, j) = 2.0 * x(j);
      (*jac)(1, 1) = -2.0 * x(1);
      (*jac)(1, 2) = -2.0 * x(2);
      (*jac)(1, 3) = 2.0 * x(3);
    }
  };
  p.f_star = exact(sqrt2 - 6.0);
  p.x_star = {exact(0), exact(sqrt2), exact(sqrt2)};
  p.expected = {101, 0};
  return p;
}

// HS 34: -x1 subject to x2 - exp(x1) >= 0, x3 - exp(x2) >= 0 on a box.
hs_problem hs034() {
  hs_problem p = new_problem(34, 3);
  p.x0 = {0, 1.05, 2.9};
  p.set_bounds({0, 0, 0}, {100, 100, 10});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = -x(1);
    if (g) (*g)(1) = -1.0;
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(2) - std::exp(x(1));
    c(2) = x(3) - std::exp(x(2));
    if (jac) {
      (*jac)(1, 1) = -std::exp(x(1));
      (*jac)(1, 2) = 1.0;
      (*jac)(2, 2) = -std::exp(x(2));
      (*jac)(2, 3) = 1.0;
    }
  };
  const double ln10 = std::log(10.0);
  p.f_star = exact(-std::log(ln10));
  p.x_star = {exact(std::log(ln10)), exact(ln10), exact(10)};
  return p;
}

// HS 35: a convex quadratic subject to 3 - x1 - x2 - 2 x3 >= 0, x >= 0.
// Expected 101 with analytic derivatives, at the optimum: the last step
// leaves a QP step below the point test's threshold and was not tiny
// (hs_expected).
hs_problem hs035() {
  hs_problem p = new_problem(35, 3);
  p.x0 = {0.5, 0.5, 0.5};
  p.set_bounds({0, 0, 0}, {inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 9.0 - 8.0 * x(1) - 6.0 * x(2) - 4.0 * x(3) + 2.0 * x(1) * x(1) + 2.0 * x(2) * x(2) +
        x(3) * x(3) + 2.0 * x(1) * x(2) + 2.0 * x(1) * x(3);
    if (g) {
      (*g)(1) = -8.0 + 4.0 * x(1) + 2.0 * x(2) + 2.0 * x(3);
      (*g)(2) = -6.0 + 4.0 * x(2) + 2.0 * x(1);
      (*g)(3) = -4.0 + 2.0 * x(3) + 2.0 * x(1);
    }
  };
  p.add_lin({-1, -1, -2}, at_least(-3));
  p.f_star = exact(1.0 / 9.0);
  p.x_star = {exact(4.0 / 3.0), exact(7.0 / 9.0), exact(4.0 / 9.0)};
  p.expected = {101, 0};
  return p;
}

}  // namespace

void add_hs_problems_1_to_35(std::vector<hs_problem>& table) {
  for (auto make : {hs001, hs002, hs003, hs004, hs005, hs006, hs007, hs008, hs009, hs010, hs011,
                    hs012, hs014, hs015, hs016, hs017, hs018, hs019, hs020, hs021, hs022, hs023,
                    hs024, hs026, hs027, hs028, hs029, hs030, hs031, hs032, hs033, hs034, hs035})
    table.push_back(make());
}

}  // namespace zol::validation
