// Problems 36 to 66 of the collection, written as the statements give them.

#include <cmath>

#include "tests/validation/hs_problems.hpp"

namespace zol::validation {
namespace {

constexpr double inf = hs_inf;
const double sqrt2 = std::sqrt(2.0);

// -x1 x2 x3, the objective of problems 36 and 37.
void minus_product3(const_vector_view x, double& f, vector_view* g) {
  f = -x(1) * x(2) * x(3);
  if (g) {
    (*g)(1) = -x(2) * x(3);
    (*g)(2) = -x(1) * x(3);
    (*g)(3) = -x(1) * x(2);
  }
}

// HS 36: -x1 x2 x3 subject to 72 - x1 - 2 x2 - 2 x3 >= 0 on a box.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// (20, 11, 15) is the last one; at the vertex the QP step is zero, so the
// point test ends the solve, and the last step was not tiny (hs_expected).
hs_problem hs036() {
  hs_problem p = new_problem(36, 3);
  p.x0 = {10, 10, 10};
  p.set_bounds({0, 0, 0}, {20, 11, 42});
  p.obj = minus_product3;
  p.add_lin({-1, -2, -2}, at_least(-72));
  p.f_star = exact(-3300);
  p.x_star = {exact(20), exact(11), exact(15)};
  p.expected = {101, 101};
  return p;
}

// HS 37: -x1 x2 x3 subject to 0 <= x1 + 2 x2 + 2 x3 <= 72 (written as two
// inequalities), 0 <= x <= 42.
hs_problem hs037() {
  hs_problem p = new_problem(37, 3);
  p.x0 = {10, 10, 10};
  p.set_bounds({0, 0, 0}, {42, 42, 42});
  p.obj = minus_product3;
  p.add_lin({-1, -2, -2}, at_least(-72));
  p.add_lin({1, 2, 2}, at_least(0));
  p.f_star = exact(-3456);
  p.x_star = {exact(24), exact(12), exact(12)};
  return p;
}

// HS 38: the Wood function on -10 <= x <= 10.
hs_problem hs038() {
  hs_problem p = new_problem(38, 4);
  p.x0 = {-3, -1, -3, -1};
  p.set_bounds({-10, -10, -10, -10}, {10, 10, 10, 10});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(2) - x(1) * x(1), b = x(4) - x(3) * x(3);
    f = 100.0 * a * a + (1.0 - x(1)) * (1.0 - x(1)) + 90.0 * b * b +
        (1.0 - x(3)) * (1.0 - x(3)) +
        10.1 * ((x(2) - 1.0) * (x(2) - 1.0) + (x(4) - 1.0) * (x(4) - 1.0)) +
        19.8 * (x(2) - 1.0) * (x(4) - 1.0);
    if (g) {
      (*g)(1) = -400.0 * x(1) * a - 2.0 * (1.0 - x(1));
      (*g)(2) = 200.0 * a + 20.2 * (x(2) - 1.0) + 19.8 * (x(4) - 1.0);
      (*g)(3) = -360.0 * x(3) * b - 2.0 * (1.0 - x(3));
      (*g)(4) = 180.0 * b + 20.2 * (x(4) - 1.0) + 19.8 * (x(2) - 1.0);
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1)};
  return p;
}

// HS 39: -x1 subject to x2 - x1^3 - x3^2 = 0 and x1^2 - x2 - x4^2 = 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs039() {
  hs_problem p = new_problem(39, 4);
  p.x0 = {2, 2, 2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = -x(1);
    if (g) (*g)(1) = -1.0;
  };
  p.add_nlin(equal_to(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(2) - x(1) * x(1) * x(1) - x(3) * x(3);
    c(2) = x(1) * x(1) - x(2) - x(4) * x(4);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = -3.0 * x(1) * x(1);
      J(1, 2) = 1.0;
      J(1, 3) = -2.0 * x(3);
      J(2, 1) = 2.0 * x(1);
      J(2, 2) = -1.0;
      J(2, 4) = -2.0 * x(4);
    }
  };
  p.f_star = exact(-1);
  p.x_star = {exact(1), exact(1), exact(0), exact(0)};
  p.expected = {0, 101};
  return p;
}

