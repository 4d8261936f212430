// zol_coil_driver: one coil problem through zol_nlp_sol, in-process, for the
// solver benchmark (bench/bench_solvers.py).
//
//   zol_coil_driver --dir FOLDER (--ext EXT | --harmonic) --run RUN
//                   [--min-time SECONDS] [--log FILE MAJOR MINOR]
//
// The problem is read from FOLDER with the programs' own readers: the
// tavorin3 files tavorin3.inp<EXT>, bmns<EXT>, bdotn<EXT> (w_bmax must be
// 0), or with --harmonic nlp.inp and dravik2.inp. Every current starts at
// zero within -cur_max .. +cur_max. RUN is one of
//
//   analytic       zol_nlp_sol with the gradient supplied, on the programs'
//                  objective 1e12 ||A x - b||^2 (A and b as the programs
//                  weigh them; values and gradients by the BLAS), the
//                  solver's default control record, silent;
//   analytic-unit  the same objective divided by its value at the start;
//   program        the solve the program that reads these files makes:
//                  tavorin3 (--ext), or tavorin2 / tavorin (--harmonic with
//                  --gradient / --no-gradient): its control record, its
//                  objective procedure, its gradient switch. Only the log is
//                  switched off (major_print_level 0), which changes
//                  nothing else in the solve.
//
// It writes one line on standard output: a JSON object with the reported
// code, the returned currents, the objective there (the run's own
// objective, unscaled), the major and minor iterations, the calls of the
// objective (all of them, and those that asked for a gradient), the wall
// time of one solve and the part of it spent in the objective. The solve
// is repeated until --min-time seconds have passed (at most 1000 times) and
// the mean times are reported; everything else comes from the first solve.
// Reading the files, building A and b and the value at the start are not
// timed. With --log the first solve writes the solver's log into FILE with
// the print levels MAJOR (major iterations) and MINOR (the QP subproblems);
// its time then includes the log, and it is not repeated.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/units.hpp"
#include "programs/objective.hpp"
#include "programs/tavorin2_problem.hpp"
#include "programs/tavorin3_problem.hpp"

using namespace zol;
using zol::blas::dcopy;
using zol::blas::ddot;
using zol::blas::dgemv;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "zol_coil_driver: %s\nusage: zol_coil_driver --dir FOLDER (--ext EXT | --harmonic "
               "[--gradient|--no-gradient]) --run analytic|analytic-unit|program "
               "[--min-time SECONDS] [--log FILE MAJOR MINOR]\n",
               why);
  std::exit(2);
}

// The bounded least-squares problem minimise scale 1e12 ||A x - b||^2, A
// stored by columns (m x n).
struct least_squares {
  int m = 0;
  int n = 0;
  std::vector<double> a;
  std::vector<double> b;
};

// A and b of the problem in `d` after prepare_solve, weighed as the
// programs' objectives weigh the residuals: tavorin3's w_bmns (wm(k) r(k))^2
// and w_bdotn s(k)^2 (w_bmax is 0), the harmonic programs' r(k)^2.
least_squares weighted_rows(const svddata& d, bool harmonic) {
  least_squares p;
  const int n_bmns = d.n_bmns;
  const int n_bdotn = harmonic ? 0 : d.bdotn_coils.rows;
  p.m = n_bmns + n_bdotn;
  p.n = d.n_coils;
  p.a.assign(static_cast<std::size_t>(p.m) * p.n, 0.0);
  p.b.assign(static_cast<std::size_t>(p.m), 0.0);
  const double root_bmns = harmonic ? 1.0 : std::sqrt(d.w_bmns);
  const double root_bdotn = harmonic ? 0.0 : std::sqrt(d.w_bdotn);
  const const_matrix_view coils = d.bmns_coils.view();
  for (int k = 1; k <= n_bmns; ++k) {
    const double w = harmonic ? root_bmns : root_bmns * d.wm[k - 1];
    p.b[k - 1] = w * d.bmns_target[k - 1];
    for (int j = 1; j <= p.n; ++j) p.a[(j - 1) * p.m + (k - 1)] = w * coils(k, j);
  }
  if (n_bdotn > 0) {
    const const_matrix_view normal = d.bdotn_coils.view();
    for (int k = 1; k <= n_bdotn; ++k) {
      p.b[n_bmns + k - 1] = root_bdotn * d.bdotn_target[k - 1];
      for (int j = 1; j <= p.n; ++j)
        p.a[(j - 1) * p.m + (n_bmns + k - 1)] = root_bdotn * normal(k, j);
    }
  }
  return p;
}

