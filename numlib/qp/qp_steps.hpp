// The steps of one iteration of the QP solver: the gradient of the current
// phase in the Q basis, the search direction in the null space of the
// working set, the move along it, the violations after it, and the
// multipliers of the working set with the constraint to delete.
//
// Notation (layouts in numlib/qp/working_set.hpp). Z is the first nz
// columns of Q = (Z Y); the reduced r is r(1 .. nzr, 1 .. nzr); gz is
// gq(1 .. nzr); pz is the direction in the Z basis and p = Z pz; rpz is
// R pz (length n, entries 1 .. nzr used). Constraint i = 1 .. n +
// num_lin_con has the value x(i) or (A x)(i - n) and the tolerance
// feas_tol(i). A bound <= -inf_bound or >= inf_bound is infinite.
//
// Vectors over the variables and over the Q basis have n elements (n =
// ws.n()); a (num_lin_con x n, leading dimension from the view) may be a
// placeholder when num_lin_con = 0; r has n columns and at least nrank rows.
#pragma once

#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// True when the first two characters of a title are "FP": the
// feasible-point problem, which ends as soon as it is feasible.
bool title_is_fp(std::string_view title);

// Counts the infeasibilities and forms the gradient of the current phase
// in the Q basis, gq.
//   - Every constraint with istate <= 0 is relabelled: -2 below its lower
//     bound by more than its tolerance, -1 above its upper bound, else 0.
//     ninf counts the violated ones, sinf sums violation x inf_weight, and
//     the phase-1 gradient is the sum of their gradients times -inf_weight
//     (below) or +inf_weight (above). Working-set members are not touched.
//   - singular := false; gz_last_only := true.
//   - ninf > 0 (phase 1): gq := Q' (that gradient); nzr unchanged.
//   - ninf = 0, "FP" title: gq := 0.
//   - ninf = 0 otherwise (phase 2): gq := -R' res(1 .. nrank) (+ cq with
//     linear_term), gz_last_only := false, and nzr := the leading diagonal
//     elements of r(1 .. k, 1 .. k), k = min(nrank, nz), that are
//     significant against rank_tol (0 when the first row of r is negligible).
//     With nrank = 0: gq := cq or 0, nzr := 0.
// work has n elements.
void qp_phase_grad(std::string_view title, bool linear_term, bool& singular, bool& gz_last_only,
                   const working_set& ws, int num_lin_con, int nrank, int& nzr,
                   int_vector_view istate, double inf_bound, double rank_tol, int& ninf,
                   double& sinf, const_vector_view bl, const_vector_view bu, const_matrix_view a,
                   const_vector_view res, const_vector_view feas_tol, vector_view gq,
                   const_vector_view cq, const_matrix_view r, const_vector_view x,
                   const_vector_view inf_weight, vector_view work);

// The search direction p = Z pz, with rpz = R pz, slope = cq(1 .. nzr) pz
// (with linear_term), p_norm = ||pz|| and ap = A p.
//   singular reduced r: pz = (w, -1) with r(1..nzr-1, 1..nzr-1) w =
//     r(1..nzr-1, nzr), so that the reduced r maps pz to (0, .., 0, ~0),
//     turned downhill (gz pz <= 0). When nrank >= nzr, rpz := R pz: in
//     phase 1 (ninf != 0) exactly (0, .., 0, pz(nzr) r(nzr, nzr)), with
//     gz_last_only only rpz(nzr) := pz(nzr) r(nzr, nzr), else
//     rpz(1..nzr) := reduced r pz.
//   otherwise: pz solves (reduced r)'(reduced r) pz = -gz by two triangular
//     solves through rpz (with gz_last_only only the last element of gz is
//     non-zero; without a linear term -gz = (reduced r)' res(1..nzr)).
// nzr >= 1. work has n elements.
void qp_direction(bool linear_term, bool singular, bool gz_last_only, const working_set& ws,
                  int num_lin_con, int nrank, int ninf, int nzr, double& slope, double& p_norm,
                  const_matrix_view a, vector_view ap, const_vector_view res, vector_view rpz,
                  vector_view p, const_vector_view gq, const_vector_view cq, const_matrix_view r,
                  vector_view work);

