// The check of a claimed optimum: through zol_nlp_sol, optima that must be
// claimed and claims that must end in a failure naming a better point; then
// the parts on their own (the held sides, the probe's direction, the probe,
// each check) on small problems at a given point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/optimum_check.hpp"
#include "numlib/nlp/sqp_major.hpp"
#include "numlib/services/format.hpp"
#include "tests/nlp/solve_fixture.hpp"

namespace zol {
namespace {

using namespace nlp_test;

const std::string refusal_head = " XXX  Optimum not confirmed: ";

// The check's record in a solver's output, or "" when there is none.
std::string refusal_in(const std::string& out) {
  for (const std::string& l : lines_of(out)) {
    if (l.rfind(refusal_head, 0) == 0) return l;
  }
  return "";
}

// (x1 - 1)^2 + (x2 - 1)^2 with its gradient.
void bowl(int, const_vector_view x, int&, double& f, vector_view* g) {
  f = (x(1) - 1.0) * (x(1) - 1.0) + (x(2) - 1.0) * (x(2) - 1.0);
  if (g != nullptr) {
    (*g)(1) = 2.0 * (x(1) - 1.0);
    (*g)(2) = 2.0 * (x(2) - 1.0);
  }
}

// The root of a function increasing on [lo, hi] by bisection.
double root_between(const std::function<double(double)>& h, double lo, double hi) {
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (h(mid) > 0.0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

// The minimiser of a function convex on [lo, hi] by golden sections.
double minimiser_between(const std::function<double(double)>& h, double lo, double hi) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int k = 0; k < 200; ++k) {
    const double m1 = hi - g * (hi - lo);
    const double m2 = lo + g * (hi - lo);
    (h(m1) < h(m2) ? hi : lo) = (h(m1) < h(m2) ? m2 : m1);
  }
  return 0.5 * (lo + hi);
}

// --- Through zol_nlp_sol ---

// Three variables in units of 1e-4, every derivative by differences, one
// linear row with coefficients up to 355: f = sum_j w_j ((x_j - c_j)/s)^2 +
// exp(sum_j q_j x_j / s). At the optimum x1 sits on its upper bound and the
// row on its bound; the move of x1 onto that bound at the end of the solve
// changes a x by about 2e-6, beyond the row's tolerance, and that change is
// what the move of a variable within its own tolerance explains.
struct row_face {
  static constexpr double s = 1.0e-4;
  static constexpr double c[3] = {-2.789493566727438e-05, 1.4288413736735218e-05,
                                  0.00022077703829886285};
  static constexpr double w[3] = {0.79071113925882686, 0.50694305493522385,
                                  0.29452721913313074};
  static constexpr double q[3] = {-0.71405124040476142, -0.84780493322467154,
                                  0.83561459352740974};
  static constexpr double a[3] = {300.21207365938312, -158.47205160934433, -355.3378359391354};
  static constexpr double b = -0.097924523943420716;
  static constexpr double x1_upper = -6.1932958440067643e-05;

  static double f(const double* x) {
    double sum = 0.0;
    double e = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double d = (x[j] - c[j]) / s;
      sum += w[j] * d * d;
      e += q[j] * x[j] / s;
    }
    return sum + std::exp(e);
  }
  static void setup(nlp_run& p) {
    p.obj = [](int, const_vector_view x, int&, double& v, vector_view*) { v = f(x.data()); };
    p.obj_deriv = false;
    p.x = {0.0001789914050397199, -4.7769674115975873e-05, 6.9701397640515379e-05};
    p.x_lower = {-0.01, 5.383675673281838e-05, -0.01};
    p.x_upper = {x1_upper, 0.01, 0.00019924032674108091};
    p.a = {a[0], a[1], a[2]};
    p.lin_upper = {b};
  }
  // The optimum on the face x1 = its upper bound, a x = b: a convex function
  // of x2 alone.
  static std::vector<double> optimum() {
    auto point = [](double t) {
      return std::vector<double>{x1_upper, t, (b - a[0] * x1_upper - a[1] * t) / a[2]};
    };
    const double t = minimiser_between([&](double u) { return f(point(u).data()); },
                                       5.383675673281838e-05, 0.01);
    return point(t);
  }
};

// 2 x1^3 + 3 x1 - 2 = 0: the first coordinate of the minimiser of
// (x1 - 2)^2 + (x2 - 2)^2 subject to x1^2 + x2 <= 1 (the row active, its
// multiplier 2 (1 + x1^2) eliminated).
double curved_row_x1() {
  return root_between([](double t) { return 2.0 * t * t * t + 3.0 * t - 2.0; }, 0.0, 1.0);
}

void curved_row_problem(nlp_run& p) {
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = (x(1) - 2.0) * (x(1) - 2.0) + (x(2) - 2.0) * (x(2) - 2.0);
    if (g != nullptr) {
      (*g)(1) = 2.0 * (x(1) - 2.0);
      (*g)(2) = 2.0 * (x(2) - 2.0);
    }
  };
  p.nlin_upper = {1.0};
  p.con_deriv = false;  // the Jacobian's element (1, 2) is left to differences
  p.con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c, matrix_view j) {
    c(1) = x(1) * x(1) + x(2);
    if (j.data() != nullptr) j(1, 1) = 2.0 * x(1);
  };
}

// f = x1^2 + (x2 - 1)^2 with element 1 of the gradient supplied and
// element 2 left to differences, from (1e9, 0): f is about 1e18 there, the
// change of f along x2 is lost in its rounding, and element 2 is classed
// constant at 0. The iterations never move x2.
void lost_gradient_element(nlp_run& p) {
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = x(1) * x(1) + (x(2) - 1.0) * (x(2) - 1.0);
    if (g != nullptr) (*g)(1) = 2.0 * x(1);
  };
  p.obj_deriv = false;
  p.x = {1.0e9, 0.0};
}

// f = c x1 - c x2 + 1e6 (x3 - 1)^2 over [-10, 10]^2 x R, no gradient, from
// (0.3, 0.7, 1e6): f is 1e18 at the start, the changes of f along x1 and
// x2 are lost in its rounding, and both elements are classed constant at
// 0.
void far_linear(nlp_run& p, double c) {
  p.obj = [c](int, const_vector_view x, int&, double& f, vector_view*) {
    f = c * x(1) - c * x(2) + 1.0e6 * (x(3) - 1.0) * (x(3) - 1.0);
  };
  p.obj_deriv = false;
  p.x = {0.3, 0.7, 1.0e6};
  p.x_lower = {-10.0, -10.0, -1.0e20};
  p.x_upper = {10.0, 10.0, 1.0e20};
}

// f = 1.7e308 x1 + x1^2 + x2^2 + x3^2 from 0: a gradient near the largest
// double.
void huge_gradient(nlp_run& p) {
  p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = 1.7e308 * x(1) + x(1) * x(1) + x(2) * x(2) + x(3) * x(3);
    if (g != nullptr) {
      (*g)(1) = 1.7e308 + 2.0 * x(1);
      (*g)(2) = 2.0 * x(2);
      (*g)(3) = 2.0 * x(3);
    }
  };
}

