#include "numlib/linalg/rotations.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/option_letter.hpp"
#include "numlib/linalg/utilities.hpp"

namespace zol {

namespace {

using detail::option_letter;

bool is_identity(double c, double s) { return c == 1.0 && s == 0.0; }

// (x, y) := (c x + s y, -s x + c y): one rotation on one pair of elements.
inline void rotate(double c, double s, double& x, double& y) {
  const double x0 = x;
  x = c * x0 + s * y;
  y = c * y - s * x0;
}

// The same rotation on every pair (x(i), y(i)) of two vectors of equal
// length: two columns (from the right) or two rows (from the left).
void rotate_pair(double c, double s, vector_view x, vector_view y) {
  const int n = x.size();
  if (x.inc() == 1 && y.inc() == 1) {
    // Contiguous columns: a plain loop the compiler can vectorise.
    double* __restrict xp = x.ptr(1);
    double* __restrict yp = y.ptr(1);
    for (int i = 0; i < n; ++i) {
      const double x0 = xp[i];
      const double y0 = yp[i];
      xp[i] = c * x0 + s * y0;
      yp[i] = c * y0 - s * x0;
    }
    return;
  }
  for (int i = 1; i <= n; ++i) rotate(c, s, x(i), y(i));
}

// The rotation (c, s) that removes the element `lost` against `kept`, which
// receives its new value. When `kept` is the second element of the plane
// the sine changes sign, so that (c, s) keeps the rotation convention.
void remove_against(double& kept, double lost, bool kept_second, double& c, double& s) {
  rotation_gen(kept, lost, c, s);
  if (kept_second) s = -s;
}

// 1 <= K1 < K2 <= n: the block of the triangular routines.
bool valid_block(int k1, int k2, int n) { return k1 >= 1 && k1 < k2 && k2 <= n; }

}  // namespace

void rotation_from_tangent(double t, double& c, double& s) {
  const double abs_t = std::abs(t);
  if (abs_t < rteps) {
    c = 1.0;
    s = t;
  } else if (abs_t > rrteps) {
    // The tangent of a rotation against a zero (or an element below
    // flmax times smaller) comes from the safe division as +-flmax: its
    // cosine is 0, not the subnormal 1 / flmax, which would leave values
    // of order 1e-308 where the exchange of the two elements gives zeros.
    c = abs_t >= flmax ? 0.0 : 1.0 / abs_t;
    s = t >= 0.0 ? 1.0 : -1.0;
  } else {
    c = 1.0 / std::sqrt(1.0 + t * t);
    s = c * t;
  }
}

void rotation_gen(double& a, double& b, double& c, double& s) {
  if (b == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  bool overflow = false;  // a quotient too large comes back as +-flmax
  const double t = safe_div(b, a, overflow);
  rotation_from_tangent(t, c, s);
  a = c * a + s * b;
  b = t;
}

void rotation_seq_gen(std::string_view pivot, std::string_view direct, double& alpha,
                      vector_view x, vector_view c, vector_view s) {
  const int n = x.size();
  if (n < 1) return;
  const char pv = option_letter(pivot);
  const char dr = option_letter(direct);

  // Rotation k removes `lost` against `kept`; when `kept` is the second
  // element of its plane the sine and the stored tangent change sign.
  auto generate = [&](int k, double& kept, double& lost, bool kept_second) {
    double ck;
    double sk;
    rotation_gen(kept, lost, ck, sk);
    if (kept_second) {
      sk = -sk;
      lost = -lost;
    }
    c(k) = ck;
    s(k) = sk;
  };

  if (pv == 'F' && dr == 'F') {
    for (int k = 1; k <= n; ++k) generate(k, alpha, x(k), false);
  } else if (pv == 'F' && dr == 'B') {
    for (int k = n; k >= 1; --k) generate(k, alpha, x(k), true);
  } else if (pv == 'V' && dr == 'F') {
    for (int k = 1; k <= n; ++k) generate(k, k < n ? x(k + 1) : alpha, x(k), true);
  } else if (pv == 'V' && dr == 'B') {
    for (int k = n; k >= 1; --k) generate(k, k > 1 ? x(k - 1) : alpha, x(k), false);
  }
}

void rotation_seq_apply(std::string_view side, std::string_view pivot, std::string_view direct,
                        int k1, int k2, const_vector_view c, const_vector_view s, matrix_view a) {
  const int m = a.rows();
  const int n = a.cols();
  const char sd = option_letter(side);
  const char pv = option_letter(pivot);
  const char dr = option_letter(direct);
  if (std::min({k1, m, n}) < 1 || k1 >= k2) return;
  if (!((sd == 'L' && k2 <= m) || (sd == 'R' && k2 <= n))) return;
  if (pv != 'V' && pv != 'T' && pv != 'B') return;
  if (dr != 'F' && dr != 'B') return;

  // Rotation k acts in the plane (first(k), second(k)).
  auto first = [&](int k) { return pv == 'T' ? k1 : k; };
  auto second = [&](int k) { return pv == 'B' ? k2 : k + 1; };
  const bool forwards = dr == 'F';
  const int count = k2 - k1;
  auto rotation_at = [&](int step) { return forwards ? k1 + step : k2 - 1 - step; };

  if (sd == 'L') {
    // A few columns at a time, each block meeting every rotation in turn:
    // the block stays in cache, and its columns give independent chains of
    // updates (one column alone is a chain, each rotation waiting for the
    // previous one).
    constexpr int block_cols = 32;
    if (pv == 'B') {
      // Every plane holds row k2: a few rotations at a time go through each
      // column with its row-k2 element held in a register, which then waits
      // on no store. Each element still meets the same rotations in the
      // same order.
      constexpr int group = 8;
      double cg[group];
      double sg[group];
      int pg[group];
      for (int j0 = 1; j0 <= n; j0 += block_cols) {
        const matrix_view blk = a.block(1, j0, m, std::min(block_cols, n - j0 + 1));
        int step = 0;
        while (step < count) {
          int size = 0;
          for (; step < count && size < group; ++step) {
            const int k = rotation_at(step);
            if (is_identity(c(k), s(k))) continue;
            cg[size] = c(k);
            sg[size] = s(k);
            pg[size] = k;
            ++size;
          }
          // Four columns side by side, so that four chains of updates of
          // row k2 run at once.
          const int cols = blk.cols();
          int j = 1;
          for (; j + 3 <= cols; j += 4) {
            double b0 = blk(k2, j);
            double b1 = blk(k2, j + 1);
            double b2 = blk(k2, j + 2);
            double b3 = blk(k2, j + 3);
            for (int g = 0; g < size; ++g) {
              const double cr = cg[g];
              const double sr = sg[g];
              double* row = blk.ptr(pg[g], j);
              const int ld = blk.ld();
              rotate(cr, sr, row[0], b0);
              rotate(cr, sr, row[ld], b1);
              rotate(cr, sr, row[2 * ld], b2);
              rotate(cr, sr, row[3 * ld], b3);
            }
            blk(k2, j) = b0;
            blk(k2, j + 1) = b1;
            blk(k2, j + 2) = b2;
            blk(k2, j + 3) = b3;
          }
          for (; j <= cols; ++j) {
            double bottom = blk(k2, j);
            for (int g = 0; g < size; ++g) rotate(cg[g], sg[g], blk(pg[g], j), bottom);
            blk(k2, j) = bottom;
          }
        }
      }
      return;
    }
    for (int j0 = 1; j0 <= n; j0 += block_cols) {
      const matrix_view blk = a.block(1, j0, m, std::min(block_cols, n - j0 + 1));
      for (int step = 0; step < count; ++step) {
        const int k = rotation_at(step);
        const double ck = c(k);
        const double sk = s(k);
        if (is_identity(ck, sk)) continue;
        const int p = first(k);
        const int q = second(k);
        for (int j = 1; j <= blk.cols(); ++j) rotate(ck, sk, blk(p, j), blk(q, j));
      }
    }
  } else {
    for (int step = 0; step < count; ++step) {
      const int k = rotation_at(step);
      if (is_identity(c(k), s(k))) continue;
      rotate_pair(c(k), s(k), a.col(first(k)), a.col(second(k)));
    }
  }
}

void perm_apply(std::string_view side, std::string_view trans, const_vector_view perm,
                matrix_view b) {
  const char sd = option_letter(side);
  const char tr = option_letter(trans);
  if ((sd != 'L' && sd != 'R') || (tr != 'N' && tr != 'T')) return;
  const int n = perm.size();
  const int k = sd == 'L' ? b.cols() : b.rows();
  if (std::min(n, k) <= 0) return;

  auto interchange = [&](int i) {
    const int p = static_cast<int>(perm(i));  // truncated, as the list holds whole numbers
    if (p == i) return;
    if (sd == 'L') {
      assert(p >= 1 && p <= b.rows());
      blas::dswap(k, b.ptr(i, 1), b.ld(), b.ptr(p, 1), b.ld());
    } else {
      assert(p >= 1 && p <= b.cols());
      blas::dswap(k, b.ptr(1, i), 1, b.ptr(1, p), 1);
    }
  };
  const bool ascending = (sd == 'L') == (tr == 'T');
  if (ascending) {
    for (int i = 1; i <= n; ++i) interchange(i);
  } else {
    for (int i = n; i >= 1; --i) interchange(i);
  }
}

void tri_shift(std::string_view side, int k1, int k2, vector_view s, matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'R') {
    // Column j + 1 takes the place of column j; its diagonal element becomes
    // the sub-diagonal element (j + 1, j).
    for (int j = k1; j < k2; ++j) {
      blas::dswap(j, a.ptr(1, j), 1, a.ptr(1, j + 1), 1);
      s(j) = a(j + 1, j + 1);
      a(j + 1, j + 1) = 0.0;
    }
  } else if (sd == 'L') {
    for (int j = n; j >= k1; --j) {
      if (j >= k2) {
        // Rows k1 .. k2 lie in the triangle: a plain cyclic shift down.
        const double bottom = a(k2, j);
        for (int i = k2; i > k1; --i) a(i, j) = a(i - 1, j);
        a(k1, j) = bottom;
      } else {
        // Rows j + 1 .. k2 are zero: the diagonal moves below the diagonal.
        s(j) = a(j, j);
        for (int i = j; i > k1; --i) a(i, j) = a(i - 1, j);
        a(k1, j) = 0.0;
      }
    }
  }
}

void hess_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                 matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Rotation by rotation over the block's own columns: rotation k is made
    // from column k, which has met rotations k1 .. k - 1, and goes at once to
    // columns k + 1 .. k2 - 1, whose updates do not wait on one another.
    // Every element meets the same rotations in the same order as column by
    // column, so the result is the same to the bit.
    for (int k = k1; k < k2; ++k) {
      // Remove the sub-diagonal element (k + 1, k) against (k, k).
      remove_against(a(k, k), s(k), false, c(k), s(k));
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      for (int j = k + 1; j < k2; ++j) rotate(ck, sk, a(k, j), a(k + 1, j));
    }
    // Columns k2 .. n meet every rotation, a few columns at a time.
    rotation_seq_apply("Left", "Variable", "Forwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
  } else if (sd == 'R') {
    for (int j = k2 - 1; j >= k1; --j) {
      // Remove (j + 1, j) against (j + 1, j + 1) by columns j, j + 1.
      remove_against(a(j + 1, j + 1), s(j), true, c(j), s(j));
      if (!is_identity(c(j), s(j))) rotate_pair(c(j), s(j), a.col(j, 1, j), a.col(j + 1, 1, j));
    }
  }
}

