// The battery of other kinds (make_other_problem): problems whose answer is
// known by construction, drawn class by class, and the examples the
// classes were built around.
//
// Every bounded problem is built as the convex battery's are: in units where
// the variables and f are of order 1 (the y space), a convex objective
// without its linear term, the constraints, a point y*, the active
// constraints with multipliers of the right sign, then the linear term that
// makes y* a KKT point; the solver sees x = s y, f = s_f F(y), each row in a
// unit of its own. An unbounded problem is a convex objective falling
// linearly along a ray that every constraint lets through.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>

#include "bench/battery_model.hpp"
#include "bench/battery_random.hpp"
#include "bench/convex_battery.hpp"

namespace zol::battery {

namespace {

constexpr double inf = infinite_bound;

using vec = std::vector<double>;

double dot(const vec& a, const vec& b) {
  double s = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * b[j];
  return s;
}

// --- The functions, in the y space. ---

// F(y) = 1/2 sum_k (m_k'(y - yc))^2 + sum_j w4_j (y_j - a4_j)^4
//        + sum_k ew_k exp(eb_k'y) + g'y + constant: convex.
struct objective_fun {
  std::vector<vec> m;
  vec yc;
  vec w4, a4;  // empty: no quartic terms
  std::vector<vec> eb;
  vec ew;
  vec g;
  double constant = 0.0;

  double value(const vec& y, vec* grad) const {
    const std::size_t n = y.size();
    if (grad != nullptr) grad->assign(n, 0.0);
    double v = 0.0;
    for (const vec& mk : m) {
      double t = 0.0;
      for (std::size_t j = 0; j < n; ++j) t += mk[j] * (y[j] - yc[j]);
      v += 0.5 * t * t;
      if (grad != nullptr)
        for (std::size_t j = 0; j < n; ++j) (*grad)[j] += t * mk[j];
    }
    for (std::size_t j = 0; j < w4.size(); ++j) {
      const double t = y[j] - a4[j];
      v += w4[j] * (t * t) * (t * t);
      if (grad != nullptr) (*grad)[j] += 4.0 * w4[j] * t * t * t;
    }
    for (std::size_t k = 0; k < eb.size(); ++k) {
      const double e = ew[k] * std::exp(dot(eb[k], y));
      v += e;
      if (grad != nullptr)
        for (std::size_t j = 0; j < n; ++j) (*grad)[j] += e * eb[k][j];
    }
    if (!g.empty()) {
      v += dot(g, y);
      if (grad != nullptr)
        for (std::size_t j = 0; j < n; ++j) (*grad)[j] += g[j];
    }
    return v + constant;
  }

  // The size of what value(y) is formed of (each term with the error of
  // the sums inside it), for a bound of its rounding error.
  double magnitude(const vec& y) const {
    const std::size_t n = y.size();
    double size = std::fabs(constant);
    for (const vec& mk : m) {
      double t = 0.0;
      double terms = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        t += mk[j] * (y[j] - yc[j]);
        terms += std::fabs(mk[j]) * (std::fabs(y[j]) + std::fabs(yc[j]));
      }
      size += std::fabs(t) * terms;
    }
    for (std::size_t j = 0; j < w4.size(); ++j) {
      const double t = std::fabs(y[j] - a4[j]);
      size += 4.0 * w4[j] * t * t * t * (std::fabs(y[j]) + std::fabs(a4[j]));
    }
    for (std::size_t k = 0; k < eb.size(); ++k) {
      double terms = 0.0;
      for (std::size_t j = 0; j < n; ++j) terms += std::fabs(eb[k][j] * y[j]);
      size += ew[k] * std::exp(dot(eb[k], y)) * (1.0 + terms);
    }
    for (std::size_t j = 0; j < g.size(); ++j) size += std::fabs(g[j] * y[j]);
    return size;
  }
};

// An ellipsoidal row c(y) = sum_j d_j (y_j - z_j)^2 (d_j >= 0): convex.
struct ellipsoid {
  vec d, z;