// The move x := x + alpha p, with obj_linear += alpha slope (linear_term),
// a variable that was hit (hit, jadd <= n, alpha >= 0) put exactly on its
// bound, xnorm := ||x||, ax += alpha ap, and (when nzr <= nrank) the
// residual res -= alpha rpz over 1 .. nzr (only element nzr with
// gz_last_only); in phase 2 (ninf = 0) the gradient follows it, gq +=
// alpha R(rows, :)' rpz(rows) over the same rows. n = x.size(); work has n
// elements.
void qp_move(bool hit, bool hit_lower, bool linear_term, bool gz_last_only, int nrank, int nzr,
             int jadd, int ninf, double alpha, double slope, double& obj_linear, double& xnorm,
             const_vector_view ap, vector_view ax, const_vector_view bl, const_vector_view bu,
             vector_view gq, const_vector_view rpz, const_vector_view p, vector_view res,
             const_matrix_view r, vector_view x, vector_view work);

// How far x is from every constraint i = 1 .. n + num_lin_con (n =
// x.size(), num_lin_con = ax.size()); residual(i) (length >= n +
// num_lin_con) receives:
//   istate -2, -1, 4: 0 (not examined);
//   a finite bound violated by more than feas_tol(i): bl - value or
//     bu - value, counted;
//   otherwise the residual of the bound it is held at (0 free, bl - value
//     for 1, bu - value for 2 and 3), counted when larger than feas_tol(i).
// max_viol_index is the first index of the largest |residual|, max_viol its
// size, viol_norm the Euclidean norm of the residuals.
void qp_violations(vec_view<const int> istate, double inf_bound, int& num_viol, double& max_viol,
                   int& max_viol_index, double& viol_norm, const_vector_view ax,
                   const_vector_view bl, const_vector_view bu, const_vector_view feas_tol,
                   const_vector_view x, vector_view residual);

// The outputs of qp_multipliers.
struct qp_multiplier_choice {
  int most_neg_index = 0;  // constraint of the most negative scaled multiplier (-j: column j of Z)
  int most_neg_pos = 0;    // its working-set position
  int tiny_index = 0;      // constraint (or column of Z) of the smallest multiplier within tol
  int release_index = 0;   // phase 1: constraint to release as violated
  int release_pos = 0;     // its working-set position
  double release_mult = 0.0;  // its multiplier, unsigned by state
};

// Multipliers of the working set, ws_mult (n - nz of them, general rows in
// active_list order, then the fixed variables in var_perm order, from gq by
// a solve with T'), and the constraint proposed for deletion:
//   - columns j = nzr + 1 .. nz of Z (artificial constraints) with
//     multiplier -|gq(j)|;
//   - each member with its multiplier signed by state (m for 1, -m for 2,
//     |m| for 3, -|m| for 4; a member left in another state by a cancelled
//     deletion counts as 1) and scaled by its row norm anorm (1 for a
//     variable). The most negative below -tol is chosen for deletion, else
//     the smallest below tol is reported as tiny; an equality never is.
//   - In phase 1 (ninf > 0), among the members with index > release_after,
//     the largest signed multiplier over inf_weight above tol + 1 is
//     proposed for release.
// Strict comparisons: the earlier entry wins a tie. With print_level >= 20
// the multipliers are listed on print_unit.
void qp_multipliers(std::string_view title, int print_level, const working_set& ws, int ninf,
                    int nzr, vec_view<const int> istate, double tol, int release_after,
                    qp_multiplier_choice& choice, const_matrix_view a, const_vector_view anorm,
                    const_vector_view gq, vector_view ws_mult, const_vector_view inf_weight,
                    int print_unit);

}  // namespace zol