void tri_to_hess(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                 matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Columns k2 .. n meet every rotation, a few columns at a time, while
    // s still holds the sines.
    rotation_seq_apply("Left", "Variable", "Backwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
    // The block's own columns rotation by rotation, the last first: column j
    // meets rotation j (which creates (j + 1, j)) and then j - 1 .. k1, as
    // column by column, and the columns of one rotation do not wait on one
    // another. Rotation k's sine is read before its created element
    // replaces it.
    for (int k = k2 - 1; k >= k1; --k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      for (int j = k + 1; j < k2; ++j) rotate(ck, sk, a(k, j), a(k + 1, j));
      // Row k + 1 is zero in column k: the rotation creates (k + 1, k).
      const double diag = a(k, k);
      a(k, k) = ck * diag;
      s(k) = -sk * diag;
    }
  } else if (sd == 'R') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k, 1, k), a.col(k + 1, 1, k));
      const double diag = a(k + 1, k + 1);
      s(k) = sk * diag;
      a(k + 1, k + 1) = ck * diag;
    }
  }
}

void spiked_to_tri(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Rotation by rotation over the block's own columns, whose row-k2
    // element is the spike s(j): rotation k is made from column k, which has
    // met rotations k1 .. k - 1, and goes at once to the spike elements of
    // columns k + 1 .. k2 - 1, whose updates do not wait on one another.
    // Every element meets the same rotations in the same order as column by
    // column, so the result is the same to the bit.
    for (int k = k1; k < k2; ++k) {
      remove_against(a(k, k), s(k), false, c(k), s(k));
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      for (int j = k + 1; j < k2; ++j) rotate(ck, sk, a(k, j), s(j));
    }
    // Columns k2 .. n meet every rotation (planes (k, k2)), a few columns
    // at a time.
    rotation_seq_apply("Left", "Bottom", "Forwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
  } else if (sd == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      // Remove (k + 1, k1) against (k + 1, k + 1) by columns k1, k + 1.
      remove_against(a(k + 1, k + 1), s(k), true, c(k), s(k));
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k1, 1, k1), a.col(k + 1, 1, k1));
      // Rows k1 + 1 .. k of column k1 are spike elements still to remove.
      for (int r = k1 + 1; r <= k; ++r) rotate(ck, sk, s(r - 1), a(r, k + 1));
    }
  }
}

