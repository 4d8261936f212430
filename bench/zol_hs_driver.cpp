// zol_hs_driver: the validation problems through zol_nlp_sol, for the
// solver benchmark (bench/bench_solvers.py).
//
//   zol_hs_driver [--mode analytic|differences|both] [--min-time SECONDS]
//                 [NAME ...]
//
// Runs each named problem (HS071 ...; all when none is named) in the chosen
// derivative mode(s) exactly as the validation runner does, with the
// solver's log switched off (the peers print nothing either), and writes one
// line per problem and mode on standard output: a JSON object with the
// reported code and report, the returned point, the objective there, its
// gap to f*, the largest violation, whether the optimum (or the problem's
// documented other solution) was reached, evaluation and iteration counts
// and the wall time of one solve. The solve is repeated until --min-time
// seconds have passed (at most 1000 times) and the mean time is reported;
// everything else comes from the first solve.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/validation/hs_run.hpp"

using namespace zol::validation;

namespace {

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

void write_result(const hs_problem& p, hs_mode mode, const hs_run_result& r, int repeats,
                  double seconds) {
  // The report without its banner, procedure and execution lines.
  std::string report;
  for (std::size_t i = 2; i + 1 < r.report.size(); ++i)
    report += (report.empty() ? "" : " / ") + r.report[i];
  std::string x = "[";
  for (std::size_t j = 0; j < r.x.size(); ++j) x += (j ? ", " : "") + number(r.x[j]);
  x += "]";
  std::printf(
      "{\"problem\": %s, \"number\": %d, \"n\": %d, \"kind\": %s, \"mode\": %s, \"code\": %d, "
      "\"report\": %s, \"f\": %s, \"obj_f\": %s, \"gap\": %s, \"violation\": %s, "
      "\"reached\": %s, \"other_reached\": %s, \"obj_calls\": %d, \"con_calls\": %d, "
      "\"major_iter\": %d, \"minor_iter\": %d, \"seconds\": %s, \"repeats\": %d, "
      "\"x\": %s}\n",
      quoted(p.name()).c_str(), p.number, p.n, quoted(p.kind()).c_str(),
      quoted(mode_name(mode)).c_str(), r.code, quoted(report).c_str(), number(r.f).c_str(),
      number(r.obj_f).c_str(), number(r.gap).c_str(), number(r.violation).c_str(),
      r.reached ? "true" : "false", r.other_reached ? "true" : "false", r.obj_calls,
      r.con_calls, r.major_iter, r.minor_iter, number(seconds).c_str(), repeats, x.c_str());
  std::fflush(stdout);
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: zol_hs_driver [--mode analytic|differences|both] [--min-time SECONDS] "
               "[NAME ...]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<hs_mode> modes = {hs_mode::analytic};
  double min_time = 0.0;
  std::set<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      const std::string m = argv[++i];
      if (m == "analytic") modes = {hs_mode::analytic};
      else if (m == "differences") modes = {hs_mode::differences};
      else if (m == "both") modes = {hs_mode::analytic, hs_mode::differences};
      else usage();
    } else if (arg == "--min-time" && i + 1 < argc) {
      min_time = std::atof(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      usage();
    } else {
      names.insert(arg);
    }
  }

  int found = 0;
  for (const hs_problem& p : hs_problems()) {
    if (!names.empty() && names.count(p.name()) == 0) continue;
    ++found;
    for (hs_mode mode : modes) {
      const hs_run_result first = hs_run(p, mode, false);
      double total = first.seconds;
      int repeats = 1;
      while (total < min_time && repeats < 1000) {
        total += hs_run(p, mode, false).seconds;
        ++repeats;
      }
      write_result(p, mode, first, repeats, total / repeats);
    }
  }
  if (found != static_cast<int>(names.size()) && !names.empty()) {
    std::fprintf(stderr, "zol_hs_driver: some names are not in the table\n");
    return 2;
  }
  return 0;
}
