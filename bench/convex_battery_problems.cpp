// The random convex problems of the battery, the named cases, the check of
// their construction, one solve and the judgement of its point.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <span>
#include <sstream>
#include <utility>

#include "bench/battery_model.hpp"
#include "bench/battery_random.hpp"
#include "bench/convex_battery.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/units.hpp"

namespace zol::battery {

namespace {

constexpr double eps = 2.220446049250313e-16;

using vec = std::vector<double>;

double dot(const vec& a, const vec& b) {
  double s = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * b[j];
  return s;
}

// --- The smooth parts of the objective and of the rows, in the y space. ---

enum class part_kind { quadratic, exp_sum, log_sum_exp };

// quadratic:    1/2 ||M y||^2                     (rows of M in `rows`)
// exp_sum:      sum_k w_k exp(b_k'y + d_k)
// log_sum_exp:  w_1 log sum_k exp(b_k'y + d_k) + ridge/2 ||y||^2
// Each is convex; a variable whose column of `rows` is zero (and no ridge)
// enters only through the linear term that goes with the part.
struct smooth_part {
  part_kind kind = part_kind::quadratic;
  std::vector<vec> rows;
  vec d, w;
  double ridge = 0.0;

  double value(const vec& y, vec* grad) const {
    const std::size_t n = y.size();
    if (grad != nullptr) grad->assign(n, 0.0);
    switch (kind) {
      case part_kind::quadratic: {
        double v = 0.0;
        for (const vec& m : rows) {
          const double my = dot(m, y);
          v += 0.5 * my * my;
          if (grad != nullptr)
            for (std::size_t j = 0; j < n; ++j) (*grad)[j] += my * m[j];
        }
        return v;
      }
      case part_kind::exp_sum: {
        double v = 0.0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const double e = w[k] * std::exp(dot(rows[k], y) + d[k]);
          v += e;
          if (grad != nullptr)
            for (std::size_t j = 0; j < n; ++j) (*grad)[j] += e * rows[k][j];
        }
        return v;
      }
      case part_kind::log_sum_exp: {
        vec z(rows.size());
        double zmax = -HUGE_VAL;
        for (std::size_t k = 0; k < rows.size(); ++k) {
          z[k] = dot(rows[k], y) + d[k];
          zmax = std::max(zmax, z[k]);
        }
        double sum = 0.0;
        for (double& zk : z) sum += (zk = std::exp(zk - zmax));
        double v = w[0] * (zmax + std::log(sum)) + 0.5 * ridge * dot(y, y);
        if (grad != nullptr) {
          for (std::size_t k = 0; k < rows.size(); ++k)
            for (std::size_t j = 0; j < n; ++j) (*grad)[j] += w[0] * z[k] / sum * rows[k][j];
          for (std::size_t j = 0; j < n; ++j) (*grad)[j] += ridge * y[j];
        }
        return v;
      }
    }
    return 0.0;
  }

  // The size of what value(y) forms on its way, for a bound of its rounding
  // error: every quantity weighed by what an error of the dot product it
  // comes from, sum_j |b_j y_j| + |d| in units of eps, does to the value.
  // Such an error moves w exp(b'y + d) by that much relative, (m'y)^2 / 2
  // by |m'y| times it, and a log-sum-exp by at most twice the largest of
  // them (its own largest exponent is subtracted from each).
  double magnitude(const vec& y) const {
    auto terms_of = [&](std::size_t k, double d) {
      double t = std::fabs(d);
      for (std::size_t j = 0; j < y.size(); ++j) t += std::fabs(rows[k][j] * y[j]);
      return t;
    };
    double size = 0.0;
    switch (kind) {
      case part_kind::quadratic:
        for (std::size_t k = 0; k < rows.size(); ++k)
          size += std::fabs(dot(rows[k], y)) * terms_of(k, 0.0);
        return size;
      case part_kind::exp_sum:
        for (std::size_t k = 0; k < rows.size(); ++k)
          size += w[k] * std::exp(dot(rows[k], y) + d[k]) * (1.0 + terms_of(k, d[k]));
        return size;
      case part_kind::log_sum_exp: {
        double zmax = -HUGE_VAL;
        double largest = 0.0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
          zmax = std::max(zmax, dot(rows[k], y) + d[k]);
          largest = std::max(largest, terms_of(k, d[k]));
        }
        double sum = 0.0;
        for (std::size_t k = 0; k < rows.size(); ++k)
          sum += std::exp(dot(rows[k], y) + d[k] - zmax);
        const double terms = static_cast<double>(rows.size());
        return w[0] * (std::fabs(zmax) + std::log(sum) + terms + 2.0 * largest) +
               ridge * dot(y, y);
      }
    }
    return 0.0;
  }
};

// A smooth part plus a linear term and a constant.
struct smooth_fun {
  smooth_part part;
  vec lin;
  double constant = 0.0;

  double value(const vec& y, vec* grad) const {
    double v = part.value(y, grad) + dot(lin, y) + constant;
    if (grad != nullptr)
      for (std::size_t j = 0; j < y.size(); ++j) (*grad)[j] += lin[j];
    return v;
  }

  // The size of what value(y) forms (smooth_part::magnitude), the linear
  // term's products and the constant included: where they cancel to a value
  // near 0, the value's rounding error is of their size, not of its own.
  double magnitude(const vec& y) const {
    double size = part.magnitude(y) + std::fabs(constant);
    for (std::size_t j = 0; j < y.size(); ++j) size += std::fabs(lin[j] * y[j]);
    return size;
  }
};

// The problem in the y space and its units. The solver's functions are
// evaluated through it: x -> y = x / s, f = s_f F(y), row i = r_i sign_i c_i(y).
using model = scaled_model<smooth_fun, smooth_fun>;

// --- The generator. ---

enum class deriv_mode { analytic, fd_gradient, fd_jacobian, fd_all, fd_constant, fd_some };

const char* deriv_label(deriv_mode m) {
  switch (m) {
    case deriv_mode::analytic:
      return "all supplied";
    case deriv_mode::fd_gradient:
      return "gradient by differences";
    case deriv_mode::fd_jacobian:
      return "Jacobian by differences";
    case deriv_mode::fd_all:
      return "all by differences";
    case deriv_mode::fd_constant:
      return "constant elements by differences";
    case deriv_mode::fd_some:
      return "some elements by differences";
  }
  return "";
}

const char* family_label(part_kind k) {
  switch (k) {
    case part_kind::quadratic:
      return "quadratic";
    case part_kind::exp_sum:
      return "exp-sum";
    case part_kind::log_sum_exp:
      return "log-sum-exp";
  }
  return "";
}

// The decade of a unit as a group label.
std::string scale_label(int decade) {
  if (decade <= -4) return "1e-6..1e-4";
  if (decade <= -1) return "1e-3..1e-1";
  if (decade == 0) return "1";
  if (decade <= 3) return "1e1..1e3";
  return "1e4..1e6";
}

// A decade for a unit: 0 (units of order 1) in 40 per cent of the problems,
// else uniform over -6 .. 6 without 0.
int unit_decade(rng& g) {
  if (g.chance(0.4)) return 0;
  const int d = g.integer(-6, 5);
  return d >= 0 ? d + 1 : d;
}

// Which variables a part ignores: they enter only linearly.
std::vector<char> linear_only(rng& g, int n, bool wanted) {
  std::vector<char> lin(static_cast<std::size_t>(n), 0);
  if (!wanted) return lin;
  for (char& l : lin) l = g.chance(0.35) ? 1 : 0;
  if (std::none_of(lin.begin(), lin.end(), [](char l) { return l != 0; }))
    lin[static_cast<std::size_t>(g.integer(0, n - 1))] = 1;
  return lin;
}

void zero_columns(smooth_part& part, const std::vector<char>& lin) {
  for (vec& row : part.rows)
    for (std::size_t j = 0; j < row.size(); ++j)
      if (lin[j] != 0) row[j] = 0.0;
}

