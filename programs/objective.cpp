#include "programs/objective.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "numlib/linalg/packs.hpp"

namespace zol {
namespace {

// The number of leading elements in which x and last agree bit for bit
// (a sign of zero or a NaN's payload counts as a difference).
int agreeing_prefix(const_vector_view x, const std::vector<double>& last) {
  const int n = x.size();
  int j = 0;
  while (j < n && std::bit_cast<std::uint64_t>(x(j + 1)) ==
                      std::bit_cast<std::uint64_t>(last[static_cast<std::size_t>(j)])) {
    ++j;
  }
  return j;
}

// Two rows side by side, in packs (numlib/linalg/packs.hpp): each lane is
// one row, whose sum gains the same products in the same order as alone, so
// the packs change no bit. The loops below name their packs rather than
// leave the rows to the compiler's vectoriser, which GCC runs on them at
// -O3 (with the same two rows to a pack) but not at -O2, the level of a
// distribution's build and of RelWithDebInfo.
using row_pack = pack<2>;

// r(k) += a0(k) x0, then a1(k) x1, a2(k) x2 and a3(k) x3, k = 0 .. m - 1:
// the terms of four coils, one coil at a time in coil order. With `keep`,
// the sums are also written to kept.
template <bool keep>
[[gnu::always_inline]] inline void add_four_coils(int m, double* __restrict r,
                                                  double* __restrict kept,
                                                  const double* const (&a)[4],
                                                  const double (&x)[4]) {
  const row_pack x0 = {x[0], x[0]};
  const row_pack x1 = {x[1], x[1]};
  const row_pack x2 = {x[2], x[2]};
  const row_pack x3 = {x[3], x[3]};
  int k = 0;
  for (; k + 2 <= m; k += 2) {
    row_pack rk, ak;
    load_packed<2>(r + k, rk);
    load_packed<2>(a[0] + k, ak);
    rk += ak * x0;
    load_packed<2>(a[1] + k, ak);
    rk += ak * x1;
    load_packed<2>(a[2] + k, ak);
    rk += ak * x2;
    load_packed<2>(a[3] + k, ak);
    rk += ak * x3;
    store_packed<2>(r + k, rk);
    if constexpr (keep) store_packed<2>(kept + k, rk);
  }
  if (k < m) {
    double rk = r[k];
    rk += a[0][k] * x[0];
    rk += a[1][k] * x[1];
    rk += a[2][k] * x[2];
    rk += a[3][k] * x[3];
    r[k] = rk;
    if constexpr (keep) kept[k] = rk;
  }
}

// r(k) += a(k) x, k = 0 .. m - 1: the terms of one coil.
[[gnu::always_inline]] inline void add_one_coil(int m, double* __restrict r,
                                                const double* a, double x) {
  const row_pack xp = {x, x};
  int k = 0;
  for (; k + 2 <= m; k += 2) {
    row_pack rk, ak;
    load_packed<2>(r + k, rk);
    load_packed<2>(a + k, ak);
    rk += ak * xp;
    store_packed<2>(r + k, rk);
  }
  if (k < m) r[k] += a[k] * x;
}

}  // namespace

// The sums run down the stored columns of a, four columns in one pass over
// r (every element of r still gains its terms one at a time in the order
// j = 1, 2, ..., so the result is the same to the bit as a row-by-row sum):
// the column-major matrix is read contiguously and r is read and written
// once for four columns instead of once for each, two rows at a time.
void residual_sums::evaluate(const_matrix_view a, const_vector_view x,
                             const_vector_view target, vector_view r) {
  const int m = r.size();
  const int n = x.size();
  assert(r.inc() == 1 && a.rows() == m && a.cols() >= n && target.size() >= m);
  const int groups = n / 4;

  // The groups whose sums still hold: those before the first coil whose
  // current changed since the last evaluation of this same table.
  int first_group = 0;
  const bool same_table = a.ptr(1, 1) == table_ && a.rows() == rows_ && a.cols() == cols_ &&
                          a.ld() == ld_ && last_x_.size() == static_cast<std::size_t>(n);
  if (same_table) {
    first_group = std::min(agreeing_prefix(x, last_x_) / 4, kept_groups_);
  } else {
    table_ = a.ptr(1, 1);
    rows_ = a.rows();
    cols_ = a.cols();
    ld_ = a.ld();
    last_x_.assign(static_cast<std::size_t>(n), 0.0);
    sums_.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(groups), 0.0);
    kept_groups_ = 0;
  }
  // The sums are kept for the next few groups only: the next point of a
  // run of difference steps differs from this one at most a group further
  // on, and sums kept beyond would be written again before being read.
  const int last_kept = std::min(groups, first_group + groups_kept_ahead);
  auto sums_after = [&](int g) { return sums_.data() + static_cast<std::size_t>(g - 1) * m; };