// HS 40: -x1 x2 x3 x4 subject to x1^3 + x2^2 - 1 = 0, x1^2 x4 - x3 = 0,
// x4^2 - x2 = 0.
hs_problem hs040() {
  hs_problem p = new_problem(40, 4);
  p.x0 = {0.8, 0.8, 0.8, 0.8};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = -x(1) * x(2) * x(3) * x(4);
    if (g) {
      (*g)(1) = -x(2) * x(3) * x(4);
      (*g)(2) = -x(1) * x(3) * x(4);
      (*g)(3) = -x(1) * x(2) * x(4);
      (*g)(4) = -x(1) * x(2) * x(3);
    }
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) * x(1) + x(2) * x(2) - 1.0;
    c(2) = x(1) * x(1) * x(4) - x(3);
    c(3) = x(4) * x(4) - x(2);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = 3.0 * x(1) * x(1);
      J(1, 2) = 2.0 * x(2);
      J(2, 1) = 2.0 * x(1) * x(4);
      J(2, 3) = -1.0;
      J(2, 4) = x(1) * x(1);
      J(3, 2) = -1.0;
      J(3, 4) = 2.0 * x(4);
    }
  };
  p.f_star = exact(-0.25);
  p.x_star = {exact(std::pow(2.0, -1.0 / 3.0)), exact(std::pow(2.0, -0.5)),
              exact(std::pow(2.0, -11.0 / 12.0)), exact(std::pow(2.0, -0.25))};
  return p;
}

// HS 41: 2 - x1 x2 x3 subject to x1 + 2 x2 + 2 x3 - x4 = 0,
// 0 <= x1, x2, x3 <= 1, 0 <= x4 <= 2.
// Expected 101 in both modes at (0, 0, 1, 2), f = 2: a first-order KKT
// point that is not a minimum. The crash puts x2, x3 and x4 on their upper
// bounds, the equality then asks x1 = -2, and the feasibility phase
// repairs that by moving x2 to 0. At that point the gradient of
// 2 - x1 x2 x3 is exactly zero, so the QP step is zero and the point test
// ends the solve before any step (none is tiny); yet f falls along
// x1 = x2 = t, x3 = 1 - 1.5 t. The method has no second-order information
// to leave a stationary point.
hs_problem hs041() {
  hs_problem p = new_problem(41, 4);
  p.x0 = {2, 2, 2, 2};
  p.set_bounds({0, 0, 0, 0}, {1, 1, 1, 2});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 2.0 - x(1) * x(2) * x(3);
    if (g) {
      (*g)(1) = -x(2) * x(3);
      (*g)(2) = -x(1) * x(3);
      (*g)(3) = -x(1) * x(2);
    }
  };
  p.add_lin({1, 2, 2, -1}, equal_to(0));
  p.f_star = exact(52.0 / 27.0);
  p.x_star = {exact(2.0 / 3.0), exact(1.0 / 3.0), exact(1.0 / 3.0), exact(2)};
  p.expected = {101, 101};
  return p;
}

// HS 42: sum (xi - i)^2 subject to x1 - 2 = 0 and x3^2 + x4^2 - 2 = 0.
hs_problem hs042() {
  hs_problem p = new_problem(42, 4);
  p.x0 = {1, 1, 1, 1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 0.0;
    for (int j = 1; j <= 4; ++j) {
      f += (x(j) - j) * (x(j) - j);
      if (g) (*g)(j) = 2.0 * (x(j) - j);
    }
  };
  p.add_lin({1, 0, 0, 0}, equal_to(2));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(3) * x(3) + x(4) * x(4) - 2.0;
    if (jac) {
      (*jac)(1, 3) = 2.0 * x(3);
      (*jac)(1, 4) = 2.0 * x(4);
    }
  };
  p.f_star = exact(28.0 - 10.0 * sqrt2);
  p.x_star = {exact(2), exact(2), exact(0.6 * sqrt2), exact(0.8 * sqrt2)};
  return p;
}

// HS 43: the Rosen-Suzuki problem: a quadratic subject to three quadratic
// inequalities.
hs_problem hs043() {
  hs_problem p = new_problem(43, 4);
  p.x0 = {0, 0, 0, 0};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) * x(1) + x(2) * x(2) + 2.0 * x(3) * x(3) + x(4) * x(4) - 5.0 * x(1) - 5.0 * x(2) -
        21.0 * x(3) + 7.0 * x(4);
    if (g) {
      (*g)(1) = 2.0 * x(1) - 5.0;
      (*g)(2) = 2.0 * x(2) - 5.0;
      (*g)(3) = 4.0 * x(3) - 21.0;
      (*g)(4) = 2.0 * x(4) + 7.0;
    }
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 8.0 - x(1) * x(1) - x(2) * x(2) - x(3) * x(3) - x(4) * x(4) - x(1) + x(2) - x(3) +
           x(4);
    c(2) = 10.0 - x(1) * x(1) - 2.0 * x(2) * x(2) - x(3) * x(3) - 2.0 * x(4) * x(4) + x(1) +
           x(4);
    c(3) = 5.0 - 2.0 * x(1) * x(1) - x(2) * x(2) - x(3) * x(3) - 2.0 * x(1) + x(2) + x(4);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = -2.0 * x(1) - 1.0;
      J(1, 2) = -2.0 * x(2) + 1.0;
      J(1, 3) = -2.0 * x(3) - 1.0;
      J(1, 4) = -2.0 * x(4) + 1.0;
      J(2, 1) = -2.0 * x(1) + 1.0;
      J(2, 2) = -4.0 * x(2);
      J(2, 3) = -2.0 * x(3);
      J(2, 4) = -4.0 * x(4) + 1.0;
      J(3, 1) = -4.0 * x(1) - 2.0;
      J(3, 2) = -2.0 * x(2) + 1.0;
      J(3, 3) = -2.0 * x(3);
      J(3, 4) = 1.0;
    }
  };
  p.f_star = exact(-44);
  p.x_star = {exact(0), exact(1), exact(2), exact(-1)};
  return p;
}

