#include "numlib/qp/ws_update.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <string>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/rotations.hpp"
#include "numlib/linalg/utilities.hpp"
#include "numlib/qp/tq_factors.hpp"
#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {

namespace {

// The warning of an accepted addition whose condition estimate is very
// large: five records of the summary unit.
void write_ill_conditioning_warning(int unit, int jadd) {
  const std::array<std::string, 5> recs = {
      " ",
      " XXX  Serious ill-conditioning in the working set after adding constraint " +
          fmt_i(jadd, 5),
      " XXX  Overflow may occur in subsequent iterations.",
      " ",
      " ",
  };
  put_records(unit, recs);
}

// Rotations in the planes (k, k + 1), k = 1 .. F - 1, that reduce w(1 .. F)
// to its last element, applied to everything that lives in the Q basis
// (steps R1 to R5 of an addition). For a bound with general rows in the
// working set they also cross the columns of T (step R2), which then moves
// one column to the left.
void rotate_into_last(working_set& ws, bool bound, int f, int nrank, matrix_view r,
                      matrix_view res, matrix_view gq, vector_view w, vector_view c,
                      vector_view s) {
  const int nactive = ws.nactive;
  const int nz = ws.nz;
  const int nfree = ws.nfree;
  matrix_view t = ws.t;

  // R1. w(f) receives +-||w(1 .. f)||; the tangents stay in w(1 .. f - 1).
  rotation_seq_gen("Varble", "Forwrds", w(f), w.sub(1, f - 1), c.sub(1, f - 1), s.sub(1, f - 1));

  // R2. The rotations nz .. nfree - 1 cross the columns of T.
  if (bound && nactive > 0) {
    assert(nz >= 1 && f == nfree);
    for (int k = nz; k <= nz + nactive - 1; ++k) w(k) = s(k);
    // Rotation nz meets the first column of T, whose only element is in row
    // nactive; the element it creates in column nz goes to s(nz).
    const double first = t(nactive, nz + 1);
    s(nz) = s(nz) * first;
    t(nactive, nz + 1) = c(nz) * first;
    // Rotations nz + 1 .. nfree - 1 on the block of T (block columns k, k + 1
    // are array columns nz + k, nz + k + 1); the element created next to block
    // column k goes to s(nz + k).
    revtri_rotate("Create", 1, nactive, c.sub(nz + 1, nactive), s.sub(nz + 1, nactive),
                  t.block(1, nz + 1, nactive, nactive));
    // The created elements are the anti-diagonal of the new T, which now
    // occupies array columns nz .. nfree - 1.
    for (int j = 0; j <= nactive - 1; ++j) t(nactive - j, nz + j) = s(nz + j);
    for (int k = nz; k <= nz + nactive - 1; ++k) s(k) = w(k);
  }

  // R3.
  if (gq.cols() > 0) rotation_seq_apply("Left", "Variable", "Forwards", 1, f, c, s, gq);
  // R4. Columns 1 .. f of ZY.
  rotation_seq_apply("Right", "Variable", "Forwards", 1, f, c, s, ws.zy.block(1, 1, nfree, f));
  ++ws.zy_changes;

  // R5. The same rotations from the right on r, restored from the left.
  if (nrank > 0) {
    const int k2 = std::min(f, nrank);
    tri_to_hess("Right", 1, k2, c, s, r);
    if (k2 < f) rotation_seq_apply("Right", "Variable", "Forwards", k2, f, c, s, r.block(1, 1, k2, f));
    hess_to_tri("Left", 1, k2, c, s, r);
    if (res.cols() > 0) rotation_seq_apply("Left", "Variable", "Forwards", 1, k2, c, s, res);
  }
}

}  // namespace