  // r is a vector of its own, never part of a: the loops below run over
  // several rows at once (each row's sum still in its own order).
  double* const rp = r.ptr(1);
  if (first_group == 0) {
    std::fill(rp, rp + m, 0.0);
  } else {
    const double* kept = sums_after(first_group);
    std::copy(kept, kept + m, rp);
  }
  for (int g = first_group; g < groups; ++g) {
    const int j = 4 * g + 1;
    const double* const coils[4] = {a.ptr(1, j), a.ptr(1, j + 1), a.ptr(1, j + 2),
                                    a.ptr(1, j + 3)};
    const double currents[4] = {x(j), x(j + 1), x(j + 2), x(j + 3)};
    if (g < last_kept) {
      add_four_coils<true>(m, rp, sums_after(g + 1), coils, currents);
    } else {
      add_four_coils<false>(m, rp, nullptr, coils, currents);
    }
  }
  kept_groups_ = last_kept;
  for (int j = 4 * groups + 1; j <= n; ++j) add_one_coil(m, rp, a.ptr(1, j), x(j));
  for (int j = 4 * first_group + 1; j <= n; ++j) {
    last_x_[static_cast<std::size_t>(j - 1)] = x(j);
  }
  const double* const tp = target.ptr(1);
  const std::ptrdiff_t t_inc = target.inc();
  for (int k = 0; k < m; ++k) rp[k] -= tp[k * t_inc];
}

double weighted_objective(const svddata& data) {
  return data.w_bmns * data.bmns_resid2 + data.bdotn_max * data.w_bmax +
         data.w_bdotn * data.bdotn_resid2;
}

void obj_fun::operator()(std::int32_t first_call, const_vector_view x,
                         std::int32_t& /*stop_flag*/, double& obj_f,
                         vector_view* /*obj_grad*/) const {
  svddata& d = *data_;
  if (first_call != 0) {
    bmns_sums_.restart();
    bdotn_sums_.restart();
  }

  const vector_view bmns_resid = view(d.bmns_resid);
  bmns_sums_.evaluate(d.bmns_coils.view(), x, view(d.bmns_target), bmns_resid);
  const const_vector_view wm = view(d.wm);
  double sum = 0.0;
  for (int k = 1; k <= bmns_resid.size(); ++k) {
    const double weighted = wm(k) * bmns_resid(k);
    sum += weighted * weighted;
  }
  d.bmns_resid2 = 1.0e12 * sum;

  const vector_view bdotn_resid = view(d.bdotn_resid);
  bdotn_sums_.evaluate(d.bdotn_coils.view(), x, view(d.bdotn_target), bdotn_resid);
  sum = 0.0;
  double largest = most_negative_double;
  for (int k = 1; k <= bdotn_resid.size(); ++k) {
    sum += bdotn_resid(k) * bdotn_resid(k);
    largest = std::max(largest, std::fabs(bdotn_resid(k)));
  }
  d.bdotn_resid2 = 1.0e12 * sum;
  d.bdotn_max = largest;

  obj_f = weighted_objective(d);
}