// f = (x1 - c1)^2 + x2^2 + x3 with 0 <= x3 <= 100, subject to c(x) =
// exp(x3) + x1 - x2 <= 2, from (0, 0, 42), the Jacobian's element (1, 2)
// left to differences: c is 1.7e18 at the start, its change along x2 is
// lost, and the element is classed constant at 0. The objective is small
// there, so its size does not hide a better point from the check. With the
// element at 0 the iterations see a row in x1 and x3 alone, and they never
// move x2; x3 ends on its lower bound.
void lost_jacobian_element(nlp_run& p, double c1) {
  p.obj = [c1](int, const_vector_view x, int&, double& f, vector_view* g) {
    f = (x(1) - c1) * (x(1) - c1) + x(2) * x(2) + x(3);
    if (g != nullptr) {
      (*g)(1) = 2.0 * (x(1) - c1);
      (*g)(2) = 2.0 * x(2);
      (*g)(3) = 1.0;
    }
  };
  p.x = {0.0, 0.0, 42.0};
  p.x_lower = {-1.0e20, -1.0e20, 0.0};
  p.x_upper = {1.0e20, 1.0e20, 100.0};
  p.nlin_upper = {2.0};
  p.con_deriv = false;
  p.con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c, matrix_view j) {
    c(1) = std::exp(x(3)) + x(1) - x(2);
    if (j.data() != nullptr) {
      j(1, 1) = 1.0;
      j(1, 3) = std::exp(x(3));
    }
  };
}

struct claim_case {
  const char* name;
  int num_lin_con;
  int num_nlin_con;
  std::function<void(nlp_run&)> setup;
  std::function<std::vector<double>()> optimum;  // the optimum, computed here
  double x_tol;                                  // how near the returned x must be
  std::function<void(const nlp_run&)> more;      // further expectations (may be empty)
};

TEST(OptimumCheck, AnOptimumReachedIsClaimed) {
  const claim_case cases[] = {
      {"a multiplier the merit function kept from an earlier iteration: (x - 2)^2 + "
       "(x - 2)^4 subject to 3x <= 0.9 from -1",
       0, 1,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           const double d = x(1) - 2.0;
           f = d * d + d * d * d * d;
           if (g != nullptr) (*g)(1) = 2.0 * d + 4.0 * d * d * d;
         };
         p.x = {-1.0};
         p.nlin_upper = {0.9};
         p.con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                    matrix_view j) {
           c(1) = 3.0 * x(1);
           if (j.data() != nullptr) j(1, 1) = 3.0;
         };
       },
       [] { return std::vector<double>{0.3}; }, 1.0e-9, {}},
      {"x in units of 1e-3: 1e4 ((x/1e-3 - 1)^2 + exp(x/1e-3)) from 0", 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           const double u = x(1) / 1.0e-3;
           f = 1.0e4 * ((u - 1.0) * (u - 1.0) + std::exp(u));
           if (g != nullptr) (*g)(1) = 1.0e4 * (2.0 * (u - 1.0) + std::exp(u)) / 1.0e-3;
         };
       },
       [] {
         const double u =
             root_between([](double t) { return 2.0 * (t - 1.0) + std::exp(t); }, 0.0, 1.0);
         return std::vector<double>{1.0e-3 * u};
       },
       1.0e-7, {}},
      {"an optimum at 1/50 of inf_bound: (x - 200)^2 + 1 with inf_bound 1e4", 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = (x(1) - 200.0) * (x(1) - 200.0) + 1.0;
           if (g != nullptr) (*g)(1) = 2.0 * (x(1) - 200.0);
         };
         p.control.inf_bound = 1.0e4;
       },
       [] { return std::vector<double>{200.0}; }, 1.0e-6, {}},
      {"a row with large coefficients after the move of a variable onto its bound", 1, 0,
       row_face::setup, row_face::optimum, 1.0e-8, {}},
      {"every element found constant: 0.5 x1 - 0.5 x2 over [-10, 10]^2, no gradient", 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view*) {
           f = 0.5 * x(1) - 0.5 * x(2);
         };
         p.obj_deriv = false;
         p.box(-10.0, 10.0);
       },
       [] { return std::vector<double>{-10.0, 10.0}; }, 0.0,
       [](const nlp_run& p) {
         EXPECT_EQ(p.obj_f, -10.0);
         EXPECT_NEAR(p.obj_grad[0], 0.5, 1.0e-7);
         EXPECT_NEAR(p.obj_grad[1], -0.5, 1.0e-7);
       }},
      {"gradient element 2 constant, element 1 supplied: x1^2 + 1.1751 x2 over [-10, 10]^2", 0,
       0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = x(1) * x(1) + 1.1751 * x(2);
           if (g != nullptr) (*g)(1) = 2.0 * x(1);
         };
         p.obj_deriv = false;
         p.box(-10.0, 10.0);
       },
       [] { return std::vector<double>{0.0, -10.0}; }, 1.0e-8,
       [](const nlp_run& p) { EXPECT_NEAR(p.obj_grad[1], 1.1751, 1.0e-7); }},
      {"a gradient element classed constant at 0 at a badly scaled start, where x2 is on its "
       "bound and the optimum keeps it there: x1^2 + (x2 - 1)^2 with x2 <= 0 from (1e9, 0)",
       0, 0,
       [](nlp_run& p) {
         lost_gradient_element(p);
         p.x_lower = {-1.0e20, -10.0};
         p.x_upper = {1.0e20, 0.0};
       },
       [] { return std::vector<double>{0.0, 0.0}; }, 1.0e-8,
       [](const nlp_run& p) { EXPECT_NEAR(p.obj_grad[1], -2.0, 1.0e-6); }},
      {"a Jacobian element classed constant at 0 at a start where its row is 1e18, the row "
       "inactive at the optimum: (x1 - 0.5)^2 + x2^2 + x3 subject to exp(x3) + x1 - x2 <= 2",
       0, 1, [](nlp_run& p) { lost_jacobian_element(p, 0.5); },
       [] { return std::vector<double>{0.5, 0.0, 0.0}; }, 1.0e-6,
       [](const nlp_run& p) { EXPECT_NEAR(p.con_jac[1], -1.0, 1.0e-6); }},
      {"a Jacobian element left to differences in x1^2 + x2 <= 1", 0, 1, curved_row_problem,
       [] {
         const double x1 = curved_row_x1();
         return std::vector<double>{x1, 1.0 - x1 * x1};
       },
       1.0e-7,
       [](const nlp_run& p) {
         EXPECT_NEAR(p.con_jac[0], 2.0 * p.x[0], 1.0e-6);
         EXPECT_NEAR(p.con_jac[1], 1.0, 1.0e-7);
       }},
      // Claims that a probe improves upon, from which the iterations resume.
      {"warm start with r = 1e8 I: every step negligible until the factor is scaled", 0, 0,
       [](nlp_run& p) {
         p.obj = bowl;
         p.cold_start = false;
         p.r = {1.0e8, 0.0, 0.0, 1.0e8};
       },
       [] { return std::vector<double>{1.0, 1.0}; }, 1.0e-6, {}},
      {"a Jacobian element classed constant at 0 at a start where its row is 1e18: "
       "(x1 - 2)^2 + x2^2 + x3 subject to exp(x3) + x1 - x2 <= 2 claimed at (1, 0, 0); the "
       "element, found not constant, is estimated by differences from then on",
       0, 1, [](nlp_run& p) { lost_jacobian_element(p, 2.0); },
       [] { return std::vector<double>{1.5, 0.5, 0.0}; }, 1.0e-6,
       [](const nlp_run& p) { EXPECT_NEAR(p.con_jac[1], -1.0, 1.0e-6); }},
      {"linear elements classed constant at 0 at a start where f is 1e18: 2 x1 - 2 x2 + "
       "1e6 (x3 - 1)^2 over [-10, 10]^2 x R from (0.3, 0.7, 1e6), no gradient",
       0, 0, [](nlp_run& p) { far_linear(p, 2.0); },
       [] { return std::vector<double>{-10.0, 10.0, 1.0}; }, 1.0e-6,
       [](const nlp_run& p) {
         EXPECT_NEAR(p.obj_f, -40.0, 1.0e-8);
         EXPECT_NEAR(p.obj_grad[0], 2.0, 1.0e-6);
         EXPECT_NEAR(p.obj_grad[1], -2.0, 1.0e-6);
       }},
      {"the same with c = 50", 0, 0, [](nlp_run& p) { far_linear(p, 50.0); },
       [] { return std::vector<double>{-10.0, 10.0, 1.0}; }, 1.0e-6,
       [](const nlp_run& p) { EXPECT_NEAR(p.obj_f, -1000.0, 1.0e-6); }},
      {"the same with c = 0.5, an element below 0.9 (1 + |g|)", 0, 0,
       [](nlp_run& p) { far_linear(p, 0.5); },
       [] { return std::vector<double>{-10.0, 10.0, 1.0}; }, 1.0e-6,
       [](const nlp_run& p) {
         EXPECT_NEAR(p.obj_f, -10.0, 1.0e-8);
         EXPECT_NEAR(p.obj_grad[0], 0.5, 1.0e-6);
       }},
      {"a curved row held at a warm start with r = 1e8 I: -x1 - x2 subject to x1^2 + x2^2 "
       "<= 1 from (1, 0), the row in the working set with multiplier 0.5",
       0, 1,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = -x(1) - x(2);
           if (g != nullptr) {
             (*g)(1) = -1.0;
             (*g)(2) = -1.0;
           }
         };
         p.con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                    matrix_view j) {
           c(1) = x(1) * x(1) + x(2) * x(2);
           if (j.data() != nullptr) {
             j(1, 1) = 2.0 * x(1);
             j(1, 2) = 2.0 * x(2);
           }
         };
         p.nlin_upper = {1.0};
         p.x = {1.0, 0.0};
         p.cold_start = false;
         p.nlin_state = {istate_at_upper};
         p.nlin_lambda = {0.5};
         p.r = {1.0e8, 0.0, 0.0, 1.0e8};
       },
       [] { return std::vector<double>{std::sqrt(0.5), std::sqrt(0.5)}; }, 1.0e-6, {}},
      {"both variables held at a warm start with r = 1e8 I and optim_tol 1e-6: -x1 - 0.5 x2 "
       "on [0, 1]^2 from (0, 0)",
       0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = -x(1) - 0.5 * x(2);
           if (g != nullptr) {
             (*g)(1) = -1.0;
             (*g)(2) = -0.5;
           }
         };
         p.box(0.0, 1.0);
         p.cold_start = false;
         p.x_state = {istate_at_lower, istate_at_lower};
         p.r = {1.0e8, 0.0, 0.0, 1.0e8};
         p.control.optim_tol = 1.0e-6;
       },
       [] { return std::vector<double>{1.0, 1.0}; }, 0.0, {}},
      {"a badly scaled start: (x - 1)^4 from 1e8", 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           const double d = x(1) - 1.0;
           f = d * d * d * d;
           if (g != nullptr) (*g)(1) = 4.0 * d * d * d;
         };
         p.x = {1.0e8};
         p.control.major_iter_lim = 200;  // Newton's steps shrink x - 1 by 2/3 each
       },
       [] { return std::vector<double>{1.0}; }, 1.0e-3, {}},
      {"the largest minor_iter_lim: (x1 - 1)^2 + (x2 - 2)^2", 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = (x(1) - 1.0) * (x(1) - 1.0) + (x(2) - 2.0) * (x(2) - 2.0);
           if (g != nullptr) {
             (*g)(1) = 2.0 * (x(1) - 1.0);
             (*g)(2) = 2.0 * (x(2) - 2.0);
           }
         };
         p.control.minor_iter_lim = std::numeric_limits<std::int32_t>::max();
       },
       [] { return std::vector<double>{1.0, 2.0}; }, 1.0e-8, {}},
      {"a gradient of order 1e308 on [-1, 1]^3: 1.7e308 x1 + sum x_j^2", 0, 0,
       [](nlp_run& p) {
         huge_gradient(p);
         p.box(-1.0, 1.0);
       },
       [] { return std::vector<double>{-1.0, 0.0, 0.0}; }, 0.0, {}},
  };
  for (const claim_case& c : cases) {
    SCOPED_TRACE(c.name);
    nlp_run p(static_cast<int>(c.optimum().size()), c.num_lin_con, c.num_nlin_con);
    c.setup(p);
    p.run();
    EXPECT_TRUE(p.code() == 0 || p.code() == 101) << p.code() << "\n" << p.out;
    EXPECT_EQ(refusal_in(p.out), "");
    const std::vector<double> x_star = c.optimum();
    for (std::size_t j = 0; j < x_star.size(); ++j) EXPECT_NEAR(p.x[j], x_star[j], c.x_tol) << j;
    if (c.more) c.more(p);
  }
}

