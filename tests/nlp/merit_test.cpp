// Merit function and penalty parameters: sqp_penalties.

#include "numlib/nlp/merit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zol {
namespace {

// One call's data for p nonlinear rows after n = 2 variables and one
// linear row; istate holds the states of all four sections.
struct penalty_call {
  static constexpr int n = 2;
  static constexpr int num_lin_con = 1;
  std::vector<int> istate;
  std::vector<double> nlin_jdx, nlin_mult, nlin_resid, mult_step, rho, nlin_viol, work1, work2;
  nlp_options opts;
  double merit_value = 0.0;
  double merit_slope = 0.0;
  double qp_curv = 0.0;

  explicit penalty_call(int p)
      : istate(n + num_lin_con + p, 0), nlin_jdx(p, 0.0), nlin_mult(p, 0.0), nlin_resid(p, 0.0),
        mult_step(p, 0.0), rho(p, 0.0), nlin_viol(p, 0.0), work1(p, -7.0), work2(p, -7.0) {}

  void run(bool qp_feasible) {
    const int p = static_cast<int>(rho.size());
    auto v = [p](std::vector<double>& x) { return vector_view(x.data(), p); };
    sqp_penalties(qp_feasible, n, num_lin_con, merit_value, merit_slope, qp_curv,
                  vec_view<const int>(istate.data(), static_cast<int>(istate.size())),
                  v(nlin_jdx), v(nlin_mult), v(nlin_resid), v(mult_step), v(rho), v(nlin_viol),
                  v(work1), v(work2), opts);
  }
};

TEST(SqpPenalties, NoNonlinearRowsLeavesObjectiveAndSlope) {
  penalty_call c(0);
  c.merit_value = 3.5;
  c.merit_slope = -0.25;
  c.qp_curv = 4.0;
  c.run(true);
  EXPECT_EQ(c.merit_value, 3.5);
  EXPECT_EQ(c.merit_slope, -0.25);
  EXPECT_EQ(c.opts.penalty_scale, 1.0);
  EXPECT_EQ(c.opts.penalty_norm, 0.0);
}

TEST(SqpPenalties, FeasibleQpRaisesThePenaltyToReachHalfTheCurvature) {
  // One row, slope -1, curvature 4, residual 1, no multipliers or penalty:
  // rho = 1 brings the slope to -2 = -1/2 qp_curv.
  penalty_call c(1);
  c.merit_value = 7.0;
  c.merit_slope = -1.0;
  c.qp_curv = 4.0;
  c.nlin_resid = {1.0};
  c.run(true);
  EXPECT_EQ(c.rho[0], 1.0);
  EXPECT_EQ(c.merit_slope, -2.0);
  EXPECT_EQ(c.merit_value, 7.5);
  EXPECT_EQ(c.opts.penalty_scale, 1.0);
  EXPECT_EQ(c.opts.penalty_norm, 1.0);
  EXPECT_EQ(c.opts.penalty_damping, 1.0);  // the norm grew: no change of direction
  EXPECT_EQ(c.opts.penalty_flag, 1);
}

TEST(SqpPenalties, InfeasibleQpKeepsRhoAndScalesByTheRatioLimit) {
  // Row 1 violated (nonzero nlin_viol), row 2 not; multiplier terms present.
  // Row 2 becomes violated through its state in the second run.
  for (int violated_by_state : {0, 1}) {
    penalty_call c(2);
    c.merit_value = 10.0;
    c.merit_slope = -1.0;
    c.qp_curv = 4.0;
    c.rho = {2.0, 3.0};
    c.nlin_resid = {0.5, -1.0};
    c.nlin_jdx = {-0.4, 2.0};
    c.nlin_mult = {0.1, 0.2};
    c.mult_step = {0.3, -0.1};
    c.nlin_viol = {0.7, 0.0};
    if (violated_by_state) c.istate[penalty_call::n + penalty_call::num_lin_con + 1] = -2;
    c.run(false);

    const double sigma = 4503599627370482.0;
    EXPECT_EQ(c.opts.penalty_scale, sigma);
    EXPECT_EQ(c.rho, (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(c.opts.penalty_norm, 0.0);
    // M = f - lambda.r + 1/2 sigma sum rho r^2.
    EXPECT_DOUBLE_EQ(c.merit_value, 10.0 - (0.05 - 0.2) + 0.5 * sigma * (2 * 0.25 + 3 * 1.0));
    // Rates: -J dx for violated rows, the residual for the others.
    const double rate2 = violated_by_state ? -2.0 : -1.0;
    const double slope = -1.0 - (0.15 + 0.1) + (0.4 * 0.1 + rate2 * 0.2) -
                         sigma * (2.0 * 0.4 * 0.5 + 3.0 * rate2 * -1.0);
    EXPECT_DOUBLE_EQ(c.merit_slope, slope) << violated_by_state;
  }
}

TEST(SqpPenalties, NanViolationCountsAsViolated) {
  penalty_call c(1);
  c.rho = {1.0};
  c.nlin_resid = {1.0};
  c.nlin_jdx = {5.0};
  c.nlin_mult = {1.0};
  c.nlin_viol = {std::numeric_limits<double>::quiet_NaN()};
  c.run(false);
  // work1 = -J dx = -5: slope 0 - 0 + (-5)(1) - sigma (1)(-5)(1).
  EXPECT_DOUBLE_EQ(c.merit_slope, -5.0 + 5.0 * c.opts.penalty_ratio_max);
}

TEST(SqpPenalties, TinyResidualsLeaveThePenaltyStateUnchanged) {
  // Every residual at most sqrt of the smallest normal double: qnorm = 0 and
  // the safe division fails; even the scale left by an infeasible QP stays.
  penalty_call c(2);
  c.merit_slope = -1.0;
  c.qp_curv = 4.0;
  c.rho = {2.0, 3.0};
  c.nlin_resid = {1.4916681462400413e-154, -1e-160};
  c.opts.penalty_scale = 4503599627370482.0;
  c.opts.penalty_norm = 0.5;
  c.opts.penalty_damping = 4.0;
  c.run(true);
  EXPECT_EQ(c.rho, (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(c.opts.penalty_scale, 4503599627370482.0);
  EXPECT_EQ(c.opts.penalty_norm, 0.5);
  EXPECT_EQ(c.opts.penalty_damping, 4.0);
  EXPECT_EQ(c.opts.penalty_flag, 1);
}

TEST(SqpPenalties, RatioBeyondTheLimitLeavesThePenaltyStateUnchanged) {
  penalty_call c(1);
  c.merit_slope = 1e10;
  c.nlin_resid = {1e-3};  // t = 1e10 / 1e-6 = 1e16 > 4.5e15
  c.rho = {2.0};
  c.opts.penalty_scale = 0.25;
  c.run(true);
  EXPECT_EQ(c.rho[0], 2.0);
  EXPECT_EQ(c.opts.penalty_scale, 0.25);
  EXPECT_DOUBLE_EQ(c.merit_slope, 1e10 - 0.25 * 2.0 * 1e-6);
}

TEST(SqpPenalties, PenaltiesFallToTheDampedGeometricMean) {
  // Slope already below -1/2 qp_curv: t < 0, rho_min = 0, and each rho falls
  // to sqrt(rho damping) when that is below half of it.
  penalty_call c(2);
  c.merit_slope = -10.0;
  c.qp_curv = 4.0;
  c.rho = {100.0, 1.0};
  c.nlin_resid = {1.0, 1.0};
  c.run(true);
  EXPECT_EQ(c.rho, (std::vector<double>{10.0, 1.0}));
}

TEST(SqpPenalties, ChangeOfDirectionDoublesTheDamping) {
  penalty_call c(1);
  c.nlin_resid = {1.0};
  c.qp_curv = 4.0;
  // First update: rho grows from 0 to 1.
  c.merit_slope = -1.0;
  c.run(true);
  EXPECT_EQ(c.rho[0], 1.0);
  EXPECT_EQ(c.opts.penalty_damping, 1.0);
  // Second: the slope is already steep; rho would fall to sqrt(1 * 1) = 1,
  // not below 1/2, so it stays: an equal norm is no change of direction.
  c.merit_slope = -10.0;
  c.run(true);
  EXPECT_EQ(c.rho[0], 1.0);
  EXPECT_EQ(c.opts.penalty_damping, 1.0);
  EXPECT_EQ(c.opts.penalty_flag, 1);
  // Third: rho grows to 9, then the fourth lets it fall to sqrt(9 * 1) = 3.
  c.merit_slope = 7.0;  // t = 7 + 2 = 9
  c.run(true);
  EXPECT_EQ(c.rho[0], 9.0);
  c.merit_slope = -10.0;
  c.run(true);
  EXPECT_EQ(c.rho[0], 3.0);
  EXPECT_EQ(c.opts.penalty_damping, 2.0);
  EXPECT_EQ(c.opts.penalty_flag, 0);
  EXPECT_EQ(c.opts.penalty_norm, 3.0);
}

TEST(SqpPenalties, FeasibleUpdateAfterAnInfeasibleQpResetsTheScale) {
  penalty_call c(1);
  c.nlin_resid = {1.0};
  c.qp_curv = 4.0;
  c.merit_slope = -1.0;
  c.run(false);
  EXPECT_EQ(c.opts.penalty_scale, 4503599627370482.0);
  c.merit_slope = -1.0;
  c.run(true);
  EXPECT_EQ(c.opts.penalty_scale, 1.0);
  EXPECT_EQ(c.rho[0], 1.0);
}

}  // namespace
}  // namespace zol
