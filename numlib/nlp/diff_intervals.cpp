// Difference intervals and the interval search behind them.

#include "numlib/nlp/diff_intervals.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numlib/linalg/utilities.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Condition-error limits of the search: a first- or second-derivative
// estimate is acceptable when its condition error is at most 0.1; the
// second-derivative estimate is also wanted above 0.001 (below it the
// truncation error dominates).
constexpr double cond_err_max = 0.1;
constexpr double cond_err_min = 0.001;

// Ratio of the direction along which constant elements are checked again.
constexpr double constant_check_ratio = 0.97;

double quotient(double a, double b) {
  bool fail = false;
  return safe_div(a, b, fail);
}

void put_level_raised(int unit, std::string_view text, int level) {
  put_record(unit, "");
  put_record(unit, "");
  put_record(unit, text);
  put_record(unit, " Derivative level increased to " + fmt_i(level, 4));
}

}  // namespace

void diff_interval_one(bool& done, int& first, double epsa, double epsr, double fx, int& result,
                       int& iter, int itmax, double& cdest, double& fdest, double& sdest,
                       double& errbnd, double f1, double f2, double& h, double& hopt,
                       double& hphi, diff_interval_saved& saved) {
  // 1. Estimates from f at x, x_j + h and x_j + 2h.
  iter += 1;
  const double cdest_old = cdest;
  const double sdest_old = sdest;
  fdest = quotient(f1 - fx, h);
  const double fdest2 = quotient(f2 - fx, 2.0 * h);
  cdest = quotient(4.0 * f1 - 3.0 * fx - f2, 2.0 * h);
  sdest = quotient(fx - 2.0 * f1 + f2, h * h);

  // 2. Condition errors of the first and the second derivative.
  const double fdcerr =
      quotient(epsa, 0.5 * std::fabs(h) * std::min(std::fabs(fdest2), std::fabs(fdest)));
  const double sdcerr = quotient(epsa, 0.25 * std::fabs(sdest) * h * h);

  const auto save_current = [&] {
    saved.h = h;
    saved.fdest = fdest;
    saved.cdest = cdest;
    saved.sdest = sdest;
  };

  if (first == 1) {
    // 3. First call: classify, and move h towards an acceptable interval.
    first = 0;
    done = sdcerr >= cond_err_min && sdcerr <= cond_err_max;
    saved.te2big = sdcerr < cond_err_min;
    saved.ce2big = sdcerr > cond_err_max;
    saved.ce1big = fdcerr > cond_err_max;
    if (!saved.ce1big) save_current();
    saved.rho = 0.25 * std::pow(epsr, -0.16);
    if (saved.te2big) {
      saved.rho = 10.0 * saved.rho;
      saved.oldh = h;
      h = h / saved.rho;
    } else if (saved.ce2big) {
      saved.oldh = h;
      h = h * saved.rho;
    }
  } else if (saved.ce2big) {
    // 4. The interval is growing until the second derivative is well
    // conditioned.
    if (fdcerr <= cond_err_max && saved.ce1big) {
      saved.ce1big = false;
      save_current();
    }
    done = sdcerr <= cond_err_max;
    if (!done) {
      saved.oldh = h;
      h = h * saved.rho;
    }
  } else if (saved.te2big) {
    // 5. The interval is shrinking until the truncation error is small; one
    // step too far goes back to the previous interval.
    done = sdcerr > cond_err_max;
    if (done) {
      h = saved.oldh;
      cdest = cdest_old;
      sdest = sdest_old;
    } else {
      if (fdcerr <= cond_err_max) {
        saved.ce1big = false;
        save_current();
      }
      done = sdcerr >= cond_err_min;
      if (!done) {
        saved.oldh = h;
        h = h / saved.rho;
      }
    }
  }

  if (done) {
    // 6. The interval is found.
    hphi = std::fabs(h);
    hopt = quotient(2.0 * std::sqrt(epsa), std::sqrt(std::fabs(sdest)));
    errbnd = std::max(std::fabs(fdest - cdest), std::fabs(sdest) * hopt);
    result = errbnd > 0.5 * std::fabs(fdest) ? diff_small_derivative : diff_good;
    return;
  }

  // 7. Out of iterations: the best of what was seen.
  if (iter >= itmax) {
    done = true;
    if (saved.ce1big) {
      result = diff_constant;
      hphi = hopt;
      fdest = 0.0;
      cdest = 0.0;
      sdest = 0.0;
      errbnd = 0.0;
    } else if (saved.ce2big) {
      result = diff_linear;
      hopt = std::fabs(saved.h);
      hphi = hopt;
      fdest = saved.fdest;
      cdest = saved.cdest;
      sdest = 0.0;
      errbnd = quotient(2.0 * epsa, hopt);
    } else {
      result = diff_too_nonlinear;
      hopt = std::fabs(saved.h);
      hphi = hopt;
      fdest = saved.fdest;
      cdest = saved.cdest;
      sdest = saved.sdest;
      errbnd = 0.5 * hopt * std::fabs(saved.sdest) + quotient(2.0 * epsa, hopt);
    }
  }
}