void harmonic_obj_fun::operator()(std::int32_t first_call, const_vector_view x,
                                  std::int32_t& /*stop_flag*/, double& obj_f,
                                  vector_view* obj_grad) const {
  svddata& d = *data_;
  if (first_call != 0) sums_.restart();
  const const_matrix_view coils = d.bmns_coils.view();
  const vector_view bmns_resid = view(d.bmns_resid);
  sums_.evaluate(coils, x, view(d.bmns_target), bmns_resid);
  double sum = 0.0;
  for (int k = 1; k <= bmns_resid.size(); ++k) sum += bmns_resid(k) * bmns_resid(k);
  obj_f = 1.0e12 * sum;

  if (!with_gradient_ || obj_grad == nullptr) return;
  vector_view& grad = *obj_grad;
  // Four gradient elements per pass over the residuals: each sum still
  // gains its terms one at a time in the order i = 1, 2, ... (the same
  // bits), and the four sums do not wait on one another.
  const int m = bmns_resid.size();
  const int n = grad.size();
  int j = 1;
  for (; j + 3 <= n; j += 4) {
    double t0 = 0.0;
    double t1 = 0.0;
    double t2 = 0.0;
    double t3 = 0.0;
    for (int i = 1; i <= m; ++i) {
      const double ri = bmns_resid(i);
      t0 += ri * coils(i, j);
      t1 += ri * coils(i, j + 1);
      t2 += ri * coils(i, j + 2);
      t3 += ri * coils(i, j + 3);
    }
    grad(j) = (t0 + t0) * 1.0e12;
    grad(j + 1) = (t1 + t1) * 1.0e12;
    grad(j + 2) = (t2 + t2) * 1.0e12;
    grad(j + 3) = (t3 + t3) * 1.0e12;
  }
  for (; j <= n; ++j) {
    double t = 0.0;
    for (int i = 1; i <= m; ++i) t += bmns_resid(i) * coils(i, j);
    grad(j) = (t + t) * 1.0e12;
  }
}

void con_fun(std::int32_t /*first_call*/, const_vector_view /*x*/, std::int32_t& /*stop_flag*/,
             vec_view<const std::int32_t> /*con_needed*/, vector_view /*con_f*/,
             matrix_view /*con_jac*/) {}

void sum_island2(const_vector_view b, const_vector_view /*xiotap*/,
                 vec_view<const std::int32_t> /*m*/, double& total_islands) {
  if (b.size() < sum_island2_entries) {
    throw std::invalid_argument("sum_island2: the island list holds " +
                                std::to_string(b.size()) + " entries, fewer than 19");
  }
  const double g1 = std::max(b(1), b(3));                             // islands 1, 2
  total_islands = g1;
  const double g2 = std::max({b(13), b(15), b(5), b(7)});             // islands 7, 8, 3, 4
  const double g3 = std::max(b(9), b(11));                            // islands 5, 6
  const double g4 = std::max(b(17), b(19));                           // islands 9, 10
  total_islands = ((g1 + g2) + g3) + g4;
}

void solve_within_bounds(svddata& data, const obj_fun_type& objective, bool obj_deriv,
                         const nlp_cntrl& control) {
  double obj_f = 0.0;  // the solver's objective output, not read
  zol_nlp_sol(objective, data.curs, obj_f,
              {.obj_deriv = obj_deriv,
               .x_lower = data.x_lower,
               .x_upper = data.x_upper,
               .num_nlin_con = 0,
               .con_fun = con_fun,
               .con_deriv = false,
               .control = &control});
}

void evaluate_islands(svddata& d, const_vector_view b) {
  island_sizes(b, view(d.m), view(d.xiotap), view(d.bmns));
  sum_island2(view(d.bmns), view(d.xiotap), view(d.m), d.total_islands);
}

}  // namespace zol
