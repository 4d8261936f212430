// The check of a claimed optimum: feasibility, the constant derivative
// elements and a probe for a better point at the returned point.

#include "numlib/nlp/optimum_check.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/deriv_setup.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/sqp_options.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

// The records of a failed check, one per check.
const std::string failed_head = " XXX  Optimum not confirmed: ";

std::string violated_record(const char* kind, int index, double amount) {
  return failed_head + kind + fmt_i(index, 6) + " violated by" + fmt_e(amount, 8, 1) + ".";
}

// A forward difference (f1 - f)/h that departs from the element g by more
// than its own error shows that the element is not constant. Its error is
// the rounding of the two values, 2 epsa / |h|, and the truncation that the
// interval allows, |f2 - 2 f1 + f| / (2 |h|) from the values at x + 2h,
// itself with the rounding of three values (4 epsa / (2 |h|)); the test
// allows twice that. A difference that is not finite shows nothing about
// the element at the point.
bool not_constant(double f, double f1, double f2, double g, double h, double fun_prec) {
  const double epsa = (std::fabs(f) + 1.0) * fun_prec;
  const double second = std::fabs(f2 - 2.0 * f1 + f);
  const double error = (2.0 * epsa + 0.5 * (second + 4.0 * epsa)) / std::fabs(h);
  const double difference = (f1 - f) / h;
  return std::isfinite(difference) && std::isfinite(error) &&
         std::fabs(difference - g) > 2.0 * error;
}

// The rounding error of a row's value, in units of sqp_eps times the sizes
// of its terms and bounds.
constexpr double row_rounding_factor = 16.0;

// A multiplier of the wrong sign smaller than this fraction of ||g||
// (divided by the norm of its constraint's gradient) is taken for rounding.
constexpr double wrong_sign_tol = 1.0e-10;

// The longest next step of the probe, a multiple of the last one.
constexpr double probe_expand = 4.0;

// The factor of the next step after a point where a value is not finite,
// and the smallest factor of any shorter step.
constexpr double probe_shrink_max = 0.1;
constexpr double probe_shrink_min = 1.0e-3;

// A direction whose cosine with the gradient of a held row is above this
// crosses the row.
constexpr double across_tol = 1.0e-8;

// Columns of the least-squares fit whose diagonal of the pivoted QR falls
// below this fraction of the one before are taken as dependent.
constexpr double fit_rank_tol = 1.0e-10;

// The least-squares multipliers lambda (m) of min || g - M lambda || for the
// nf x m matrix M (held rows over the free variables, overwritten), and the
// residual r = g - M lambda (nf), from a QR factorisation with column
// interchanges; columns beyond its numerical rank get multiplier 0.
void fit_multipliers(matrix_view m_mat, const_vector_view g, vector_view lambda, vector_view r) {
  const int nf = m_mat.rows();
  const int m = m_mat.cols();
  real_fill(lambda, 0.0);
  blas::copy(g, r);
  if (m == 0 || nf == 0) return;
  std::vector<double> m0(static_cast<std::size_t>(nf) * m);
  const matrix_view saved(m0.data(), nf, m, nf);
  trap_copy("General", m_mat, saved);

  std::vector<double> zeta(static_cast<std::size_t>(m));
  std::vector<int> perm(static_cast<std::size_t>(m));
  std::vector<double> work(2 * static_cast<std::size_t>(m));
  const vector_view zeta_v(zeta.data(), m);
  int ifail = 1;
  qr_pivoted("Column interchanges", m_mat, zeta_v, int_vector_view(perm.data(), m),
             vector_view(work.data(), 2 * m), ifail);
  const int p = std::min(nf, m);
  const int k = last_significant(const_vector_view(m_mat.data(), p, m_mat.ld() + 1), fit_rank_tol);
  if (k == 0) return;

  // Twice: the fit of r (g at first), added to lambda, and r := g - M
  // lambda. The second pass removes what rounding left of the rows in r,
  // which the probe would otherwise take for a direction across them.
  std::vector<double> qtr_store(static_cast<std::size_t>(nf));
  std::vector<double> step_store(static_cast<std::size_t>(m));
  std::vector<double> one(1);
  const vector_view qtr(qtr_store.data(), nf);
  const vector_view step(step_store.data(), m);
  const int_vector_view interchanges(perm.data(), m);
  for (int pass = 1; pass <= 2; ++pass) {
    // Q' r, then R(1:k, 1:k) y = (Q' r)(1:k); the step of lambda is P y.
    blas::copy(r, qtr);
    qr_apply("Transpose", "Separate", m_mat.block(1, 1, nf, p), zeta_v.sub(1, p),
             matrix_view(qtr.data(), nf, 1, nf), vector_view(one.data(), 1), ifail);
    blas::dtrsv('U', 'N', 'N', k, m_mat.data(), m_mat.ld(), qtr.data(), 1);
    real_fill(step, 0.0);
    blas::copy(qtr.sub(1, k), step.sub(1, k));
    for (int j = p; j >= 1; --j) std::swap(step(j), step(interchanges(j)));
    blas::axpy(1.0, step, lambda);
    blas::dgemv('N', nf, m, -1.0, saved.data(), saved.ld(), step.data(), 1, 1.0, r.data(),
                r.inc());
  }
}

