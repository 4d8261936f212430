#include "numlib/services/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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
      {1.0e-5, 6, 6, "******"},              // scientific form too wide
      {std::nan(""), 14, 6, "           NaN"},
      {-std::numeric_limits<double>::infinity(), 12, 4, "   -Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_g(c.value, c.width, c.digits), c.expected) << c.value;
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
