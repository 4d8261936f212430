// The problems of the batteries as the solver's functions evaluate them,
// from their y space (variables, objective and rows of order 1) and their
// units: x -> y = x / s, f = s_f F(y), nonlinear row i = r_i sign_i c_i(y).
// Objective and Row provide value(y, grad) (grad null: the value only) and
// magnitude(y), the size of what the value is formed of.
#pragma once

#include <cstddef>
#include <vector>

namespace zol::battery {

template <class Objective, class Row>
struct scaled_model {
  using vec = std::vector<double>;

  int n = 0;
  Objective obj;
  std::vector<Row> rows;  // the nonlinear rows c_i
  vec sign;               // +1: c_i <= b_i; -1: -c_i >= -b_i
  vec s;                  // units of x
  double s_f = 1.0;       // unit of f
  vec row_unit;           // units of the nonlinear rows

  vec to_y(const double* x) const {
    vec y(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
      y[static_cast<std::size_t>(j)] = x[j] / s[static_cast<std::size_t>(j)];
    return y;
  }
  double f(const double* x, double* grad) const {
    const vec y = to_y(x);
    vec g;
    const double v = obj.value(y, grad != nullptr ? &g : nullptr);
    if (grad != nullptr)
      for (int j = 0; j < n; ++j)
        grad[j] = s_f * g[static_cast<std::size_t>(j)] / s[static_cast<std::size_t>(j)];
    return s_f * v;
  }
  void c(const double* x, double* values, double* jac) const {
    const vec y = to_y(x);
    const int m = static_cast<int>(rows.size());
    vec g;
    for (int i = 0; i < m; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      const double scale = row_unit[iu] * sign[iu];
      values[i] = scale * rows[iu].value(y, jac != nullptr ? &g : nullptr);
      if (jac != nullptr)
        for (int j = 0; j < n; ++j)
          jac[i + j * m] = scale * g[static_cast<std::size_t>(j)] / s[static_cast<std::size_t>(j)];
    }
  }

  // Bounds of the rounding error of f and of each row at x: rounding_factor
  // times the size of what they are formed of. Every quantity goes through
  // at most n + 2 roundings in its dot product (y = x / s included), one in
  // its exponential or square, one in its weight, at most n + 3 in the sum
  // of the terms and a few more in the linear term, the constant and the
  // unit: 4 (n + 4) eps covers them with room.
  double rounding_factor() const { return 4.0 * (n + 4) * 2.220446049250313e-16; }
  double f_rounding(const double* x) const {
    return rounding_factor() * s_f * obj.magnitude(to_y(x));
  }
  void c_rounding(const double* x, double* err) const {
    const vec y = to_y(x);
    for (std::size_t i = 0; i < rows.size(); ++i)
      err[i] = rounding_factor() * row_unit[i] * rows[i].magnitude(y);
  }
};

}  // namespace zol::battery
