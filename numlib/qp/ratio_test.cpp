#include "numlib/qp/ratio_test.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace zol {
namespace {

// What the ratio test reads of one constraint.
struct constraint_entry {
  double value;   // x(i) or Ax(i - n)
  double pivot;   // p(i) or ap(i - n)
  double factor;  // 1 or 1 + anorm(i - n)
};

struct ratio_data {
  vec_view<const int> istate;
  const_vector_view anorm, ap, ax, bl, bu, feas_tol, p, x;

  int n() const { return x.size(); }
  int ntot() const { return istate.size(); }

  constraint_entry entry(int i) const {
    if (i <= n()) return {x(i), p(i), 1.0};
    const int row = i - n();
    return {ax(row), ap(row), 1.0 + anorm(row)};
  }
  // Outside the working set (or violated), with a significant pivot.
  bool takes_part(int i, const constraint_entry& e, double p_norm) const {
    return istate(i) <= 0 && std::fabs(e.pivot) > ratio_pivot_tol * e.factor * p_norm;
  }
};

// The first pass on data already gathered.
void pass1(const ratio_data& d, bool release_flag, bool reverse, double step_cap, double inf_bound,
           double p_norm, int& bound_index, int& viol_index, double& max_step, double& viol_step) {
  bound_index = 0;
  viol_index = 0;
  max_step = step_cap;
  viol_step = release_flag ? step_cap : 0.0;

  // A bound reached at relaxed distance `dist` by rate u.
  auto bound_candidate = [&](int i, double dist, double u) {
    if (u * step_cap > std::fabs(dist) && dist < u * max_step) {
      max_step = dist / u;
      bound_index = i;
    }
  };
  // A violated constraint satisfied (within tolerance) at distance `dist`.
  auto violation_candidate = [&](int i, double dist, double u) {
    if (!(u * step_cap > std::fabs(dist))) return;
    if (release_flag ? dist < u * viol_step : dist > u * viol_step) {
      viol_step = dist / u;
      viol_index = i;
    }
  };

  for (int i = 1; i <= d.ntot(); ++i) {
    constraint_entry e = d.entry(i);
    if (reverse) e.pivot = -e.pivot;
    if (!d.takes_part(i, e, p_norm)) continue;
    const double tol = d.feas_tol(i);
    const int state = d.istate(i);
    if (e.pivot <= 0.0 && state != -2) {  // the value falls
      const double u = -e.pivot;
      if (d.bl(i) > -inf_bound) bound_candidate(i, tol + (e.value - d.bl(i)), u);
      if (state == -1) violation_candidate(i, e.value - (tol + d.bu(i)), u);
    } else if (e.pivot > 0.0 && state != -1) {  // the value rises
      const double u = e.pivot;
      if (d.bu(i) < inf_bound) bound_candidate(i, d.bu(i) - e.value + tol, u);
      if (state == -2) violation_candidate(i, d.bl(i) - tol - e.value, u);
    }
  }
}

// A candidate of the second pass: constraint, exact step, side, pivots.
struct choice {
  int index = 0;
  double step = 0.0;
  bool lower = false;
  double best_np = 0.0;  // its normalised pivot (0 before any candidate)
  double pivot = 0.0;
};

}  // namespace

void qp_ratio_pass1(bool release_flag, bool reverse, double step_cap, double inf_bound,
                    double p_norm, int& bound_index, int& viol_index, double& max_step,
                    double& viol_step, vec_view<const int> istate, const_vector_view anorm,
                    const_vector_view ap, const_vector_view ax, const_vector_view bl,
                    const_vector_view bu, const_vector_view feas_tol, const_vector_view p,
                    const_vector_view x) {
  const ratio_data d{istate, anorm, ap, ax, bl, bu, feas_tol, p, x};
  pass1(d, release_flag, reverse, step_cap, inf_bound, p_norm, bound_index, viol_index, max_step,
        viol_step);
}

void qp_ratio_test(bool release_flag, bool& hit_lower, vec_view<const int> istate, int& inform,
                   int& jadd, int ninf, double& hit_step, double& max_step, double& pivot,
                   double step_cap, double inf_bound, double p_norm, const_vector_view anorm,
                   const_vector_view ap, const_vector_view ax, const_vector_view bl,
                   const_vector_view bu, const_vector_view feas_tol, const_vector_view p,
                   const_vector_view x) {
  const ratio_data d{istate, anorm, ap, ax, bl, bu, feas_tol, p, x};
  assert(bl.size() >= d.ntot() && bu.size() >= d.ntot() && feas_tol.size() >= d.ntot());

  // 1. The first pass, forward.
  inform = 0;
  int jb = 0, jv = 0;
  double mb = 0.0, sv = 0.0;
  pass1(d, release_flag, false, step_cap, inf_bound, p_norm, jb, jv, mb, sv);

  // 2. Start from the first pass's constraints; they qualify again below.
  choice bound{jb, step_cap};
  choice viol{jv, release_flag ? step_cap : 0.0};

  // 3. Second pass: the largest normalised pivot among those reached.
  for (int i = 1; i <= d.ntot(); ++i) {
    const constraint_entry e = d.entry(i);
    if (!d.takes_part(i, e, p_norm)) continue;
    const double u = std::fabs(e.pivot);
    const double np = u / (e.factor * p_norm);
    const int state = d.istate(i);

    auto consider_bound = [&](double dist, bool lower) {
      if ((u * mb >= dist || i == jb) && np > bound.best_np) {
        bound = {i, dist / u, lower, np, e.pivot};
      }
    };
    auto consider_violation = [&](double dist, bool lower) {
      const bool reached = release_flag ? u * sv >= dist : u * sv <= dist;
      if ((reached || i == jv) && np > viol.best_np) {
        // dist / u without overflow when u < 1.
        const double step = (u >= 1.0 || dist < u * step_cap) ? dist / u : step_cap;
        viol = {i, step, lower, np, e.pivot};
      }
    };

    if (e.pivot <= 0.0 && state != -2) {
      if (d.bl(i) > -inf_bound) consider_bound(e.value - d.bl(i), true);
      if (state == -1) consider_violation(e.value - d.bu(i), false);
    } else if (e.pivot > 0.0 && state != -1) {
      if (d.bu(i) < inf_bound) consider_bound(d.bu(i) - e.value, false);
      if (state == -2) consider_violation(d.bl(i) - e.value, true);
    }
  }

  // 4. and 5. The choice between a violated constraint and a bound.
  const bool take_violation = viol.index > 0 && ninf > 0 &&
                              (viol.step < bound.step ||
                               (!release_flag && viol.step <= mb && viol.best_np >= bound.best_np));
  if (take_violation) {
    hit_step = viol.step;
    max_step = sv;
    jadd = viol.index;
    hit_lower = viol.lower;
    pivot = viol.pivot;
  } else {
    hit_step = bound.step;
    max_step = mb;
    jadd = bound.index;
    hit_lower = bound.lower;
    pivot = bound.pivot;
    if (hit_step < 0.0) {
      // Already beyond its bound within tolerance: a step back, no longer
      // than -p allows.
      int jb_rev = 0, jv_rev = 0;
      double mb_rev = 0.0, sv_rev = 0.0;
      pass1(d, release_flag, true, step_cap, inf_bound, p_norm, jb_rev, jv_rev, mb_rev, sv_rev);
      hit_step = -std::min(std::fabs(hit_step), mb_rev);
    }
  }

  // 6. and 7.
  if (jadd == 0) {
    hit_step = step_cap;
    max_step = step_cap;
  }
  if (hit_step >= step_cap) inform = 3;
}

}  // namespace zol
