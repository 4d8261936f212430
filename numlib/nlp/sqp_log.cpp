// The major-iteration log and the violation measure.

#include "numlib/nlp/sqp_log.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Counts in log columns are shown modulo 1000.
constexpr int log_count_mod = 1000;

// Print levels of the log: lines, listings, factor diagonals.
constexpr int level_lines = 5;
constexpr int level_listing = 20;
constexpr int level_diagonals = 30;

// Values and pairs per line of the listings.
constexpr int per_line = 5;

std::string e8(double v) { return fmt_e(v, 8, 1); }
std::string e15(double v) { return fmt_e(v, 15, 6); }
std::string e16(double v) { return fmt_e(v, 16, 8); }
std::string i5(long long v) { return fmt_i(v, 5); }
char letter(bool v) { return v ? 'T' : 'F'; }

// The full line: Maj, Mnr, Step, Nfun, Merit Function or Objective, Norm Gz,
// (Violtn), Nz, Bnd, Lin, (Nln, Penalty), Cond H, Cond Hz, Cond T, Conv,
// flags; the bracketed columns only with nonlinear constraints.
std::string full_line(const major_log_line& l, const major_flags& flags, int n, bool nlin,
                      const nlp_options& opts) {
  std::string s = i5(l.iter % log_count_mod) + i5(l.minor_iter % log_count_mod) + e8(l.alfa) +
                  i5(l.nfun % log_count_mod) + e16(l.merit) + e8(l.norm_gz);
  if (nlin) s += e8(l.viol_norm);
  s += i5(l.nz % log_count_mod) + i5(n - l.nfree) + i5(l.lin_active);
  if (nlin) s += i5(l.nlin_active) + e8(opts.penalty_norm * opts.penalty_scale);
  s += e8(l.cond_h) + e8(l.cond_hz) + e8(l.cond_t);
  // Conv: tiny step, good reduced gradient, feasible.
  s += ' ';
  s += letter(l.tiny_step);
  s += ' ';
  s += letter(l.good_gz);
  s += letter(l.feasible);
  s += flags.view();
  return s;
}

// The short line: Maj, Mnr, Step, Merit Function or Objective, Norm Gz,
// (Violtn), Cond Hz, two blanks, flags.
std::string short_line(const major_log_line& l, const major_flags& flags, bool nlin) {
  std::string s = i5(l.iter % log_count_mod) + i5(l.minor_iter % log_count_mod) + e8(l.alfa) +
                  fmt_e(l.merit, 15, 6) + e8(l.norm_gz);
  if (nlin) s += e8(l.viol_norm);
  s += e8(l.cond_hz) + "  ";
  s += flags.view();
  return s;
}

void put_heading(int unit, std::string_view heading) {
  put_record(unit, "");
  put_record(unit, "");
  put_record(unit, heading);
}

// Lines of up to five pairs (value E15, state I4), each starting with one
// blank: the values v(1 .. v.size()) with the states from istate(first).
void put_value_states(int unit, const_vector_view v, vec_view<const int> istate, int first) {
  std::string s;
  for (int k = 1; k <= v.size(); ++k) {
    s += e15(v(k)) + fmt_i(istate(first + k - 1), 4);
    if (k % per_line == 0 || k == v.size()) {
      put_record(unit, " " + s);
      s.clear();
    }
  }
}

// Lines of up to five values E15.
void put_values(int unit, const std::vector<double>& v) {
  std::string s;
  for (std::size_t k = 1; k <= v.size(); ++k) {
    s += e15(v[k - 1]);
    if (k % per_line == 0 || k == v.size()) {
      put_record(unit, s);
      s.clear();
    }
  }
}

// The listing after the full line at print level 20 and above.
void put_listing(const major_log_line& l, int major_print_level, int n, int num_lin_con,
                 int num_nlin_con, vec_view<const int> istate, const_vector_view lin_ax,
                 const_vector_view con_f, const_matrix_view r, const_matrix_view t,
                 const_vector_view nlin_viol, const_vector_view x, int unit) {
  std::string values = " Nonlinear objective value = " + e15(l.obj_f);
  if (num_nlin_con > 0) {
    const double viol = blas::dnrm2(num_nlin_con, nlin_viol.data(), nlin_viol.inc());
    values += "   Norm of the nonlinear constraint violations = " + e15(viol);
  }
  put_record(unit, "");
  put_record(unit, values);

  put_record(unit, "");
  put_record(unit, " Values of the constraints and their predicted status");
  put_record(unit, " " + std::string(52, '-'));
  put_record(unit, "");
  put_record(unit, " Variables                  ");
  put_value_states(unit, x.sub(1, n), istate, 1);
  if (num_lin_con > 0) {
    put_record(unit, "");
    put_record(unit, " General linear constraints ");
    put_value_states(unit, lin_ax.sub(1, num_lin_con), istate, n + 1);
  }
  if (num_nlin_con > 0) {
    put_record(unit, "");
    put_record(unit, " Nonlinear constraints      ");
    put_value_states(unit, con_f.sub(1, num_nlin_con), istate, n + num_lin_con + 1);
  }

  if (major_print_level < level_diagonals) return;
  if (l.nactive > 0) {
    // T is reverse-triangular: its diagonal runs from (nactive, nz + 1) up
    // to (1, nz + nactive).
    std::vector<double> diag;
    for (int k = 1; k <= l.nactive; ++k) diag.push_back(t(l.nactive - k + 1, l.nz + k));
    put_record(unit, "");
    put_record(unit, " Diagonals of  T  =         ");
    put_values(unit, diag);
  }
  std::vector<double> diag;
  for (int j = 1; j <= n; ++j) diag.push_back(r(j, j));
  put_record(unit, "");
  put_record(unit, " Diagonals of  R  =         ");
  put_values(unit, diag);
}

}  // namespace