// Adds `terms` weighted exponentials w exp(b'y + d) of n variables to p.
void exp_terms(rng& g, int terms, int n, smooth_part& p) {
  const double rn = std::sqrt(static_cast<double>(n));
  for (int k = 0; k < terms; ++k) {
    vec row(static_cast<std::size_t>(n));
    for (double& v : row) v = g.normal() / rn;
    p.rows.push_back(std::move(row));
    p.d.push_back(g.uniform(-1.0, 1.0));
    p.w.push_back(g.decades(-1.0, 0.5));
  }
}

smooth_part objective_part(rng& g, part_kind kind, int n) {
  smooth_part p;
  p.kind = kind;
  switch (kind) {
    case part_kind::quadratic: {
      // Rank 0 (a linear objective) in 10 per cent, a rank below n in 20.
      const double u = g.uniform();
      const int rank = u < 0.1 ? 0 : u < 0.3 ? g.integer(1, n) : n;
      for (int k = 0; k < rank; ++k) {
        vec row(static_cast<std::size_t>(n));
        const double size = g.decades(-1.0, 1.0) / std::sqrt(static_cast<double>(rank));
        for (double& v : row) v = size * g.normal();
        p.rows.push_back(std::move(row));
      }
      break;
    }
    case part_kind::exp_sum:
      exp_terms(g, g.integer(1, n + 2), n, p);
      break;
    case part_kind::log_sum_exp: {
      const int terms = g.integer(2, n + 3);
      for (int k = 0; k < terms; ++k) {
        vec row(static_cast<std::size_t>(n));
        for (double& v : row) v = g.normal();
        p.rows.push_back(std::move(row));
        p.d.push_back(g.uniform(-1.0, 1.0));
      }
      p.w.push_back(g.decades(-0.5, 1.0));
      p.ridge = g.chance(0.5) ? 0.0 : g.decades(-2.0, 0.0);
      break;
    }
  }
  return p;
}

smooth_part row_part(rng& g, int n) {
  smooth_part p;
  if (g.chance(0.5)) {
    p.kind = part_kind::quadratic;
    const int rank = g.integer(1, n);
    for (int k = 0; k < rank; ++k) {
      vec row(static_cast<std::size_t>(n));
      for (double& v : row) v = g.normal() / std::sqrt(static_cast<double>(rank));
      p.rows.push_back(std::move(row));
    }
  } else {
    p.kind = part_kind::exp_sum;
    exp_terms(g, g.integer(1, 3), n, p);
  }
  return p;
}

// Kinds of constraint for the choice of the active set.
enum class con_type { bound, linear, nonlinear };

struct candidate {
  con_type type;
  int index;  // 0-based within its type
};

std::string fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