// The multiplier of a constraint held on `side` has the wrong sign by this
// much (0 when its sign is right or it is an equality).
double wrong_by(int side, double multiplier) {
  if (side == held_lower) return std::max(0.0, -multiplier);
  if (side == held_upper) return std::max(0.0, multiplier);
  return 0.0;
}

// The values of the ntot constraints at x: x, a x, and con_f as given.
void constraint_values(const sqp_problem& prob, const_vector_view x, const_vector_view con_f,
                       vector_view v) {
  const int n = x.size();
  const int nlc = prob.lin_ax.size();
  blas::copy(x, v.sub(1, n));
  if (nlc > 0) {
    const vector_view ax = v.sub(n + 1, nlc);
    blas::dgemv('N', nlc, n, 1.0, prob.a.data(), prob.a.ld(), x.data(), x.inc(), 0.0, ax.data(),
                ax.inc());
  }
  if (con_f.size() > 0) blas::copy(con_f, v.sub(n + nlc + 1, con_f.size()));
}

// The rounding error a row's value may carry beside its tolerance and the
// last move: the value and its bounds are rounded, and a x formed afresh
// differs from a x_before + a (x - x_before) by the rounding of the terms
// a_jk x_k. Row j of the ntot constraints (j > n), v its values.
double row_rounding(const sqp_problem& prob, const_vector_view x, const_vector_view v, int j,
                    double inf_bound) {
  const int n = x.size();
  double size = std::fabs(v(j));
  if (j <= n + prob.lin_ax.size()) {
    size = 0.0;
    for (int k = 1; k <= n; ++k) size += std::fabs(prob.a(j - n, k) * x(k));
  }
  if (prob.bl(j) > -inf_bound) size += std::fabs(prob.bl(j));
  if (prob.bu(j) < inf_bound) size += std::fabs(prob.bu(j));
  return row_rounding_factor * sqp_eps * size;
}

}  // namespace

int beyond_inf_bound(const sqp_problem& prob, double inf_bound) {
  for (int j = 1; j <= prob.x.size(); ++j) {
    if (prob.x(j) >= inf_bound && prob.bu(j) >= inf_bound) return j;
    if (prob.x(j) <= -inf_bound && prob.bl(j) <= -inf_bound) return j;
  }
  return 0;
}

std::string beyond_inf_bound_record(int j) {
  return failed_head + "variable" + fmt_i(j, 6) + " is at or beyond inf_bound.";
}

double outside(double v, double lo, double up, double inf_bound) {
  if (std::isnan(v)) return v;
  if (lo > -inf_bound && lo - v > 0.0) return lo - v;
  if (up < inf_bound && v - up > 0.0) return v - up;
  return 0.0;
}

void claim_tolerances(const sqp_problem& prob, double inf_bound, vector_view v,
                      vector_view tol) {
  const int n = prob.x.size();
  constraint_values(prob, prob.x, prob.con_f, v);
  blas::copy(prob.feas_tol, tol);
  for (int j = n + 1; j <= tol.size(); ++j) tol(j) += row_rounding(prob, prob.x, v, j, inf_bound);
}

void held_sides(const_vector_view v, const_vector_view bl, const_vector_view bu,
                const_vector_view tol, double inf_bound, int_vector_view sides) {
  for (int j = 1; j <= v.size(); ++j) {
    const bool lower = bl(j) > -inf_bound && !(v(j) > bl(j) + tol(j));
    const bool upper = bu(j) < inf_bound && !(v(j) < bu(j) - tol(j));
    const bool equal = bl(j) == bu(j);
    sides(j) = (equal || (lower && upper)) ? held_both
               : lower                     ? held_lower
               : upper                     ? held_upper
                                           : held_none;
  }
}

