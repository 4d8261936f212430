// Problems 71 to 118 of the collection, written as the statements give them.

#include <cmath>

#include "tests/validation/hs_problems.hpp"

namespace zol::validation {
namespace {

constexpr double inf = hs_inf;
const double sqrt2 = std::sqrt(2.0);

// HS 71: x1 x4 (x1 + x2 + x3) + x3 subject to x1 x2 x3 x4 - 25 >= 0,
// x1^2 + x2^2 + x3^2 + x4^2 - 40 = 0, 1 <= x <= 5.
hs_problem hs071() {
  hs_problem p = new_problem(71, 4);
  p.x0 = {1, 5, 5, 1};
  p.set_bounds({1, 1, 1, 1}, {5, 5, 5, 5});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double s = x(1) + x(2) + x(3);
    f = x(1) * x(4) * s + x(3);
    if (g) {
      (*g)(1) = x(4) * s + x(1) * x(4);
      (*g)(2) = x(1) * x(4);
      (*g)(3) = x(1) * x(4) + 1.0;
      (*g)(4) = x(1) * s;
    }
  };
  p.add_nlin(at_least(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(2) * x(3) * x(4) - 25.0;
    c(2) = x(1) * x(1) + x(2) * x(2) + x(3) * x(3) + x(4) * x(4) - 40.0;
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = x(2) * x(3) * x(4);
      J(1, 2) = x(1) * x(3) * x(4);
      J(1, 3) = x(1) * x(2) * x(4);
      J(1, 4) = x(1) * x(2) * x(3);
      for (int j = 1; j <= 4; ++j) J(2, j) = 2.0 * x(j);
    }
  };
  p.f_star = pub("17.0140173");
  p.x_star = {exact(1), pub("4.7429994"), pub("3.8211503"), pub("1.3794082")};
  return p;
}

// HS 72: 1 + x1 + x2 + x3 + x4 subject to two inequalities in 1 / xi,
// 0.001 <= xi <= (5 - i) 1e5.
hs_problem hs072() {
  hs_problem p = new_problem(72, 4);
  p.x0 = {1, 1, 1, 1};
  p.set_bounds({0.001, 0.001, 0.001, 0.001}, {4.0e5, 3.0e5, 2.0e5, 1.0e5});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 1.0 + x(1) + x(2) + x(3) + x(4);
    if (g)
      for (int j = 1; j <= 4; ++j) (*g)(j) = 1.0;
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    static constexpr double a[2][4] = {{4.0, 2.25, 1.0, 0.25}, {0.16, 0.36, 0.64, 0.64}};
    static constexpr double b[2] = {0.0401, 0.010085};
    for (int i = 1; i <= 2; ++i) {
      c(i) = b[i - 1];
      for (int j = 1; j <= 4; ++j) {
        c(i) -= a[i - 1][j - 1] / x(j);
        if (jac) (*jac)(i, j) = a[i - 1][j - 1] / (x(j) * x(j));
      }
    }
  };
  p.f_star = pub("727.67937");
  p.x_star = {pub("193.4071"), pub("179.5475"), pub("185.0186"), pub("168.7062")};
  return p;
}

// HS 73: a cattle-feed problem: a linear cost subject to a linear and a
// chance-constrained (square-root) inequality and x1 + x2 + x3 + x4 = 1,
// x >= 0.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs073() {
  hs_problem p = new_problem(73, 4);
  p.x0 = {1, 1, 1, 1};
  p.set_bounds({0, 0, 0, 0}, {inf, inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 24.55 * x(1) + 26.75 * x(2) + 39.0 * x(3) + 40.5 * x(4);
    if (g) {
      (*g)(1) = 24.55;
      (*g)(2) = 26.75;
      (*g)(3) = 39.0;
      (*g)(4) = 40.5;
    }
  };
  p.add_lin({2.3, 5.6, 11.1, 1.3}, at_least(5));
  p.add_lin({1, 1, 1, 1}, equal_to(1));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    static constexpr double q[4] = {0.28, 0.19, 20.5, 0.62};
    static constexpr double l[4] = {12.0, 11.9, 41.8, 52.1};
    double s = 0.0;
    for (int j = 1; j <= 4; ++j) s += q[j - 1] * x(j) * x(j);
    const double r = std::sqrt(s);
    c(1) = -21.0 - 1.645 * r;
    for (int j = 1; j <= 4; ++j) c(1) += l[j - 1] * x(j);
    if (jac)
      for (int j = 1; j <= 4; ++j) (*jac)(1, j) = l[j - 1] - 1.645 * q[j - 1] * x(j) / r;
  };
  p.f_star = pub("29.894378");
  p.x_star = {pub("0.6355216"), pub("-0.12e-11"), pub("0.3127019"), pub("0.05177655")};
  p.expected = {0, 101};
  return p;
}

// 3 x1 + 1e-6 x1^3 + 2 x2 + (2e-6 / 3) x2^3, the objective of 74 and 75.
void objective_74_75(const_vector_view x, double& f, vector_view* g) {
  f = 3.0 * x(1) + 1.0e-6 * x(1) * x(1) * x(1) + 2.0 * x(2) +
      2.0e-6 / 3.0 * x(2) * x(2) * x(2);
  if (g) {
    (*g)(1) = 3.0 + 3.0e-6 * x(1) * x(1);
    (*g)(2) = 2.0 + 2.0e-6 * x(2) * x(2);
  }
}

