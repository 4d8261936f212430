// The control record: its defaults and the check of its fields.

#include "numlib/nlp/nlp_cntrl.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/zol_init.hpp"

namespace zol {

// Every field gets a value, so defaults left over from an earlier use of the record are
// overwritten. The three tolerances depend on eps: with eps = 2^-52 (about 2.22e-16), fun_prec is
// about 8.1e-15 and optim_tol = eps^0.72 is about 5.4e-12. Both pass the checks below.
void zol_nlp_cntrl_init(nlp_cntrl& control) {
  // The three tolerance defaults are powers of eps, computed here.
  const double fun_prec = std::pow(nlp_cntrl_eps, 0.9);

  control.list = 1;
  control.unit = 6;
  control.lt80_char = 1;
  control.major_print_level = 10;
  control.minor_print_level = 0;
  control.initial_x = 0;
  control.cheap_test = 1;
  control.obj_verify = 1;
  control.start_obj_check = 1;
  // Left unset, so the range check skips it; per the header, the gradient check then runs to the
  // last variable, n.
  control.stop_obj_check = int_not_set;
  control.con_verify = 1;
  control.start_con_check = 1;
  control.stop_con_check = int_not_set;
  // The not-set values of the difference intervals are let through by reject_field, which passes
  // may_be_unset = true for them.
  control.cent_diff_int = real_not_set;
  control.diff_int = real_not_set;
  control.major_iter_lim = int_not_set;
  control.minor_iter_lim = int_not_set;
  control.inf_bound = 9.9999e19;
  control.inf_step = real_not_set;
  // sqrt(eps) is about 1.49e-8, inside the accepted range eps <= value < 1. This field may not be
  // left unset.
  control.lin_feas_tol = std::sqrt(nlp_cntrl_eps);
  control.nlin_feas_tol = real_not_set;
  control.crash_tol = 0.01;
  control.fun_prec = fun_prec;
  control.optim_tol = std::pow(fun_prec, 0.8);
  control.linesearch_tol = 0.9;
  control.step_limit = 2.0;
  control.hessian = 1;
  // zol_nlp_sol rejects a record whose marker fails zol_initialized, so a record built without
  // this call is refused before any check.
  control.marker = init_marker;
}

namespace {

// Outcome of one range test: the value passes, or it is below the range (or
// not a number), or above it.
enum class range { inside, too_small, too_large };

// lo <= v <= hi, written so that a NaN counts as too small.
range closed(double v, double lo, double hi) {
  // The negated test makes a NaN fail the comparison and count as too small, so closed(NaN, 0, 1)
  // gives too_small rather than inside.
  if (!(v >= lo)) return range::too_small;
  if (!(v <= hi)) return range::too_large;
  return range::inside;
}

// lo <= v < hi, a NaN counting as too small.
range half_open(double v, double lo, double hi) {
  if (!(v >= lo)) return range::too_small;
  // The upper end is excluded: half_open(1.0, eps, 1.0) gives too_large.
  if (!(v < hi)) return range::too_large;
  return range::inside;
}

// The report of a rejected field: "control%<field> = value" and the message
// of the wording that applies.
class field_report {
 public:
  // Only a reference is kept, so the lib_error must outlive the report object.
  explicit field_report(lib_error& work) : work_(work) {}

  void integer(std::string_view field, int value, std::string_view text) {
    err_int_value_line(name(field), value, work_, text);
  }
  void integer(std::string_view field, int value, const err_lines& texts) {
    err_int_value_lines(name(field), value, work_, texts);
  }
  void real(std::string_view field, double value, std::string_view text) {
    err_real_value_line(name(field), value, work_, text);
  }
  void real(std::string_view field, double value, const err_lines& texts) {
    err_real_value_lines(name(field), value, work_, texts);
  }

