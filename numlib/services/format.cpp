#include "numlib/services/format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "numlib/services/exits.hpp"

namespace zol {
namespace {

// Digits that a double's exact decimal value can need: at most 767
// significant digits, at most 1074 digits after the point. Digits beyond
// these counts are zeros; they are appended, not computed.
constexpr int exact_e_decimals = 800;
constexpr int exact_f_decimals = 1100;

// One integer argument of a format routine, for its parameter check.
struct field_argument {
  std::string_view name;
  int value;
  int least = 0;  // the smallest value the routine accepts
};

// The parameter check of the format routines: a negative width, decimal
// count or exponent digit count (or no significant digit at all) is a
// caller's error. Each gets an advisory
// naming it, and the status-code exit ends the run as a hard failure (the
// routines return a field and have no status to hand back).
void check_field(std::string_view routine, std::initializer_list<field_argument> arguments) {
  int nerr = 0;
  for (const field_argument& a : arguments) {
    if (a.value < a.least) param_error_short(a.value, a.name, 0, nerr, routine);
  }
  if (nerr > 0) {
    const std::string recs[] = {"    The input parameters contained " + fmt_i(nerr, 2) +
                                " error(s)"};
    ifail_exit(0, -1, routine, recs);
  }
}

// A field of `width` asterisks: the value does not fit.
std::string stars(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// `text` right-justified in `width`, or asterisks when it does not fit.
std::string right_justify(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return stars(width);
  return std::string(w - text.size(), ' ') + std::string(text);
}

// Text of a NaN or an infinity for a field of `width` characters.
std::string non_finite(double value, int width) {
  if (std::isnan(value)) return right_justify("NaN", width);
  const std::string sign = value < 0 ? "-" : "";
  std::string text = sign + "Infinity";
  if (static_cast<int>(text.size()) > width) text = sign + "Inf";
  return right_justify(text, width);
}

// `value` printed by `form` ("%#.*E" or "%#.*f") with `decimals` decimals,
// of which at most `exact` are computed and the rest appended as zeros.
std::string printed(const char* form, double value, int decimals, int exact) {
  const int computed = std::min(decimals, exact);
  const int length = std::snprintf(nullptr, 0, form, computed, value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), form, computed, value);
  text.resize(static_cast<std::size_t>(length));
  if (decimals > computed) {
    const std::size_t e = text.find('E');
    text.insert(e == std::string::npos ? text.size() : e,
                static_cast<std::size_t>(decimals - computed), '0');
  }
  return text;
}

// Correctly rounded digits of |value| in scientific form: `mantissa` holds
// "d.ddd" with `decimals` decimals (the point also with none), `exponent`
// the decimal exponent.
void scientific_parts(double value, int decimals, std::string& mantissa, int& exponent) {
  const std::string text = printed("%#.*E", std::fabs(value), decimals, exact_e_decimals);
  const std::size_t e = text.find('E');
  mantissa = text.substr(0, e);
  exponent = std::atoi(text.c_str() + e + 1);
}

std::string join_fields(std::span<const std::string> fields, std::size_t from, std::size_t to) {
  std::string line;
  for (std::size_t k = from; k < to; ++k) line += fields[k];
  return std::string(trim_right(line));
}

// Lines of at most six fields each; an empty list gives one empty line.
std::vector<std::string> six_per_line(const std::vector<std::string>& fields) {
  constexpr std::size_t per_line = 6;
  std::vector<std::string> lines;
  if (fields.empty()) lines.emplace_back();
  for (std::size_t k = 0; k < fields.size(); k += per_line) {
    lines.push_back(join_fields(fields, k, std::min(fields.size(), k + per_line)));
  }
  return lines;
}

}  // namespace

std::string fmt_i(long long value, int width) {
  check_field("fmt_i", {{"width", width}});
  return right_justify(std::to_string(value), width);
}

std::string fmt_e(double value, int width, int decimals, int exp_digits) {
  check_field("fmt_e", {{"width", width}, {"decimals", decimals}, {"exp_digits", exp_digits}});
  if (!std::isfinite(value)) return non_finite(value, width);
  // The shortest field this form can give: sign, digit, point, decimals and
  // an exponent of four characters (or E, sign and exp_digits digits).
  const long long exp_length = exp_digits > 0 ? 2LL + exp_digits : 4LL;
  if ((std::signbit(value) ? 1LL : 0LL) + 2LL + decimals + exp_length > width) {
    return stars(width);
  }
  std::string mantissa;
  int exponent = 0;
  scientific_parts(value, decimals, mantissa, exponent);
  const char exp_sign = exponent < 0 ? '-' : '+';
  const std::string exp_abs = std::to_string(std::abs(exponent));
  std::string exp_text;
  if (exp_digits > 0) {
    if (static_cast<int>(exp_abs.size()) > exp_digits) return stars(width);
    exp_text = std::string("E") + exp_sign + std::string(exp_digits - exp_abs.size(), '0') + exp_abs;
  } else if (exp_abs.size() <= 2) {
    exp_text = std::string("E") + exp_sign + std::string(2 - exp_abs.size(), '0') + exp_abs;
  } else {
    exp_text = exp_sign + exp_abs;  // a three-digit exponent takes the letter's place
  }
  const std::string sign = std::signbit(value) ? "-" : "";
  return right_justify(sign + mantissa + exp_text, width);
}

std::string fmt_f(double value, int width, int decimals) {
  check_field("fmt_f", {{"width", width}, {"decimals", decimals}});
  if (!std::isfinite(value)) return non_finite(value, width);
  // The shortest field this form can give: sign, digit, point, decimals.
  if ((std::signbit(value) ? 1LL : 0LL) + 2LL + decimals > width) return stars(width);
  return right_justify(printed("%#.*f", value, decimals, exact_f_decimals), width);
}

std::string fmt_g(double value, int width, int digits) {
  check_field("fmt_g", {{"width", width}, {"digits", digits, 1}});
  if (!std::isfinite(value)) return non_finite(value, width);
  if (value != 0.0) {
    std::string mantissa;
    int exponent = 0;
    scientific_parts(value, digits - 1, mantissa, exponent);
    const int k = exponent + 1;  // digits before the point of the rounded value
    constexpr int trailing_blanks = 4;
    if (k >= 0 && k <= digits) {
      if (width < trailing_blanks) return stars(width);
      const std::string fixed = fmt_f(value, width - trailing_blanks, digits - k);
      if (fixed.find_first_not_of('*') == std::string::npos) {
        return std::string(std::max(width, 0), '*');  // too wide for its field
      }
      return fixed + std::string(trailing_blanks, ' ');
    }
  }
  return fmt_e(value, width, digits - 1);
}

std::string fmt_report_real(double value) { return fmt_e(value, 23, 15, 3); }

std::string fmt_free(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  constexpr int significant = 17;
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0.0) return sign + "0." + std::string(significant - 1, '0');

