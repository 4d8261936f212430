/*
 * Gives the problem data its zero-filled column-major storage and its 1-based views, and turns
 * harmonic lists into island sizes and report lines. island_sizes writes the odd entries of bmns
 * from a target or a residual. island_table reads those entries back with lab_target and
 * total_islands, and result_tables puts it after the current and list tables. prepare_solve
 * negates bmns_target in place, so the solve sees the target with its sign flipped.
 */
#include "programs/svddata.hpp"

#include <algorithm>
#include <cmath>

#include "numlib/services/format.hpp"
#include "numlib/services/units.hpp"

namespace zol {

void real_matrix::allocate(int n_rows, int n_cols) {
  rows = n_rows;
  cols = n_cols;
  // The product is taken in std::size_t, so 50000 x 50000 does not overflow int.
  elements.assign(static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(n_cols), 0.0);
}

// The leading dimension is kept at 1 or more, as a column-major view needs,
// even for a matrix without rows.
matrix_view real_matrix::view() { return {elements.data(), rows, cols, rows > 0 ? rows : 1}; }

const_matrix_view real_matrix::view() const {
  return {elements.data(), rows, cols, rows > 0 ? rows : 1};
}

// Each view takes its size from the vector, cast to int.
vector_view view(std::vector<double>& v) { return {v.data(), static_cast<int>(v.size())}; }

const_vector_view view(const std::vector<double>& v) {
  return {v.data(), static_cast<int>(v.size())};
}

vec_view<const std::int32_t> view(const std::vector<std::int32_t>& v) {
  return {v.data(), static_cast<int>(v.size())};
}

// For example, 20 entries give 10 islands.
int island_count(int n_bmns) { return (n_bmns + 1) / 2; }

void island_sizes(const_vector_view b, vec_view<const std::int32_t> m,
                  const_vector_view xiotap, vector_view bmns) {
  // The island count comes from b's own size, not from data.n_bmns.
  const int n_islands = island_count(b.size());
  for (int i = 1; i <= n_islands; ++i) {
    // For example, b(1)=3 and b(2)=4 give amplitude 5; with m(1)=5 and xiotap(1)=1, bmns(1) = 4
    // sqrt(1) = 4.
    const double amplitude = std::sqrt(b(2 * i - 1) * b(2 * i - 1) + b(2 * i) * b(2 * i));
    bmns(2 * i - 1) =
        4.0 * std::sqrt(amplitude / static_cast<double>(m(2 * i - 1)) / xiotap(2 * i - 1));
  }
}

std::vector<std::string> island_table(const svddata& data) {
  const int n_islands = island_count(data.n_bmns);
  std::vector<std::string> labels;
  std::vector<double> percent;
  for (int i = 1; i <= n_islands; ++i) {
    // The vectors count from 0, so index 2i-2 is entry 2i-1, the island's first entry.
    labels.push_back(data.lab_target[2 * i - 2]);
    percent.push_back(100.0 * data.bmns[2 * i - 2]);
  }
  // The total is appended as one more value, so the same table prints it.
  percent.push_back(100.0 * data.total_islands);

  std::vector<std::string> lines{free_line("Island Size, %Total Flux")};
  append_lines(lines, table_labels(labels));
  append_lines(lines, table_f(percent));
  return lines;
}

void prepare_solve(svddata& d) {
  for (double& t : d.bmns_target) t = -t;
  std::fill(d.x_lower.begin(), d.x_lower.end(), -d.cur_max);
  std::fill(d.x_upper.begin(), d.x_upper.end(), d.cur_max);
}

double max_current(const svddata& data) {
  // With no coils, the loop never runs and the start value is returned.
  double largest = most_negative_double;
  for (double c : data.curs) largest = std::max(largest, std::fabs(c));
  return largest;
}

std::vector<std::string> result_tables(const svddata& data, std::string_view list_title,
                                       std::span<const double> list) {
  std::vector<std::string> lines{free_line("curs")};
  append_lines(lines, table_e(data.curs));
  append_lines(lines, table_labels(data.lab_target));
  lines.push_back(free_line(list_title));
  append_lines(lines, table_e(list));
  append_lines(lines, island_table(data));
  return lines;
}

void write_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) emit(6, line);
}

void append_lines(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace zol
