// Validation problems of the Hock-Schittkowski collection:
//   W. Hock, K. Schittkowski, Test Examples for Nonlinear Programming Codes,
//   Lecture Notes in Economics and Mathematical Systems 187, Springer, 1981.
// Each problem is written out here from its published statement: the
// objective, its constraints, the start point and the published optimum
// (f* and, where it is given, x*), each with the digits it was published
// with. A problem carries everything zol_nlp_sol takes (bounds, linear rows
// with their bounds, nonlinear constraints with their bounds, analytic
// derivatives) and, per derivative mode, the code zol_nlp_sol is expected to
// report on it.
//
// The table is shared by the transcription checks, the validation runner and
// the solver benchmark (through its driver and its C interface).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/linalg/views.hpp"

namespace zol::validation {

// An infinite bound: beyond the solver's default inf_bound (9.9999e19).
inline constexpr double hs_inf = 1.0e20;

// The objective f(x). When g is not null it points at the n gradient
// elements, all zero on entry; the procedure sets the non-zero ones.
using hs_obj_fun = void (*)(const_vector_view x, double& f, vector_view* g);

// The nonlinear constraints c(x) (num_nlin_con values into c). When jac is
// not null it points at the num_nlin_con x n Jacobian, all zero on entry;
// the procedure sets the non-zero elements.
using hs_con_fun = void (*)(const_vector_view x, vector_view c, matrix_view* jac);

// A published number: its value and one unit of its last published digit
// (0 for a value known exactly, such as 1, -0.25 or 16 sqrt(2)).
struct published {
  double value = 0.0;
  double unit = 0.0;
};
// A decimal as published, e.g. "-0.26e-10" (unit 1e-12) or "680.6300573"
// (unit 1e-7).
published pub(std::string_view text);
// A value known exactly.
published exact(double value);

// Bounds lower <= v <= upper of one constraint.
struct interval {
  double lower = -hs_inf;
  double upper = hs_inf;
};
inline interval at_least(double lower) { return {lower, hs_inf}; }
inline interval at_most(double upper) { return {-hs_inf, upper}; }
inline interval equal_to(double value) { return {value, value}; }
inline interval between(double lower, double upper) { return {lower, upper}; }

// The codes zol_nlp_sol reports with analytic derivatives and with every
// derivative estimated by differences. Any other value than 0 is explained
// where the problem is defined. The warnings come from the method's exit
// rule (major iterations, step 15): a solve ends with 0 only when the point
// is optimal (feasible, reduced gradient below sqrt(optim_tol) (1 + |f|))
// and the last step was tiny; it ends with 101 when
//   - the point test holds first: the QP step at the point is below
//     eps^0.8 (1 + |f|). This happens when the last step lands on the
//     optimum, a vertex reached by a full step or a superlinear step that
//     leaves nothing to do, while that step was not tiny;
//   - or the line search fails at an optimal point. With forward
//     differences the QP step at the optimum is shorter than the
//     difference interval, the values-only search cannot find a longer step
//     that decreases the merit function (its code 5 or 6), and a failed
//     search at an optimal point ends the solve instead of switching to
//     central differences.
// 101 therefore often comes at the optimum itself; where it comes elsewhere
// the problem says why.
struct hs_expected {
  int analytic = 0;
  int differences = 0;
};

// Another solution of a problem, at which zol_nlp_sol is documented to end
// from the published start (the problem's comment says in which mode and
// why). A success there is accepted as well as one at f*.
struct hs_other_solution {
  published f;            // objective value there
  std::vector<double> x;  // the point (n), to the digits that give f
  // true: a local minimum; the table's own tests check the first-order
  // conditions (feasible, multipliers of the active constraints with the
  // right signs) and the second-order ones (the Hessian of the Lagrangian
  // positive definite on the tangent space of the strongly active
  // constraints). false: a point that passes the method's first-order test
  // of optimality without being a minimum; only the first-order conditions
  // are checked, to within the method's tolerance.
  bool local_minimum = true;
};

struct hs_problem {
  int number = 0;  // number in the collection
  int n = 0;       // number of variables
  std::vector<double> x0;  // published start point (n)
  // Bounds on the variables (n each); both empty when there are none, and
  // -hs_inf / +hs_inf where a variable has none on that side.
  std::vector<double> x_lower, x_upper;
  // Linear constraints lin_lower(i) <= a(i) . x <= lin_upper(i); a(i) is row
  // i (n elements).
  std::vector<std::vector<double>> a;
  std::vector<double> lin_lower, lin_upper;
  // Nonlinear constraints nlin_lower(i) <= c_i(x) <= nlin_upper(i).
  int num_nlin_con = 0;
  std::vector<double> nlin_lower, nlin_upper;
  hs_obj_fun obj = nullptr;
  hs_con_fun con = nullptr;  // null when num_nlin_con = 0
  published f_star;              // published optimal value
  std::vector<published> x_star; // published optimal point; empty when not given
  hs_expected expected;
  std::optional<hs_other_solution> other;  // a documented other solution

  // Builders of the table: one linear row, one nonlinear bound pair (in the
  // order the con procedure fills c), bounds of the variables.
  void add_lin(std::vector<double> row, interval b);
  void add_nlin(interval b);
  void set_bounds(std::vector<double> lower, std::vector<double> upper);

  int num_lin_con() const { return static_cast<int>(a.size()); }
  bool has_bounds() const { return !x_lower.empty(); }
  // "HS071".
  std::string name() const;
  // The kinds of constraint present, e.g. "bounds, linear eq, nonlinear ineq";
  // "unconstrained" when there are none. A finite bound counts as a bound,
  // a row with equal bounds as an equality, any other row as an inequality.
  std::string kind() const;
};

// A problem with its number and size and nothing else yet.
inline hs_problem new_problem(int number, int n) {
  hs_problem p;
  p.number = number;
  p.n = n;
  return p;
}

// The validation set, in the order of the collection.
const std::vector<hs_problem>& hs_problems();

// Parts of the table, one per source file.
void add_hs_problems_1_to_35(std::vector<hs_problem>& table);
void add_hs_problems_36_to_66(std::vector<hs_problem>& table);
void add_hs_problems_71_to_118(std::vector<hs_problem>& table);

// Measures of a point, in the problem's own functions.
double hs_objective(const hs_problem& p, const std::vector<double>& x);
// The largest violation of a bound, a linear or a nonlinear constraint at x
// (absolute; 0 when x satisfies all of them).
double hs_violation(const hs_problem& p, const std::vector<double>& x);
// The gap to the optimum shown in tables: |f - f*| / max(1, |f*|).
double hs_gap(const hs_problem& p, double f);
// Whether f is within 1e-6 relative of f*, or within 1e-8 absolute.
bool hs_optimum_reached(const hs_problem& p, double f);
// The same against the documented other solution (false when there is none).
bool hs_other_reached(const hs_problem& p, double f);

// Tolerances of the validation.
inline constexpr double hs_rel_tol = 1.0e-6;
inline constexpr double hs_abs_tol = 1.0e-8;
inline constexpr double hs_feas_tol = 1.0e-6;

}  // namespace zol::validation