void tri_to_spiked(std::string_view side, int k1, int k2, const_vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    // Columns k2 .. n meet every rotation (planes (k, k2), the last
    // first), a few columns at a time, while s still holds the sines.
    rotation_seq_apply("Left", "Bottom", "Backwards", k1, k2, c, s,
                       a.block(1, k2, k2, n - k2 + 1));
    for (int k = k2 - 1; k >= k1; --k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      // Columns k + 1 .. k2 - 1 of row k2 hold the spike made so far.
      for (int j = k + 1; j < k2; ++j) rotate(ck, sk, a(k, j), s(j));
      // Row k2 is zero in column k: the rotation creates (k2, k).
      const double diag = a(k, k);
      a(k, k) = ck * diag;
      s(k) = -sk * diag;
    }
  } else if (sd == 'R') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k1, 1, k1), a.col(k + 1, 1, k1));
      // Rows k1 + 1 .. k of column k1 hold the spike made so far.
      for (int r = k1 + 1; r <= k; ++r) rotate(ck, sk, s(r - 1), a(r, k + 1));
      // Column k1 is zero in row k + 1: the rotation creates (k + 1, k1).
      const double diag = a(k + 1, k + 1);
      s(k) = sk * diag;
      a(k + 1, k + 1) = ck * diag;
    }
  }
}