void probe_direction(const_vector_view g, const_matrix_view rows, int_vector_view sides,
                     vector_view d, vector_view lambda) {
  const int n = g.size();
  const int m = rows.rows();
  const double tiny = wrong_sign_tol * blas::nrm2(g);

  // The free variables and the held rows of the current round, by index.
  std::vector<int> free_store(static_cast<std::size_t>(n));
  std::vector<int> held_store(static_cast<std::size_t>(std::max(1, m)));
  std::vector<double> g_free_store(static_cast<std::size_t>(n));
  std::vector<double> resid_store(static_cast<std::size_t>(n));
  std::vector<double> fit_store(static_cast<std::size_t>(std::max(1, m)));
  std::vector<double> m_store(static_cast<std::size_t>(n) * std::max(1, m));
  // The side of each constraint released so far (held_none: not released),
  // and the constraints held again after a release, never to be released
  // again.
  std::vector<int> released(static_cast<std::size_t>(n + m), held_none);
  std::vector<int> pinned(static_cast<std::size_t>(n + m), 0);
  for (;;) {
    int nf = 0;
    int nh = 0;
    for (int j = 1; j <= n; ++j) {
      if (sides(j) == held_none) free_store[static_cast<std::size_t>(nf++)] = j;
    }
    for (int i = 1; i <= m; ++i) {
      if (sides(n + i) != held_none) held_store[static_cast<std::size_t>(nh++)] = i;
    }
    const int_vector_view free_vars(free_store.data(), nf);
    const int_vector_view held_rows(held_store.data(), nh);
    const vector_view g_free(g_free_store.data(), nf);
    const vector_view resid(resid_store.data(), nf);
    const vector_view fit(fit_store.data(), nh);
    const matrix_view m_mat(m_store.data(), nf, nh, std::max(1, nf));

    // The fit of the held rows to g over the free variables.
    for (int a = 1; a <= nf; ++a) {
      g_free(a) = g(free_vars(a));
      for (int b = 1; b <= nh; ++b) m_mat(a, b) = rows(held_rows(b), free_vars(a));
    }
    fit_multipliers(m_mat, g_free, fit, resid);

    // The multipliers of every held constraint: the fit for the rows, what
    // the rows leave of g for the variables.
    real_fill(lambda, 0.0);
    for (int b = 1; b <= nh; ++b) lambda(n + held_rows(b)) = fit(b);
    for (int j = 1; j <= n; ++j) {
      if (sides(j) == held_none) continue;
      double mu = g(j);
      for (int b = 1; b <= nh; ++b) mu -= fit(b) * rows(held_rows(b), j);
      lambda(j) = mu;
    }

    // The held constraint whose multiplier is most of the wrong sign, in
    // the units of g.
    int worst = 0;
    double worst_by = 0.0;
    for (int j = 1; j <= n + m; ++j) {
      const double norm = j <= n ? 1.0 : blas::nrm2(rows.row(j - n));
      const double by = wrong_by(sides(j), lambda(j)) * norm;
      if (pinned[static_cast<std::size_t>(j - 1)] == 0 && by > tiny && by > worst_by) {
        worst = j;
        worst_by = by;
      }
    }
    if (worst == 0) {
      real_fill(d, 0.0);
      for (int a = 1; a <= nf; ++a) d(free_vars(a)) = -resid(a);

      // A released constraint that the direction takes outwards (at a
      // degenerate point the fit of the others may turn it so) is held
      // again, for good, and the fit made once more.
      bool held_again = false;
      for (int j = 1; j <= n + m; ++j) {
        const int side = released[static_cast<std::size_t>(j - 1)];
        if (side == held_none || sides(j) != held_none) continue;
        const double norm = j <= n ? 1.0 : blas::nrm2(rows.row(j - n));
        const double rate = j <= n ? d(j) : blas::dot(rows.row(j - n), d);
        const double out = side == held_lower ? -rate : rate;
        if (out > tiny * norm) {
          sides(j) = side;
          pinned[static_cast<std::size_t>(j - 1)] = 1;
          held_again = true;
        }
      }
      if (!held_again) return;
      continue;
    }
    released[static_cast<std::size_t>(worst - 1)] = sides(worst);
    sides(worst) = held_none;
  }
}

