// Safeguarded step-length searches: step_search_f (values) and
// step_search_fg (values and derivatives), both by reverse communication.

#include "numlib/nlp/step_search.hpp"

#include <cmath>

namespace zol {

namespace {

constexpr double extrap_start = 5.0;       // first expansion factor of an extrapolation
constexpr double extrap_growth = 5.0;      // growth of that factor per extrapolation
constexpr double same_end_damping = 0.2;   // damping once an end has not moved for a while
constexpr int same_end_calls = 3;          // ... that is, for this many calls
constexpr double bisect_small = 0.1;       // geometric bisection: 5 d (0.1 + d / e) / 11
constexpr double bisect_scale = 5.0;
constexpr double one_eleventh = 0.09090909090909091;
constexpr double two_point_fraction = 0.1; // two points, no extrapolation: 0.1 w_step
constexpr double tol_refinement = 0.1;     // tolerance cut while nothing has improved

bool same_end_too_long(const step_search_state& s) {
  return s.nsamea >= same_end_calls || s.nsameb >= same_end_calls;
}

// Steps 3 and 4 of a first call, shared by both searches: a fresh interval
// [0, alfmax + interval_slack], nothing bracketed, no points kept.
void start_interval(double alfmax, double tolabs, double tolrel, step_search_state& s) {
  s.braktd = false;
  s.cramp = alfmax <= tolabs;
  s.extrap = false;
  s.w_set = false;
  s.nsamea = 0;
  s.nsameb = 0;
  s.interval_slack = tolabs + tolrel * alfmax;
  s.a = 0.0;
  s.b = alfmax + s.interval_slack;
  s.extrap_factor = extrap_start;
}

// Step 2 of a later call: while the minimum is not bracketed the upper end
// follows alfmax, which the caller may have lowered.
void follow_alfmax(double alfmax, double alfbst, double tolabs, double tolrel,
                   step_search_state& s) {
  if (s.braktd) return;
  s.interval_slack = tolabs + tolrel * alfmax;
  s.b = alfmax - alfbst + s.interval_slack;
}

// Termination tests shared by both searches (steps 8 and 9): tol of this
// call, and whether the interval has collapsed. While no point has improved
// a collapsed interval first cuts the tolerance tenfold, in the caller's
// tolabs too, and only stops when w is flat or the tolerance is tiny.
struct interval_test {
  double tol;
  bool quiti;
};
interval_test collapsed_interval(double& tolabs, double tolrel, double alfbst, double epsaf,
                                 double tiny_step, const step_search_state& s) {
  double tol = tolabs + tolrel * alfbst;
  bool quiti = s.b - s.a <= 2.0 * tol;
  if (!s.moved && quiti) {
    tol = tol_refinement * tol;
    tolabs = tol;
    quiti = std::abs(s.fw) <= epsaf || tol <= tiny_step;
  }
  return {tol, quiti};
}

// The exit ladder of a search that has finished after an evaluation
// (code 8 is decided on the first call).
int exit_code(bool quits, bool found, bool eval_limit, double alfbst, double alfmax,
              const step_search_state& s) {
  if (quits) return step_below_min_step;
  if (found) return alfbst < alfmax ? step_acceptable : step_acceptable_at_max;
  if (s.moved) return step_improved_only;
  if (eval_limit) return step_eval_limit;
  if (s.cramp) return step_cramped;
  return step_no_improvement;
}

// Step 4 of the next trial offset: the polynomial step (fit_num / fit_den)
// w_step replaces the default xtry when it lies in [artif_lo, artif_hi]; a
// step shorter than tol becomes 0 (the safeguards then move it to +-tol).
void accept_fit(double fit_num, double fit_den, double artif_lo, double artif_hi, double tol,
                step_search_state& s) {
  if (fit_den == 0.0) return;
  if (fit_den < 0.0) {
    fit_num = -fit_num;
    fit_den = -fit_den;
  }
  const double num_w = fit_num * s.w_step;
  if (fit_den * artif_lo <= num_w && num_w <= fit_den * artif_hi) {
    s.xtry = std::abs(num_w) < fit_den * tol ? 0.0 : (fit_num / fit_den) * s.w_step;
  }
}

// Step 5 of the next trial offset (also the end of a first call): a trial
// at or beyond alfmax - interval_slack before bracketing becomes alfmax
// itself; a trial within tol of either end or of the best point becomes
// +-tol toward the larger half of the interval. Sets alfa.
void safeguard(double alfmax, double tol, double alfbst, double& alfa, step_search_state& s) {
  if (alfbst + s.xtry >= alfmax - s.interval_slack && !s.braktd) {
    s.braktd = true;
    s.xtry = alfmax - alfbst;
    alfa = alfmax;
    return;
  }
  const double xmidpt = 0.5 * (s.a + s.b);
  const double toward_larger_half = xmidpt > 0.0 ? tol : -tol;
  if (s.xtry <= s.a + tol || s.xtry >= s.b - tol) s.xtry = toward_larger_half;
  if (std::abs(s.xtry) < tol) s.xtry = toward_larger_half;
  alfa = alfbst + s.xtry;
}

// Default step while the minimum is not bracketed: extrapolate by the
// expansion factor, which grows fivefold while the trial stays below alfmax.
// The extrapolated point is also the upper end of the artificial interval.
void extrapolate(double alfbst, double alfmax, double& artif_hi, step_search_state& s) {
  s.xtry = -s.extrap_factor * s.w_step;
  artif_hi = s.xtry;
  if (alfbst + s.xtry < alfmax) s.extrap_factor = extrap_growth * s.extrap_factor;
}

// A first call, shared by both searches: nothing evaluated and no best
// step yet; done with code 8 when no step is possible (alfmax <= tiny_step
// or g0 >= 0), else a fresh interval and the initial step as the first
// trial, safeguarded. Returns true when the search goes on.
bool start_search(bool& first, bool& done, bool& imprvd, int& inform, int& numf, double alfmax,
                  double g0, double tolabs, double tolrel, double tiny_step, double& alfa,
                  double& alfbst, step_search_state& s) {
  first = false;
  numf = 0;
  alfbst = 0.0;
  imprvd = false;
  done = alfmax <= tiny_step || g0 >= 0.0;
  s.moved = false;
  if (done) {
    inform = step_not_possible;
    return false;
  }
  start_interval(alfmax, tolabs, tolrel, s);
  s.xtry = alfa;
  safeguard(alfmax, tolabs, alfbst, alfa, s);
  return true;
}

// The start of a later call, shared by both searches: one more
// evaluation, each end one call older, and the upper end following alfmax.
void count_evaluation(bool& imprvd, int& numf, double alfmax, double alfbst, double tolabs,
                      double tolrel, step_search_state& s) {
  imprvd = false;
  ++numf;
  ++s.nsamea;
  ++s.nsameb;
  follow_alfmax(alfmax, alfbst, tolabs, tolrel, s);
}

}  // namespace

void step_search_f(bool& first, bool& done, bool& imprvd, int& inform, int max_evals, int& numf,
                   double alfmax, double min_step, double epsaf, double g0, double targtg,
                   double ftry, double& tolabs, double tolrel, double tiny_step, double& alfa,
                   double& alfbst, double& fbest, step_search_state& s) {
  if (first) {
    if (start_search(first, done, imprvd, inform, numf, alfmax, g0, tolabs, tolrel, tiny_step,
                     alfa, alfbst, s)) {
      s.v_set = false;
      s.f_at_a = 0.0;
    }
    return;
  }

  // The caller has evaluated ftry at alfa = alfbst + xtry.
  count_evaluation(imprvd, numf, alfmax, alfbst, tolabs, tolrel, s);

  const bool xinxw = s.w_set && ((0.0 < s.xtry && s.xtry <= s.w_step) ||
                                 (s.w_step <= s.xtry && s.xtry < 0.0));
  imprvd = ftry < fbest;
  const bool closef = s.v_set && std::abs(fbest - s.fv) <= epsaf;
  bool quitfz = false;

  if (imprvd) {
    // The trial becomes the new origin; the old best becomes w, w becomes v.
    if (s.w_set) {
      s.v_step = s.w_step - s.xtry;
      s.fv = s.fw;
      s.v_set = true;
    }
    const double fbest_old = fbest;
    s.w_step = -s.xtry;
    s.fw = fbest_old;
    s.w_set = true;
    fbest = ftry;
    alfbst = alfa;
    s.moved = true;
    s.a -= s.xtry;
    s.b -= s.xtry;
    s.extrap = !xinxw;
    if (s.xtry >= 0.0) {
      s.a = -s.xtry;
      s.f_at_a = fbest_old;
      s.nsamea = 0;
    } else {
      s.b = -s.xtry;
      s.nsameb = 0;
      s.braktd = true;
    }
  } else if (ftry - fbest < epsaf && closef) {
    // The values of the last points agree within epsaf.
    quitfz = true;
  } else {
    // No improvement: the trial shortens the interval and may replace w or v.
    if (s.xtry < 0.0) {
      s.a = s.xtry;
      s.f_at_a = ftry;
      s.nsamea = 0;
    } else {
      s.b = s.xtry;
      s.nsameb = 0;
      s.braktd = true;
    }
    if (!s.w_set) {
      s.w_step = s.xtry;
      s.fw = ftry;
      s.w_set = true;
    } else if (ftry < s.fw) {
      s.v_step = s.w_step;
      s.fv = s.fw;
      s.v_set = true;
      s.w_step = s.xtry;
      s.fw = ftry;
      if (s.moved) s.extrap = xinxw;
    } else if (s.moved) {
      const bool replace_v = s.v_set ? (ftry < s.fv || !s.extrap) : true;
      if (replace_v) {
        if (s.v_set && xinxw) {
          s.w_step = s.v_step;
          s.fw = s.fv;
        }
        s.v_step = s.xtry;
        s.fv = ftry;
        s.v_set = true;
      }
    } else {
      s.w_step = s.xtry;
      s.fw = ftry;
    }
  }

  // Termination tests.
  const bool found = s.moved && std::abs(s.f_at_a - fbest) <= -s.a * targtg;
  const bool eval_limit = numf >= max_evals;
  const bool quits = alfbst + s.b <= min_step;
  const interval_test collapse = collapsed_interval(tolabs, tolrel, alfbst, epsaf, tiny_step, s);
  const double tol = collapse.tol;
  done = quitfz || eval_limit || quits || collapse.quiti || found;
  if (done) {
    inform = exit_code(quits, found, eval_limit, alfbst, alfmax, s);
    return;
  }

  // Next trial offset. A parabola through the best point and w (with the
  // slope g0 at the start), or through the best point, w and v.
  const double gw = (s.fw - fbest) / s.w_step;
  const double xmidpt = 0.5 * (s.a + s.b);
  const bool three_points = s.v_set && s.moved;
  double fit_num;
  double fit_den;
  if (three_points) {
    const double gv = (s.fv - fbest) / s.v_step;
    fit_num = gv - (s.v_step / s.w_step) * gw;
    fit_den = 2.0 * (gv - gw);
  } else {
    fit_num = s.moved ? g0 - 2.0 * gw : g0;
    fit_den = 2.0 * (g0 - gw);
  }

  // Default step and the artificial interval in which a fit is accepted.
  double artif_lo = s.a;
  double artif_hi = s.b;
  if (!s.braktd) {
    extrapolate(alfbst, alfmax, artif_hi, s);
  } else if (three_points) {
    double bisect_end = 0.0;  // stays 0 only when an extrapolation has w_step = 0
    if (s.extrap) {
      if (s.w_step < 0.0) {
        bisect_end = s.b;
      } else if (s.w_step > 0.0) {
        bisect_end = s.a;
      }
    } else {
      if (same_end_too_long(s)) {
        s.extrap_factor = same_end_damping * s.extrap_factor;
        fit_num = s.extrap_factor * fit_num;
      } else {
        s.extrap_factor = 1.0;
      }
      bisect_end = xmidpt > 0.0 ? s.b : s.a;
      if (s.nsamea >= same_end_calls) bisect_end = s.a;
      if (s.nsameb >= same_end_calls) bisect_end = s.b;
    }
    // Geometric bisection toward bisect_end.
    const double daux = std::abs(bisect_end);
    const double dtry = (s.b - s.a) - daux;
    s.xtry = dtry >= daux ? bisect_scale * daux * (bisect_small + daux / dtry) * one_eleventh
                          : 0.5 * std::sqrt(daux) * std::sqrt(dtry);
    if (bisect_end < 0.0) s.xtry = -s.xtry;
    if (s.extrap) {
      if (s.xtry > 0.0) {
        artif_hi = s.xtry;
      } else {
        artif_lo = s.xtry;
      }
    }
  } else {
    s.xtry = s.extrap ? -s.w_step : two_point_fraction * s.w_step;
  }

  accept_fit(fit_num, fit_den, artif_lo, artif_hi, tol, s);
  safeguard(alfmax, tol, alfbst, alfa, s);
}

void step_search_fg(bool& first, bool& done, bool& imprvd, int& inform, int max_evals, int& numf,
                    double alfmax, double epsaf, double g0, double targtg, double ftry,
                    double gtry, double& tolabs, double tolrel, double tiny_step, double& alfa,
                    double& alfbst, double& fbest, double& gbest, step_search_state& s) {
  if (first) {
    start_search(first, done, imprvd, inform, numf, alfmax, g0, tolabs, tolrel, tiny_step, alfa,
                 alfbst, s);
    return;
  }

  // The caller has evaluated ftry and gtry at alfa = alfbst + xtry.
  count_evaluation(imprvd, numf, alfmax, alfbst, tolabs, tolrel, s);

  // Values within epsaf of each other are indistinguishable: the smaller
  // slope decides. (A NaN value is never close, and never an improvement.)
  const bool closef = std::abs(ftry - fbest) <= epsaf;
  imprvd = closef ? std::abs(gtry) <= std::abs(gbest) : ftry < fbest;

  if (imprvd) {
    // The trial becomes the new origin and the old best becomes w.
    s.fw = fbest;
    s.gw = gbest;
    fbest = ftry;
    gbest = gtry;
    alfbst = alfa;
    s.moved = true;
    s.a -= s.xtry;
    s.b -= s.xtry;
    s.w_step = -s.xtry;
    s.w_set = true;
    s.extrap = (s.xtry > 0.0 && gbest < 0.0) || (s.xtry < 0.0 && gbest > 0.0);
    if (gtry > 0.0) {
      // The minimum lies behind the new best point.
      s.b = 0.0;
      s.nsameb = 0;
      s.braktd = true;
    } else {
      s.a = 0.0;
      s.nsamea = 0;
    }
  } else {
    if (s.xtry > 0.0) {
      s.b = s.xtry;
      s.nsameb = 0;
      s.braktd = true;
    } else {
      s.a = s.xtry;
      s.nsamea = 0;
    }
    if (!s.w_set || ftry < s.fw || !s.extrap) {
      s.w_step = s.xtry;
      s.fw = ftry;
      s.gw = gtry;
      s.w_set = true;
      s.extrap = false;
    }
  }

  // Termination tests.
  const bool found = std::abs(gbest) <= targtg;
  const bool eval_limit = numf >= max_evals;
  const interval_test collapse = collapsed_interval(tolabs, tolrel, alfbst, epsaf, tiny_step, s);
  const double tol = collapse.tol;
  done = collapse.quiti || eval_limit || found;
  if (done) {
    inform = exit_code(false, found, eval_limit, alfbst, alfmax, s);
    return;
  }

  // Next trial offset. With indistinguishable values a parabola through the
  // two slopes; otherwise the cubic through (0, fbest, gbest) and
  // (w_step, fw, gw), whose minimiser lies at (fit_num / fit_den) w_step.
  const double xmidpt = 0.5 * (s.a + s.b);
  bool have_fit = true;
  double fit_num = 0.0;
  double fit_den = 0.0;
  if (closef) {
    fit_num = gbest;
    fit_den = gbest - s.gw;
  } else {
    const double z = 3.0 * (fbest - s.fw) / s.w_step + gbest + s.gw;
    const double absz = std::abs(z);
    const double wp = std::sqrt(std::abs(gbest)) * std::sqrt(std::abs(s.gw));
    const bool opposite = (gbest > 0.0 && s.gw < 0.0) || (gbest < 0.0 && s.gw > 0.0);
    double gamma = 0.0;
    if (opposite) {
      // sqrt(z^2 + wp^2) without overflow.
      const double sc = absz + wp;
      if (sc != 0.0) gamma = sc * std::sqrt((absz / sc) * (absz / sc) + (wp / sc) * (wp / sc));
    } else if (absz >= wp) {
      gamma = std::sqrt(absz + wp) * std::sqrt(absz - wp);
    } else {
      have_fit = false;  // the cubic has no minimiser: no polynomial step this time
    }
    if (s.w_step < 0.0) gamma = -gamma;
    fit_num = gbest - z - gamma;
    fit_den = gbest - s.gw - 2.0 * gamma;
  }

  // Default step and the artificial interval in which a fit is accepted.
  double artif_lo = s.a;
  double artif_hi = s.b;
  if (!s.braktd) {
    extrapolate(alfbst, alfmax, artif_hi, s);
  } else if (s.extrap) {
    // Geometric bisection away from w.
    const double daux = std::abs(s.w_step);
    const double dtry = s.b - s.a;
    s.xtry = daux >= dtry ? bisect_scale * dtry * (bisect_small + dtry / daux) * one_eleventh
                          : 0.5 * std::sqrt(dtry) * std::sqrt(daux);
    if (s.w_step > 0.0) s.xtry = -s.xtry;
    if (s.xtry > 0.0) {
      artif_hi = s.xtry;
    } else {
      artif_lo = s.xtry;
    }
  } else {
    s.xtry = xmidpt;
    if (same_end_too_long(s)) {
      s.extrap_factor = same_end_damping * s.extrap_factor;
      fit_num = s.extrap_factor * fit_num;
    } else {
      s.extrap_factor = 1.0;
    }
  }

  if (have_fit) accept_fit(fit_num, fit_den, artif_lo, artif_hi, tol, s);
  safeguard(alfmax, tol, alfbst, alfa, s);
}

}  // namespace zol
