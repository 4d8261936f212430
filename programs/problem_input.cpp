/*
 * Reads the problem input and checks each count and figure, stopping the run with exit_bad_input
 * and a message that names the file (and the line, for counts) and the value at fault.
 * allocate_common sizes every array of svddata from n_bmns and n_coils, so it has to run before
 * the read_ functions, which write through views of those arrays. check_sum_of_squares and
 * check_island_sizes run only after a computed figure has gone out of range, and they work out
 * which input factor caused it so the message can start with that factor's file.
 */
#include "programs/problem_input.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"

namespace zol {

// Builds a Fortran-style element name, for example indexed("m", 3) gives "m(3)" and
// indexed("bmns_coils", 2, 5) gives "bmns_coils(2,5)".
std::string indexed(std::string_view name, int i) {
  return std::string(name) + "(" + std::to_string(i) + ")";
}

std::string indexed(std::string_view name, int i, int j) {
  return std::string(name) + "(" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// Adds the reader's name and current line number to the front, so the message points at the line
// just read.
void refuse_count(const free_reader& in, std::string_view problem) {
  stop_with_message(exit_bad_input, in.name() + ", line " + std::to_string(in.line_number()) +
                                        ": " + std::string(problem));
}

// to_chars gives the shortest text that reads back as the same double; fmt_free is used only when
// to_chars reports an error.
std::string value_text(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : fmt_free(value);
}

void check_cur_max(const free_reader& in, double cur_max) {
  // The negated comparison also rejects NaN, and isinf rejects +inf; -0.0 passes because -0.0 >=
  // 0.0.
  if (!(cur_max >= 0.0) || std::isinf(cur_max)) {
    refuse_count(in, "cur_max = " + value_text(cur_max) +
                         ": the current limit must be a finite number, zero or more");
  }
}

// Used for figures computed from the data rather than read on a line, so the message starts with a
// file name and has no line number.
void refuse_figure(std::string_view file, std::string_view figure, double value,
                   std::string_view why) {
  stop_with_message(exit_bad_input, std::string(file) + ": " + std::string(figure) + " = " +
                                        value_text(value) + ": " + std::string(why));
}

namespace {

// log |x|: -inf for 0, +inf for an infinity, NaN for NaN.
double log_magnitude(double x) { return std::log(std::fabs(x)); }

// "name(k) = value", and " (file)" when the values are as read from a file
// other than `lead`, the file the message begins with.
std::string factor_text(const figure_factor& f, int k, std::string_view lead) {
  // The file is added only for values taken as read from a file other than the one the message
  // starts with.
  std::string text = indexed(f.name, k) + " = " + value_text(f.values(k));
  if (f.as_read && f.file != lead) text += " (" + std::string(f.file) + ")";
  return text;
}

}  // namespace

void check_sum_of_squares(std::string_view figure, double sum, std::string_view why,
                          std::string_view scale, const figure_factor* w,
                          const figure_factor& r) {
  // A finite sum passes; everything after this point only builds the message.
  if (std::isfinite(sum)) return;
  // With no entries there is no term to name, so only the sum is reported.
  if (r.values.size() == 0) refuse_figure(r.file, figure, sum, why);
  // The largest term: the largest log |w(k)| + log |r(k)|. A NaN (0 times
  // an infinity) is what makes the sum NaN: it is taken at once.
  int largest = 1;
  // Starting at -inf means an entry with r(k) = 0 (log -inf) replaces nothing; if every term is
  // -inf, largest stays 1.
  double largest_log = -std::numeric_limits<double>::infinity();
  for (int k = 1; k <= r.values.size(); ++k) {
    // Adding logs compares |w(k) r(k)| without forming the product, so a product that would
    // overflow still ranks correctly; 0 and an infinity give -inf + inf = NaN.
    const double term_log =
        log_magnitude(r.values(k)) + (w != nullptr ? log_magnitude(w->values(k)) : 0.0);
    if (std::isnan(term_log)) {
      largest = k;
      break;
    }
    if (term_log > largest_log) {
      largest = k;
      largest_log = term_log;
    }
  }
  const int k = largest;
  // The weight leads when its magnitude is larger or either log is NaN, for example w(k) = 1e200
  // with r(k) = 1e-5; on a tie the residual's file leads.
  const bool weight_leads =
      w != nullptr && !(log_magnitude(w->values(k)) <= log_magnitude(r.values(k)));
  const std::string_view lead = weight_leads ? w->file : r.file;
  // Gives "(w(k) r(k))^2" with the real names and index, or "r(k)^2" when there is no weight.
  std::string term = w != nullptr ? "(" + indexed(w->name, k) + " " + indexed(r.name, k) + ")^2"
                                  : indexed(r.name, k) + "^2";
  std::string values = w != nullptr ? factor_text(*w, k, lead) + " and " : "";
  values += factor_text(r, k, lead);
  refuse_figure(lead, figure, sum,
                std::string(why) + "; its largest term is " + std::string(scale) + " " + term +
                    " with " + values);
}

namespace {

// The widest figure of the island table's values F field (F15.2), so that
// a message can say it.
constexpr std::string_view widest_island_figure = "999999999999.99";

// A percentage of the island table shows in its 15-character field (a
// larger one would be printed as asterisks).
bool fits_island_field(double percent) {
  // fmt_f fills a field it cannot hold with asterisks, so any '*' means the percentage is too wide
  // for F15.2.
  return fmt_f(percent, 15, 2).find('*') == std::string::npos;
}

// "name(k) = value", and " (file)" when the value is as read from a file
// other than `lead`, the file the message begins with.
std::string value_from(std::string_view name, int k, const std::string& value,
                       std::string_view file, bool as_read, std::string_view lead) {
  std::string text = indexed(name, k) + " = " + value;
  if (as_read && file != lead) text += " (" + std::string(file) + ")";
  return text;
}

}  // namespace

void check_island_sizes(const svddata& d, const figure_factor& b, std::string_view island_file) {
  // A non-finite residual entry is reported by itself, before any island size that depends on it.
  for (int k = 1; k <= b.values.size(); ++k) {
    if (!std::isfinite(b.values(k))) {
      refuse_figure(b.file, indexed(b.name, k), b.values(k), "the residual overflows");
    }
  }
  // Island i takes the harmonic pair k = 2i - 1 and k + 1; d.bmns, d.m and d.xiotap are
  // zero-based, so entry k is at index k - 1.
  for (int i = 1; i <= island_count(d.n_bmns); ++i) {
    const int k = 2 * i - 1;
    const double size = d.bmns[k - 1];
    // An island is skipped only when its size is finite and 100 times the size fits the field.
    if (std::isfinite(size) && fits_island_field(100.0 * size)) continue;
    // The file of the factor that drives amplitude / m / xiotap out of
    // range leads the message: the harmonic pair's (whose squares may
    // overflow) or that of m and xiotap.
    const double amplitude = std::sqrt(b.values(k) * b.values(k) +
                                       b.values(k + 1) * b.values(k + 1));
    // The pair leads when the amplitude overflows or log amplitude > -(log m + log xiotap); with m
    // = 1 and xiotap = 1, that is any amplitude above 1.
    const bool pair_leads =
        !std::isfinite(amplitude) ||
        std::log(amplitude) > -(std::log(static_cast<double>(d.m[k - 1])) +
                                std::log(d.xiotap[k - 1]));
    const std::string_view lead = pair_leads ? b.file : island_file;
    const std::string values =
        value_from(b.name, k, value_text(b.values(k)), b.file, b.as_read, lead) + ", " +
        value_from(b.name, k + 1, value_text(b.values(k + 1)), b.file, b.as_read, lead) + ", " +
        value_from("m", k, std::to_string(d.m[k - 1]), island_file, true, lead) + ", " +
        value_from("xiotap", k, value_text(d.xiotap[k - 1]), island_file, true, lead);
    const std::string island = "the size of island " + std::to_string(i);
    // A non-finite size and a finite size too wide for its field get different reasons;
    // refuse_figure stops the run, so at most one of the two is reported.
    if (!std::isfinite(size)) {
      refuse_figure(lead, island, size,
                    "4 sqrt(amplitude / m / xiotap) is not finite for " + values);
    }
    refuse_figure(lead, island + " in percent", 100.0 * size,
                  "it does not fit its field of the island table (at most " +
                      std::string(widest_island_figure) +
                      "); it is 400 sqrt(amplitude / m / xiotap) for " + values);
  }
  if (!std::isfinite(d.total_islands)) {
    refuse_figure(island_file, "Total Islands", d.total_islands,
                  "the sum of the island sizes overflows");
  }
  // The total is checked even when each island fits, because the sum of four finite islands can
  // still be too wide for the field.
  if (!fits_island_field(100.0 * d.total_islands)) {
    // The largest island of each group of the island sum, in percent.
    const int groups[4][4] = {{1, 2, 0, 0}, {3, 4, 7, 8}, {5, 6, 0, 0}, {9, 10, 0, 0}};
    std::string largest;
    for (const auto& group : groups) {
      int top = group[0];
      for (const int i : group) {
        // d.bmns[2i - 2] is island i's size; the strict > keeps the lower-numbered island when two
        // are equal.
        if (i != 0 && d.bmns[2 * i - 2] > d.bmns[2 * top - 2]) top = i;
      }
      largest += std::string(largest.empty() ? "" : ", ") + "island " + std::to_string(top) +
                 " (" + value_text(100.0 * d.bmns[2 * top - 2]) + ")";
    }
    refuse_figure(island_file, "Total Islands", 100.0 * d.total_islands,
                  "it does not fit its field of the island table (at most " +
                      std::string(widest_island_figure) +
                      "); it is the sum of the largest island of each group: " + largest);
  }
}

void check_n_bmns(const free_reader& in, std::int32_t n_bmns) {
  // An even count gives only complete harmonic pairs, and at least 20 entries give islands 1 to
  // 10, whose last pair ends at entry 20.
  if (n_bmns < 20 || n_bmns % 2 != 0) {
    refuse_count(in, "n_bmns = " + std::to_string(n_bmns) +
                         ": the number of target entries must be even and at least 20");
  }
}

void check_n_coils(const free_reader& in, std::int32_t n_coils) {
  // Zero coils is allowed; only a negative count is refused.
  if (n_coils < 0) {
    refuse_count(in, "n_coils = " + std::to_string(n_coils) +
                         ": the number of coils must not be negative");
  }
}

void check_problem_values(const free_reader& in, unsigned long long values,
                          const std::string& counts) {
  // The count is taken as unsigned long long so that a large product of counts can be compared
  // without int overflow.
  if (values > static_cast<unsigned long long>(max_problem_values)) {
    refuse_count(in, counts + ": the problem needs " + std::to_string(values) +
                         " values, more than the " + std::to_string(max_problem_values) +
                         " this program accepts");
  }
}

unsigned long long least_bytes(const file_content& f) {
  // Each value needs at least one character plus a separator, and the last value needs no
  // separator; for example 3 values and 2 other lines need 5 + 2 = 7 bytes.
  return (f.values > 0 ? 2 * f.values - 1 : 0) + f.bare_lines;
}

void check_file_size(const file_content& f, const std::string& counts) {
  // free_reader::open_existing is called before the size is taken; if file_size fails, the size
  // check is skipped and the reading handles the file.
  free_reader::open_existing(f.path);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(f.path, ec);
  if (ec) return;
  const unsigned long long needed = least_bytes(f);
  if (size >= needed) return;
  std::string content;
  if (f.values > 0) content = std::to_string(f.values) + " values of at least two bytes each";
  if (f.values > 0 && f.bare_lines > 0) content += ", ";
  if (f.bare_lines > 0) {
    content += std::to_string(f.bare_lines) + " other lines of at least one byte";
  }
  stop_with_message(exit_bad_input, f.path + ": " + std::to_string(size) +
                                        " bytes, fewer than the " + std::to_string(needed) +
                                        " that " + counts + " require (" + content + ")");
}

void read_values(free_reader& in, std::string_view name, vector_view v, int column) {
  // An empty list still takes up its line; the lambda builds the name, for example "the empty list
  // bmns_coils(:,4)", only if a message needs it.
  if (v.size() == 0) {
    in.skip_line([&] {
      std::string list = "the empty list " + std::string(name);
      if (column > 0) list += "(:," + std::to_string(column) + ")";
      return list;
    });
    return;
  }
  in.begin_read();
  // All v.size() values are read from one record started by begin_read; column > 0 names each
  // value with two indices.
  for (int k = 1; k <= v.size(); ++k) {
    v(k) = column > 0 ? in.read_double({name, k, column}) : in.read_double({name, k});
  }
}

void allocate_common(svddata& d) {
  // The counts are assumed already checked as non-negative, so the size_t casts cannot wrap.
  const auto n_bmns = static_cast<std::size_t>(d.n_bmns);
  const auto n_coils = static_cast<std::size_t>(d.n_coils);
  d.bmns_coils.allocate(d.n_bmns, d.n_coils);
  d.bmns_target.assign(n_bmns, 0.0);
  d.bmns_resid.assign(n_bmns, 0.0);
  d.bmns.assign(n_bmns, 0.0);
  d.curs.assign(n_coils, 0.0);
  d.x_upper.assign(n_coils, 0.0);
  d.x_lower.assign(n_coils, 0.0);
  // Labels start as label_length blanks, the same width as the labels that are read.
  d.lab_target.assign(n_bmns, std::string(label_length, ' '));
  d.lab_coil.assign(n_coils, std::string(label_length, ' '));
  d.m.assign(n_bmns, 0);
  d.xiotap.assign(n_bmns, 0.0);
}

void read_bmns_target(free_reader& in, svddata& d) {
  in.begin_read();
  in.read_label("the title");  // read and not used
  const vector_view target = view(d.bmns_target);
  // The target view is one-based, so entries 1 .. n_bmns fill the whole vector that
  // allocate_common sized.
  for (int k = 1; k <= d.n_bmns; ++k) target(k) = in.read_double({"bmns_target", k});
}

void read_mode_numbers(free_reader& in, svddata& d) {
  in.begin_read();
  for (int k = 1; k <= d.n_bmns; ++k) {
    d.m[k - 1] = in.read_int({"m", k});
    // Only the odd entries are island divisors, so only they must be positive; the even entries
    // are read but not checked.
    if (k % 2 == 1 && d.m[k - 1] <= 0) {
      refuse_count(in, indexed("m", k) + " = " + std::to_string(d.m[k - 1]) +
                           ": the island size divides by the mode number, which must be "
                           "positive");
    }
  }
}

void read_island_factors(free_reader& in, svddata& d) {
  const vector_view xiotap = view(d.xiotap);
  in.begin_read();
  for (int k = 1; k <= d.n_bmns; ++k) {
    xiotap(k) = in.read_double({"xiotap", k});
    // The negated test also rejects NaN, along with zero and negative values.
    if (k % 2 == 1 && !(xiotap(k) > 0.0)) {
      refuse_count(in, indexed("xiotap", k) + " = " + value_text(xiotap(k)) +
                           ": the island size divides by the island-width factor, which must "
                           "be positive");
    }
  }
}

void read_target_labels(free_reader& in, svddata& d) {
  in.begin_read();
  for (int k = 1; k <= d.n_bmns; ++k) d.lab_target[k - 1] = in.read_label({"lab_target", k});
}

void read_coil_columns(free_reader& in, svddata& d) {
  const matrix_view coils = d.bmns_coils.view();
  // Each coil begins a new record: its label first, then the n_bmns values of column i.
  for (int i = 1; i <= d.n_coils; ++i) {
    in.begin_read();
    d.lab_coil[i - 1] = in.read_label({"lab_coil", i});
    for (int k = 1; k <= d.n_bmns; ++k) coils(k, i) = in.read_double({"bmns_coils", k, i});
  }
}

}  // namespace zol
