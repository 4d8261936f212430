#include "numlib/qp/tq_factors.hpp"

#include <algorithm>
#include <cassert>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/rotations.hpp"
#include "numlib/linalg/utilities.hpp"

namespace zol {

void zy_product(int mode, const working_set& ws, vector_view v, vector_view work) {
  assert(mode >= 1 && mode <= 8);
  const int n = ws.n();
  const int nz = ws.nz;
  const int nfree = ws.nfree;
  const int_vector_view var_perm = ws.var_perm;
  assert(nz >= 0 && nz <= nfree && nfree <= n);
  assert(v.size() >= n && work.size() >= n);
  assert(ws.zy_identity || (ws.zy.rows() >= nfree && ws.zy.cols() >= nfree));

  const int c1 = (mode == 2 || mode == 5 || mode == 7) ? nz + 1 : 1;
  const int c2 = (mode == 1 || mode == 4) ? nz : nfree;
  const int ncols = c2 - c1 + 1;

  if (mode <= 3) {
    // v holds coefficients on the columns of ZY and the fixed part.
    const bool carry_fixed = mode >= 2;
    real_fill(work.sub(1, nfree), 0.0);
    if (carry_fixed) {
      for (int k = nfree + 1; k <= n; ++k) work(k) = v(k);
    }
    if (ncols > 0) {
      if (ws.zy_identity) {
        for (int k = c1; k <= c2; ++k) work(k) = v(k);
      } else {
        blas::dgemv('N', nfree, ncols, 1.0, ws.zy.ptr(1, c1), ws.zy.ld(), v.ptr(c1), v.inc(), 0.0,
                    work.ptr(1), work.inc());
      }
    }
    real_fill(v.sub(1, n), 0.0);
    const int last = carry_fixed ? n : nfree;
    for (int k = 1; k <= last; ++k) v(var_perm(k)) = work(k);
    return;
  }

  // Modes 4 to 8: v is over the variables, the result in the Q basis.
  const bool gather_fixed = mode == 5 || mode == 6;
  if (gather_fixed) {
    for (int k = nfree + 1; k <= n; ++k) work(k) = v(var_perm(k));
  }
  if (nfree > 0) {
    for (int k = 1; k <= nfree; ++k) work(k) = v(var_perm(k));
    if (ncols > 0) {
      if (ws.zy_identity) {
        for (int k = c1; k <= c2; ++k) v(k) = work(k);
      } else {
        blas::dgemv('T', nfree, ncols, 1.0, ws.zy.ptr(1, c1), ws.zy.ld(), work.ptr(1),
                    work.inc(), 0.0, v.ptr(c1), v.inc());
      }
    }
  }
  if (gather_fixed) {
    for (int k = nfree + 1; k <= n; ++k) v(k) = work(k);
  }
}

void initial_r(std::string_view option, const working_set& ws, int nrowr, matrix_view r,
               vector_view work, vector_view work2) {
  const int n = ws.n();
  assert(r.rows() >= n && r.cols() >= n);
  assert(work.size() >= n && work2.size() >= n);
  // Upper case only: "h" or "p" transform nothing.
  const char letter = option.empty() ? ' ' : option.front();

  if (letter == 'H') {
    // Every row of the triangle times Q (all columns: nz taken as 0).
    working_set all_columns = ws;
    all_columns.nz = 0;
    for (int i = 1; i <= n; ++i) {
      real_fill(work.sub(1, i - 1), 0.0);
      for (int j = i; j <= n; ++j) work(j) = r(i, j);
      zy_product(3, all_columns, work, work2);
      for (int j = 1; j <= n; ++j) r(i, j) = work(j);
    }
    int ifail = 1;
    qr_factor(r.block(1, 1, n, n), work2.sub(1, n), ifail);
    assert(ifail == 0);
  } else if (letter == 'P' && !ws.zy_identity) {
    const int nfree = ws.nfree;
    const int nrow = std::min(nrowr, nfree);
    for (int l = 1; l <= nrow; ++l) {
      // Row l over the free variables: ZY(:, l..nfree) r(l, l..nfree)'.
      blas::dgemv('N', nfree, nfree - l + 1, 1.0, ws.zy.ptr(1, l), ws.zy.ld(), r.ptr(l, l), r.ld(),
                  0.0, work.ptr(1), work.inc());
      for (int j = 1; j <= nfree; ++j) r(l, j) = work(j);
    }
    int ifail = 1;
    qr_factor(r.block(1, 1, nrow, nrow), work2.sub(1, nrow), ifail);
    assert(ifail == 0);
    if (nrow < n) {
      qr_apply("Transpose", "Separate", r.block(1, 1, nrow, nrow), work2.sub(1, nrow),
               r.block(1, nrow + 1, nrow, n - nrow), work2.sub(nrow + 1, n - nrow), ifail);
      assert(ifail == 0);
    }
  }

  for (int j = 1; j <= n - 1; ++j) real_fill(r.col(j, j + 1, n - j), 0.0);
}

void t_solve(int mode, const_matrix_view t, vector_view b) {
  const int nactive = t.rows();
  assert(t.cols() == nactive && b.size() == nactive);
  for (int k = 1; k <= nactive; ++k) {
    const int col = nactive - k + 1;
    if (mode == 1) {
      // Row k of T has its anti-diagonal element in column nactive - k + 1;
      // eliminate with that column.
      b(k) = b(k) / t(k, col);
      if (k < nactive && b(k) != 0.0) {
        blas::daxpy(nactive - k, -b(k), t.ptr(k + 1, col), 1, b.ptr(k + 1), b.inc());
      }
    } else {
      b(k) = b(k) / t(col, k);
      if (k < nactive && b(k) != 0.0) {
        blas::daxpy(nactive - k, -b(k), t.ptr(col, k + 1), t.ld(), b.ptr(k + 1), b.inc());
      }
    }
  }
  // The solution came out in reverse order.
  for (int k = 1; k <= nactive / 2; ++k) std::swap(b(k), b(nactive - k + 1));
}

void r_swap_cols(int nrank, int j1, int j2, matrix_view r, matrix_view comp, vector_view c,
                 vector_view s) {
  assert(1 <= j1 && j1 < j2 && j2 <= r.cols());
  const int ncomp = comp.cols();
  // 1. The leading rows of the two columns change places.
  const int top = std::min(j1, nrank);
  if (top > 0) blas::dswap(top, r.ptr(1, j1), 1, r.ptr(1, j2), 1);

  // 2. What is left of the old column j2 below row j1 belongs to the new
  //    column j1.
  const int k2 = std::min(nrank, j2);
  if (k2 <= j1) return;
  assert(r.rows() >= k2 && c.size() >= k2 && s.size() >= k2);

  // 3. Reduce r(j1+1 .. k2, j2) to its last element by rotations in the
  //    planes (k, k2), k = k2 - 1 .. j1 + 1.
  const int count = k2 - j1 - 1;
  rotation_seq_gen("Fixed", "Backwards", r(k2, j2), r.col(j2, j1 + 1, count),
                   c.sub(j1 + 1, count), s.sub(j1 + 1, count));
  // 4.
  if (ncomp > 0) rotation_seq_apply("Left", "Bottom", "Backwards", j1 + 1, k2, c, s, comp);
  // 5. The new column j1 has that element in row k2: the first of a spike.
  s(j1) = r(k2, j2);
  real_fill(r.col(j2, j1 + 1, k2 - j1), 0.0);
  // 6. The same rotations on the triangle turn row k2 into a spike.
  tri_to_spiked("Left", j1 + 1, k2, c, s, r);
  // 7. Remove the spike over columns j1 .. k2 - 1.
  spiked_to_tri("Left", j1, k2, c, s, r);
  // 8.
  if (ncomp > 0) rotation_seq_apply("Left", "Bottom", "Forwards", j1, k2, c, s, comp);
}

void r_rank1_update(int nrank, matrix_view r, matrix_view comp, vector_view u,
                    const_vector_view w, vector_view c, vector_view s) {
  if (nrank < 1) return;
  const int lenu = u.size();
  const int lenw = w.size();
  const int ncomp = comp.cols();
  const int k = std::min(nrank, lenu);
  if (k < 1) return;
  assert(r.rows() >= k && lenw <= r.cols() && c.size() >= k && s.size() >= k);

  // 1. u(1 .. k) to a multiple of e_k: rotations in the planes (i, k),
  //    i = k - 1 .. 1.
  rotation_seq_gen("Fixed", "Backwards", u(k), u.sub(1, k - 1), c.sub(1, k - 1), s.sub(1, k - 1));
  // 2.
  if (ncomp > 0) rotation_seq_apply("Left", "Bottom", "Backwards", 1, k, c, s, comp);
  // 3. The same rotations make row k of r a spike.
  tri_to_spiked("Left", 1, k, c, s, r);
  // 4. Add u(k) w' to row k: its spike part and its stored part.
  const int spike = std::min(lenw, k - 1);
  if (spike > 0) blas::daxpy(spike, u(k), w.ptr(1), w.inc(), s.ptr(1), s.inc());
  if (lenw >= k) blas::daxpy(lenw - k + 1, u(k), w.ptr(k), w.inc(), r.ptr(k, k), r.ld());
  // 5.
  spiked_to_tri("Left", 1, k, c, s, r);
  // 6.
  if (ncomp > 0) rotation_seq_apply("Left", "Bottom", "Forwards", 1, k, c, s, comp);
}

}  // namespace zol