// The three equalities of 74 and 75 (a power-flow model).
void equalities_74_75(const_vector_view x, vector_view c, matrix_view* jac) {
  c(1) = 1000.0 * std::sin(-x(3) - 0.25) + 1000.0 * std::sin(-x(4) - 0.25) + 894.8 - x(1);
  c(2) = 1000.0 * std::sin(x(3) - 0.25) + 1000.0 * std::sin(x(3) - x(4) - 0.25) + 894.8 - x(2);
  c(3) = 1000.0 * std::sin(x(4) - 0.25) + 1000.0 * std::sin(x(4) - x(3) - 0.25) + 1294.8;
  if (jac) {
    matrix_view& J = *jac;
    J(1, 1) = -1.0;
    J(1, 3) = -1000.0 * std::cos(-x(3) - 0.25);
    J(1, 4) = -1000.0 * std::cos(-x(4) - 0.25);
    J(2, 2) = -1.0;
    J(2, 3) = 1000.0 * (std::cos(x(3) - 0.25) + std::cos(x(3) - x(4) - 0.25));
    J(2, 4) = -1000.0 * std::cos(x(3) - x(4) - 0.25);
    J(3, 3) = -1000.0 * std::cos(x(4) - x(3) - 0.25);
    J(3, 4) = 1000.0 * (std::cos(x(4) - 0.25) + std::cos(x(4) - x(3) - 0.25));
  }
}

// Problems 74 and 75 differ in the bound a of x3, x4 and of x4 - x3.
hs_problem hs074_075(int number, double a) {
  hs_problem p = new_problem(number, 4);
  p.x0 = {0, 0, 0, 0};
  p.set_bounds({0, 0, -a, -a}, {1200, 1200, a, a});
  p.obj = objective_74_75;
  p.add_lin({0, 0, -1, 1}, at_least(-a));
  p.add_lin({0, 0, 1, -1}, at_least(-a));
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = equalities_74_75;
  return p;
}

// HS 74: a = 0.55.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs074() {
  hs_problem p = hs074_075(74, 0.55);
  p.f_star = pub("5126.4981");
  p.x_star = {pub("679.9453"), pub("1026.067"), pub("0.1188764"), pub("-0.3962336")};
  p.expected = {0, 101};
  return p;
}

// HS 75: a = 0.48.
hs_problem hs075() {
  hs_problem p = hs074_075(75, 0.48);
  p.f_star = pub("5174.4129");
  p.x_star = {pub("776.1592"), pub("925.1949"), pub("0.05110879"), pub("-0.4288911")};
  return p;
}

// HS 76: a convex quadratic subject to three linear inequalities, x >= 0.
hs_problem hs076() {
  hs_problem p = new_problem(76, 4);
  p.x0 = {0.5, 0.5, 0.5, 0.5};
  p.set_bounds({0, 0, 0, 0}, {inf, inf, inf, inf});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) * x(1) + 0.5 * x(2) * x(2) + x(3) * x(3) + 0.5 * x(4) * x(4) - x(1) * x(3) +
        x(3) * x(4) - x(1) - 3.0 * x(2) + x(3) - x(4);
    if (g) {
      (*g)(1) = 2.0 * x(1) - x(3) - 1.0;
      (*g)(2) = x(2) - 3.0;
      (*g)(3) = 2.0 * x(3) - x(1) + x(4) + 1.0;
      (*g)(4) = x(4) + x(3) - 1.0;
    }
  };
  p.add_lin({-1, -2, -1, -1}, at_least(-5));
  p.add_lin({-3, -1, -2, 1}, at_least(-4));
  p.add_lin({0, 1, 4, 0}, at_least(1.5));
  p.f_star = pub("-4.681818181");
  p.x_star = {pub("0.2727273"), pub("2.090909"), pub("-0.26e-10"), pub("0.5454545")};
  return p;
}

// HS 77: subject to x1^2 x4 + sin(x4 - x5) - 2 sqrt(2) = 0,
// x2 + x3^4 x4^2 - 8 - sqrt(2) = 0.
hs_problem hs077() {
  hs_problem p = new_problem(77, 5);
  p.x0 = {2, 2, 2, 2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 1.0, b = x(1) - x(2), c = x(3) - 1.0, d = x(4) - 1.0,
                 e = x(5) - 1.0;
    f = a * a + b * b + c * c + std::pow(d, 4) + std::pow(e, 6);
    if (g) {
      (*g)(1) = 2.0 * a + 2.0 * b;
      (*g)(2) = -2.0 * b;
      (*g)(3) = 2.0 * c;
      (*g)(4) = 4.0 * d * d * d;
      (*g)(5) = 6.0 * std::pow(e, 5);
    }
  };
  p.add_nlin(equal_to(0));
  p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(1) * x(4) + std::sin(x(4) - x(5)) - 2.0 * std::sqrt(2.0);
    c(2) = x(2) + std::pow(x(3), 4) * x(4) * x(4) - 8.0 - std::sqrt(2.0);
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
  p.f_star = pub("0.24150513");
  p.x_star = {pub("1.166172"), pub("1.182111"), pub("1.380257"), pub("1.506036"),
              pub("0.6109203")};
  return p;
}