  double value(const vec& y, vec* grad) const {
    double v = 0.0;
    if (grad != nullptr) grad->assign(y.size(), 0.0);
    for (std::size_t j = 0; j < y.size(); ++j) {
      const double t = y[j] - z[j];
      v += d[j] * t * t;
      if (grad != nullptr) (*grad)[j] = 2.0 * d[j] * t;
    }
    return v;
  }
  double magnitude(const vec& y) const {
    double size = 0.0;
    for (std::size_t j = 0; j < y.size(); ++j) {
      const double t = std::fabs(y[j]) + std::fabs(z[j]);
      size += 2.0 * d[j] * t * t;
    }
    return size;
  }
};

// The problem as the solver's functions evaluate it: x -> y = x / s,
// f = s_f F(y), nonlinear row i = unit_i sign_i c_i(y).
using model = scaled_model<objective_fun, ellipsoid>;

// --- A problem from its optimum. ---

// Where a constraint is at y*: inactive, on its lower bound, on its upper
// bound, or an equality; and which of its bounds are finite when inactive.
enum class side { off, lower, upper, equal };

struct bound_spec {
  bool has_lo = false, has_up = false;
  side at = side::off;
  double mu = 0.0;                      // the multiplier (y space): >= 0 lower, <= 0 upper
  double lo_room = 1.0, up_room = 1.0;  // the distance of an inactive bound from y*_j
};

struct row_spec {
  vec a;  // y space
  double unit = 1.0;
  bool has_lo = false, has_up = false;
  side at = side::off;
  double mu = 0.0;
  double lo_room = 1.0, up_room = 1.0;
};

struct curved_spec {
  ellipsoid c;
  double sign = 1.0;  // +1: unit c <= b; -1: -unit c >= -b
  double unit = 1.0;
  bool active = false;
  double mu = 0.0;  // multiplier of the row as the solver sees it (y space)
  double room = 1.0;
};

struct kkt_spec {
  int n = 0;
  vec s;
  double s_f = 1.0;
  vec ystar;
  objective_fun obj;      // without g and constant: the assembly sets them
  double f_offset = 0.0;  // F(y*)
  std::vector<bound_spec> bounds;
  std::vector<row_spec> lin;
  std::vector<curved_spec> curved;
};

// The problem whose optimum is y*: the linear term of F that makes y* a KKT
// point with the multipliers given, the bounds of the active constraints at
// their values at x* as the solver's functions compute them.
problem assemble(kkt_spec sp) {
  const int n = sp.n;
  const auto nu_ = static_cast<std::size_t>(n);
  const int nlc = static_cast<int>(sp.lin.size());
  const int nnc = static_cast<int>(sp.curved.size());
  auto m = std::make_shared<model>();
  m->n = n;
  m->s = sp.s;
  m->s_f = sp.s_f;

  vec grad0;
  sp.obj.g.clear();
  sp.obj.constant = 0.0;
  sp.obj.value(sp.ystar, &grad0);
  sp.obj.g.assign(nu_, 0.0);
  for (std::size_t j = 0; j < nu_; ++j) {
    double t = sp.bounds[j].mu - grad0[j];
    for (const row_spec& r : sp.lin) t += r.mu * r.a[j];
    sp.obj.g[j] = t;
  }
  for (const curved_spec& c : sp.curved) {
    vec gc;
    c.c.value(sp.ystar, &gc);
    for (std::size_t j = 0; j < nu_; ++j) sp.obj.g[j] += c.mu * c.sign * gc[j];
  }
  sp.obj.constant = sp.f_offset - sp.obj.value(sp.ystar, nullptr);
  m->obj = sp.obj;
  for (const curved_spec& c : sp.curved) {
    m->rows.push_back(c.c);
    m->sign.push_back(c.sign);
    m->row_unit.push_back(c.unit);
  }

  problem p;
  p.n = n;
  p.nlc = nlc;
  p.nnc = nnc;
  p.x_star.resize(nu_);
  for (std::size_t j = 0; j < nu_; ++j) p.x_star[j] = sp.s[j] * sp.ystar[j];
  p.xl.assign(nu_, -inf);
  p.xu.assign(nu_, inf);
  for (std::size_t j = 0; j < nu_; ++j) {
    const bound_spec& b = sp.bounds[j];
    const double xs = p.x_star[j];
    if (b.at == side::equal) {
      p.xl[j] = p.xu[j] = xs;
      continue;
    }
    if (b.at == side::lower || b.has_lo)
      p.xl[j] = b.at == side::lower ? xs : xs - sp.s[j] * b.lo_room;
    if (b.at == side::upper || b.has_up)
      p.xu[j] = b.at == side::upper ? xs : xs + sp.s[j] * b.up_room;
  }
  p.a.assign(static_cast<std::size_t>(nlc) * nu_, 0.0);
  p.ll.assign(static_cast<std::size_t>(nlc), -inf);
  p.lu.assign(static_cast<std::size_t>(nlc), inf);
  for (int i = 0; i < nlc; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const row_spec& r = sp.lin[iu];
    double v = 0.0;
    for (std::size_t j = 0; j < nu_; ++j) {
      const double aij = r.unit * r.a[j] / sp.s[j];
      p.a[iu + j * static_cast<std::size_t>(nlc)] = aij;
      v += aij * p.x_star[j];
    }
    if (r.at == side::lower || r.at == side::equal) p.ll[iu] = v;
    if (r.at == side::upper || r.at == side::equal) p.lu[iu] = v;
    if (r.at != side::lower && r.at != side::equal && r.has_lo) p.ll[iu] = v - r.unit * r.lo_room;
    if (r.at != side::upper && r.at != side::equal && r.has_up) p.lu[iu] = v + r.unit * r.up_room;
  }
  p.nl.assign(static_cast<std::size_t>(nnc), -inf);
  p.nu.assign(static_cast<std::size_t>(nnc), inf);
  if (nnc > 0) {
    vec cx(static_cast<std::size_t>(nnc));
    m->c(p.x_star.data(), cx.data(), nullptr);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nnc); ++i) {
      const curved_spec& c = sp.curved[i];
      const double room = c.active ? 0.0 : c.unit * c.room;
      if (c.sign > 0)
        p.nu[i] = cx[i] + room;
      else
        p.nl[i] = cx[i] - room;
    }
  }
  p.lambda_star.assign(nu_ + static_cast<std::size_t>(nlc + nnc), 0.0);
  for (std::size_t j = 0; j < nu_; ++j) p.lambda_star[j] = sp.s_f * sp.bounds[j].mu / sp.s[j];
  for (std::size_t i = 0; i < static_cast<std::size_t>(nlc); ++i)
    p.lambda_star[nu_ + i] = sp.s_f * sp.lin[i].mu / sp.lin[i].unit;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nnc); ++i)
    p.lambda_star[nu_ + static_cast<std::size_t>(nlc) + i] =
        sp.s_f * sp.curved[i].mu / sp.curved[i].unit;

  p.obj = [m](const double* x, double* grad) { return m->f(x, grad); };
  p.obj_rounding = [m](const double* x) { return m->f_rounding(x); };
  if (nnc > 0) {
    p.con = [m](const double* x, double* c, double* jac) { m->c(x, c, jac); };
    p.con_rounding = [m](const double* x, double* err) { m->c_rounding(x, err); };
  }
  p.f_star = m->f(p.x_star.data(), nullptr);
  p.x_unit = sp.s;
  p.f_unit = sp.s_f;
  p.grad_given.assign(nu_, 1);
  p.jac_given.assign(static_cast<std::size_t>(nnc) * nu_, 1);
  return p;
}

// --- Pieces the classes share. ---

vec random_row(rng& g, int n) {
  vec a(static_cast<std::size_t>(n));
  for (double& v : a) v = g.normal();
  return a;
}

// A multiplier of the sign the side asks for, zero with probability zero_p.
double multiplier(rng& g, side at, double zero_p) {
  if (at == side::off || g.chance(zero_p)) return 0.0;
  const double size = g.decades(-1.0, 1.0);
  if (at == side::lower) return size;
  if (at == side::upper) return -size;
  return g.chance(0.5) ? size : -size;
}