probe_result optimum_probe(const sqp_problem& prob, const optimum_claim& claim,
                           double accuracy, const_vector_view tol, double inf_bound,
                           int_vector_view con_needed, const nlp_options& opts) {
  const const_vector_view x = prob.x;
  const const_vector_view g = prob.obj_grad_work;
  const double obj_f = claim.obj_f;
  const int n = x.size();
  const int nlc = prob.lin_ax.size();
  const int nnc = prob.con_f.size();
  const int m = nlc + nnc;
  const int ntot = n + m;
  probe_result out;

  // The rows of the general constraints: a, then the Jacobian.
  std::vector<double> rows_store(static_cast<std::size_t>(std::max(1, m)) * n);
  const matrix_view rows(rows_store.data(), m, n, std::max(1, m));
  if (nlc > 0) trap_copy("General", prob.a, rows.block(1, 1, nlc, n));
  if (nnc > 0) trap_copy("General", prob.con_jac_work, rows.block(nlc + 1, 1, nnc, n));

  // The constraints held at x and the direction.
  std::vector<double> v_store(static_cast<std::size_t>(ntot));
  const vector_view v(v_store.data(), ntot);
  constraint_values(prob, x, prob.con_f, v);
  std::vector<int> side_store(static_cast<std::size_t>(ntot));
  const int_vector_view sides(side_store.data(), ntot);
  held_sides(v, prob.bl, prob.bu, tol, inf_bound, sides);
  std::vector<double> d_store(static_cast<std::size_t>(n));
  std::vector<double> lambda_store(static_cast<std::size_t>(ntot));
  const vector_view d(d_store.data(), n);
  const vector_view lambda(lambda_store.data(), ntot);
  const std::vector<int> held_at_x = side_store;
  probe_direction(g, rows, sides, d, lambda);

  // The claim's allowance: its accuracy, and what the tolerances of the
  // held constraints are worth (a point optimal for bounds and rows moved
  // within their tolerances is a claim that holds). A row is held within
  // its own tolerance and those of the variables, which the QP subproblem
  // takes as on their bounds; its worth per unit is its multiplier, or
  // what the gradient gives along the row's normal when that is more (the
  // multiplier it has when it holds alone; a fit at a degenerate point may
  // share the multipliers out otherwise). A constraint held at x that the
  // direction leaves is worth what the last move onto it is: the claim was
  // made before that move, at its multiplier in the last QP subproblem (no
  // more than the gradient along its normal: the multiplier of an
  // ill-conditioned subproblem may be of any size).
  const bool moved = claim.shift.size() == ntot && claim.qp_mult.size() == ntot;
  const double g_norm = blas::nrm2(g);
  double allowance = accuracy;
  for (int j = 1; j <= ntot; ++j) {
    if (held_at_x[static_cast<std::size_t>(j - 1)] == held_none) continue;
    const bool left = sides(j) == held_none;
    if (left && !moved) continue;
    double normal = 1.0;
    if (j > n) normal = blas::nrm2(rows.row(j - n));
    const double along = normal > 0.0 ? g_norm / normal : 0.0;
    if (left) {
      allowance += std::min(std::fabs(claim.qp_mult(j)), along) * std::fabs(claim.shift(j));
      continue;
    }
    double t = tol(j);
    if (j > n) {
      for (int k = 1; k <= n; ++k) t += std::fabs(rows(j - n, k)) * prob.feas_tol(k);
    }
    allowance += std::max(std::fabs(lambda(j)), along) * t;
  }
  out.allowance = allowance;

  // A direction across a held row is what rounding left of the fit, not a
  // way along the rows.
  auto crosses_held_row = [&](const_vector_view dir) {
    const double dir_norm = blas::nrm2(dir);
    for (int i = 1; i <= m; ++i) {
      if (sides(n + i) == held_none) continue;
      const double across = std::fabs(blas::dot(rows.row(i), dir));
      if (!(across <= across_tol * blas::nrm2(rows.row(i)) * dir_norm)) return true;
    }
    return false;
  };

  std::vector<double> rate_store(static_cast<std::size_t>(ntot));
  const vector_view rate(rate_store.data(), ntot);  // the change of each constraint along dir
  std::vector<double> p_store(static_cast<std::size_t>(n));
  const vector_view p(p_store.data(), n);
  std::vector<double> vp_store(static_cast<std::size_t>(ntot));
  const vector_view vp(vp_store.data(), ntot);
  con_scratch c_trial(nnc, n);

  // p moved back along a row's normal (its gradient) over the variables not
  // held, within their bounds, by the step that undoes `change` of the
  // row's value to first order.
  auto move_back = [&](const_vector_view normal, double change) {
    double norm2 = 0.0;
    for (int k = 1; k <= n; ++k) {
      if (sides(k) == held_none) norm2 += normal(k) * normal(k);
    }
    if (!(norm2 > 0.0)) return;
    const double delta = change / norm2;
    for (int k = 1; k <= n; ++k) {
      if (sides(k) != held_none) continue;
      p(k) -= delta * normal(k);
      if (prob.bl(k) > -inf_bound) p(k) = std::max(p(k), prob.bl(k));
      if (prob.bu(k) < inf_bound) p(k) = std::min(p(k), prob.bu(k));
    }
  };

  // A held linear row that p takes further out than its tolerance allows
  // is moved back to its value at x along its normal over the variables not
  // held (twice over the rows, which may share variables). The direction
  // keeps the held rows only to the rounding of its fit, which is relative
  // to its own size: far out (x of order 1e20, say) that leaves a row whose
  // terms are of order 1 out by more than its tolerance.
  auto keep_held_linear_rows = [&]() {
    for (int pass = 1; pass <= 2; ++pass) {
      for (int i = 1; i <= nlc; ++i) {
        const int j = n + i;
        if (sides(j) == held_none) continue;
        const const_vector_view normal = rows.row(i);
        double at_p = 0.0;
        for (int k = 1; k <= n; ++k) at_p += normal(k) * p(k);
        const double at_x = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
        const double further = outside(at_p, prob.bl(j), prob.bu(j), inf_bound) - at_x;
        if (!(further > tol(j) - at_x)) continue;
        move_back(normal, at_p - v(j));
      }
    }
  };

  // The constraints at p: con_fun when there are nonlinear rows (one
  // evaluation). False on a stop.
  auto rows_at_p = [&]() {
    if (nnc > 0) {
      ++out.evals;
      int_fill(con_needed, 1);
      if (con_values(*prob.con_fun, p, con_needed, c_trial) != 0) {
        out.stop = nlp_con_fun_stop;
        return false;
      }
    }
    constraint_values(prob, p, c_trial.values(), vp);
    return true;
  };

  // How far the held nonlinear rows lie out at p beyond what their
  // tolerance allows (the largest excess; 0 when none does).
  auto held_excess = [&]() {
    double excess = 0.0;
    for (int j = n + nlc + 1; j <= ntot; ++j) {
      if (sides(j) == held_none) continue;
      const double at_x = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
      const double further = outside(vp(j), prob.bl(j), prob.bu(j), inf_bound) - at_x;
      if (!std::isfinite(further)) return further;
      excess = std::max(excess, further - (tol(j) - at_x));
    }
    return excess;
  };

  // The held nonlinear rows that lie further out at p than their tolerance
  // allows are moved back towards their values at x along their gradients
  // at x, over the variables not held, one row after another; each pass is
  // evaluated again. The gradients at x serve only near x: the point kept
  // is the one of the passes whose rows lie out least, and the passes end
  // when one does not bring them nearer. False on a stop.
  std::vector<double> kept_p(static_cast<std::size_t>(n));
  std::vector<double> kept_vp(static_cast<std::size_t>(ntot));
  auto correct_onto_held_rows = [&]() {
    double least = held_excess();
    if (!(least > 0.0)) return true;
    kept_p.assign(p.data(), p.data() + n);
    kept_vp.assign(vp.data(), vp.data() + ntot);
    for (int pass = 1; pass <= probe_max_corrections; ++pass) {
      for (int j = n + nlc + 1; j <= ntot; ++j) {
        if (sides(j) == held_none) continue;
        const double at_x = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
        const double further = outside(vp(j), prob.bl(j), prob.bu(j), inf_bound) - at_x;
        if (!std::isfinite(further) || !(further > tol(j) - at_x)) continue;
        move_back(rows.row(j - n), vp(j) - v(j));
      }
      if (!rows_at_p()) return false;
      const double excess = held_excess();
      if (!(excess < least)) break;  // the correction does not converge from here
      least = excess;
      kept_p.assign(p.data(), p.data() + n);
      kept_vp.assign(vp.data(), vp.data() + ntot);
      if (!(excess > 0.0)) break;
    }
    for (int k = 1; k <= n; ++k) p(k) = kept_p[static_cast<std::size_t>(k - 1)];
    for (int j = 1; j <= ntot; ++j) vp(j) = kept_vp[static_cast<std::size_t>(j - 1)];
    return true;
  };

  // Whether the slope of f along dir rests on an element of the gradient
  // estimated by differences (left to them, or found constant). Far out,
  // where the interval has grown with 1 + |x_j| and the values of f are
  // rounded in large units, such a slope may be anything: it is no
  // evidence against the direction, a trial value is.
  auto slope_estimated = [&](const_vector_view dir) {
    for (int j = 1; j <= n; ++j) {
      if (dir(j) == 0.0) continue;
      if (prob.obj_grad(j) == real_not_set || prob.constants.grad(j) == 1) return true;
    }
    return false;
  };

  // The search along dir from its first step alfa, no step longer than
  // longest nor beyond the bounds and the linear rows not held: false on a
  // stop. A better point does not end the search: the parabola through f,
  // the slope and the last value gives the next step while it promises more
  // than the allowance beyond the best point so far (of every direction),
  // and the best point is the one found. A direction whose slope promises
  // too little is not searched, unless `trial_first`: the slope is an
  // estimate, and the first step is then tried whatever it says, the slope
  // of the search being the one that the first feasible trial shows,
  // (f(p) - f) / alfa.
  double best_value = obj_f;
  auto search = [&](const_vector_view dir, double alfa, double longest, bool trial_first) {
    double slope = blas::dot(g, dir);
    blas::copy(dir, rate.sub(1, n));
    if (m > 0) {
      blas::dgemv('N', m, n, 1.0, rows.data(), rows.ld(), dir.data(), dir.inc(), 0.0,
                  rate.sub(n + 1, m).data(), 1);
    }
    for (int j = 1; j <= n + nlc; ++j) {
      if (sides(j) != held_none) continue;
      if (rate(j) > 0.0 && prob.bu(j) < inf_bound) {
        longest = std::min(longest, std::max(0.0, prob.bu(j) - v(j)) / rate(j));
      } else if (rate(j) < 0.0 && prob.bl(j) > -inf_bound) {
        longest = std::min(longest, std::max(0.0, v(j) - prob.bl(j)) / -rate(j));
      }
    }
    alfa = std::min(alfa, longest);
    bool slope_known = slope < 0.0 && -slope * alfa > allowance;
    if (!slope_known && !(trial_first && alfa > 0.0)) return true;

    for (int trials = 1; trials <= probe_max_evals; ++trials) {
      for (int j = 1; j <= n; ++j) {
        p(j) = x(j) + alfa * dir(j);
        if (prob.bl(j) > -inf_bound) p(j) = std::max(p(j), prob.bl(j));
        if (prob.bu(j) < inf_bound) p(j) = std::min(p(j), prob.bu(j));
        if (sides(j) != held_none) p(j) = x(j);
      }
      keep_held_linear_rows();
      if (!rows_at_p() || !correct_onto_held_rows()) return false;
      double fp = 0.0;
      if (nnc == 0) ++out.evals;
      if (obj_value(*prob.obj_fun, p, fp) != 0) {
        out.stop = nlp_obj_fun_stop;
        return false;
      }

      // Feasible as the claim is, and the penalty of the held rows. A row that
      // goes out too far gives the factor of the next, shorter step: a held
      // row curves away from the direction, its violation growing about as
      // alfa^2; a row that was inside is crossed where a straight line from
      // its value at x puts it.
      double shrink = 1.0;
      double penalty = 0.0;
      for (int j = n + 1; j <= ntot; ++j) {
        const double at_x = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
        const double at_p = outside(vp(j), prob.bl(j), prob.bu(j), inf_bound);
        const double further = at_p - at_x;
        if (!std::isfinite(further)) {
          shrink = std::min(shrink, probe_shrink_max);
        } else if (!(further > 0.0)) {
          continue;
        } else if (sides(j) != held_none) {
          const double room = tol(j) - at_x;
          if (further <= room) {
            penalty += std::fabs(lambda(j)) * further;
          } else {
            shrink = std::min(shrink, room > 0.0 ? 0.5 * std::sqrt(room / further) : 0.0);
          }
        } else {
          const double margin =
              std::max(0.0, vp(j) > prob.bu(j) ? prob.bu(j) - v(j) : v(j) - prob.bl(j));
          shrink = std::min(shrink, 0.9 * margin / (margin + further));
        }
      }
      if (!std::isfinite(fp)) shrink = std::min(shrink, probe_shrink_max);
      if (shrink < 1.0) {
        alfa *= std::clamp(shrink, probe_shrink_min, 0.5);
        continue;
      }
      const double value = fp + penalty;
      if (!slope_known) {
        slope = (value - obj_f) / alfa;
        slope_known = true;
      }
      if (value < obj_f - allowance && value < best_value) {
        best_value = value;
        out.better = true;
        out.f_better = fp;
        out.point.assign(p.data(), p.data() + n);
      }

      // The minimiser of the parabola through f, the slope and the value
      // (four times the step where it has none), no longer than longest;
      // the search ends when the parabola promises no more than the
      // allowance below the best value so far.
      const double curvature = 2.0 * (value - obj_f - alfa * slope) / (alfa * alfa);
      double next = curvature > 0.0 ? -slope / curvature : probe_expand * alfa;
      next = std::min({next, probe_expand * alfa, longest});
      const double promised =
          obj_f + next * slope + (curvature > 0.0 ? 0.5 * curvature * next * next : 0.0);
      if (!(promised < best_value - allowance) || next == alfa) break;
      alfa = next;
    }
    return true;
  };

  // 1. Steepest descent along the held constraints: at first the step at
  //    which the linear model promises a decrease of 1 + |f| (the size of
  //    f the claim is judged in), at most step_limit (1 + ||x||) long.
  const double d_norm = blas::nrm2(d);
  if (d_norm > 0.0 && !crosses_held_row(d)) {
    const double promise = (1.0 + std::fabs(obj_f)) / -blas::dot(g, d);
    const double longest = opts.step_limit * (1.0 + blas::nrm2(x)) / d_norm;
    if (!search(d, promise > 0.0 ? std::min(promise, longest) : longest, longest, false)) {
      return out;
    }
  }

  // Each further direction decides for itself which constraints held at x
  // it leaves: the releases of steepest descent are not theirs.
  auto hold_as_at_x = [&]() {
    for (int j = 1; j <= ntot; ++j) sides(j) = held_at_x[static_cast<std::size_t>(j - 1)];
  };

  // 2. The travel of the iterations, projected onto the constraints held at
  //    x as steepest descent is (the travel in place of -g: a constraint it
  //    leaves inwards is released, one it pushes against stays held), and
  //    continued by its own length at first.
  std::vector<double> e_store(static_cast<std::size_t>(n), 0.0);
  std::vector<double> mu_store(static_cast<std::size_t>(ntot));
  const vector_view e(e_store.data(), n);
  if (claim.travel.size() == n) {
    hold_as_at_x();
    std::vector<double> back_store(static_cast<std::size_t>(n));
    const vector_view back(back_store.data(), n);
    for (int j = 1; j <= n; ++j) back(j) = -claim.travel(j);
    probe_direction(back, rows, sides, e, vector_view(mu_store.data(), ntot));
    const double e_norm = blas::nrm2(e);
    if (e_norm > 0.0 && !crosses_held_row(e) &&
        !search(e, 1.0, std::max(1.0, opts.step_limit * (1.0 + blas::nrm2(x)) / e_norm),
                slope_estimated(e))) {
      return out;
    }
  }

  // 3. Each variable far out on a side without a bound, outwards: its
  //    magnitude doubled.
  hold_as_at_x();
  const double far = optimum_unbounded_factor * inf_bound;
  for (int j = 1; j <= n; ++j) {
    const bool up = x(j) >= far && prob.bu(j) >= inf_bound;
    const bool down = x(j) <= -far && prob.bl(j) <= -inf_bound;
    if (!up && !down) continue;
    real_fill(e, 0.0);
    e(j) = up ? 1.0 : -1.0;
    if (crosses_held_row(e)) continue;
    if (!search(e, std::fabs(x(j)), probe_expand * std::fabs(x(j)), slope_estimated(e))) {
      return out;
    }
  }
  return out;
}