problem make_problem(std::uint64_t seed, int index) {
  rng g(case_seed(seed, index));
  problem p;
  auto m = std::make_shared<model>();
  const int n = g.integer(1, 12);
  m->n = n;
  p.n = n;
  const auto nu_ = static_cast<std::size_t>(n);

  const auto family = static_cast<part_kind>(g.integer(0, 2));
  const int nlc = g.chance(0.4) ? 0 : g.integer(1, std::min(3 * n, 14));
  const int nnc = g.chance(0.5) ? 0 : g.integer(1, 3);
  p.nlc = nlc;
  p.nnc = nnc;

  // The derivative mode first: the constant elements need variables that
  // enter only linearly.
  auto mode = static_cast<deriv_mode>(g.integer(0, 5));
  if (nnc == 0 && mode == deriv_mode::fd_jacobian) mode = deriv_mode::analytic;
  if (nnc == 0 && mode == deriv_mode::fd_all) mode = deriv_mode::fd_gradient;
  const bool want_linear = mode == deriv_mode::fd_constant || g.chance(0.2);

  // Objective.
  const std::vector<char> obj_lin = linear_only(g, n, want_linear);
  m->obj.part = objective_part(g, family, n);
  zero_columns(m->obj.part, obj_lin);
  const bool ridge_touches_all = m->obj.part.ridge != 0.0;

  // Linear rows (y space), each with about 70 per cent of its elements set.
  std::vector<vec> arow(static_cast<std::size_t>(nlc), vec(nu_, 0.0));
  for (vec& row : arow) {
    for (double& v : row) v = g.chance(0.7) ? g.normal() : 0.0;
    if (std::all_of(row.begin(), row.end(), [](double v) { return v == 0.0; }))
      row[static_cast<std::size_t>(g.integer(0, n - 1))] = g.normal();
  }

  // Nonlinear rows.
  std::vector<std::vector<char>> row_lin;
  for (int i = 0; i < nnc; ++i) {
    smooth_fun c;
    c.part = row_part(g, n);
    row_lin.push_back(linear_only(g, n, want_linear && g.chance(0.7)));
    zero_columns(c.part, row_lin.back());
    c.lin.resize(nu_);
    for (double& v : c.lin) v = g.normal();
    m->rows.push_back(std::move(c));
    m->sign.push_back(g.chance(0.5) ? 1.0 : -1.0);
  }

  // The optimum and the bounds' types: 0 free, 1 lower, 2 upper, 3 both, 4 fixed.
  vec ystar(nu_);
  for (double& v : ystar) v = g.uniform(-2.0, 2.0);
  std::vector<int> btype(nu_);
  for (int& t : btype) {
    const double u = g.uniform();
    t = u < 0.25 ? 0 : u < 0.45 ? 1 : u < 0.6 ? 2 : u < 0.95 ? 3 : 4;
  }

  // The active set: the fixed variables, then a random choice among the
  // other constraints, at most n in all.
  std::vector<candidate> cands;
  int nfixed = 0;
  for (int j = 0; j < n; ++j) {
    if (btype[static_cast<std::size_t>(j)] == 4)
      ++nfixed;
    else if (btype[static_cast<std::size_t>(j)] != 0)
      cands.push_back({con_type::bound, j});
  }
  for (int i = 0; i < nlc; ++i) cands.push_back({con_type::linear, i});
  for (int i = 0; i < nnc; ++i) cands.push_back({con_type::nonlinear, i});
  for (std::size_t k = cands.size(); k > 1; --k)
    std::swap(cands[k - 1], cands[static_cast<std::size_t>(g.integer(0, static_cast<int>(k) - 1))]);
  const int target = g.chance(0.15) ? 0 : g.integer(1, n);
  const int nchoose = std::clamp(target - nfixed, 0, static_cast<int>(cands.size()));

  // Side of each constraint at y*: 0 inactive, 1 lower, 2 upper, 3 equality.
  std::vector<int> bside(nu_, 0), lside(static_cast<std::size_t>(nlc), 0),
      nside(static_cast<std::size_t>(nnc), 0);
  for (int j = 0; j < n; ++j)
    if (btype[static_cast<std::size_t>(j)] == 4) bside[static_cast<std::size_t>(j)] = 3;
  for (int k = 0; k < nchoose; ++k) {
    const candidate& c = cands[static_cast<std::size_t>(k)];
    const auto ci = static_cast<std::size_t>(c.index);
    switch (c.type) {
      case con_type::bound: {
        const int t = btype[ci];
        bside[ci] = t == 1 ? 1 : t == 2 ? 2 : g.integer(1, 2);
        break;
      }
      case con_type::linear:
        lside[ci] = g.integer(1, 3);
        break;
      case con_type::nonlinear:
        nside[ci] = m->sign[ci] > 0 ? 2 : 1;
        break;
    }
  }

  // Multipliers of the active constraints (y space): lower >= 0, upper <= 0,
  // an equality either; one in ten is zero (weakly active).
  auto multiplier = [&](int side) {
    if (side == 0) return 0.0;
    const double size = g.chance(0.1) ? 0.0 : g.decades(-1.0, 1.0);
    if (side == 1) return size;
    if (side == 2) return -size;
    return g.chance(0.5) ? size : -size;
  };
  vec mu_b(nu_), mu_l(static_cast<std::size_t>(nlc)), mu_n(static_cast<std::size_t>(nnc));
  for (int j = 0; j < n; ++j)
    mu_b[static_cast<std::size_t>(j)] = multiplier(bside[static_cast<std::size_t>(j)]);
  for (int i = 0; i < nlc; ++i)
    mu_l[static_cast<std::size_t>(i)] = multiplier(lside[static_cast<std::size_t>(i)]);
  for (int i = 0; i < nnc; ++i)
    mu_n[static_cast<std::size_t>(i)] = multiplier(nside[static_cast<std::size_t>(i)]);

  // The linear term of F: grad F(y*) = sum mu_i grad g_i(y*).
  vec grad0;
  m->obj.part.value(ystar, &grad0);
  m->obj.lin.assign(nu_, 0.0);
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    double s = mu_b[ju];
    for (int i = 0; i < nlc; ++i)
      s += mu_l[static_cast<std::size_t>(i)] * arow[static_cast<std::size_t>(i)][ju];
    m->obj.lin[ju] = s - grad0[ju];
  }
  vec cval(static_cast<std::size_t>(nnc));
  for (int i = 0; i < nnc; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    vec gc;
    cval[iu] = m->rows[iu].value(ystar, &gc);
    for (std::size_t j = 0; j < nu_; ++j) m->obj.lin[j] += mu_n[iu] * m->sign[iu] * gc[j];
  }

  // The constant of F: f* of order 1 (none), 0, or shifted far from 0.
  const double f0 = m->obj.value(ystar, nullptr);
  const double u_off = g.uniform();
  if (u_off < 0.3)
    m->obj.constant = -f0;
  else if (u_off < 0.6)
    m->obj.constant = -f0 + (g.chance(0.5) ? 1.0 : -1.0) * g.decades(0.0, 3.0);

  // Units.
  const int dx = unit_decade(g);
  const int df = unit_decade(g);
  m->s.resize(nu_);
  for (double& s : m->s) s = std::pow(10.0, dx + g.uniform(-0.5, 0.5));
  m->s_f = std::pow(10.0, df);
  vec lin_unit(static_cast<std::size_t>(nlc));
  for (double& r : lin_unit) r = g.decades(-1.0, 1.0);
  m->row_unit.resize(static_cast<std::size_t>(nnc));
  for (double& r : m->row_unit) r = g.decades(-1.0, 1.0);

  // x* and the problem in the x space. Active bounds are set to the values
  // at x* as the solver's functions compute them, so x* is feasible exactly.
  p.x_star.resize(nu_);
  for (int j = 0; j < n; ++j)
    p.x_star[static_cast<std::size_t>(j)] =
        m->s[static_cast<std::size_t>(j)] * ystar[static_cast<std::size_t>(j)];
  auto slack = [&] { return g.decades(-1.5, 0.5); };
  p.xl.assign(nu_, -infinite_bound);
  p.xu.assign(nu_, infinite_bound);
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double xs = p.x_star[ju];
    const double sj = m->s[ju];
    const int t = btype[ju];
    const int side = bside[ju];
    if (t == 4) {
      p.xl[ju] = p.xu[ju] = xs;
      continue;
    }
    if (t == 1 || t == 3) p.xl[ju] = side == 1 ? xs : xs - sj * slack();
    if (t == 2 || t == 3) p.xu[ju] = side == 2 ? xs : xs + sj * slack();
  }
  p.a.assign(static_cast<std::size_t>(nlc) * nu_, 0.0);
  p.ll.assign(static_cast<std::size_t>(nlc), -infinite_bound);
  p.lu.assign(static_cast<std::size_t>(nlc), infinite_bound);
  for (int i = 0; i < nlc; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    double v = 0.0;
    for (int j = 0; j < n; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      const double aij = lin_unit[iu] * arow[iu][ju] / m->s[ju];
      p.a[iu + ju * static_cast<std::size_t>(nlc)] = aij;
      v += aij * p.x_star[ju];
    }
    const double r = lin_unit[iu];
    switch (lside[iu]) {
      case 1:
        p.ll[iu] = v;
        if (g.chance(0.5)) p.lu[iu] = v + r * slack();
        break;
      case 2:
        p.lu[iu] = v;
        if (g.chance(0.5)) p.ll[iu] = v - r * slack();
        break;
      case 3:
        p.ll[iu] = p.lu[iu] = v;
        break;
      default: {
        const double u = g.uniform();
        if (u < 0.7) p.ll[iu] = v - r * slack();
        if (u > 0.3) p.lu[iu] = v + r * slack();
      }
    }
  }
  p.nl.assign(static_cast<std::size_t>(nnc), -infinite_bound);
  p.nu.assign(static_cast<std::size_t>(nnc), infinite_bound);
  if (nnc > 0) {
    vec cx(static_cast<std::size_t>(nnc));
    m->c(p.x_star.data(), cx.data(), nullptr);
    for (int i = 0; i < nnc; ++i) {
      const auto iu = static_cast<std::size_t>(i);
      const double r = m->row_unit[iu];
      const double room = nside[iu] != 0 ? 0.0 : r * slack() * (1.0 + std::fabs(cval[iu]));
      if (m->sign[iu] > 0)
        p.nu[iu] = cx[iu] + room;
      else
        p.nl[iu] = cx[iu] - room;
    }
  }

  // Multipliers in the x space: bound j s_f mu / s_j, row i s_f mu / r_i.
  p.lambda_star.assign(nu_ + static_cast<std::size_t>(nlc + nnc), 0.0);
  for (int j = 0; j < n; ++j)
    p.lambda_star[static_cast<std::size_t>(j)] =
        m->s_f * mu_b[static_cast<std::size_t>(j)] / m->s[static_cast<std::size_t>(j)];
  for (int i = 0; i < nlc; ++i)
    p.lambda_star[static_cast<std::size_t>(n + i)] =
        m->s_f * mu_l[static_cast<std::size_t>(i)] / lin_unit[static_cast<std::size_t>(i)];
  for (int i = 0; i < nnc; ++i)
    p.lambda_star[static_cast<std::size_t>(n + nlc + i)] =
        m->s_f * mu_n[static_cast<std::size_t>(i)] / m->row_unit[static_cast<std::size_t>(i)];

  p.obj = [m](const double* x, double* grad) { return m->f(x, grad); };
  if (nnc > 0) p.con = [m](const double* x, double* c, double* jac) { m->c(x, c, jac); };
  p.obj_rounding = [m](const double* x) { return m->f_rounding(x); };
  if (nnc > 0) p.con_rounding = [m](const double* x, double* err) { m->c_rounding(x, err); };
  p.f_star = m->f(p.x_star.data(), nullptr);
  p.x_unit = m->s;
  p.f_unit = m->s_f;

  // Which derivative elements obj_fun and con_fun set.
  p.grad_given.assign(nu_, 1);
  p.jac_given.assign(static_cast<std::size_t>(nnc) * nu_, 1);
  const bool obj_fd = mode != deriv_mode::analytic && mode != deriv_mode::fd_jacobian;
  const bool con_fd = nnc > 0 && mode != deriv_mode::analytic && mode != deriv_mode::fd_gradient;
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (obj_fd) {
      if (mode == deriv_mode::fd_constant)
        p.grad_given[ju] = obj_lin[ju] != 0 && !ridge_touches_all ? 0 : 1;
      else if (mode == deriv_mode::fd_some)
        p.grad_given[ju] = g.chance(0.4) ? 0 : 1;
      else
        p.grad_given[ju] = 0;
    }
    for (int i = 0; i < nnc && con_fd; ++i) {
      char& given = p.jac_given[static_cast<std::size_t>(i) + ju * static_cast<std::size_t>(nnc)];
      if (mode == deriv_mode::fd_constant)
        given = row_lin[static_cast<std::size_t>(i)][ju] != 0 ? 0 : 1;
      else if (mode == deriv_mode::fd_some)
        given = g.chance(0.4) ? 0 : 1;
      else
        given = 0;
    }
  }
  p.obj_deriv =
      std::all_of(p.grad_given.begin(), p.grad_given.end(), [](char c) { return c != 0; });
  p.con_deriv = std::all_of(p.jac_given.begin(), p.jac_given.end(), [](char c) { return c != 0; });

  // Start: near x* (one per cent of a unit), far (up to ten units), or warm
  // (from far, after a first solve of one to five major iterations).
  const double u_start = g.uniform();
  const bool near = u_start < 0.35;
  if (u_start >= 0.85) {
    p.warm_after = g.integer(1, 5);
    const double u_r = g.uniform();
    p.warm_r = u_r < 0.5    ? warm_factor::returned
               : u_r < 0.75 ? warm_factor::full
                            : warm_factor::not_set;
  }
  p.x0.resize(nu_);
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double step = near ? 0.01 * g.normal() : g.decades(0.0, 1.0) * g.normal();
    p.x0[ju] = m->s[ju] * (ystar[ju] + step);
  }

  // Tolerances: the defaults, scaled with the unit of x, or the caller's own
  // of any size the control record accepts (up to 0.99).
  const double u_tol = g.uniform();
  if (u_tol < 0.15) {
    p.lin_feas_tol = std::clamp(default_lin_feas_tol * std::pow(10.0, dx), 4.0 * eps, 0.99);
    p.tolerances = "with the unit of x";
  } else if (u_tol < 0.3) {
    p.lin_feas_tol = std::min(0.99, g.decades(-10.0, 0.0));
    p.tolerances = "caller's own";
  } else {
    p.tolerances = "default";
  }

  p.family = family_label(family);
  p.x_scale = scale_label(dx);
  p.f_scale = scale_label(df);
  p.deriv_mode = deriv_label(mode);
  p.start = near ? "near" : p.warm_after > 0 ? "warm" : "far";
  int nact = 0;
  for (int s : bside) nact += s != 0;
  for (int s : lside) nact += s != 0;
  for (int s : nside) nact += s != 0;
  std::ostringstream d;
  d << p.family;
  if (family == part_kind::quadratic) {
    const auto rank = m->obj.part.rows.size();
    if (rank == 0)
      d << " (linear)";
    else if (rank < nu_)
      d << " (rank " << rank << ")";
  }
  d << " n=" << n << " rows " << nlc << " linear, " << nnc << " nonlinear; " << nact
    << " active; x unit 1e" << dx << ", f unit 1e" << df << "; " << p.deriv_mode << "; start "
    << p.start;
  if (p.warm_after > 0) {
    d << " after " << p.warm_after << ", r "
      << (p.warm_r == warm_factor::returned ? "as returned"
          : p.warm_r == warm_factor::full   ? "in a full array"
                                            : "not set");
  }
  d << "; tolerances " << p.tolerances;
  if (p.lin_feas_tol > 0.0) d << fmt(" (lin_feas_tol %.2g)", p.lin_feas_tol);
  p.description = d.str();
  return p;
}

