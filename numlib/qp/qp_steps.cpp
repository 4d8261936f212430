/*
 * Carries out the steps of one iteration of the active-set QP solver. qp_phase_grad relabels the
 * non-members in istate, counts and weighs the infeasibilities and forms the phase gradient gq in
 * the Q basis, choosing nzr and setting the singular and gz_last_only flags. qp_direction takes
 * those flags and turns gq, r and res into pz, rpz, p = Z pz and ap = A p. qp_move then advances
 * x, ax and res and, in phase 2, updates gq by the same rpz so that it stays -R' res (+ cq)
 * without a full recomputation. qp_violations measures the point against the istate labels, and
 * qp_multipliers solves with T' for the working-set multipliers and picks a constraint to delete
 * or release.
 */
#include "numlib/qp/qp_steps.hpp"

#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Value of constraint i at x: x(i), or row i - n of a times x.
double constraint_value(int i, const_matrix_view a, const_vector_view x) {
  const int n = x.size();
  // Indices 1 .. n are the variables; a larger index is row i - n of a, whose value is its dot
  // product with x.
  if (i <= n) return x(i);
  const const_vector_view row = a.row(i - n);
  return blas::ddot(n, row.data(), row.inc(), x.data(), x.inc());
}

// The diagonal of r(1 .. k, 1 .. k) as a strided view.
const_vector_view r_diagonal(const_matrix_view r, int k) { return {r.data(), k, r.ld() + 1}; }

}  // namespace

// substr clips to the title's length, so a title shorter than two characters never matches.
bool title_is_fp(std::string_view title) { return title.substr(0, 2) == "FP"; }

void qp_phase_grad(std::string_view title, bool linear_term, bool& singular, bool& gz_last_only,
                   const working_set& ws, int num_lin_con, int nrank, int& nzr,
                   int_vector_view istate, double inf_bound, double rank_tol, int& ninf,
                   double& sinf, const_vector_view bl, const_vector_view bu, const_matrix_view a,
                   const_vector_view res, const_vector_view feas_tol, vector_view gq,
                   const_vector_view cq, const_matrix_view r, const_vector_view x,
                   const_vector_view inf_weight, vector_view work) {
  const int n = ws.n();

  // 1. and 2. Count the violated constraints and sum their gradients.
  ninf = 0;
  sinf = 0.0;
  real_fill(gq.sub(1, n), 0.0);
  for (int i = 1; i <= n + num_lin_con; ++i) {
    // Working-set members keep their state; every other state is reset to 0 first, so a label from
    // an earlier call does not survive unless it is still violated.
    if (istate(i) > 0) continue;
    istate(i) = 0;
    const double value = constraint_value(i, a, x);
    const double tol = feas_tol(i);
    double weight, s;
    // An infinite bound is never violated. Example: bl = 1, value = 0.5, tol = 1e-6 gives state
    // -2, weight -inf_weight(i) and s = 0.5.
    if (bl(i) > -inf_bound && bl(i) - value > tol) {
      istate(i) = -2;
      weight = -inf_weight(i);
      s = bl(i) - value;
    } else if (bu(i) < inf_bound && value - bu(i) > tol) {
      istate(i) = -1;
      weight = inf_weight(i);
      s = value - bu(i);
    } else {
      continue;
    }
    ++ninf;
    // The sign of weight only steers the gradient; sinf adds each violation times the positive
    // weight.
    sinf += s * std::fabs(weight);
    if (i <= n) {
      // The gradient of a variable bound is a unit vector, so only gq(i) changes.
      gq(i) += weight;
    } else {
      const const_vector_view row = a.row(i - n);
      blas::daxpy(n, weight, row.data(), row.inc(), gq.data(), gq.inc());
    }
  }

  // 3.
  singular = false;
  gz_last_only = true;

  // 4. Phase 1.
  if (ninf > 0) {
    // Converts the accumulated infeasibility gradient to the Q basis in place; nzr keeps the
    // caller's value.
    zy_product(6, ws, gq.sub(1, n), work);
    return;
  }
  // 5. A feasible point is all the "FP" problem asks for.
  if (title_is_fp(title)) {
    // With no violation the FP problem is done, so a zero gradient leaves nothing to move along.
    real_fill(gq.sub(1, n), 0.0);
    return;
  }
  // 7. Phase 2 without a quadratic term.
  if (nrank == 0) {
    // Without a quadratic term the gradient is the constant linear term, and no reduced r exists.
    if (linear_term) {
      blas::dcopy(n, cq.data(), cq.inc(), gq.data(), gq.inc());
    } else {
      real_fill(gq.sub(1, n), 0.0);
    }
    nzr = 0;
    return;
  }
  // 6. Phase 2: gq := -R' res (+ cq).
  blas::dcopy(nrank, res.data(), res.inc(), gq.data(), gq.inc());
  // gq(1 .. nrank) := -R' res over the leading nrank x nrank triangle; the entries past nrank come
  // from the rectangular block next.
  blas::dtrmv('U', 'T', 'N', nrank, r.data(), r.ld(), gq.data(), gq.inc());
  blas::dscal(nrank, -1.0, gq.data(), gq.inc());
  if (nrank < n) {
    // Example: n = 3, nrank = 2 gives gq(3) = -(r(1,3) res(1) + r(2,3) res(2)).
    blas::dgemv('T', nrank, n - nrank, -1.0, r.ptr(1, nrank + 1), r.ld(), res.data(), res.inc(),
                0.0, gq.ptr(nrank + 1), gq.inc());
  }
  if (linear_term) blas::daxpy(n, 1.0, cq.data(), cq.inc(), gq.data(), gq.inc());
  gz_last_only = false;
  const const_vector_view first_row = r.row(1);
  const double rho = blas::dnrm2(n, first_row.data(), first_row.inc());
  // A negligible first row of r, or a tiny r(1,1) relative to it, leaves no usable reduced r, so
  // nzr = 0; k stops at nz because only columns of Z form the reduced r.
  if (rho > rank_tol && std::fabs(r(1, 1)) > rank_tol * rho) {
    const int k = std::min(nrank, ws.nz);
    nzr = last_significant(r_diagonal(r, k), rank_tol);
  } else {
    nzr = 0;
  }
}