optimum_doubt optimum_check(const optimum_claim& claim, const sqp_problem& prob,
                            double inf_bound, const_vector_view fwd_int,
                            int_vector_view con_needed, int& nfun, const nlp_options& opts) {
  const vector_view x = prob.x;
  const int n = x.size();
  const int nlc = prob.lin_ax.size();
  const int nnc = prob.con_f.size();
  const int ntot = n + nlc + nnc;
  const double obj_f = claim.obj_f;
  optimum_doubt doubt;
  doubt.inform = claim.inform;
  auto fail = [&](int code, std::vector<std::string> records) {
    doubt.inform = code;
    doubt.records = std::move(records);
    return doubt;
  };

  // 1. Feasibility, with a x formed afresh, within the feasibility
  //    tolerances and the rounding error of each row's value.
  std::vector<double> v_store(static_cast<std::size_t>(ntot));
  const vector_view v(v_store.data(), ntot);
  std::vector<double> tol_store(static_cast<std::size_t>(ntot));
  const vector_view tol(tol_store.data(), ntot);
  claim_tolerances(prob, inf_bound, v, tol);
  for (int j = 1; j <= ntot; ++j) {
    const double amount = outside(v(j), prob.bl(j), prob.bu(j), inf_bound);
    if (!(amount > tol(j)) && !std::isnan(amount)) continue;
    if (j <= n) return fail(nlp_no_improvement, {violated_record("variable", j, amount)});
    if (j <= n + nlc) {
      return fail(nlp_no_improvement, {violated_record("linear constraint", j - n, amount)});
    }
    return fail(nlp_nlin_infeasible,
                {violated_record("nonlinear constraint", j - n - nlc, amount)});
  }

  // A claim whose objective or gradient norm is not finite (a gradient of
  // order 1e308, say) passes every relative test, and means nothing.
  if (!std::isfinite(obj_f) || !std::isfinite(blas::nrm2(prob.obj_grad_work))) {
    return fail(nlp_no_improvement, {failed_head + "the objective or its gradient is too large."});
  }

  // Nor is a point with a variable at infinity a minimum.
  if (const int j = beyond_inf_bound(prob, inf_bound); j != 0) {
    return fail(nlp_no_improvement, {beyond_inf_bound_record(j)});
  }

  // 2. The elements classed constant, two forward differences each
  //    variable (at x + h and x + 2h). One that the difference does not
  //    reproduce gets the difference as its value.
  con_scratch c1(nnc, n);
  con_scratch c2(nnc, n);
  for (int j = 1; j <= n; ++j) {
    int rows = 0;
    for (int i = 1; i <= nnc; ++i) {
      con_needed(i) = prob.constants.jac(i, j) == 1 ? 1 : 0;
      rows += con_needed(i);
    }
    const bool grad_constant = prob.constants.grad(j) == 1;
    if (rows == 0 && !grad_constant) continue;

    const double xj = x(j);
    const double interval = opts.diff_int_given == 1 ? opts.diff_int : fwd_int(j);
    const double step = diff_step_sign(xj, prob.bl(j), prob.bu(j), inf_bound) * interval *
                        (1.0 + std::fabs(xj));
    double f1 = 0.0;
    double f2 = 0.0;
    double h = 0.0;
    for (int k = 1; k <= 2; ++k) {
      x(j) = xj + k * step;
      if (k == 1) h = x(j) - xj;  // the step as taken
      ++nfun;
      con_scratch& c = k == 1 ? c1 : c2;
      double& f = k == 1 ? f1 : f2;
      if (rows > 0 && con_values(*prob.con_fun, x, con_needed, c) != 0) {
        x(j) = xj;
        return fail(nlp_con_fun_stop, {});
      }
      if (grad_constant && obj_value(*prob.obj_fun, x, f) != 0) {
        x(j) = xj;
        return fail(nlp_obj_fun_stop, {});
      }
    }
    x(j) = xj;
    for (int i = 1; i <= nnc && rows > 0; ++i) {
      if (con_needed(i) == 0) continue;
      const double ci = prob.con_f(i);
      const double c1i = c1.values()(i);
      if (not_constant(ci, c1i, c2.values()(i), prob.con_jac_work(i, j), h, opts.fun_prec)) {
        prob.con_jac_work(i, j) = (c1i - ci) / h;
        doubt.not_constant.push_back({i, j});
      }
    }
    if (grad_constant && not_constant(obj_f, f1, f2, prob.obj_grad_work(j), h, opts.fun_prec)) {
      prob.obj_grad_work(j) = (f1 - obj_f) / h;
      doubt.not_constant.push_back({0, j});
    }
  }

  // 3. A better point.
  const double accuracy = probe_margin * opts.optim_tol * (1.0 + std::fabs(obj_f));
  doubt.probe = optimum_probe(prob, claim, accuracy, tol, inf_bound, con_needed, opts);
  nfun += doubt.probe.evals;
  if (doubt.probe.stop != 0) return fail(doubt.probe.stop, {});
  return doubt;
}

