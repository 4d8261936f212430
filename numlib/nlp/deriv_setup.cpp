// Derivative set-up: detection, verification and difference estimates.

#include "numlib/nlp/deriv_setup.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "numlib/linalg/utilities.hpp"
#include "numlib/nlp/diff_intervals.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Fixed-width fields: integers of width 6 and reals in exponent form of widths 10, 12 and 18, so
// that the columns of the report tables line up.
std::string i6(long long v) { return fmt_i(v, 6); }
std::string e10(double v) { return fmt_e(v, 10, 2); }
std::string e12(double v) { return fmt_e(v, 12, 2); }
std::string e18(double v) { return fmt_e(v, 18, 8); }

// A relative error decides "large" unless it is below 0.9; an error that is
// not a number counts as large.
bool large_error(double e) { return !(e < deriv_bad_tol); }

// The error e replaces the largest so far when it is at least as large (so
// the last of equal errors is kept) or not a number.
bool replaces_largest(double e, double largest) { return e >= largest || std::isnan(e); }

// The check direction: p_1 = 1/n, p_(j+1) = -rho p_j (rho 0.9 for
// n <= 100, 0.99 for n <= 250, 0.999 above); for each j that takes part p_j
// is scaled to stay within the bounds, the others are 0.
template <class TakesPart>
std::vector<double> check_direction(int n, TakesPart takes_part, const_vector_view bl,
                                    const_vector_view bu, const_vector_view x,
                                    double inf_bound) {
  // The entries shrink as rho^(j-1)/n, so a larger rho keeps the last entries from vanishing. For
  // n = 200, 0.9^199/200 would be about 4e-12, while 0.99^199/200 is about 7e-4.
  const double rho = n <= 100 ? 0.9 : (n <= 250 ? 0.99 : 0.999);
  std::vector<double> p(static_cast<std::size_t>(n));
  double pj = 1.0 / n;
  // Signs alternate. For n = 3 and rho 0.9 the unscaled entries are 1/3, -0.3 and 0.27.
  for (int j = 1; j <= n; ++j) {
    p[static_cast<std::size_t>(j - 1)] =
        takes_part(j) ? pj * check_step_factor(x(j), bl(j), bu(j), inf_bound) : 0.0;
    // pj advances for every j, including those that take no part, so the entry at j depends only
    // on j and not on which other elements take part.
    pj = -rho * pj;
  }
  return p;
}

// True when a difference of two values and the change predicted for it
// are both within `rounding`, the rounding error of a difference of two
// values: the values then carry no information on the prediction, which
// they can neither confirm nor refute.
bool lost_in_rounding(double difference, double predicted, double rounding) {
  // Both must be small. A large predicted change paired with a tiny difference is still a real
  // mismatch and is not excused.
  return std::fabs(difference) <= rounding && std::fabs(predicted) <= rounding;
}

// Both texts are four characters wide, so the search tail that follows stays in one column.
std::string ok_text(bool ok) { return ok ? "  OK" : "BAD?"; }

// Iterations and the comment of a search, as they close a table line.
std::string search_tail(const diff_search& d) {
  // The comment is appended only for results in the range diff_constant .. diff_small_derivative,
  // which index diff_interval_comments. Any other result gives the iteration count alone.
  std::string s = i6(d.iter);
  if (d.result >= diff_constant && d.result <= diff_small_derivative) {
    s += "  " + fixed_width(diff_interval_comments[static_cast<std::size_t>(d.result)], 18);
  }
  return s;
}

// Two empty records, the title, then an underline of `dashes` dashes behind one space, matching
// the leading space of the titles.
void put_title(int unit, std::string_view title, int dashes) {
  put_record(unit, "");
  put_record(unit, "");
  put_record(unit, title);
  put_record(unit, " " + std::string(static_cast<std::size_t>(dashes), '-'));
}

void put_table_heading(int unit, std::string_view heading) {
  put_record(unit, "");
  put_record(unit, "");
  put_record(unit, heading);
  put_record(unit, "");
}

// The three records of a count message: an empty line and two lines.
void put_counts(int unit, const std::string& first, const std::string& second) {
  put_record(unit, "");
  put_record(unit, first);
  put_record(unit, second);
}