// HS 44: an indefinite quadratic subject to six linear inequalities, x >= 0.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// (0, 3, 0, 4) is the last one; at the vertex the QP step is zero, so the
// point test ends the solve, and the last step was not tiny (hs_expected).
hs_problem hs044() {
  hs_problem p = new_problem(44, 4);
  p.x0 = {0, 0, 0, 0};
  p.set_bounds({0, 0, 0, 0}, {inf, inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) - x(2) - x(3) - x(1) * x(3) + x(1) * x(4) + x(2) * x(3) - x(2) * x(4);
    if (g) {
      (*g)(1) = 1.0 - x(3) + x(4);
      (*g)(2) = -1.0 + x(3) - x(4);
      (*g)(3) = -1.0 - x(1) + x(2);
      (*g)(4) = x(1) - x(2);
    }
  };
  p.add_lin({-1, -2, 0, 0}, at_least(-8));
  p.add_lin({-4, -1, 0, 0}, at_least(-12));
  p.add_lin({-3, -4, 0, 0}, at_least(-12));
  p.add_lin({0, 0, -2, -1}, at_least(-8));
  p.add_lin({0, 0, -1, -2}, at_least(-8));
  p.add_lin({0, 0, -1, -1}, at_least(-5));
  p.f_star = exact(-15);
  p.x_star = {exact(0), exact(3), exact(0), exact(4)};
  p.expected = {101, 101};
  return p;
}

// HS 45: 2 - x1 x2 x3 x4 x5 / 120 on 0 <= xi <= i.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// (1, 2, 3, 4, 5) of the upper bounds is the last one; at the vertex the QP
// step is zero, so the point test ends the solve, and the last step was not
// tiny (hs_expected).
hs_problem hs045() {
  hs_problem p = new_problem(45, 5);
  p.x0 = {2, 2, 2, 2, 2};
  p.set_bounds({0, 0, 0, 0, 0}, {1, 2, 3, 4, 5});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    double prod = 1.0;
    for (int j = 1; j <= 5; ++j) prod *= x(j);
    f = 2.0 - prod / 120.0;
    if (g)
      for (int j = 1; j <= 5; ++j) {
        double others = 1.0;
        for (int k = 1; k <= 5; ++k)
          if (k != j) others *= x(k);
        (*g)(j) = -others / 120.0;
      }
  };
  p.f_star = exact(1);
  p.x_star = {exact(1), exact(2), exact(3), exact(4), exact(5)};
  p.expected = {101, 101};
  return p;
}

// (x1 - x2)^2 + (x3 - 1)^2 + (x4 - 1)^4 + (x5 - 1)^6, the objective of
// problems 46 and 49.
void objective_46_49(const_vector_view x, double& f, vector_view* g) {
  const double a = x(1) - x(2), b = x(3) - 1.0, c = x(4) - 1.0, d = x(5) - 1.0;
  f = a * a + b * b + std::pow(c, 4) + std::pow(d, 6);
  if (g) {
    (*g)(1) = 2.0 * a;
    (*g)(2) = -2.0 * a;
    (*g)(3) = 2.0 * b;
    (*g)(4) = 4.0 * c * c * c;
    (*g)(5) = 6.0 * std::pow(d, 5);
  }
}

