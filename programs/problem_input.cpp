#include "programs/problem_input.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "numlib/services/stop.hpp"

namespace zol {

std::string indexed(std::string_view name, int i) {
  return std::string(name) + "(" + std::to_string(i) + ")";
}

std::string indexed(std::string_view name, int i, int j) {
  return std::string(name) + "(" + std::to_string(i) + "," + std::to_string(j) + ")";
}

void refuse_count(const free_reader& in, std::string_view problem) {
  stop_with_message(exit_bad_input, in.name() + ", line " + std::to_string(in.line_number()) +
                                        ": " + std::string(problem));
}

void check_n_bmns(const free_reader& in, std::int32_t n_bmns) {
  if (n_bmns < 20 || n_bmns % 2 != 0) {
    refuse_count(in, "n_bmns = " + std::to_string(n_bmns) +
                         ": the number of target entries must be even and at least 20");
  }
}

void check_n_coils(const free_reader& in, std::int32_t n_coils) {
  if (n_coils < 0) {
    refuse_count(in, "n_coils = " + std::to_string(n_coils) +
                         ": the number of coils must not be negative");
  }
}

void check_problem_values(const free_reader& in, unsigned long long values,
                          const std::string& counts) {
  if (values > static_cast<unsigned long long>(max_problem_values)) {
    refuse_count(in, counts + ": the problem needs " + std::to_string(values) +
                         " values, more than the " + std::to_string(max_problem_values) +
                         " this program accepts");
  }
}

unsigned long long least_bytes(const file_content& f) {
  return (f.values > 0 ? 2 * f.values - 1 : 0) + f.bare_lines;
}

void check_file_size(const file_content& f, const std::string& counts) {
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

}  // namespace zol