// Inactive bounds of every variable not yet given one: free, one-sided or
// both, at distances of 0.03 to 3 units.
void loose_bounds(rng& g, kkt_spec& sp) {
  for (bound_spec& b : sp.bounds) {
    if (b.at != side::off) continue;
    const double u = g.uniform();
    b.has_lo = u > 0.3 && u < 0.8;
    b.has_up = u > 0.55;
    b.lo_room = g.decades(-1.5, 0.5);
    b.up_room = g.decades(-1.5, 0.5);
  }
}

// An inactive linear row with room on one side or both.
row_spec loose_row(rng& g, int n) {
  row_spec r;
  r.a = random_row(g, n);
  r.unit = g.decades(-1.0, 1.0);
  const double u = g.uniform();
  r.has_lo = u < 0.7;
  r.has_up = u > 0.3;
  r.lo_room = g.decades(-1.5, 0.5);
  r.up_room = g.decades(-1.5, 0.5);
  return r;
}

// A convex quadratic of rank `rank` about y* (none for rank 0).
void quadratic_part(rng& g, objective_fun& obj, const vec& ystar, int rank) {
  const int n = static_cast<int>(ystar.size());
  obj.yc = ystar;
  for (int k = 0; k < rank; ++k) {
    vec row = random_row(g, n);
    const double size = g.decades(-1.0, 1.0) / std::sqrt(static_cast<double>(rank));
    for (double& v : row) v *= size;
    obj.m.push_back(std::move(row));
  }
  if (rank > 0)
    for (double& v : obj.yc) v += 0.5 * g.normal();
}

// An ellipsoid through y*: its centre 0.3 to 3 units away.
ellipsoid ellipsoid_through(rng& g, const vec& ystar) {
  ellipsoid e;
  const std::size_t n = ystar.size();
  e.d.resize(n);
  e.z.resize(n);
  const vec u = random_row(g, static_cast<int>(n));
  const double norm = std::sqrt(dot(u, u));
  const double radius = g.decades(-0.5, 0.5);
  for (std::size_t j = 0; j < n; ++j) {
    e.d[j] = g.chance(0.15) ? 0.0 : g.decades(-0.5, 0.5);
    e.z[j] = ystar[j] - radius * u[j] / norm;
  }
  if (std::all_of(e.d.begin(), e.d.end(), [](double d) { return d == 0.0; })) e.d[0] = 1.0;
  return e;
}

std::string fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The start: near y* (one per cent of a unit) or far (up to ten units).
void set_start(rng& g, problem& p, bool near) {
  p.x0.resize(static_cast<std::size_t>(p.n));
  for (std::size_t j = 0; j < p.x0.size(); ++j) {
    const double step = near ? 0.01 * g.normal() : g.decades(0.0, 1.0) * g.normal();
    p.x0[j] = p.x_star[j] + p.x_unit[j] * step;
  }
  p.start = near ? "near" : "far";
}

// Leaves the gradient, or the Jacobian, or both, to differences.
void derivative_mode(rng& g, problem& p) {
  const double u = g.uniform();
  const bool grad_fd = u > 0.5 && u < 0.8;
  const bool jac_fd = p.nnc > 0 && u > 0.65;
  if (grad_fd) std::fill(p.grad_given.begin(), p.grad_given.end(), 0);
  if (jac_fd) std::fill(p.jac_given.begin(), p.jac_given.end(), 0);
  p.obj_deriv = !grad_fd;
  p.con_deriv = !jac_fd;
  p.deriv_mode = grad_fd && jac_fd ? "all by differences"
                 : grad_fd         ? "gradient by differences"
                 : jac_fd          ? "Jacobian by differences"
                                   : "all supplied";
}

// --- The classes. ---

// 1. Degenerate LPs and QPs: n independent active constraints (a vertex
// of an LP) or fewer (a QP), some with zero multipliers (a tie: the
// optimum is a face), and more rows active at x* than needed: copies of
// active rows scaled, positive combinations of two of them, rows through
// x* in no relation to them, all with zero multipliers.
problem degenerate(rng& g, bool lp) {
  kkt_spec sp;
  const int n = g.integer(2, 8);
  sp.n = n;
  const auto nu_ = static_cast<std::size_t>(n);
  sp.s.assign(nu_, 1.0);
  sp.ystar = random_row(g, n);
  sp.bounds.assign(nu_, {});
  const int base = lp ? n : g.integer(1, n);
  if (!lp) quadratic_part(g, sp.obj, sp.ystar, g.integer(1, n - 1));
  // The base rows: a bound of a variable not yet bound in three in ten,
  // else a linear row. One side each, a tenth of them equalities.
  std::vector<std::size_t> base_rows;
  for (int k = 0; k < base; ++k) {
    const side at = g.chance(0.1) ? side::equal : g.chance(0.5) ? side::lower : side::upper;
    const double mu = multiplier(g, at, 0.25);
    const auto j = static_cast<std::size_t>(g.integer(0, n - 1));
    if (g.chance(0.3) && sp.bounds[j].at == side::off) {
      sp.bounds[j].at = at;
      sp.bounds[j].mu = mu;
      continue;
    }
    row_spec r;
    r.a = random_row(g, n);
    r.unit = g.decades(-1.0, 1.0);
    r.at = at;
    r.mu = mu;
    base_rows.push_back(sp.lin.size());
    sp.lin.push_back(std::move(r));
  }
  // The redundant active rows.
  const int extra = g.integer(1, n);
  for (int k = 0; k < extra; ++k) {
    row_spec r;
    r.unit = g.decades(-1.0, 1.0);
    const double u = g.uniform();
    if (u < 0.6 && !base_rows.empty()) {
      const row_spec& b1 = sp.lin[base_rows[static_cast<std::size_t>(
          g.integer(0, static_cast<int>(base_rows.size()) - 1))]];
      const row_spec& b2 = sp.lin[base_rows[static_cast<std::size_t>(
          g.integer(0, static_cast<int>(base_rows.size()) - 1))]];
      const bool combine = u >= 0.3 && b1.at == b2.at && b1.at != side::equal;
      const double w1 = g.decades(-1.0, 1.0);
      const double w2 = combine ? g.decades(-1.0, 1.0) : 0.0;
      r.a.resize(nu_);
      for (std::size_t j = 0; j < nu_; ++j) r.a[j] = w1 * b1.a[j] + w2 * b2.a[j];
      r.at = b1.at;
    } else {
      r.a = random_row(g, n);
      r.at = g.chance(0.5) ? side::lower : side::upper;
    }
    sp.lin.push_back(std::move(r));
  }
  loose_bounds(g, sp);
  for (int k = g.integer(0, 3); k > 0; --k) sp.lin.push_back(loose_row(g, n));
  for (std::size_t k = sp.lin.size(); k > 1; --k)
    std::swap(sp.lin[k - 1],
              sp.lin[static_cast<std::size_t>(g.integer(0, static_cast<int>(k) - 1))]);
  sp.f_offset = g.chance(0.5) ? 0.0 : g.uniform(-10.0, 10.0);
  problem p = assemble(sp);
  set_start(g, p, g.chance(0.3));
  if (g.chance(0.3)) {
    std::fill(p.grad_given.begin(), p.grad_given.end(), 0);
    p.obj_deriv = false;
    p.deriv_mode = lp ? "constant elements by differences" : "gradient by differences";
  } else {
    p.deriv_mode = "all supplied";
  }
  std::ostringstream d;
  d << (lp ? "degenerate LP" : "degenerate QP") << " n=" << n << ", " << p.nlc << " linear rows, "
    << base << " base constraints active, " << extra << " redundant";
  p.description = d.str();
  p.family = lp ? "degenerate LP" : "degenerate QP";
  return p;
}