// --- The named cases. ---

problem named(const char* name, const char* description, int n) {
  problem p;
  p.family = name;
  p.description = description;
  p.n = n;
  const auto nu_ = static_cast<std::size_t>(n);
  p.xl.assign(nu_, -infinite_bound);
  p.xu.assign(nu_, infinite_bound);
  p.grad_given.assign(nu_, 1);
  p.x_unit.assign(nu_, 1.0);
  p.lambda_star.assign(nu_, 0.0);
  p.deriv_mode = "named";
  p.x_scale = p.f_scale = p.start = p.tolerances = p.optimality = p.infinity = "named";
  return p;
}

namespace {

// Adds nnc nonlinear rows to p (after its linear rows).
void with_rows(problem& p, int nnc, std::function<void(const double*, double*, double*)> con) {
  p.nnc = nnc;
  p.con = std::move(con);
  p.nl.assign(static_cast<std::size_t>(nnc), -infinite_bound);
  p.nu.assign(static_cast<std::size_t>(nnc), infinite_bound);
  p.jac_given.assign(static_cast<std::size_t>(nnc * p.n), 1);
  p.lambda_star.resize(static_cast<std::size_t>(p.n + p.nlc + nnc), 0.0);
}

// The root of a function increasing on [lo, hi], by bisection.
double increasing_root(const std::function<double(double)>& fun, double lo, double hi) {
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (fun(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

std::vector<problem> named_problems() {
  std::vector<problem> list;

  {  // Item 2: the multiplier kept by the iterations, not the one returned.
    problem p =
        named("kept-multiplier",
              "min (x-2)^2 + (x-2)^4 s.t. 3x <= 0.9 (con_fun), from x = -1; optimum x = 0.3", 1);
    p.obj = [](const double* x, double* g) {
      const double t = x[0] - 2.0;
      if (g != nullptr) g[0] = 2.0 * t + 4.0 * t * t * t;
      return t * t + t * t * t * t;
    };
    with_rows(p, 1, [](const double* x, double* c, double* jac) {
      c[0] = 3.0 * x[0];
      if (jac != nullptr) jac[0] = 3.0;
    });
    p.nu[0] = 0.9;
    p.x0 = {-1.0};
    p.x_star = {0.3};
    const double t = 0.3 - 2.0;
    p.f_star = t * t + t * t * t * t;
    p.lambda_star[1] = (2.0 * t + 4.0 * t * t * t) / 3.0;
    list.push_back(std::move(p));
  }
  {  // Item 3: the measure in units of f per x.
    problem p =
        named("x-in-1e-3", "min 1e4 ((x/1e-3 - 1)^2 + exp(x/1e-3)), from x = 0; x* = 3.15e-4", 1);
    p.obj = [](const double* x, double* g) {
      const double y = x[0] / 1e-3;
      if (g != nullptr) g[0] = 1e4 * (2.0 * (y - 1.0) + std::exp(y)) / 1e-3;
      return 1e4 * ((y - 1.0) * (y - 1.0) + std::exp(y));
    };
    p.x0 = {0.0};
    const double y =
        increasing_root([](double v) { return 2.0 * (v - 1.0) + std::exp(v); }, 0.0, 1.0);
    p.x_star = {1e-3 * y};
    p.f_star = 1e4 * ((y - 1.0) * (y - 1.0) + std::exp(y));
    p.x_unit = {1e-3};
    p.f_unit = 1e4;
    list.push_back(std::move(p));
  }
  {  // Item 3: the unbounded test against the caller's inf_bound.
    problem p = named("inf-bound-1e4", "min (x-200)^2 + 1 with inf_bound = 1e4, from x = 0", 1);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) g[0] = 2.0 * (x[0] - 200.0);
      return (x[0] - 200.0) * (x[0] - 200.0) + 1.0;
    };
    p.inf_bound = 1e4;
    p.xl = {-1e4};
    p.xu = {1e4};
    p.x0 = {0.0};
    p.x_star = {200.0};
    p.f_star = 1.0;
    p.x_unit = {100.0};
    list.push_back(std::move(p));
  }
  {  // Item 4: a linear objective, no gradient: every element constant.
    problem p =
        named("linear-no-gradient",
              "min 0.5 x1 - 0.5 x2 over [-10,10]^2, no gradient supplied, from 0; f* = -10", 2);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) {
        g[0] = 0.5;
        g[1] = -0.5;
      }
      return 0.5 * x[0] - 0.5 * x[1];
    };
    p.obj_deriv = false;
    p.grad_given = {0, 0};
    p.xl = {-10.0, -10.0};
    p.xu = {10.0, 10.0};
    p.x0 = {0.0, 0.0};
    p.x_star = {-10.0, 10.0};
    p.f_star = -10.0;
    p.lambda_star = {0.5, -0.5};
    list.push_back(std::move(p));
  }
  {  // Item 4: one constant gradient element left to differences.
    problem p = named("constant-gradient-element",
                      "min (x1-1)^2 + 1.1751 x2, x2 in [0,10], element 2 left to differences, "
                      "from (3, 5); x* = (1, 0)",
                      2);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 1.1751;
      }
      return (x[0] - 1.0) * (x[0] - 1.0) + 1.1751 * x[1];
    };
    p.obj_deriv = false;
    p.grad_given = {1, 0};
    p.xl = {-infinite_bound, 0.0};
    p.xu = {infinite_bound, 10.0};
    p.x0 = {3.0, 5.0};
    p.x_star = {1.0, 0.0};
    p.f_star = 0.0;
    p.lambda_star = {0.0, 1.1751};
    list.push_back(std::move(p));
  }
  for (const bool supplied : {false, true}) {  // Item 4: a constant Jacobian element.
    problem p = named(supplied ? "constant-jacobian-supplied" : "constant-jacobian-element",
                      supplied ? "min (x1-1)^2 + (x2-1)^2 s.t. x1^2 + x2 <= 1, Jacobian supplied, "
                                 "from (0, 0)"
                               : "min (x1-1)^2 + (x2-1)^2 s.t. x1^2 + x2 <= 1, element (1,2) "
                                 "left to differences, from (0, 0)",
                      2);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] - 1.0);
      }
      return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 1.0) * (x[1] - 1.0);
    };
    with_rows(p, 1, [](const double* x, double* c, double* jac) {
      c[0] = x[0] * x[0] + x[1];
      if (jac != nullptr) {
        jac[0] = 2.0 * x[0];
        jac[1] = 1.0;
      }
    });
    p.nu[0] = 1.0;
    if (!supplied) {
      p.con_deriv = false;
      p.jac_given = {1, 0};
    }
    p.x0 = {0.0, 0.0};
    // On x2 = 1 - x1^2 the objective is (x1-1)^2 + x1^4: 2(x1-1) + 4 x1^3 = 0.
    const double x1 =
        increasing_root([](double v) { return 2.0 * (v - 1.0) + 4.0 * v * v * v; }, 0.0, 1.0);
    p.x_star = {x1, 1.0 - x1 * x1};
    p.f_star = (x1 - 1.0) * (x1 - 1.0) + x1 * x1 * x1 * x1;
    p.lambda_star[2] = 2.0 * (p.x_star[1] - 1.0);  // grad f = lambda grad c in the second element
    list.push_back(std::move(p));
  }
  {  // Item 5: the multiplier of a row that has left its bound.
    problem p = named("row-left-its-bound",
                      "min 1e12 (1-x)^2 s.t. 1e12 (x^3 - x) <= 2e11, from x = -0.913 (not convex; "
                      "global optimum x = 1)",
                      1);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) g[0] = -2e12 * (1.0 - x[0]);
      return 1e12 * (1.0 - x[0]) * (1.0 - x[0]);
    };
    with_rows(p, 1, [](const double* x, double* c, double* jac) {
      c[0] = 1e12 * (x[0] * x[0] * x[0] - x[0]);
      if (jac != nullptr) jac[0] = 1e12 * (3.0 * x[0] * x[0] - 1.0);
    });
    p.nu[0] = 2e11;
    p.x0 = {-0.913};
    p.x_star = {1.0};
    p.f_star = 0.0;
    p.f_unit = 1e12;
    p.convex = false;
    list.push_back(std::move(p));
  }
  for (const bool bounded : {false, true}) {  // A wrong claim: x in units of 1e5.
    problem p = named(bounded ? "x-in-1e5-bounded" : "x-in-1e5",
                      bounded ? "min (x/1e5 + 1.5)^2 + 1 s.t. x/1e5 >= -100 (con_fun), x in "
                                "[-1e7, 1e7], from x = -1.5e6; x* = -1.5e5, f* = 1"
                              : "min (x/1e5 + 1.5)^2 + 1 s.t. x/1e5 >= -100 (con_fun), from x = "
                                "-1.5e6; x* = -1.5e5, f* = 1",
                      1);
    p.obj = [](const double* x, double* g) {
      const double t = x[0] / 1e5 + 1.5;
      if (g != nullptr) g[0] = 2.0 * t / 1e5;
      return t * t + 1.0;
    };
    with_rows(p, 1, [](const double* x, double* c, double* jac) {
      c[0] = x[0] / 1e5;
      if (jac != nullptr) jac[0] = 1.0 / 1e5;
    });
    p.nl[0] = -100.0;
    if (bounded) {
      p.xl = {-1e7};
      p.xu = {1e7};
    }
    p.x0 = {-1.5e6};
    p.x_star = {-1.5e5};
    p.f_star = 1.0;
    p.x_unit = {1e5};
    list.push_back(std::move(p));
  }
  // Cases of the battery itself (seed 1) that show the same faults.
  const auto from_battery = [](const char* name, int index, const char* what) {
    problem p = make_problem(1, index);
    p.description =
        std::string(what) + "; battery seed 1 case " + std::to_string(index) + ": " + p.description;
    p.family = name;
    return p;
  };
  list.push_back(from_battery("battery-row-after-move", 2387,
                              "a linear row moved off its bound by the last move onto the bounds"));
  list.push_back(
      from_battery("battery-nonlinear-row-after-move", 4002,
                   "a nonlinear row moved off its bound by the last move onto the bounds"));
  list.push_back(from_battery("battery-units-of-x", 201,
                              "the first-order measure in units of f per x, x in units of 1e-6"));
  list.push_back(from_battery("battery-linear-objective", 2452,
                              "a wrong claim: a linear objective, x in units of 1e5"));
  {  // A wrong claim: a flat quartic far out.
    problem p = named("quartic-far", "min (x-1)^4 from x = 1e8; x* = 1, f* = 0", 1);
    p.obj = [](const double* x, double* g) {
      const double t = x[0] - 1.0;
      if (g != nullptr) g[0] = 4.0 * t * t * t;
      return t * t * t * t;
    };
    p.x0 = {1e8};
    p.x_star = {1.0};
    p.f_star = 0.0;
    list.push_back(std::move(p));
  }
  return list;
}