diff_eval obj_along(const obj_fun_type& obj_fun, vector_view x, int j) {
  return [&obj_fun, x, j](double t, double& f) {
    x(j) = t;
    return obj_value(obj_fun, x, f);
  };
}

diff_eval con_row_along(const con_fun_type& con_fun, int i, int_vector_view con_needed,
                        con_scratch& scratch, vector_view x, int j) {
  return [&con_fun, i, con_needed, &scratch, x, j](double t, double& f) {
    x(j) = t;
    const int stop = con_values(con_fun, x, con_needed, scratch);
    f = scratch.values()(i);
    return stop;
  };
}

double diff_default_interval(double xj, double fun_prec) {
  return 2.0 * (std::fabs(xj) + 1.0) * std::sqrt(fun_prec);
}

int diff_interval_search(const diff_eval& eval, double xj, double fx, double epsa, double epsr,
                         double h, double hopt, diff_search& out) {
  diff_interval_saved saved;
  bool done = false;
  int first = 1;
  out = diff_search{};
  double hphi = 0.0;
  while (!done) {
    double f1 = 0.0;
    double f2 = 0.0;
    if (const int stop = eval(xj + h, f1); stop != 0) return stop;
    if (const int stop = eval(xj + 2.0 * h, f2); stop != 0) return stop;
    diff_interval_one(done, first, epsa, epsr, fx, out.result, out.iter, diff_iter_lim, out.cdest,
                      out.fdest, out.sdest, out.errbnd, f1, f2, h, hopt, hphi, saved);
  }
  out.hopt = hopt;
  out.hphi = hphi;
  return 0;
}

