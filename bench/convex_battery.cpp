// convex_battery: zol_nlp_sol on random convex problems with known optima
// (bench/convex_battery.hpp), or with --kind other on the battery of other
// kinds (degenerate, curved rows, linear elements by differences from far,
// warm starts with a huge factor, unbounded, badly scaled), counting its
// claims against the truth.
//
//   convex_battery [--kind convex|other] [--seed S] [--count N] [--list K]
//       runs problems 0 .. N-1 of seed S (default 1, 5000) and prints, per
//       group of problems: the claims of an optimum (codes 0 and 101) before
//       the check of a claimed optimum, genuine and wrong; the claims the
//       check refused, genuine (a false refusal) and wrong (caught); the
//       wrong claims that pass; the failures at a genuine optimum; the calls
//       of obj_fun. Then the first K cases (default 5) of each kind of error.
//   convex_battery [--kind K] [--seed S] --case I [--minor L]
//       problem I alone: its data, the solver's log (major print level 10,
//       QP print level L, default 0) and the judgement.
//   convex_battery [--kind K] --named
//       the named cases, one line each.
//   convex_battery [--kind K] --named-case NAME [--minor L]
//       one named case as --case does.
//
// The printout depends only on the kind, the seed and the count.

#include "bench/convex_battery.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "numlib/nlp/zol_nlp.hpp"

using namespace zol::battery;

namespace {

// Writes the reason and the three forms of the command line to stderr, then ends the program with
// status 2. Because it never returns, the value lambda in main can call it on a branch that yields
// no pointer.
[[noreturn]] void usage(const char* why) {
  std::fprintf(
      stderr,
      "convex_battery: %s\n"
      "usage: convex_battery [--kind convex|other] [--seed S] [--count N] [--list K]\n"
      "       convex_battery [--kind convex|other] [--seed S] --case I [--minor L]\n"
      "       convex_battery [--kind convex|other] --named | --named-case NAME [--minor L]\n",
      why);
  std::exit(2);
}

// The kinds of outcome.
enum class outcome {
  // The enumerators' order is the index into tally::count, which has six slots. Adding a kind of
  // outcome needs a larger array there as well.
  claim_genuine,    // 0 or 101 at a genuine optimum
  claim_wrong,      // 0 or 101 elsewhere: a wrong claim that passes
  refused_genuine,  // the check refused a genuine optimum
  refused_wrong,    // the check refused a wrong claim
  failure_genuine,  // another failure at a genuine optimum
  failure_other,    // another failure elsewhere
};

// A recorded refusal takes precedence over the code. A claim the check refused therefore counts
// only as refused, never as a claim. For example, code 0 with a refusal at a genuine point gives
// refused_genuine. With no refusal, a code that nlp_found_optimum accepts is a claim, and any
// other code is a failure.
outcome classify(const run_result& r, const verdict& v) {
  if (!r.refusal.empty()) return v.genuine ? outcome::refused_genuine : outcome::refused_wrong;
  if (zol::nlp_found_optimum(r.code))
    return v.genuine ? outcome::claim_genuine : outcome::claim_wrong;
  return v.genuine ? outcome::failure_genuine : outcome::failure_other;
}

const char* outcome_text(outcome o) {
  switch (o) {
    case outcome::claim_genuine:
      return "a claim at a genuine optimum";
    case outcome::claim_wrong:
      return "a WRONG CLAIM that passes";
    case outcome::refused_genuine:
      return "a FALSE REFUSAL of a genuine optimum";
    case outcome::refused_wrong:
      return "a wrong claim caught by the check";
    case outcome::failure_genuine:
      return "a failure at a genuine optimum";
    case outcome::failure_other:
      return "a failure";
  }
  // Not reached for any enumerator; it keeps every path returning a value.
  return "";
}

// The counts of one group. calls is a long long because it sums obj_fun calls over every run of
// the group, while calls_max keeps the single largest.
struct tally {
  int runs = 0;
  int count[6] = {};
  long long calls = 0;
  int calls_max = 0;