// 2. Optima on curved rows: one to three ellipsoidal rows active at x*
// (through y*, on the side that keeps the set convex), a linear objective
// or a low-rank quadratic, inactive rows and bounds besides.
kkt_spec curved_spec_of(rng& g, int n, bool linear_objective) {
  kkt_spec sp;
  sp.n = n;
  const auto nu_ = static_cast<std::size_t>(n);
  sp.s.assign(nu_, 1.0);
  sp.ystar = random_row(g, n);
  sp.bounds.assign(nu_, {});
  if (!linear_objective) quadratic_part(g, sp.obj, sp.ystar, g.integer(1, n - 1));
  const int active = g.integer(1, std::min(n, 3));
  for (int k = 0; k < active; ++k) {
    curved_spec c;
    c.c = ellipsoid_through(g, sp.ystar);
    c.sign = g.chance(0.5) ? 1.0 : -1.0;
    c.unit = g.decades(-1.0, 1.0);
    c.active = true;
    c.mu = multiplier(g, c.sign > 0 ? side::upper : side::lower, k == 0 ? 0.0 : 0.15);
    sp.curved.push_back(std::move(c));
  }
  for (int k = g.integer(0, 2); k > 0; --k) {
    curved_spec c;
    c.c = ellipsoid_through(g, sp.ystar);
    c.sign = g.chance(0.5) ? 1.0 : -1.0;
    c.unit = g.decades(-1.0, 1.0);
    c.room = g.decades(-1.5, 0.5);
    sp.curved.push_back(std::move(c));
  }
  loose_bounds(g, sp);
  for (int k = g.integer(0, 2); k > 0; --k) sp.lin.push_back(loose_row(g, n));
  sp.f_offset = g.chance(0.5) ? 0.0 : g.uniform(-10.0, 10.0);
  return sp;
}

problem curved(rng& g) {
  const int n = g.integer(2, 6);
  const bool linear = g.chance(0.6);
  kkt_spec sp = curved_spec_of(g, n, linear);
  problem p = assemble(sp);
  set_start(g, p, g.chance(0.3));
  derivative_mode(g, p);
  std::ostringstream d;
  d << "curved rows, " << (linear ? "linear" : "quadratic") << " objective n=" << n << ", " << p.nnc
    << " nonlinear rows, " << p.nlc << " linear; " << p.deriv_mode;
  p.description = d.str();
  p.family = "curved rows";
  return p;
}

// 3. An objective linear in one to four variables (c_j in [0.1, 100] of
// either sign, each in a box of half-width 1 to 100), their gradient
// elements left to differences, plus a large quadratic weight W (1e4 to
// 1e8) on one or two free variables that start 1e5 to 1e7 away from
// their optimum: f is 1e14 to 1e22 at the start.
problem linear_far(rng& g) {
  const int nl = g.integer(1, 4);
  const int nq = g.integer(1, 2);
  const int n = nl + nq;
  const auto nu_ = static_cast<std::size_t>(n);
  kkt_spec sp;
  sp.n = n;
  sp.s.assign(nu_, 1.0);
  sp.ystar.assign(nu_, 0.0);
  sp.bounds.assign(nu_, {});
  sp.obj.yc.assign(nu_, 0.0);
  vec weight(nu_, 0.0);
  for (int j = 0; j < nl; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double c = (g.chance(0.5) ? 1.0 : -1.0) * g.uniform(0.1, 100.0);
    const double half = g.chance(0.5) ? 10.0 : g.decades(0.0, 2.0);
    bound_spec& b = sp.bounds[ju];
    b.has_lo = b.has_up = true;
    b.at = c > 0 ? side::lower : side::upper;
    b.mu = c;
    b.lo_room = b.up_room = 2.0 * half;
    sp.ystar[ju] = c > 0 ? -half : half;
    sp.s[ju] = half;
  }
  for (int j = nl; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    sp.ystar[ju] = sp.obj.yc[ju] = g.uniform(-2.0, 2.0);
    weight[ju] = g.decades(4.0, 8.0);
    vec row(nu_, 0.0);
    row[ju] = std::sqrt(2.0 * weight[ju]);
    sp.obj.m.push_back(std::move(row));
  }
  // In y = x / s: the boxes are [-1, 1] and c_j is s_j c_j per unit.
  for (int j = 0; j < nl; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    sp.ystar[ju] /= sp.s[ju];
    sp.bounds[ju].mu *= sp.s[ju];
    sp.bounds[ju].lo_room = sp.bounds[ju].up_room = 2.0;
    sp.f_offset += sp.bounds[ju].mu * sp.ystar[ju];  // f* = sum_j c_j x*_j
  }
  problem p = assemble(sp);
  p.x0.resize(nu_);
  for (int j = 0; j < nl; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    p.x0[ju] = p.xl[ju] + (p.xu[ju] - p.xl[ju]) * g.uniform(0.05, 0.95);
  }
  double f0_decade = 0.0;
  for (int j = nl; j < n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double away = g.decades(5.0, 7.0);
    p.x0[ju] = p.x_star[ju] + (g.chance(0.5) ? away : -away);
    f0_decade = std::max(f0_decade, std::log10(weight[ju] * away * away));
  }
  // The gradient elements of the linear variables left to differences, and
  // in three problems in ten those of the quadratic ones too.
  const bool all = g.chance(0.3);
  for (std::size_t j = 0; j < nu_; ++j)
    p.grad_given[j] = j < static_cast<std::size_t>(nl) || all ? 0 : 1;
  p.obj_deriv = false;
  p.deriv_mode = all ? "gradient by differences" : "constant elements by differences";
  p.start = "far";
  p.f_unit = 1.0;
  std::ostringstream d;
  d << "linear in " << nl << " of " << n << " variables, " << p.deriv_mode << "; f at the start 1e"
    << static_cast<int>(std::floor(f0_decade));
  p.description = d.str();
  p.family = "linear by differences, far start";
  return p;
}