// The equalities of 78 and 80: sum xi^2 - 10 = 0, x2 x3 - 5 x4 x5 = 0,
// x1^3 + x2^3 + 1 = 0.
void equalities_78_80(const_vector_view x, vector_view c, matrix_view* jac) {
  c(1) = -10.0;
  for (int j = 1; j <= 5; ++j) c(1) += x(j) * x(j);
  c(2) = x(2) * x(3) - 5.0 * x(4) * x(5);
  c(3) = x(1) * x(1) * x(1) + x(2) * x(2) * x(2) + 1.0;
  if (jac) {
    matrix_view& J = *jac;
    for (int j = 1; j <= 5; ++j) J(1, j) = 2.0 * x(j);
    J(2, 2) = x(3);
    J(2, 3) = x(2);
    J(2, 4) = -5.0 * x(5);
    J(2, 5) = -5.0 * x(4);
    J(3, 1) = 3.0 * x(1) * x(1);
    J(3, 2) = 3.0 * x(2) * x(2);
  }
}

// x1 x2 x3 x4 x5 and its gradient.
double product5(const_vector_view x, vector_view* g) {
  double prod = 1.0;
  for (int j = 1; j <= 5; ++j) prod *= x(j);
  if (g)
    for (int j = 1; j <= 5; ++j) {
      double others = 1.0;
      for (int k = 1; k <= 5; ++k)
        if (k != j) others *= x(k);
      (*g)(j) = others;
    }
  return prod;
}

// HS 78: x1 x2 x3 x4 x5 subject to the three equalities.
hs_problem hs078() {
  hs_problem p = new_problem(78, 5);
  p.x0 = {-2, 1.5, 2, -1, -1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) { f = product5(x, g); };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = equalities_78_80;
  p.f_star = pub("-2.919700");
  p.x_star = {pub("-1.717142"), pub("1.595708"), pub("1.827248"), pub("-0.7636429"),
              pub("-0.7636435")};
  return p;
}

// HS 79: subject to x1 + x2^2 + x3^3 - 2 - 3 sqrt(2) = 0,
// x2 - x3^2 + x4 + 2 - 2 sqrt(2) = 0, x1 x5 - 2 = 0.
hs_problem hs079() {
  hs_problem p = new_problem(79, 5);
  p.x0 = {2, 2, 2, 2, 2};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double a = x(1) - 1.0, b = x(1) - x(2), c = x(2) - x(3), d = x(3) - x(4),
                 e = x(4) - x(5);
    f = a * a + b * b + c * c + std::pow(d, 4) + std::pow(e, 4);
    if (g) {
      (*g)(1) = 2.0 * a + 2.0 * b;
      (*g)(2) = -2.0 * b + 2.0 * c;
      (*g)(3) = -2.0 * c + 4.0 * d * d * d;
      (*g)(4) = -4.0 * d * d * d + 4.0 * e * e * e;
      (*g)(5) = -4.0 * e * e * e;
    }
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) + x(2) * x(2) + x(3) * x(3) * x(3) - 2.0 - 3.0 * sqrt2;
    c(2) = x(2) - x(3) * x(3) + x(4) + 2.0 - 2.0 * sqrt2;
    c(3) = x(1) * x(5) - 2.0;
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
  p.f_star = pub("0.0787768209");
  p.x_star = {pub("1.191127"), pub("1.362603"), pub("1.472818"), pub("1.635017"),
              pub("1.679081")};
  return p;
}

// HS 80: exp(x1 x2 x3 x4 x5) subject to the equalities of 78 on a box.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs080() {
  hs_problem p = new_problem(80, 5);
  p.x0 = {-2, 2, 2, -1, -1};
  p.set_bounds({-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = std::exp(product5(x, g));
    if (g)
      for (int j = 1; j <= 5; ++j) (*g)(j) *= f;
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = equalities_78_80;
  p.f_star = pub("0.0539498478");
  p.x_star = {pub("-1.717143"), pub("1.595709"), pub("1.827247"), pub("-0.7636413"),
              pub("-0.7636450")};
  p.expected = {0, 101};
  return p;
}

// HS 83: Colville's problem: a quadratic subject to three quadratic
// functions in ranges, on a box.
// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs083() {
  hs_problem p = new_problem(83, 5);
  p.x0 = {78, 33, 27, 27, 27};
  p.set_bounds({78, 33, 27, 27, 27}, {102, 45, 45, 45, 45});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = 5.3578547 * x(3) * x(3) + 0.8356891 * x(1) * x(5) + 37.293239 * x(1) - 40792.141;
    if (g) {
      (*g)(1) = 0.8356891 * x(5) + 37.293239;
      (*g)(3) = 2.0 * 5.3578547 * x(3);
      (*g)(5) = 0.8356891 * x(1);
    }
  };
  // 0 <= c1 <= 92, 0 <= c2 - 90 <= 20, 0 <= c3 - 20 <= 5.
  p.add_nlin(between(0, 92));
  p.add_nlin(between(90, 110));
  p.add_nlin(between(20, 25));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 85.334407 + 0.0056858 * x(2) * x(5) + 0.0006262 * x(1) * x(4) -
           0.0022053 * x(3) * x(5);
    c(2) = 80.51249 + 0.0071317 * x(2) * x(5) + 0.0029955 * x(1) * x(2) +
           0.0021813 * x(3) * x(3);
    c(3) = 9.300961 + 0.0047026 * x(3) * x(5) + 0.0012547 * x(1) * x(3) +
           0.0019085 * x(3) * x(4);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = 0.0006262 * x(4);
      J(1, 2) = 0.0056858 * x(5);
      J(1, 3) = -0.0022053 * x(5);
      J(1, 4) = 0.0006262 * x(1);
      J(1, 5) = 0.0056858 * x(2) - 0.0022053 * x(3);
      J(2, 1) = 0.0029955 * x(2);
      J(2, 2) = 0.0071317 * x(5) + 0.0029955 * x(1);
      J(2, 3) = 2.0 * 0.0021813 * x(3);
      J(2, 5) = 0.0071317 * x(2);
      J(3, 1) = 0.0012547 * x(3);
      J(3, 3) = 0.0047026 * x(5) + 0.0012547 * x(1) + 0.0019085 * x(4);
      J(3, 4) = 0.0019085 * x(3);
      J(3, 5) = 0.0047026 * x(3);
    }
  };
  p.f_star = pub("-30665.53867");
  p.x_star = {exact(78), exact(33), pub("29.99526"), exact(45), pub("36.77581")};
  p.expected = {0, 101};
  return p;
}