  void add(outcome o, int obj_calls) {
    ++runs;
    ++count[static_cast<int>(o)];
    calls += obj_calls;
    calls_max = std::max(calls_max, obj_calls);
  }
  int of(outcome o) const { return count[static_cast<int>(o)]; }
};

// The column widths here must match print_row's format. Each group of three columns is 6 + 7 + 6
// characters plus two spaces, which makes the 21-wide titles of the first line.
void print_header(const char* group) {
  std::printf("%-34s %5s | %21s | %21s | %7s | %14s | %13s\n", "", "", "claims before check",
              "refused by the check", "wrong", "other failures", "obj_fun calls");
  std::printf("%-34s %5s | %6s %7s %6s | %6s %7s %6s | %7s | %7s %6s | %7s %5s\n", group, "runs",
              "all", "genuine", "wrong", "all", "genuine", "wrong", "claims", "at opt", "else",
              "mean", "max");
}

// A refusal only ever follows a claim, so the claim columns include the refused ones. For example,
// 10 claim_genuine, 2 refused_genuine, 1 claim_wrong and 3 refused_wrong print as all 16, genuine
// 12, wrong 4, then refused 5 (2 genuine, 3 wrong) and 1 wrong claim passing.
void print_row(const std::string& name, const tally& t) {
  const int genuine = t.of(outcome::claim_genuine) + t.of(outcome::refused_genuine);
  const int wrong = t.of(outcome::claim_wrong) + t.of(outcome::refused_wrong);
  const int refused = t.of(outcome::refused_genuine) + t.of(outcome::refused_wrong);
  std::printf("%-34s %5d | %6d %7d %6d | %6d %7d %6d | %7d | %7d %6d | %7.1f %5d\n", name.c_str(),
              t.runs, genuine + wrong, genuine, wrong, refused, t.of(outcome::refused_genuine),
              t.of(outcome::refused_wrong), t.of(outcome::claim_wrong),
              t.of(outcome::failure_genuine), t.of(outcome::failure_other),
              t.runs > 0 ? static_cast<double>(t.calls) / t.runs : 0.0, t.calls_max);
}

// The groups of one table, in the order of their labels.
struct table {
  // Printed as the label column of the table's first header line.
  const char* title;
  // The print order. It starts as the preset labels, and any new label reaching operator[] is
  // appended at the end.
  std::vector<std::string> labels;
  std::function<std::string(const problem&)> label_of;
  std::map<std::string, tally> groups;