// The counts that close an element check of the columns first_col ..
// last_col: all nok elements ok, or nbad of the nok + nbad incorrect.
// `ok_what` and `bad_what` name the elements in the two messages.
void put_check_counts(int unit, int nok, int nbad, int first_col, int last_col,
                      std::string_view ok_what, std::string_view bad_what) {
  // Only elements actually compared are counted. The column range is echoed as given, even when
  // unset elements inside it were skipped.
  const int nchecked = nok + nbad;
  if (nbad == 0) {
    put_counts(unit, fmt_i(nok, 7) + "  " + std::string(ok_what) + " out of the" + i6(nchecked),
               std::string(9, ' ') + "set in cols" + i6(first_col) + "  through" +
                   i6(last_col) + "  seem to be ok.");
  } else {
    put_counts(unit,
               " XXX  There seem to be" + i6(nbad) + "  incorrect " + std::string(bad_what) +
                   " out of the" + i6(nchecked),
               std::string(8, ' ') + "set in cols" + i6(first_col) + "  through" +
                   i6(last_col));
  }
}

}  // namespace

int verify_obj_grad(int n, double inf_bound, double fd_int, double obj_f, double xnorm,
                    const obj_fun_type& obj_fun, const_vector_view bl, const_vector_view bu,
                    vector_view obj_grad_work, const_vector_view obj_grad,
                    const constant_marks& constants, vector_view x, int unit,
                    const nlp_options& opts) {
  const int level = opts.check_level;
  // Level 2 checks the Jacobian alone. Returning here also skips the copy at the end;
  // sqp_deriv_setup has already filled obj_grad_work before it calls this.
  if (level != 0 && level != 1 && level != 3) return 0;
  const bool print = opts.major_print_level > 0;

  // 1. Title.
  if (print) put_title(unit, " Verification of the objective gradients.", 40);

  // 2-4. Direction over the elements the caller sets.
  const auto assigned = [&](int j) { return obj_grad(j) != real_not_set; };
  // p is 0 where the element is unset, so the mark never enters g'p and those variables stay fixed
  // in the trial point.
  const std::vector<double> p = check_direction(n, assigned, bl, bu, x, inf_bound);
  int nassigned = 0;
  for (int j = 1; j <= n; ++j) nassigned += assigned(j) ? 1 : 0;
  // With nothing set there is nothing to compare. The return comes before the copy into
  // obj_grad_work.
  if (nassigned == 0) {
    if (print) {
      put_record(unit, "");
      put_record(unit, " No gradient elements assigned.");
    }
    return 0;
  }

  // 5. Cheap test: g'p against a forward difference along p.
  const double h = (xnorm + 1.0) * fd_int;
  // The trial point is built apart from x, so the cheap test leaves x as it was.
  std::vector<double> xt(static_cast<std::size_t>(n));
  double gp = 0.0;
  for (int j = 1; j <= n; ++j) {
    xt[static_cast<std::size_t>(j - 1)] = x(j) + h * p[static_cast<std::size_t>(j - 1)];
    if (assigned(j)) gp += obj_grad(j) * p[static_cast<std::size_t>(j - 1)];
  }
  double f1 = 0.0;
  // One evaluation, at x + h p. obj_f stands for f(x), so it must be the value at the current x.
  if (obj_value(obj_fun, const_vector_view(xt.data(), n), f1) != 0) return nlp_obj_fun_stop;
  const double diff = (f1 - obj_f) / h;
  // Dividing by |gp| + 1 makes this an absolute error for small gp. With gp = 2 and diff = 2.00001
  // it is 1e-5/3, about 3.3e-6, which is within deriv_ok_tol and so ok.
  const double cheap_err = std::fabs(diff - gp) / (std::fabs(gp) + 1.0);
  const bool cheap_ok = cheap_err <= deriv_ok_tol;
  // With f far larger than its change along the step (an objective of 1e22
  // that moves by 1e5 over h, below the spacing of doubles near it), both
  // f(x + h p) - f(x) and g'p h can lie within the rounding error of the
  // difference, 2 (|f| + 1) fun_prec; the test then says nothing of the
  // gradient, and a mismatch is reported as undecided, not as an error of
  // the gradient.
  const double rounding = 2.0 * (std::fabs(obj_f) + 1.0) * opts.fun_prec;
  // The rounding check matters only for a failed test. A passing test is reported ok even when the
  // values lie within rounding.
  const bool undecided = !cheap_ok && lost_in_rounding(f1 - obj_f, gp * h, rounding);

  // 6-7. Its report and result.
  if (print) {
    put_record(unit, "");
    if (undecided) {
      put_record(unit, " ---  The objective gradients cannot be checked here: along the step");
      put_record(unit, "      the change of the objective is within its rounding error.");
    } else {
      put_record(unit, cheap_ok ? " The objective gradients seem to be ok."
                                : " XXX  The objective gradients seem to be incorrect.");
    }
    put_record(unit, "");
    put_record(unit, " Directional derivative of the objective" + e18(gp));
    put_record(unit, " Difference approximation               " + e18(diff));
    // Dividing by h puts the rounding error in the same units as the two derivative lines above
    // it.
    if (undecided) put_record(unit, " Rounding error of the approximation    " + e18(rounding / h));
  }
  // A NaN error gives 1: large_error is true for it, cheap_ok is false, and lost_in_rounding fails
  // on a NaN difference, so it is not undecided.
  int result = large_error(cheap_err) && !undecided ? 1 : 0;

  // 8. Element check.
  if (level == 1 || level == 3) {
    const double fun_prec = opts.fun_prec;
    // The absolute error of an f value, scaled by |f| + 1. It is the same for every column.
    const double epsa = (std::fabs(obj_f) + 1.0) * fun_prec;
    const int first_col = opts.start_obj_check;
    const int last_col = opts.stop_obj_check;
    double emax = 0.0;
    int jmax = 0;
    int nok = 0;
    int nbad = 0;
    bool table_started = false;
    for (int j = first_col; j <= last_col; ++j) {
      // Unset elements in the range are skipped and counted in neither nok nor nbad.
      if (!assigned(j)) continue;
      const double xj = x(j);
      const double hopt0 = diff_default_interval(xj, fun_prec);
      // The first trial step is ten times the default interval, with its sign chosen from x_j and
      // its bounds.
      const double h0 = diff_step_sign(xj, bl(j), bu(j), inf_bound) * 10.0 * hopt0;
      diff_search d;
      if (diff_interval_search(obj_along(obj_fun, x, j), xj, obj_f, epsa, fun_prec, h0, hopt0,
                               d) != 0) {
        return nlp_obj_fun_stop;
      }
      // The search moves variable j of x. Restoring it gives the next column, and the caller, the
      // point they started from.
      x(j) = xj;

      const double gj = obj_grad(j);
      const double e = std::fabs(d.cdest - gj) / (std::fabs(gj) + 1.0);
      // emax starts at 0, so the first checked element always replaces it. jmax therefore stays 0
      // only when no element was checked.
      if (replaces_largest(e, emax)) {
        emax = e;
        jmax = j;
      }
      const bool ok = e <= deriv_ok_tol;
      ++(ok ? nok : nbad);
      // Lines are omitted for tiny elements that were ok after one iteration. They still count in
      // nok.
      if (print && !(d.iter == 1 && ok && std::fabs(gj) < deriv_tiny_element)) {
        if (!table_started) {
          put_table_heading(unit,
                            "    J    X(J)     DX(J)           G(J)           Difference approxn  Itns");
          table_started = true;
        }
        put_record(unit, fmt_i(j, 5) + e10(xj) + e10(d.hopt) + e18(gj) + e18(d.cdest) + "  " +
                             ok_text(ok) + search_tail(d));
      }
    }

    if (print) {
      put_check_counts(unit, nok, nbad, first_col, last_col, "Objective gradients",
                       "objective gradients");
      put_record(unit, "");
      put_record(unit, " The largest relative error was" + e12(emax) + "   in element" + i6(jmax));
      put_record(unit, "");
    }
    // When the element check runs, its verdict replaces the cheap test's. With no element checked,
    // emax is 0 and the result is 0.
    result = large_error(emax) ? 1 : 0;
  }

  // 9. The gradient into the working copy.
  deriv_copy(obj_grad, obj_grad_work, constants.grad);
  return result;
}

