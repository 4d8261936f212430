// libFuzzer harness of the free-form reader.
//
// The first byte of the input says how many of the next bytes (1 to 16) are
// read operations: start a read, an integer, a number, a label, skip a line.
// They are applied in turn, over and over, to the rest of the input as the
// text of a file, until the reader stops the run (the text always ends).
// Checked on the way:
//   - a number read is never NaN or infinite, and its free-form rendering
//     reads back as the same double, bit for bit;
//   - an integer's decimal text reads back as the same integer;
//   - a label has 16 characters;
//   - the only stop is an input error (status 2) with a one-line message.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "numlib/services/format.hpp"
#include "numlib/services/free_reader.hpp"
#include "numlib/services/stop.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using zol::fuzz::require;

enum read_op { start_read, read_int, read_double, read_label, skip_line, op_count };

void check_number(double v) {
  require(std::isfinite(v), "a number read is NaN or infinite");
  const std::string text = zol::fmt_free(v);
  require(zol::fuzz::same_bits(zol::fuzz::read_back(text), v),
          "the free-form rendering " + text + " does not read back bit for bit");
}

void check_integer(std::int32_t v) {
  try {
    std::istringstream in(std::to_string(v));
    zol::free_reader reader(in, "read back");
    reader.begin_read();
    require(reader.read_int("the value") == v, "an integer does not read back");
  } catch (const zol::program_stop&) {
    require(false, "an integer's text does not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n_ops = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
  const std::uint8_t* ops = data + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1 + n_ops), size - 1 - n_ops);

  std::istringstream in(text);
  zol::free_reader reader(in, "fuzz.inp");
  // Reads that only start a read take nothing: the steps are bounded.
  const std::size_t max_steps = 4 * text.size() + 64;
  try {
    for (std::size_t step = 0; step < max_steps; ++step) {
      switch (ops[step % n_ops] % op_count) {
        case start_read:
          reader.begin_read();
          break;
        case read_int:
          check_integer(reader.read_int("an integer"));
          break;
        case read_double:
          check_number(reader.read_double("a number"));
          break;
        case read_label:
          require(reader.read_label("a label").size() == 16, "a label is not 16 characters");
          break;
        case skip_line:
          reader.skip_line();
          break;
      }
    }
  } catch (const zol::program_stop& stop) {
    require(stop.status() == zol::exit_bad_input, "a reader stop that is not an input error");
    zol::fuzz::require_one_line_message(stop.message());
  }
  return 0;
}