// An upper triangle: the identity times s, or a random well-conditioned
// one (diagonal 1 to 2, the rest of order 0.3 / sqrt(n)) times s.
vec huge_factor(rng& g, int n, double s, bool identity) {
  const auto nu_ = static_cast<std::size_t>(n);
  vec r(nu_ * nu_, 0.0);
  for (std::size_t j = 0; j < nu_; ++j)
    for (std::size_t i = 0; i <= j; ++i)
      r[i + j * nu_] = s * (i == j     ? (identity ? 1.0 : g.uniform(1.0, 2.0))
                            : identity ? 0.0
                                       : 0.3 * g.normal() / std::sqrt(static_cast<double>(n)));
  return r;
}

// 4. Warm starts with a huge Hessian factor (1e4 to 1e12 times the
// identity or a well-conditioned triangle) and the caller's states: an
// optimum on curved rows from a point on the first active row with that row
// in the working set and a multiplier of either sign (the solver keeps only
// the right one), or a degenerate LP or QP from a point where the bounds
// of the variables that are on one are in the working set.
problem warm_huge(rng& g) {
  problem p;
  const bool on_row = g.chance(0.5);
  if (on_row) {
    const int n = g.integer(2, 5);
    kkt_spec sp = curved_spec_of(g, n, g.chance(0.6));
    // The start on the first row: y*, or the point of its ellipsoid in a
    // random direction from its centre.
    const ellipsoid& e = sp.curved[0].c;
    p = assemble(sp);
    p.x0 = p.x_star;
    if (g.chance(0.7)) {
      const vec u = random_row(g, n);
      double q = 0.0;
      for (std::size_t j = 0; j < u.size(); ++j) q += e.d[j] * u[j] * u[j];
      const double level = e.value(sp.ystar, nullptr);
      const double t = std::sqrt(level / q);
      for (std::size_t j = 0; j < u.size(); ++j) p.x0[j] = sp.s[j] * (e.z[j] + t * u[j]);
    }
    p.warm_given.nlin_state.assign(static_cast<std::size_t>(p.nnc), 0);
    p.warm_given.nlin_lambda.assign(static_cast<std::size_t>(p.nnc), 0.0);
    p.warm_given.nlin_state[0] = sp.curved[0].sign > 0 ? 2 : 1;
    const double size = g.decades(-1.0, 1.0) * (g.chance(0.8) ? 1.0 : -1.0);
    p.warm_given.nlin_lambda[0] = sp.curved[0].sign > 0 ? -size : size;
    derivative_mode(g, p);
  } else {
    p = degenerate(g, g.chance(0.5));
    p.x0 = p.x_star;
    if (g.chance(0.6)) {
      // Elsewhere: each variable with a finite bound on a random one of them.
      for (std::size_t j = 0; j < p.x0.size(); ++j) {
        const bool lo = p.xl[j] > -inf;
        const bool up = p.xu[j] < inf;
        if (lo && (!up || g.chance(0.5)))
          p.x0[j] = p.xl[j];
        else if (up)
          p.x0[j] = p.xu[j];
        else
          p.x0[j] += g.normal();
      }
    }
  }
  const int n = p.n;
  p.warm_given.x_state.assign(static_cast<std::size_t>(n), 0);
  for (std::size_t j = 0; j < p.x0.size(); ++j) {
    if (p.xl[j] == p.xu[j] && p.x0[j] == p.xl[j])
      p.warm_given.x_state[j] = 3;
    else if (p.x0[j] == p.xl[j])
      p.warm_given.x_state[j] = 1;
    else if (p.x0[j] == p.xu[j])
      p.warm_given.x_state[j] = 2;
  }
  p.warm_given.lin_state.assign(static_cast<std::size_t>(p.nlc), 0);
  if (p.nnc > 0 && p.warm_given.nlin_state.empty()) {
    p.warm_given.nlin_state.assign(static_cast<std::size_t>(p.nnc), 0);
    p.warm_given.nlin_lambda.assign(static_cast<std::size_t>(p.nnc), 0.0);
  }
  const double s = g.decades(4.0, 12.0);
  const bool identity = g.chance(0.5);
  p.warm_given.r = huge_factor(g, n, s, identity);
  p.warm_r = warm_factor::given;
  p.start = "caller's warm start";
  p.description = (on_row ? "on a curved row" : p.family) + " n=" + std::to_string(n) +
                  ", r = " + fmt("%.1e", s) + (identity ? " I" : " U") + ", " + p.deriv_mode +
                  ", start " + (p.x0 == p.x_star ? "at x*" : "elsewhere");
  p.family = "warm start, huge factor";
  return p;
}