  // Registers the label on first use, so a group outside the preset order still prints, after the
  // preset ones. It then returns that group's tally, created empty by std::map if absent.
  tally& operator[](const std::string& label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    return groups[label];
  }
  void print() const {
    std::printf("\n");
    print_header(title);
    for (const std::string& label : labels) {
      const auto group = groups.find(label);
      // A preset label that no problem fell into prints as a row of zeros from a default tally.
      print_row(label, group != groups.end() ? group->second : tally{});
    }
  }
};

// The five decade groups of a unit, in increasing size, as scale_label names them. They are shared
// by the tables of the unit of x and the unit of f.
const std::vector<std::string> scale_order = {"1e-6..1e-4", "1e-3..1e-1", "1", "1e1..1e3",
                                              "1e4..1e6"};

// One line about a run.
std::string case_line(const problem& p, const run_result& r, const verdict& v) {
  // snprintf truncates anything beyond 399 characters. The temporary string built for the
  // infeasible case lives to the end of the full expression, so its c_str pointer stays valid
  // during the call.
  char text[400];
  std::snprintf(
      text, sizeof text, "code %3d  f %.10g  f* %.10g  f-f* %.3g (accuracy %.3g)%s%s%s", r.code,
      v.f, p.f_star, v.gap, v.accuracy,
      v.feasible ? "" : "  infeasible: ", v.feasible ? "" : v.worst.c_str(),
      v.feasible ? "" : (" at " + std::to_string(v.worst_ratio) + " x its allowance").c_str());
  return text;
}

// Writes four values per line; continuation lines are indented to line up under the first value.
void print_vector(const char* name, const std::vector<double>& v) {
  std::printf("  %-6s", name);
  for (std::size_t k = 0; k < v.size(); ++k)
    std::printf("%s% .6e", k % 4 == 0 && k > 0 ? "\n        " : " ", v[k]);
  std::printf("\n");
}

// A case in full: the data, the solver's log, the judgement.
void run_verbose(const problem& p, int minor) {
  std::printf("%s\n%s\n", p.family.c_str(), p.description.c_str());
  // A construction fault is reported, but the case still runs, so a faulty problem can be
  // inspected in full.
  const std::string fault = construction_fault(p);
  std::printf("construction: %s\n", fault.empty() ? "checked" : fault.c_str());
  print_vector("x0", p.x0);
  print_vector("xl", p.xl);
  print_vector("xu", p.xu);
  for (int i = 0; i < p.nlc; ++i) {
    std::vector<double> row(static_cast<std::size_t>(p.n));
    for (int j = 0; j < p.n; ++j)
      row[static_cast<std::size_t>(j)] = p.a[static_cast<std::size_t>(i + j * p.nlc)];
    std::printf("  linear row %d in [% .6e, % .6e]:\n", i + 1, p.ll[static_cast<std::size_t>(i)],
                p.lu[static_cast<std::size_t>(i)]);
    print_vector("a", row);
  }
  for (int i = 0; i < p.nnc; ++i)
    std::printf("  nonlinear row %d in [% .6e, % .6e]\n", i + 1, p.nl[static_cast<std::size_t>(i)],
                p.nu[static_cast<std::size_t>(i)]);
  print_vector("x*", p.x_star);
  print_vector("lambda", p.lambda_star);
  std::printf("  f* % .15e\n\n", p.f_star);
  run_options options;
  options.major_print_level = 10;
  options.minor_print_level = minor;
  const run_result r = run(p, options);
  // For a warm start the log of the limited first solve comes first, then the log of the judged
  // second solve.
  if (p.warm_after > 0) {
    std::printf("The first solve, limited to %d major iterations:\n", p.warm_after);
    std::fputs(r.first_log.c_str(), stdout);
    std::printf("\nThe warm start:\n");
  }
  std::fputs(r.log.c_str(), stdout);
  const verdict v = judge(p, r);
  std::printf("\n");
  print_vector("x", r.x);
  print_vector("grad", r.obj_grad);
  std::printf("%s\nobj_fun calls %d, con_fun calls %d, major iterations %d\n",
              case_line(p, r, v).c_str(), r.obj_calls, r.con_calls, r.major_iter);
  std::printf("verdict: %s\n", v.genuine ? "a genuine optimum" : "not a genuine optimum");
}

// With only null, every named case is solved and summarised. With a name, the first case whose
// family matches runs in full and the function returns.
int run_named(const std::vector<problem>& list, const char* only, int minor) {
  if (only == nullptr) std::printf("Named cases (%zu)\n", list.size());
  for (const problem& p : list) {
    if (only != nullptr) {
      if (p.family != only) continue;
      run_verbose(p, minor);
      return 0;
    }
    const run_result r = run(p);
    const verdict v = judge(p, r);
    std::printf("\n%s: %s\n  %s\n  %s", p.family.c_str(), p.description.c_str(),
                case_line(p, r, v).c_str(), outcome_text(classify(r, v)));
    // Only small problems get their point and gradient printed, to keep each case on a short line.
    if (p.n <= 3) {
      std::printf("; x");
      for (double xj : r.x) std::printf(" %.10g", xj);
      std::printf("; obj_grad");
      for (double gj : r.obj_grad) std::printf(" %.10g", gj);
    }
    std::printf("\n");
    if (!r.refusal.empty()) std::printf(" %s\n", r.refusal.c_str());
    const std::string fault = construction_fault(p);
    if (!fault.empty()) std::printf("  construction: %s\n", fault.c_str());
  }
  // The loop ends here with a name set only when no family matched, so usage exits with status 2.
  if (only != nullptr) usage("no such named case");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long seed = 1;
  int count = 5000;
  int list = 5;
  int one = -1;
  int minor = 0;
  bool named = false;
  bool other = false;
  const char* named_case = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // Consumes the next argument as this option's value by advancing k, so the loop skips it.
    auto value = [&]() -> const char* {
      if (k + 1 >= argc) usage(("missing value after " + arg).c_str());
      return argv[++k];
    };
    if (arg == "--kind") {
      const std::string kind = value();
      if (kind != "convex" && kind != "other") usage("the kind is convex or other");
      other = kind == "other";
    } else if (arg == "--seed")
      seed = std::strtoull(value(), nullptr, 10);
    else if (arg == "--count")
      count = std::atoi(value());
    else if (arg == "--list")
      list = std::atoi(value());
    else if (arg == "--case")
      one = std::atoi(value());
    else if (arg == "--minor")
      minor = std::atoi(value());
    else if (arg == "--named")
      named = true;
    else if (arg == "--named-case")
      named_case = value();
    else
      usage(("unknown argument " + arg).c_str());
  }
  // The named modes take precedence: with them, --seed, --count and --case are not used.
  if (named || named_case != nullptr)
    return run_named(other ? other_named_problems() : named_problems(), named_case, minor);
  // Both generators have the signature (seed, index) -> problem, so the rest of main runs either
  // battery.
  const auto make = other ? make_other_problem : make_problem;
  // A single case is made from (seed, one) alone, so it reproduces a line of the full run without
  // running the problems before it.
  if (one >= 0) {
    std::printf("seed %llu case %d: ", seed, one);
    run_verbose(make(seed, one), minor);
    return 0;
  }