// --- The check of a construction. ---

namespace {

// The value of every constraint at x: x, then A x, then c(x).
vec constraint_values(const problem& p, const double* x, vec* jac = nullptr) {
  vec v(static_cast<std::size_t>(p.n + p.nlc + p.nnc));
  for (int j = 0; j < p.n; ++j) v[static_cast<std::size_t>(j)] = x[j];
  for (int i = 0; i < p.nlc; ++i) {
    double s = 0.0;
    for (int j = 0; j < p.n; ++j) s += p.a[static_cast<std::size_t>(i + j * p.nlc)] * x[j];
    v[static_cast<std::size_t>(p.n + i)] = s;
  }
  if (p.nnc > 0) {
    if (jac != nullptr) jac->assign(static_cast<std::size_t>(p.nnc * p.n), 0.0);
    p.con(x, v.data() + p.n + p.nlc, jac != nullptr ? jac->data() : nullptr);
  }
  return v;
}

double lower_of(const problem& p, int k) {
  const auto ku = static_cast<std::size_t>(k);
  if (k < p.n) return p.xl[ku];
  if (k < p.n + p.nlc) return p.ll[ku - static_cast<std::size_t>(p.n)];
  return p.nl[ku - static_cast<std::size_t>(p.n + p.nlc)];
}

double upper_of(const problem& p, int k) {
  const auto ku = static_cast<std::size_t>(k);
  if (k < p.n) return p.xu[ku];
  if (k < p.n + p.nlc) return p.lu[ku - static_cast<std::size_t>(p.n)];
  return p.nu[ku - static_cast<std::size_t>(p.n + p.nlc)];
}

double infinity_of(const problem& p) { return p.inf_bound > 0.0 ? p.inf_bound : 9.9999e19; }

std::string constraint_name(const problem& p, int k) {
  std::ostringstream out;
  if (k < p.n)
    out << "bound of x" << k + 1;
  else if (k < p.n + p.nlc)
    out << "linear row " << k - p.n + 1;
  else
    out << "nonlinear row " << k - p.n - p.nlc + 1;
  return out.str();
}

// Gradient of constraint k at x (jac the Jacobian of the nonlinear rows there).
vec constraint_gradient(const problem& p, int k, const vec& jac) {
  vec g(static_cast<std::size_t>(p.n), 0.0);
  if (k < p.n) {
    g[static_cast<std::size_t>(k)] = 1.0;
  } else if (k < p.n + p.nlc) {
    for (int j = 0; j < p.n; ++j)
      g[static_cast<std::size_t>(j)] = p.a[static_cast<std::size_t>(k - p.n + j * p.nlc)];
  } else {
    const int i = k - p.n - p.nlc;
    for (int j = 0; j < p.n; ++j)
      g[static_cast<std::size_t>(j)] = jac[static_cast<std::size_t>(i + j * p.nnc)];
  }
  return g;
}

// The objective and the constraints at a point, with bounds of the
// rounding errors of the objective and of the nonlinear rows.
struct sample {
  double f = 0.0;
  double f_err = 0.0;
  vec v;      // constraint_values, when there are nonlinear rows
  vec c_err;  // nnc
};

sample sample_at(const problem& p, const double* x) {
  sample s;
  s.f = p.obj(x, nullptr);
  if (p.obj_rounding) s.f_err = p.obj_rounding(x);
  if (p.nnc > 0) {
    s.v = constraint_values(p, x);
    s.c_err.assign(static_cast<std::size_t>(p.nnc), 0.0);
    if (p.con_rounding) p.con_rounding(x, s.c_err.data());
  }
  return s;
}

// The rounding error of a constraint's value at a sample (k as in
// constraint_values; only the nonlinear rows have one).
double rounding_of(const problem& p, const sample& s, std::size_t k) {
  const auto first = static_cast<std::size_t>(p.n + p.nlc);
  return k >= first ? s.c_err[k - first] : 0.0;
}

// A central difference over h from the values at x + h, x - h, x + 2h and
// x - 2h (errors: bounds of their rounding errors), and what may separate it
// from the derivative: the rounding of its two values, over 2h, and its own
// error h^2 f'''/6 + O(h^4), which the central difference over 2h shows:
// the two differ by h^2 f'''/2 + O(h^4), and by the rounding of both.
struct central {
  double d;
  double allowance;
};

central central_difference(const std::array<double, 4>& values,
                           const std::array<double, 4>& errors, double h) {
  const double d1 = (values[0] - values[1]) / (2.0 * h);
  const double r1 = (errors[0] + errors[1]) / (2.0 * h);
  const double d2 = (values[2] - values[3]) / (4.0 * h);
  const double r2 = (errors[2] + errors[3]) / (4.0 * h);
  return {d1, r1 + (std::fabs(d2 - d1) + r1 + r2) / 3.0};
}

// The derivatives the solver gets at x0, against central differences: grad
// the gradient there, v and jac the constraints' values and Jacobian there,
// unit_grad a gradient of order 1 in the problem's units.
std::string derivative_fault(const problem& p, const double* x0, const vec& grad, const vec& v,
                             const vec& jac, const vec& unit_grad) {
  const int n = p.n;
  std::ostringstream out;
  out.precision(3);
  // The derivatives the solver gets, against central differences at x; a
  // row's size is its value plus its change over a move of one unit.
  vec row_size(static_cast<std::size_t>(p.nnc));
  for (int i = 0; i < p.nnc; ++i) {
    double s = std::fabs(v[static_cast<std::size_t>(n + p.nlc + i)]);
    for (int j = 0; j < n; ++j)
      s += std::fabs(jac[static_cast<std::size_t>(i + j * p.nnc)]) *
           p.x_unit[static_cast<std::size_t>(j)];
    row_size[static_cast<std::size_t>(i)] = s;
  }
  // Each difference is allowed what rounding and its own error make of it
  // (central_difference), beside a relative 1e-5 and 1e-6 of a unit.
  vec x(x0, x0 + n);
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double h = 1e-5 * (std::fabs(x[ju]) + p.x_unit[ju]);
    const double xj = x[ju];
    // The values at x_j + h, x_j - h, x_j + 2h, x_j - 2h.
    const double steps[4] = {h, -h, 2.0 * h, -2.0 * h};
    sample at[4];
    for (int s = 0; s < 4; ++s) {
      x[ju] = xj + steps[s];
      at[s] = sample_at(p, x.data());
    }
    x[ju] = xj;
    const central fd = central_difference({at[0].f, at[1].f, at[2].f, at[3].f},
                                          {at[0].f_err, at[1].f_err, at[2].f_err, at[3].f_err}, h);
    if (!(std::fabs(fd.d - grad[ju]) <=
          1e-5 * std::fabs(grad[ju]) + 1e-6 * unit_grad[ju] + fd.allowance)) {
      out << "gradient element " << j + 1 << " is " << grad[ju] << ", differences give " << fd.d;
      return out.str();
    }
    for (int i = 0; i < p.nnc; ++i) {
      const auto k = static_cast<std::size_t>(n + p.nlc + i);
      const central d = central_difference(
          {at[0].v[k], at[1].v[k], at[2].v[k], at[3].v[k]},
          {rounding_of(p, at[0], k), rounding_of(p, at[1], k), rounding_of(p, at[2], k),
           rounding_of(p, at[3], k)},
          h);
      const double jij = jac[static_cast<std::size_t>(i + j * p.nnc)];
      const double unit_jac = row_size[static_cast<std::size_t>(i)] / p.x_unit[ju];
      if (!(std::fabs(d.d - jij) <= 1e-5 * std::fabs(jij) + 1e-6 * unit_jac + d.allowance)) {
        out << "Jacobian element (" << i + 1 << ", " << j + 1 << ") is " << jij
            << ", differences give " << d.d;
        return out.str();
      }
    }
  }
  return {};
}