void qp_add(working_set& ws, int& rejected, int ifix, int jadd, int nrank, double cond_max,
            const_matrix_view a, matrix_view r, matrix_view res, matrix_view gq, vector_view w,
            vector_view c, vector_view s, int print_level, solver_state& state) {
  const int n = ws.n();
  const int nactive = ws.nactive;
  const int nz = ws.nz;
  const int nfree = ws.nfree;
  assert(ws.counts_consistent());
  assert(w.size() >= n && c.size() >= n && s.size() >= n);
  assert(nrank == 0 || (r.rows() >= nrank && r.cols() == n));
  assert(res.cols() == 0 || res.rows() >= n);
  assert(gq.cols() == 0 || gq.rows() >= n);
  matrix_view t = ws.t;

  double cond = 0.0;
  bool overflow = false;
  double tmax = 0.0;
  double tmin = 0.0;
  int new_order = 0;  // order of T after the addition

  if (jadd > n) {
    // A general row; the new order of T is nactive + 1.
    const int iadd = jadd - n;
    assert(iadd >= 1 && iadd <= a.rows() && a.cols() >= n);
    assert(t.rows() >= nactive + 1 && t.cols() >= nfree);
    new_order = nactive + 1;
    // 1. The row in the Q basis (s serves as work before the rotations).
    blas::dcopy(n, a.ptr(iadd, 1), a.ld(), w.ptr(1), w.inc());
    zy_product(8, ws, w, s);
    // 2. The size of its part in Z: the new anti-diagonal element.
    const double d = blas::dnrm2(nz, w.ptr(1), w.inc());
    // 3. The condition estimate.
    if (nactive > 0) {
      tmax = std::max(state.t_diag_max, d);
      tmin = std::min(state.t_diag_min, d);
      cond = safe_div(tmax, tmin, overflow);
    } else {
      cond = safe_div(state.row_norm_max, d, overflow);
      tmax = d;
      tmin = d;
    }
    // 4. A row that would make T too ill-conditioned changes nothing.
    const bool refused = cond >= cond_max || overflow;
    if (!refused) {
      assert(nz >= 1);
      // 5. ZY is written out before its first rotation.
      if (ws.zy_identity) {
        ws.zy_identity = false;
        trap_set("General", 0.0, 1.0, ws.zy.block(1, 1, nfree, nfree));
        ws.zy_changes = 0;
      }
      // 6.
      rotate_into_last(ws, false, nz, nrank, r, res, gq, w, c, s);
      // 7. The new last row of T, its anti-diagonal element (+-d) in column nz.
      for (int j = nz; j <= nfree; ++j) t(nactive + 1, j) = w(j);
    }
  } else {
    // A bound of variable jadd at position ifix; the order of T stays nactive.
    assert(jadd >= 1 && ifix >= 1 && ifix <= nfree && ws.var_perm(ifix) == jadd);
    assert(nz >= 1);
    new_order = nactive;
    int_vector_view var_perm = ws.var_perm;
    // 1. The variable moves to the end of the free part.
    if (ws.zy_identity) {
      // An interchange list (whole numbers as doubles) for the cyclic shift.
      for (int i = 1; i <= nfree - 1; ++i) w(i) = i < ifix ? i : i + 1;
      for (int i = ifix; i <= nfree - 1; ++i) var_perm(i) = var_perm(i + 1);
    } else {
      // w := its row of ZY, whose place is taken by the row of the last free
      // variable.
      blas::dcopy(nfree, ws.zy.ptr(ifix, 1), ws.zy.ld(), w.ptr(1), w.inc());
      if (ifix < nfree) {
        blas::dcopy(nfree, ws.zy.ptr(nfree, 1), ws.zy.ld(), ws.zy.ptr(ifix, 1), ws.zy.ld());
        var_perm(ifix) = var_perm(nfree);
      }
    }
    // 2.
    var_perm(nfree) = jadd;

    if (ws.zy_identity) {
      // 3. T is empty: the shift moves row ifix of gq and column ifix of r to
      //    position nfree. The list stops short of nfree.
      const const_vector_view list = w.sub(1, nfree - 1);
      if (gq.cols() > 0) perm_apply("Left", "Transpose", list, gq);
      if (nrank > 0) {
        const int k2 = std::min(nfree, nrank);
        tri_shift("Right", ifix, k2, s, r);
        if (k2 < nfree) {
          for (int i = ifix; i <= k2 - 1; ++i) w(i) = i;
          perm_apply("Right", "Normal", list, r.block(1, 1, k2, n));
        }
        hess_to_tri("Left", ifix, k2, c, s, r);
        if (res.cols() > 0 && ifix < k2) {
          rotation_seq_apply("Left", "Variable", "Forwards", ifix, k2, c, s, res);
        }
      }
    } else {
      // 4. Rotations that reduce the old row of ZY to its last element.
      rotate_into_last(ws, true, nfree, nrank, r, res, gq, w, c, s);
      // 5. That element is +-1: the basis vector of the fixed variable must
      //    be +e, so a -1 (or a NaN) reverses the sign of what refers to it.
      //    While ZY is the identity w(nfree) is not written and the shift
      //    keeps the sign, so this step belongs to the explicit ZY only.
      if (w(nfree) < 0.0 || std::isnan(w(nfree))) {
        const int rows = std::min(nrank, nfree);
        if (rows > 0) blas::dscal(rows, -1.0, r.ptr(1, nfree), 1);
        if (gq.cols() > 0) blas::dscal(gq.cols(), -1.0, gq.ptr(nfree, 1), gq.ld());
      }
      // 6. The extremes of the new anti-diagonal, T(nactive - j, nz + j),
      //    j = 0 .. nactive - 1.
      if (nactive > 0) {
        const const_vector_view anti(t.ptr(nactive, nz), nactive, nactive > 1 ? t.ld() - 1 : 1);
        abs_max_min(anti, tmax, tmin);
        cond = safe_div(tmax, tmin, overflow);
      }
    }
  }

  // Decision, only when T is not empty afterwards.
  if (new_order > 0) {
    if (cond >= cond_max || overflow) {
      rejected = 1;
    } else {
      state.t_diag_max = tmax;
      state.t_diag_min = tmin;
      rejected = 0;
      if (cond >= t_cond_warning && print_level > 0) {
        write_ill_conditioning_warning(state.summary_unit, jadd);
      }
    }
  }
}