  // The tables: the first is followed by the total.
  const std::vector<std::string> deriv_order = {
      "all supplied",       "gradient by differences",          "Jacobian by differences",
      "all by differences", "constant elements by differences", "some elements by differences"};
  // Each entry gives a table's title, its preset label order, the function that puts a problem in
  // a group, and an initially empty map of groups.
  std::vector<table> tables;
  if (other) {
    tables = {
        {"class", other_classes(), [](const problem& p) { return p.family; }, {}},
        {"derivatives", deriv_order, [](const problem& p) { return p.deriv_mode; }, {}},
        {"start",
         {"near", "far", "caller's warm start"},
         [](const problem& p) { return p.start; },
         {}},
        {"optim_tol",
         {"default", "1e-11..1e-5", "1e-4"},
         [](const problem& p) { return p.optimality; },
         {}},
        {"feasibility tolerances",
         {"default", "caller's own"},
         [](const problem& p) { return p.tolerances; },
         {}},
        {"inf_bound", {"default", "caller's"}, [](const problem& p) { return p.infinity; }, {}},
    };
  } else {
    tables = {
        {"objective family",
         {"quadratic", "exp-sum", "log-sum-exp"},
         [](const problem& p) { return p.family; },
         {}},
        {"unit of x", scale_order, [](const problem& p) { return p.x_scale; }, {}},
        {"unit of f", scale_order, [](const problem& p) { return p.f_scale; }, {}},
        {"derivatives", deriv_order, [](const problem& p) { return p.deriv_mode; }, {}},
        {"start", {"near", "far", "warm"}, [](const problem& p) { return p.start; }, {}},
        {"feasibility tolerances",
         {"default", "with the unit of x", "caller's own"},
         [](const problem& p) { return p.tolerances; },
         {}},
    };
  }
  tally total;
  struct listed {
    int index;
    std::string text;
  };
  std::map<outcome, std::vector<listed>> examples;
  std::vector<listed> faults;
  // A problem whose construction fails is listed but neither solved nor counted. Every table's
  // runs therefore exclude it, and it turns the exit status to 1.
  for (int i = 0; i < count; ++i) {
    const problem p = make(seed, i);
    if (std::string fault = construction_fault(p); !fault.empty()) {
      faults.push_back({i, fault});
      continue;
    }
    const run_result r = run(p);
    const verdict v = judge(p, r);
    const outcome o = classify(r, v);
    // Each run is added once to every table, so the runs of any one table's rows sum to
    // total.runs.
    for (table& t : tables) t[t.label_of(p)].add(o, r.obj_calls);
    total.add(o, r.obj_calls);
    std::vector<listed>& ex = examples[o];
    // Only the first `list` cases of each outcome are kept, in index order; --list 0 keeps none.
    if (static_cast<int>(ex.size()) < list) {
      std::string text = p.description + "\n      " + case_line(p, r, v);
      if (!r.refusal.empty()) text += "\n     " + r.refusal;
      ex.push_back({i, text});
    }
  }