// Convexity along random chords about x0: f convex, each nonlinear row
// convex when only its upper bound is finite and concave when only its
// lower bound is.
std::string convexity_fault(const problem& p, const double* x0) {
  const int n = p.n;
  const double inf = infinity_of(p);
  std::ostringstream out;
  out.precision(3);
  rng g(0x5EED + static_cast<std::uint64_t>(n));
  for (int trial = 0; trial < 8; ++trial) {
    vec x1(static_cast<std::size_t>(n)), x2(static_cast<std::size_t>(n)),
        xm(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      x1[ju] = x0[ju] + p.x_unit[ju] * g.normal();
      x2[ju] = x0[ju] + p.x_unit[ju] * g.normal();
      xm[ju] = 0.5 * (x1[ju] + x2[ju]);
    }
    // A relative 1e-12 of the values, and their rounding errors: where f
    // is nearly linear along the chord, rounding decides the test.
    const sample s1 = sample_at(p, x1.data());
    const sample s2 = sample_at(p, x2.data());
    const sample sm = sample_at(p, xm.data());
    const double tol = 1e-12 * (std::fabs(s1.f) + std::fabs(s2.f) + std::fabs(sm.f)) +
                       0.5 * (s1.f_err + s2.f_err) + sm.f_err;
    if (!(sm.f <= 0.5 * (s1.f + s2.f) + tol)) {
      out << "objective not convex along a chord: " << sm.f << " above " << 0.5 * (s1.f + s2.f);
      return out.str();
    }
    for (int i = 0; i < p.nnc; ++i) {
      const auto k = static_cast<std::size_t>(n + p.nlc + i);
      const double c1 = s1.v[k];
      const double c2 = s2.v[k];
      const double cm = sm.v[k];
      const double side = upper_of(p, static_cast<int>(k)) < inf ? 1.0 : -1.0;
      const double rtol = 1e-12 * (std::fabs(c1) + std::fabs(c2) + std::fabs(cm)) +
                          0.5 * (rounding_of(p, s1, k) + rounding_of(p, s2, k)) +
                          rounding_of(p, sm, k);
      if (!(side * cm <= 0.5 * side * (c1 + c2) + rtol)) {
        out << "nonlinear row " << i + 1 << " not convex on its feasible side along a chord";
        return out.str();
      }
    }
  }
  return {};
}

