// Small dense matrices for the kernel tests: owned column-major storage
// with an optional padded leading dimension, random fills from fixed seeds,
// and the few products and norms the tests check against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numlib/linalg/views.hpp"

namespace zol::test {

struct dense {
  int m = 0;
  int n = 0;
  int ld = 1;
  std::vector<double> data;

  dense() = default;
  // m x n zeros; padding rows (ld > m) hold `pad` so that stray writes show.
  dense(int rows, int cols, int lead = 0, double pad = 0.0)
      : m(rows), n(cols), ld(std::max({lead, rows, 1})),
        data(static_cast<std::size_t>(ld) * std::max(cols, 1), pad) {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= m; ++i) (*this)(i, j) = 0.0;
  }
  static dense identity(int n) {
    dense a(n, n);
    for (int i = 1; i <= n; ++i) a(i, i) = 1.0;
    return a;
  }

  double& operator()(int i, int j) { return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; }
  double operator()(int i, int j) const {
    return data[(i - 1) + static_cast<std::size_t>(j - 1) * ld];
  }
  matrix_view view() { return {data.data(), m, n, ld}; }
  const_matrix_view view() const { return {data.data(), m, n, ld}; }
};

// Uniform values in [-1, 1) from a fixed seed.
inline std::vector<double> random_values(int count, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(std::max(count, 0)));
  for (double& x : v) x = dist(gen);
  return v;
}

inline dense random_dense(int m, int n, std::uint64_t seed, int lead = 0) {
  dense a(m, n, lead, 1234.5);
  const std::vector<double> v = random_values(m * n, seed);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= m; ++i) a(i, j) = v[(i - 1) + static_cast<std::size_t>(j - 1) * m];
  return a;
}

// A random upper triangle of order n with diagonal of size at least 0.5.
inline dense random_upper(int n, std::uint64_t seed) {
  dense a = random_dense(n, n, seed);
  for (int j = 1; j <= n; ++j) {
    for (int i = j + 1; i <= n; ++i) a(i, j) = 0.0;
    a(j, j) = a(j, j) >= 0.0 ? a(j, j) + 0.5 : a(j, j) - 0.5;
  }
  return a;
}

// A random orthogonal matrix of order n: Gram-Schmidt on random columns,
// each column orthogonalised twice against the ones before it.
inline dense random_orthogonal(int n, std::uint64_t seed) {
  dense q = random_dense(n, n, seed);
  for (int j = 1; j <= n; ++j) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 1; k < j; ++k) {
        double d = 0.0;
        for (int i = 1; i <= n; ++i) d += q(i, k) * q(i, j);
        for (int i = 1; i <= n; ++i) q(i, j) -= d * q(i, k);
      }
    }
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += q(i, j) * q(i, j);
    for (int i = 1; i <= n; ++i) q(i, j) /= std::sqrt(s);
  }
  return q;
}

inline dense multiply(const dense& a, const dense& b, bool transpose_a = false,
                      bool transpose_b = false) {
  const int m = transpose_a ? a.n : a.m;
  const int inner = transpose_a ? a.m : a.n;
  const int n = transpose_b ? b.m : b.n;
  dense c(m, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= m; ++i) {
      long double sum = 0.0L;
      for (int l = 1; l <= inner; ++l) {
        const double x = transpose_a ? a(l, i) : a(i, l);
        const double y = transpose_b ? b(j, l) : b(l, j);
        sum += static_cast<long double>(x) * y;
      }
      c(i, j) = static_cast<double>(sum);
    }
  return c;
}

// Largest |a(i, j) - b(i, j)| over the m x n part both hold.
inline double max_diff(const dense& a, const dense& b) {
  double d = 0.0;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.m; ++i) d = std::max(d, std::abs(a(i, j) - b(i, j)));
  return d;
}

inline double max_abs(const dense& a) {
  double d = 0.0;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.m; ++i) d = std::max(d, std::abs(a(i, j)));
  return d;
}

inline double frobenius(const dense& a) {
  long double s = 0.0L;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.m; ++i) s += static_cast<long double>(a(i, j)) * a(i, j);
  return static_cast<double>(std::sqrt(s));
}

// Whether the padding rows of every column still hold `pad`.
inline bool padding_intact(const dense& a, double pad) {
  for (int j = 1; j <= a.n; ++j)
    for (int i = a.m + 1; i <= a.ld; ++i)
      if (a(i, j) != pad) return false;
  return true;
}

// The n x n plane rotation (c s; -s c) in rows and columns (i, j), i < j,
// written out densely.
inline dense rotation_matrix(int n, int i, int j, double c, double s) {
  dense g = dense::identity(n);
  g(i, i) = c;
  g(i, j) = s;
  g(j, i) = -s;
  g(j, j) = c;
  return g;
}

}  // namespace zol::test
