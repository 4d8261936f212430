#include "numlib/linalg/views.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zol {
namespace {

TEST(Views, ElementsSubViewsAndAddresses) {
  std::vector<double> store = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const matrix_view a(store.data(), 3, 3, 4);  // rows 1-3 of a 4 x 3 array
  EXPECT_EQ(a(2, 3), 10.0);
  EXPECT_EQ(a.col(2)(3), 7.0);
  EXPECT_EQ(a.row(3)(2), 7.0);
  EXPECT_EQ(a.row(3).inc(), 4);
  EXPECT_EQ(a.col(3, 2, 2)(1), 10.0);
  EXPECT_EQ(a.block(2, 2, 2, 2)(2, 2), 11.0);
  EXPECT_EQ(a.ptr(4, 3), store.data() + 11);  // one past the rows of column 3
  const vector_view v(store.data(), 4, 3);
  EXPECT_EQ(v(4), 10.0);
  EXPECT_EQ(v.sub(2, 2)(2), 7.0);
  EXPECT_EQ(v.ptr(5), store.data() + 12);
}

// Views of empty storage (an empty std::vector's data() is null) hand out
// null addresses only: a matrix without rows still has columns, and taking
// one of them computes no offset from the null pointer.
TEST(Views, EmptyStorageGivesNullAddressesOnly) {
  std::vector<double> empty;
  const matrix_view no_rows(empty.data(), 0, 3, 1);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(no_rows.col(j).data(), nullptr) << j;
    EXPECT_EQ(no_rows.col(j).size(), 0) << j;
    EXPECT_EQ(no_rows.ptr(1, j), nullptr) << j;
  }
  EXPECT_EQ(no_rows.block(1, 2, 0, 2).data(), nullptr);
  EXPECT_EQ(no_rows.row(1).data(), nullptr);
  const vector_view none(empty.data(), 0);
  EXPECT_EQ(none.ptr(1), nullptr);
  EXPECT_EQ(none.sub(1, 0).data(), nullptr);
}

}  // namespace
}  // namespace zol
