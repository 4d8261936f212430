// A battery of random convex problems whose optimum is known by
// construction, for measuring how often zol_nlp_sol claims an optimum it did
// not reach and how often the check of a claimed optimum refuses one it did
// reach. The bench program convex_battery runs it; a test can run a few
// cases through the same functions.
//
// Each problem is built in units where the variables, the rows and the
// objective are of order 1 (the y space): a convex objective F (a convex
// quadratic, a weighted sum of exponentials or a log-sum-exp, each plus a
// linear term), bounds, linear rows and convex nonlinear rows (a convex
// quadratic or a sum of exponentials, each plus a linear term, held on the
// side that keeps the feasible set convex). A point y* is chosen, then the
// constraints that are active there and multipliers of the right sign, and
// last the linear term of F, so that the KKT conditions hold at y*. A convex
// problem with a KKT point has its minimum there: F* = F(y*), even where y*
// is not the only minimiser. The solver sees the problem after a change of
// units: x_j = s_j y_j, f(x) = s_f F(y), each row times its own unit.
//
// The construction is checked independently in the x space, on the very
// functions the solver is given (construction_fault): feasibility and
// complementarity at x*, the signs of the multipliers, the gradient of the
// Lagrangian, the derivatives against central differences and convexity
// along random chords, each allowing for the rounding of values formed of
// larger terms and for the differences' own error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zol::battery {

// A bound handed to the solver at this value or beyond it is infinite
// (the default inf_bound is 9.9999e19).
inline constexpr double infinite_bound = 1.0e20;

// The solver's default feasibility tolerances and optimality tolerance, as
// the control record and the option translation set them.
inline constexpr double default_lin_feas_tol = 1.4901161193847656e-08;
inline constexpr double default_nlin_feas_tol_jacobian = 1.49011611938476e-08;
inline constexpr double default_nlin_feas_tol_differences = 6.82849938146951e-06;
inline constexpr double default_optim_tol = 5.363360168452702e-12;

// The Hessian factor a warm start hands back: the one returned; the same in
// a full array whose part below the diagonal holds values (the solver reads
// only the upper triangle of the caller's r); or one the caller never set
// (every element NaN), which the solver's review of the caller's factor
// rejects and rebuilds. Or no first solve at all: the caller's own states,
// multipliers and factor (problem::warm_given).
enum class warm_factor { returned, full, not_set, given };

// A warm start from the caller's own data, as a program that keeps them
// between solves would pass them.
struct warm_data {
  std::vector<int> x_state, lin_state, nlin_state;  // states (the istate codes)
  std::vector<double> nlin_lambda;                  // multipliers of the nonlinear rows
  std::vector<double> r;                            // the Hessian factor, n x n by columns
};

// One problem as the solver sees it, with its known optimum.
struct problem {
  std::string family;       // objective family ("quadratic", "exp-sum", "log-sum-exp"),
                            // or the name of a named case
  std::string description;  // one line: sizes, units, modes
  int n = 0;
  int nlc = 0;  // linear rows
  int nnc = 0;  // nonlinear rows

  std::vector<double> x0;      // start point
  std::vector<double> xl, xu;  // bounds of x (n each; +-infinite_bound where none)
  std::vector<double> a;       // linear rows, nlc x n by columns (leading dimension nlc)
  std::vector<double> ll, lu;  // bounds of the linear rows
  std::vector<double> nl, nu;  // bounds of the nonlinear rows

  // f(x), and its gradient into grad (n) when grad is not null.
  std::function<double(const double* x, double* grad)> obj;
  // c(x) into c (nnc), and the Jacobian into jac (nnc x n by columns) when
  // jac is not null.
  std::function<void(const double* x, double* c, double* jac)> con;
  // Bounds of the rounding error of obj(x) and of each row of con(x) (into
  // err, nnc), from the size of what the functions are formed of; the check
  // of the construction allows for them. Empty (no bound known): 0.
  std::function<double(const double* x)> obj_rounding;
  std::function<void(const double* x, double* err)> con_rounding;

  // Derivative mode: with obj_deriv false obj_fun sets only the gradient
  // elements marked in grad_given (the rest are left to differences); the
  // same for con_deriv and jac_given (nnc x n by columns).
  bool obj_deriv = true;
  bool con_deriv = true;
  std::vector<char> grad_given;
  std::vector<char> jac_given;

  // A warm start: when positive, a first solve limited to this many major
  // iterations, then a warm start from the point, states and multipliers
  // it returned and the Hessian factor r as warm_r says. The second solve
  // is the one judged.
  int warm_after = 0;
  warm_factor warm_r = warm_factor::returned;
  warm_data warm_given;  // with warm_r given: the one solve starts warm from x0 and these


  // Control fields the caller sets (0: the default).
  double lin_feas_tol = 0.0;
  double nlin_feas_tol = 0.0;
  double inf_bound = 0.0;
  double optim_tol = 0.0;

  // The truth.
  double f_star = 0.0;
  std::vector<double> x_star;
  std::vector<double> lambda_star;  // multipliers at x* (n + nlc + nnc), the solver's signs
  std::vector<double> x_unit;       // s_j: the size of a change of x_j of order 1
  double f_unit = 1.0;              // s_f: the size of a change of f of order 1
  bool convex = true;               // false only for a named case
  // No finite optimum: f is unbounded below along the feasible ray
  // x_star + t ray (t >= 0), f_star is -infinity, lambda_star is unused and
  // every point returned is judged not optimal.
  bool unbounded = false;
  std::vector<double> ray;

