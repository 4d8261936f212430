// Option translation of the SQP core and the "Parameters" listing.

#include "numlib/nlp/sqp_options.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// A default iteration limit from its formula in the sizes, at least
// iter_lim_floor and at most what an int holds.
int default_iter_lim(long long formula) {
  return static_cast<int>(std::clamp<long long>(formula, iter_lim_floor,
                                                std::numeric_limits<int>::max()));
}

// Width of a listing label (padded with dots) and of its value; two items
// on a line are separated by five blanks.
constexpr std::size_t label_width = 23;
constexpr int value_width = 10;
const std::string item_gap(5, ' ');

std::string label(std::string_view text, std::size_t width = label_width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), '.');
  return s;
}

std::string item(std::string_view name, long long value, std::size_t width = label_width) {
  return label(name, width) + fmt_i(value, value_width);
}

std::string item(std::string_view name, double value, std::size_t width = label_width) {
  return label(name, width) + fmt_e(value, value_width, 2);
}

std::string item_logical(std::string_view name, bool value) {
  const std::string text = value ? ".true." : ".false.";
  return label(name) + std::string(value_width - text.size(), ' ') + text;
}

std::string pair(const std::string& left, const std::string& right) {
  return left + item_gap + right;
}

// The records of the listing, for the records as sqp_options leaves them.
std::vector<std::string> options_listing(int num_lin_con, int num_nlin_con, bool cold_start,
                                         bool obj_deriv, bool con_deriv,
                                         const nlp_cntrl& control, const solver_state& state,
                                         const qp_options& qp, const nlp_options& opts) {
  std::vector<std::string> out;
  out.emplace_back();
  out.emplace_back("Parameters");
  out.emplace_back("----------");
  out.emplace_back();
  out.push_back(pair(item_logical("list", true), item_logical("lt80_char", control.lt80_char)));
  out.push_back(item("unit", static_cast<long long>(state.unit)));
  out.emplace_back();
  out.push_back(pair(item("linear constraints", static_cast<long long>(num_lin_con)),
                     item("variables", static_cast<long long>(opts.n))));
  out.push_back(item("nonlinear constraints", static_cast<long long>(num_nlin_con)));
  out.emplace_back();
  out.push_back(pair(item("inf_bound", qp.inf_bound), item_logical("cold_start", cold_start)));
  out.push_back(pair(item("inf_step", qp.inf_step), item("eps (machine precision)", sqp_eps)));
  out.push_back(pair(item("step_limit", opts.step_limit),
                     item_logical("hessian", control.hessian != 0)));
  out.emplace_back();
  out.push_back(pair(item("major_print_level", static_cast<long long>(opts.major_print_level)),
                     item("minor_print_level", static_cast<long long>(qp.minor_print_level))));
  out.push_back(pair(item("major_iter_lim", static_cast<long long>(opts.major_iter_lim)),
                     item("minor_iter_lim", static_cast<long long>(qp.minor_iter_lim))));
  out.emplace_back();

  // Tolerances: the lines depend on which kinds of general constraints exist.
  const std::string lin_feas = item("lin_feas_tol", qp.lin_feas_tol);
  const std::string crash = item("crash_tol", qp.crash_tol);
  const std::string nlin_feas = item("nlin_feas_tol", opts.nlin_feas_tol);
  const std::string optim = item("optim_tol", opts.optim_tol);
  const std::string linesearch = item("linesearch_tol", opts.linesearch_tol);
  const std::string fun_prec = item("fun_prec", opts.fun_prec);
  if (num_lin_con > 0 && num_nlin_con > 0) {
    out.push_back(pair(lin_feas, crash));
    out.push_back(pair(nlin_feas, optim));
    out.push_back(pair(linesearch, fun_prec));
  } else if (num_lin_con > 0) {
    out.push_back(pair(lin_feas, crash));
    out.push_back(pair(linesearch, fun_prec));
    out.push_back(optim);
  } else if (num_nlin_con > 0) {
    out.push_back(pair(nlin_feas, optim));
    out.push_back(pair(linesearch, fun_prec));
    out.push_back(crash);
  } else {
    out.push_back(pair(linesearch, fun_prec));
    out.push_back(pair(optim, crash));
  }

  out.emplace_back();
  out.push_back(pair(item_logical("obj_deriv", obj_deriv), item_logical("con_deriv", con_deriv)));

  // Verification.
  const std::string initial_x = item_logical("initial_x", control.initial_x != 0);
  const std::string obj_range =
      pair(item("start_obj_check", static_cast<long long>(opts.start_obj_check)),
           item("stop_obj_check", static_cast<long long>(opts.stop_obj_check)));
  const std::string con_range =
      pair(item("start_con_check", static_cast<long long>(opts.start_con_check)),
           item("stop_con_check", static_cast<long long>(opts.stop_con_check)));
  if (control.cheap_test != 0) {
    out.push_back(pair(item_logical("cheap_test", true), initial_x));
  } else {
    out.push_back(pair(item_logical("obj_verify", control.obj_verify != 0),
                       item_logical("con_verify", control.con_verify != 0)));
    out.push_back(pair(item_logical("cheap_test", false), initial_x));
    if (control.obj_verify != 0) {
      out.emplace_back();
      out.push_back(obj_range);
      if (control.con_verify != 0) out.push_back(con_range);
    } else if (control.con_verify != 0) {
      out.emplace_back();
      out.push_back(con_range);
    }
  }

  // Difference intervals, when some derivative is missing. The label of
  // diff_int is padded to 24 characters, one more than every other label.
  if (opts.deriv_level < 3) {
    out.emplace_back();
    if (opts.diff_int_given == 0) {
      out.emplace_back("Difference intervals to be computed.");
    } else {
      out.push_back(pair(item("diff_int", opts.diff_int, label_width + 1),
                         item("cent_diff_int", opts.cent_diff_int)));
    }
  }
  return out;
}

}  // namespace