// The truth of an unbounded problem (construction_fault): x_star the start
// of the ray, p.ray its direction.
std::string ray_fault(const problem& p) {
  const int n = p.n;
  const double inf = infinity_of(p);
  const double* x0 = p.x_star.data();
  std::ostringstream out;
  out.precision(3);

  // The start feasible; each bound and linear row changes along the ray
  // (its value at the direction) with the sign its finite bounds allow,
  // clearly beyond rounding or not at all.
  vec jac;
  const vec v = constraint_values(p, x0, &jac);
  const vec along = constraint_values(p, p.ray.data());
  for (int k = 0; k < n + p.nlc + p.nnc; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    const double lo = lower_of(p, k);
    const double up = upper_of(p, k);
    const double round = 64.0 * eps * (1.0 + std::fabs(v[ku]));
    if ((lo > -inf && v[ku] < lo - round) || (up < inf && v[ku] > up + round)) {
      out << constraint_name(p, k) << " violated at the start of the ray: " << v[ku]
          << " outside [" << lo << ", " << up << "]";
      return out.str();
    }
    if (k >= n + p.nlc) continue;
    double terms = 0.0;
    const vec gk = constraint_gradient(p, k, jac);
    for (int j = 0; j < n; ++j)
      terms += std::fabs(gk[static_cast<std::size_t>(j)] * p.ray[static_cast<std::size_t>(j)]);
    const double d = along[ku];
    const bool clear = d == 0.0 || std::fabs(d) > 1e-10 * terms;
    if (!clear || (lo > -inf && d < 0.0) || (up < inf && d > 0.0)) {
      out << constraint_name(p, k) << " changes by " << d << " along the ray";
      return out.str();
    }
  }

  // The nonlinear rows the same all along the ray, and f falling between
  // two distant points beyond the rounding of both values.
  const double far = 1e3;
  vec x1(x0, x0 + n), x2(x0, x0 + n);
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    x1[ju] += far * p.ray[ju];
    x2[ju] += 2.0 * far * p.ray[ju];
  }
  const sample s0 = sample_at(p, x0);
  for (const vec* x : {&x1, &x2}) {
    const sample s = sample_at(p, x->data());
    for (int i = 0; i < p.nnc; ++i) {
      const auto k = static_cast<std::size_t>(n + p.nlc + i);
      if (!(std::fabs(s.v[k] - v[k]) <= rounding_of(p, s, k) + rounding_of(p, s0, k))) {
        out << "nonlinear row " << i + 1 << " changes along the ray";
        return out.str();
      }
    }
  }
  const sample s1 = sample_at(p, x1.data());
  const sample s2 = sample_at(p, x2.data());
  if (!(s2.f < s1.f - s1.f_err - s2.f_err)) {
    out << "objective not falling along the ray: " << s1.f << " then " << s2.f;
    return out.str();
  }

  vec grad(static_cast<std::size_t>(n));
  const double f0 = p.obj(x0, grad.data());
  vec unit_grad(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    unit_grad[static_cast<std::size_t>(j)] =
        (p.f_unit + std::fabs(f0)) / p.x_unit[static_cast<std::size_t>(j)];
  if (std::string fault = derivative_fault(p, x0, grad, v, jac, unit_grad); !fault.empty())
    return fault;
  return convexity_fault(p, x0);
}

}  // namespace

std::string construction_fault(const problem& p) {
  if (p.unbounded) return ray_fault(p);
  const int n = p.n;
  const int ntot = n + p.nlc + p.nnc;
  const double inf = infinity_of(p);
  std::ostringstream out;
  out.precision(3);

  // Feasibility, complementarity and the signs of the multipliers at x*.
  vec jac;
  const vec v = constraint_values(p, p.x_star.data(), &jac);
  for (int k = 0; k < ntot; ++k) {
    const double lo = lower_of(p, k);
    const double up = upper_of(p, k);
    const double val = v[static_cast<std::size_t>(k)];
    const double lam = p.lambda_star[static_cast<std::size_t>(k)];
    const double round = 64.0 * eps * (1.0 + std::fabs(val));
    const bool has_lo = lo > -inf;
    const bool has_up = up < inf;
    if ((has_lo && val < lo - round) || (has_up && val > up + round)) {
      out << constraint_name(p, k) << " violated at x*: " << val << " outside [" << lo << ", " << up
          << "]";
      return out.str();
    }
    const bool at_lo = has_lo && std::fabs(val - lo) <= round;
    const bool at_up = has_up && std::fabs(val - up) <= round;
    if ((lam > 0.0 && !at_lo) || (lam < 0.0 && !at_up)) {
      out << constraint_name(p, k) << " has multiplier " << lam << " off the bound of its sign";
      return out.str();
    }
  }

  // The gradient of the Lagrangian, against the size of its terms.
  vec grad(static_cast<std::size_t>(n));
  p.obj(p.x_star.data(), grad.data());
  vec resid = grad;
  vec size(static_cast<std::size_t>(n));
  // A gradient of order 1 in the problem's units is (s_f + |f*|) / s_j;
  // the terms of the objective can cancel to much less than that.
  vec unit_grad(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    unit_grad[ju] = (p.f_unit + std::fabs(p.f_star)) / p.x_unit[ju];
    size[ju] = std::fabs(grad[ju]);
  }
  for (int k = 0; k < ntot; ++k) {
    const double lam = p.lambda_star[static_cast<std::size_t>(k)];
    if (lam == 0.0) continue;
    const vec gk = constraint_gradient(p, k, jac);
    for (int j = 0; j < n; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      resid[ju] -= lam * gk[ju];
      size[ju] += std::fabs(lam * gk[ju]);
    }
  }
  for (int j = 0; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (!(std::fabs(resid[ju]) <= 1e-10 * size[ju] + 1e-9 * unit_grad[ju])) {
      out << "gradient of the Lagrangian at x*, element " << j + 1 << ": " << resid[ju]
          << " against terms of " << size[ju];
      return out.str();
    }
  }

  if (std::string fault = derivative_fault(p, p.x_star.data(), grad, v, jac, unit_grad);
      !fault.empty())
    return fault;
  if (p.convex) return convexity_fault(p, p.x_star.data());
  return {};
}

// --- One solve. ---