// 1/2 (0.125 x1 - 2 x2)^2 - 0.25 x1 subject to 0.5 x1 + 1.5 x2 >= -2, no
// bounds, from (0.75, 1.5), and its mirror image in x -> -x (`sign` -1).
// It has no minimum: f falls without end along the ray (16, 1), inside
// the row. Far out on that ray a difference estimate of the gradient is
// nothing like the true one: the interval grows with 1 + |x_j| and the
// values of f, of order 1e19 there, are rounded in units of thousands.
void ray_in_a_row(nlp_run& p, double sign, bool obj_deriv) {
  p.obj = [sign, obj_deriv](int, const_vector_view x, int&, double& f, vector_view* g) {
    const double u = sign * x(1);
    const double w = sign * x(2);
    const double q = 0.125 * u - 2.0 * w;
    f = 0.5 * q * q - 0.25 * u;
    if (g != nullptr && obj_deriv) {
      (*g)(1) = sign * (0.125 * q - 0.25);
      (*g)(2) = sign * (-2.0 * q);
    }
  };
  p.obj_deriv = obj_deriv;
  p.x = {sign * 0.75, sign * 1.5};
  p.a = {sign * 0.5, sign * 1.5};
  p.lin_lower = {-2.0};
}

struct refusal_case {
  const char* name;
  int n;
  int num_lin_con;
  int num_nlin_con;
  std::function<void(nlp_run&)> setup;
  int code;            // the outcome instead of an unfounded 0 or 101
  std::string record;  // the start of the check's last record ("": none)
  std::function<void(const nlp_run&)> more;  // further expectations (may be empty)
};

// The records of the check of a claim in a solver's output: a claim
// improved upon (" ---  ...") or not confirmed (" XXX  ...").
std::vector<std::string> check_records(const std::string& out) {
  std::vector<std::string> records;
  for (const std::string& l : lines_of(out)) {
    if (l.rfind(refusal_head, 0) == 0 || l.rfind(" ---  Optimum not confirmed: ", 0) == 0) {
      records.push_back(l);
    }
  }
  return records;
}

