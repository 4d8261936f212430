// Option translation of the SQP core: the caller's control record becomes
// the working records of one solve, with every "not set" field replaced by
// its computed default, and the "Parameters" listing.
// Not part of the callable interface.
#pragma once

#include "numlib/nlp/nlp_cntrl.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/qp/qp_records.hpp"

namespace zol {

// Relative machine precision as the option translation and its listing use
// it, and a hundred times it (the Hessian condition limit is
// 1 / (n x 2.220446049250313e-14), at least 1.0e6).
inline constexpr double sqp_eps = 2.220446049250313e-16;
inline constexpr double sqp_eps_100 = 2.220446049250313e-14;
inline constexpr double hess_cond_floor = 1.0e6;

// Default feasibility tolerance of the nonlinear constraints: about sqrt(eps)
// when the caller supplies the Jacobian (derivative level 2 or 3), about
// eps^0.33 when the Jacobian is estimated by differences.
inline constexpr double nlin_feas_tol_jac = 1.49011611938476e-08;
inline constexpr double nlin_feas_tol_no_jac = 6.82849938146951e-06;

// Smallest default of the iteration limits, and the default largest step.
inline constexpr int iter_lim_floor = 50;
inline constexpr double inf_step_floor = 9.9999e19;

// Fills the working records of one solve from `control` (already checked by
// nlp_cntrl_check), in this order: the Hessian condition limit
// (max(1.0e6, 1 / (n x 2.220446049250313e-14))), the print levels, the
// units (summary_unit := unit; print_unit := -1 with lt80_char, else unit),
// the warm-start flag, the derivative level (3 both derivatives supplied,
// 1 gradient only, 2 Jacobian only, 0 neither), the hessian flag, the major
// limit (default max(50, 3 (n + num_lin_con) + 10 num_nlin_con)), the minor
// limit (default max(50, 3 ntot)), n, the check ranges (a stop left at
// int_not_set becomes n), the verification level (0 with cheap_test; else
// -1, 1, 2, 3 by obj_verify and con_verify; + 10 with initial_x when not
// negative), the tolerances, the difference intervals (diff_int_given is 0
// exactly when diff_int holds real_not_set; with a given diff_int, a central
// interval outside [eps, 1) becomes fun_prec^0.33), inf_bound and inf_step
// (default max(inf_bound, 9.9999e19)), the nonlinear feasibility tolerance
// (default by derivative level), the feasibility-phase limit max(50, 3 ntot);
// then, when control.list is set, writes the "Parameters" listing to
// state.unit.
//
// On entry state.unit holds the control record's unit; it is the only field
// read from the records. Fields not named above (line counters, factor
// extremes, merit-function cells, diff_mode, check_level, work locations)
// are left as they are: the driver sets them. `control` is not changed.
void sqp_options(int n, int num_lin_con, int num_nlin_con, bool cold_start, bool obj_deriv,
                 bool con_deriv, const nlp_cntrl& control, solver_state& state, qp_options& qp,
                 nlp_options& opts);

}  // namespace zol