  std::printf("%s: seed %llu, problems 0 .. %d\n\n%s\n",
              other ? "Battery of other kinds" : "Convex battery", seed, count - 1,
              judge_rule_text(other).c_str());
  std::printf("Construction checks failed: %zu\n", faults.size());
  for (const listed& f : faults) std::printf("  case %d: %s\n", f.index, f.text.c_str());
  std::printf(
      "\nColumns: the claims of an optimum (0, 101) the iterations made, at a genuine optimum\n"
      "and wrong; of those, the claims the check refused (\" XXX  Optimum not confirmed\"):\n"
      "genuine ones (false refusals, the error that must be 0) and wrong ones (caught); the\n"
      "wrong claims that pass; the other failures, at a genuine optimum and elsewhere; the\n"
      "calls of obj_fun per problem (both solves of a warm start).\n");
  for (const table& t : tables) {
    t.print();
    // The comparison is by address, so the total row follows only the first table.
    if (&t == &tables.front()) print_row("total", total);
  }

  const int genuine_claims = total.of(outcome::claim_genuine) + total.of(outcome::refused_genuine);
  const int wrong_claims = total.of(outcome::claim_wrong) + total.of(outcome::refused_wrong);
  // Returns 0 for an empty whole instead of dividing by zero.
  auto percent = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
  std::printf("\nGenuine optima claimed: %d; refused by the check: %d (%.2f%%).\n", genuine_claims,
              total.of(outcome::refused_genuine),
              percent(total.of(outcome::refused_genuine), genuine_claims));
  std::printf("Wrong claims: %d; caught by the check: %d (%.1f%%); still passing: %d.\n",
              wrong_claims, total.of(outcome::refused_wrong),
              percent(total.of(outcome::refused_wrong), wrong_claims),
              total.of(outcome::claim_wrong));

  // Four of the six outcomes are listed. Claims at a genuine optimum and failures elsewhere get no
  // examples printed, though their cases are still collected.
  const struct {
    outcome o;
    const char* title;
  } kinds[] = {
      {outcome::refused_genuine, "False refusals: a genuine optimum refused by the check"},
      {outcome::claim_wrong, "Wrong claims that pass"},
      {outcome::refused_wrong, "Wrong claims the check caught"},
      {outcome::failure_genuine, "Failures at a genuine optimum"},
  };
  for (const auto& kind : kinds) {
    std::printf("\n%s: %d", kind.title, total.of(kind.o));
    // std::map's operator[] inserts an empty list for an outcome with no case, which then prints
    // only the count.
    const std::vector<listed>& ex = examples[kind.o];
    if (!ex.empty())
      std::printf(" (the first %zu; replay one with%s --seed %llu --case I)", ex.size(),
                  other ? " --kind other" : "", seed);
    std::printf("\n");
    for (const listed& e : ex) std::printf("  case %d: %s\n", e.index, e.text.c_str());
  }
  // Any failed construction makes the status 1, even though every solvable problem ran.
  return faults.empty() ? 0 : 1;
}
