// The coil-current program tavorin3: command line, the three input files,
// the evaluation at zero currents, the solve and the two reports.
//
// A run, in order:
//   ext = argument 1 of the command line
//   control record for the solver
//   read "tavorin3.inp"//ext, "bmns"//ext, "bdotn"//ext into svddata
//   evaluate at zero currents, island sizes, Initial report
//   negate bmns_target, bounds -cur_max .. +cur_max, solve
//   objective and island sizes at the returned currents, Solution report
// The report builders return the report lines, so that they can be checked
// without running the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/nlp/nlp_cntrl.hpp"
#include "programs/problem_input.hpp"
#include "programs/svddata.hpp"

namespace zol {

// The message of a run without a command-line argument.
inline constexpr std::string_view tavorin3_usage = " usage: ./tavorin3.x ext";

// Length to which the command-line argument is kept.
inline constexpr std::size_t ext_length = 16;

// The argument `ext` of the command line: argument 1 cut to 16 characters,
// without trailing blanks; further arguments are ignored. Without an
// argument the run stops with tavorin3_usage on standard error.
std::string ext_from_command_line(int argc, const char* const* argv);

// The solver's control record of the run: the defaults, then no parameter
// listing, output on unit 15 (never opened by the program), at most 1000
// major iterations and an optimality tolerance of 1.0e-4.
nlp_cntrl solver_control();

// Names of the three input files.
std::string main_input_name(std::string_view ext);   // "tavorin3.inp" + ext
std::string bmns_file_name(std::string_view ext);    // "bmns" + ext
std::string bdotn_file_name(std::string_view ext);   // "bdotn" + ext

// Paths of the three input files of a problem.
struct input_paths {
  std::string main_input;
  std::string bmns;
  std::string bdotn;
};
input_paths input_file_names(std::string_view ext);

// Reads the main input file: the counts (checked: n_bmns even and at least
// 20, n_coils and n_bdotn not negative, all arrays within
// max_problem_values, and each of the three files large enough for the
// values the counts ask of it, at least two bytes a value), then allocates
// every array of `data` and reads the weights (zero or more), cur_max, m,
// wm, xiotap and lab_target. Returns n_bdotn. A bad count stops the run with a one-line
// message naming the file and the counts, before anything is allocated.
std::int32_t read_main_input(svddata& data, const input_paths& paths);

// Reads the bmns file: the title and bmns_target, then per coil its label
// and column of bmns_coils.
void read_bmns_file(svddata& data, const std::string& path);

// Reads the bdotn file: skips one line, reads bdotn_target with every sign
// changed, then per coil skips one line and reads its column of
// bdotn_coils.
void read_bdotn_file(svddata& data, const std::string& path);

// The three files in order; returns n_bdotn.
std::int32_t read_problem(svddata& data, std::string_view ext);

// Zero currents, the residuals and obj_f0 by the objective's formulas, the
// island sizes of bmns_target (as read) and their grouped sum.
void evaluate_initial(svddata& data);

// The Initial report; n_bdotn is the number of normal-field points.
std::vector<std::string> initial_report(const svddata& data, std::int32_t n_bdotn);

// Optimises the currents within their bounds under `control`; on return
// curs holds the solution (the residual fields hold the solver's last
// evaluation until evaluate_solution).
void solve_currents(svddata& data, const nlp_cntrl& control);

// The objective evaluated once at the returned currents curs (the solver's
// last evaluation may lie a difference step away from them): the
// residuals, bmns_resid2, bdotn_resid2, bdotn_max and obj_f1, then the
// island sizes of bmns_resid and their grouped sum.
void evaluate_solution(svddata& data);

// The Solution report.
std::vector<std::string> solution_report(const svddata& data, std::int32_t n_bdotn);

// The figures of the Initial and of the Solution report must be finite
// numbers (residuals, sums of squares, the largest normal-field residual,
// the island sizes and their total, the objective); one that is not stops
// the run with a one-line message naming the file its values come from,
// the figure, why, and the values that make it overflow (the largest term
// of a sum of squares, the weighted terms of the objective), before the
// report is printed. bdotn_avg is 0/0 without normal-field points and is
// not checked.
void check_initial_figures(const svddata& data, const input_paths& paths);
void check_solution_figures(const svddata& data, const input_paths& paths);

// The whole run of tavorin3 on its command line.
void run_tavorin3(int argc, const char* const* argv);

}  // namespace zol
