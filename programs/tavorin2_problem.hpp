// The harmonic-only programs tavorin2 and tavorin: they choose the coil
// currents that cancel the resonant field harmonics alone. One source builds
// both; they differ only in `obj_deriv`: tavorin2's objective supplies its
// gradient (true), tavorin's computes the value only and the solver
// estimates the gradient by differences (false).
//
// A run, in order:
//   control record for the solver
//   read "nlp.inp" and "dravik2.inp" into svddata (its common part)
//   the objective and the island sizes at zero currents, checked
//   zero currents, negate bmns_target, bounds -cur_max .. +cur_max, solve
//   the residual at the returned currents and its island sizes
//   the report
// The report builder returns the report lines, so that they can be checked
// without running the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "numlib/nlp/nlp_cntrl.hpp"
#include "programs/svddata.hpp"

namespace zol {

// The two input files, read from the current directory.
inline constexpr std::string_view nlp_input_name = "nlp.inp";
inline constexpr std::string_view dravik2_input_name = "dravik2.inp";

// Paths of the two input files of a problem.
struct harmonic_paths {
  std::string nlp_input = std::string(nlp_input_name);
  std::string dravik2_input = std::string(dravik2_input_name);
};

// The program's name in its build: "tavorin2" with the gradient, "tavorin"
// without it.
const char* harmonic_program_name(bool obj_deriv);

// The solver's control record of the run: the defaults, then no parameter
// listing and output on unit 15 (never opened by the program). The major
// iteration limit and the optimality tolerance keep their defaults.
nlp_cntrl harmonic_solver_control();

// Reads "nlp.inp": the counts n_bmns, n_coils and cur_max (checked as
// tavorin3 checks its counts: n_bmns even and at least 20, n_coils not
// negative, all arrays within max_problem_values, and both files large
// enough for the values the counts ask of them, at least two bytes a
// value), then allocates every array of the common part of `data` and reads
// lab_target and, per coil, its label and column of bmns_coils. A bad count
// stops the run with a one-line message naming the file and the counts,
// before anything is allocated.
void read_nlp_input(svddata& data, const harmonic_paths& paths);

// Reads "dravik2.inp": the title (not used) and bmns_target, then m, then
// xiotap.
void read_dravik2_input(svddata& data, const std::string& path);

// The two files in order.
void read_harmonic_problem(svddata& data, const harmonic_paths& paths);

// The objective and the island sizes at zero currents, the start point of
// the solve, evaluated before it: each must be a finite number. One that is
// not (a target of 1e150 whose square overflows, an xiotap of 1e-320) stops
// the run with one line naming the file, the figure and the values that
// give it, as tavorin3 refuses its Initial figures, rather than leaving the
// solver to fail on it. Silent on success: nothing is printed, and the
// solve and its report are the same as without it.
void check_harmonic_start(svddata& data, std::string_view dravik2_path);

// Optimises the currents from zero within their bounds under `control`,
// with the harmonic objective; obj_deriv says whether it supplies its
// gradient. Negates bmns_target and sets the bounds first (prepare_solve).
// On return curs holds the solution (bmns_resid holds the residual of the
// solver's last evaluation until evaluate_harmonic_solution).
void solve_harmonic_currents(svddata& data, const nlp_cntrl& control, bool obj_deriv);

// The residual bmns_resid evaluated once at the returned currents curs (the
// solver's last evaluation may lie a difference step away from them), then
// its island sizes and their grouped sum.
void evaluate_harmonic_solution(svddata& data);

// The report: "Max Current = " and the largest |curs(k)|, then the
// currents, the target labels, "bmns_resid" and the residual, and the
// island table.
std::vector<std::string> harmonic_report(const svddata& data);

// The whole run of tavorin2 (obj_deriv true) or tavorin (false).
void run_tavorin2(bool obj_deriv);

}  // namespace zol