  std::string mantissa;
  int exponent = 0;
  scientific_parts(value, significant - 1, mantissa, exponent);
  std::string digits = mantissa.substr(0, 1) + mantissa.substr(2);  // the 17 digits
  if (exponent >= -1 && exponent < 16) {
    if (exponent == -1) return sign + "0." + digits;
    const auto before = static_cast<std::size_t>(exponent) + 1;
    return sign + digits.substr(0, before) + "." + digits.substr(before);
  }
  const char exp_sign = exponent < 0 ? '-' : '+';
  std::string exp_abs = std::to_string(std::abs(exponent));
  if (exp_abs.size() < 2) exp_abs.insert(0, "0");
  return sign + mantissa + "E" + exp_sign + exp_abs;
}

std::string free_line(std::string_view label, double value) {
  return " " + std::string(label) + " " + fmt_free(value);
}

std::string free_line(std::string_view label) { return " " + std::string(label); }

std::string free_line(std::span<const double> values) {
  std::string line;
  for (double v : values) line += " " + fmt_free(v);
  return line.empty() ? " " : line;
}

std::string fixed_width(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string_view trim_right(std::string_view text) {
  std::size_t k = text.size();
  while (k > 0 && text[k - 1] == ' ') --k;
  return text.substr(0, k);
}

std::vector<std::string> table_e(std::span<const double> values) {
  std::vector<std::string> fields;
  for (double v : values) fields.push_back(fmt_e(v, 15, 6));
  return six_per_line(fields);
}

std::vector<std::string> table_labels(std::span<const std::string> labels) {
  std::vector<std::string> fields;
  for (const std::string& label : labels) fields.push_back(fixed_width(label, 15));
  return six_per_line(fields);
}

std::vector<std::string> table_f(std::span<const double> values) {
  std::vector<std::string> fields;
  for (double v : values) fields.push_back(fmt_f(v, 15, 2));
  return six_per_line(fields);
}

}  // namespace zol