// HS 93: a transformer design: a polynomial cost subject to two polynomial
// inequalities, x >= 0.
hs_problem hs093() {
  hs_problem p = new_problem(93, 6);
  p.x0 = {5.54, 4.4, 12.02, 11.82, 0.702, 0.852};
  p.set_bounds({0, 0, 0, 0, 0, 0}, {inf, inf, inf, inf, inf, inf});
  // With s = x1 + x2 + x3 and t = x1 + 1.57 x2 + x4:
  // f = 0.0204 x1 x4 s + 0.0187 x2 x3 t + 0.0607 x1 x4 x5^2 s
  //   + 0.0437 x2 x3 x6^2 t.
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    const double s = x(1) + x(2) + x(3), t = x(1) + 1.57 * x(2) + x(4);
    const double u = x(1) * x(4), v = x(2) * x(3);
    const double cu = 0.0204 + 0.0607 * x(5) * x(5), cv = 0.0187 + 0.0437 * x(6) * x(6);
    f = cu * u * s + cv * v * t;
    if (g) {
      (*g)(1) = cu * (x(4) * s + u) + cv * v;
      (*g)(2) = cu * u + cv * (x(3) * t + 1.57 * v);
      (*g)(3) = cu * u + cv * x(2) * t;
      (*g)(4) = cu * x(1) * s + cv * v;
      (*g)(5) = 2.0 * 0.0607 * x(5) * u * s;
      (*g)(6) = 2.0 * 0.0437 * x(6) * v * t;
    }
  };
  p.add_nlin(at_least(0));
  p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    const double s = x(1) + x(2) + x(3), t = x(1) + 1.57 * x(2) + x(4);
    const double u = x(1) * x(4), v = x(2) * x(3);
    double prod = 1.0;
    for (int j = 1; j <= 6; ++j) prod *= x(j);
    const double a5 = 0.00062 * x(5) * x(5), a6 = 0.00058 * x(6) * x(6);
    c(1) = 0.001 * prod - 2.07;
    c(2) = 1.0 - a5 * u * s - a6 * v * t;
    if (jac) {
      matrix_view& J = *jac;
      for (int j = 1; j <= 6; ++j) {
        double others = 1.0;
        for (int k = 1; k <= 6; ++k)
          if (k != j) others *= x(k);
        J(1, j) = 0.001 * others;
      }
      J(2, 1) = -a5 * (x(4) * s + u) - a6 * v;
      J(2, 2) = -a5 * u - a6 * (x(3) * t + 1.57 * v);
      J(2, 3) = -a5 * u - a6 * x(2) * t;
      J(2, 4) = -a5 * x(1) * s - a6 * v;
      J(2, 5) = -2.0 * 0.00062 * x(5) * u * s;
      J(2, 6) = -2.0 * 0.00058 * x(6) * v * t;
    }
  };
  p.f_star = pub("135.075961");
  p.x_star = {pub("5.332666"), pub("4.656744"),  pub("10.43299"),
              pub("12.08230"), pub("0.7526074"), pub("0.8786508")};
  return p;
}

// HS 100: a polynomial objective subject to four polynomial inequalities.
hs_problem hs100() {
  hs_problem p = new_problem(100, 7);
  p.x0 = {1, 2, 0, 4, 0, 1, 1};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = (x(1) - 10.0) * (x(1) - 10.0) + 5.0 * (x(2) - 12.0) * (x(2) - 12.0) + std::pow(x(3), 4) +
        3.0 * (x(4) - 11.0) * (x(4) - 11.0) + 10.0 * std::pow(x(5), 6) + 7.0 * x(6) * x(6) +
        std::pow(x(7), 4) - 4.0 * x(6) * x(7) - 10.0 * x(6) - 8.0 * x(7);
    if (g) {
      (*g)(1) = 2.0 * (x(1) - 10.0);
      (*g)(2) = 10.0 * (x(2) - 12.0);
      (*g)(3) = 4.0 * x(3) * x(3) * x(3);
      (*g)(4) = 6.0 * (x(4) - 11.0);
      (*g)(5) = 60.0 * std::pow(x(5), 5);
      (*g)(6) = 14.0 * x(6) - 4.0 * x(7) - 10.0;
      (*g)(7) = 4.0 * x(7) * x(7) * x(7) - 4.0 * x(6) - 8.0;
    }
  };
  for (int i = 0; i < 4; ++i) p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 127.0 - 2.0 * x(1) * x(1) - 3.0 * std::pow(x(2), 4) - x(3) - 4.0 * x(4) * x(4) -
           5.0 * x(5);
    c(2) = 282.0 - 7.0 * x(1) - 3.0 * x(2) - 10.0 * x(3) * x(3) - x(4) + x(5);
    c(3) = 196.0 - 23.0 * x(1) - x(2) * x(2) - 6.0 * x(6) * x(6) + 8.0 * x(7);
    c(4) = -4.0 * x(1) * x(1) - x(2) * x(2) + 3.0 * x(1) * x(2) - 2.0 * x(3) * x(3) - 5.0 * x(6) +
           11.0 * x(7);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = -4.0 * x(1);
      J(1, 2) = -12.0 * x(2) * x(2) * x(2);
      J(1, 3) = -1.0;
      J(1, 4) = -8.0 * x(4);
      J(1, 5) = -5.0;
      J(2, 1) = -7.0;
      J(2, 2) = -3.0;
      J(2, 3) = -20.0 * x(3);
      J(2, 4) = -1.0;
      J(2, 5) = 1.0;
      J(3, 1) = -23.0;
      J(3, 2) = -2.0 * x(2);
      J(3, 6) = -12.0 * x(6);
      J(3, 7) = 8.0;
      J(4, 1) = -8.0 * x(1) + 3.0 * x(2);
      J(4, 2) = -2.0 * x(2) + 3.0 * x(1);
      J(4, 3) = -4.0 * x(3);
      J(4, 6) = -5.0;
      J(4, 7) = 11.0;
    }
  };
  p.f_star = pub("680.6300573");
  p.x_star = {pub("2.330499"),   pub("1.951372"), pub("-0.4775414"), pub("4.365726"),
              pub("-0.6244870"), pub("1.038131"), pub("1.594227")};
  return p;
}

