// Invariants of the working set and its factors, checked densely: for tests
// after every step, and inside the solver when the build defines
// ZOL_CHECK_WORKING_SET (cmake -DZOL_CHECK_WORKING_SET=ON), so that a broken
// update is caught where it happens. The checks cost O(n^3) and allocate.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

#ifdef ZOL_CHECK_WORKING_SET
inline constexpr bool working_set_checks = true;
#else
inline constexpr bool working_set_checks = false;
#endif

// The part of r below the diagonal of its rows 1 .. nrank, as it stood when
// a routine began. No update of r stores an element there (an element that
// leaves the triangle is held in the rotation vectors until it is removed),
// so that part never changes: it is zero where the solver formed r, and on
// a warm start it is whatever the caller's factor holds there, which the
// solver never reads. The solver makes the copy only when working_set_checks
// is on.
class r_below_diagonal {
 public:
  r_below_diagonal(const_matrix_view r, int nrank);
  // The first element below the diagonal of rows 1 .. nrank that differs,
  // bit for bit, from the copy, as a readable line; an empty string when
  // none does.
  std::string changed(const_matrix_view r) const;

 private:
  int nrank_ = 0;
  std::vector<double> values_;  // by columns, the part below the diagonal
};

// What the check looks at beyond the working set itself; each part is
// skipped when absent.
struct ws_check_data {
  int nrank = 0;                    // rows of r in use
  const_matrix_view r;              // below the diagonal of rows 1 .. nrank: zero, or as r_below
  const solver_state* state = nullptr;  // t_diag_max, t_diag_min checked when nactive > 0
  vec_view<const int> istate;       // when non-empty: states agree with the working set
  const r_below_diagonal* r_below = nullptr;  // when given, r below the diagonal as it holds
  std::span<const int> rows_off_bound{};  // general rows it may hold in state 0, -1, -2
  double tol_factor = 10.0;         // tolerance: tol_factor * n * eps * scale
};

// The first invariant that does not hold, as a readable line, or an empty
// string when all hold. With tol = tol_factor * n * eps (eps the library's
// machine precision), tol_zy = tol (1 + ws.zy_changes) (ZY and T carry the
// rounding of every rotation sequence applied since ZY was the identity)
// and scale the largest Euclidean norm of a working-set row (1 when there
// is none):
//   - counts: 0 <= nactive <= nfree <= n, nz = nfree - nactive, no general
//     row while zy_identity is set, the arrays large enough, var_perm a
//     permutation of 1 .. n, active_list(1 .. nactive) rows of a;
//   - ZY orthogonal: |ZY'ZY - I| <= tol_zy (elementwise);
//   - (rows active_list(1 .. nactive) of a over var_perm(1 .. nfree)) ZY =
//     (0 T) within tol_zy * scale, T reverse-triangular (the elements above
//     the anti-diagonal zero within tol_zy * scale) with a non-zero
//     anti-diagonal;
//   - A_w Z = 0 within tol_zy * scale, with Z from zy_product mode 1
//     exactly 0 on the fixed variables;
//   - below the diagonal of rows 1 .. nrank of r: exactly what r_below
//     holds when it is given, else r(i, j) = 0 exactly for j < i <= nrank;
//   - t_diag_max and t_diag_min the extremes of |anti-diagonal| within
//     tol relative (nactive > 0);
//   - istate: every general row of the working set has state 1, 2 or 3
//     (or 0, -1, -2 when it is one of rows_off_bound), every fixed variable
//     a state 1 to 4, every free variable a state <= 0.
// A warm-started QP takes over the states that the final states of the last
// one gave: a row of the working set that moved off its bound is in state 0,
// one beyond it in state -1 or -2, and the QP keeps such a row in the
// working set (its phase-1 count may turn 0 into -1 or -2 and back) until it
// deletes it. rows_off_bound lists those rows.
std::string working_set_fault(const working_set& ws, const_matrix_view a,
                              const ws_check_data& more = {});

// When working_set_checks is on: checks as above and, on a fault, writes
// " XXX  Working-set check failed after <where>: <fault>" to unit 0 and
// aborts. Does nothing otherwise.
void assert_working_set(std::string_view where, const working_set& ws, const_matrix_view a,
                        const ws_check_data& more = {});

// The invariant of the residual, res = res_rhs - R Q'x in rows 1 .. nrank:
// the largest |res(i) - (res_rhs - R Q'x)(i)| beyond ||R|| x_moved, relative
// to 1 + ||res_rhs(1 .. nrank)|| + ||R|| max(||x||, x_scale), with ||R|| the
// Frobenius norm of the rows in use. The updates of res round relative to
// the largest x they passed through, x_scale (0 when only x itself counts);
// x_moved is how far in all x was moved by moves that res does not follow
// since it was last formed from x: a step puts the variable whose bound it
// hits exactly onto the bound, up to that bound's feasibility tolerance
// away from where the step ended. Allocates; for tests and checking builds.
double residual_error(const working_set& ws, int nrank, const_vector_view res,
                      const_vector_view res_rhs, const_matrix_view r, const_vector_view x,
                      double x_scale = 0.0, double x_moved = 0.0);

// The relative error of the residual that assert_residual lets pass.
inline constexpr double residual_check_tol = 1.0e-10;

// When working_set_checks is on: aborts with " XXX  Working-set check failed
// after <where>: res differs from res_rhs - R Q'x by <error>" when
// residual_error exceeds residual_check_tol. Does nothing otherwise.
void assert_residual(std::string_view where, const working_set& ws, int nrank,
                     const_vector_view res, const_vector_view res_rhs, const_matrix_view r,
                     const_vector_view x, double x_scale, double x_moved);

}  // namespace zol
