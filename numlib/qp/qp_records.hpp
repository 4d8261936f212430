// Records shared by the QP solver and the SQP solver.
//
// Both solvers hand three records to nearly every routine they call: the
// constraint states `istate`, the state record `solver_state` and the option
// record `qp_options`. The SQP driver owns one of each for the length of a
// solve; its option translation fills them from the caller's control record.
// Nothing in them survives from one solve to the next.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zol {

// Constraint states: one 32-bit integer per constraint (variables, linear
// rows, nonlinear rows, in that order), length ntot.
enum istate_code : std::int32_t {
  istate_below_lower = -2,  // not in the working set; below its lower bound beyond tolerance
  istate_above_upper = -1,  // not in the working set; above its upper bound beyond tolerance
  istate_free = 0,          // not in the working set
  istate_at_lower = 1,      // in the working set at its lower bound
  istate_at_upper = 2,      // in the working set at its upper bound
  istate_equality = 3,      // in the working set as an equality (bl = bu)
  istate_temp_fixed = 4,    // variable temporarily fixed at its current value (artificial bound)
};

// The two-character labels of the states in tables, picked by code + 2.
inline constexpr std::string_view istate_labels = "--++FRLLULEQTF";

// Label of a state code -2..4 ("--", "++", "FR", "LL", "UL", "EQ", "TF").
constexpr std::string_view istate_label(int code) {
  return istate_labels.substr(static_cast<std::size_t>(2 * (code + 2)), 2);
}

// Start positions (1-based) of sub-arrays inside the solvers' work arrays;
// entry k is read and written as locs(k), k = 1..N, as the layout counts them.
template <int N>
struct work_loc_table {
  std::array<std::int32_t, N> pos{};  // start positions; 0 until the partition sets them

  std::int32_t& operator()(int k) { return pos[static_cast<std::size_t>(k - 1)]; }
  std::int32_t operator()(int k) const { return pos[static_cast<std::size_t>(k - 1)]; }
  static constexpr int size() { return N; }
};

// Start positions of the QP solver's sub-arrays (laid out by sqp_partition).
using qp_work_locs = work_loc_table<15>;

// The state record of one solve; fields in their documented order.
struct solver_state {
  std::int32_t unit = 0;           // output unit of the solver (the control record's unit)
  std::int32_t summary_unit = 0;   // unit of the short lines, QP exit line and refinement warning
  std::int32_t print_unit = 0;     // unit of full lines, headings and listings; -1 writes nothing
  std::int32_t print_lines = 0;    // lines written so far on print_unit (headings repeat)
  std::int32_t summary_lines = 0;  // lines written so far on summary_unit
  std::int32_t ldt = 0;            // leading dimension of t
  std::int32_t ncolt = 0;          // number of columns of t
  std::int32_t ldzy = 0;           // leading dimension of zy
  double row_norm_max = 0.0;       // largest Euclidean norm of the general constraint rows
  double r_diag_max = 0.0;         // largest |diagonal| of r
  double r_diag_min = 0.0;         // smallest |diagonal| of r
  double t_diag_max = 0.0;         // largest |diagonal| of t
  double t_diag_min = 0.0;         // smallest |diagonal| of t ("Cond T" = max / min)
  double r_cond_bound = 0.0;       // square root of the Hessian condition bound
  double r_norm = 0.0;             // Frobenius norm of r
};

// The option record of the QP solver; fields in their documented order.
struct qp_options {
  std::int32_t unit = 0;               // output unit
  std::int32_t feas_iter_lim = 0;      // limit of a non-"FP" problem until first feasible
  std::int32_t minor_iter_lim = 0;     // limit of an "FP" problem; further iterations once feasible
  std::int32_t warm_start = 0;         // 0 cold start, 1 warm start (control cold_start inverted)
  std::int32_t problem_kind = 0;       // kind of problem (1 for the "FP problem"); not decided on
  std::int32_t minor_print_level = 0;  // print level of the QP solver
  std::int32_t nactive = 0;            // working-set size: general constraints active
  std::int32_t nfree = 0;              // working-set size: free variables
  std::int32_t nz = 0;                 // working-set size: dimension of the null space
  double inf_bound = 0.0;              // bounds at or beyond +-inf_bound are infinite
  double inf_step = 0.0;               // largest step; a step that reaches it is unbounded
  double crash_tol = 0.0;              // tolerance of the crash
  double lin_feas_tol = 0.0;           // feasibility tolerance of the linear constraints
  double rank_tol = 0.0;               // relative tolerance for the rank of r
  std::int32_t zy_identity = 0;        // 1 when zy is the identity
  zol::qp_work_locs qp_work_locs;      // start positions of the QP sub-arrays in the work array
};

}  // namespace zol
