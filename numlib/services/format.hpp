// Fixed-width renderings of numbers and texts for records.
//
// Every form writes a field of exactly `width` characters, right-justified;
// a value that does not fit fills the field with asterisks. NaN and
// infinities are written as "NaN", "Infinity" or "Inf" (with a sign when
// negative), right-justified. Every width, decimal count and exponent digit
// count from 0 up is accepted, and the digits written are those of the
// double's exact value correctly rounded (zeros past its last digit). A
// negative one is refused through the library's parameter check: an
// advisory naming it on the error-message unit, then a hard failure that
// stops the run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zol {

// Integer in `width` characters ("I" form).
std::string fmt_i(long long value, int width);

// Scientific form with one digit before the point ("1P,Ew.d" and "1P,Ew.dEe"):
// sign (only when negative), one digit, the point (also with no decimals:
// "1.E+05"), `decimals` digits, then the exponent. With exp_digits = 0 the
// exponent is E, a sign and two digits, and an exponent of three digits
// replaces the letter E (1.0e-100 with six decimals is "1.000000-100"); with
// exp_digits > 0 it is E, a sign and exactly that many digits.
std::string fmt_e(double value, int width, int decimals, int exp_digits = 0);

// Fixed-point form with `decimals` digits after the point ("Fw.d"); the
// point is written even with no decimals (42.0 in F5.0 is "  42.").
std::string fmt_f(double value, int width, int decimals);

// The "general" form with `digits` significant digits ("1P,Gw.d"): when the
// value rounded to `digits` digits lies in 0.1 <= |v| < 10^digits, fixed
// point with digits - k decimals (10^(k-1) <= |v| < 10^k) in width - 4
// characters followed by four blanks; otherwise (zero included) the
// scientific form of fmt_e with digits - 1 decimals. So 1.0 in width 14
// with 6 digits is "   1.00000    " and 0.0 is "   0.00000E+00"; a
// three-digit exponent replaces the E. A value that does not fit fills the
// whole field with asterisks.
std::string fmt_g(double value, int width, int digits);

// The real form of the error reports: 23 characters, 15 decimals, exponent
// of three digits; 1.0 gives " 1.000000000000000E+000".
std::string fmt_report_real(double value);

// Free-form rendering of one double: 17 significant digits, so that the
// text reads back as the same double. Fixed form when 0.1 <= |x| < 1.0e16
// after rounding, and for zero ("0.0000000000000000"); otherwise exponent
// form "d.dddddddddddddddddE+XX" with at least two exponent digits
// ("-1.7976931348623157E+308"). No leading blank.
std::string fmt_free(double value);

// A free-form record: one leading blank, then the items separated by one
// blank. free_line("Max Current = ", 0.5) is " Max Current =  0.50000000000000000".
std::string free_line(std::string_view label, double value);
std::string free_line(std::string_view label);
std::string free_line(std::span<const double> values);

// `text` cut or blank-padded to exactly `width` characters.
std::string fixed_width(std::string_view text, std::size_t width);

// `text` without its trailing blanks.
std::string_view trim_right(std::string_view text);

// Table lines of at most six items each (the report tables): values E
// (1P,E15.6), labels (first 15 characters of each) and values F (F15.2).
// An empty list gives one empty line.
std::vector<std::string> table_e(std::span<const double> values);
std::vector<std::string> table_labels(std::span<const std::string> labels);
std::vector<std::string> table_f(std::span<const double> values);

}  // namespace zol