 private:
  // Builds the displayed name, e.g. "unit" becomes "control%unit".
  static std::string name(std::string_view field) { return "control%" + std::string(field); }
  lib_error& work_;
};

// "control%<field> = value" as a message line of its own.
std::string int_line(std::string_view field, int value) {
  // The integer is formatted by fmt_i with width 11. The result is used as a second message line
  // naming the field that the rejected one was compared with.
  return "control%" + std::string(field) + " = " + fmt_i(value, 11);
}
std::string real_line(std::string_view field, double value) {
  return "control%" + std::string(field) + " = " + fmt_report_real(value);
}

// The two wordings of a range test.
struct wordings {
  std::string_view too_small;
  std::string_view too_large;
};

// Runs the tests in order; true at the first rejected field, which has then
// been reported into `work`.
bool reject_field(int n, const nlp_cntrl& c, lib_error& work) {
  // Every report goes into `work`. The function stops at the first rejection, so at most one field
  // is reported.
  field_report report(work);
  const double eps = nlp_cntrl_eps;

  // An integer field within 1..n.
  auto in_variables = [&](std::string_view field, int value, const wordings& w) {
    // The integers are compared as doubles. If n < 1, every value is too small or too large, so
    // the check always rejects.
    const range r = closed(value, 1, n);
    if (r == range::inside) return false;
    // The wording that names the violated side first is chosen. Example: start_obj_check = 7 with
    // n = 5 gives "must be <= SIZE(x) and >= 1."
    report.integer(field, value, r == range::too_small ? w.too_small : w.too_large);
    return true;
  };
  // A real field within eps <= value < 1 (or not set, when allowed).
  auto below_one = [&](std::string_view field, double value, bool may_be_unset,
                       const wordings& w) {
    // real_not_set is negative, so without this exemption an unset field would be reported as too
    // small.
    if (may_be_unset && value == real_not_set) return false;
    const range r = half_open(value, eps, 1.0);
    if (r == range::inside) return false;
    report.real(field, value, r == range::too_small ? w.too_small : w.too_large);
    return true;
  };

  // 1. The unit.
  if (!unit_valid(c.unit)) {
    // The unit is tested first, before any range check.
    report.integer(
        "unit", c.unit,
        "control%unit is non-positive, not connected or write is not an allowed action.");
    return true;
  }

  // 2-4. The range of the gradient check.
  if (in_variables("start_obj_check", c.start_obj_check,
                   {"control%start_obj_check must be >= 1 and <= SIZE(x).",
                    "control%start_obj_check must be <= SIZE(x) and >= 1."}))
    return true;
  // The range check of the stop field runs only when it is set.
  if (c.stop_obj_check != int_not_set &&
      in_variables("stop_obj_check", c.stop_obj_check,
                   {"control%stop_obj_check must be >= 1 and <= SIZE(x).",
                    "control%stop_obj_check must be <= SIZE(x) and >= 1."}))
    return true;
  // The order is compared only when stop is set. Example: start = 4, stop = 2 rejects
  // start_obj_check, with a second line showing stop_obj_check = 2.
  if (c.stop_obj_check != int_not_set && c.start_obj_check > c.stop_obj_check) {
    report.integer("start_obj_check", c.start_obj_check,
                   err_lines{"control%start_obj_check must be <= control%stop_obj_check.",
                             int_line("stop_obj_check", c.stop_obj_check)});
    return true;
  }

  // 5-7. The range of the Jacobian check.
  if (in_variables("start_con_check", c.start_con_check,
                   {"control%start_con_check must be >= 1 and <= SIZE(x).",
                    "control%start_con_check must be <= SIZE(x) and >= 1."}))
    return true;
  if (c.stop_con_check != int_not_set &&
      in_variables("stop_con_check", c.stop_con_check,
                   {"control%stop_con_check must be >= 1 and <= SIZE(x).",
                    "control%stop_con_check must be <= SIZE(x) and >= 1."}))
    return true;
  if (c.stop_con_check != int_not_set && c.start_con_check > c.stop_con_check) {
    report.integer("start_con_check", c.start_con_check,
                   err_lines{"control%start_con_check must be <= control%stop_con_check.",
                             int_line("stop_con_check", c.stop_con_check)});
    return true;
  }

  // 8-9. Difference intervals.
  if (below_one("diff_int", c.diff_int, true,
                {"control%diff_int must be >= EPSILON(1.0) and < 1.",
                 "control%diff_int must be < 1 and >= EPSILON(1.0)."}))
    return true;
  if (below_one("cent_diff_int", c.cent_diff_int, true,
                {"control%cent_diff_int must be >= EPSILON(1.0) and < 1.",
                 "control%cent_diff_int must be < 1 and >= EPSILON(1.0)."}))
    return true;

  // 10-11. Iteration limits.
  if (c.major_iter_lim != int_not_set && c.major_iter_lim < 0) {
    // A major limit of 0 is accepted; the minor limit must be at least 1.
    report.integer("major_iter_lim", c.major_iter_lim, "control%major_iter_lim must be >= 0.");
    return true;
  }
  if (c.minor_iter_lim != int_not_set && c.minor_iter_lim < 1) {
    report.integer("minor_iter_lim", c.minor_iter_lim, "control%minor_iter_lim must be >= 1.");
    return true;
  }

  // 12-13. Infinite bound and step.
  if (!(c.inf_bound > 0.0)) {
    report.real("inf_bound", c.inf_bound, "control%inf_bound must be > 0.");
    return true;
  }
  // When set, inf_step must be at least inf_bound; a NaN inf_step fails this comparison and is
  // reported.
  if (c.inf_step != real_not_set && !(c.inf_step >= c.inf_bound)) {
    report.real("inf_step", c.inf_step,
                err_lines{"control%inf_step must be >= control%inf_bound.",
                          real_line("inf_bound", c.inf_bound)});
    return true;
  }

  // 14-15. Feasibility tolerances.
  if (below_one("lin_feas_tol", c.lin_feas_tol, false,
                {"control%lin_feas_tol must be >= EPSILON(1.0) and < 1.",
                 "control%lin_feas_tol must be < 1 and >= EPSILON(1.0)."}))
    return true;
  if (below_one("nlin_feas_tol", c.nlin_feas_tol, true,
                {"control%nlin_feas_tol must be >= EPSILON(1.0) and < 1.",
                 "control%nlin_feas_tol must be < 1 and >= EPSILON(1.0)."}))
    return true;

  // 16. Crash tolerance.
  if (const range r = closed(c.crash_tol, 0.0, 1.0); r != range::inside) {
    report.real("crash_tol", c.crash_tol,
                r == range::too_small ? "control%crash_tol must be >= 0 and <= 1."
                                      : "control%crash_tol must be <= 1 and >= 0.");
    return true;
  }

  // 17-18. Function precision and optimality tolerance.
  if (below_one("fun_prec", c.fun_prec, false,
                {"control%fun_prec must be >= EPSILON(1.0) and < 1.",
                 "control%fun_prec must be < 1 and >= EPSILON(1.0)."}))
    return true;
  // The lower bound here is fun_prec, which was already accepted above. With the defaults, 5.4e-12
  // >= 8.1e-15 < 1, so the test passes. A second line shows fun_prec.
  if (const range r = half_open(c.optim_tol, c.fun_prec, 1.0); r != range::inside) {
    report.real("optim_tol", c.optim_tol,
                err_lines{r == range::too_small
                              ? "control%optim_tol must be >= control%fun_prec and < 1."
                              : "control%optim_tol must be < 1 and >= control%fun_prec.",
                          real_line("fun_prec", c.fun_prec)});
    return true;
  }

  // 19-20. Line search.
  if (const range r = half_open(c.linesearch_tol, 0.0, 1.0); r != range::inside) {
    report.real("linesearch_tol", c.linesearch_tol,
                r == range::too_small ? "control%linesearch_tol must be >= 0 and < 1."
                                      : "control%linesearch_tol must be < 1 and >= 0.");
    return true;
  }
  if (!(c.step_limit > 0.0)) {
    report.real("step_limit", c.step_limit, "control%step_limit must be > 0.");
    return true;
  }
  // Reached only when every test passed, with nothing written to `work`.
  return false;
}

}  // namespace

// The fields are checked for a problem of n variables, and the outcome reaches the caller only
// through `error`.
void nlp_cntrl_check(int n, const nlp_cntrl& control, lib_error& error) {
  lib_error work;
  // `work` is opened under the caller's `error`, so the report carries this routine's name.
  err_begin("nlp_cntrl_check", "", work, &error);
  // The boolean is not needed: the report, if any, is already in `work`.
  reject_field(n, control, work);
  // Closes `work` into `error`. The caller then reads error.level, which is 3 when a field was
  // rejected.
  err_finish(work, &error);
}

}  // namespace zol