// 5. Unbounded: F convex, falling at a constant rate along a ray d from a
// feasible y_r: a quadratic in the variables d leaves alone and in the
// pairs (d_k y_j - d_j y_k) that it keeps (exactly, whatever rounding),
// exponentials that fall or stay along d, and a linear term of slope -0.1
// to -10 per unit along d. Bounds only on the side d moves away from,
// linear rows one-sided in the direction d moves them or on the variables
// d leaves alone, ellipsoidal rows on those variables only.
problem unbounded(rng& g) {
  const int n = g.integer(2, 6);
  const auto nu_ = static_cast<std::size_t>(n);
  vec d(nu_, 0.0);
  // Its elements 0, +-0.5, +-1 or +-2: the products of the pairs below are
  // exact.
  for (double& v : d)
    v = g.chance(0.3) ? 0.0 : std::ldexp(g.chance(0.5) ? 1.0 : -1.0, g.integer(-1, 1));
  if (std::all_of(d.begin(), d.end(), [](double v) { return v == 0.0; })) d[0] = 1.0;
  std::vector<std::size_t> still, moving;
  for (std::size_t j = 0; j < nu_; ++j) (d[j] == 0.0 ? still : moving).push_back(j);

  auto m = std::make_shared<model>();
  m->n = n;
  m->s.assign(nu_, 1.0);
  const vec yr = random_row(g, n);
  objective_fun& f = m->obj;
  f.yc = random_row(g, n);
  for (const std::size_t j : still) {
    vec row(nu_, 0.0);
    row[j] = g.decades(-0.5, 0.5);
    if (still.size() > 1)
      row[still[static_cast<std::size_t>(g.integer(0, static_cast<int>(still.size()) - 1))]] +=
          g.normal();
    f.m.push_back(std::move(row));
  }
  if (moving.size() > 1 && g.chance(0.7)) {
    const std::size_t j = moving[0];
    const std::size_t k = moving[1];
    vec row(nu_, 0.0);
    const double size = g.decades(-0.5, 0.5);
    row[j] = size * d[k];
    row[k] = -size * d[j];
    f.m.push_back(std::move(row));
  }
  if (g.chance(0.3)) {
    vec b = random_row(g, n);
    const double bd = dot(b, d);
    if (bd > 0.0)
      for (double& v : b) v = -v;
    for (double& v : b) v *= 0.5 / std::sqrt(static_cast<double>(n));
    f.eb.push_back(std::move(b));
    f.ew.push_back(g.decades(-1.0, 0.5));
  }
  f.g = random_row(g, n);
  const double slope = g.decades(-1.0, 1.0);
  const double gd = dot(f.g, d);
  const double dd = dot(d, d);
  for (std::size_t j = 0; j < nu_; ++j) f.g[j] -= (gd + slope * std::sqrt(dd)) / dd * d[j];

  problem p;
  p.n = n;
  p.unbounded = true;
  p.x_star = yr;
  p.ray = d;
  p.xl.assign(nu_, -inf);
  p.xu.assign(nu_, inf);
  for (std::size_t j = 0; j < nu_; ++j) {
    const double u = g.uniform();
    if (u < 0.3) continue;
    if (d[j] >= 0.0 && (d[j] > 0.0 || u < 0.8)) p.xl[j] = yr[j] - g.decades(-1.5, 0.5);
    if (d[j] <= 0.0 && (d[j] < 0.0 || u > 0.55)) p.xu[j] = yr[j] + g.decades(-1.5, 0.5);
  }
  const int nlc = g.integer(0, 3);
  p.nlc = nlc;
  p.a.assign(static_cast<std::size_t>(nlc) * nu_, 0.0);
  p.ll.assign(static_cast<std::size_t>(nlc), -inf);
  p.lu.assign(static_cast<std::size_t>(nlc), inf);
  for (int i = 0; i < nlc; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const bool on_still = !still.empty() && g.chance(0.4);
    vec a = random_row(g, n);
    if (on_still)
      for (const std::size_t j : moving) a[j] = 0.0;
    double v = 0.0;
    double ad = 0.0;
    for (std::size_t j = 0; j < nu_; ++j) {
      p.a[iu + j * static_cast<std::size_t>(nlc)] = a[j];
      v += a[j] * yr[j];
      ad += a[j] * d[j];
    }
    const double room = g.decades(-1.5, 0.5);
    if (on_still) {
      p.ll[iu] = v - room;
      if (g.chance(0.3))
        p.ll[iu] = p.lu[iu] = v;
      else if (g.chance(0.5))
        p.lu[iu] = v + g.decades(-1.5, 0.5);
    } else if (ad > 0.0) {
      p.ll[iu] = v - room;
    } else {
      p.lu[iu] = v + room;
    }
  }
  if (!still.empty()) {
    for (int k = g.integer(0, 2); k > 0; --k) {
      ellipsoid e;
      e.d.assign(nu_, 0.0);
      e.z = random_row(g, n);
      for (const std::size_t j : still) e.d[j] = g.decades(-0.5, 0.5);
      m->rows.push_back(std::move(e));
      m->sign.push_back(g.chance(0.5) ? 1.0 : -1.0);
      m->row_unit.push_back(g.decades(-1.0, 1.0));
    }
  }
  p.nnc = static_cast<int>(m->rows.size());
  p.nl.assign(static_cast<std::size_t>(p.nnc), -inf);
  p.nu.assign(static_cast<std::size_t>(p.nnc), inf);
  if (p.nnc > 0) {
    vec cx(static_cast<std::size_t>(p.nnc));
    m->c(yr.data(), cx.data(), nullptr);
    for (std::size_t i = 0; i < cx.size(); ++i) {
      const double room = m->row_unit[i] * g.decades(-1.5, 0.5);
      if (m->sign[i] > 0)
        p.nu[i] = cx[i] + room;
      else
        p.nl[i] = cx[i] - room;
    }
    p.con = [m](const double* x, double* c, double* jac) { m->c(x, c, jac); };
    p.con_rounding = [m](const double* x, double* err) { m->c_rounding(x, err); };
  }
  p.obj = [m](const double* x, double* grad) { return m->f(x, grad); };
  p.obj_rounding = [m](const double* x) { return m->f_rounding(x); };
  p.lambda_star.assign(nu_ + static_cast<std::size_t>(nlc + p.nnc), 0.0);
  p.f_star = -HUGE_VAL;
  p.x_unit.assign(nu_, 1.0);
  p.f_unit = 1.0;
  p.grad_given.assign(nu_, 1);
  p.jac_given.assign(static_cast<std::size_t>(p.nnc) * nu_, 1);
  p.x0 = yr;
  const bool near = g.chance(0.4);
  if (!near)
    for (double& v : p.x0) v += g.decades(0.0, 1.0) * g.normal();
  p.start = near ? "near" : "far";
  derivative_mode(g, p);
  std::ostringstream desc;
  desc << "unbounded n=" << n << ", " << moving.size() << " variables along the ray, " << nlc
       << " linear rows, " << p.nnc << " nonlinear; " << p.deriv_mode;
  p.description = desc.str();
  p.family = "unbounded";
  return p;
}

