// Arrays that zol_nlp_sol and its SQP core allocate for the length of one
// call. Every allocation passes the test-only gate of nlp_sol_internal.hpp;
// none throws. Not part of the callable interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "numlib/linalg/views.hpp"

namespace zol::nlp_internal {

// False when the allocation gate (scoped_alloc_gate) is set and refuses a
// request of `elements` elements; true otherwise.
bool alloc_permitted(long long elements);

// An array of T, zero-filled when allocated. allocate fails (returns false)
// when the memory is not available, when the gate refuses the request, or
// when the length does not fit the 32-bit positions of the work arrays.
template <class T>
class gated_array {
 public:
  bool allocate(long long count) {
    data_.reset();
    size_ = 0;
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) return false;
    if (!alloc_permitted(count)) return false;
    data_.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]());
    if (data_ == nullptr) return false;
    size_ = static_cast<int>(count);
    return true;
  }
  T* data() const { return data_.get(); }
  int size() const { return size_; }
  vec_view<T> vec() const { return {data_.get(), size_}; }
  // Elements first .. first + count - 1 (1-based) as a vector.
  vec_view<T> vec(int first, int count) const { return {data_.get() + (first - 1), count}; }
  // The array as a rows x cols matrix with leading dimension max(1, rows).
  mat_view<T> mat(int rows, int cols) const {
    return {data_.get(), rows, cols, std::max(1, rows)};
  }

 private:
  std::unique_ptr<T[]> data_;
  int size_ = 0;
};

}  // namespace zol::nlp_internal
