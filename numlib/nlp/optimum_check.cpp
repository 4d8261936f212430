// The check of a claimed optimum: feasibility, boundedness, the constant
// derivative elements and the first-order measure at the returned point.

#include "numlib/nlp/optimum_check.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/view_ops.hpp"
#include "numlib/nlp/deriv_setup.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

// The records of a failed check, one per check.
const std::string failed_head = " XXX  Optimum not confirmed: ";

std::string violated_record(const char* kind, int index, double amount) {
  return failed_head + kind + fmt_i(index, 6) + " violated by" + fmt_e(amount, 8, 1) + ".";
}

std::string unbounded_record(int j, double xj) {
  return failed_head + "variable" + fmt_i(j, 6) + " at" + fmt_e(xj, 9, 1) +
         " is unbounded.";
}

std::string gradient_record(int j) {
  return failed_head + "gradient element" + fmt_i(j, 6) + " is not constant.";
}

std::string jacobian_record(int i, int j) {
  return failed_head + "Jacobian element" + fmt_i(i, 6) + "," + fmt_i(j, 6) +
         " is not constant.";
}

std::string first_order_record(double measure, double tolerance) {
  return failed_head + "first-order measure" + fmt_e(measure, 8, 1) + " above" +
         fmt_e(tolerance, 8, 1) + ".";
}

// The amount by which v lies outside [lo, up] beyond the tolerance t (0
// when within it; infinite bounds are never violated; a value that is not
// a number violates).
double violation(double v, double lo, double up, double t, double inf_bound) {
  if (std::isnan(v)) return v;
  if (lo > -inf_bound && lo - v > t) return lo - v;
  if (up < inf_bound && v - up > t) return v - up;
  return 0.0;
}

// A forward difference no closer to the element g than the large error of
// the derivative checks, beyond the rounding error 2 epsa / |h| of the two
// values, shows that the element is not constant.
bool not_constant(double difference, double g, double f, double h, double fun_prec) {
  const double epsa = (std::fabs(f) + 1.0) * fun_prec;
  const double allowed = deriv_bad_tol * (1.0 + std::fabs(g)) + 2.0 * epsa / std::fabs(h);
  return !(std::fabs(difference - g) <= allowed);
}

}  // namespace

optimum_doubt optimum_check(int inform, const sqp_problem& prob, double obj_f, double inf_bound,
                            const_vector_view fwd_int, int_vector_view con_needed, int& nfun,
                            const nlp_options& opts) {
  const vector_view x = prob.x;
  const int n = x.size();
  const int nlc = prob.lin_ax.size();
  const int nnc = prob.con_f.size();
  optimum_doubt doubt;
  doubt.inform = inform;
  auto fail = [&](int code, std::string record) {
    doubt.inform = code;
    doubt.record = std::move(record);
    return doubt;
  };

  // 1. Feasibility, with a x formed afresh.
  std::vector<double> ax_store(static_cast<std::size_t>(nlc));
  const vector_view ax(ax_store.data(), nlc);
  if (nlc > 0) {
    blas::dgemv('N', nlc, n, 1.0, prob.a.data(), prob.a.ld(), x.data(), x.inc(), 0.0, ax.data(),
                ax.inc());
  }
  for (int j = 1; j <= n + nlc + nnc; ++j) {
    const double v = j <= n ? x(j) : j <= n + nlc ? ax(j - n) : prob.con_f(j - n - nlc);
    const double amount = violation(v, prob.bl(j), prob.bu(j), prob.feas_tol(j), inf_bound);
    if (amount == 0.0) continue;
    if (j <= n) return fail(nlp_no_improvement, violated_record("variable", j, amount));
    if (j <= n + nlc) {
      return fail(nlp_no_improvement, violated_record("linear constraint", j - n, amount));
    }
    return fail(nlp_nlin_infeasible, violated_record("nonlinear constraint", j - n - nlc, amount));
  }

  // 2. Boundedness: a variable far out on a side without a finite bound.
  const double far = optimum_unbounded_factor * inf_bound;
  for (int j = 1; j <= n; ++j) {
    const bool out_above = x(j) >= far && prob.bu(j) >= inf_bound;
    const bool out_below = x(j) <= -far && prob.bl(j) <= -inf_bound;
    if (out_above || out_below) return fail(nlp_no_improvement, unbounded_record(j, x(j)));
  }

  // 3. The elements classed constant, one forward difference each variable.
  con_scratch c1(nnc, n);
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
    x(j) = xj + diff_step_sign(xj, prob.bl(j), prob.bu(j), inf_bound) * interval *
                    (1.0 + std::fabs(xj));
    const double h = x(j) - xj;  // the step as taken
    double f1 = 0.0;
    ++nfun;
    if (rows > 0 && con_values(*prob.con_fun, x, con_needed, c1) != 0) {
      x(j) = xj;
      return fail(nlp_con_fun_stop, "");
    }
    if (grad_constant && obj_value(*prob.obj_fun, x, f1) != 0) {
      x(j) = xj;
      return fail(nlp_obj_fun_stop, "");
    }
    x(j) = xj;
    for (int i = 1; i <= nnc && rows > 0; ++i) {
      if (con_needed(i) == 0) continue;
      const double d = (c1.values()(i) - prob.con_f(i)) / h;
      if (not_constant(d, prob.con_jac_work(i, j), prob.con_f(i), h, opts.fun_prec)) {
        return fail(nlp_derivative_errors, jacobian_record(i, j));
      }
    }
    if (grad_constant &&
        not_constant((f1 - obj_f) / h, prob.obj_grad_work(j), obj_f, h, opts.fun_prec)) {
      return fail(nlp_derivative_errors, gradient_record(j));
    }
  }

  // 4. The first-order measure with the returned multipliers.
  std::vector<double> resid_store(static_cast<std::size_t>(n));
  const vector_view resid(resid_store.data(), n);
  blas::copy(prob.obj_grad_work, resid);
  blas::axpy(-1.0, prob.clamda.sub(1, n), resid);
  if (nlc > 0) {
    const const_vector_view lambda = prob.clamda.sub(n + 1, nlc);
    blas::dgemv('T', nlc, n, -1.0, prob.a.data(), prob.a.ld(), lambda.data(), lambda.inc(), 1.0,
                resid.data(), resid.inc());
  }
  if (nnc > 0) {
    const const_vector_view lambda = prob.clamda.sub(n + nlc + 1, nnc);
    blas::dgemv('T', nnc, n, -1.0, prob.con_jac_work.data(), prob.con_jac_work.ld(),
                lambda.data(), lambda.inc(), 1.0, resid.data(), resid.inc());
  }
  const double measure = blas::nrm2(resid);
  const double gtest = std::max(1.0 + std::fabs(obj_f), blas::nrm2(prob.obj_grad_work));
  const double tolerance = std::sqrt(opts.optim_tol) * gtest;
  if (!(measure <= optimum_first_order_factor * tolerance)) {
    return fail(nlp_no_improvement, first_order_record(measure, tolerance));
  }
  return doubt;
}

}  // namespace zol
