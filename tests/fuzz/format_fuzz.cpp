// libFuzzer harness of the format routines fmt_e, fmt_f, fmt_i and
// fmt_free.
//
// The input gives a double (8 bytes, any bit pattern), a width and a decimal
// count (2 bytes each, from -8 and -4 up to about 1300) and an exponent digit
// count (1 byte, from -2 to 37). Checked:
//   - a negative count is refused by a stop with the library's status (1),
//     any other counts are accepted;
//   - the field has exactly the width asked for;
//   - a field of asterisks means the value's text is longer than the width;
//   - a written number reads back within half a unit of its last digit, and
//     as the same double when it has 17 or more significant digits;
//   - the free-form rendering of a finite double reads back bit for bit.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using zol::fuzz::require;

template <class T>
T take(const std::uint8_t*& data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  data += sizeof value;
  return value;
}

// Calls `format`; true when it returned, false when it refused its
// arguments with the library's stop.
bool formatted(const std::function<std::string()>& format, std::string& field) {
  zol::unit_capture advisories(0);
  try {
    field = format();
    return true;
  } catch (const zol::program_stop& stop) {
    require(stop.status() == zol::exit_library_stop, "a refusal that is not a library stop");
    require(!advisories.text().empty(), "a refusal without an advisory");
    return false;
  }
}

bool all_stars(const std::string& field) {
  return field.find_first_not_of('*') == std::string::npos;
}

std::string trimmed(const std::string& field) {
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? "" : field.substr(first);
}

// `text`, a number in the Fortran forms the routines write ("1.5-100" for
// 1.5E-100), as a long double: wide enough that a value rounded up past the
// largest double still reads.
long double wide_value(std::string text) {
  if (text.find('E') == std::string::npos) {
    const std::size_t sign = text.find_last_of("+-");
    if (sign != std::string::npos && sign > 0) text.insert(sign, "E");
  }
  return std::strtold(text.c_str(), nullptr);
}

// The written number `text` of `value` is `value` rounded to a unit of
// 10^unit_exponent: it lies within half a unit of it (and the rounding of
// the long double read).
void check_rounding(double value, const std::string& text, long unit_exponent) {
  const long double back = wide_value(text);
  const long double unit = std::pow(10.0L, static_cast<long double>(unit_exponent));
  const long double error = std::fabs(back - static_cast<long double>(value));
  const long double ulp = std::fabs(std::nextafter(back, HUGE_VALL) - back);
  require(error <= 0.5L * unit * (1.0L + 1e-12L) + ulp,
          text + " is not the value rounded to its last digit");
}

void check_e(double value, int width, int decimals, int exp_digits) {
  std::string field;
  if (!formatted([&] { return zol::fmt_e(value, width, decimals, exp_digits); }, field)) {
    require(width < 0 || decimals < 0 || exp_digits < 0, "fmt_e refused counts that are valid");
    return;
  }
  require(width >= 0 && decimals >= 0 && exp_digits >= 0, "fmt_e accepted a negative count");
  require(field.size() == static_cast<std::size_t>(width), "fmt_e: a field of another width");
  if (!std::isfinite(value)) return;
  if (all_stars(field)) {
    // Wide enough for any exponent of four characters or exp_digits digits.
    const std::string wide = zol::fmt_e(value, decimals + exp_digits + 8, decimals, exp_digits);
    if (all_stars(wide)) {
      require(exp_digits == 1 || exp_digits == 2, "fmt_e: asterisks for a value that fits");
    } else {
      require(trimmed(wide).size() > static_cast<std::size_t>(width),
              "fmt_e: asterisks for a value that fits");
    }
    return;
  }
  const std::string text = trimmed(field);
  // The exponent: after E, or the signed three digits that replace it.
  const std::size_t e = text.find('E');
  const std::size_t exp_at = e != std::string::npos ? e + 1 : text.find_last_of("+-");
  const long exponent = std::stol(text.substr(exp_at));
  require(value == 0.0 || text[std::signbit(value) ? 1 : 0] != '0', "fmt_e: a leading zero");
  check_rounding(value, text, exponent - decimals);
  if (decimals >= 16) {
    require(zol::fuzz::same_bits(zol::fuzz::read_back(text), value),
            "fmt_e: 17 significant digits do not read back bit for bit: " + text);
  }
}

void check_f(double value, int width, int decimals) {
  std::string field;
  if (!formatted([&] { return zol::fmt_f(value, width, decimals); }, field)) {
    require(width < 0 || decimals < 0, "fmt_f refused counts that are valid");
    return;
  }
  require(width >= 0 && decimals >= 0, "fmt_f accepted a negative count");
  require(field.size() == static_cast<std::size_t>(width), "fmt_f: a field of another width");
  if (!std::isfinite(value)) return;
  if (all_stars(field)) {
    const std::string wide = zol::fmt_f(value, decimals + 320, decimals);
    require(trimmed(wide).size() > static_cast<std::size_t>(width),
            "fmt_f: asterisks for a value that fits");
    return;
  }
  check_rounding(value, trimmed(field), -static_cast<long>(decimals));
}

void check_i(long long value, int width) {
  std::string field;
  if (!formatted([&] { return zol::fmt_i(value, width); }, field)) {
    require(width < 0, "fmt_i refused a valid width");
    return;
  }
  require(field.size() == static_cast<std::size_t>(width), "fmt_i: a field of another width");
  const std::string digits = std::to_string(value);
  if (all_stars(field)) {
    require(digits.size() > static_cast<std::size_t>(width),
            "fmt_i: asterisks for a value that fits");
  } else {
    require(trimmed(field) == digits, "fmt_i: not the integer's digits");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return 0;
  const double value = take<double>(data);
  const int width = static_cast<int>(take<std::uint16_t>(data) % 1310) - 8;
  const int decimals = static_cast<int>(take<std::uint16_t>(data) % 1310) - 4;
  const int exp_digits = static_cast<int>(take<std::uint8_t>(data) % 40) - 2;

  check_e(value, width, decimals, exp_digits);
  check_f(value, width, decimals);
  check_i(std::bit_cast<long long>(value), width);
  if (std::isfinite(value)) {
    const std::string text = zol::fmt_free(value);
    require(zol::fuzz::same_bits(zol::fuzz::read_back(text), value),
            "fmt_free: " + text + " does not read back bit for bit");
  }
  return 0;
}