void qp_direction(bool linear_term, bool singular, bool gz_last_only, const working_set& ws,
                  int num_lin_con, int nrank, int ninf, int nzr, double& slope, double& p_norm,
                  const_matrix_view a, vector_view ap, const_vector_view res, vector_view rpz,
                  vector_view p, const_vector_view gq, const_vector_view cq, const_matrix_view r,
                  vector_view work) {
  const int n = ws.n();
  // The reduced r must have at least one column.
  assert(nzr >= 1 && nzr <= ws.nz);
  // pz is built in p(1 .. nzr); the rest of the Z coefficients are 0.
  real_fill(p.sub(1, n), 0.0);

  if (singular) {
    // 1. A direction along which the reduced r is (nearly) zero.
    if (nzr > 1) {
      blas::dcopy(nzr - 1, r.ptr(1, nzr), 1, p.data(), p.inc());
      // w solves the leading triangle against column nzr above the diagonal, so rows 1 .. nzr - 1
      // of the reduced r times (w, -1) cancel exactly.
      blas::dtrsv('U', 'N', 'N', nzr - 1, r.data(), r.ld(), p.data(), p.inc());
    }
    p(nzr) = -1.0;
    // Turns pz downhill; a zero product leaves it as built.
    if (blas::ddot(nzr, gq.data(), gq.inc(), p.data(), p.inc()) > 0.0) {
      blas::dscal(nzr, -1.0, p.data(), p.inc());
    }
    // rpz is formed only when r has a row nzr; otherwise qp_move leaves res and gq alone.
    if (nrank >= nzr) {
      if (ninf != 0) {
        // R pz is zero in rows 1 .. nzr - 1 by the choice of pz; its one
        // non-zero element is the one the move takes off the residual.
        real_fill(rpz.sub(1, nzr - 1), 0.0);
        rpz(nzr) = p(nzr) * r(nzr, nzr);
      } else if (gz_last_only) {
        // qp_move with gz_last_only reads only rpz(nzr), so the other entries are not formed.
        rpz(nzr) = p(nzr) * r(nzr, nzr);
      } else {
        blas::dcopy(nzr, p.data(), p.inc(), rpz.data(), rpz.inc());
        blas::dtrmv('U', 'N', 'N', nzr, r.data(), r.ld(), rpz.data(), rpz.inc());
      }
    }
  } else {
    // 2. (reduced r)'(reduced r) pz = -gz through rpz.
    if (linear_term && gz_last_only) {
      real_fill(rpz.sub(1, nzr - 1), 0.0);
      // gz is (0, .., 0, g), and the lower-triangular solve R' y = -gz gives only a last entry.
      // Example: g = 2, r(nzr,nzr) = 4 gives rpz(nzr) = -0.5.
      rpz(nzr) = -gq(nzr) / r(nzr, nzr);
    } else if (linear_term) {
      blas::dcopy(nzr, gq.data(), gq.inc(), rpz.data(), rpz.inc());
      blas::dscal(nzr, -1.0, rpz.data(), rpz.inc());
      blas::dtrsv('U', 'T', 'N', nzr, r.data(), r.ld(), rpz.data(), rpz.inc());
    } else {
      // Without a linear term -gz = (reduced r)' res(1 .. nzr), so res itself solves R' rpz = -gz.
      blas::dcopy(nzr, res.data(), res.inc(), rpz.data(), rpz.inc());
    }
    blas::dcopy(nzr, rpz.data(), rpz.inc(), p.data(), p.inc());
    // The second triangular solve, R pz = rpz, gives pz.
    blas::dtrsv('U', 'N', 'N', nzr, r.data(), r.ld(), p.data(), p.inc());
  }

  // 3. and 4.
  if (linear_term) slope = blas::ddot(nzr, cq.data(), cq.inc(), p.data(), p.inc());
  p_norm = blas::dnrm2(nzr, p.data(), p.inc());
  // Entries nzr + 1 .. n were zeroed, so only the first nzr columns of Q contribute.
  zy_product(1, ws, p.sub(1, n), work);
  if (num_lin_con > 0) {
    blas::dgemv('N', num_lin_con, n, 1.0, a.data(), a.ld(), p.data(), p.inc(), 0.0, ap.data(),
                ap.inc());
  }
}