// The objective named by the last record of a better point, or NaN
// without one.
double better_named(const std::string& out) {
  const std::string text = "a feasible point has objective";
  double named = std::nan("");
  for (const std::string& l : check_records(out)) {
    const std::size_t at = l.find(text);
    if (at != std::string::npos) named = std::stod(l.substr(at + text.size()));
  }
  return named;
}

TEST(OptimumCheck, AnUnfoundedClaimEndsInAFailureWithItsReason) {
  const std::string after_resumptions =
      " after" + fmt_i(claim_max_resumptions, 2) + " resumptions.";
  const refusal_case cases[] = {
      {"a nonconvex row in units of 1e12: 1e12 (1 - x)^2 subject to 1e12 (x^3 - x) <= 2e11 "
       "from -0.913, claimed at the start; the probe finds the other part of the feasible "
       "set, and the iterations resume at x = 1, f = 0, where a gradient of 1e-3 (x within "
       "a rounding error of 1, in units of 1e12) keeps the tests from confirming the point: "
       "no step can be found there",
       1, 0, 1,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = 1.0e12 * (1.0 - x(1)) * (1.0 - x(1));
           if (g != nullptr) (*g)(1) = -2.0e12 * (1.0 - x(1));
         };
         p.x = {-0.913};
         p.nlin_upper = {2.0e11};
         p.con = [](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                    matrix_view j) {
           c(1) = 1.0e12 * (x(1) * x(1) * x(1) - x(1));
           if (j.data() != nullptr) j(1, 1) = 1.0e12 * (3.0 * x(1) * x(1) - 1.0);
         };
       },
       204, " ---  Optimum not confirmed: a feasible point has objective",
       [](const nlp_run& p) {
         EXPECT_LE(p.obj_f, better_named(p.out));
         EXPECT_NEAR(p.x[0], 1.0, 1.0e-8);
       }},
      {"unbounded: -x1 + x2^2 without bounds, claimed with x1 at inf_bound", 2, 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = -x(1) + x(2) * x(2);
           if (g != nullptr) {
             (*g)(1) = -1.0;
             (*g)(2) = 2.0 * x(2);
           }
         };
       },
       204, beyond_inf_bound_record(1), {}},
      {"unbounded: (x1 - 1)^2 - 3 x2 without bounds from (2, 1), claimed with x2 at "
       "inf_bound",
       2, 0, 0,
       [](nlp_run& p) {
         p.obj = [](int, const_vector_view x, int&, double& f, vector_view* g) {
           f = (x(1) - 1.0) * (x(1) - 1.0) - 3.0 * x(2);
           if (g != nullptr) {
             (*g)(1) = 2.0 * (x(1) - 1.0);
             (*g)(2) = -3.0;
           }
         };
         p.x = {2.0, 1.0};
       },
       204, beyond_inf_bound_record(2), {}},
      {"unbounded in x1 with a gradient of order 1e308: 1.7e308 x1 + sum x_j^2 without "
       "bounds",
       3, 0, 0, huge_gradient, 204, "", {}},
      // On the ray of ray_in_a_row, far out, a slope estimated by differences
      // says nothing: the probe takes its first trial along the path of the
      // iterations whatever that slope, and a variable at infinity is no
      // optimum. Without them the gradient estimated ended 101 at x =
      // (2.99e20, 1.87e19), its mirror image at (-7.4e16, -4.6e15).
      {"unbounded along a ray inside a linear row, the gradient estimated", 2, 1, 0,
       [](nlp_run& p) { ray_in_a_row(p, 1.0, false); }, 204, beyond_inf_bound_record(1),
       [](const nlp_run& p) { EXPECT_GT(p.x[0], 1.0e15); }},
      {"the same mirrored, the gradient estimated", 2, 1, 0,
       [](nlp_run& p) { ray_in_a_row(p, -1.0, false); }, 204,
       refusal_head + "a feasible point has objective",
       [](const nlp_run& p) { EXPECT_LT(p.x[0], -1.0e15); }},
      {"the same, the gradient supplied", 2, 1, 0,
       [](nlp_run& p) { ray_in_a_row(p, 1.0, true); }, 204, beyond_inf_bound_record(1),
       [](const nlp_run& p) { EXPECT_GT(p.x[0], 1.0e15); }},
      {"the same mirrored, the gradient supplied", 2, 1, 0,
       [](nlp_run& p) { ray_in_a_row(p, -1.0, true); }, 204, beyond_inf_bound_record(1),
       [](const nlp_run& p) { EXPECT_LT(p.x[0], -1.0e15); }},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    nlp_run p(c.n, c.num_lin_con, c.num_nlin_con);
    c.setup(p);
    p.run();
    EXPECT_EQ(p.code(), c.code) << p.out;
    const std::vector<std::string> records = check_records(p.out);
    if (c.record.empty()) {
      EXPECT_TRUE(records.empty()) << p.out;
    } else {
      ASSERT_FALSE(records.empty()) << p.out;
      EXPECT_EQ(records.back().rfind(c.record, 0), 0u) << records.back();
    }
    if (c.record == refusal_head + "a feasible point has objective") {
      // Not confirmed after its resumptions: the solve ends at the better
      // point named, below every claim before it.
      EXPECT_NE(records.back().find(after_resumptions), std::string::npos) << records.back();
      EXPECT_NEAR(better_named(p.out), p.obj_f, 1.0e-7 * std::fabs(p.obj_f));
      EXPECT_EQ(records.size(), static_cast<std::size_t>(claim_max_resumptions + 2));
    }
    EXPECT_EQ(p.obj_f, p.objective_at_x());
    if (c.more) c.more(p);
  }
}

// --- The parts on their own ---

TEST(OptimumCheck, HeldSides) {
  struct row {
    double v, lo, up, tol;
    int side;
  };
  const row rows[] = {
      {0.0, -1.0, 1.0, 1e-8, held_none},         {-1.0, -1.0, 1.0, 1e-8, held_lower},
      {-1.0 + 5e-9, -1.0, 1.0, 1e-8, held_lower}, {-1.0 + 2e-8, -1.0, 1.0, 1e-8, held_none},
      {-1.5, -1.0, 1.0, 1e-8, held_lower},        {1.0 - 5e-9, -1.0, 1.0, 1e-8, held_upper},
      {2.0, -1.0, 1.0, 1e-8, held_upper},         {0.3, 0.3, 0.3, 1e-8, held_both},
      {0.0, -1e-8, 1e-8, 1e-8, held_both},        {-5.0, -1e20, 1e20, 1e-8, held_none},
      {1e20, -1e20, 1e20, 1e-8, held_none},
  };
  for (const row& r : rows) {
    int side = -1;
    held_sides(const_vector_view(&r.v, 1), const_vector_view(&r.lo, 1),
               const_vector_view(&r.up, 1), const_vector_view(&r.tol, 1), 9.9999e19,
               int_vector_view(&side, 1));
    EXPECT_EQ(side, r.side) << r.v << " in [" << r.lo << ", " << r.up << "]";
  }
}

