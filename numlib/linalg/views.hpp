// Column-major matrix views and strided vector views with 1-based access.
//
// The kernels and solvers count rows and columns from 1, as the algorithms
// they implement do: A(i, j) is element i + (j - 1) * ld of the storage.
// Pointers handed to the BLAS, and sub-blocks, are taken from a view.
//
// A view of empty storage (a null data pointer, as an empty std::vector
// gives) has only null addresses: its columns, rows and sub-blocks are null
// views again, so that no address is ever computed from a null pointer.
#pragma once

#include <cassert>
#include <cstddef>

namespace zol {

// A vector of n elements spaced `inc` apart (inc >= 1), element i at
// data[(i - 1) * inc].
template <class T>
class vec_view {
 public:
  vec_view() = default;
  vec_view(T* data, int n, int inc = 1) : data_(data), n_(n), inc_(inc) {}
  // A const view of a mutable one.
  template <class U>
  vec_view(const vec_view<U>& other)  // NOLINT: implicit by design
      : data_(other.data()), n_(other.size()), inc_(other.inc()) {}

  T& operator()(int i) const {
    assert(i >= 1 && i <= n_);
    return data_[static_cast<std::ptrdiff_t>(i - 1) * inc_];
  }
  // Address of element i (i may be n + 1 for an empty tail); null for a
  // view of empty storage.
  T* ptr(int i = 1) const {
    if (data_ == nullptr) return nullptr;
    return data_ + static_cast<std::ptrdiff_t>(i - 1) * inc_;
  }
  // Elements first .. first + count - 1.
  vec_view sub(int first, int count) const { return {ptr(first), count, inc_}; }

  T* data() const { return data_; }
  int size() const { return n_; }
  int inc() const { return inc_; }

 private:
  T* data_ = nullptr;
  int n_ = 0;
  int inc_ = 1;
};

// A rows x cols matrix stored by columns with leading dimension ld >= rows.
template <class T>
class mat_view {
 public:
  mat_view() = default;
  mat_view(T* data, int rows, int cols, int ld)
      : data_(data), rows_(rows), cols_(cols), ld_(ld) {}
  template <class U>
  mat_view(const mat_view<U>& other)  // NOLINT: implicit by design
      : data_(other.data()), rows_(other.rows()), cols_(other.cols()), ld_(other.ld()) {}

  T& operator()(int i, int j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return data_[offset(i, j)];
  }
  // Address of element (i, j); also valid one past a border for empty
  // blocks. Null for a view of empty storage.
  T* ptr(int i, int j) const {
    if (data_ == nullptr) return nullptr;
    return data_ + offset(i, j);
  }

  // Column j and row i as vector views.
  vec_view<T> col(int j) const { return {ptr(1, j), rows_, 1}; }
  vec_view<T> row(int i) const { return {ptr(i, 1), cols_, ld_}; }
  // Part of column j: rows first .. first + count - 1.
  vec_view<T> col(int j, int first, int count) const { return {ptr(first, j), count, 1}; }
  // The block of m x n elements whose top-left element is (i, j).
  mat_view block(int i, int j, int m, int n) const { return {ptr(i, j), m, n, ld_}; }

  T* data() const { return data_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int ld() const { return ld_; }

 private:
  std::ptrdiff_t offset(int i, int j) const {
    return static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld_;
  }
  T* data_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
  int ld_ = 1;
};

using vector_view = vec_view<double>;
using const_vector_view = vec_view<const double>;
using matrix_view = mat_view<double>;
using const_matrix_view = mat_view<const double>;
using int_vector_view = vec_view<int>;

}  // namespace zol
