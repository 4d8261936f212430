#include "programs/tavorin3_problem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/free_reader.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "programs/objective.hpp"
#include "programs/problem_input.hpp"

namespace zol {
namespace {

// Number of values the arrays of a problem hold: every double, every
// integer of m and every label (as label_values). The counts are not
// negative and below 2^31, so every term is below 2^63 and the sum below
// 2^64: it cannot wrap round.
unsigned long long problem_values(unsigned long long n_bmns, unsigned long long n_coils,
                                  unsigned long long n_bdotn) {
  const unsigned long long doubles =
      n_bmns * (n_coils + 5) + n_coils * (n_bdotn + 3) + 2 * n_bdotn;
  const unsigned long long integers = n_bmns;
  const unsigned long long labels = n_bmns + n_coils;
  return doubles + integers + labels * label_values;
}

std::string counts_text(std::int32_t n_bmns, std::int32_t n_coils, std::int32_t n_bdotn) {
  return "n_bmns = " + std::to_string(n_bmns) + ", n_coils = " + std::to_string(n_coils) +
         ", n_bdotn = " + std::to_string(n_bdotn);
}

// The counts must allow the island sum (entries up to 19 of the island
// list, island i reading entry 2i) and must fit in memory.
void check_counts(const free_reader& in, std::int32_t n_bmns, std::int32_t n_coils,
                  std::int32_t n_bdotn) {
  check_n_bmns(in, n_bmns);
  check_n_coils(in, n_coils);
  if (n_bdotn < 0) {
    refuse_count(in, "n_bdotn = " + std::to_string(n_bdotn) +
                         ": the number of normal-field points must not be negative");
  }
  check_problem_values(in,
                       problem_values(static_cast<unsigned long long>(n_bmns),
                                      static_cast<unsigned long long>(n_coils),
                                      static_cast<unsigned long long>(n_bdotn)),
                       counts_text(n_bmns, n_coils, n_bdotn));
}

// The three files against the counts. The counts are checked and at most
// 2^28 values, so no product here can wrap round.
void check_file_sizes(const input_paths& paths, std::int32_t n_bmns, std::int32_t n_coils,
                      std::int32_t n_bdotn) {
  const auto b = static_cast<unsigned long long>(n_bmns);
  const auto c = static_cast<unsigned long long>(n_coils);
  const auto p = static_cast<unsigned long long>(n_bdotn);
  const std::string counts = counts_text(n_bmns, n_coils, n_bdotn);
  // Main input: the three counts, four reals, then m, wm, xiotap and the labels.
  check_file_size({paths.main_input, 3 + 4 + 4 * b, 0}, counts);
  // bmns: the title and the target, then per coil its label and column.
  check_file_size({paths.bmns, 1 + b + c * (1 + b), 0}, counts);
  // bdotn: a heading line and the target, then per coil a heading line and
  // its column; an empty list still takes a line.
  check_file_size({paths.bdotn, p * (1 + c), (1 + c) * (p == 0 ? 2 : 1)}, counts);
}

// A weight of the objective must not be negative: the solver would then
// maximise its term and end "optimal" at a point that means nothing. (wm
// enters the harmonic residual squared: its sign does not matter.)
void check_weight(const free_reader& in, std::string_view name, double weight) {
  if (weight < 0.0) {
    refuse_count(in, std::string(name) + " = " + value_text(weight) +
                         ": a weight of the objective must be zero or more");
  }
}

// Every array of `data`: the common part, then the normal-field arrays and
// wm.
void allocate(svddata& d, std::int32_t n_bdotn) {
  allocate_common(d);
  const auto n_points = static_cast<std::size_t>(n_bdotn);
  d.bdotn_coils.allocate(n_bdotn, d.n_coils);
  d.bdotn_target.assign(n_points, 0.0);
  d.bdotn_resid.assign(n_points, 0.0);
  d.wm.assign(static_cast<std::size_t>(d.n_bmns), 0.0);
}

// The lines of both reports; they differ in the title, the objective line
// and the list shown under the target labels.
std::vector<std::string> report(const svddata& d, std::int32_t n_bdotn, std::string_view title,
                                std::string_view obj_label, double obj_f,
                                std::string_view list_title, const std::vector<double>& list) {
  const double bdotn_avg = std::sqrt(d.bdotn_resid2 * 1.0e-12 / static_cast<double>(n_bdotn));

  std::vector<std::string> lines{
      free_line(title),
      free_line("Max Current = ", max_current(d)),
      free_line("Total Islands = ", 100.0 * d.total_islands),
      free_line("bdotn_max   = ", d.bdotn_max),
      free_line("bdotn_avg      = ", bdotn_avg),
      "",
      free_line("bmns_resid2 = ", d.bmns_resid2),
      free_line("bdotn_resid2   = ", d.bdotn_resid2),
      free_line(obj_label, obj_f),
      "",
  };
  append_lines(lines, result_tables(d, list_title, list));
  return lines;
}

// The figures of a report, checked before it is printed: each must be a
// finite number. `at` says where they were evaluated; `harmonic` and
// `normal` are the residual lists the sums of squares are made of, as
// their messages name them, and the island sizes come from `harmonic`.
// bdotn_avg is not checked: without normal-field points it is 0/0 by its
// formula, and otherwise finite with bdotn_resid2.
void check_report_figures(const svddata& d, const input_paths& paths, std::string_view at,
                          const figure_factor& harmonic, const figure_factor& normal) {
  const auto figure = [at](std::string_view name) {
    return std::string(name) + " " + std::string(at);
  };
  const figure_factor wm{"wm", view(d.wm), paths.main_input};
  check_sum_of_squares(figure("bmns_resid2"), d.bmns_resid2,
                       "the weighted harmonic residual's sum of squares overflows", "1e12", &wm,
                       harmonic);
  check_sum_of_squares(figure("bdotn_resid2"), d.bdotn_resid2,
                       "the normal-field residual's sum of squares overflows", "1e12", nullptr,
                       normal);
  if (!std::isfinite(d.bdotn_max)) {
    refuse_figure(paths.bdotn, figure("bdotn_max"), d.bdotn_max,
                  "the normal-field residual overflows");
  }
  check_island_sizes(d, harmonic, paths.main_input);
}

// The weighted objective (obj_f0 or obj_f1, `value`) must be a finite
// number; its three parts are (check_report_figures). One that is not
// names the weighted terms that are not finite, or all three when only
// their sum overflows.
void check_weighted_objective(const svddata& d, const input_paths& paths,
                              std::string_view figure, double value) {
  if (std::isfinite(value)) return;
  struct term {
    const char* weight;
    double w;
    const char* part;
    double p;
  };
  const term terms[] = {{"w_bmns", d.w_bmns, "bmns_resid2", d.bmns_resid2},
                        {"w_bmax", d.w_bmax, "bdotn_max", d.bdotn_max},
                        {"w_bdotn", d.w_bdotn, "bdotn_resid2", d.bdotn_resid2}};
  const auto text = [](const term& t) {
    return std::string(t.weight) + " " + t.part + ", with " + t.weight + " = " +
           value_text(t.w) + " and " + t.part + " = " + value_text(t.p);
  };
  std::string culprits;
  for (const term& t : terms) {
    if (std::isfinite(t.w * t.p)) continue;
    culprits += (culprits.empty() ? "; the term " : "; and the term ") + text(t);
  }
  if (culprits.empty()) {
    culprits = "; the sum of its terms";
    for (const term& t : terms) {
      culprits += std::string(&t == terms ? " " : ", ") + t.weight + " " + t.part + " = " +
                  value_text(t.w * t.p);
    }
  }
  refuse_figure(paths.main_input, figure, value, "the weighted objective overflows" + culprits);
}

}  // namespace

nlp_cntrl solver_control() {
  nlp_cntrl control;
  zol_nlp_cntrl_init(control);
  control.list = 0;  // false: no parameter listing
  control.unit = 15;
  control.major_iter_lim = 1000;
  control.optim_tol = 1.0e-4;
  return control;
}

std::string ext_from_command_line(int argc, const char* const* argv) {
  if (argc < 2) stop_with_message(exit_bad_input, std::string(tavorin3_usage));
  const std::string argument = fixed_width(argv[1], ext_length);
  return std::string(trim_right(argument));
}

std::string main_input_name(std::string_view ext) { return "tavorin3.inp" + std::string(ext); }
std::string bmns_file_name(std::string_view ext) { return "bmns" + std::string(ext); }
std::string bdotn_file_name(std::string_view ext) { return "bdotn" + std::string(ext); }

std::int32_t read_main_input(svddata& d, const input_paths& paths) {
  free_reader in = free_reader::open_existing(paths.main_input);
  in.begin_read();
  d.n_bmns = in.read_int("n_bmns");
  d.n_coils = in.read_int("n_coils");
  const std::int32_t n_bdotn = in.read_int("n_bdotn");
  check_counts(in, d.n_bmns, d.n_coils, n_bdotn);
  check_file_sizes(paths, d.n_bmns, d.n_coils, n_bdotn);
  try {
    allocate(d, n_bdotn);
  } catch (const std::bad_alloc&) {
    refuse_count(in, counts_text(d.n_bmns, d.n_coils, n_bdotn) +
                         ": not enough memory for a problem of this size");
  }

  in.begin_read();
  d.w_bmns = in.read_double("w_bmns");
  d.w_bmax = in.read_double("w_bmax");
  d.w_bdotn = in.read_double("w_bdotn");
  d.cur_max = in.read_double("cur_max");
  check_weight(in, "w_bmns", d.w_bmns);
  check_weight(in, "w_bmax", d.w_bmax);
  check_weight(in, "w_bdotn", d.w_bdotn);
  check_cur_max(in, d.cur_max);
  if (d.w_bmax != 0.0 && n_bdotn == 0) {
    refuse_count(in, "w_bmax = " + value_text(d.w_bmax) +
                         " with n_bdotn = 0: the largest normal-field residual is taken over "
                         "no points; its weight must be 0");
  }

  read_mode_numbers(in, d);
  read_values(in, "wm", view(d.wm));
  read_island_factors(in, d);
  read_target_labels(in, d);
  return n_bdotn;
}

void read_bmns_file(svddata& d, const std::string& path) {
  free_reader in = free_reader::open_existing(path);
  read_bmns_target(in, d);
  read_coil_columns(in, d);
}

void read_bdotn_file(svddata& d, const std::string& path) {
  free_reader in = free_reader::open_existing(path);
  in.skip_line("the heading line");
  const vector_view target = view(d.bdotn_target);
  read_values(in, "bdotn_target", target);
  for (int k = 1; k <= target.size(); ++k) target(k) = -target(k);

  const matrix_view coils = d.bdotn_coils.view();
  for (int i = 1; i <= d.n_coils; ++i) {
    in.skip_line([i] { return "the heading of coil " + std::to_string(i); });
    read_values(in, "bdotn_coils", coils.col(i), i);
  }
}

input_paths input_file_names(std::string_view ext) {
  return {main_input_name(ext), bmns_file_name(ext), bdotn_file_name(ext)};
}

std::int32_t read_problem(svddata& data, std::string_view ext) {
  const input_paths paths = input_file_names(ext);
  const std::int32_t n_bdotn = read_main_input(data, paths);
  read_bmns_file(data, paths.bmns);
  read_bdotn_file(data, paths.bdotn);
  return n_bdotn;
}

void evaluate_initial(svddata& d) {
  std::fill(d.curs.begin(), d.curs.end(), 0.0);
  std::int32_t stop_flag = 0;
  const obj_fun objective{d};
  objective(0, view(d.curs), stop_flag, d.obj_f0);
  evaluate_islands(d, view(d.bmns_target));
}

std::vector<std::string> initial_report(const svddata& d, std::int32_t n_bdotn) {
  return report(d, n_bdotn, "***** Initial *****", "obj_f0   = ", d.obj_f0, "bmns_target",
                d.bmns_target);
}

void solve_currents(svddata& data, const nlp_cntrl& control) {
  solve_within_bounds(data, obj_fun{data}, false, control);
}

void evaluate_solution(svddata& d) {
  // The solver's last evaluation may lie a difference step away from the
  // currents it returns: the report shows the returned currents' own
  // figures.
  std::int32_t stop_flag = 0;
  const obj_fun objective{d};
  objective(0, view(d.curs), stop_flag, d.obj_f1);
  evaluate_islands(d, view(d.bmns_resid));
}

std::vector<std::string> solution_report(const svddata& d, std::int32_t n_bdotn) {
  return report(d, n_bdotn, "***** Solution *****", "obj_f1   = ", d.obj_f1, "bmns_resid",
                d.bmns_resid);
}

void check_initial_figures(const svddata& d, const input_paths& paths) {
  // At zero currents the residuals are the targets: bmns_resid is
  // -bmns_target (its squares are those of the target as read), bdotn_resid
  // the values of the bdotn file (stored negated in bdotn_target).
  check_report_figures(d, paths, "at zero currents",
                       {"bmns_target", view(d.bmns_target), paths.bmns},
                       {"bdotn_target", view(d.bdotn_resid), paths.bdotn});
  check_weighted_objective(d, paths, "obj_f0", d.obj_f0);
}

void check_solution_figures(const svddata& d, const input_paths& paths) {
  check_report_figures(d, paths, "at the returned currents",
                       {"bmns_resid", view(d.bmns_resid), paths.bmns, false},
                       {"bdotn_resid", view(d.bdotn_resid), paths.bdotn, false});
  check_weighted_objective(d, paths, "obj_f1", d.obj_f1);
}

void run_tavorin3(int argc, const char* const* argv) {
  const std::string ext = ext_from_command_line(argc, argv);

  const nlp_cntrl control = solver_control();

  svddata data;
  const input_paths paths = input_file_names(ext);
  const std::int32_t n_bdotn = read_problem(data, ext);
  evaluate_initial(data);
  check_initial_figures(data, paths);
  write_lines(initial_report(data, n_bdotn));

  prepare_solve(data);
  solve_currents(data, control);
  evaluate_solution(data);
  check_solution_figures(data, paths);
  write_lines(solution_report(data, n_bdotn));
}

}  // namespace zol