struct direction_case {
  const char* name;
  std::vector<double> g;
  std::vector<double> rows;  // m x 2 by columns
  std::vector<int> sides;    // 2 + m
  std::vector<double> d;     // expected direction
  std::vector<int> sides_after;
};

TEST(OptimumCheck, ProbeDirection) {
  const direction_case cases[] = {
      {"nothing held: -g", {1.0, -2.0}, {}, {0, 0}, {-1.0, 2.0}, {0, 0}},
      {"a bound the gradient pushes against stays held",
       {1.0, -2.0}, {}, {held_lower, 0}, {0.0, 2.0}, {held_lower, 0}},
      {"a bound the objective decreases away from is released",
       {-1.0, -2.0}, {}, {held_lower, 0}, {1.0, 2.0}, {0, 0}},
      {"an equality is never released", {-1.0, -2.0}, {}, {held_both, 0}, {0.0, 2.0},
       {held_both, 0}},
      {"a held row: d along it", {-1.0, -3.0}, {1.0, 1.0}, {0, 0, held_upper}, {-1.0, 1.0},
       {0, 0, held_upper}},
      {"a row of the wrong sign is released", {1.0, 3.0}, {1.0, 1.0}, {0, 0, held_upper},
       {-1.0, -3.0}, {0, 0, 0}},
      {"the larger of two wrong signs goes first, the other then has the right one",
       {-2.5, -0.5}, {1.0, -1.0, 0.0, 1.0}, {0, 0, held_lower, held_lower}, {1.5, 1.5},
       {0, 0, 0, held_lower}},
      {"rounding leaves no direction across a held row", {-3.0, -3.0}, {1.0, 1.0},
       {0, 0, held_upper}, {0.0, 0.0}, {0, 0, held_upper}},
      {"a vertex of dependent rows: no direction", {-1.0, -1.0}, {1.0, 2.0, 1.0, 2.0},
       {held_upper, 0, held_upper, held_upper}, {0.0, 0.0},
       {held_upper, 0, held_upper, held_upper}},
      {"both bounds released, the fit with the row then takes x1 out of its bound: x1 is held "
       "again for good, and the vertex is optimal",
       {-3.0, -3.0}, {2.0, -1.0, 1.0, -2.0}, {held_lower, held_lower, held_upper, 0}, {0.0, 0.0},
       {held_lower, 0, held_upper, 0}},
  };
  for (const direction_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.sides.size()) - 2;
    std::vector<double> rows = c.rows;
    std::vector<int> sides = c.sides;
    std::vector<double> d(2, 99.0);
    std::vector<double> lambda(c.sides.size(), 99.0);
    probe_direction(const_vector_view(c.g.data(), 2),
                    const_matrix_view(rows.data(), m, 2, std::max(1, m)),
                    int_vector_view(sides.data(), 2 + m), vector_view(d.data(), 2),
                    vector_view(lambda.data(), 2 + m));
    EXPECT_NEAR(d[0], c.d[0], 1e-14);
    EXPECT_NEAR(d[1], c.d[1], 1e-14);
    EXPECT_EQ(sides, c.sides_after);
    // d = -(g - sum lambda_j n_j), with lambda 0 off the held constraints.
    std::vector<double> fit = {lambda[0], lambda[1]};
    for (int i = 1; i <= m; ++i) {
      const double li = lambda[static_cast<std::size_t>(1 + i)];
      if (sides[static_cast<std::size_t>(1 + i)] == held_none) {
        EXPECT_EQ(li, 0.0);
      }
      for (int j = 0; j < 2; ++j) fit[static_cast<std::size_t>(j)] += li * rows[static_cast<std::size_t>(i - 1 + j * m)];
    }
    for (int j = 0; j < 2; ++j) {
      if (sides[static_cast<std::size_t>(j)] == held_none) {
        EXPECT_EQ(lambda[static_cast<std::size_t>(j)], 0.0);
        EXPECT_NEAR(d[static_cast<std::size_t>(j)], fit[static_cast<std::size_t>(j)] - c.g[static_cast<std::size_t>(j)], 1e-14);
      } else {
        EXPECT_NEAR(fit[static_cast<std::size_t>(j)], c.g[static_cast<std::size_t>(j)], 1e-14);
      }
    }
  }
}

// min (x1 - 2)^2 + (x2 - 2)^2 subject to x1 + x2 <= 1 and
// c(x) = x1^2 + x2^2 <= 2, claimed optimal at its minimiser (0.5, 0.5),
// where the linear row is on its bound; each case changes one thing.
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
  std::vector<int> jac_marks{0, 0};  // the elements the solver classed constant
  std::vector<int> grad_marks{0, 0};
  std::vector<double> clamda{0.0, 0.0, -3.0, 0.0};
  std::vector<double> fwd_int{1.0e-7, 1.0e-7};
  std::vector<double> shift{0.0, 0.0, 0.0, 0.0};
  int istate_x1 = istate_free;  // x1's state where the working set holds it
  std::vector<int> con_needed{0};
  double obj_f = 4.5;
  int inform = nlp_optimal;
  int obj_calls = 0;
  obj_fun_type obj = [this](int, const_vector_view y, int&, double& f, vector_view*) {
    ++obj_calls;
    f = (y(1) - 2.0) * (y(1) - 2.0) + (y(2) - 2.0) * (y(2) - 2.0);
  };
  con_fun_type con = [](int, const_vector_view y, int&, vec_view<const int>, vector_view c,
                        matrix_view) { c(1) = y(1) * y(1) + y(2) * y(2); };
  nlp_options opts;

  check_fixture() {
    opts.fun_prec = 8.0e-15;
    opts.optim_tol = 5.4e-12;
    opts.step_limit = 2.0;
  }

  // The point (t, 1 - t) on the row, its values and its gradient.
  void on_row(double t) {
    x = {t, 1.0 - t};
    obj_f = (t - 2.0) * (t - 2.0) + (-1.0 - t) * (-1.0 - t);
    obj_grad_work = {2.0 * (t - 2.0), 2.0 * (-1.0 - t)};
    con_f = {t * t + (1.0 - t) * (1.0 - t)};
    con_jac_work = {2.0 * t, 2.0 * (1.0 - t)};
  }

  sqp_problem problem() {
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
    return prob;
  }

  optimum_doubt check(int& nfun) {
    optimum_claim claim;
    claim.inform = inform;
    claim.obj_f = obj_f;
    claim.shift = const_vector_view(shift.data(), 4);
    claim.qp_mult = const_vector_view(clamda.data(), 4);
    return optimum_check(claim, problem(), 1.0e20, const_vector_view(fwd_int.data(), 2),
                         int_vector_view(con_needed.data(), 1), nfun, opts);
  }
};

struct check_case {
  const char* name;
  std::function<void(check_fixture&)> change;
  int inform;
  std::vector<std::string> records;
  bool better;      // the probe found a better point
  int evaluations;  // points the check evaluated
};

