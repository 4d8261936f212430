// The triangle routines of the rotation family from the left ("L"), as
// plain column-by-column loops: each column meets its rotations one after
// the other. The kernels work in another order (the block's own columns in
// stretches, rotation by rotation inside a stretch, and each stretch's
// rotations together through the columns beyond it, several columns side
// by side in packed arithmetic) with the same operations on every element
// in the same order; the tests check their results against these to the
// bit, and the kernel benchmark times them against these.
#pragma once

#include <algorithm>
#include <vector>

#include "numlib/linalg/rotations.hpp"
#include "tests/linalg/dense.hpp"

namespace zol::test {

namespace column_by_column {

// (x, y) := (c x + s y, -s x + c y), as the kernels write it.
inline void rotate(double c, double s, double& x, double& y) {
  const double x0 = x;
  x = c * x0 + s * y;
  y = c * y - s * x0;
}
inline bool identity(double c, double s) { return c == 1.0 && s == 0.0; }

inline void hess_to_tri(int k1, int k2, std::vector<double>& c, std::vector<double>& s,
                        dense& a) {
  for (int j = k1; j <= a.n; ++j) {
    for (int k = k1; k < std::min(j, k2); ++k)
      if (!identity(c[k - 1], s[k - 1])) rotate(c[k - 1], s[k - 1], a(k, j), a(k + 1, j));
    if (j < k2) {
      double lost = s[j - 1];
      rotation_gen(a(j, j), lost, c[j - 1], s[j - 1]);
    }
  }
}

inline void tri_to_hess(int k1, int k2, const std::vector<double>& c, std::vector<double>& s,
                        dense& a) {
  for (int j = a.n; j >= k1; --j) {
    for (int k = std::min(j, k2 - 1); k >= k1; --k) {
      if (identity(c[k - 1], s[k - 1])) continue;
      if (k == j) {
        const double diag = a(j, j);
        a(j, j) = c[j - 1] * diag;
        s[j - 1] = -s[j - 1] * diag;
      } else {
        rotate(c[k - 1], s[k - 1], a(k, j), a(k + 1, j));
      }
    }
  }
}

inline void spiked_to_tri(int k1, int k2, std::vector<double>& c, std::vector<double>& s,
                          dense& a) {
  for (int j = k1; j <= a.n; ++j) {
    double spike = j < k2 ? s[j - 1] : 0.0;
    double& bottom = j < k2 ? spike : a(k2, j);
    for (int k = k1; k < std::min(j, k2); ++k)
      if (!identity(c[k - 1], s[k - 1])) rotate(c[k - 1], s[k - 1], a(k, j), bottom);
    if (j < k2) rotation_gen(a(j, j), spike, c[j - 1], s[j - 1]);
  }
}

inline void tri_to_spiked(int k1, int k2, const std::vector<double>& c, std::vector<double>& s,
                          dense& a) {
  // Column j meets rotation j (which creates (k2, j)) and then j - 1 .. k1;
  // columns from the last, so that s(k) is still a sine when it is used.
  for (int j = a.n; j >= k1; --j) {
    double* bottom = j < k2 ? &s[j - 1] : &a(k2, j);
    for (int k = std::min(j, k2 - 1); k >= k1; --k) {
      if (identity(c[k - 1], s[k - 1])) continue;
      if (k == j) {
        const double diag = a(j, j);
        a(j, j) = c[j - 1] * diag;
        s[j - 1] = -s[j - 1] * diag;
      } else {
        rotate(c[k - 1], s[k - 1], a(k, j), *bottom);
      }
    }
  }
}

}  // namespace column_by_column

}  // namespace zol::test