// f = scale 1e12 ||A x - b||^2 and, when grad is given, its gradient
// 2 scale 1e12 A'(A x - b); r is a work vector of m.
double ls_objective(const least_squares& p, double scale, const double* x, double* grad,
                    std::vector<double>& r) {
  dcopy(p.m, p.b.data(), 1, r.data(), 1);
  dgemv('N', p.m, p.n, 1.0, p.a.data(), p.m, x, 1, -1.0, r.data(), 1);
  const double f = scale * 1.0e12 * ddot(p.m, r.data(), 1, r.data(), 1);
  if (grad != nullptr) dgemv('T', p.m, p.n, 2.0e12 * scale, p.a.data(), p.m, r.data(), 1, 0.0,
                             grad, 1);
  return f;
}

struct solve_result {
  int code = -1;
  std::vector<double> x;
  double obj_f = 0.0;
  int major_iter = 0;
  int minor_iter = 0;
  int obj_calls = 0;
  int grad_calls = 0;
  double seconds = 0.0;
  double obj_seconds = 0.0;
};

// Counts and times the calls of an objective procedure.
struct call_meter {
  int calls = 0;
  int grad_calls = 0;
  double seconds = 0.0;
};

// The unit of the log file of --log.
constexpr int log_unit = 16;

struct run_setup {
  int major_print_level = 0;  // 0: silent; with log_unit open, the log's levels
  int minor_print_level = 0;
  bool harmonic = false;
  bool program = false;     // the program's own solve
  bool gradient = true;     // harmonic program: tavorin2 (true) or tavorin (false)
  double scale = 1.0;       // analytic runs: the objective's factor
};