void sqp_options(int n, int num_lin_con, int num_nlin_con, bool cold_start, bool obj_deriv,
                 bool con_deriv, const nlp_cntrl& control, solver_state& state, qp_options& qp,
                 nlp_options& opts) {
  const int ntot = n + num_lin_con + num_nlin_con;

  // 1. Hessian condition limit.
  const double hess_cond_max =
      std::max(hess_cond_floor, 1.0 / (static_cast<double>(n) * sqp_eps_100));

  // 2-4. Print levels, units, warm start.
  opts.major_print_level = control.major_print_level;
  qp.minor_print_level = control.minor_print_level;
  qp.unit = state.unit;
  state.summary_unit = state.unit;
  state.print_unit = control.lt80_char != 0 ? -1 : state.unit;
  qp.warm_start = cold_start ? 0 : 1;

  // 5-6. Derivative level and the Hessian option.
  opts.deriv_level = 3 - (obj_deriv ? 0 : 1) - (con_deriv ? 0 : 2);
  opts.hessian = control.hessian != 0 ? 1 : 0;

  // 7-9. Iteration limits and n.
  opts.major_iter_lim = control.major_iter_lim != int_not_set
                            ? control.major_iter_lim
                            : default_iter_lim(3LL * (n + num_lin_con) + 10LL * num_nlin_con);
  qp.minor_iter_lim =
      control.minor_iter_lim != int_not_set ? control.minor_iter_lim : default_iter_lim(3LL * ntot);
  opts.n = n;

  // 10. Check ranges over the variables.
  const int start_obj_check = control.start_obj_check;
  const int stop_obj_check = control.stop_obj_check != int_not_set ? control.stop_obj_check : n;
  const int start_con_check = control.start_con_check;
  const int stop_con_check = control.stop_con_check != int_not_set ? control.stop_con_check : n;

  // 11. Verification level.
  int verify_level = 0;
  if (control.cheap_test == 0) {
    const bool obj = control.obj_verify != 0;
    const bool con = control.con_verify != 0;
    verify_level = obj ? (con ? 3 : 1) : (con ? 2 : -1);
  }
  if (control.initial_x != 0 && verify_level >= 0) verify_level += 10;
  opts.verify_level = verify_level;

  // 12. Tolerances handed over as given.
  qp.crash_tol = control.crash_tol;
  qp.lin_feas_tol = control.lin_feas_tol;
  opts.fun_prec = control.fun_prec;

  // 13-14. Difference intervals. A central interval goes to its default
  // only when the forward one was given; otherwise both are computed later.
  opts.diff_int = control.diff_int;
  opts.diff_int_given = control.diff_int == real_not_set ? 0 : 1;
  opts.cent_diff_int = control.cent_diff_int;
  if (opts.diff_int_given == 1 && (opts.cent_diff_int < sqp_eps || opts.cent_diff_int >= 1.0)) {
    opts.cent_diff_int = std::pow(opts.fun_prec, 0.33);
  }

  // 15-16. Infinite bound and step, line-search options, condition limit.
  qp.inf_bound = control.inf_bound;
  qp.inf_step = control.inf_step != real_not_set ? control.inf_step
                                                 : std::max(control.inf_bound, inf_step_floor);
  opts.step_limit = control.step_limit;
  opts.linesearch_tol = control.linesearch_tol;
  opts.optim_tol = control.optim_tol;
  opts.hess_cond_max = hess_cond_max;

  // 17. Nonlinear feasibility tolerance.
  if (control.nlin_feas_tol != real_not_set) {
    opts.nlin_feas_tol = control.nlin_feas_tol;
  } else {
    opts.nlin_feas_tol = opts.deriv_level >= 2 ? nlin_feas_tol_jac : nlin_feas_tol_no_jac;
  }

  // 18-19. Feasibility-phase limit and the check ranges.
  qp.feas_iter_lim = default_iter_lim(3LL * ntot);
  opts.start_obj_check = start_obj_check;
  opts.stop_obj_check = stop_obj_check;
  opts.start_con_check = start_con_check;
  opts.stop_con_check = stop_con_check;

  // 20. The listing, on the control record's unit whatever lt80_char says.
  if (control.list != 0) {
    put_records(state.unit, options_listing(num_lin_con, num_nlin_con, cold_start, obj_deriv,
                                            con_deriv, control, state, qp, opts));
  }
}

}  // namespace zol