TEST(OptimumCheck, EachCheckOnItsOwn) {
  const std::string head = refusal_head;
  const check_case cases[] = {
      {"the optimum itself: the probe's direction is zero, nothing to evaluate",
       [](check_fixture&) {}, nlp_optimal, {}, false, 0},
      {"a gradient element classed constant that is so at x: two differences",
       [](check_fixture& f) { f.grad_marks[0] = 1; }, nlp_optimal, {}, false, 2},
      {"a caller's element of 11111.0 is not taken for a constant mark",
       [](check_fixture& f) { f.obj_grad[0] = real_constant; }, nlp_optimal, {}, false, 0},
      {"a bound violated",
       [](check_fixture& f) { f.bu[1] = 0.4; }, nlp_no_improvement,
       {head + "variable     2 violated by 1.0E-01."}, false, 0},
      {"a linear row violated, measured at x whatever lin_ax holds",
       [](check_fixture& f) { f.bu[2] = 0.9; }, nlp_no_improvement,
       {head + "linear constraint     1 violated by 1.0E-01."}, false, 0},
      {"a linear row out by more than its tolerance, whatever the last move onto a bound did: "
       "the returned point itself must be feasible",
       [](check_fixture& f) {
         f.bu[2] = 1.0 - 2.5e-8;
         f.shift = {0.0, 2.0e-8, 2.0e-8, 0.0};
       },
       nlp_no_improvement, {head + "linear constraint     1 violated by 2.5E-08."}, false, 0},
      {"a linear row out by its tolerance and less than the rounding error of its value",
       [](check_fixture& f) { f.bu[2] = 1.0 - 1.0e-8 - 2.0e-15; }, nlp_optimal, {}, false, 0},
      {"a nonlinear row out by more than its tolerance",
       [](check_fixture& f) {
         f.bu[3] = 0.5 - 2.5e-8;
         f.shift = {0.0, 2.0e-8, 2.0e-8, 2.0e-8};
       },
       nlp_nlin_infeasible, {head + "nonlinear constraint     1 violated by 2.5E-08."}, false,
       0},
      {"a nonlinear constraint violated",
       [](check_fixture& f) { f.bl[3] = 0.6; }, nlp_nlin_infeasible,
       {head + "nonlinear constraint     1 violated by 1.0E-01."}, false, 0},
      {"an objective too large for its gradient to have a norm",
       [](check_fixture& f) { f.obj_grad_work = {1.5e308, 1.5e308}; }, nlp_no_improvement,
       {head + "the objective or its gradient is too large."}, false, 0},
      {"a point on the row short of the optimum: the probe finds the optimum",
       [](check_fixture& f) {
         f.on_row(0.3);
         f.bu[3] = 1.0e20;  // no nonlinear row in the way
       },
       nlp_optimal, {}, true, 2},
      {"a point 1e-6 from the optimum: the probe finds nothing better by its allowance",
       [](check_fixture& f) { f.on_row(0.5 + 1.0e-6); }, nlp_optimal, {}, false, 2},
      {"a claim 101 1e-2 from the optimum: every claim is probed, whatever its inform",
       [](check_fixture& f) {
         f.on_row(0.5 + 1.0e-2);
         f.inform = nlp_accuracy_not_achieved;
       },
       nlp_accuracy_not_achieved, {}, true, 3},
      {"a stop in the difference",
       [](check_fixture& f) {
         f.grad_marks[1] = 1;
         f.obj = [](int, const_vector_view, int& stop, double& v, vector_view*) {
           stop = 1;
           v = 0.0;
         };
       },
       nlp_obj_fun_stop, {}, false, 1},
      {"a stop in the probe",
       [](check_fixture& f) {
         f.on_row(0.3);
         f.con = [](int, const_vector_view, int& stop, vec_view<const int>, vector_view c,
                    matrix_view) {
           stop = 1;
           c(1) = 0.0;
         };
       },
       nlp_con_fun_stop, {}, false, 1},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    check_fixture f;
    c.change(f);
    const std::vector<double> x = f.x;
    int nfun = 0;
    const optimum_doubt d = f.check(nfun);
    EXPECT_EQ(d.inform, c.inform);
    EXPECT_EQ(d.records, c.records);
    EXPECT_EQ(d.probe.better, c.better);
    EXPECT_EQ(nfun, c.evaluations);
    EXPECT_EQ(f.x, x);  // x is restored after a difference or a probe
    if (d.probe.better) {
      // The point named is feasible and better by more than the allowance.
      ASSERT_EQ(d.probe.point.size(), 2u);
      const std::vector<double>& p = d.probe.point;
      EXPECT_LT(d.probe.f_better, f.obj_f - d.probe.allowance);
      EXPECT_LE(p[0] + p[1], f.bu[2] + f.feas_tol[2]);
      EXPECT_LE(p[0] * p[0] + p[1] * p[1], f.bu[3] + f.feas_tol[3]);
    }
  }
}

// The move of a variable that the working set holds on a bound onto it,
// at the fixture's point (0.5, 0.5) with x1 held and 5e-9 off its bound
// (within its tolerance, 1e-8): made where every row stays within its
// tolerance, not made for the variables of a row it would take out.
struct move_case {
  const char* name;
  std::function<void(check_fixture&)> change;
  double x1;      // x1 after the move
  int evaluations;
};

TEST(OptimumCheck, TheMoveOntoABoundKeepsEveryRowWithinItsTolerance) {
  const double off = 5.0e-9;
  const move_case cases[] = {
      {"onto a lower bound, the rows move inwards: made",
       [&](check_fixture& f) { f.bl[0] = 0.5 - off; }, 0.5 - off, 1},
      {"onto an upper bound, the linear row goes out by 5e-9, within its tolerance: made",
       [&](check_fixture& f) {
         f.bu[0] = 0.5 + off;
         f.istate_x1 = istate_at_upper;
       },
       0.5 + off, 1},
      {"the same with the linear row's tolerance 2e-9: not made, the point evaluated again",
       [&](check_fixture& f) {
         f.bu[0] = 0.5 + off;
         f.istate_x1 = istate_at_upper;
         f.feas_tol[2] = 2.0e-9;
       },
       0.5, 2},
      {"the nonlinear row on its bound with the tolerance 2e-9: not made",
       [&](check_fixture& f) {
         f.bu[0] = 0.5 + off;
         f.istate_x1 = istate_at_upper;
         f.bu[3] = 0.5;
         f.feas_tol[3] = 2.0e-9;
       },
       0.5, 2},
      {"x1 on its bound already: nothing to move, nothing evaluated",
       [&](check_fixture& f) { f.bl[0] = 0.5; }, 0.5, 0},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    check_fixture f;
    f.istate_x1 = istate_at_lower;
    c.change(f);
    std::vector<int> perm{2, 1};  // x2 free, x1 fixed
    working_set ws;
    ws.nfree = 1;
    ws.var_perm = int_vector_view(perm.data(), 2);
    std::vector<int> istate{f.istate_x1, 0, 0, 0};
    std::vector<double> shift(4, -1.0);
    sqp_counts counts;
    double obj_f = f.obj_f;
    const int result =
        place_on_bounds(ws, vec_view<const int>(istate.data(), 4), f.problem(), counts, obj_f,
                        int_vector_view(f.con_needed.data(), 1), 1.0e20,
                        vector_view(shift.data(), 4));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(f.x[0], c.x1);
    EXPECT_EQ(counts.nfun, c.evaluations);
    EXPECT_EQ(shift[0], c.x1 - 0.5);
    // The returned point's rows are within their tolerances.
    EXPECT_LE(f.x[0] + f.x[1] - f.bu[2], f.feas_tol[2] + 1.0e-15);
    EXPECT_LE(f.con_f[0] - f.bu[3], f.feas_tol[3] + 1.0e-15);
    EXPECT_EQ(obj_f, (f.x[0] - 2.0) * (f.x[0] - 2.0) + (f.x[1] - 2.0) * (f.x[1] - 2.0));
  }
}