void qp_move(bool hit, bool hit_lower, bool linear_term, bool gz_last_only, int nrank, int nzr,
             int jadd, int ninf, double alpha, double slope, double& obj_linear, double& xnorm,
             const_vector_view ap, vector_view ax, const_vector_view bl, const_vector_view bu,
             vector_view gq, const_vector_view rpz, const_vector_view p, vector_view res,
             const_matrix_view r, vector_view x, vector_view work) {
  const int n = x.size();
  const int num_lin_con = ax.size();

  // 1. and 2. The point.
  blas::daxpy(n, alpha, p.data(), p.inc(), x.data(), x.inc());
  if (linear_term) obj_linear += alpha * slope;
  // Snapping the hit variable onto its bound removes the rounding left by the step.
  if (hit && jadd >= 1 && jadd <= n && alpha >= 0.0) x(jadd) = hit_lower ? bl(jadd) : bu(jadd);

  // 3. Its norm and the constraint values.
  xnorm = blas::dnrm2(n, x.data(), x.inc());
  if (num_lin_con > 0) blas::daxpy(num_lin_con, alpha, ap.data(), ap.inc(), ax.data(), ax.inc());

  // 4. The residual, and in phase 2 the gradient -R' res (+ cq) with it.
  if (nzr > nrank) return;
  if (gz_last_only) {
    res(nzr) -= alpha * rpz(nzr);
    // In phase 1 gq is the infeasibility gradient, which does not depend on res, so only res
    // moves.
    if (ninf == 0) {
      // Row nzr of r is zero left of the diagonal.
      const const_vector_view row = r.row(nzr);
      // Since gq = -R' res and res changes by -alpha rpz(nzr) in row nzr, gq gains alpha rpz(nzr)
      // times row nzr of r, starting at column nzr.
      blas::daxpy(n - nzr + 1, alpha * rpz(nzr), row.ptr(nzr), row.inc(), gq.ptr(nzr), gq.inc());
    }
    return;
  }
  blas::daxpy(nzr, -alpha, rpz.data(), rpz.inc(), res.data(), res.inc());
  if (ninf == 0) {
    blas::dcopy(nzr, rpz.data(), rpz.inc(), work.data(), work.inc());
    // gq(1 .. nzr) gains alpha R' rpz over the triangle; the dgemv adds the columns past nzr.
    blas::dtrmv('U', 'T', 'N', nzr, r.data(), r.ld(), work.data(), work.inc());
    blas::daxpy(nzr, alpha, work.data(), work.inc(), gq.data(), gq.inc());
    if (nzr < n) {
      blas::dgemv('T', nzr, n - nzr, alpha, r.ptr(1, nzr + 1), r.ld(), rpz.data(), rpz.inc(), 1.0,
                  gq.ptr(nzr + 1), gq.inc());
    }
  }
}