int verify_con_jac(int n, int num_nlin_con, double inf_bound, double fd_int, double xnorm,
                   const con_fun_type& con_fun, int_vector_view con_needed,
                   const_vector_view bl, const_vector_view bu, const_vector_view con_f,
                   matrix_view con_jac_work, const_matrix_view con_jac,
                   const constant_marks& constants, vector_view x, int unit,
                   const nlp_options& opts) {
  const int level = opts.check_level;
  // Without nonlinear constraints, or at check level 1, nothing is done, not even the copy into
  // con_jac_work, which sqp_deriv_setup has already made.
  if (num_nlin_con < 1 || (level != 0 && level != 2 && level != 3)) return 0;
  const bool print = opts.major_print_level > 0;
  const int m = num_nlin_con;
  // Holds the constraint values at trial points, so con_f keeps the values at x.
  con_scratch scratch(m, n);

  // Title.
  if (print) put_title(unit, " Verification of the constraint gradients.", 41);

  // Direction over the columns whose elements are all set.
  const auto assigned = [&](int i, int j) { return con_jac(i, j) != real_not_set; };
  // A column enters the cheap test only when every row is set. One unset element removes the whole
  // column, so J p never includes a mark.
  const auto column_complete = [&](int j) {
    for (int i = 1; i <= m; ++i) {
      if (!assigned(i, j)) return false;
    }
    return true;
  };
  const std::vector<double> p = check_direction(n, column_complete, bl, bu, x, inf_bound);
  int complete_cols = 0;
  int nassigned = 0;
  for (int j = 1; j <= n; ++j) {
    complete_cols += column_complete(j) ? 1 : 0;
    // Counts every set element over all columns. It is used only in the message shown when no
    // element in the checked range was compared.
    for (int i = 1; i <= m; ++i) nassigned += assigned(i, j) ? 1 : 0;
  }

  int result = 0;
  if (complete_cols == 0) {
    if (print) {
      put_record(unit, "");
      put_record(unit, " Every column contains a constant or missing element.");
    }
  } else {
    // Cheap test: J p against a forward difference of c along p.
    const double h = (xnorm + 1.0) * fd_int;
    std::vector<double> xt(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
      xt[static_cast<std::size_t>(j - 1)] = x(j) + h * p[static_cast<std::size_t>(j - 1)];
    }
    // Every constraint is requested at the trial point here. The element check later asks for one
    // row at a time.
    int_fill(con_needed, 1);
    if (con_values(con_fun, const_vector_view(xt.data(), n), con_needed, scratch) != 0) {
      return nlp_con_fun_stop;
    }
    double emax = 0.0;
    int imax = 0;
    for (int i = 1; i <= m; ++i) {
      double jp = 0.0;
      for (int j = 1; j <= n; ++j) {
        if (column_complete(j)) jp += con_jac(i, j) * p[static_cast<std::size_t>(j - 1)];
      }
      const double diff = (scratch.values()(i) - con_f(i)) / h;
      const double e = std::fabs(diff - jp) / (std::fabs(jp) + 1.0);
      // The first of equal errors is kept; an error that is not a number
      // counts as the largest.
      if (imax == 0 || (!std::isnan(emax) && (e > emax || std::isnan(e)))) {
        emax = e;
        imax = i;
      }
    }
    if (print) {
      put_record(unit, "");
      // A NaN emax fails this test, so it is reported as incorrect.
      put_record(unit, emax <= deriv_ok_tol
                           ? " The constraint Jacobian seems to be ok."
                           : " XXX  The constraint Jacobian seems to be incorrect.");
      put_record(unit, "");
      put_record(unit, " The largest relative error was" + e12(emax) + "  in constraint" +
                           fmt_i(imax, 5));
      put_record(unit, "");
    }
    result = large_error(emax) ? 1 : 0;
  }

  // Element check.
  if (level == 2 || level == 3) {
    const double fun_prec = opts.fun_prec;
    const int first_col = opts.start_con_check;
    const int last_col = opts.stop_con_check;
    double emax = 0.0;
    int imax = 0;
    int jmax = 0;
    int nok = 0;
    int nbad = 0;
    bool table_started = false;
    // Columns are not skipped as a whole; unset elements are skipped row by row below.
    for (int j = first_col; j <= last_col; ++j) {
      const double xj = x(j);
      // The interval guesses depend only on column j, so they are computed once and shared by
      // every row of the column.
      const double hopt0 = diff_default_interval(xj, fun_prec);
      const double h0 = diff_step_sign(xj, bl(j), bu(j), inf_bound) * 10.0 * hopt0;
      bool column_started = false;
      for (int i = 1; i <= m; ++i) {
        if (!assigned(i, j)) continue;
        // Only row i is requested, so each search evaluates one constraint.
        int_fill(con_needed, 0);
        con_needed(i) = 1;
        // The absolute error is scaled by row i's own value at x.
        const double epsa = (std::fabs(con_f(i)) + 1.0) * fun_prec;
        diff_search d;
        if (diff_interval_search(con_row_along(con_fun, i, con_needed, scratch, x, j), xj,
                                 con_f(i), epsa, fun_prec, h0, hopt0, d) != 0) {
          return nlp_con_fun_stop;
        }
        x(j) = xj;

        const double jij = con_jac(i, j);
        const double e = std::fabs(d.cdest - jij) / (std::fabs(jij) + 1.0);
        if (replaces_largest(e, emax)) {
          emax = e;
          imax = i;
          jmax = j;
        }
        const bool ok = e <= deriv_ok_tol;
        ++(ok ? nok : nbad);
        if (print && !(d.iter == 1 && ok && std::fabs(jij) < deriv_tiny_element)) {
          if (!table_started) {
            put_table_heading(unit,
                              " Column    X(J)     DX(J)    Row    Jacobian Value      "
                              "Difference Approxn  Itns");
            table_started = true;
          }
          // The first printed row of a column shows J and X(J). Later rows of the same column put
          // 17 spaces there (widths 7 + 10), so the rest stays aligned.
          const std::string head = column_started ? std::string(17, ' ') + e10(d.hopt)
                                                  : fmt_i(j, 7) + e10(xj) + e10(d.hopt);
          column_started = true;
          put_record(unit, head + fmt_i(i, 5) + e18(jij) + e18(d.cdest) + "  " + ok_text(ok) +
                               search_tail(d));
        }
      }
    }

    if (print) {
      if (nok + nbad == 0) {
        put_record(unit, "All" + i6(nassigned) + "assigned Jacobian elements are constant.");
      } else {
        put_check_counts(unit, nok, nbad, first_col, last_col, "constraint Jacobian elements",
                         "Jacobian elements");
        put_record(unit, "");
        put_record(unit, " The largest relative error was" + e12(emax) + "  in row" +
                             fmt_i(imax, 5) + ",  column" + fmt_i(jmax, 5));
        put_record(unit, "");
      }
    }
    // The element check's verdict replaces the cheap test's, as in verify_obj_grad.
    result = large_error(emax) ? 1 : 0;
  }

  // The Jacobian into the working copy.
  deriv_copy(con_jac, con_jac_work, constants.jac);
  return result;
}