// HS 104: a posynomial objective subject to four posynomial inequalities
// and 0.1 <= f(x) <= 4.2, 0.1 <= x <= 10.
void objective_104(const_vector_view x, double& f, vector_view* g) {
  const double a = 0.4 * std::pow(x(1), 0.67) * std::pow(x(7), -0.67);
  const double b = 0.4 * std::pow(x(2), 0.67) * std::pow(x(8), -0.67);
  f = a + b + 10.0 - x(1) - x(2);
  if (g) {
    (*g)(1) = 0.67 * a / x(1) - 1.0;
    (*g)(2) = 0.67 * b / x(2) - 1.0;
    (*g)(7) = -0.67 * a / x(7);
    (*g)(8) = -0.67 * b / x(8);
  }
}

// Expected 101 with differences, at the optimum: the search fails there
// (hs_expected).
hs_problem hs104() {
  hs_problem p = new_problem(104, 8);
  p.x0 = {6, 3, 0.4, 0.2, 6, 6, 1, 0.5};
  p.set_bounds(std::vector<double>(8, 0.1), std::vector<double>(8, 10.0));
  p.obj = objective_104;
  for (int i = 0; i < 4; ++i) p.add_nlin(at_least(0));
  p.add_nlin(between(0.1, 4.2));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = 1.0 - 0.0588 * x(5) * x(7) - 0.1 * x(1);
    c(2) = 1.0 - 0.0588 * x(6) * x(8) - 0.1 * x(1) - 0.1 * x(2);
    // Constraints 3 and 4: 1 - 4 xk / xm - 2 xk^-0.71 / xm - 0.0588 xk^-1.3 xl
    // for (k, m, l) = (3, 5, 7) and (4, 6, 8).
    for (int r = 0; r < 2; ++r) {
      const int k = 3 + r, m = 5 + r, l = 7 + r;
      const double p71 = std::pow(x(k), -0.71), p13 = std::pow(x(k), -1.3);
      c(3 + r) = 1.0 - 4.0 * x(k) / x(m) - 2.0 * p71 / x(m) - 0.0588 * p13 * x(l);
      if (jac) {
        (*jac)(3 + r, k) = -4.0 / x(m) + 1.42 * p71 / (x(k) * x(m)) +
                           0.0588 * 1.3 * p13 * x(l) / x(k);
        (*jac)(3 + r, m) = (4.0 * x(k) + 2.0 * p71) / (x(m) * x(m));
        (*jac)(3 + r, l) = -0.0588 * p13;
      }
    }
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = -0.1;
      J(1, 5) = -0.0588 * x(7);
      J(1, 7) = -0.0588 * x(5);
      J(2, 1) = -0.1;
      J(2, 2) = -0.1;
      J(2, 6) = -0.0588 * x(8);
      J(2, 8) = -0.0588 * x(6);
    }
    double f = 0.0;
    if (jac) {
      vector_view row = jac->row(5);
      objective_104(x, f, &row);
    } else {
      objective_104(x, f, nullptr);
    }
    c(5) = f;
  };
  p.f_star = pub("3.9511634396");
  p.x_star = {pub("6.465114"),  pub("2.232709"), pub("0.6673975"), pub("0.5957564"),
              pub("5.932676"),  pub("5.527235"), pub("1.013322"),  pub("0.4006682")};
  p.expected = {0, 101};
  return p;
}