// 6. Badly scaled: a sum of quartics (x_j / s_j - a_j)^4 in units s of 1e3
// to 1e6, f in units of 1e3 to 1e7 with f* = 0, from starts 1e2 to 1e8
// units away; or a convex quadratic with one to three linear rows or
// bounds active, x in units of 1e4 to 1e6 (each variable within half a
// decade of the others), f in units of 1e5 to 1e7, f* = 0 or shifted.
problem badly_scaled(rng& g) {
  const bool quartic = g.chance(0.4);
  const int n = g.integer(1, quartic ? 3 : 6);
  const auto nu_ = static_cast<std::size_t>(n);
  kkt_spec sp;
  sp.n = n;
  const double dx = quartic ? g.uniform(3.0, 6.0) : g.uniform(4.0, 6.0);
  sp.s.resize(nu_);
  for (double& s : sp.s) s = std::pow(10.0, dx + g.uniform(-0.5, 0.5));
  sp.s_f = quartic ? g.decades(3.0, 7.0) : g.decades(5.0, 7.0);
  sp.ystar = random_row(g, n);
  sp.bounds.assign(nu_, {});
  int active = 0;
  if (quartic) {
    sp.obj.a4 = sp.ystar;
    sp.obj.w4.resize(nu_);
    for (double& w : sp.obj.w4) w = g.decades(-1.0, 1.0);
  } else {
    quadratic_part(g, sp.obj, sp.ystar, g.integer(1, n));
    active = g.integer(1, std::min(n, 3));
    for (int k = 0; k < active; ++k) {
      const side at = g.chance(0.5) ? side::lower : side::upper;
      const auto j = static_cast<std::size_t>(g.integer(0, n - 1));
      if (g.chance(0.4) && sp.bounds[j].at == side::off) {
        sp.bounds[j].at = at;
        sp.bounds[j].mu = multiplier(g, at, 0.1);
        continue;
      }
      row_spec r;
      r.a = random_row(g, n);
      r.unit = g.decades(-1.0, 1.0) * sp.s[0];
      r.at = at;
      r.mu = multiplier(g, at, 0.1);
      sp.lin.push_back(std::move(r));
    }
    loose_bounds(g, sp);
  }
  sp.f_offset = quartic || g.chance(0.5) ? 0.0 : g.uniform(-3.0, 3.0);
  problem p = assemble(sp);
  p.x0.resize(nu_);
  const double away = quartic ? g.decades(2.0, 8.0) : g.decades(0.0, 2.0);
  for (std::size_t j = 0; j < nu_; ++j)
    p.x0[j] = p.x_star[j] + sp.s[j] * away * (g.chance(0.5) ? 1.0 : -1.0) * g.uniform(0.5, 1.0);
  p.start = "far";
  if (g.chance(0.3)) {
    std::fill(p.grad_given.begin(), p.grad_given.end(), 0);
    p.obj_deriv = false;
    p.deriv_mode = "gradient by differences";
  } else {
    p.deriv_mode = "all supplied";
  }
  std::ostringstream d;
  d << (quartic ? "quartic" : "quadratic") << " n=" << n << ", x unit 1e"
    << static_cast<int>(std::round(dx)) << ", f unit " << fmt("%.1e", sp.s_f) << ", f* "
    << fmt("%.3g", p.f_star) << ", start " << fmt("%.1e", away) << " units away";
  if (!quartic) d << ", " << active << " active";
  p.description = d.str();
  p.family = "badly scaled";
  return p;
}

// The largest finite number the problem holds (bounds, x*, x0), for an
// inf_bound above all of them.
double largest_finite(const problem& p) {
  double big = 0.0;
  for (const std::vector<double>* v : {&p.xl, &p.xu, &p.ll, &p.lu, &p.nl, &p.nu, &p.x_star, &p.x0})
    for (double e : *v)
      if (std::fabs(e) < inf) big = std::max(big, std::fabs(e));
  return big;
}

// The caller's controls: optim_tol the default in four problems in ten,
// 1e-4 (the coil program's) in two, else 1e-11 to 1e-5; the caller's own
// feasibility tolerances in three in ten; an inf_bound of the caller's in
// three in ten, 1e6 to 1e15 but above every finite number of the problem.
void draw_controls(rng& g, problem& p) {
  const double u = g.uniform();
  if (u < 0.4) {
    p.optimality = "default";
  } else if (u < 0.6) {
    p.optim_tol = 1.0e-4;
    p.optimality = "1e-4";
  } else {
    p.optim_tol = g.decades(-11.0, -5.0);
    p.optimality = "1e-11..1e-5";
  }
  if (g.chance(0.3)) {
    p.lin_feas_tol = g.decades(-10.0, -5.0);
    if (p.nnc > 0) p.nlin_feas_tol = g.decades(-10.0, -5.0);
    p.tolerances = "caller's own";
  } else {
    p.tolerances = "default";
  }
  if (g.chance(0.3)) {
    p.inf_bound = std::max(g.decades(6.0, 15.0), 100.0 * largest_finite(p));
    p.infinity = "caller's";
  } else {
    p.infinity = "default";
  }
}

}  // namespace

