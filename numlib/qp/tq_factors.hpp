// Operations on the TQ factorisation of the working set: products with Q
// under the variable permutation, the initial triangular factor r, solves
// with T, an interchange of two columns of r and a rank-one update of r.
// Layouts: numlib/qp/working_set.hpp. None of these routines reports an
// error; their callers guarantee the sizes (checked by assertions in debug
// and sanitizer builds).
#pragma once

#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// v := a product of v with part of Q = P' diag(ZY, I) or of Q', by mode.
// n, nz, nfree, zy_identity, var_perm and zy come from ws; v and work have
// n elements. The columns of ZY taken part are c1 .. c2: c1 = nz + 1 for
// modes 2, 5 and 7, else 1; c2 = nz for modes 1 and 4, else nfree. Nothing
// is multiplied when c2 < c1.
//   mode  product                          columns  entries nfree + 1 .. n
//   1     v := Q v (v in the Q basis)      Z        result 0 on the fixed variables
//   2     v := Q v                         Y        carried over from v
//   3     v := Q v                         Z and Y  carried over from v
//   4     v := Q' v, result in c1 .. c2    Z        left unchanged
//   5     as 4                             Y        set to the gathered fixed part
//   6     as 4                             Z and Y  set to the gathered fixed part
//   7     as 4                             Y        left unchanged
//   8     as 4                             Z and Y  left unchanged
// Modes 1 to 3 read v as coefficients on the columns of ZY (entries
// 1 .. nfree) and the fixed part in var_perm order (entries nfree + 1 .. n),
// and return v over the variables. Modes 4 to 8 read v over the variables
// and return the Q basis in entries c1 .. c2 (and the fixed part for 5, 6);
// every other entry keeps its input value. Uses: 1 forms p = Z pz, 2 and 3
// multiply by Y or by all of Q, 6 turns gradients into the Q basis, 8 a
// constraint row that enters the working set.
void zy_product(int mode, const working_set& ws, vector_view v, vector_view work);

// Brings r (n columns, ld ldr) to a new basis and back to triangular form.
// Only the first letter of `option` is tested, in upper case only:
//   "H": every row i of the upper triangle (n x n) is multiplied by Q
//        (r := r Q', with all of Q, Z and Y), then r is factorised by
//        qr_factor; R'R becomes Q R'R Q'. r needs n rows.
//   "P": when ZY is held explicitly, rows 1 .. nrow (nrow = min(nrowr,
//        nfree)) over the free variables are multiplied by ZY'
//        (r := r diag(ZY', I)), the leading nrow x nrow block is factorised
//        and its orthogonal factor applied to rows 1 .. nrow of columns
//        nrow + 1 .. n.
// Any other letter, or "P" with zy_identity set, transforms nothing. In
// every case the strictly lower triangle r(j + 1 .. n, j) is zeroed at the
// end (r needs n rows). work and work2 have n elements (work2 receives the
// Householder scalars).
void initial_r(std::string_view option, const working_set& ws, int nrowr, matrix_view r,
               vector_view work, vector_view work2);

// b := T^-1 b (mode 1) or T^-T b (any other mode), for the reverse-
// triangular t of order nactive = t.rows() = t.cols() = b.size(), as given
// by working_set::t_block(). Divides by the anti-diagonal without a test.
void t_solve(int mode, const_matrix_view t, vector_view b);

// Interchanges columns j1 < j2 of r (n = r.cols(), nrank rows in use) and
// makes r upper triangular again by rotations from the left, applied also to
// the rows of comp (n rows, ncomp = comp.cols() columns). c and s (n each)
// carry the rotations. With min(nrank, j2) <= j1 only rows 1 .. min(j1,
// nrank) of the two columns are interchanged.
void r_swap_cols(int nrank, int j1, int j2, matrix_view r, matrix_view comp, vector_view c,
                 vector_view s);

// r := the upper-triangular factor of r + u w' (n = r.cols(), nrank rows in
// use), the same row rotations applied to comp (n rows, ncomp columns).
// lenu = u.size() and lenw = w.size(): u has its non-zeros in 1 .. k with
// k = min(nrank, lenu), w in 1 .. lenw; rows beyond k are unchanged. u is
// overwritten (tangents, and u(k) = +-||u(1 .. k)||). Nothing when nrank < 1.
void r_rank1_update(int nrank, matrix_view r, matrix_view comp, vector_view u,
                    const_vector_view w, vector_view c, vector_view s);

}  // namespace zol