solve_result solve_once(const run_setup& s, svddata& d, const least_squares& p) {
  solve_result out;
  call_meter meter;
  std::vector<double> r(static_cast<std::size_t>(p.m));

  obj_fun_type objective;
  if (s.program && s.harmonic) {
    const harmonic_obj_fun f{d, s.gradient};
    objective = [f, &meter](int first, const_vector_view x, int& stop, double& obj_f,
                            vector_view* grad) {
      const auto start = clock_type::now();
      f(first, x, stop, obj_f, grad);
      meter.seconds += seconds_since(start);
      ++meter.calls;
      if (grad != nullptr) ++meter.grad_calls;
    };
  } else if (s.program) {
    const obj_fun f{d};
    objective = [f, &meter](int first, const_vector_view x, int& stop, double& obj_f,
                            vector_view* grad) {
      const auto start = clock_type::now();
      f(first, x, stop, obj_f, grad);
      meter.seconds += seconds_since(start);
      ++meter.calls;
      if (grad != nullptr) ++meter.grad_calls;
    };
  } else {
    objective = [&p, &r, &meter, scale = s.scale](int, const_vector_view x, int&, double& obj_f,
                                                  vector_view* grad) {
      const auto start = clock_type::now();
      obj_f = ls_objective(p, scale, x.ptr(), grad != nullptr ? grad->ptr() : nullptr, r);
      meter.seconds += seconds_since(start);
      ++meter.calls;
      if (grad != nullptr) ++meter.grad_calls;
    };
  }

  nlp_cntrl control;
  if (s.program) {
    control = s.harmonic ? harmonic_solver_control() : solver_control();
  } else {
    zol_nlp_cntrl_init(control);
    control.list = 0;
  }
  // Silent unless a log was asked for: the log is no part of the solve.
  control.major_print_level = s.major_print_level;
  control.minor_print_level = s.minor_print_level;
  if (s.major_print_level > 0 || s.minor_print_level > 0) control.unit = log_unit;
  lib_error error;
  err_init(error, 4, 4);  // no level reaches 4: never printed, never halts

  out.x.assign(static_cast<std::size_t>(p.n), 0.0);
  const auto start = clock_type::now();
  zol_nlp_sol(objective, out.x, out.obj_f,
              {.obj_deriv = s.program ? s.harmonic && s.gradient : true,
               .x_lower = d.x_lower,
               .x_upper = d.x_upper,
               .num_nlin_con = 0,
               .con_fun = con_fun,
               .con_deriv = false,
               .num_major_iter = &out.major_iter,
               .num_minor_iter = &out.minor_iter,
               .control = &control,
               .error = &error});
  out.seconds = seconds_since(start);
  out.code = error.code;
  out.obj_calls = meter.calls;
  out.grad_calls = meter.grad_calls;
  out.obj_seconds = meter.seconds;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, ext, run;
  bool harmonic = false, ext_given = false;
  bool gradient = true;
  double min_time = 0.0;
  std::string log_file;
  int log_major = 0, log_minor = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--dir" && has_value) dir = argv[++i];
    else if (arg == "--ext" && has_value) ext = argv[++i], ext_given = true;
    else if (arg == "--harmonic") harmonic = true;
    else if (arg == "--gradient") gradient = true;
    else if (arg == "--no-gradient") gradient = false;
    else if (arg == "--run" && has_value) run = argv[++i];
    else if (arg == "--min-time" && has_value) min_time = std::atof(argv[++i]);
    else if (arg == "--log" && i + 3 < argc) {
      log_file = argv[++i];
      log_major = std::atoi(argv[++i]);
      log_minor = std::atoi(argv[++i]);
    }
    else usage(("unknown argument " + arg).c_str());
  }
  if (dir.empty() || harmonic == ext_given) usage("give --dir and one of --ext, --harmonic");
  if (run != "analytic" && run != "analytic-unit" && run != "program") usage("unknown --run");

  svddata data;
  if (harmonic) {
    read_harmonic_problem(data, harmonic_paths{dir + "/nlp.inp", dir + "/dravik2.inp"});
  } else {
    input_paths paths = input_file_names(ext);
    paths.main_input = dir + "/" + paths.main_input;
    paths.bmns = dir + "/" + paths.bmns;
    paths.bdotn = dir + "/" + paths.bdotn;
    read_main_input(data, paths);
    read_bmns_file(data, paths.bmns);
    read_bdotn_file(data, paths.bdotn);
    if (data.w_bmax != 0.0 && run != "program")
      usage("w_bmax is not 0: the objective is not a least-squares sum");
  }
  prepare_solve(data);
  const least_squares p = weighted_rows(data, harmonic);

  run_setup s;
  s.harmonic = harmonic;
  s.program = run == "program";
  s.gradient = gradient;
  if (run == "analytic-unit") {
    std::vector<double> r(static_cast<std::size_t>(p.m)), x0(static_cast<std::size_t>(p.n), 0.0);
    s.scale = 1.0 / ls_objective(p, 1.0, x0.data(), nullptr, r);
  }

  if (!log_file.empty()) {
    open_unit(log_unit, log_file);
    s.major_print_level = log_major;
    s.minor_print_level = log_minor;
    min_time = 0.0;
  }
  const solve_result first = solve_once(s, data, p);
  if (!log_file.empty()) close_unit(log_unit);
  double total = first.seconds, obj_total = first.obj_seconds;
  int repeats = 1;
  while (total < min_time && repeats < 1000) {
    const solve_result again = solve_once(s, data, p);
    total += again.seconds;
    obj_total += again.obj_seconds;
    ++repeats;
  }

  std::vector<double> r(static_cast<std::size_t>(p.m));
  const double f = ls_objective(p, 1.0, first.x.data(), nullptr, r);
  std::string x = "[";
  for (std::size_t j = 0; j < first.x.size(); ++j) x += (j ? ", " : "") + number(first.x[j]);
  x += "]";
  std::printf(
      "{\"run\": \"%s\", \"n\": %d, \"m\": %d, \"code\": %d, \"obj_f\": %s, \"f\": %s, "
      "\"major_iter\": %d, \"minor_iter\": %d, \"obj_calls\": %d, \"grad_calls\": %d, "
      "\"seconds\": %s, \"obj_seconds\": %s, \"repeats\": %d, \"x\": %s}\n",
      run.c_str(), p.n, p.m, first.code, number(first.obj_f).c_str(), number(f).c_str(),
      first.major_iter, first.minor_iter, first.obj_calls, first.grad_calls,
      number(total / repeats).c_str(), number(obj_total / repeats).c_str(), repeats, x.c_str());
  return 0;
}