// HS 46: subject to x1^2 x4 + sin(x4 - x5) - 1 = 0, x2 + x3^4 x4^2 - 2 = 0.
// The minimum is degenerate (terms (x4 - 1)^4 and (x5 - 1)^6: the Hessian
// of the Lagrangian is singular there) and the iterates converge linearly.
// Analytic: expected 102, near the optimum (f = 5e-21): the optimality
// test holds from iteration 36 on, but the steps shrink by a constant
// factor, none is tiny, and the 50 iterations of the default limit run
// out. Differences: 101 at the optimum, the search fails (hs_expected).
hs_problem hs046() {
  hs_problem p = new_problem(46, 5);
  p.x0 = {0.5 * sqrt2, 1.75, 0.5, 2, 2};
  p.obj = objective_46_49;
  p.add_nlin(equal_to(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) * x(4) + std::sin(x(4) - x(5)) - 1.0;
    c(2) = x(2) + std::pow(x(3), 4) * x(4) * x(4) - 2.0;
    if (jac) {
      matrix_view& J = *jac;
      const double cs = std::cos(x(4) - x(5));
      J(1, 1) = 2.0 * x(1) * x(4);
      J(1, 4) = x(1) * x(1) + cs;
      J(1, 5) = -cs;
      J(2, 2) = 1.0;
      J(2, 3) = 4.0 * x(3) * x(3) * x(3) * x(4) * x(4);
      J(2, 4) = 2.0 * std::pow(x(3), 4) * x(4);
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  p.expected = {102, 101};
  return p;
}

// HS 47: (x1 - x2)^2 + (x2 - x3)^3 + (x3 - x4)^4 + (x4 - x5)^4 subject to
// x1 + x2^2 + x3^3 - 3 = 0, x2 - x3^2 + x4 - 1 = 0, x1 x5 - 1 = 0.
// Analytic: code 0 at another local minimum below the published value,
// f = -0.0267141826939408 (the cubic term (x2 - x3)^3 lets f fall below 0
// on the constraints): a KKT point where the Hessian of the Lagrangian is
// positive definite on the tangent space. Differences: expected 102; the
// path approaches (1, ..., 1), where f = 0 and the Hessian is singular, so
// the convergence is slow; it then drifts off towards the lower minimum
// and the 50 iterations of the default limit run out (f = -0.0021, not a
// point the solver claims as optimal).
hs_problem hs047() {
  hs_problem p = new_problem(47, 5);
  p.x0 = {2, sqrt2, -1, 2 - sqrt2, 0.5};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - x(2), b = x(2) - x(3), c = x(3) - x(4), d = x(4) - x(5);
    f = a * a + b * b * b + std::pow(c, 4) + std::pow(d, 4);
    if (g) {
      (*g)(1) = 2.0 * a;
      (*g)(2) = -2.0 * a + 3.0 * b * b;
      (*g)(3) = -3.0 * b * b + 4.0 * c * c * c;
      (*g)(4) = -4.0 * c * c * c + 4.0 * d * d * d;
      (*g)(5) = -4.0 * d * d * d;
    }
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) + x(2) * x(2) + x(3) * x(3) * x(3) - 3.0;
    c(2) = x(2) - x(3) * x(3) + x(4) - 1.0;
    c(3) = x(1) * x(5) - 1.0;
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = 1.0;
      J(1, 2) = 2.0 * x(2);
      J(1, 3) = 3.0 * x(3) * x(3);
      J(2, 2) = 1.0;
      J(2, 3) = -2.0 * x(3);
      J(2, 4) = 1.0;
      J(3, 1) = x(5);
      J(3, 5) = x(1);
    }
  };
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  p.expected = {0, 102};
  p.other = hs_other_solution{pub("-0.0267141826939408"),
                              {0.67700439486664, 0.726089472652032, 1.2154912142371,
                               1.75132941923554, 1.47709528561773}};
  return p;
}

// HS 48: (x1 - 1)^2 + (x2 - x3)^2 + (x4 - x5)^2 subject to
// x1 + x2 + x3 + x4 + x5 - 5 = 0, x3 - 2 (x4 + x5) + 3 = 0.
hs_problem hs048() {
  hs_problem p = new_problem(48, 5);
  p.x0 = {3, 5, -3, 2, -2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 1.0, b = x(2) - x(3), c = x(4) - x(5);
    f = a * a + b * b + c * c;
    if (g) {
      (*g)(1) = 2.0 * a;
      (*g)(2) = 2.0 * b;
      (*g)(3) = -2.0 * b;
      (*g)(4) = 2.0 * c;
      (*g)(5) = -2.0 * c;
    }
  };
  p.add_lin({1, 1, 1, 1, 1}, equal_to(5));
  p.add_lin({0, 0, 1, -2, -2}, equal_to(-3));
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  return p;
}

// HS 49: the objective of 46 subject to x1 + x2 + x3 + 4 x4 - 7 = 0 and
// x3 + 5 x5 - 6 = 0.
// Expected 101 in both modes, at the optimum. Its minimum is degenerate as
// in HS 46 and the iterates converge linearly; with analytic derivatives
// the QP itself finds no step worth taking at f = 1e-17 (its reduced
// gradient below its own tolerance), so the point test ends the solve
// while the last step was not tiny; with differences the search fails
// (hs_expected).
hs_problem hs049() {
  hs_problem p = new_problem(49, 5);
  p.x0 = {10, 7, 2, -3, 0.8};
  p.obj = objective_46_49;
  p.add_lin({1, 1, 1, 4, 0}, equal_to(7));
  p.add_lin({0, 0, 1, 0, 5}, equal_to(6));
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  p.expected = {101, 101};
  return p;
}