int sqp_fd_gradients(bool central, int n, int num_nlin_con, double inf_bound,
                     double& fd_int_max, double obj_f, const con_fun_type& con_fun,
                     const obj_fun_type& obj_fun, int_vector_view con_needed,
                     const_vector_view bl, const_vector_view bu, const_vector_view con_f,
                     matrix_view con_jac_work, const_matrix_view con_jac,
                     vector_view obj_grad_work, const_vector_view obj_grad,
                     const_vector_view fwd_int, const_vector_view cen_int, vector_view x,
                     const nlp_options& opts) {
  // Reset so that it holds the largest interval of the columns differenced here. It stays 0 when
  // nothing is missing.
  fd_int_max = 0.0;
  // Values at x_j + h and at x_j + 2h are kept separately, because the central formula needs both.
  con_scratch c1(num_nlin_con, n);
  con_scratch c2(num_nlin_con, n);
  for (int j = 1; j <= n; ++j) {
    // 1-2. The rows of column j left to differences, and the gradient element.
    int rows = 0;
    // When no Jacobian element is unset, rows stays 0 and con_needed is not touched, so only a
    // missing gradient element causes work in the column.
    if (opts.unset_jac_count >= 1) {
      for (int i = 1; i <= num_nlin_con; ++i) {
        con_needed(i) = con_jac(i, j) == real_not_set ? 1 : 0;
        rows += con_needed(i);
      }
    }
    const bool grad_missing = obj_grad(j) == real_not_set;
    // Nothing missing in this column, so x is left untouched.
    if (rows == 0 && !grad_missing) continue;

    // 3-4. The interval, towards the wider side of the bounds.
    const double xj = x(j);
    double h = 0.0;
    if (opts.diff_int_given == 1) {
      h = central ? opts.cent_diff_int : opts.diff_int;
    } else {
      h = central ? cen_int(j) : fwd_int(j);
    }
    // Turns the relative interval into an absolute one. Example: 1e-6 with x_j = 3 gives 4e-6.
    h = h * (1.0 + std::fabs(xj));
    // The maximum is taken before the sign is applied, so it is a size.
    fd_int_max = std::max(fd_int_max, h);
    h = diff_step_sign(xj, bl(j), bu(j), inf_bound) * h;

    // 5-6. Values at x_j + h (and x_j + 2h), then the estimates.
    double f1 = 0.0;
    double f2 = 0.0;
    x(j) = xj + h;
    if (rows > 0 && con_values(con_fun, x, con_needed, c1) != 0) {
      // x_j is restored before each stop return here, unlike in the verification routines.
      x(j) = xj;
      return nlp_con_fun_stop;
    }
    if (grad_missing && obj_value(obj_fun, x, f1) != 0) {
      x(j) = xj;
      return nlp_obj_fun_stop;
    }
    if (central) {
      x(j) = xj + 2.0 * h;
      if (rows > 0 && con_values(con_fun, x, con_needed, c2) != 0) {
        x(j) = xj;
        return nlp_con_fun_stop;
      }
      if (grad_missing && obj_value(obj_fun, x, f2) != 0) {
        x(j) = xj;
        return nlp_obj_fun_stop;
      }
      for (int i = 1; i <= num_nlin_con && rows > 0; ++i) {
        if (con_needed(i) == 0) continue;
        // One-sided second-order formula. For c(t) = t^2 at t = 0: c1 = h^2 and c2 = 4h^2, so
        // (4h^2 - 0 - 4h^2)/(2h) = 0, the exact derivative.
        con_jac_work(i, j) =
            (4.0 * c1.values()(i) - 3.0 * con_f(i) - c2.values()(i)) / (2.0 * h);
      }
      if (grad_missing) obj_grad_work(j) = (4.0 * f1 - 3.0 * obj_f - f2) / (2.0 * h);
    } else {
      for (int i = 1; i <= num_nlin_con && rows > 0; ++i) {
        if (con_needed(i) == 0) continue;
        // Only the rows marked in con_needed, the missing ones, are written; set elements keep the
        // caller's values in con_jac_work.
        con_jac_work(i, j) = (c1.values()(i) - con_f(i)) / h;
      }
      if (grad_missing) obj_grad_work(j) = (f1 - obj_f) / h;
    }

    // 7. x_j back in its place.
    x(j) = xj;
  }
  return 0;
}

