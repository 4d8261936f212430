/*
 * Scatters the working-set multipliers into a full multiplier vector, computes every constraint's
 * value at x and resets each state against its bounds. The scatter runs before the state pass, so
 * a state that drops to 0 keeps the multiplier placed for it.
 */
#include "numlib/qp/final_multipliers.hpp"

#include <cassert>

#include "numlib/linalg/blas.hpp"
#include "numlib/linalg/utilities.hpp"

namespace zol {

void final_multipliers(int nfree, int num_lin_con, int nactive, int_vector_view istate,
                       vec_view<const int> active_list, vec_view<const int> var_perm,
                       const_matrix_view a, const_vector_view bl, const_vector_view bu,
                       double inf_bound, const_vector_view con_f, vector_view clamda,
                       const_vector_view feas_tol, vector_view con_values,
                       const_vector_view ws_mult, const_vector_view x) {
  const int n = x.size();
  const int ntot = istate.size();
  assert(clamda.size() >= ntot && con_values.size() >= ntot && feas_tol.size() >= ntot);

  // 1. The working-set multipliers into their constraints' places.
  real_fill(clamda.sub(1, ntot), 0.0);
  for (int i = 1; i <= nactive + n - nfree; ++i) {
    // The first nactive entries are general rows, stored after the n variables. The rest take
    // var_perm(nfree + 1 .. n): with n = 5, nfree = 3 and nactive = 2, i = 3 reads var_perm(4).
    const int index = i <= nactive ? n + active_list(i) : var_perm(nfree - nactive + i);
    clamda(index) = ws_mult(i);
  }

  // 2. Values and final states.
  for (int j = 1; j <= ntot; ++j) {
    double v;
    if (j <= n) {
      v = x(j);
    } else if (j <= n + num_lin_con) {
      const vec_view<const double> row = a.row(j - n);
      v = blas::ddot(n, row.data(), row.inc(), x.data(), x.inc());
    } else {
      v = con_f(j - n - num_lin_con);
    }
    con_values(j) = v;
    const double t = feas_tol(j);
    const double lo = v - bl(j);
    const double up = bu(j) - v;
    const bool lower_finite = bl(j) > -inf_bound;
    const bool upper_finite = bu(j) < inf_bound;
    // The negated tests make a NaN value count as violated. The upper test comes second, so it
    // overrides -2.
    int state = lower_finite && !(lo >= -t) ? -2 : istate(j);
    if (upper_finite && !(up >= -t)) state = -1;
    if (state == 1 && !(lo <= t)) state = 0;
    if (state == 2 && !(up <= t)) state = 0;
    istate(j) = state;
  }
}

}  // namespace zol