void qp_violations(vec_view<const int> istate, double inf_bound, int& num_viol, double& max_viol,
                   int& max_viol_index, double& viol_norm, const_vector_view ax,
                   const_vector_view bl, const_vector_view bu, const_vector_view feas_tol,
                   const_vector_view x, vector_view residual) {
  const int n = x.size();
  const int ntot = n + ax.size();
  num_viol = 0;
  for (int i = 1; i <= ntot; ++i) {
    // Reset first, so skipped constraints read as 0 in idamax and the norm.
    residual(i) = 0.0;
    const int state = istate(i);
    // States -2, -1, 4 and any other outside 0 .. 3 are not examined.
    if (state < 0 || state > 3) continue;
    const double value = i <= n ? x(i) : ax(i - n);
    const double tol = feas_tol(i);
    if (bl(i) > -inf_bound) {
      const double d = bl(i) - value;
      if (d > tol) {
        ++num_viol;
        residual(i) = d;
        continue;
      }
    }
    if (bu(i) < inf_bound) {
      const double d = bu(i) - value;
      // Example: bu = 1, value = 1.2, tol = 0.01 gives residual -0.2, counted.
      if (d < -tol) {
        ++num_viol;
        residual(i) = d;
        continue;
      }
    }
    double d = 0.0;
    // State 0 stays 0; state 3 is measured against bu. Example: state 1, bl = 0, value = 1e-3, tol
    // = 1e-4 gives residual -1e-3, counted.
    if (state == 1) d = bl(i) - value;
    if (state >= 2) d = bu(i) - value;
    residual(i) = d;
    if (std::fabs(d) > tol) ++num_viol;
  }
  max_viol_index = blas::idamax(ntot, residual.data(), residual.inc());
  // The guard keeps an empty search from indexing residual.
  max_viol = ntot > 0 ? std::fabs(residual(max_viol_index)) : 0.0;
  viol_norm = blas::dnrm2(ntot, residual.data(), residual.inc());
}

namespace {

// Records of the multiplier listing: values 1P,E11.2 four to a line, each
// after five blanks (artificial constraints) or after its index in I5.
void print_multipliers(int unit, const std::string& header, const std::vector<int>& index,
                       const std::vector<double>& value) {
  const std::string recs[] = {"", header};
  put_records(unit, recs);
  constexpr std::size_t per_line = 4;
  for (std::size_t k = 0; k < value.size(); k += per_line) {
    std::string line;
    for (std::size_t l = k; l < std::min(value.size(), k + per_line); ++l) {
      // An empty index list marks the artificial constraints, printed after five blanks.
      line += (index.empty() ? std::string(5, ' ') : fmt_i(index[l], 5)) + fmt_e(value[l], 11, 2);
    }
    put_record(unit, line);
  }
}

}  // namespace