// HS 50: (x1 - x2)^2 + (x2 - x3)^2 + (x3 - x4)^4 + (x4 - x5)^2 subject to
// three linear equalities.
hs_problem hs050() {
  hs_problem p = new_problem(50, 5);
  p.x0 = {35, -31, 11, 5, -5};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - x(2), b = x(2) - x(3), c = x(3) - x(4), d = x(4) - x(5);
    f = a * a + b * b + std::pow(c, 4) + d * d;
    if (g) {
      (*g)(1) = 2.0 * a;
      (*g)(2) = -2.0 * a + 2.0 * b;
      (*g)(3) = -2.0 * b + 4.0 * c * c * c;
      (*g)(4) = -4.0 * c * c * c + 2.0 * d;
      (*g)(5) = -2.0 * d;
    }
  };
  p.add_lin({1, 2, 3, 0, 0}, equal_to(6));
  p.add_lin({0, 1, 2, 3, 0}, equal_to(6));
  p.add_lin({0, 0, 1, 2, 3}, equal_to(6));
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  return p;
}

// (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2 plus (s x1 - x2)^2: the
// objectives of problems 51, 53 (s = 1) and 52 (s = 4).
template <int s>
void objective_51_to_53(const_vector_view x, double& f, vector_view* g) {
  const double a = s * x(1) - x(2), b = x(2) + x(3) - 2.0, c = x(4) - 1.0, d = x(5) - 1.0;
  f = a * a + b * b + c * c + d * d;
  if (g) {
    (*g)(1) = 2.0 * s * a;
    (*g)(2) = -2.0 * a + 2.0 * b;
    (*g)(3) = 2.0 * b;
    (*g)(4) = 2.0 * c;
    (*g)(5) = 2.0 * d;
  }
}

// The linear equalities of problems 51 to 53: x1 + 3 x2 = rhs,
// x3 + x4 - 2 x5 = 0, x2 - x5 = 0.
void equalities_51_to_53(hs_problem& p, double rhs) {
  p.add_lin({1, 3, 0, 0, 0}, equal_to(rhs));
  p.add_lin({0, 0, 1, 1, -2}, equal_to(0));
  p.add_lin({0, 1, 0, 0, -1}, equal_to(0));
}

// HS 51: x1 + 3 x2 - 4 = 0 and the other two equalities.
hs_problem hs051() {
  hs_problem p = new_problem(51, 5);
  p.x0 = {2.5, 0.5, 2, -1, 0.5};
  p.obj = objective_51_to_53<1>;
  equalities_51_to_53(p, 4);
  p.f_star = exact(0);
  p.x_star = {exact(1), exact(1), exact(1), exact(1), exact(1)};
  return p;
}

// HS 52: (4 x1 - x2)^2 + ... subject to x1 + 3 x2 = 0 and the other two.
// Expected 101 with analytic derivatives, at the optimum: the last step
// leaves a QP step (3e-13) below the point test's threshold and was not
// tiny (hs_expected).
hs_problem hs052() {
  hs_problem p = new_problem(52, 5);
  p.x0 = {2, 2, 2, 2, 2};
  p.obj = objective_51_to_53<4>;
  equalities_51_to_53(p, 0);
  p.f_star = exact(1859.0 / 349.0);
  p.x_star = {exact(-33.0 / 349.0), exact(11.0 / 349.0), exact(180.0 / 349.0),
              exact(-158.0 / 349.0), exact(11.0 / 349.0)};
  p.expected = {101, 0};
  return p;
}

// HS 53: the objective of 51 with the equalities of 52 and -10 <= x <= 10.
// Expected 101 with analytic derivatives, at the optimum: the last step
// leaves a QP step below the point test's threshold and was not tiny
// (hs_expected).
hs_problem hs053() {
  hs_problem p = new_problem(53, 5);
  p.x0 = {2, 2, 2, 2, 2};
  p.set_bounds({-10, -10, -10, -10, -10}, {10, 10, 10, 10, 10});
  p.obj = objective_51_to_53<1>;
  equalities_51_to_53(p, 0);
  p.f_star = exact(176.0 / 43.0);
  p.x_star = {exact(-33.0 / 43.0), exact(11.0 / 43.0), exact(27.0 / 43.0), exact(-5.0 / 43.0),
              exact(11.0 / 43.0)};
  p.expected = {101, 0};
  return p;
}