std::vector<std::string> other_classes() {
  return {
      "degenerate LP",           "degenerate QP", "curved rows", "linear by differences, far start",
      "warm start, huge factor", "unbounded",     "badly scaled"};
}

problem make_other_problem(std::uint64_t seed, int index) {
  rng g(case_seed(seed ^ 0x07E4B477E41ULL, index));
  problem p;
  switch (g.integer(0, 6)) {
    case 0:
      p = degenerate(g, true);
      break;
    case 1:
      p = degenerate(g, false);
      break;
    case 2:
      p = curved(g);
      break;
    case 3:
      p = linear_far(g);
      break;
    case 4:
      p = warm_huge(g);
      break;
    case 5:
      p = unbounded(g);
      break;
    default:
      p = badly_scaled(g);
      break;
  }
  draw_controls(g, p);
  p.description += "; optim_tol " + (p.optim_tol > 0.0 ? fmt("%.1e", p.optim_tol) : "default");
  if (p.lin_feas_tol > 0.0) p.description += fmt(", lin_feas_tol %.1e", p.lin_feas_tol);
  if (p.nlin_feas_tol > 0.0) p.description += fmt(", nlin_feas_tol %.1e", p.nlin_feas_tol);
  if (p.inf_bound > 0.0) p.description += fmt(", inf_bound %.1e", p.inf_bound);
  return p;
}

// --- The named examples. ---

namespace {

// min -x1 - x2 s.t. x1^2 + x2^2 <= 1: x* = (1, 1) / sqrt(2), lambda -1 / sqrt(2).
problem disc(const char* name, const char* description) {
  problem p = named(name, description, 2);
  p.obj = [](const double* x, double* g) {
    if (g != nullptr) g[0] = g[1] = -1.0;
    return -x[0] - x[1];
  };
  p.nnc = 1;
  p.con = [](const double* x, double* c, double* jac) {
    c[0] = x[0] * x[0] + x[1] * x[1];
    if (jac != nullptr) {
      jac[0] = 2.0 * x[0];
      jac[1] = 2.0 * x[1];
    }
  };
  p.nl = {-inf};
  p.nu = {1.0};
  p.jac_given = {1, 1};
  const double h = std::sqrt(0.5);
  p.x_star = {h, h};
  p.f_star = -2.0 * h;
  p.lambda_star = {0.0, 0.0, -h};
  return p;
}

}  // namespace

std::vector<problem> other_named_problems() {
  std::vector<problem> list;
  {
    problem p = disc("disc", "min -x1 - x2 s.t. x1^2 + x2^2 <= 1, from (0, 0); f* = -sqrt(2)");
    p.x0 = {0.0, 0.0};
    list.push_back(std::move(p));
  }
  {
    problem p = disc("disc-warm",
                     "min -x1 - x2 s.t. x1^2 + x2^2 <= 1, warm from (1, 0) with the row in the "
                     "working set, multiplier 0.5, r = 1e8 I");
    p.x0 = {1.0, 0.0};
    p.warm_r = warm_factor::given;
    p.warm_given.x_state = {0, 0};
    p.warm_given.nlin_state = {2};
    p.warm_given.nlin_lambda = {0.5};
    p.warm_given.r = {1e8, 0.0, 0.0, 1e8};
    list.push_back(std::move(p));
  }
  {
    problem p = named("box-warm",
                        "min -x1 - 0.5 x2 on [0,1]^2, warm from (0, 0) with both bounds in the "
                        "working set, r = 1e8 I, optim_tol 1e-6; x* = (1, 1)",
                        2);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) {
        g[0] = -1.0;
        g[1] = -0.5;
      }
      return -x[0] - 0.5 * x[1];
    };
    p.xl = {0.0, 0.0};
    p.xu = {1.0, 1.0};
    p.x0 = {0.0, 0.0};
    p.x_star = {1.0, 1.0};
    p.f_star = -1.5;
    p.lambda_star = {-1.0, -0.5};
    p.optim_tol = 1e-6;
    p.warm_r = warm_factor::given;
    p.warm_given.x_state = {1, 1};
    p.warm_given.r = {1e8, 0.0, 0.0, 1e8};
    list.push_back(std::move(p));
  }
  for (const double c : {0.5, 37.0}) {
    const std::string name = "linear-far-c" + fmt("%g", c);
    const std::string description =
        "min " + fmt("%g", c) + " x1 - " + fmt("%g", c) +
        " x2 + 1e6 (x3 - 1)^2 over [-10,10]^2 x R, x1 and x2 by differences, from (0.3, 0.7, 1e6)";
    problem p = named(name.c_str(), description.c_str(), 3);
    p.obj = [c](const double* x, double* g) {
      const double t = x[2] - 1.0;
      if (g != nullptr) {
        g[0] = c;
        g[1] = -c;
        g[2] = 2e6 * t;
      }
      return c * x[0] - c * x[1] + 1e6 * t * t;
    };
    p.obj_deriv = false;
    p.grad_given = {0, 0, 1};
    p.xl = {-10.0, -10.0, -inf};
    p.xu = {10.0, 10.0, inf};
    p.x0 = {0.3, 0.7, 1e6};
    p.x_star = {-10.0, 10.0, 1.0};
    p.f_star = -20.0 * c;
    p.lambda_star = {c, -c, 0.0};
    p.x_unit = {10.0, 10.0, 1.0};
    list.push_back(std::move(p));
  }
  {
    problem p = named("unbounded-parabola", "min (x1 - 1)^2 - 3 x2, no bounds, from (2, 1)", 2);
    p.obj = [](const double* x, double* g) {
      if (g != nullptr) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = -3.0;
      }
      return (x[0] - 1.0) * (x[0] - 1.0) - 3.0 * x[1];
    };
    p.unbounded = true;
    p.x0 = {2.0, 1.0};
    p.x_star = {2.0, 1.0};
    p.ray = {0.0, 1.0};
    p.f_star = -HUGE_VAL;
    list.push_back(std::move(p));
  }
  return list;
}

}  // namespace zol::battery
