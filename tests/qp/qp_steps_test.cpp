// The steps of one iteration, routine by routine: the phase gradient, the
// direction and the move (with the residual invariant res = res_rhs - R Q'x
// after the move), the violations, the multipliers and the refinement onto
// the working set.

#include "numlib/qp/qp_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numlib/qp/qp_solve.hpp"
#include "numlib/services/units.hpp"
#include "tests/qp/qp_fixture.hpp"

namespace zol {
namespace {

using test::qp_fixture;
using test::qp_inf;

TEST(QpPhaseGrad, RelabelsViolatedConstraintsAndSumsTheirGradients) {
  // x = (0, 3); row x1 + x2 in [0, 1] (violated above by 2), x1 >= 0.5
  // (below by 0.5), x2 <= 1 in the working set (never relabelled).
  qp_fixture f(2, 1);
  f.a(1, 1) = f.a(1, 2) = 1.0;
  f.row_bounds(1, 0.0, 1.0);
  f.bl[0] = 0.5;
  f.bu[1] = 1.0;
  f.x = {0.7, 3.0};
  f.prepare();  // the crash moves x2 onto 1 and fixes it; x1 stays free
  ASSERT_EQ(f.ws.nfree, 1);
  f.x = {0.0, 3.0};
  std::vector<int> istate = {0, 2, 0};
  std::vector<double> weight = {2.0, 1.0, 3.0};
  std::vector<double> work(2);
  bool singular = true, gz_last_only = false;
  int nzr = 7, ninf = -1;
  double sinf = 0.0;
  qp_phase_grad("QP subproblem", false, singular, gz_last_only, f.ws, 1, 2, nzr, {istate.data(), 3},
                qp_inf, 1e-13, ninf, sinf, {f.bl.data(), 3}, {f.bu.data(), 3}, f.a_view(), f.res(),
                {f.feas_tol.data(), 3}, f.gq(), f.cq(), f.r_view(), {f.x.data(), 2},
                {weight.data(), 3}, {work.data(), 2});
  EXPECT_EQ(istate, (std::vector<int>{-2, 2, -1}));
  EXPECT_EQ(ninf, 2);
  EXPECT_DOUBLE_EQ(sinf, 0.5 * 2.0 + 2.0 * 3.0);
  EXPECT_FALSE(singular);
  EXPECT_TRUE(gz_last_only);
  EXPECT_EQ(nzr, 7);  // phase 1 leaves nzr alone
  // Gradient -2 e1 + 3 (1, 1) in the Q basis: x2 is fixed, so Q moves it to
  // the end; the free part is x1.
  EXPECT_DOUBLE_EQ(f.gq()(1), 1.0);
  EXPECT_DOUBLE_EQ(f.gq()(2), 3.0);
}

TEST(QpPhaseGrad, FeasiblePointsByTitleAndRank) {
  qp_fixture f(2);
  f.box(-1.0, 1.0);
  f.x = {0.25, 0.5};
  f.prepare();
  std::vector<int> istate = {0, 0};
  std::vector<double> weight = {1.0, 1.0}, work(2);
  auto phase_grad = [&](const char* title, int nrank, int& nzr, int& ninf) {
    bool singular = true, last_only = false;
    double sinf = -1.0;
    f.gq()(1) = f.gq()(2) = 9.0;
    qp_phase_grad(title, false, singular, last_only, f.ws, 0, nrank, nzr, {istate.data(), 2},
                  qp_inf, 1e-13, ninf, sinf, {f.bl.data(), 2}, {f.bu.data(), 2}, f.a_view(),
                  f.res(), {f.feas_tol.data(), 2}, f.gq(), f.cq(), f.r_view(), {f.x.data(), 2},
                  {weight.data(), 2}, {work.data(), 2});
    EXPECT_EQ(sinf, 0.0);
  };
  int nzr = 5, ninf = -1;
  phase_grad("FP problem", 0, nzr, ninf);
  EXPECT_EQ(ninf, 0);
  EXPECT_EQ(nzr, 5);  // "FP": gq = 0, nzr untouched
  EXPECT_EQ(f.gq()(1), 0.0);
  EXPECT_EQ(f.gq()(2), 0.0);
  phase_grad("QP subproblem", 0, nzr, ninf);
  EXPECT_EQ(nzr, 0);  // no quadratic and no linear term: gq = 0, nzr = 0
  EXPECT_EQ(f.gq()(1), 0.0);
  EXPECT_EQ(f.gq()(2), 0.0);
}

// A singular reduced r of order 1: pz = +-1 along the single column,
// downhill.
TEST(QpDirection, SingularOrderOnePointsDownhill) {
  for (double g1 : {2.0, -2.0}) {
    qp_fixture f(2);
    f.set_r_identity();
    f.prepare();
    f.gq()(1) = g1;
    std::vector<double> rpz(2, 0.0), p(2, 0.0), work(2);
    double slope = 0.0, p_norm = 0.0;
    qp_direction(false, true, true, f.ws, 0, 2, 1, 1, slope, p_norm, f.a_view(), {}, f.res(),
                 {rpz.data(), 2}, {p.data(), 2}, f.gq(), f.cq(), f.r_view(), {work.data(), 2});
    EXPECT_EQ(p_norm, 1.0);
    EXPECT_EQ(p[0], g1 > 0 ? -1.0 : 1.0);
    EXPECT_EQ(p[1], 0.0);
  }
}

// In phase 1 with nzr >= 2 the reduced r maps pz = (w, -1) to a vector
// whose only non-zero element is element nzr; the move takes exactly that
// element off the residual. The residual must stay res_rhs - R Q'x.
TEST(QpDirection, PhaseOneMoveKeepsTheResidual) {
  for (int nzr : {1, 2, 4}) {
    SCOPED_TRACE(nzr);
    qp_fixture f(4);
    f.nrank = 4;
    const double r0[4][4] = {
        {2, 0.5, -1, 0.25}, {0, 1.5, 0.3, -0.7}, {0, 0, -1.2, 0.4}, {0, 0, 0, 0.9}};
    for (int i = 1; i <= 4; ++i)
      for (int j = i; j <= 4; ++j) f.r(i, j) = r0[i - 1][j - 1];
    f.res_rhs = {1.0, -2.0, 0.5, 3.0};
    f.x = {0.1, 0.2, 0.3, 0.4};
    f.prepare();
    ASSERT_LE(f.residual_invariant(), 1e-15);
    // A phase-1 gradient, and R pz left over from an earlier iteration.
    for (int j = 1; j <= 4; ++j) f.gq()(j) = 1.0;
    std::vector<double> rpz = {7.0, 7.0, 7.0, 7.0}, p(4), work(4);
    double slope = 0.0, p_norm = 0.0, obj_linear = 0.0;
    qp_direction(false, true, true, f.ws, 0, 4, 1, nzr, slope, p_norm, f.a_view(), {}, f.res(),
                 {rpz.data(), 4}, {p.data(), 4}, f.gq(), f.cq(), f.r_view(), {work.data(), 4});
    qp_move(false, false, false, true, 4, nzr, 0, 1, 0.5, slope, obj_linear, f.xnorm, {}, {},
            {f.bl.data(), 4}, {f.bu.data(), 4}, f.gq(), {rpz.data(), 4}, {p.data(), 4}, f.res(),
            f.r_view(), {f.x.data(), 4}, {work.data(), 4});
    EXPECT_LE(f.residual_invariant(), 1e-15);
  }
}

TEST(QpMove, AHitVariableLandsExactlyOnItsBound) {
  std::vector<double> x = {0.1, 0.2}, p = {1.0 / 3.0, 0.0}, bl = {0.0, 0.0}, bu = {0.3, 1.0};
  std::vector<double> gq(2, 0.0), rpz(2, 0.0), res(2, 0.0), work(2), r = {1, 0, 0, 1};
  double obj_linear = 0.0, xnorm = 0.0;
  qp_move(true, false, false, false, 0, 1, 1, 0, 0.6, 0.0, obj_linear, xnorm, {}, {},
          {bl.data(), 2}, {bu.data(), 2}, {gq.data(), 2}, {rpz.data(), 2}, {p.data(), 2},
          {res.data(), 2}, {r.data(), 2, 2, 2}, {x.data(), 2}, {work.data(), 2});
  EXPECT_EQ(x[0], 0.3);
  EXPECT_DOUBLE_EQ(xnorm, std::sqrt(0.09 + 0.04));
}

TEST(QpViolations, ResidualsByState) {
  const double tol = 1e-6;
  // 1 held at lower, above it by 2 tol: counted, residual bl - value < 0.
  // 2 free, below its lower bound by tol / 2: residual 0, not counted.
  // 3 free, above its upper bound by 1: residual -1, counted.
  // 4 violated (-2): not examined.  5 at upper exactly: 0.
  // 6 a row at its lower bound within tol: its residual, not counted.
  const std::vector<int> istate = {1, 0, 0, -2, 2, 1};
  const std::vector<double> x = {2 * tol, -tol / 2, 2.0, -5.0, 1.0};
  const std::vector<double> ax = {3.0 + tol / 4};
  const std::vector<double> bl = {0, 0, 0, 0, -qp_inf, 3.0}, bu = {1, 1, 1, 1, 1, qp_inf};
  const std::vector<double> ftol(6, tol);
  std::vector<double> residual(6, 99.0);
  int num_viol = 0, jmax = 0;
  double max_viol = 0.0, viol_norm = 0.0;
  qp_violations({istate.data(), 6}, qp_inf, num_viol, max_viol, jmax, viol_norm, {ax.data(), 1},
                {bl.data(), 6}, {bu.data(), 6}, {ftol.data(), 6}, {x.data(), 5},
                {residual.data(), 6});
  EXPECT_EQ(residual, (std::vector<double>{-2 * tol, 0.0, -1.0, 0.0, 0.0, 3.0 - (3.0 + tol / 4)}));
  EXPECT_EQ(num_viol, 2);
  EXPECT_EQ(jmax, 3);
  EXPECT_EQ(max_viol, 1.0);
  EXPECT_DOUBLE_EQ(viol_norm, std::sqrt(1.0 + 4 * tol * tol + tol * tol / 16));
}

// Multipliers of a working set of fixed variables (zy the identity, no
// general rows): ws_mult = gq over the fixed positions, signed by state.
struct multiplier_run {
  qp_fixture f{4};
  std::vector<int> istate;
  std::vector<double> ws_mult = std::vector<double>(4, 0.0);
  std::vector<double> weight = std::vector<double>(4, 1.0);
  qp_multiplier_choice choice;

