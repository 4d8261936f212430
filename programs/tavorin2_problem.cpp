#include "programs/tavorin2_problem.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/free_reader.hpp"
#include "programs/objective.hpp"
#include "programs/problem_input.hpp"

namespace zol {
namespace {

// Number of values the arrays of a problem hold: the doubles (bmns_coils,
// bmns_target, bmns_resid, bmns, xiotap; curs and the two bounds), the
// integers of m and the labels (as label_values each). The counts are not
// negative and below 2^31, so the sum cannot wrap round.
unsigned long long problem_values(unsigned long long n_bmns, unsigned long long n_coils) {
  const unsigned long long doubles = n_bmns * (n_coils + 4) + 3 * n_coils;
  const unsigned long long integers = n_bmns;
  const unsigned long long labels = n_bmns + n_coils;
  return doubles + integers + labels * label_values;
}

std::string counts_text(std::int32_t n_bmns, std::int32_t n_coils) {
  return "n_bmns = " + std::to_string(n_bmns) + ", n_coils = " + std::to_string(n_coils);
}

void check_counts(const free_reader& in, std::int32_t n_bmns, std::int32_t n_coils) {
  check_n_bmns(in, n_bmns);
  check_n_coils(in, n_coils);
  check_problem_values(in,
                       problem_values(static_cast<unsigned long long>(n_bmns),
                                      static_cast<unsigned long long>(n_coils)),
                       counts_text(n_bmns, n_coils));
}

// Both files against the counts. The counts are checked and at most 2^28
// values, so no product here can wrap round.
void check_file_sizes(const harmonic_paths& paths, std::int32_t n_bmns, std::int32_t n_coils) {
  const auto b = static_cast<unsigned long long>(n_bmns);
  const auto c = static_cast<unsigned long long>(n_coils);
  const std::string counts = counts_text(n_bmns, n_coils);
  // nlp.inp: the two counts and cur_max, the labels, then per coil its label
  // and column.
  check_file_size({paths.nlp_input, 3 + b + c * (1 + b), 0}, counts);
  // dravik2.inp: the title and the target, m, xiotap.
  check_file_size({paths.dravik2_input, 1 + 3 * b, 0}, counts);
}

}  // namespace

const char* harmonic_program_name(bool obj_deriv) { return obj_deriv ? "tavorin2" : "tavorin"; }

nlp_cntrl harmonic_solver_control() {
  nlp_cntrl control;
  zol_nlp_cntrl_init(control);
  control.list = 0;  // false: no parameter listing
  control.unit = 15;
  return control;
}

void read_nlp_input(svddata& d, const harmonic_paths& paths) {
  free_reader in = free_reader::open_existing(paths.nlp_input);
  in.begin_read();
  d.n_bmns = in.read_int("n_bmns");
  d.n_coils = in.read_int("n_coils");
  d.cur_max = in.read_double("cur_max");
  check_counts(in, d.n_bmns, d.n_coils);
  check_cur_max(in, d.cur_max);
  check_file_sizes(paths, d.n_bmns, d.n_coils);
  try {
    allocate_common(d);
  } catch (const std::bad_alloc&) {
    refuse_count(in, counts_text(d.n_bmns, d.n_coils) +
                         ": not enough memory for a problem of this size");
  }

  read_target_labels(in, d);
  read_coil_columns(in, d);
}

void read_dravik2_input(svddata& d, const std::string& path) {
  free_reader in = free_reader::open_existing(path);
  read_bmns_target(in, d);
  read_mode_numbers(in, d);
  read_island_factors(in, d);
}

void read_harmonic_problem(svddata& data, const harmonic_paths& paths) {
  read_nlp_input(data, paths);
  read_dravik2_input(data, paths.dravik2_input);
}

void check_harmonic_start(svddata& d, std::string_view dravik2_path) {
  // At zero currents the residual is -bmns_target: the squares and the
  // island sizes are those of the target as read.
  const std::vector<double> zero(static_cast<std::size_t>(d.n_coils), 0.0);
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  harmonic_obj_fun{d, false}(0, view(zero), stop_flag, obj_f);
  const figure_factor target{"bmns_target", view(d.bmns_target), dravik2_path};
  check_sum_of_squares("the objective at zero currents", obj_f,
                       "1e12 times the harmonic residual's sum of squares overflows", "1e12",
                       nullptr, target);
  evaluate_islands(d, target.values);
  check_island_sizes(d, target, dravik2_path);
}

void solve_harmonic_currents(svddata& data, const nlp_cntrl& control, bool obj_deriv) {
  std::fill(data.curs.begin(), data.curs.end(), 0.0);  // the start point: zero currents
  prepare_solve(data);
  solve_within_bounds(data, harmonic_obj_fun{data, obj_deriv}, obj_deriv, control);
}

void evaluate_harmonic_solution(svddata& d) {
  // The solver's last evaluation may lie a difference step away from the
  // currents it returns (tavorin): the report shows the returned currents'
  // own residual.
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;  // not reported
  const harmonic_obj_fun objective{d, false};
  objective(0, view(d.curs), stop_flag, obj_f);
  evaluate_islands(d, view(d.bmns_resid));
}

std::vector<std::string> harmonic_report(const svddata& d) {
  // The largest absolute current, as tavorin3 prints it: a largest signed
  // current made absolute would show the smallest magnitude when every
  // current is negative.
  std::vector<std::string> lines{free_line("Max Current = ", max_current(d))};
  append_lines(lines, result_tables(d, "bmns_resid", d.bmns_resid));
  return lines;
}

void run_tavorin2(bool obj_deriv) {
  const nlp_cntrl control = harmonic_solver_control();

  svddata data;
  const harmonic_paths paths;
  read_harmonic_problem(data, paths);
  check_harmonic_start(data, paths.dravik2_input);

  solve_harmonic_currents(data, control, obj_deriv);
  evaluate_harmonic_solution(data);
  // The report's figures must be finite numbers that fit their fields: the
  // residual, the island sizes and their total (m and xiotap are in
  // dravik2.inp, the residual is computed from the values of both files).
  check_island_sizes(data, {"bmns_resid", view(data.bmns_resid), paths.nlp_input, false},
                     paths.dravik2_input);
  write_lines(harmonic_report(data));
}

}  // namespace zol