// HS 106: a heat-exchanger design: x1 + x2 + x3 subject to three linear and
// three bilinear inequalities on a box; badly scaled.
hs_problem hs106() {
  hs_problem p = new_problem(106, 8);
  p.x0 = {5000, 5000, 5000, 200, 350, 150, 225, 425};
  p.set_bounds({100, 1000, 1000, 10, 10, 10, 10, 10},
               {10000, 10000, 10000, 1000, 1000, 1000, 1000, 1000});
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) + x(2) + x(3);
    if (g)
      for (int j = 1; j <= 3; ++j) (*g)(j) = 1.0;
  };
  // 1 - 0.0025 (x4 + x6) >= 0, 1 - 0.0025 (x5 + x7 - x4) >= 0,
  // 1 - 0.01 (x8 - x5) >= 0.
  p.add_lin({0, 0, 0, -0.0025, 0, -0.0025, 0, 0}, at_least(-1));
  p.add_lin({0, 0, 0, 0.0025, -0.0025, 0, -0.0025, 0}, at_least(-1));
  p.add_lin({0, 0, 0, 0, 0.01, 0, 0, -0.01}, at_least(-1));
  for (int i = 0; i < 3; ++i) p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = x(1) * x(6) - 833.33252 * x(4) - 100.0 * x(1) + 83333.333;
    c(2) = x(2) * x(7) - 1250.0 * x(5) - x(2) * x(4) + 1250.0 * x(4);
    c(3) = x(3) * x(8) - 1250000.0 - x(3) * x(5) + 2500.0 * x(5);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = x(6) - 100.0;
      J(1, 4) = -833.33252;
      J(1, 6) = x(1);
      J(2, 2) = x(7) - x(4);
      J(2, 4) = -x(2) + 1250.0;
      J(2, 5) = -1250.0;
      J(2, 7) = x(2);
      J(3, 3) = x(8) - x(5);
      J(3, 5) = -x(3) + 2500.0;
      J(3, 8) = x(3);
    }
  };
  // The optimum first published with the statement (f = 7049.330923 at
  // (579.3167, 1359.943, 5110.071, 182.0174, 295.5985, 217.9799, 286.4162,
  // 395.5979)) is not the minimum: the point below is feasible and lower.
  // Its value is the one published later for this problem; x* is shown to
  // the digits of an independent solve at tight tolerance.
  p.f_star = pub("7049.248020529");
  p.x_star = {pub("579.306685"),  pub("1359.970665"), pub("5109.970671"), pub("182.0176996"),
              pub("295.6011732"), pub("217.9823004"), pub("286.4165265"), pub("395.6011732")};
  return p;
}

// HS 110: sum (ln(xi - 2)^2 + ln(10 - xi)^2) - (prod xi)^0.2 on
// 2.001 <= x <= 9.999.
hs_problem hs110() {
  hs_problem p = new_problem(110, 10);
  p.x0 = std::vector<double>(10, 9.0);
  p.set_bounds(std::vector<double>(10, 2.001), std::vector<double>(10, 9.999));
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    double prod = 1.0, sum = 0.0;
    for (int j = 1; j <= 10; ++j) {
      const double a = std::log(x(j) - 2.0), b = std::log(10.0 - x(j));
      sum += a * a + b * b;
      prod *= x(j);
    }
    const double q = std::pow(prod, 0.2);
    f = sum - q;
    if (g)
      for (int j = 1; j <= 10; ++j) {
        const double a = std::log(x(j) - 2.0), b = std::log(10.0 - x(j));
        (*g)(j) = 2.0 * a / (x(j) - 2.0) - 2.0 * b / (10.0 - x(j)) - 0.2 * q / x(j);
      }
  };
  p.f_star = pub("-45.77846971");
  // x* minimises the statement along x1 = ... = x10 to the digits shown.
  p.x_star = std::vector<published>(10, pub("9.350265888"));
  return p;
}

// The free energies of the chemical-equilibrium problems 111 and 112.
constexpr double c_111_112[10] = {-6.089, -17.164, -34.054, -5.914, -24.721,
                                  -14.986, -24.1,  -10.708, -26.662, -22.179};

// HS 111: chemical equilibrium in the variables yj = ln(moles): the free
// energy subject to three element balances in exp(xj), -100 <= x <= 100.
// Both modes end with code 0 at a point that is not a minimum, recorded as
// the documented other solution (local_minimum false): x7 = -23.8, where
// exp(x7) = 5e-11, so that f and the constraints depend on x7 only to
// 1e-9. There the gradient of the Lagrangian is 4e-8 (1e-9 along x7), far
// below the optimality test's sqrt(optim_tol) (1 + |f|) = 1e-4, and the
// reduced Hessian is singular to 1e-9: the first-order test of the method
// cannot tell this flat region from a minimum. f = -47.73239 there, 6e-4
// above f* (at x7 = -3.6). The quasi-Newton steps take x7 there early (a
// step to -12.5 at iteration 8): the Lagrangian's curvature along x7 is of
// the size of exp(x7), so the model's is small and its steps along x7 long.
hs_problem hs111() {
  hs_problem p = new_problem(111, 10);
  p.x0 = std::vector<double>(10, -2.3);
  p.set_bounds(std::vector<double>(10, -100.0), std::vector<double>(10, 100.0));
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    double s = 0.0;
    for (int j = 1; j <= 10; ++j) s += std::exp(x(j));
    const double ls = std::log(s);
    f = 0.0;
    for (int j = 1; j <= 10; ++j) {
      const double e = std::exp(x(j));
      f += e * (c_111_112[j - 1] + x(j) - ls);
      // d/dxj: exp(xj) (cj + xj - ln s) + exp(xj) - exp(xj) sum_k exp(xk) / s,
      // and the last two terms cancel.
      if (g) (*g)(j) = e * (c_111_112[j - 1] + x(j) - ls);
    }
  };
  for (int i = 0; i < 3; ++i) p.add_nlin(equal_to(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    static constexpr double a[3][10] = {{1, 2, 2, 0, 0, 1, 0, 0, 0, 1},
                                        {0, 0, 0, 1, 2, 1, 1, 0, 0, 0},
                                        {0, 0, 1, 0, 0, 0, 1, 1, 2, 1}};
    static constexpr double b[3] = {2, 1, 1};
    for (int i = 1; i <= 3; ++i) {
      c(i) = -b[i - 1];
      for (int j = 1; j <= 10; ++j) {
        const double t = a[i - 1][j - 1] * std::exp(x(j));
        c(i) += t;
        if (jac) (*jac)(i, j) = t;
      }
    }
  };
  p.f_star = pub("-47.76109026");
  p.x_star = {pub("-3.201212"),  pub("-1.912060"), pub("-0.2444413"), pub("-6.537489"),
              pub("-0.7231524"), pub("-7.267738"), pub("-3.596711"),  pub("-4.017769"),
              pub("-3.287462"),  pub("-2.335582")};
  p.other = hs_other_solution{
      pub("-47.732394"),
      {-3.23880312981685, -1.98274287790179, -0.233558007289587, -6.54856049017317,
       -0.695260173786036, -7.29549840234309, -23.7711294093095, -3.94167732832915,
       -3.12849218716536, -2.28961774281177},
      false};
  return p;
}