// An element classed constant that a difference at x shows is not: the
// difference takes its place and the element is listed; the probe, with
// the element corrected, decides whether the claim is improvable.
struct element_case {
  const char* name;
  std::function<void(check_fixture&)> change;
  bool better;
  std::vector<int> not_constant_cols;  // the gradient elements listed (0: a Jacobian one)
  double grad1, jac11;                 // the solver's elements after the check
};

TEST(OptimumCheck, AnElementFoundNotConstant) {
  // The objective 1000 more, at (0.1, 0.9) on the row, short of the
  // optimum (0.5, 0.5).
  auto short_of_optimum = [](check_fixture& f) {
    f.on_row(0.1);
    f.bu[3] = 1.0e20;  // no nonlinear row in the way
    f.obj_f += 1000.0;
    f.obj = [](int, const_vector_view y, int&, double& v, vector_view*) {
      v = 1000.0 + (y(1) - 2.0) * (y(1) - 2.0) + (y(2) - 2.0) * (y(2) - 2.0);
    };
  };
  const element_case cases[] = {
      {"a Jacobian element classed constant at 0 at the optimum: the point stays optimal",
       [](check_fixture& f) {
         f.jac_marks[0] = 1;
         f.con_jac_work[0] = 0.0;
       },
       false, {0}, -3.0, 1.0},
      {"a gradient element classed constant at 0 short of the optimum",
       [&](check_fixture& f) {
         short_of_optimum(f);
         f.grad_marks[0] = 1;
         f.obj_grad_work[0] = 0.0;
       },
       true, {1}, -3.8, 0.2},
      {"a gradient element classed 0 whose true value, -0.38, is far below 0.9 (1 + |g|): "
       "the objective 10 times smaller",
       [&](check_fixture& f) {
         short_of_optimum(f);
         f.obj_f /= 10.0;
         f.obj = [](int, const_vector_view y, int&, double& v, vector_view*) {
           v = 0.1 * (1000.0 + (y(1) - 2.0) * (y(1) - 2.0) + (y(2) - 2.0) * (y(2) - 2.0));
         };
         f.obj_grad_work = {0.0, -0.22};
         f.grad_marks[0] = 1;
       },
       true, {1}, -0.38, 0.2},
      {"the same point with the element right: the probe alone finds the better point",
       short_of_optimum, true, {}, -3.8, 0.2},
  };
  for (const element_case& c : cases) {
    SCOPED_TRACE(c.name);
    check_fixture f;
    c.change(f);
    int nfun = 0;
    const optimum_doubt d = f.check(nfun);
    EXPECT_EQ(d.inform, nlp_optimal);
    EXPECT_EQ(d.probe.better, c.better);
    std::vector<int> cols;
    for (const element_ref& e : d.not_constant) cols.push_back(e.row == 0 ? e.col : 0);
    EXPECT_EQ(cols, c.not_constant_cols);
    EXPECT_NEAR(f.obj_grad_work[0], c.grad1, 1.0e-6);
    EXPECT_NEAR(f.con_jac_work[0], c.jac11, 1.0e-6);
  }
}

// The problem a probe sees, without rows: the procedures, the gradient at
// x, the bounds and tolerances of the variables and rows (ntot each) and x.
sqp_problem probe_problem(const obj_fun_type& obj, const con_fun_type& con,
                          std::vector<double>& g, const std::vector<double>& bl,
                          const std::vector<double>& bu, const std::vector<double>& tols,
                          std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  const int ntot = static_cast<int>(bl.size());
  sqp_problem prob;
  prob.con_fun = &con;
  prob.obj_fun = &obj;
  prob.obj_grad_work = vector_view(g.data(), n);
  prob.bl = const_vector_view(bl.data(), ntot);
  prob.bu = const_vector_view(bu.data(), ntot);
  prob.feas_tol = const_vector_view(tols.data(), ntot);
  prob.x = vector_view(x.data(), n);
  return prob;
}

// The probe along a nonlinear row held at the point: f = -x1 subject to
// x1^2 + x2^2 <= 2, least at (sqrt 2, 0) with the multiplier -1/(2 sqrt 2).
// The direction runs along the tangent of the circle, which the row leaves
// by alfa^2 |d|^2: the probe shortens its step until the row is within its
// tolerance. A point out by that tolerance has f below the optimum's by
// about the multiplier times the tolerance; the probe counts that part
// against it, so that a point near the optimum is not refused for what the
// tolerance alone allows.
struct curved_case {
  const char* name;
  double angle;      // the claim at sqrt 2 (cos angle, sin angle), on the row
  double tol;        // the row's tolerance
  double allowance;  // the claim's accuracy
  bool better;
};

TEST(OptimumCheck, ProbeAlongACurvedRow) {
  const curved_case cases[] = {
      {"far from the optimum, a tight tolerance", 0.78539816339744828, 1.0e-8, 1.0e-6, true},
      {"far from the optimum, a loose tolerance", 0.78539816339744828, 1.0e-2, 1.0e-6, true},
      {"near the optimum, the gain out on the loose tolerance is not counted", 1.0e-3, 1.0e-2,
       1.0e-5, false},
  };
  for (const curved_case& c : cases) {
    SCOPED_TRACE(c.name);
    const double r = std::sqrt(2.0);
    std::vector<double> x{r * std::cos(c.angle), r * std::sin(c.angle)};
    const std::vector<double> x0 = x;
    std::vector<double> g{-1.0, 0.0};
    std::vector<double> con_f{x[0] * x[0] + x[1] * x[1]}, jac{2.0 * x[0], 2.0 * x[1]};
    std::vector<double> bl{-1e20, -1e20, -1e20}, bu{1e20, 1e20, 2.0};
    std::vector<double> tols{1e-8, 1e-8, c.tol};
    std::vector<int> con_needed{0};
    std::vector<std::vector<double>> points;
    obj_fun_type obj = [&](int, const_vector_view y, int&, double& f, vector_view*) {
      points.push_back({y(1), y(2)});
      f = -y(1);
    };
    int con_calls = 0;  // every trial point and every correction back onto the row
    con_fun_type con = [&con_calls](int, const_vector_view y, int&, vec_view<const int>,
                                    vector_view cv, matrix_view) {
      ++con_calls;
      cv(1) = y(1) * y(1) + y(2) * y(2);
    };
    sqp_problem prob = probe_problem(obj, con, g, bl, bu, tols, x);
    prob.con_f = vector_view(con_f.data(), 1);
    prob.con_jac_work = matrix_view(jac.data(), 1, 2, 1);
    nlp_options opts;
    opts.step_limit = 2.0;
    optimum_claim claim;
    claim.obj_f = -x[0];
    const probe_result res =
        optimum_probe(prob, claim, c.allowance, const_vector_view(tols.data(), 3), 1.0e20,
                      int_vector_view(con_needed.data(), 1), opts);
    EXPECT_EQ(res.better, c.better);
    EXPECT_EQ(res.stop, 0);
    EXPECT_EQ(con_calls, res.evals);
    if (c.better) {
      // The best point evaluated, within the row's tolerance.
      ASSERT_EQ(res.point.size(), 2u);
      const std::vector<double>& p = res.point;
      EXPECT_NE(std::find(points.begin(), points.end(), p), points.end());
      EXPECT_LE(p[0] * p[0] + p[1] * p[1] - 2.0, c.tol);
      EXPECT_EQ(res.f_better, -p[0]);
      EXPECT_LT(res.f_better, -x0[0] - c.allowance);
      for (const std::vector<double>& q : points) {
        if (q[0] * q[0] + q[1] * q[1] - 2.0 <= c.tol) {
          EXPECT_LE(res.f_better, -q[0]);
        }
      }
    }
    EXPECT_EQ(x, x0);
  }
}