void qp_delete(working_set& ws, int& nzr, int nrank, int jdel, int kdel, const_matrix_view a,
               matrix_view r, matrix_view res, matrix_view gq, vector_view c, vector_view s,
               solver_state& state) {
  const int n = ws.n();
  assert(ws.counts_consistent());
  assert(c.size() >= n && s.size() >= n);
  assert(nrank == 0 || (r.rows() >= nrank && r.cols() == n));
  assert(res.cols() == 0 || res.rows() >= n);
  assert(gq.cols() == 0 || gq.rows() >= n);
  int_vector_view var_perm = ws.var_perm;
  int_vector_view active_list = ws.active_list;
  matrix_view t = ws.t;
  matrix_view zy = ws.zy;

  if (jdel >= 1) {
    // 1. A real constraint leaves the working set.
    int l1 = 1;  // first row of T that is no longer reverse-triangular
    if (jdel > n) {
      // a. A general row at position kdel: the rows below it move up, each
      //    with its stored part (array columns nfree - i .. nfree).
      assert(kdel >= 1 && kdel <= ws.nactive && active_list(kdel) == jdel - n);
      ws.nactive -= 1;
      const int nactive = ws.nactive;
      const int nfree = ws.nfree;
      for (int i = kdel; i <= nactive; ++i) {
        active_list(i) = active_list(i + 1);
        blas::dcopy(i + 1, t.ptr(i + 1, nfree - i), t.ld(), t.ptr(i, nfree - i), t.ld());
      }
      l1 = kdel;
    } else {
      // b. A bound: the variable at working-set position kdel is freed.
      const int p = ws.nz + kdel;  // its position in var_perm
      assert(kdel > ws.nactive && p <= n && var_perm(p) == jdel);
      ws.nfree += 1;
      const int nfree = ws.nfree;
      const int nactive = ws.nactive;
      if (p > nfree) {
        var_perm(p) = var_perm(nfree);
        var_perm(nfree) = jdel;
        if (nrank > 0) r_swap_cols(nrank, nfree, p, r, res, c, s);
        if (gq.cols() > 0) blas::dswap(gq.cols(), gq.ptr(nfree, 1), gq.ld(), gq.ptr(p, 1), gq.ld());
      }
      if (!ws.zy_identity) {
        // The variable's column of the working-set rows becomes the last
        // column of the block, and ZY grows by a unit row and column.
        assert(t.cols() >= nfree && zy.rows() >= nfree && zy.cols() >= nfree);
        for (int i = 1; i <= nactive; ++i) t(i, nfree) = a(active_list(i), jdel);
        real_fill(zy.row(nfree).sub(1, nfree), 0.0);
        real_fill(zy.col(nfree, 1, nfree), 0.0);
        zy(nfree, nfree) = 1.0;
      }
      l1 = 1;
    }
    // c.
    ws.nz += 1;
    const int nactive = ws.nactive;
    const int nz = ws.nz;
    const int nfree = ws.nfree;

    if (nactive == 0) {
      // d.
      state.t_diag_max = 1.0;
      state.t_diag_min = 1.0;
    } else {
      // e. Rows l1 .. nactive each hold one element left of the anti-
      //    diagonal of the block in columns nz + 1 .. nfree: in row
      //    nactive - k it is in column nz + k, k = 0 .. g - 1. They are
      //    removed by rotations nz .. k2 - 1 on the columns. With g = 0 (the
      //    last row of T left) there is nothing to remove.
      const int g = nactive - l1 + 1;
      const int k2 = nfree - l1 + 1;
      assert(k2 == nz + g);
      if (g >= 1) {
        if (g > 1) {
          for (int k = 1; k <= g - 1; ++k) s(nz + k) = t(nactive - k, nz + k);
          revtri_rotate("Remove", 1, g, c.sub(nz + 1, nactive), s.sub(nz + 1, nactive),
                        t.block(1, nz + 1, nactive, nactive));
        }
        // The element of the last row, in column nz, against its right
        // neighbour; the sine changes sign because the kept element is the
        // second of the plane. Column nz of the rows is then zero: it has
        // joined Z.
        double& kept = t(nactive, nz + 1);
        double lost = t(nactive, nz);
        double cs = 0.0;
        double sn = 0.0;
        rotation_gen(kept, lost, cs, sn);
        c(nz) = cs;
        s(nz) = -sn;
        t(nactive, nz) = 0.0;

        // f. The rotations nz .. k2 - 1, last first, on ZY and gq.
        if (!ws.zy_identity) {
          rotation_seq_apply("Right", "Variable", "Backwards", nz, k2, c, s,
                             zy.block(1, 1, nfree, k2));
          ++ws.zy_changes;
        }
        if (gq.cols() > 0) rotation_seq_apply("Left", "Variable", "Backwards", nz, k2, c, s, gq);

        // g. On r: the rotations beyond its rank on the columns of its rows,
        //    the others on the triangle, restored from the left.
        const int k2r = std::min(nrank, k2);
        if (k2r > 0 && k2r < k2) {
          rotation_seq_apply("Right", "Variable", "Backwards", std::max(k2r, nz), k2, c, s,
                             r.block(1, 1, k2r, k2));
        }
        if (nz < k2r) {
          tri_rotate("Right", nz, k2r, c, s, r.block(1, 1, k2r, k2r));
          if (k2r < n) {
            rotation_seq_apply("Left", "Variable", "Backwards", nz, k2r, c, s,
                               r.block(1, k2r + 1, k2r, n - k2r));
          }
          if (res.cols() > 0) rotation_seq_apply("Left", "Variable", "Backwards", nz, k2r, c, s, res);
        }
      }
      // h.
      abs_max_min(ws.t_anti_diagonal(), state.t_diag_max, state.t_diag_min);
    }
  }

  // 2. Zr grows by one column of Z: the one with the largest reduced
  //    gradient (or the artificial constraint named), moved to nzr + 1.
  assert(nzr >= 0 && nzr < ws.nz);
  const int nz = ws.nz;
  int p = 0;
  if (jdel >= 1) {
    assert(gq.cols() >= 1 || nzr + 1 == nz);
    p = nzr + 1;
    if (gq.cols() >= 1) p = nzr + blas::idamax(nz - nzr, gq.ptr(nzr + 1, 1), 1);
  } else {
    p = -jdel;
    assert(p > nzr && p <= nz);
  }
  if (p > nzr + 1) {
    const int q = nzr + 1;
    if (ws.zy_identity) {
      std::swap(var_perm(q), var_perm(p));
    } else {
      blas::dswap(ws.nfree, zy.ptr(1, q), 1, zy.ptr(1, p), 1);
    }
    if (gq.cols() > 0) blas::dswap(gq.cols(), gq.ptr(q, 1), gq.ld(), gq.ptr(p, 1), gq.ld());
    if (nrank > 0) r_swap_cols(nrank, q, p, r, res, c, s);
  }
  // 3.
  nzr += 1;
}

}  // namespace zol