// HS 112: chemical equilibrium in the moles: sum xj (cj + ln(xj / sum xk))
// subject to three linear element balances, x >= 1e-6.
hs_problem hs112() {
  hs_problem p = new_problem(112, 10);
  p.x0 = std::vector<double>(10, 0.1);
  p.set_bounds(std::vector<double>(10, 1.0e-6), std::vector<double>(10, inf));
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    double s = 0.0;
    for (int j = 1; j <= 10; ++j) s += x(j);
    f = 0.0;
    for (int j = 1; j <= 10; ++j) {
      const double l = std::log(x(j) / s);
      f += x(j) * (c_111_112[j - 1] + l);
      // d/dxj: cj + ln(xj / s) + 1 - sum_k xk / s = cj + ln(xj / s).
      if (g) (*g)(j) = c_111_112[j - 1] + l;
    }
  };
  p.add_lin({1, 2, 2, 0, 0, 1, 0, 0, 0, 1}, equal_to(2));
  p.add_lin({0, 0, 0, 1, 2, 1, 1, 0, 0, 0}, equal_to(1));
  p.add_lin({0, 0, 1, 0, 0, 0, 1, 1, 2, 1}, equal_to(1));
  // The optimum first published with the statement (f = -47.707579) is not
  // the minimum. This is problem 111 in the moles instead of their
  // logarithms, and its minimum is that of 111: f* and x* below come from
  // an independent solve at tight tolerance (x* = exp of 111's minimiser).
  p.f_star = pub("-47.76109086");
  p.x_star = {pub("0.04066809"),  pub("0.1477303"),    pub("0.7831534"),  pub("0.001414220"),
              pub("0.4852466"),   pub("0.0006931721"), pub("0.02739931"), pub("0.01794728"),
              pub("0.03731436"),  pub("0.09687132")};
  return p;
}

