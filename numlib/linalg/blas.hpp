// Thin typed wrappers over the Fortran-callable BLAS (reference libblas).
// Each Fortran symbol is declared once; arguments are passed by reference as
// the Fortran interface requires. Character arguments carry a hidden length.
#pragma once

#include <cstddef>

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y,
            const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, std::size_t trans_len);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx,
           const double* y, const int* incy, double* a, const int* lda);
void dtrmv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, std::size_t uplo_len,
            std::size_t trans_len, std::size_t diag_len);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, std::size_t uplo_len,
            std::size_t trans_len, std::size_t diag_len);
}

namespace zol::blas {

// x'y over n elements.
inline double ddot(int n, const double* x, int incx, const double* y, int incy) {
  return ddot_(&n, x, &incx, y, &incy);
}
// y := alpha x + y.
inline void daxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
  daxpy_(&n, &alpha, x, &incx, y, &incy);
}
// x := alpha x.
inline void dscal(int n, double alpha, double* x, int incx) { dscal_(&n, &alpha, x, &incx); }
// y := x.
inline void dcopy(int n, const double* x, int incx, double* y, int incy) {
  dcopy_(&n, x, &incx, y, &incy);
}
// x <-> y.
inline void dswap(int n, double* x, int incx, double* y, int incy) {
  dswap_(&n, x, &incx, y, &incy);
}
// Euclidean norm of x.
inline double dnrm2(int n, const double* x, int incx) { return dnrm2_(&n, x, &incx); }
// 1-based index of the first element of largest |x_i| (0 when n < 1).
inline int idamax(int n, const double* x, int incx) { return idamax_(&n, x, &incx); }
// y := alpha op(A) x + beta y, op chosen by trans ('N' or 'T'); A is m x n.
inline void dgemv(char trans, int m, int n, double alpha, const double* a, int lda,
                  const double* x, int incx, double beta, double* y, int incy) {
  dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
// A := alpha x y' + A; A is m x n.
inline void dger(int m, int n, double alpha, const double* x, int incx, const double* y,
                 int incy, double* a, int lda) {
  dger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
// x := op(A) x for triangular A (uplo 'U'/'L', trans 'N'/'T', diag 'N'/'U').
inline void dtrmv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x,
                  int incx) {
  dtrmv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
// x := op(A)^-1 x for triangular A.
inline void dtrsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x,
                  int incx) {
  dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}

}  // namespace zol::blas
