// The free-form reader allocates nothing per value: a value's name for
// messages is made only when a message is printed, and an item is a view of
// the line read. Counted with a replaced global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "numlib/services/free_reader.hpp"
#include "numlib/services/stop.hpp"

namespace {
long allocations = 0;  // calls of operator new so far
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zol {
namespace {

// 2000 values of 22 characters (longer than a string keeps without the
// heap), 20 a line, named as the programs name them: the reads take a few
// allocations in all (the line and number buffers growing), not one or more
// a value.
TEST(FreeReaderAllocations, ReadsMakeNoStringPerValue) {
  constexpr int rows = 100;
  constexpr int cols = 20;
  std::string text;
  for (int i = 1; i <= rows; ++i) {
    for (int k = 1; k <= cols; ++k) text += "-1.2345678901234567e-05 ";
    text += "\n";
  }
  std::istringstream in(text);
  free_reader reader(in, "values.inp");
  int wrong = 0;
  const long before = allocations;
  for (int i = 1; i <= rows; ++i) {
    reader.begin_read();
    for (int k = 1; k <= cols; ++k) {
      wrong += reader.read_double(value_name("bmns_coils", k, i)) != -1.2345678901234567e-05;
    }
  }
  const long taken = allocations - before;
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(taken, 10) << "allocations for " << rows * cols << " values";
}

// A name is still made for the message that needs it.
TEST(FreeReaderAllocations, MessagesStillNameTheValue) {
  std::istringstream in("1.5 x\n");
  free_reader reader(in, "values.inp");
  reader.begin_read();
  reader.read_double(value_name("xiotap", 1));
  try {
    reader.read_double(value_name("bmns_coils", 2, 7));
    FAIL() << "expected a stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.message(),
              "values.inp, line 1: expected a number for bmns_coils(2,7), found 'x'");
  }
}

}  // namespace
}  // namespace zol