  // Labels of the groups the battery counts by.
  std::string x_scale, f_scale, deriv_mode, start, tolerances;
  std::string optimality, infinity;  // optim_tol and inf_bound (the battery of other kinds)
};

// Problem `index` of the battery drawn from `seed`; each problem depends on
// (seed, index) alone, so any one can be made again by itself.
problem make_problem(std::uint64_t seed, int index);

// The named cases: the examples the battery was built around, each with a
// one-line description.
std::vector<problem> named_problems();

// A named problem of n variables with no constraints yet, every variable
// free (bounds at infinite_bound), its gradient supplied, its groups
// labelled "named": the start of every named case, its truth to be set.
problem named(const char* name, const char* description, int n);

// Problem `index` of the battery of other kinds drawn from `seed`: degenerate
// LPs and QPs, optima on curved nonlinear rows, objectives linear in some
// variables left to differences from far starts, warm starts with a huge
// Hessian factor, unbounded problems and badly scaled ones, under the
// caller's optimality and feasibility tolerances and inf_bound. The class
// is in `family`.
problem make_other_problem(std::uint64_t seed, int index);

// The classes of make_other_problem, in the order they are counted.
std::vector<std::string> other_classes();

// The examples the battery of other kinds was built around.
std::vector<problem> other_named_problems();

// An empty string when the problem is what it claims: x* feasible with the
// active constraints on their bounds, the multipliers of the right sign and
// zero off their bounds, the gradient of the Lagrangian zero at x*, the
// derivatives the solver is given equal to central differences at x*, and
// (for a convex problem) the objective and the rows convex on the feasible
// side along random chords. Otherwise the first thing that fails.
// For an unbounded problem: the start of the ray feasible, every bound and
// linear row met along all of it (its change along the ray of the sign
// its finite bounds allow, 0 when both are finite), every nonlinear row
// the same at every point of it, the derivatives against differences and
// the convexity there, and f falling along it beyond rounding between two
// distant points (with f convex, that makes f unbounded below on the ray).
std::string construction_fault(const problem& p);

// How to run one solve.
struct run_options {
  int major_print_level = 1;  // the exit lines and the check's record
  int minor_print_level = 0;
};

// What one solve gave.
struct run_result {
  int code = -1;                 // the error record's code
  std::vector<double> x;         // the returned point
  double obj_f = 0.0;            // the returned objective
  std::vector<double> obj_grad;  // the returned gradient
  int obj_calls = 0;             // calls of obj_fun (of both solves of a warm start)
  int con_calls = 0;             // calls of con_fun
  int major_iter = 0;
  std::string log;        // what the solver wrote on its unit (the judged solve)
  std::string first_log;  // the first solve of a warm start
  std::string refusal;    // the check's " XXX  Optimum not confirmed: ..." record, if any
};

// Solves p from its start with zol_nlp_sol, the default controls apart from
// those p sets, the log on a captured unit, an error record that neither
// prints nor stops.
run_result run(const problem& p, const run_options& options = {});

// The accuracy in f of a claim, relative to the problem's size of f (see
// judge): for 0 the accuracy the optimality tolerance stands for with a
// margin for conditioning, for 101 (and for every point not claimed 0)
// the square root of it, the accuracy of the reduced-gradient test itself.
inline constexpr double claim_accuracy_optimal = 1.0e4 * default_optim_tol;
inline constexpr double claim_accuracy_other = 2.3159e-6;  // sqrt(default optim_tol)

// The same for the problem's own optim_tol t: sqrt(t) for every point, and
// for a standing claim 0 the smaller of that and 1e4 t (the constants above
// with the default).
double claim_accuracy(const problem& p, bool standing_claim_0);

// The truth about one returned point.
struct verdict {
  bool feasible = false;
  std::string worst;         // the constraint furthest out against its allowance
  double worst_ratio = 0.0;  // its violation / its allowance
  double f = 0.0;            // f at the returned point, evaluated here
  double gap = 0.0;          // f - f*
  double accuracy = 0.0;     // the accuracy in f the point is held to
  bool genuine = false;      // feasible and gap <= accuracy
};

// A point is a genuine optimum when
//   - every bound is within t_lin of being met, every linear row within
//     t_lin (1 + sum_j |a_ij|), every nonlinear row within t_nlin + t_lin
//     sum_j |dc_i/dx_j|: the tolerance of the row plus what a move of every
//     variable within its own tolerance (the solver's last move onto the
//     bounds) does to it; t_lin and t_nlin the feasibility tolerances of the
//     solve, with 16 eps of the values for rounding;
//   - f - f* <= tau (s_f + |f*|) + sum_i |lambda*_i| allowance_i: the
//     accuracy tau of the claim in the problem's own units of f, plus what
//     the feasibility allowances are worth at the multipliers of x*;
// with tau = claim_accuracy_optimal for a point claimed with code 0 and
// claim_accuracy_other for any other point (a 101 claim, a refused claim,
// a failure), for the problem's own optim_tol (claim_accuracy). A point
// below f* by any amount is not worse than the optimum. On an unbounded
// problem no point is an optimum.
verdict judge(const problem& p, const run_result& r);

// The rule above in words, for the printout; with other_kinds, also the
// rule for the problem's own optim_tol and for unbounded problems.
std::string judge_rule_text(bool other_kinds = false);

}  // namespace zol::battery
