// Level-1 operations on vector views: the BLAS ones, whose length and
// strides come from the views (x's length is the one used), and the test
// that every element is finite.
#pragma once

#include <cmath>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/views.hpp"

namespace zol {

namespace blas {

// x'y.
inline double dot(const_vector_view x, const_vector_view y) {
  return ddot(x.size(), x.data(), x.inc(), y.data(), y.inc());
}
// y := alpha x + y.
inline void axpy(double alpha, const_vector_view x, vector_view y) {
  daxpy(x.size(), alpha, x.data(), x.inc(), y.data(), y.inc());
}
// y := x.
inline void copy(const_vector_view x, vector_view y) {
  dcopy(x.size(), x.data(), x.inc(), y.data(), y.inc());
}
// x := alpha x.
inline void scal(double alpha, vector_view x) { dscal(x.size(), alpha, x.data(), x.inc()); }
// ||x||_2.
inline double nrm2(const_vector_view x) { return dnrm2(x.size(), x.data(), x.inc()); }

}  // namespace blas

// Every element of v is finite.
inline bool all_finite(const_vector_view v) {
  for (int i = 1; i <= v.size(); ++i) {
    if (!std::isfinite(v(i))) return false;
  }
  return true;
}

// Every element of the upper triangle of r (rows 1 .. min(j, rows) of
// column j) is finite.
inline bool upper_finite(const_matrix_view r) {
  for (int j = 1; j <= r.cols(); ++j) {
    if (!all_finite(r.col(j, 1, j < r.rows() ? j : r.rows()))) return false;
  }
  return true;
}

// No element of v is NaN (infinities allowed).
inline bool no_nan(const_vector_view v) {
  for (int i = 1; i <= v.size(); ++i) {
    if (std::isnan(v(i))) return false;
  }
  return true;
}

}  // namespace zol