// The probe at a point that the last move onto the bounds made: f =
// K/2 (x1 - x2)^2 + x2 with x2 >= 0, K = 1.5e4. The iterations ended at
// (d, d), d = 1e-4, optimal for x2 = d with the multiplier 1 on x2's bound
// (x2 within its tolerance 1e-4 of it), and the move put x2 on its bound:
// at (d, 0) the gradient (K d, 1 - K d) pulls x2 back up, so the direction
// leaves that bound, and re-optimising both variables gains about K d^2 /
// 2 - d / 4 = 5.2e-5. What the move is worth at that multiplier, 1e-4,
// covers it; without the move, or without a multiplier, the same point is
// refused.
struct moved_case {
  const char* name;
  double shift;    // the move of x2
  double qp_mult;  // x2's multiplier in the last QP subproblem
  bool better;
};

TEST(OptimumCheck, ProbeAfterTheMoveOntoABound) {
  const double k = 1.5e4;
  const double d = 1.0e-4;
  const moved_case cases[] = {
      {"the gain is what the move is worth", -d, 1.0, false},
      {"no move: the same point is refused", 0.0, 1.0, true},
      {"no multiplier in the last QP subproblem", -d, 0.0, true},
      {"a multiplier far beyond the gradient counts as no more than the gradient: a short "
       "move at 1e30 is worth 1.6e-5",
       -0.1 * d, 1.0e30, true},
  };
  for (const moved_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x{d, 0.0};
    std::vector<double> g{k * d, 1.0 - k * d};
    std::vector<double> bl{-1.0e20, 0.0}, bu{1.0e20, 1.0e20}, tols{1.0e-8, d};
    std::vector<double> shift{0.0, c.shift}, qp_mult{0.0, c.qp_mult};
    std::vector<int> con_needed{0};
    obj_fun_type obj = [k](int, const_vector_view y, int&, double& f, vector_view*) {
      f = 0.5 * k * (y(1) - y(2)) * (y(1) - y(2)) + y(2);
    };
    con_fun_type con = [](int, const_vector_view, int&, vec_view<const int>, vector_view,
                          matrix_view) {};
    const sqp_problem prob = probe_problem(obj, con, g, bl, bu, tols, x);
    nlp_options opts;
    opts.step_limit = 2.0;
    optimum_claim claim;
    claim.obj_f = 0.5 * k * d * d;
    claim.shift = const_vector_view(shift.data(), 2);
    claim.qp_mult = const_vector_view(qp_mult.data(), 2);
    const probe_result res = optimum_probe(prob, claim, 1.0e-6, const_vector_view(tols.data(), 2),
                                           1.0e20, int_vector_view(con_needed.data(), 0), opts);
    EXPECT_EQ(res.better, c.better);
    if (c.better) {
      EXPECT_LT(res.f_better, claim.obj_f - 5.0e-5);
    }
  }
}

// The probe far out on a ray, at a claim that the iterations reached from
// near the origin: f = -x1 - x2, with x3 <= 0 a linear row held at the
// claim, x = (s, s, 0) and the path of the iterations (s, s, 1) pushing
// against the row. The gradient given to the probe is g_work, which the
// caller supplied or which differences estimated (obj_grad marks it).
struct far_case {
  const char* name;
  double s;                    // how far out
  std::vector<double> g_work;  // the gradient at the claim, as the solver has it
  bool estimated;              // every element estimated by differences
  bool better;
};

TEST(OptimumCheck, ProbeFarOutOnARay) {
  const far_case cases[] = {
      {"the gradient supplied: steepest descent finds the ray", 1.0e6, {-1.0, -1.0, 0.0}, false,
       true},
      {"a wrong slope supplied is the caller's word: nothing is tried", 1.0e6, {5.0, 5.0, 0.0},
       false, false},
      {"a wrong slope estimated by differences is no evidence: the path is tried", 1.0e6,
       {5.0, 5.0, 0.0}, true, true},
      {"the same at 1e19, where the fit of the held row leaves rounding of the size of x in "
       "the direction: the trial is kept on the row",
       1.0e19, {5.0, 5.0, 0.0}, true, true},
  };
  for (const far_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x{c.s, c.s, 0.0};
    std::vector<double> a{0.0, 0.0, 1.0};  // 1 x 3
    std::vector<double> lin_ax{0.0};
    // An infinity far beyond x, so that no variable is tried outwards on
    // its own.
    const double inf_bound = 1.0e30;
    std::vector<double> bl{-inf_bound, -inf_bound, -inf_bound, -inf_bound};
    std::vector<double> bu{inf_bound, inf_bound, inf_bound, 0.0};
    std::vector<double> tols{1.0e-8, 1.0e-8, 1.0e-8, 1.0e-8};
    std::vector<double> g = c.g_work;
    std::vector<double> marks(3, c.estimated ? real_not_set : 0.0);
    std::vector<int> grad_marks(3, 0);
    std::vector<double> travel{c.s, c.s, 1.0};
    std::vector<int> con_needed{0};
    std::vector<std::vector<double>> points;
    obj_fun_type obj = [&points](int, const_vector_view y, int&, double& f, vector_view*) {
      points.push_back({y(1), y(2), y(3)});
      f = -y(1) - y(2);
    };
    con_fun_type con = [](int, const_vector_view, int&, vec_view<const int>, vector_view,
                          matrix_view) {};
    sqp_problem prob = probe_problem(obj, con, g, bl, bu, tols, x);
    prob.a = const_matrix_view(a.data(), 1, 3, 1);
    prob.lin_ax = vector_view(lin_ax.data(), 1);
    prob.obj_grad = vector_view(marks.data(), 3);
    prob.constants.grad = int_vector_view(grad_marks.data(), 3);
    nlp_options opts;
    opts.step_limit = 2.0;
    optimum_claim claim;
    claim.obj_f = -2.0 * c.s;
    claim.travel = const_vector_view(travel.data(), 3);
    const probe_result res = optimum_probe(prob, claim, 1.0e-6 * c.s,
                                           const_vector_view(tols.data(), 4), inf_bound,
                                           int_vector_view(con_needed.data(), 0), opts);
    EXPECT_EQ(res.better, c.better);
    EXPECT_EQ(res.evals, static_cast<int>(points.size()));
    if (c.better) {
      ASSERT_EQ(res.point.size(), 3u);
      EXPECT_LT(res.f_better, claim.obj_f - 1.0e-6 * c.s);
      EXPECT_LE(res.point[2], 1.0e-8);  // the held row within its tolerance
    }
    EXPECT_EQ(x, (std::vector<double>{c.s, c.s, 0.0}));  // x is left as it was
  }
}

}  // namespace
}  // namespace zol