// HS 113: a quadratic subject to three linear and five quadratic
// inequalities (the Wong problem).
hs_problem hs113() {
  hs_problem p = new_problem(113, 10);
  p.x0 = {2, 3, 5, 5, 1, 2, 7, 3, 6, 10};
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    f = x(1) * x(1) + x(2) * x(2) + x(1) * x(2) - 14.0 * x(1) - 16.0 * x(2) +
        (x(3) - 10.0) * (x(3) - 10.0) + 4.0 * (x(4) - 5.0) * (x(4) - 5.0) +
        (x(5) - 3.0) * (x(5) - 3.0) + 2.0 * (x(6) - 1.0) * (x(6) - 1.0) + 5.0 * x(7) * x(7) +
        7.0 * (x(8) - 11.0) * (x(8) - 11.0) + 2.0 * (x(9) - 10.0) * (x(9) - 10.0) +
        (x(10) - 7.0) * (x(10) - 7.0) + 45.0;
    if (g) {
      (*g)(1) = 2.0 * x(1) + x(2) - 14.0;
      (*g)(2) = 2.0 * x(2) + x(1) - 16.0;
      (*g)(3) = 2.0 * (x(3) - 10.0);
      (*g)(4) = 8.0 * (x(4) - 5.0);
      (*g)(5) = 2.0 * (x(5) - 3.0);
      (*g)(6) = 4.0 * (x(6) - 1.0);
      (*g)(7) = 10.0 * x(7);
      (*g)(8) = 14.0 * (x(8) - 11.0);
      (*g)(9) = 4.0 * (x(9) - 10.0);
      (*g)(10) = 2.0 * (x(10) - 7.0);
    }
  };
  p.add_lin({-4, -5, 0, 0, 0, 0, 3, -9, 0, 0}, at_least(-105));
  p.add_lin({-10, 8, 0, 0, 0, 0, 17, -2, 0, 0}, at_least(0));
  p.add_lin({8, -2, 0, 0, 0, 0, 0, 0, -5, 2}, at_least(-12));
  for (int i = 0; i < 5; ++i) p.add_nlin(at_least(0));
  p.con = [](const_vector_view x, vector_view c, matrix_view* jac) {
    c(1) = -3.0 * (x(1) - 2.0) * (x(1) - 2.0) - 4.0 * (x(2) - 3.0) * (x(2) - 3.0) -
           2.0 * x(3) * x(3) + 7.0 * x(4) + 120.0;
    c(2) = -5.0 * x(1) * x(1) - 8.0 * x(2) - (x(3) - 6.0) * (x(3) - 6.0) + 2.0 * x(4) + 40.0;
    c(3) = -0.5 * (x(1) - 8.0) * (x(1) - 8.0) - 2.0 * (x(2) - 4.0) * (x(2) - 4.0) -
           3.0 * x(5) * x(5) + x(6) + 30.0;
    c(4) = -x(1) * x(1) - 2.0 * (x(2) - 2.0) * (x(2) - 2.0) + 2.0 * x(1) * x(2) - 14.0 * x(5) +
           6.0 * x(6);
    c(5) = 3.0 * x(1) - 6.0 * x(2) - 12.0 * (x(9) - 8.0) * (x(9) - 8.0) + 7.0 * x(10);
    if (jac) {
      matrix_view& J = *jac;
      J(1, 1) = -6.0 * (x(1) - 2.0);
      J(1, 2) = -8.0 * (x(2) - 3.0);
      J(1, 3) = -4.0 * x(3);
      J(1, 4) = 7.0;
      J(2, 1) = -10.0 * x(1);
      J(2, 2) = -8.0;
      J(2, 3) = -2.0 * (x(3) - 6.0);
      J(2, 4) = 2.0;
      J(3, 1) = -(x(1) - 8.0);
      J(3, 2) = -4.0 * (x(2) - 4.0);
      J(3, 5) = -6.0 * x(5);
      J(3, 6) = 1.0;
      J(4, 1) = -2.0 * x(1) + 2.0 * x(2);
      J(4, 2) = -4.0 * (x(2) - 2.0) + 2.0 * x(1);
      J(4, 5) = -14.0;
      J(4, 6) = 6.0;
      J(5, 1) = 3.0;
      J(5, 2) = -6.0;
      J(5, 9) = -24.0 * (x(9) - 8.0);
      J(5, 10) = 7.0;
    }
  };
  p.f_star = pub("24.3062091");
  p.x_star = {pub("2.171996"),  pub("2.363683"), pub("8.773926"), pub("5.095984"),
              pub("0.9906548"), pub("1.430574"), pub("1.321644"), pub("9.828726"),
              pub("8.280092"),  pub("8.375927")};
  return p;
}

// HS 118: a separable quadratic in 15 variables subject to 17 linear
// inequalities (ramping ranges between consecutive periods and a demand per
// period) on a box.
// Expected 101 in both modes, at the optimum: the step that reaches the vertex
// of the bounds and linear rows (the last search extrapolates to 730 times the
// QP step) is the last one; at the vertex the QP step is zero, so the point
// test ends the solve, and the last step was not tiny (hs_expected).
hs_problem hs118() {
  hs_problem p = new_problem(118, 15);
  p.x0 = {20, 55, 15, 20, 60, 20, 20, 60, 20, 20, 60, 20, 20, 60, 20};
  std::vector<double> lower(15, 0.0), upper(15);
  for (int k = 0; k < 5; ++k) {
    upper[3 * k] = 90;
    upper[3 * k + 1] = 120;
    upper[3 * k + 2] = 60;
  }
  lower[0] = 8;
  upper[0] = 21;
  lower[1] = 43;
  upper[1] = 57;
  lower[2] = 3;
  upper[2] = 16;
  p.set_bounds(lower, upper);
  p.obj = [](const_vector_view x, double& f, vector_view* g) {
    static constexpr double lin[3] = {2.3, 1.7, 2.2};
    static constexpr double quad[3] = {0.0001, 0.0001, 0.00015};
    f = 0.0;
    for (int k = 0; k < 5; ++k)
      for (int i = 1; i <= 3; ++i) {
        const int j = 3 * k + i;
        f += lin[i - 1] * x(j) + quad[i - 1] * x(j) * x(j);
        if (g) (*g)(j) = lin[i - 1] + 2.0 * quad[i - 1] * x(j);
      }
  };
  // 0 <= x(3j+i) - x(3j+i-3) + 7 <= 13, 14, 13 for i = 1, 2, 3; j = 1..4.
  static constexpr double ramp_up[3] = {13, 14, 13};
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) {
      std::vector<double> row(15, 0.0);
      row[3 * j + i - 1] = 1.0;
      row[3 * j + i - 4] = -1.0;
      p.add_lin(row, between(-7, ramp_up[i - 1] - 7));
    }
  static constexpr double demand[5] = {60, 50, 70, 85, 100};
  for (int k = 0; k < 5; ++k) {
    std::vector<double> row(15, 0.0);
    row[3 * k] = row[3 * k + 1] = row[3 * k + 2] = 1.0;
    p.add_lin(row, at_least(demand[k]));
  }
  p.f_star = pub("664.8204500");
  for (double v : {8, 49, 3, 1, 56, 0, 1, 63, 6, 3, 70, 12, 5, 77, 18})
    p.x_star.push_back(exact(v));
  p.expected = {101, 101};
  return p;
}

}  // namespace

void add_hs_problems_71_to_118(std::vector<hs_problem>& table) {
  for (auto make : {hs071, hs072, hs073, hs074, hs075, hs076, hs077, hs078, hs079, hs080, hs083,
                    hs093, hs100, hs104, hs106, hs110, hs111, hs112, hs113, hs118})
    table.push_back(make());
}

}  // namespace zol::validation
