// LAPACK routines used as an independent reference by the kernel tests
// (Debian liblapack-dev, on the same reference BLAS).
#pragma once

#include <cstddef>

extern "C" {
// Unblocked QR factorisation: A = Q R, Householder vectors below the
// diagonal, scalar factors in tau.
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             int* info);
// QR factorisation with column pivoting by column norms; jpvt returns the
// permutation (jpvt(k) = original index of the column now at k).
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, int* info);
// Norms of a trapezoidal matrix.
double dlantr_(const char* norm, const char* uplo, const char* diag, const int* m, const int* n,
               const double* a, const int* lda, double* work, std::size_t norm_len,
               std::size_t uplo_len, std::size_t diag_len);
}
