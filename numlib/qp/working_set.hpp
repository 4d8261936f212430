// The working set of the QP solver and the layouts of its factors.
//
// The solver never forms the matrix of its working set. It holds a TQ
// factorisation: the rows of the general constraints in the working set,
// restricted to the free variables, times an orthogonal matrix Q = (Z Y)
// give (0 T) with T reverse-triangular; the variables fixed on a bound are
// moved to the end of a permutation and drop out. The objective's quadratic
// part is held as an upper-triangular factor r in the same basis. Every
// routine of the QP solver, and the SQP solver, follows the layouts below.
//
// Sizes. n variables; nfree of them free, n - nfree fixed on a bound (the
// "nfixed" variables); nactive general constraints in the working set;
// nz = nfree - nactive columns of Z; nrank rows of r in use. At all times
// nfixed + nactive <= n, that is nactive <= nfree.
//
// active_list (integers, at least nactive): the row numbers (1 .. the number
//   of general constraints, n not added) of the general constraints in the
//   working set, in the order in which they entered. Entry i belongs to row
//   i of T. Entries beyond nactive are not part of the working set.
//
// var_perm (integers, n): a permutation of 1 .. n. Positions 1 .. nfree hold
//   the free variables, positions nfree + 1 .. n the fixed ones, position
//   nfree + k the k-th fixed variable. The working-set order used for
//   multipliers is: the general rows in active_list order, then the fixed
//   variables in var_perm order, so that working-set position nactive + k is
//   the variable var_perm(nfree + k) (= var_perm(nz + position)).
//   Gathering: for a vector v over the variables, (P v)(k) = v(var_perm(k));
//   scattering is the inverse.
//
// zy (ldzy rows, at least nfree columns): the orthogonal matrix ZY of order
//   nfree in zy(1 .. nfree, 1 .. nfree), acting on the free variables in
//   var_perm order. Columns 1 .. nz form Z, a basis of the null space of the
//   working-set rows; columns nz + 1 .. nfree form Y. On all n variables
//   Q = P' diag(ZY, I): the fixed variables are their own basis vectors.
//
// zy_identity: set while ZY is the identity. Then zy is neither read nor
//   written and every product with ZY is a copy. It is set at a cold start
//   and cleared, with ZY written out as the identity, when the first general
//   constraint enters the working set (qp_add); nothing sets it again
//   during a solve. While it is set there is no general row in the working
//   set.
//
// t (ldt rows, ncolt columns): the factor T of order nactive, kept in rows
//   1 .. nactive and columns nz + 1 .. nfree of the array, so that
//     (working-set rows over the free variables, in var_perm order) ZY = (0 T).
//   T is reverse (lower) triangular: with j = 1 .. nactive the column inside
//   the block (array column nz + j), T(i, j) can be non-zero only when
//   i + j >= nactive + 1. Row 1 holds one element, the last row is full; the
//   anti-diagonal element of row i is in array column nz + nactive - i + 1.
//   Array elements above the anti-diagonal are never read and may hold stale
//   values. t_diag_max and t_diag_min of solver_state are the largest and
//   smallest |anti-diagonal element| ("Cond T" is their ratio).
//
// r (ldr rows, n columns): upper-triangular factor of the objective's
//   quadratic part in the Q basis (columns in the order of Q's columns, Z
//   first). Only the leading nrank rows are in use; the strictly lower part
//   is never read or written: it is zero where the solver forms r, and holds
//   whatever a caller's factor of a warm start holds there. Routines take r
//   as a view whose leading dimension is ldr.
//
// gq (n rows, ngq columns): vectors held in the Q basis (Q' times a
//   gradient); entries 1 .. nz of the first column are the reduced gradient.
//   ngq (0, 1 or 2) is the view's column count.
//
// res (n rows, ncomp columns): vectors that move with the rows of r (the
//   least-squares residual and its right-hand side); ncomp is the view's
//   column count. The QP solver passes adjacent n-vectors as one n x 2 view.
//
// c, s (n each): caller-owned work vectors that carry the cosines and sines
//   of a rotation sequence between the rotation kernels
//   (numlib/linalg/rotations.hpp, whose sign and storage conventions hold).
#pragma once

#include <cassert>

#include "numlib/linalg/views.hpp"

namespace zol {

// The working set and its factors T and ZY: the counts that change as
// constraints enter and leave, and views of the caller's arrays. n is the
// length of var_perm; ldt, ncolt and ldzy are those of the views t and zy.
struct working_set {
  int nactive = 0;             // general constraints in the working set (rows of T)
  int nfree = 0;               // free variables (order of ZY)
  int nz = 0;                  // columns of Z: nfree - nactive
  bool zy_identity = true;     // ZY is the identity; zy is not referenced
  int_vector_view active_list;  // rows of A in the working set, in order of entry
  int_vector_view var_perm;     // the variables: free ones first, then the fixed ones
  matrix_view t;                // ldt x ncolt; T in rows 1..nactive, columns nz+1..nfree
  matrix_view zy;               // ldzy x (>= n); ZY in rows and columns 1..nfree
  int zy_changes = 0;           // rotation sequences applied to ZY since it was the identity

  // Number of variables.
  int n() const { return var_perm.size(); }
  // Variables fixed on a bound.
  int nfixed() const { return n() - nfree; }
  // The block of T: nactive x nactive, from array column nz + 1.
  matrix_view t_block() const { return t.block(1, nz + 1, nactive, nactive); }
  // ZY: nfree x nfree.
  matrix_view zy_block() const { return zy.block(1, 1, nfree, nfree); }
  // The anti-diagonal of T, T(nactive - j + 1, nz + j) for j = 1 .. nactive
  // (from the last row up), as a strided view of the array.
  vector_view t_anti_diagonal() const {
    if (nactive == 0) return {t.data(), 0, 1};
    return {t.ptr(nactive, nz + 1), nactive, nactive > 1 ? t.ld() - 1 : 1};
  }
  // The counts agree with each other and with the arrays.
  bool counts_consistent() const {
    return nactive >= 0 && nactive <= nfree && nfree <= n() && nz == nfree - nactive &&
           (!zy_identity || nactive == 0) && active_list.size() >= nactive &&
           (nactive == 0 || (t.rows() >= nactive && t.cols() >= nfree)) &&
           (zy_identity || (zy.rows() >= nfree && zy.cols() >= nfree));
  }
};

}  // namespace zol