// HS 55: x1 + 2 x2 + 4 x5 + exp(x1 x4) subject to six linear equalities (one
// of them dependent on the others), x >= 0, x1 <= 1, x4 <= 1.
// Expected 101 in both modes at the problem's other local minimum. The
// feasible set is the segment x(t) = (t, (4 + t)/3, (5 - 4t)/3, 1 - t,
// (2 - t)/3, (1 + 4t)/3), 0 <= t <= 1, on which f = t/3 + 16/3 +
// exp(t - t^2): both ends are local minima, f* = 19/3 at t = 0 and 20/3 at
// t = 1 (df/dt = -2/3 there; the bound x1 <= 1 has multiplier -2/3). The
// feasible point found first is t = 1; its QP step is zero, and the point
// test ends the solve before any step (none is tiny).
hs_problem hs055() {
  hs_problem p = new_problem(55, 6);
  p.x0 = {1, 2, 0, 0, 0, 2};
  p.set_bounds({0, 0, 0, 0, 0, 0}, {1, inf, inf, 1, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double e = std::exp(x(1) * x(4));
    f = x(1) + 2.0 * x(2) + 4.0 * x(5) + e;
    if (g) {
      (*g)(1) = 1.0 + x(4) * e;
      (*g)(2) = 2.0;
      (*g)(4) = x(1) * e;
      (*g)(5) = 4.0;
    }
  };
  p.add_lin({1, 2, 0, 0, 5, 0}, equal_to(6));
  p.add_lin({1, 1, 1, 0, 0, 0}, equal_to(3));
  p.add_lin({0, 0, 0, 1, 1, 1}, equal_to(2));
  p.add_lin({1, 0, 0, 1, 0, 0}, equal_to(1));
  p.add_lin({0, 1, 0, 0, 1, 0}, equal_to(2));
  p.add_lin({0, 0, 1, 0, 0, 1}, equal_to(2));
  p.f_star = exact(19.0 / 3.0);
  p.x_star = {exact(0), exact(4.0 / 3.0), exact(5.0 / 3.0), exact(1), exact(2.0 / 3.0),
              exact(1.0 / 3.0)};
  p.expected = {101, 101};
  p.other = hs_other_solution{exact(20.0 / 3.0),
                              {1, 5.0 / 3.0, 1.0 / 3.0, 0, 1.0 / 3.0, 5.0 / 3.0}};
  return p;
}

// HS 56: -x1 x2 x3 subject to x1 - 4.2 sin^2 x4 = 0, x2 - 4.2 sin^2 x5 = 0,
// x3 - 4.2 sin^2 x6 = 0, x1 + 2 x2 + 2 x3 - 7.2 sin^2 x7 = 0.
hs_problem hs056() {
  hs_problem p = new_problem(56, 7);
  const double a = std::asin(std::sqrt(1.0 / 4.2)), b = std::asin(std::sqrt(5.0 / 7.2));
  p.x0 = {1, 1, 1, a, a, a, b};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = -x(1) * x(2) * x(3);
    if (g) {
      (*g)(1) = -x(2) * x(3);
      (*g)(2) = -x(1) * x(3);
      (*g)(3) = -x(1) * x(2);
    }
  };
  for (int i = 0; i < 4; ++i) p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    const auto s2 = [](double t) { return std::sin(t) * std::sin(t); };
    c(1) = x(1) - 4.2 * s2(x(4));
    c(2) = x(2) - 4.2 * s2(x(5));
    c(3) = x(3) - 4.2 * s2(x(6));
    c(4) = x(1) + 2.0 * x(2) + 2.0 * x(3) - 7.2 * s2(x(7));
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = 1.0;
      J(1, 4) = -4.2 * std::sin(2.0 * x(4));
      J(2, 2) = 1.0;
      J(2, 5) = -4.2 * std::sin(2.0 * x(5));
      J(3, 3) = 1.0;
      J(3, 6) = -4.2 * std::sin(2.0 * x(6));
      J(4, 1) = 1.0;
      J(4, 2) = 2.0;
      J(4, 3) = 2.0;
      J(4, 7) = -7.2 * std::sin(2.0 * x(7));
    }
  };
  p.f_star = exact(-3.456);
  const double s47 = std::asin(std::sqrt(4.0 / 7.0)), s27 = std::asin(std::sqrt(2.0 / 7.0));
  p.x_star = {exact(2.4),  exact(1.2),  exact(1.2),
              exact(s47),  exact(s27),  exact(s27), exact(std::asin(1.0))};
  return p;
}

