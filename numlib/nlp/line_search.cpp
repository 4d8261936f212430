// Line search on the merit function: sqp_line_search.

#include "numlib/nlp/line_search.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/fun_eval.hpp"

namespace zol {

namespace {

using blas::axpy;
using blas::copy;
using blas::dot;

// Relative step tolerance, 3.00021363448852e-13 (eps^0.8 cut to 15
// significant digits); used as stored.
constexpr double eps_pow_08 = 3.00021363448852e-13;
// Sufficient-decrease factor mu of the shifted merit function.
constexpr double decrease_mu = 1.0e-4;
// G0 = 0.9999 M'(0), the slope of the shifted function at 0.
constexpr double shifted_slope = 0.9999;
// Evaluation limits of the values-only search and of the search with slopes.
constexpr int max_evals_values_only = 15;
constexpr int max_evals_with_slopes = 10;
// Curvature factor of the test that may cut alfa_max.
constexpr double curvature_factor = 0.1;

// y := x_start + alfa d.
void point_on_ray(const_vector_view start, double alfa, const_vector_view d, vector_view y) {
  copy(start, y);
  axpy(alfa, d, y);
}

}  // namespace

void sqp_line_search(bool values_only, int& inform, int& num_fun_evals, int& num_grad_evals,
                     int_vector_view con_needed, const con_fun_type& con_fun,
                     const obj_fun_type& obj_fun, double& alfa, double& alfa_bound,
                     double& alfa_max, double min_step, double dx_norm, double fun_prec,
                     double linesearch_tol, double& g_dx, double merit_slope, double lag_dx_start,
                     double& lag_dx, double& obj_value, double& merit_value, double qp_curv,
                     double x_norm, const line_search_point& point,
                     const line_search_trial& trial, const line_search_ray& ray,
                     const constant_marks& constants, const_vector_view qp_nlin_mult,
                     const_vector_view rho,
                     const nlp_options& opts, step_search_state& state_f,
                     step_search_state& state_fg) {
  const int n = ray.x_start.size();
  const int p = point.con_f.size();
  assert(ray.dx.size() == n && point.x.size() == n);
  assert(trial.con_f.size() == p && trial.work.size() == p && rho.size() == p);

  // Set-up.
  int stop_flag = 0;
  double c1jdx = 0.0;  // nlin_resid_start . nlin_jdx
  if (p > 0 && !values_only) c1jdx = dot(ray.nlin_resid_start, point.nlin_jdx);
  const int max_evals = values_only ? max_evals_values_only : max_evals_with_slopes;
  const double epsaf = (1.0 + std::abs(merit_value)) * fun_prec;

  const double tolax = eps_pow_08 * (1.0 + x_norm);
  double tolabs = tolax < alfa_max * dx_norm ? tolax / dx_norm : alfa_max;
  const double tolrel = eps_pow_08;

  // The smallest step that changes some variable by more than its precision.
  double t = 0.0;
  for (int j = 1; j <= n; ++j) {
    const double q = eps_pow_08 * (1.0 + std::abs(ray.x_start(j)));
    if (std::abs(ray.dx(j)) > t * q) t = std::abs(ray.dx(j)) / q;
  }
  const double tiny_step = t * tolabs > 1.0 ? 1.0 / t : tolabs;

  const double oldf = merit_value;
  const double oldg = merit_slope;
  const double obj_start = obj_value;
  const double g0 = shifted_slope * oldg;
  const double targtg = (decrease_mu - linesearch_tol) * oldg;
  double gbest = g0;
  double alfbst = 0.0;
  double fbest = 0.0;
  if (p > 0) int_fill(con_needed, 1);

  // Search state and the data of the last trial point.
  bool first = true;
  bool done = false;
  bool imprvd = false;
  int numf = 0;
  double ftry = 0.0;
  double gtry = 0.0;
  double obj_trial = 0.0;
  double merit_trial = 0.0;
  double obj_slope_trial = 0.0;
  double lag_slope_trial = 0.0;

  for (;;) {
    if (values_only) {
      step_search_f(first, done, imprvd, inform, max_evals, numf, alfa_max, min_step, epsaf, g0,
                    targtg, ftry, tolabs, tolrel, tiny_step, alfa, alfbst, fbest, state_f);
    } else {
      step_search_fg(first, done, imprvd, inform, max_evals, numf, alfa_max, epsaf, g0, targtg,
                     ftry, gtry, tolabs, tolrel, tiny_step, alfa, alfbst, fbest, gbest,
                     state_fg);
    }

    // The point evaluated last is the new best: keep its data.
    if (imprvd) {
      obj_value = obj_trial;
      merit_value = merit_trial;
      if (p > 0) copy(trial.con_f, point.con_f);
      if (!values_only) {
        copy(trial.obj_grad, point.obj_grad);
        g_dx = obj_slope_trial;
        lag_dx = lag_slope_trial;
        if (p > 0) {
          copy(trial.nlin_jdx, point.nlin_jdx);
          trap_copy("General", trial.con_jac, point.con_jac);
        }
      }
    }
    if (done) break;

    // Evaluate at the new trial step.
    point_on_ray(ray.x_start, alfa, ray.dx, point.x);
    double fterm = 0.0;
    if (p > 0) {
      if (alfa <= 1.0) point_on_ray(ray.nlin_mult_start, alfa, ray.mult_step, point.nlin_mult);
      point_on_ray(ray.nlin_slack_start, alfa, ray.slack_step, point.nlin_slack);
      con_fun(0, point.x, stop_flag, con_needed, trial.con_f,
              values_only ? matrix_view{} : trial.con_jac);
      if (stop_flag != 0) {
        inform = nlp_con_fun_stop;
        return;
      }
      if (!values_only) keep_constants(point.con_jac, trial.con_jac, constants.jac);
      copy(trial.con_f, point.nlin_resid);
      axpy(-1.0, point.nlin_slack, point.nlin_resid);
      copy(point.nlin_resid, trial.work);
      diag_scale(rho, trial.work);
      fterm = dot(point.nlin_mult, point.nlin_resid) -
              0.5 * opts.penalty_scale * dot(trial.work, point.nlin_resid);
    }
    vector_view grad_trial = trial.obj_grad;
    obj_fun(0, point.x, stop_flag, obj_trial, values_only ? nullptr : &grad_trial);
    if (stop_flag != 0) {
      inform = nlp_obj_fun_stop;
      return;
    }
    if (!values_only) keep_constants(point.obj_grad, trial.obj_grad, constants.grad);
    merit_trial = p > 0 ? obj_trial - fterm : obj_trial;
    ftry = (merit_trial - oldf) - decrease_mu * oldg * alfa;

    if (!values_only) {
      // Slopes along dx at the trial point: objective, merit, Lagrangian.
      double gtdx = dot(trial.obj_grad, ray.dx);
      obj_slope_trial = gtdx;
      lag_slope_trial = gtdx;
      if (p > 0) {
        blas::dgemv('N', p, n, 1.0, trial.con_jac.data(), trial.con_jac.ld(), ray.dx.data(),
                    ray.dx.inc(), 0.0, trial.nlin_jdx.data(), trial.nlin_jdx.inc());
        copy(trial.nlin_jdx, trial.work);
        axpy(-1.0, ray.slack_step, trial.work);  // rate of change of the residuals
        gtdx -= dot(point.nlin_mult, trial.work);
        if (alfa <= 1.0) gtdx -= dot(ray.mult_step, point.nlin_resid);
        diag_scale(rho, trial.work);
        gtdx += opts.penalty_scale * dot(trial.work, point.nlin_resid);
        lag_slope_trial = obj_slope_trial - dot(trial.nlin_jdx, qp_nlin_mult);

        // Curvature test: when the constraint terms can supply the curvature
        // that the Lagrangian lacks, this trial becomes the largest step.
        if (alfa_bound <= alfa && alfa < alfa_max) {
          const double curvc = std::abs(dot(point.nlin_resid, trial.nlin_jdx) - c1jdx);
          const double need =
              std::max(curvature_factor * qp_curv - (lag_slope_trial - lag_dx_start), 0.0);
          if (need <= curvc * opts.penalty_ratio_max) {
            alfa_max = alfa;
          } else {
            alfa_bound = std::min(2.0 * alfa, alfa_max);
          }
        }
      }
      gtry = gtdx - decrease_mu * oldg;
    }
  }

  // End: the accepted step is the best one.
  num_fun_evals += numf;
  if (!values_only) num_grad_evals += numf;
  alfa = alfbst;
  // Codes 4 to 8 mean no improvement, and the major iteration then takes no
  // step: it keeps the derivatives and the linear constraint values of the
  // start. The values-only search tests its interval against min_step
  // before it looks at an improvement, so code 5 can follow a trial that
  // improved on the start; the start point then comes back with its values.
  // (The search with slopes never reports 4 to 8 after an improvement.)
  const bool back_to_start = inform >= step_cramped && alfbst != 0.0;
  if (back_to_start) {
    alfa = 0.0;
    obj_value = obj_start;
    merit_value = oldf;
    if (p > 0) copy(ray.con_f_start, point.con_f);
  }
  if (!imprvd || back_to_start) {
    // The arrays hold a rejected trial (or the search went back to the
    // start): put the best point back.
    point_on_ray(ray.x_start, alfa, ray.dx, point.x);
    if (p > 0) {
      if (alfa <= 1.0) point_on_ray(ray.nlin_mult_start, alfa, ray.mult_step, point.nlin_mult);
      point_on_ray(ray.nlin_slack_start, alfa, ray.slack_step, point.nlin_slack);
      copy(point.con_f, point.nlin_resid);
      axpy(-1.0, point.nlin_slack, point.nlin_resid);
    }
  }
}

}  // namespace zol
