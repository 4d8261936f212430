// Invariants of the working set and its factors, checked densely: for tests
// after every step, and inside the solver when the build defines
// ZOL_CHECK_WORKING_SET (cmake -DZOL_CHECK_WORKING_SET=ON), so that a broken
// update is caught where it happens. The checks cost O(n^3) and allocate.
#pragma once

#include <string>
#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

#ifdef ZOL_CHECK_WORKING_SET
inline constexpr bool working_set_checks = true;
#else
inline constexpr bool working_set_checks = false;
#endif

// What the check looks at beyond the working set itself; each part is
// skipped when absent.
struct ws_check_data {
  int nrank = 0;                    // rows of r in use
  const_matrix_view r;              // checked upper triangular in rows 1 .. nrank
  const solver_state* state = nullptr;  // t_diag_max, t_diag_min checked when nactive > 0
  vec_view<const int> istate;       // when non-empty: states agree with the working set
  double tol_factor = 10.0;         // tolerance: tol_factor * n * eps * scale
};

// The first invariant that does not hold, as a readable line, or an empty
// string when all hold. With tol = tol_factor * n * eps (eps the library's
// machine precision) and scale the largest Euclidean norm of a working-set
// row (1 when there is none):
//   - counts: 0 <= nactive <= nfree <= n, nz = nfree - nactive, no general
//     row while zy_identity is set, the arrays large enough, var_perm a
//     permutation of 1 .. n, active_list(1 .. nactive) rows of a;
//   - ZY orthogonal: |ZY'ZY - I| <= tol (elementwise);
//   - (rows active_list(1 .. nactive) of a over var_perm(1 .. nfree)) ZY =
//     (0 T) within tol * scale, T reverse-triangular (the elements above the
//     anti-diagonal zero within tol * scale) with a non-zero anti-diagonal;
//   - A_w Z = 0 within tol * scale, with Z from zy_product mode 1 exactly 0
//     on the fixed variables;
//   - r(i, j) = 0 exactly for j < i <= nrank;
//   - t_diag_max and t_diag_min the extremes of |anti-diagonal| within
//     tol relative (nactive > 0);
//   - istate: every general row of the working set has state 1, 2 or 3,
//     every fixed variable a state 1 to 4, every free variable a state <= 0.
std::string working_set_fault(const working_set& ws, const_matrix_view a,
                              const ws_check_data& more = {});

// When working_set_checks is on: checks as above and, on a fault, writes
// " XXX  Working-set check failed after <where>: <fault>" to unit 0 and
// aborts. Does nothing otherwise.
void assert_working_set(std::string_view where, const working_set& ws, const_matrix_view a,
                        const ws_check_data& more = {});

}  // namespace zol