// HS 60: (x1 - 1)^2 + (x1 - x2)^2 + (x2 - x3)^4 subject to
// x1 (1 + x2^2) + x3^4 - 4 - 3 sqrt(2) = 0, -10 <= x <= 10.
hs_problem hs060() {
  hs_problem p = new_problem(60, 3);
  p.x0 = {2, 2, 2};
  p.set_bounds({-10, -10, -10}, {10, 10, 10});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 1.0, b = x(1) - x(2), c = x(2) - x(3);
    f = a * a + b * b + std::pow(c, 4);
    if (g) {
      (*g)(1) = 2.0 * a + 2.0 * b;
      (*g)(2) = -2.0 * b + 4.0 * c * c * c;
      (*g)(3) = -4.0 * c * c * c;
    }
  };
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * (1.0 + x(2) * x(2)) + std::pow(x(3), 4) - 4.0 - 3.0 * std::sqrt(2.0);
    if (jac) {
      (*jac)(1, 1) = 1.0 + x(2) * x(2);
      (*jac)(1, 2) = 2.0 * x(1) * x(2);
      (*jac)(1, 3) = 4.0 * x(3) * x(3) * x(3);
    }
  };
  p.f_star = pub("0.03256820025");
  p.x_star = {pub("1.104859024"), pub("1.196674194"), pub("1.535262257")};
  return p;
}

// HS 61: a quadratic subject to 3 x1 - 2 x2^2 - 7 = 0, 4 x1 - x3^2 - 11 = 0.
// Expected 204 with differences, at x0. The linearised constraints at
// x0 = 0 are inconsistent (3 dx1 = 7, 4 dx1 = 11): the Jacobian elements
// -4 x2 and -2 x3 are zero there. With analytic derivatives the QP is
// infeasible and the solve goes on from its step. Differences estimate
// those zero elements from values near -7 and -11 whose changes over the
// interval are about 1e-12, that is as rounding noise; the QP is then
// feasible with a step of order 1e9 and multipliers of order 1e19, along
// which the merit function rises (its slope is positive, beyond what the
// penalty parameters may correct within their limit), so no search is
// possible, with forward nor with central differences: 'current point
// cannot be improved upon'.
hs_problem hs061() {
  hs_problem p = new_problem(61, 3);
  p.x0 = {0, 0, 0};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 4.0 * x(1) * x(1) + 2.0 * x(2) * x(2) + 2.0 * x(3) * x(3) - 33.0 * x(1) + 16.0 * x(2) -
        24.0 * x(3);
    if (g) {
      (*g)(1) = 8.0 * x(1) - 33.0;
      (*g)(2) = 4.0 * x(2) + 16.0;
      (*g)(3) = 4.0 * x(3) - 24.0;
    }
  };
  p.add_nlin(equal_to(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 3.0 * x(1) - 2.0 * x(2) * x(2) - 7.0;
    c(2) = 4.0 * x(1) - x(3) * x(3) - 11.0;
    if (jac) {
      (*jac)(1, 1) = 3.0;
      (*jac)(1, 2) = -4.0 * x(2);
      (*jac)(2, 1) = 4.0;
      (*jac)(2, 3) = -2.0 * x(3);
    }
  };
  p.f_star = pub("-143.6461422");
  p.x_star = {pub("5.326770157"), pub("-2.118998639"), pub("3.210464239")};
  p.expected = {0, 204};
  return p;
}

// HS 62: a sum of logarithms subject to x1 + x2 + x3 - 1 = 0, 0 <= x <= 1.
hs_problem hs062() {
  hs_problem p = new_problem(62, 3);
  p.x0 = {0.7, 0.2, 0.1};
  p.set_bounds({0, 0, 0}, {1, 1, 1});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double b1 = x(1) + x(2) + x(3) + 0.03, c1 = 0.09 * x(1) + x(2) + x(3) + 0.03;
    const double b2 = x(2) + x(3) + 0.03, c2 = 0.07 * x(2) + x(3) + 0.03;
    const double b3 = x(3) + 0.03, c3 = 0.13 * x(3) + 0.03;
    f = -32.174 * (255.0 * std::log(b1 / c1) + 280.0 * std::log(b2 / c2) +
                   290.0 * std::log(b3 / c3));
    if (g) {
      // d/dx log(b / c) = b' / b - c' / c.
      (*g)(1) = -32.174 * 255.0 * (1.0 / b1 - 0.09 / c1);
      (*g)(2) = -32.174 * (255.0 * (1.0 / b1 - 1.0 / c1) + 280.0 * (1.0 / b2 - 0.07 / c2));
      (*g)(3) = -32.174 * (255.0 * (1.0 / b1 - 1.0 / c1) + 280.0 * (1.0 / b2 - 1.0 / c2) +
                           290.0 * (1.0 / b3 - 0.13 / c3));
    }
  };
  p.add_lin({1, 1, 1}, equal_to(1));
  p.f_star = pub("-26272.51448");
  p.x_star = {pub("0.6178126908"), pub("0.328202223"), pub("0.05398508606")};
  return p;
}