void qp_multipliers(std::string_view title, int print_level, const working_set& ws, int ninf,
                    int nzr, vec_view<const int> istate, double tol, int release_after,
                    qp_multiplier_choice& choice, const_matrix_view a, const_vector_view anorm,
                    const_vector_view gq, vector_view ws_mult, const_vector_view inf_weight,
                    int print_unit) {
  const int n = ws.n();
  const int nz = ws.nz;
  const int nactive = ws.nactive;
  const int nfree = ws.nfree;
  const bool listing = print_level >= 20 && print_unit >= 0;
  const std::string tt = fixed_width(title, 2);

  // 1.
  choice = {};
  // A candidate must beat these strictly, so a deletion needs a scaled multiplier below -tol, a
  // tiny one must lie in [-tol, tol), and a release ratio must exceed tol + 1.
  double most_neg = -tol;
  double smallest = tol;
  double best_ratio = tol + 1.0;

  // 2. Artificial constraints: the columns of Z outside Zr.
  for (int j = nzr + 1; j <= nz; ++j) {
    // The magnitude counts, not the sign. Example: gq(j) = 0.3, tol = 1e-6 gives -0.3, so column j
    // is proposed as -j.
    const double m = -std::fabs(gq(j));
    if (m < most_neg) {
      choice.most_neg_index = -j;
      most_neg = m;
    } else if (m < smallest) {
      choice.tiny_index = j;
      smallest = m;
    }
  }
  if (listing && nzr < nz) {
    std::vector<double> values;
    for (int j = nzr + 1; j <= nz; ++j) values.push_back(gq(j));
    print_multipliers(print_unit, " Multipliers for the artificial constraints        ", {},
                      values);
  }

  // 3. ws_mult := the Y and fixed parts of gq, then T' lambda = gq_Y and
  // the bound multipliers g_j - sum lambda_i a(i, j).
  const int nws = n - nz;
  // gq(nz + 1 .. n) holds the Y part followed by the fixed-variable part; the T' solve then
  // replaces the first nactive entries with lambda.
  if (nws > 0) blas::dcopy(nws, gq.ptr(nz + 1), gq.inc(), ws_mult.data(), ws_mult.inc());
  if (nactive > 0) t_solve(2, ws.t_block(), ws_mult.sub(1, nactive));
  for (int k = 1; k <= n - nfree; ++k) {
    const int j = ws.var_perm(nfree + k);
    double sum = 0.0;
    // Removes the general rows' contribution, lambda_i a(row, j), from the gradient of fixed
    // variable j.
    for (int i = 1; i <= nactive; ++i) sum += ws_mult(i) * a(ws.active_list(i), j);
    ws_mult(nactive + k) -= sum;
  }

  // 4. The choice among the members.
  for (int k = 1; k <= nws; ++k) {
    int c;
    double scale;
    if (k <= nactive) {
      // General rows are numbered after the n variables, and their multipliers are scaled by the
      // row norm.
      c = n + ws.active_list(k);
      scale = anorm(c - n);
    } else {
      c = ws.var_perm(nz + k);
      scale = 1.0;
    }
    const int s = istate(c);
    const double m = ws_mult(k);
    double signed_m;
    switch (s) {
      case 2:
        // Example: state 2 with m = 0.4 gives -0.4, a deletion candidate when -0.4 times scale is
        // below the current best.
        signed_m = -m;
        break;
      case 3:
        signed_m = std::fabs(m);
        break;
      case 4:
        signed_m = -std::fabs(m);
        break;
      default:
        signed_m = m;
        break;  // 1, or a member whose deletion was cancelled
    }
    // State 3 members are never deleted or reported as tiny, but in phase 1 they can still be
    // released.
    if (s != 3) {
      const double v = signed_m * scale;
      if (v < most_neg) {
        choice.most_neg_pos = k;
        choice.most_neg_index = c;
        most_neg = v;
      } else if (v < smallest) {
        choice.tiny_index = c;
        smallest = v;
      }
    }
    if (ninf > 0 && c > release_after) {
      // Phase 1 releases the member with the largest signed multiplier per unit of infeasibility
      // weight.
      const double ratio = signed_m / inf_weight(c);
      if (ratio > best_ratio) {
        choice.release_pos = k;
        choice.release_index = c;
        choice.release_mult = m;
        best_ratio = ratio;
      }
    }
  }

  // 5. Listings of the bound and general multipliers.
  if (!listing) return;
  if (n - nfree > 0) {
    std::vector<int> index;
    std::vector<double> values;
    for (int k = 1; k <= n - nfree; ++k) {
      index.push_back(ws.var_perm(nfree + k));
      values.push_back(ws_mult(nactive + k));
    }
    print_multipliers(print_unit, " Multipliers for the " + tt + " bound  constraints   ", index,
                      values);
  }
  if (nactive > 0) {
    std::vector<int> index;
    std::vector<double> values;
    for (int k = 1; k <= nactive; ++k) {
      index.push_back(ws.active_list(k));
      values.push_back(ws_mult(k));
    }
    print_multipliers(print_unit, " Multipliers for the " + tt + " linear constraints   ", index,
                      values);
  }
}

}  // namespace zol