int sqp_deriv_setup(int first_call, int& nfun, int& ngrad, int n, int num_nlin_con,
                    const con_fun_type& con_fun, const obj_fun_type& obj_fun,
                    int_vector_view con_needed, double inf_bound, double fd_int,
                    double& fd_int_max, double& obj_f, double xnorm, const_vector_view bl,
                    const_vector_view bu, vector_view con_f, matrix_view con_jac,
                    matrix_view con_jac_work, vector_view obj_grad, vector_view obj_grad_work,
                    const constant_marks& constants, vector_view fwd_int, vector_view cen_int,
                    vector_view x, int unit, nlp_options& opts) {
  // 1. Counts; the flag the procedures see.
  opts.unset_grad_count = 0;
  opts.unset_jac_count = 0;
  // Only first_call = 1 passes 1 to the procedures; any other value passes 0.
  const int flag = first_call == 1 ? 1 : 0;
  const bool first = first_call == 1;
  const bool print = opts.major_print_level > 0;
  // Starts at all elements and is reduced only when the Jacobian is not supplied. At the supplied
  // levels every element counts as set.
  int jac_assigned = num_nlin_con * n;

  // 2. Constraints.
  if (num_nlin_con > 0) {
    const bool jac_not_supplied = opts.deriv_level == 0 || opts.deriv_level == 1;
    if (jac_not_supplied) {
      // The mark is written before the call, so any element the procedure leaves untouched still
      // holds it afterwards and is detected as missing.
      trap_set("General", real_not_set, real_not_set, con_jac);
      for (int j = 1; j <= n; ++j) int_fill(constants.jac.col(j), 0);
    }
    int_fill(con_needed, 1);
    real_fill(con_f, 0.0);
    int stop = 0;
    con_fun(flag, x, stop, con_needed, con_f, con_jac);
    if (stop != 0) return nlp_con_fun_stop;
    // The working copy is taken right after the evaluation, before the verifications and the
    // estimates.
    deriv_copy(con_jac, con_jac_work, constants.jac);

    if (jac_not_supplied) {
      int unset = 0;
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= num_nlin_con; ++i) unset += con_jac(i, j) == real_not_set ? 1 : 0;
      }
      opts.unset_jac_count = unset;
      jac_assigned -= unset;
      if (first && unset == 0) {
        // Adding 2 moves level 0 to 2 and 1 to 3, so later set-ups count the Jacobian as supplied
        // and do not refill the marks. This happens on the first call only.
        opts.deriv_level += 2;
        if (print) {
          put_counts(unit, " All Jacobian elements have been set.",
                     " Derivative level increased to " + fmt_i(opts.deriv_level, 4));
        }
      } else if (first && print) {
        put_counts(unit,
                   " The user sets " + i6(jac_assigned) + "   out of" + i6(num_nlin_con * n) +
                       "   Jacobian elements.",
                   " Each iteration, " + i6(unset) +
                       "   Jacobian elements will be estimated numerically.");
      }
    }
  }

  // 3. Objective.
  const bool grad_not_supplied = opts.deriv_level == 0 || opts.deriv_level == 2;
  if (grad_not_supplied) {
    // As for the Jacobian, the marks go in before the call so untouched elements can be counted as
    // missing afterwards.
    real_fill(obj_grad, real_not_set);
    int_fill(constants.grad, 0);
  }
  int stop = 0;
  obj_fun(flag, x, stop, obj_f, &obj_grad);
  if (stop != 0) return nlp_obj_fun_stop;
  deriv_copy(obj_grad, obj_grad_work, constants.grad);
  if (grad_not_supplied) {
    int unset = 0;
    for (int j = 1; j <= n; ++j) unset += obj_grad(j) == real_not_set ? 1 : 0;
    opts.unset_grad_count = unset;
    if (first && unset == 0) {
      // Adding 1 moves level 0 to 1 and 2 to 3.
      opts.deriv_level += 1;
      if (print) {
        put_counts(unit, " All objective gradient elements have been set.",
                   " Derivative level increased to " + fmt_i(opts.deriv_level, 4));
      }
    } else if (first && print) {
      put_counts(unit,
                 " The user sets " + i6(n - unset) + "   out of" + i6(n) +
                     "   objective gradient elements.",
                 " Each iteration, " + i6(unset) +
                     "   gradient elements will be estimated numerically.");
    }
  }

  // 4. One more evaluation of each kind.
  ++nfun;
  ++ngrad;

  // 5. Verification of what the caller sets.
  int jac_result = 0;
  int grad_result = 0;
  // A negative check level skips both verifications.
  if (opts.check_level >= 0) {
    if (jac_assigned > 0) {
      jac_result = verify_con_jac(n, num_nlin_con, inf_bound, fd_int, xnorm, con_fun, con_needed,
                                  bl, bu, con_f, con_jac_work, con_jac, constants, x, unit, opts);
      if (jac_result < 0) return jac_result;
    }
    // True when at least one gradient element is set. At the supplied levels the count stays 0, so
    // the check always runs there.
    if (opts.unset_grad_count < n) {
      grad_result = verify_obj_grad(n, inf_bound, fd_int, obj_f, xnorm, obj_fun, bl, bu,
                                    obj_grad_work, obj_grad, constants, x, unit, opts);
      if (grad_result < 0) return grad_result;
    }
  }

  // 6. The missing elements.
  if (opts.unset_jac_count > 0 || opts.unset_grad_count > 0) {
    // The estimates go into the working copies only. The caller's arrays keep their marks.
    int r = 0;
    if (opts.diff_int_given == 0) {
      r = diff_intervals(n, num_nlin_con, inf_bound, fd_int_max, obj_f, obj_fun, con_fun,
                         con_needed, bl, bu, con_f, con_jac_work, obj_grad_work, con_jac,
                         obj_grad, constants, fwd_int, cen_int, x, unit, opts);
    } else {
      r = sqp_fd_gradients(opts.diff_mode == 2, n, num_nlin_con, inf_bound, fd_int_max, obj_f,
                           con_fun, obj_fun, con_needed, bl, bu, con_f, con_jac_work, con_jac,
                           obj_grad_work, obj_grad, fwd_int, cen_int, x, opts);
    }
    if (r < 0) return r;
  }

  // 7. The verdict of the verifications.
  return jac_result + grad_result;
}

}  // namespace zol