run_result run(const problem& p, const run_options& options) {
  const int n = p.n;
  const int nnc = p.nnc;
  run_result res;
  res.x = p.x0;

  vec xb(static_cast<std::size_t>(n)), gb(static_cast<std::size_t>(n));
  auto gather = [&](const_vector_view x) {
    for (int j = 1; j <= n; ++j) xb[static_cast<std::size_t>(j - 1)] = x(j);
  };
  const obj_fun_type obj = [&](int, const_vector_view x, int&, double& f, vector_view* grad) {
    ++res.obj_calls;
    gather(x);
    f = p.obj(xb.data(), grad != nullptr ? gb.data() : nullptr);
    if (grad == nullptr) return;
    for (int j = 1; j <= n; ++j)
      if (p.obj_deriv || p.grad_given[static_cast<std::size_t>(j - 1)] != 0)
        (*grad)(j) = gb[static_cast<std::size_t>(j - 1)];
  };
  vec cb(static_cast<std::size_t>(nnc)), jb(static_cast<std::size_t>(nnc * n));
  const con_fun_type con = [&](int, const_vector_view x, int&, vec_view<const int>, vector_view c,
                               matrix_view jac) {
    ++res.con_calls;
    gather(x);
    const bool want_jac = jac.data() != nullptr;
    p.con(xb.data(), cb.data(), want_jac ? jb.data() : nullptr);
    for (int i = 1; i <= nnc; ++i) c(i) = cb[static_cast<std::size_t>(i - 1)];
    if (!want_jac) return;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= nnc; ++i) {
        const auto k = static_cast<std::size_t>((i - 1) + (j - 1) * nnc);
        if (p.con_deriv || p.jac_given[k] != 0) jac(i, j) = jb[k];
      }
  };

  nlp_cntrl control;
  zol_nlp_cntrl_init(control);
  control.list = 0;
  control.unit = 15;
  control.major_print_level = options.major_print_level;
  control.minor_print_level = options.minor_print_level;
  if (p.lin_feas_tol > 0.0) control.lin_feas_tol = p.lin_feas_tol;
  if (p.nlin_feas_tol > 0.0) control.nlin_feas_tol = p.nlin_feas_tol;
  if (p.inf_bound > 0.0) control.inf_bound = p.inf_bound;
  if (p.optim_tol > 0.0) control.optim_tol = p.optim_tol;
  lib_error error;
  err_silent(error);

  // The outputs a warm start takes back.
  std::vector<int> x_state(static_cast<std::size_t>(n)), lin_state(static_cast<std::size_t>(p.nlc)),
      nlin_state(static_cast<std::size_t>(nnc));
  vec nlin_lambda(static_cast<std::size_t>(nnc)), r(static_cast<std::size_t>(n * n));
  res.obj_grad.assign(static_cast<std::size_t>(n), 0.0);

  nlp_sol_args args;
  args.obj_deriv = p.obj_deriv;
  args.obj_grad = vector_view(res.obj_grad.data(), n);
  args.x_state = std::span<int>(x_state);
  args.r = matrix_view(r.data(), n, n, n);
  args.x_lower = std::span<const double>(p.xl);
  args.x_upper = std::span<const double>(p.xu);
  if (p.nlc > 0) {
    args.a = const_matrix_view(p.a.data(), p.nlc, n, p.nlc);
    args.lin_lower = std::span<const double>(p.ll);
    args.lin_upper = std::span<const double>(p.lu);
    args.lin_state = std::span<int>(lin_state);
  }
  if (nnc > 0) {
    args.num_nlin_con = nnc;
    args.con_fun = con;
    args.con_deriv = p.con_deriv;
    args.nlin_lower = std::span<const double>(p.nl);
    args.nlin_upper = std::span<const double>(p.nu);
    args.nlin_state = std::span<int>(nlin_state);
    args.nlin_lambda = std::span<double>(nlin_lambda);
  }
  args.num_major_iter = &res.major_iter;
  args.control = &control;
  args.error = &error;
  if (p.warm_r == warm_factor::given) {
    args.cold_start = false;
    std::copy(p.warm_given.x_state.begin(), p.warm_given.x_state.end(), x_state.begin());
    std::copy(p.warm_given.lin_state.begin(), p.warm_given.lin_state.end(), lin_state.begin());
    std::copy(p.warm_given.nlin_state.begin(), p.warm_given.nlin_state.end(), nlin_state.begin());
    std::copy(p.warm_given.nlin_lambda.begin(), p.warm_given.nlin_lambda.end(),
              nlin_lambda.begin());
    std::copy(p.warm_given.r.begin(), p.warm_given.r.end(), r.begin());
  } else if (p.warm_after > 0) {
    control.major_iter_lim = p.warm_after;
    unit_capture capture(control.unit);
    zol_nlp_sol(obj, res.x, res.obj_f, args);
    res.first_log = capture.text();
    control.major_iter_lim = int_not_set;
    args.cold_start = false;
    if (p.warm_r == warm_factor::not_set) std::fill(r.begin(), r.end(), std::nan(""));
    if (p.warm_r == warm_factor::full)
      for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i)
          r[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = 0.3 * i - 0.7 * j;
  }
  {
    unit_capture capture(control.unit);
    zol_nlp_sol(obj, res.x, res.obj_f, args);
    res.log = capture.text();
  }
  res.code = error.code;
  const std::size_t at = res.log.find(" XXX  Optimum not confirmed:");
  if (at != std::string::npos) res.refusal = res.log.substr(at, res.log.find('\n', at) - at);
  return res;
}

// --- The judgement. ---

verdict judge(const problem& p, const run_result& r) {
  const int n = p.n;
  const int ntot = n + p.nlc + p.nnc;
  const double inf = infinity_of(p);
  const double t_lin = p.lin_feas_tol > 0.0 ? p.lin_feas_tol : default_lin_feas_tol;
  const double t_nlin = p.nlin_feas_tol > 0.0 ? p.nlin_feas_tol
                        : p.con_deriv         ? default_nlin_feas_tol_jacobian
                                              : default_nlin_feas_tol_differences;

  // The allowance of each constraint, with the Jacobian at the point given.
  auto allowances = [&](const vec& values, const vec& jac) {
    vec allow(static_cast<std::size_t>(ntot));
    for (int k = 0; k < ntot; ++k) {
      const auto ku = static_cast<std::size_t>(k);
      double sum_abs = 0.0;  // sum_j |d row / d x_j|
      double t = t_lin;
      if (k >= n) {
        const vec gk = constraint_gradient(p, k, jac);
        for (double v : gk) sum_abs += std::fabs(v);
        if (k >= n + p.nlc) t = t_nlin;
      }
      const double bound_size =
          std::max(std::fabs(lower_of(p, k)) < inf ? std::fabs(lower_of(p, k)) : 0.0,
                   std::fabs(upper_of(p, k)) < inf ? std::fabs(upper_of(p, k)) : 0.0);
      allow[ku] = t + t_lin * sum_abs + 16.0 * eps * (std::fabs(values[ku]) + bound_size);
    }
    return allow;
  };

  verdict v;
  vec jac;
  const vec values = constraint_values(p, r.x.data(), &jac);
  const vec allow = allowances(values, jac);
  v.feasible = true;
  for (int k = 0; k < ntot; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    const double lo = lower_of(p, k);
    const double up = upper_of(p, k);
    double out = 0.0;
    if (std::isnan(values[ku]))
      out = HUGE_VAL;
    else if (lo > -inf && values[ku] < lo)
      out = lo - values[ku];
    else if (up < inf && values[ku] > up)
      out = values[ku] - up;
    const double ratio = out / allow[ku];
    if (ratio > v.worst_ratio) {
      v.worst_ratio = ratio;
      v.worst = constraint_name(p, k);
    }
    if (!(out <= allow[ku])) v.feasible = false;
  }

  vec jac_star;
  const vec values_star = constraint_values(p, p.x_star.data(), &jac_star);
  const vec allow_star = allowances(values_star, jac_star);
  double worth = 0.0;
  for (int k = 0; k < ntot; ++k)
    worth += std::fabs(p.lambda_star[static_cast<std::size_t>(k)]) *
             allow_star[static_cast<std::size_t>(k)];
  v.f = p.obj(r.x.data(), nullptr);
  if (p.unbounded) {
    v.gap = HUGE_VAL;
    return v;
  }
  const double tau = claim_accuracy(p, r.code == 0 && r.refusal.empty());
  v.accuracy = tau * (p.f_unit + std::fabs(p.f_star)) + worth;
  v.gap = v.f - p.f_star;
  v.genuine = v.feasible && v.gap <= v.accuracy;
  return v;
}

double claim_accuracy(const problem& p, bool standing_claim_0) {
  if (p.optim_tol <= 0.0) return standing_claim_0 ? claim_accuracy_optimal : claim_accuracy_other;
  const double other = std::sqrt(p.optim_tol);
  return standing_claim_0 ? std::min(1.0e4 * p.optim_tol, other) : other;
}

std::string judge_rule_text(bool other_kinds) {
  std::ostringstream out;
  out << "A returned point is a genuine optimum when it is feasible and f - f* <= accuracy:\n"
         "  feasible: every bound within t_lin, every linear row within t_lin (1 + sum_j |a_ij|),\n"
         "    every nonlinear row within t_nlin + t_lin sum_j |dc_i/dx_j| (the row's tolerance\n"
         "    plus a move of every variable within its own), t_lin and t_nlin the solve's\n"
         "    feasibility tolerances, plus 16 eps of the values for rounding;\n"
         "  accuracy: tau (s_f + |f*|) + sum_i |lambda*_i| allowance_i(x*), s_f the problem's\n"
         "    unit of f, tau = "
      << fmt("%.3g", claim_accuracy_optimal)
      << " (1e4 optim_tol) for a claim 0 that stands, and\n"
         "    tau = "
      << fmt("%.3g", claim_accuracy_other)
      << " (sqrt(optim_tol)) for every other point: a 101 claim, a refused claim,\n"
         "    a failure.";
  if (other_kinds)
    out << "\n  with the problem's own optim_tol t: tau = sqrt(t), and min(1e4 t, sqrt(t)) for a\n"
           "    standing claim 0; on an unbounded problem no point is an optimum.";
  return out.str();
}

}  // namespace zol::battery