namespace {

// " ... element ... is not constant." for each element found so.
void element_records(const optimum_doubt& doubt, const std::string& head,
                     std::vector<std::string>& records) {
  for (const element_ref& e : doubt.not_constant) {
    const std::string element = e.row == 0
                                    ? "gradient element" + fmt_i(e.col, 6)
                                    : "Jacobian element" + fmt_i(e.row, 6) + "," + fmt_i(e.col, 6);
    records.push_back(head + element + " is not constant.");
  }
}

const std::string goes_on_head = " ---  Optimum not confirmed: ";

}  // namespace

std::vector<std::string> improved_claim_records(const optimum_doubt& doubt, claim_fate fate,
                                                int resumptions) {
  std::vector<std::string> records;
  const std::string head = fate == claim_fate::refused ? failed_head : goes_on_head;
  element_records(doubt, head, records);
  const std::string point =
      head + "a feasible point has objective" + fmt_e(doubt.probe.f_better, 15, 7);
  switch (fate) {
    case claim_fate::resumed:
      records.push_back(point + "; the iterations resume from it.");
      break;
    case claim_fate::moved:
      records.push_back(point + "; the claim moves there.");
      break;
    case claim_fate::refused:
      records.push_back(point + " after" + fmt_i(resumptions, 2) + " resumptions.");
      break;
  }
  return records;
}

std::vector<std::string> resumed_here_records(const optimum_doubt& doubt) {
  std::vector<std::string> records;
  element_records(doubt, goes_on_head, records);
  records.push_back(goes_on_head + "the iterations resume here.");
  return records;
}

}  // namespace zol
