#include "numlib/services/format.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"

namespace zol {
namespace {

struct e_case {
  double value;
  int width, decimals, exp_digits;
  const char* expected;
};

TEST(FormatE, FieldsAndExponents) {
  const double inf = std::numeric_limits<double>::infinity();
  const e_case cases[] = {
      {1.0, 23, 15, 3, " 1.000000000000000E+000"},
      {-2.5e-7, 23, 15, 3, "-2.500000000000000E-007"},
      {1.0e300, 23, 15, 3, " 1.000000000000000E+300"},
      {0.0, 15, 6, 0, "   0.000000E+00"},
      {-0.0, 15, 6, 0, "  -0.000000E+00"},
      {1.2345676e-5, 15, 6, 0, "   1.234568E-05"},  // rounds to nearest
      {9.9999996e4, 15, 6, 0, "   1.000000E+05"},  // rounding carries into the exponent
      {-1.5e-100, 15, 6, 0, "  -1.500000-100"},    // three digits replace the letter
      {1.0e-310, 15, 6, 0, "   1.000000-310"},     // subnormal
      {2.0e100, 21, 12, 0, "   2.000000000000+100"},
      {-3.25, 21, 12, 0, "  -3.250000000000E+00"},
      {1.0e5, 8, 6, 0, "********"},              // does not fit
      {1.0e100, 23, 15, 2, "***********************"},
      {std::nan(""), 15, 6, 0, "            NaN"},
      {-inf, 15, 6, 0, "      -Infinity"},
      {inf, 4, 2, 0, " Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_e(c.value, c.width, c.decimals, c.exp_digits), c.expected) << c.value;
  }
  EXPECT_EQ(fmt_report_real(1.0), " 1.000000000000000E+000");
}

// Expected fields written out by hand from the rule: fixed with digits - k
// decimals and four blanks when 0.1 <= |v| < 10^digits after rounding to
// `digits` significant digits, else one digit before the point.
TEST(FormatG, FixedInsideTheDecadesElseScientific) {
  const struct {
    double value;
    int width, digits;
    const char* expected;
  } cases[] = {
      {1.0, 14, 6, "   1.00000    "},
      {0.0, 14, 6, "   0.00000E+00"},      // zero is below 0.1
      {-1.0, 12, 4, "  -1.000    "},
      {3.0, 12, 4, "   3.000    "},
      {0.1, 14, 6, "  0.100000    "},      // k = 0: all six digits after the point
      {0.09999996, 14, 6, "  0.100000    "}, // rounds up into the fixed range
      {0.09999994, 14, 6, "   9.99999E-02"},
      {999999.4, 14, 6, "   999999.    "},   // k = digits: no decimals
      {999999.6, 14, 6, "   1.00000E+06"},   // rounds up out of the fixed range
      {-123.456, 12, 4, "  -123.5    "},
      {1.0e20, 14, 6, "   1.00000E+20"},
      {-2.5e-7, 12, 4, "  -2.500E-07"},
      {1.5e-100, 14, 6, "   1.50000-100"},   // a three-digit exponent replaces the E
      {2.5, 16, 7, "    2.500000    "},
      {-100000.0, 8, 6, "********"},         // fixed form too wide for the field
      {1.0, 3, 6, "***"},                    // no room even for the four blanks
      {1.0e-5, 6, 6, "******"},              // scientific form too wide
      {std::nan(""), 14, 6, "           NaN"},
      {-std::numeric_limits<double>::infinity(), 12, 4, "   -Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_g(c.value, c.width, c.digits), c.expected) << c.value;
  }
}

// The decimal digits of 1e-100 and 0.1 as doubles, exact (from the
// doubles' binary values): 281 and 55 digits after the point.
const std::string exact_1e_minus_100 =
    "1.00000000000000001999189980260288361964776078853415942018260300593659569925554346761767"
    "628861329298958274607481091185079852827053974965402226843604196126360835628314127871794"
    "272492894246908066589163059300043457860230145025079449986855914338755579873208034769049"
    "845635890960693359375";
const std::string exact_0_1 = "0.1000000000000000055511151231257827021181583404541015625";

// Many decimals: the digits are the double's exact value correctly rounded,
// then zeros; the exponent stays whole however long the mantissa is.
TEST(FormatE, AnyNumberOfDecimals) {
  const e_case cases[] = {
      {1.0e-100, 62, 56, 0, "1.00000000000000001999189980260288361964776078853415942018-100"},
      {1.0e-100, 63, 57, 0, "1.000000000000000019991899802602883619647760788534159420183-100"},
      {1.0e-100, 66, 60, 0,
       "1.000000000000000019991899802602883619647760788534159420182603-100"},
      {-1.0e-100, 68, 61, 0,
       "-1.0000000000000000199918998026028836196477607885341594201826030-100"},
      {1.0e-100, 69, 61, 3,
       " 1.0000000000000000199918998026028836196477607885341594201826030E-100"},
      {1.0e5, 6, 0, 0, "1.E+05"},
      {-2.75, 9, 0, 3, " -3.E+000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_e(c.value, c.width, c.decimals, c.exp_digits), c.expected)
        << c.decimals << " decimals";
  }
  // Past the exact digits (and past any double's 767 significant digits)
  // only zeros follow.
  for (const int decimals : {281, 300, 767, 800, 801, 1000}) {
    const std::string mantissa =
        exact_1e_minus_100 + std::string(static_cast<std::size_t>(decimals - 281), '0');
    EXPECT_EQ(fmt_e(1.0e-100, decimals + 6, decimals), mantissa + "-100") << decimals;
    const std::string tenth = "1." + exact_0_1.substr(3) +
                              std::string(static_cast<std::size_t>(decimals - 54), '0');
    EXPECT_EQ(fmt_e(0.1, decimals + 8, decimals), "  " + tenth + "E-01") << decimals;
  }
  // Decimals that cannot fit give asterisks at once, whatever their count.
  EXPECT_EQ(fmt_e(1.0, 10, INT_MAX), "**********");
  EXPECT_EQ(fmt_e(1.0, 10, 4, INT_MAX), "**********");
}

// Every field has exactly the width asked for: it holds the value exactly
// when it is wide enough, asterisks one character short of that.
TEST(FormatE, FieldWidthBoundaries) {
  const struct {
    double value;
    int decimals, exp_digits;
    int needed;  // length of the value's text
  } cases[] = {
      {1.0, 6, 0, 12},        {-1.5e-100, 6, 0, 13},  {0.0, 0, 0, 6},
      {9.99999999e99, 2, 0, 8}, {-1.0e300, 15, 3, 23}, {2.0, 3, 1, 8},
      {1.0e-310, 20, 0, 26},  {-0.0, 1, 0, 8},
  };
  for (const auto& c : cases) {
    const std::string fits = fmt_e(c.value, c.needed, c.decimals, c.exp_digits);
    EXPECT_EQ(fits.size(), static_cast<std::size_t>(c.needed)) << c.value;
    EXPECT_NE(fits.front(), ' ') << fits;
    EXPECT_NE(fits.front(), '*') << fits;
    EXPECT_EQ(fmt_e(c.value, c.needed - 1, c.decimals, c.exp_digits),
              std::string(static_cast<std::size_t>(c.needed - 1), '*'))
        << c.value;
    for (int width = 0; width <= c.needed + 20; ++width) {
      EXPECT_EQ(fmt_e(c.value, width, c.decimals, c.exp_digits).size(),
                static_cast<std::size_t>(width));
    }
  }
  EXPECT_EQ(fmt_e(1.0, 0, 6), "");
}

TEST(FormatF, AnyNumberOfDecimalsAndWidths) {
  // Wide fields keep every decimal (a field of 400 or more characters once
  // lost them).
  EXPECT_EQ(fmt_f(0.5, 420, 410), std::string(8, ' ') + "0.5" + std::string(409, '0'));
  EXPECT_EQ(fmt_f(-1.5, 1000, 2), std::string(995, ' ') + "-1.50");
  for (const int decimals : {55, 100, 1100, 1101, 1500}) {
    const std::string text =
        exact_0_1 + std::string(static_cast<std::size_t>(decimals - 55), '0');
    EXPECT_EQ(fmt_f(0.1, decimals + 2, decimals), text) << decimals;
  }
  // The smallest subnormal has 1074 exact decimals, the last a 5.
  const std::string tiny = fmt_f(0x1p-1074, 1202, 1200);
  EXPECT_EQ(tiny.substr(0, 325), "0." + std::string(323, '0'));
  EXPECT_EQ(tiny.substr(325, 6), "494065");
  EXPECT_EQ(tiny.substr(1075), "5" + std::string(126, '0'));
  // The largest double, in full.
  EXPECT_EQ(fmt_f(1.7976931348623157e308, 312, 2).substr(0, 20), "17976931348623157081");
  EXPECT_EQ(fmt_f(1.7976931348623157e308, 312, 2).substr(306), "368.00");
  EXPECT_EQ(fmt_f(42.0, 5, 0), "  42.");
  EXPECT_EQ(fmt_f(-0.0, 4, 1), "-0.0");
  EXPECT_EQ(fmt_f(-0.0, 3, 1), "***");
  EXPECT_EQ(fmt_f(2.5, 10, INT_MAX), "**********");
  EXPECT_EQ(fmt_f(2.5, 0, 1), "");
}

// A negative width, decimal count or exponent digit count is refused: an
// advisory per bad argument on the error-message unit (0), then the
// status-code exit's hard failure.
TEST(FormatArguments, NegativeCountsAreRefused) {
  {
    unit_capture err(0);
    try {
      fmt_e(1.0, -1, 6, -2);
      ADD_FAILURE() << "no stop";
    } catch (const program_stop& stop) {
      EXPECT_EQ(stop.status(), exit_library_stop);
    }
    EXPECT_EQ(err.text(),
              " \n"
              " *****  Parameter  width  is invalid in routine  fmt_e  *****\n"
              "        Value supplied is     -1\n"
              " \n"
              " *****  Parameter  exp_digits  is invalid in routine  fmt_e  *****\n"
              "        Value supplied is     -2\n"
              "    The input parameters contained  2 error(s)\n"
              " ** ABNORMAL EXIT from ZOL Library routine fmt_e: IFAIL =    -1\n"
              " ** ZOL hard failure - execution terminated\n");
  }
  const struct {
    const char* name;
    void (*call)();
    const char* advisory;
  } cases[] = {
      {"fmt_e decimals", [] { fmt_e(1.0, 15, -1); },
       "Parameter  decimals  is invalid in routine  fmt_e"},
      {"fmt_f width", [] { fmt_f(1.0, INT_MIN, 2); },
       "Parameter  width  is invalid in routine  fmt_f"},
      {"fmt_f decimals", [] { fmt_f(1.0, 15, -3); },
       "Parameter  decimals  is invalid in routine  fmt_f"},
      {"fmt_i width", [] { fmt_i(7, -6); }, "Parameter  width  is invalid in routine  fmt_i"},
      {"fmt_g width", [] { fmt_g(1.0, -1, 6); }, "Parameter  width  is invalid in routine  fmt_g"},
      {"fmt_g digits", [] { fmt_g(1.0, 14, 0); },
       "Parameter  digits  is invalid in routine  fmt_g"},
  };
  for (const auto& c : cases) {
    unit_capture err(0);
    EXPECT_THROW(c.call(), program_stop) << c.name;
    EXPECT_NE(err.text().find(c.advisory), std::string::npos) << c.name << ": " << err.text();
  }
}

TEST(FormatF, FixedPoint) {
  EXPECT_EQ(fmt_f(12.346, 15, 2), "          12.35");
  EXPECT_EQ(fmt_f(2.675, 15, 2), "           2.67");  // 2.675 is stored just below
  EXPECT_EQ(fmt_f(-0.004, 15, 2), "          -0.00");
  EXPECT_EQ(fmt_f(0.5, 15, 2), "           0.50");
  EXPECT_EQ(fmt_f(1.0e20, 15, 2), "***************");
  EXPECT_EQ(fmt_f(42.0, 5, 0), "  42.");  // no decimals: the point stays
  EXPECT_EQ(fmt_f(std::nan(""), 15, 2), "            NaN");
}

TEST(FormatI, RightJustifiedOrStars) {
  EXPECT_EQ(fmt_i(-5, 11), "         -5");
  EXPECT_EQ(fmt_i(123, 3), "123");
  EXPECT_EQ(fmt_i(1234, 3), "***");
  EXPECT_EQ(fmt_i(4, 6), "     4");
  EXPECT_EQ(fmt_i(0, 0), "");
  EXPECT_EQ(fmt_i(LLONG_MIN, 20), "-9223372036854775808");
}

TEST(FormatFree, SeventeenSignificantDigits) {
  struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0.0000000000000000"},
      {1.0, "1.0000000000000000"},
      {25.0, "25.000000000000000"},
      {0.5, "0.50000000000000000"},
      {0.1, "0.10000000000000001"},
      {-1.7976931348623157e308, "-1.7976931348623157E+308"},
      {1.0e16, "1.0000000000000000E+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.09, "8.9999999999999997E-02"},
      {1.0e-5, "1.0000000000000001E-05"},
      {std::nan(""), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_free(c.value), c.expected);
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::stod(fmt_free(c.value)), c.value);
    }
  }
}

TEST(FormatFree, Lines) {
  EXPECT_EQ(free_line("Max Current = ", 0.5), " Max Current =  0.50000000000000000");
  EXPECT_EQ(free_line("curs"), " curs");
  const std::vector<double> squares = {1, 4, 9, 16, 25};
  EXPECT_EQ(free_line(squares),
            " 1.0000000000000000 4.0000000000000000 9.0000000000000000 16.000000000000000"
            " 25.000000000000000");
}

TEST(FormatTables, SixToALine) {
  EXPECT_EQ(table_e({}), std::vector<std::string>{""});
  const std::vector<double> seven = {1, 2, 3, 4, 5, 6, 7};
  const auto e = table_e(seven);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].size(), 90u);
  EXPECT_EQ(e[1], "   7.000000E+00");
  const std::vector<double> six = {0.5, 1, 2, 3, 4, 5};
  const auto f = table_f(six);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].substr(0, 15), "           0.50");
  const std::vector<std::string> labels = {"abcdefghijklmnop", "short"};
  EXPECT_EQ(table_labels(labels), std::vector<std::string>{"abcdefghijklmnoshort"});
}

TEST(FormatText, WidthAndTrim) {
  EXPECT_EQ(fixed_width("abc", 5), "abc  ");
  EXPECT_EQ(fixed_width("abcdefg", 5), "abcde");
  EXPECT_EQ(trim_right("ab  "), "ab");
  EXPECT_EQ(trim_right("   "), "");
}

}  // namespace
}  // namespace zol
