// QR factorisation by elementary (Householder) reflections.
//
// Reflection convention. P = I - u u' with u'u = 2, so P = P' = P^-1. It
// acts on a vector (alpha; x) of 1 + n elements and maps it to (beta; 0).
// u = (zeta; z) is stored in two parts: the scalar zeta, and the n-vector z
// in place of x. zeta = 0 stands for P = I; otherwise 1 <= zeta <= sqrt(2).
//
// Factorisation storage. For an m x n matrix A (a view with leading
// dimension lda):
//   - the upper triangle (first min(m, n) rows) of A holds R;
//   - below the diagonal, column k holds z_k of the k-th reflection P_k;
//   - zeta(k) holds zeta_k (0 when P_k is the identity).
// qr_factor: A = Q (R; 0) with Q = P_1 P_2 ... P_n.
// qr_pivoted: A Pc = Q (R; 0), Pc the column interchanges in order.
//
// The three QR routines check their arguments and report through the
// status-code exit (numlib/services/exits.hpp): each bad argument gets an
// advisory naming it, then one record with the count goes to the exit with
// error code -1 and nothing is touched. `ifail` selects on entry what an
// error does and holds the status (0 success, -1 argument error) on return.
#pragma once

#include <string_view>

#include "numlib/linalg/views.hpp"

namespace zol {

// Builds the reflection P with P (alpha; x) = (beta; 0), n = x.size() with
// x's stride. On return alpha holds beta, x holds z and zeta holds zeta.
// No reflection (zeta = 0, alpha and x unchanged) when n < 1, when x = 0,
// or when x is no larger than max(tol, 2^-52 |alpha|). Otherwise
// beta = -sign(alpha) ||(alpha; x)|| (beta = +||x|| when alpha = 0). Every
// vector whose norm is a double gets its reflection, from near the overflow
// threshold down to subnormal elements.
void reflection_gen(double& alpha, vector_view x, double tol, double& zeta);

// QR factorisation without interchanges of the m x n matrix a, m >= n
// (m, n and lda are a's rows, cols and ld). zeta needs n elements. When
// m = n the last column needs no reflection: zeta(n) = 0 and R(n, n) is
// the reduced element as it stands.
// Argument checks (routine QRFACT): m < n (M), n < 0 (N), lda < m (LDA).
void qr_factor(matrix_view a, vector_view zeta, int& ifail);

// B := Q B (trans "N") or Q' B (trans "T" or "C"), for Q held in factored
// form in the m x n matrix a (m >= n) as left by qr_factor. With wheret "S"
// zeta_k comes from zeta(k); with "I" from the diagonal a(k, k), where the
// caller has stored it (zeta is then not read and may be empty). a is
// restored on return. B is the m x ncolb matrix in the first m rows of b
// (ncolb = b.cols(), ldb = b.ld()); work needs ncolb elements.
// Argument checks (routine QRAPPL), in order: trans (TRANS), wheret
// (WHERET), m < n (M), n < 0 (N), lda < m (LDA), ncolb < 0 (NCOLB),
// ldb < m (LDB).
void qr_apply(std::string_view trans, std::string_view wheret, matrix_view a,
              const_vector_view zeta, matrix_view b, vector_view work, int& ifail);

// QR factorisation with column interchanges of the m x n matrix a (m < n
// allowed). At step k the column of largest current norm among k .. n
// (pivot "C"), or of largest current norm relative to its initial norm
// (pivot "S"), is interchanged with column k; ties go to the lowest index.
// perm(k) (k = 1 .. min(m, n)) is the column interchanged with column k at
// step k. zeta needs n elements; when n >= m, zeta(m) = 0, and when m < n,
// zeta(m + 1 .. n) are left as scratch. work needs 2n elements: work(j)
// holds the initial norm of the column now at j and work(n + j) the norm of
// its part not yet reduced.
// Argument checks (routine QRPIVF), in order: pivot (PIVOT), m < 0 (M),
// n < 0 (N), lda < m (LDA).
void qr_pivoted(std::string_view pivot, matrix_view a, vector_view zeta, int_vector_view perm,
                vector_view work, int& ifail);

}  // namespace zol