void tri_rotate(std::string_view side, int k1, int k2, vector_view c, vector_view s,
                matrix_view a) {
  const int n = a.cols();
  const char sd = option_letter(side);
  if (!valid_block(k1, k2, n)) return;

  if (sd == 'L') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;  // the restoring rotation is the identity too
      rotate_pair(ck, sk, a.row(k).sub(k + 1, n - k), a.row(k + 1).sub(k + 1, n - k));
      const double diag = a(k, k);
      a(k, k) = ck * diag;
      // Remove (k + 1, k) against (k + 1, k + 1) by columns k, k + 1.
      double cn;
      double sn;
      remove_against(a(k + 1, k + 1), -sk * diag, true, cn, sn);
      if (!is_identity(cn, sn)) rotate_pair(cn, sn, a.col(k, 1, k), a.col(k + 1, 1, k));
      c(k) = cn;
      s(k) = sn;
    }
  } else if (sd == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      rotate_pair(ck, sk, a.col(k, 1, k), a.col(k + 1, 1, k));
      const double diag = a(k + 1, k + 1);
      a(k + 1, k + 1) = ck * diag;
      // Remove (k + 1, k) against (k, k) by rows k, k + 1, carried to the right.
      double cn;
      double sn;
      remove_against(a(k, k), sk * diag, false, cn, sn);
      if (!is_identity(cn, sn)) {
        rotate_pair(cn, sn, a.row(k).sub(k + 1, n - k), a.row(k + 1).sub(k + 1, n - k));
      }
      c(k) = cn;
      s(k) = sn;
    }
  }
}

void revtri_rotate(std::string_view option, int k1, int k2, vector_view c, vector_view s,
                   matrix_view a) {
  const int n = a.cols();
  const char op = option_letter(option);
  if (!valid_block(k1, k2, n)) return;

  if (op == 'C') {
    for (int k = k1; k < k2; ++k) {
      const double ck = c(k);
      const double sk = s(k);
      if (is_identity(ck, sk)) continue;
      // Rows n - k + 1 .. n hold both columns; row n - k only column k + 1.
      rotate_pair(ck, sk, a.col(k, n - k + 1, k), a.col(k + 1, n - k + 1, k));
      const double anti = a(n - k, k + 1);
      s(k) = sk * anti;
      a(n - k, k + 1) = ck * anti;
    }
  } else if (op == 'R') {
    for (int k = k2 - 1; k >= k1; --k) {
      remove_against(a(n - k, k + 1), s(k), true, c(k), s(k));
      if (!is_identity(c(k), s(k))) {
        rotate_pair(c(k), s(k), a.col(k, n - k + 1, k), a.col(k + 1, n - k + 1, k));
      }
    }
  }
}

}  // namespace zol