int diff_intervals(int n, int num_nlin_con, double inf_bound, double& fd_int_max, double obj_f,
                   const obj_fun_type& obj_fun, const con_fun_type& con_fun,
                   int_vector_view con_needed, const_vector_view bl, const_vector_view bu,
                   const_vector_view con_f, matrix_view con_jac_work, vector_view obj_grad_work,
                   matrix_view con_jac_marks, vector_view obj_grad_marks,
                   const constant_marks& constants, vector_view fwd_int, vector_view cen_int,
                   vector_view x, int unit, nlp_options& opts) {
  // 1. Only when elements are missing and no interval was given.
  const int level = opts.deriv_level;
  const bool missing = level == 0 || level == 2 || (level == 1 && num_nlin_con >= 1);
  if (!missing || opts.diff_int_given != 0) return 0;

  // 2. Title and start values.
  const bool print = opts.major_print_level > 0;
  if (print) {
    put_record(unit, "");
    put_record(unit, "");
    put_record(unit, " Computation of the finite-difference intervals");
    put_record(unit, " " + std::string(46, '-'));
  }
  fd_int_max = 0.0;
  int jac_constants = 0;
  int grad_constants = 0;
  int_fill(con_needed, 0);
  const double fun_prec = opts.fun_prec;
  const bool jac_missing = level == 0 || level == 1;
  const bool grad_missing = level == 0 || level == 2;
  con_scratch scratch(num_nlin_con, n);
  bool table_started = false;

  // 3. Intervals and estimates, variable by variable.
  for (int j = 1; j <= n; ++j) {
    const double xj = x(j);
    const double s = diff_step_sign(xj, bl(j), bu(j), inf_bound);
    double hmax = 0.0;
    double hmin = diff_hmin_start;
    double err_max = 0.0;
    double err_min = 0.0;
    double sum_epsa = 0.0;
    double sum_sdest = 0.0;
    double hc = 0.0;
    int column_missing = 0;

    // Folds the search of one element into the column's intervals.
    const auto take = [&](const diff_search& d, double epsa) {
      sum_sdest += std::fabs(d.sdest);
      sum_epsa += epsa;
      if (d.hopt >= hmax) {
        hmax = d.hopt;
        err_max = d.errbnd;
      }
      if (d.hopt < hmin) {
        hmin = d.hopt;
        err_min = d.errbnd;
      }
      if (d.result == diff_good) hc = std::max(hc, d.hphi);
    };
    const double hopt0 = diff_default_interval(xj, fun_prec);

    if (jac_missing) {
      for (int i = 1; i <= num_nlin_con; ++i) {
        if (con_jac_marks(i, j) != real_not_set) continue;
        ++column_missing;
        con_needed(i) = 1;
        const double epsa = (std::fabs(con_f(i)) + 1.0) * fun_prec;
        diff_search d;
        if (diff_interval_search(con_row_along(con_fun, i, con_needed, scratch, x, j), xj,
                                 con_f(i), epsa, fun_prec, 10.0 * s * hopt0, hopt0, d) != 0) {
          return nlp_con_fun_stop;
        }
        con_needed(i) = 0;
        con_jac_work(i, j) = d.cdest;
        if (d.result == diff_constant || d.result == diff_linear) {
          ++jac_constants;
          --opts.unset_jac_count;
          con_jac_marks(i, j) = real_constant;
          constants.jac(i, j) = 1;
        }
        take(d, epsa);
      }
    }
    if (grad_missing && obj_grad_marks(j) == real_not_set) {
      ++column_missing;
      const double epsa = (std::fabs(obj_f) + 1.0) * fun_prec;
      diff_search d;
      if (diff_interval_search(obj_along(obj_fun, x, j), xj, obj_f, epsa, fun_prec,
                               10.0 * s * hopt0, hopt0, d) != 0) {
        return nlp_obj_fun_stop;
      }
      obj_grad_work(j) = d.cdest;
      if (d.result == diff_constant || d.result == diff_linear) {
        ++grad_constants;
        --opts.unset_grad_count;
        obj_grad_marks(j) = real_constant;
        constants.grad(j) = 1;
      }
      take(d, epsa);
    }

    if (column_missing == 0) {
      fwd_int(j) = 0.0;
      cen_int(j) = 0.0;
      continue;
    }

    // 4. The forward interval of the column and its error.
    if (hmin > hmax) {
      hmin = hmax;
      err_min = err_max;
    }
    double hj = 0.0;
    double err = 0.0;
    if (4.0 * sum_epsa < hmin * hmin * sum_sdest) {
      hj = hmin;
      err = err_min;
    } else if (4.0 * sum_epsa <= hmax * hmax * sum_sdest) {
      hj = 2.0 * std::sqrt(sum_epsa / sum_sdest);
      err = 2.0 * std::sqrt(sum_epsa * sum_sdest);
    } else {
      hj = hmax;
      err = err_max;
    }
    if (hc == 0.0) hc = 10.0 * hj;

    // 5. A line of the interval table.
    if (print) {
      if (!table_started) {
        put_record(unit, "");
        put_record(unit, "");
        put_record(unit, "    J      X(J)   Forward DX(J)   Central DX(J)      Error est.");
        put_record(unit, "");
        table_started = true;
      }
      put_record(unit, fmt_i(j, 5) + fmt_e(xj, 10, 2) + fmt_e(hj, 16, 6) + fmt_e(hc, 16, 6) +
                           fmt_e(err, 16, 6));
    }

    // 6. Intervals relative to the variable.
    fd_int_max = std::max(fd_int_max, hj);
    fwd_int(j) = hj / (std::fabs(xj) + 1.0);
    cen_int(j) = hc / (std::fabs(xj) + 1.0);
    x(j) = xj;
  }

  if (jac_constants + grad_constants == 0) return 0;

  // 4. Each constant element once more: from x + d, x_j is moved halfway
  // back and the difference quotient along x_j must reproduce the element
  // exactly. Every quotient is taken against the values at x + d, and x_j
  // returns to its place at x + d after its check.
  {
    std::vector<double> x0(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) x0[static_cast<std::size_t>(j - 1)] = x(j);
    double d_j = 1.0 / n;
    for (int j = 1; j <= n; ++j) {
      x(j) = x(j) + d_j * check_step_factor(x(j), bl(j), bu(j), inf_bound);
      d_j = constant_check_ratio * d_j;
    }

    // Values at x + d of the functions with constant elements.
    int_fill(con_needed, 0);
    bool obj_has_constant = false;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= num_nlin_con; ++i) {
        if (constants.jac(i, j) == 1) con_needed(i) = 1;
      }
      if (constants.grad(j) == 1) obj_has_constant = true;
    }
    con_scratch base(num_nlin_con, n);
    double f_base = 0.0;
    if (jac_constants > 0 && con_values(con_fun, x, con_needed, base) != 0) {
      return nlp_con_fun_stop;
    }
    if (obj_has_constant && obj_value(obj_fun, x, f_base) != 0) return nlp_obj_fun_stop;

    for (int j = 1; j <= n; ++j) {
      const double xd = x(j);
      const double delta = (x0[static_cast<std::size_t>(j - 1)] - xd) / 2.0;
      int rows = 0;
      for (int i = 1; i <= num_nlin_con; ++i) {
        con_needed(i) = constants.jac(i, j);
        rows += con_needed(i);
      }
      const bool obj_constant = constants.grad(j) == 1;
      if (rows == 0 && !obj_constant) continue;
      x(j) = xd + delta;
      if (rows > 0) {
        if (con_values(con_fun, x, con_needed, scratch) != 0) return nlp_con_fun_stop;
        for (int i = 1; i <= num_nlin_con; ++i) {
          if (con_needed(i) == 0) continue;
          const double q = quotient(scratch.values()(i) - base.values()(i), delta);
          if (q != con_jac_work(i, j)) {
            con_jac_marks(i, j) = real_not_set;
            constants.jac(i, j) = 0;
            ++opts.unset_jac_count;
            --jac_constants;
          }
        }
      }
      if (obj_constant) {
        double f = 0.0;
        if (obj_value(obj_fun, x, f) != 0) return nlp_obj_fun_stop;
        if (quotient(f - f_base, delta) != obj_grad_work(j)) {
          obj_grad_marks(j) = real_not_set;
          constants.grad(j) = 0;
          ++opts.unset_grad_count;
          --grad_constants;
        }
      }
      x(j) = xd;
    }
    for (int j = 1; j <= n; ++j) x(j) = x0[static_cast<std::size_t>(j - 1)];
  }

  // 5. Counts of the constant elements.
  if (print && opts.deriv_level < 2 && jac_constants > 0) {
    put_record(unit, "");
    put_record(unit, fmt_i(jac_constants, 5) + "  constant constraint gradient elements assigned.");
  }
  if (print && opts.deriv_level != 1 && grad_constants > 0) {
    put_record(unit, "");
    put_record(unit, fmt_i(grad_constants, 5) + "  constant  objective gradient elements assigned.");
  }

  // 6-7. Raise the derivative level of a kind whose missing elements are
  // all constant. The gradient is raised only while it is not supplied
  // (level 0 or 2): a level that reached 3 through the Jacobian has no
  // missing gradient element.
  if (opts.unset_jac_count == 0 && opts.deriv_level < 2 && num_nlin_con >= 1) {
    opts.deriv_level += 2;
    if (print) put_level_raised(unit, " All missing Jacobian elements are constants.", opts.deriv_level);
  }
  if (opts.unset_grad_count == 0 && (opts.deriv_level == 0 || opts.deriv_level == 2)) {
    opts.deriv_level += 1;
    if (print) {
      put_level_raised(unit, " All missing objective gradients are constants.", opts.deriv_level);
    }
  }
  return 0;
}

}  // namespace zol