// HS 63: 1000 - x1^2 - 2 x2^2 - x3^2 - x1 x2 - x1 x3 subject to
// 8 x1 + 14 x2 + 7 x3 - 56 = 0, x1^2 + x2^2 + x3^2 - 25 = 0, x >= 0.
hs_problem hs063() {
  hs_problem p = new_problem(63, 3);
  p.x0 = {2, 2, 2};
  p.set_bounds({0, 0, 0}, {inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 1000.0 - x(1) * x(1) - 2.0 * x(2) * x(2) - x(3) * x(3) - x(1) * x(2) - x(1) * x(3);
    if (g) {
      (*g)(1) = -2.0 * x(1) - x(2) - x(3);
      (*g)(2) = -4.0 * x(2) - x(1);
      (*g)(3) = -2.0 * x(3) - x(1);
    }
  };
  p.add_lin({8, 14, 7}, equal_to(56));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) + x(2) * x(2) + x(3) * x(3) - 25.0;
    if (jac)
      for (int j = 1; j <= 3; ++j) (*jac)(1, j) = 2.0 * x(j);
  };
  p.f_star = pub("961.7151721");
  p.x_star = {pub("3.512118414"), pub("0.2169881741"), pub("3.552174034")};
  return p;
}

// HS 64: 5 x1 + 50000 / x1 + 20 x2 + 72000 / x2 + 10 x3 + 144000 / x3
// subject to 1 - 4 / x1 - 32 / x2 - 120 / x3 >= 0, x >= 1e-5.
hs_problem hs064() {
  hs_problem p = new_problem(64, 3);
  p.x0 = {1, 1, 1};
  p.set_bounds({1.0e-5, 1.0e-5, 1.0e-5}, {inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 5.0 * x(1) + 50000.0 / x(1) + 20.0 * x(2) + 72000.0 / x(2) + 10.0 * x(3) +
        144000.0 / x(3);
    if (g) {
      (*g)(1) = 5.0 - 50000.0 / (x(1) * x(1));
      (*g)(2) = 20.0 - 72000.0 / (x(2) * x(2));
      (*g)(3) = 10.0 - 144000.0 / (x(3) * x(3));
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 1.0 - 4.0 / x(1) - 32.0 / x(2) - 120.0 / x(3);
    if (jac) {
      (*jac)(1, 1) = 4.0 / (x(1) * x(1));
      (*jac)(1, 2) = 32.0 / (x(2) * x(2));
      (*jac)(1, 3) = 120.0 / (x(3) * x(3));
    }
  };
  p.f_star = pub("6299.842428");
  p.x_star = {pub("108.7347175"), pub("85.12613942"), pub("204.3247078")};
  return p;
}

// HS 65: (x1 - x2)^2 + (x1 + x2 - 10)^2 / 9 + (x3 - 5)^2 subject to
// 48 - x1^2 - x2^2 - x3^2 >= 0 on a box.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs065() {
  hs_problem p = new_problem(65, 3);
  p.x0 = {-5, 5, 0};
  p.set_bounds({-4.5, -4.5, -5}, {4.5, 4.5, 5});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - x(2), b = x(1) + x(2) - 10.0, c = x(3) - 5.0;
    f = a * a + b * b / 9.0 + c * c;
    if (g) {
      (*g)(1) = 2.0 * a + 2.0 * b / 9.0;
      (*g)(2) = -2.0 * a + 2.0 * b / 9.0;
      (*g)(3) = 2.0 * c;
    }
  };
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 48.0 - x(1) * x(1) - x(2) * x(2) - x(3) * x(3);
    if (jac)
      for (int j = 1; j <= 3; ++j) (*jac)(1, j) = -2.0 * x(j);
  };
  p.f_star = pub("0.9535288567");
  // x* solves the optimality conditions of the statement (x1 = x2, the
  // constraint active) to the digits shown.
  p.x_star = {pub("3.650461725"), pub("3.650461725"), pub("4.620417555")};
  p.expected = {0, 101};
  return p;
}

// HS 66: 0.2 x3 - 0.8 x1 subject to x2 - exp(x1) >= 0, x3 - exp(x2) >= 0
// on a box.
hs_problem hs066() {
  hs_problem p = new_problem(66, 3);
  p.x0 = {0, 1.05, 2.9};
  p.set_bounds({0, 0, 0}, {100, 100, 10});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 0.2 * x(3) - 0.8 * x(1);
    if (g) {
      (*g)(1) = -0.8;
      (*g)(3) = 0.2;
    }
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
  p.f_star = pub("0.5181632741");
  p.x_star = {pub("0.1841264879"), pub("1.202167873"), pub("3.327322322")};
  return p;
}

}  // namespace

void add_hs_problems_36_to_66(std::vector<hs_problem>& table) {
  for (auto make : {hs036, hs037, hs038, hs039, hs040, hs041, hs042, hs043, hs044, hs045, hs046,
                    hs047, hs048, hs049, hs050, hs051, hs052, hs053, hs055, hs056, hs060, hs061,
                    hs062, hs063, hs064, hs065, hs066})
    table.push_back(make());
}

}  // namespace zol::validation