  // Variables 3 and 4 fixed (var_perm 1 2 3 4, nfree 2), nz = 2, nzr given.
  explicit multiplier_run(std::vector<int> states) : istate(std::move(states)) {
    f.box(0.0, 1.0);
    f.x = {0.5, 0.5, 0.5, 0.5};
    f.prepare();
    f.ws.nfree = 2;
    f.ws.nz = 2;
  }
  void run(std::vector<double> gq, int nzr, int ninf, double tol, int release_after = 0) {
    for (int j = 1; j <= 4; ++j) f.gq()(j) = gq[j - 1];
    qp_multipliers("QP", 0, f.ws, ninf, nzr, {istate.data(), 4}, tol, release_after, choice,
                   f.a_view(), {}, f.gq(), {ws_mult.data(), 4}, {weight.data(), 4}, -1);
  }
};

TEST(QpMultipliers, SignsByStateAndTheChoice) {
  const struct {
    const char* name;
    std::vector<int> istate;
    std::vector<double> gq;
    int nzr, ninf;
    double tol;
    int most_neg, tiny, release;
  } cases[] = {
      // Upper-bound multipliers are negative: -m >= 0, nothing to delete.
      {"at upper, negative", {0, 0, 2, 2}, {0, 0, -1.0, -2.0}, 2, 0, 1e-9, 0, 0, 0},
      {"at lower, most negative wins", {0, 0, 1, 1}, {0, 0, -1.0, -2.0}, 2, 0, 1e-9, 4, 0, 0},
      {"tiny below tol", {0, 0, 1, 2}, {0, 0, 1e-12, -5.0}, 2, 0, 1e-9, 0, 3, 0},
      // An equality is never deleted, but may be released in phase 1.
      {"equality never deleted", {0, 0, 3, 1}, {0, 0, -5.0, 1.0}, 2, 0, 1e-9, 0, 0, 0},
      {"equality released in phase 1", {0, 0, 3, 1}, {0, 0, -5.0, 0.5}, 2, 1, 0.0, 0, 0, 3},
      // Temporarily fixed: -|m|.
      {"temporarily fixed", {0, 0, 4, 1}, {0, 0, 0.5, 1.0}, 2, 0, 1e-9, 3, 0, 0},
      // With tol 0 every artificial constraint with a gradient is a candidate.
      {"artificial, tol 0", {0, 0, 1, 1}, {0, 0.25, 1.0, 1.0}, 1, 1, 0.0, -2, 0, 0},
      // A member left in state 0 by a cancelled deletion counts as at its
      // lower bound.
      {"state 0 member, positive", {0, 0, 0, 1}, {0, 0, 2.0, 1.0}, 2, 0, 1e-9, 0, 0, 0},
      {"state 0 member, negative", {0, 0, 0, 1}, {0, 0, -2.0, 1.0}, 2, 0, 1e-9, 3, 0, 0},
      {"state -1 member, negative", {0, 0, -1, 1}, {0, 0, -2.0, 1.0}, 2, 0, 1e-9, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    multiplier_run m(c.istate);
    m.run(c.gq, c.nzr, c.ninf, c.tol);
    EXPECT_EQ(m.choice.most_neg_index, c.most_neg);
    EXPECT_EQ(m.choice.tiny_index, c.tiny);
    EXPECT_EQ(m.choice.release_index, c.release);
    EXPECT_EQ(m.ws_mult[0], c.gq[2]);
    EXPECT_EQ(m.ws_mult[1], c.gq[3]);
  }
}

TEST(QpMultipliers, ReleaseRatioUsesTheWeightsAndTheRowIndexLimit) {
  multiplier_run m({0, 0, 1, 1});
  m.weight = {1.0, 1.0, 4.0, 1.0};
  // Ratios 3 / 4 and 1.5 / 1: the second is larger than tol + 1.
  m.run({0, 0, 3.0, 1.5}, 2, 1, 0.0);
  EXPECT_EQ(m.choice.release_index, 4);
  EXPECT_EQ(m.choice.release_pos, 2);
  EXPECT_EQ(m.choice.release_mult, 1.5);
  // Only constraints beyond release_after may be released.
  m.run({0, 0, 3.0, 1.5}, 2, 1, 0.0, 4);
  EXPECT_EQ(m.choice.release_index, 0);
}

TEST(QpMultipliers, ListingAtPrintLevelTwenty) {
  constexpr int unit = 61;
  unit_capture out(unit);
  multiplier_run m({0, 0, 1, 2});
  for (int j = 1; j <= 4; ++j) m.f.gq()(j) = std::vector<double>{0, 0.25, 1.0, -3.0}[j - 1];
  qp_multipliers("QP subproblem", 20, m.f.ws, 0, 1, {m.istate.data(), 4}, 1e-9, 0, m.choice,
                 m.f.a_view(), {}, m.f.gq(), {m.ws_mult.data(), 4}, {m.weight.data(), 4}, unit);
  // Artificial: five blanks and 1P,E11.2; bounds: the index in I5, then
  // the value.
  EXPECT_EQ(out.text(),
            " \n Multipliers for the artificial constraints\n        2.50E-01\n"
            " \n Multipliers for the QP bound  constraints\n"
            "    3   1.00E+00    4  -3.00E+00\n");
}

// With no general row in the working set there is nothing to refine: the
// tolerance of a stale (or rejected, negative) active_list(1) is never read.
TEST(QpOntoWs, NoGeneralRowsNeedsNoRowTolerance) {
  qp_fixture f(2, 1);
  f.set_r_identity();
  f.res_rhs = {1.0, 2.0};
  f.box(0.0, 1.0);
  f.a(1, 1) = 1.0;
  f.row_bounds(1, -qp_inf, 5.0);
  f.x = {0.5, 0.5};
  f.prepare();
  ASSERT_EQ(f.ws.nactive, 0);
  f.active_list[0] = -7;  // as qp_add_list leaves a refused row
  f.x = {0.25, 0.5};
  f.ax = {99.0};
  std::vector<int> istate = {0, 0, 0};
  std::vector<double> wn(2), wt(3);
  bool fail = true;
  int max_err_index = 0;
  double max_err = -1.0, obj_linear = -1.0, xnorm = 0.0;
  qp_onto_ws(false, fail, f.ws, 1, 2, {istate.data(), 3}, max_err_index, max_err, obj_linear, xnorm,
             f.a_view(), {f.ax.data(), 1}, {f.bl.data(), 3}, {f.bu.data(), 3}, f.cq(), f.res(),
             f.res_rhs_q(), {f.feas_tol.data(), 3}, f.r_view(), {f.x.data(), 2}, {wn.data(), 2},
             {wt.data(), 3});
  EXPECT_FALSE(fail);
  EXPECT_EQ(max_err, 0.0);
  EXPECT_EQ(f.ax[0], 0.25);
  EXPECT_EQ(obj_linear, 0.0);
  EXPECT_LE(f.residual_invariant(), 1e-16);
}

TEST(QpOntoWs, PutsFixedVariablesOnTheirBoundsAndRowsWithinTolerance) {
  qp_fixture f(3, 1);
  f.set_r_identity();
  f.res_rhs = {1.0, 2.0, 3.0};
  f.box(-1.0, 1.0);
  f.a(1, 1) = 0.3, f.a(1, 2) = 0.5, f.a(1, 3) = -0.2;
  f.row_bounds(1, 0.1, 0.1);  // an equality row
  f.x = {0.995, 0.0, 0.3};    // x1 near its upper bound: fixed by the crash
  f.prepare();
  EXPECT_FALSE(f.onto_ws_failed);
  EXPECT_EQ(f.istate[0], 2);
  EXPECT_EQ(f.istate[3], 3);
  EXPECT_EQ(f.x[0], 1.0);
  EXPECT_NEAR(0.3 * f.x[0] + 0.5 * f.x[1] - 0.2 * f.x[2], 0.1, 1e-15);
  EXPECT_LE(f.residual_invariant(), 1e-15);
}

}  // namespace
}  // namespace zol