void sqp_log(const major_log_line& line, major_flags& flags, int major_print_level,
             int minor_print_level, int n, int num_lin_con, int num_nlin_con,
             vec_view<const int> istate, const_vector_view lin_ax, const_vector_view con_f,
             const_matrix_view r, const_matrix_view t, const_vector_view nlin_viol,
             const_vector_view x, solver_state& state, const nlp_options& opts) {
  const bool nlin = num_nlin_con > 0;
  const int print_unit = state.print_unit;
  const int summary_unit = state.summary_unit;
  const bool listing = major_print_level >= level_listing && print_unit >= 0;

  // 1. Title of the iteration.
  if (listing) {
    put_record(print_unit, "");
    put_record(print_unit, "");
    put_record(print_unit, " Major iteration" + i5(line.iter));
    put_record(print_unit, " " + std::string(20, '='));
  }

  // 2. The lines with their headings, then the listing.
  if (major_print_level >= level_lines) {
    const bool first_line = line.iter == line.iter_entry;
    if (print_unit >= 0) {
      if (minor_print_level > 0 || first_line || major_print_level >= level_listing ||
          state.print_lines >= log_lines_head_repeat) {
        put_heading(print_unit, nlin ? major_head_full_nlin : major_head_full);
        state.print_lines = 0;
      }
      put_record(print_unit, full_line(line, flags, n, nlin, opts));
      ++state.print_lines;
    }
    if (summary_unit >= 0 && summary_unit != print_unit) {
      if (minor_print_level > 0 || first_line || state.summary_lines >= log_lines_head_repeat) {
        put_heading(summary_unit, nlin ? major_head_short_nlin : major_head_short);
        state.summary_lines = 0;
      }
      put_record(summary_unit, short_line(line, flags, nlin));
      ++state.summary_lines;
    }
    if (listing) {
      put_listing(line, major_print_level, n, num_lin_con, num_nlin_con, istate, lin_ax, con_f,
                  r, t, nlin_viol, x, print_unit);
    }
  }

  // 3. Closing rule.
  if (listing) {
    put_record(print_unit, " " + std::string(89, '='));
    put_record(print_unit, "");
    put_record(print_unit, "");
  }

  // 4. Every flag but 'C' shows on one line only.
  flags.clear(flag_update_skipped);
  flags.clear(flag_qp_infeasible);
  flags.clear(flag_long_step);
  flags.clear(flag_hess_reset);
}

void sqp_violations(int n, int num_lin_con, int num_nlin_con, vec_view<const int> istate,
                    double inf_bound, double& viol_norm, double& viol_max, int& viol_index,
                    int& nviol, const_vector_view lin_ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view con_f, const_vector_view feas_tol,
                    const_vector_view x, vector_view res) {
  const int ntot = n + num_lin_con + num_nlin_con;
  nviol = 0;
  for (int j = 1; j <= ntot; ++j) {
    // 1. Value, tolerance, and the tolerance beyond which a bound's residual
    // is taken at once (0 for the nonlinear rows).
    const bool nonlinear = j > n + num_lin_con;
    const double v = j <= n ? x(j) : (nonlinear ? con_f(j - n - num_lin_con) : lin_ax(j - n));
    const double tol = feas_tol(j);
    const double jump_tol = nonlinear ? 0.0 : tol;

    // 2. Lower bound.
    if (bl(j) > -inf_bound) {
      const double below = bl(j) - v;
      if (below > tol) ++nviol;
      if (below > jump_tol) {
        res(j) = below;
        continue;
      }
    }
    // 3. Upper bound.
    if (bu(j) < inf_bound) {
      const double above = bu(j) - v;
      if (above < -tol) ++nviol;
      if (above < -jump_tol) {
        res(j) = above;
        continue;
      }
    }
    // 4. Within both bounds: the residual of the state's bound.
    const int s = istate(j);
    double resid = 0.0;
    if (s == istate_at_lower || s <= istate_below_lower) {
      resid = bl(j) - v;
    } else if (s != istate_free) {
      resid = bu(j) - v;
    }
    if (std::fabs(resid) > tol) ++nviol;
    res(j) = resid;
  }

  // 5. Largest violation and the norm of all residuals.
  viol_index = blas::idamax(ntot, res.data(), res.inc());
  viol_max = viol_index >= 1 ? std::fabs(res(viol_index)) : 0.0;
  viol_norm = blas::dnrm2(ntot, res.data(), res.inc());
}

}  // namespace zol
