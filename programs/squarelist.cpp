// squarelist: prints the squares of 1 ... 5 as one free-form record.
#include <array>

#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"

namespace {

void squarelist() {
  const std::array<double, 5> a{1.0, 2.0, 3.0, 4.0, 5.0};
  const std::array<double, 5> b = a;
  const std::array<double, 5> c = a;
  std::array<double, 5> d{};
  // Both factors are copies of a, so d becomes 1, 4, 9, 16, 25.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = c[i] * b[i];
  // Writes all five squares on unit 6 as one line.
  zol::emit(6, zol::free_line(d));
}

}  // namespace

int main() { return zol::run_program("squarelist", squarelist); }
