// The major-iteration log of the SQP core and the violation measure of the
// current point. Not part of the callable interface.
#pragma once

#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/qp/qp_records.hpp"

namespace zol {

// Column headings of the major-iteration log: the full line (print_unit)
// and the short line (summary_unit), with and without nonlinear constraints.
inline constexpr std::string_view major_head_full_nlin =
    "  Maj  Mnr    Step Nfun  Merit Function Norm Gz  Violtn   Nz  Bnd  Lin  Nln Penalty  "
    "Cond H Cond Hz  Cond T Conv";
inline constexpr std::string_view major_head_full =
    "  Maj  Mnr    Step Nfun       Objective Norm Gz   Nz  Bnd  Lin  Cond H Cond Hz  Cond T Conv";
inline constexpr std::string_view major_head_short_nlin =
    "  Maj  Mnr    Step Merit Function Norm Gz  Violtn Cond Hz";
inline constexpr std::string_view major_head_short =
    "  Maj  Mnr    Step      Objective Norm Gz Cond Hz";

// Headings are written again once a unit's line counter reaches this.
inline constexpr int log_lines_head_repeat = 50000;

// The quantities of one major iteration that its log line shows.
struct major_log_line {
  bool tiny_step = false;  // Conv, first letter: the last step was tiny
  bool good_gz = false;    // Conv, second letter: the reduced gradient is small
  bool feasible = false;   // Conv, third letter: no constraint is violated
  int iter_entry = 0;      // iter when the major iterations began
  int iter = 0;            // major iterations so far (Maj, mod 1000)
  int minor_iter = 0;      // minor iterations of this major iteration (Mnr, mod 1000)
  int nfun = 0;            // function evaluations so far (Nfun, mod 1000)
  int nactive = 0;         // general constraints in the working set
  int lin_active = 0;      // linear constraints in the working set (Lin)
  int nlin_active = 0;     // nonlinear constraints in the working set (Nln)
  int nz = 0;              // dimension of the null space (Nz, mod 1000)
  int nfree = 0;           // free variables (Bnd = n - nfree)
  double alfa = 0.0;       // step of the last line search, 0 before the first (Step)
  double merit = 0.0;      // merit value; the objective without nonlinear constraints
  double obj_f = 0.0;      // objective (listing)
  double norm_gz = 0.0;    // norm of the reduced gradient (Norm Gz)
  double viol_norm = 0.0;  // 2-norm of the violations (Violtn)
  double cond_h = 0.0;     // condition estimate of the Hessian (Cond H)
  double cond_hz = 0.0;    // condition estimate of the reduced Hessian (Cond Hz)
  double cond_t = 0.0;     // condition estimate of T (Cond T)
};

// Writes the log of one major iteration and blanks flags 1, 2, 4 and 5
// (flag 3, 'C', stays for the rest of the solve).
//
// major_print_level >= 5: a full line on state.print_unit and, when
// state.summary_unit differs from it, a short line on state.summary_unit;
// each unit's heading (two empty records and the heading) comes first on the
// first line of the solve (line.iter = line.iter_entry), when
// minor_print_level > 0, when the unit's line counter has reached 50000,
// and, on print_unit only, at every line from major_print_level 20. A heading
// sets the unit's counter to 0 and every line adds one; the counters are
// shared with the QP log. major_print_level >= 20 (print_unit only): a
// "Major iteration" title before, and after the line the values of the
// constraints with their states, from 30 the diagonals of T and r, and a
// closing rule. A negative unit writes nothing.
//
// t is the reverse-triangular factor of the working set (its diagonal runs
// from t(nactive, nz + 1) to t(1, nz + nactive)); r is n x n; nlin_viol
// holds the violations of the nonlinear constraints; the Penalty column is
// opts.penalty_norm x opts.penalty_scale.
void sqp_log(const major_log_line& line, major_flags& flags, int major_print_level,
             int minor_print_level, int n, int num_lin_con, int num_nlin_con,
             vec_view<const int> istate, const_vector_view lin_ax, const_vector_view con_f,
             const_matrix_view r, const_matrix_view t, const_vector_view nlin_viol,
             const_vector_view x, solver_state& state, const nlp_options& opts);

// Measures the violations of the bounds (x), the linear constraints (lin_ax)
// and the nonlinear constraints (con_f) over j = 1 .. ntot:
//   - a lower bound (bl(j) > -inf_bound) violated by more than
//     feas_tol(j) counts; when bl(j) - v exceeds the jump-out tolerance
//     (feas_tol(j) for variables and linear rows, 0 for nonlinear rows) the
//     residual is bl(j) - v;
//   - likewise an upper bound with residual bu(j) - v;
//   - otherwise the residual follows istate(j): 0 for state 0, bl(j) - v
//     for state 1 or <= -2, bu(j) - v for -1, 2, 3 and 4, and it counts when
//     its size exceeds feas_tol(j).
// res (ntot) receives the residuals; viol_norm their 2-norm; viol_max the
// largest size and viol_index its first index; nviol the count.
void sqp_violations(int n, int num_lin_con, int num_nlin_con, vec_view<const int> istate,
                    double inf_bound, double& viol_norm, double& viol_max, int& viol_index,
                    int& nviol, const_vector_view lin_ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view con_f, const_vector_view feas_tol,
                    const_vector_view x, vector_view res);

}  // namespace zol
