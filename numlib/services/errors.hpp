// Error reports of the library's callable interface.
//
// A procedure that takes an optional error record opens a report in a
// working record (`err_begin`), lets its checks fill in a code, a title and
// message lines, and closes it (`err_finish`). Closing decides, from the
// report's level (code / 100), whether it is printed, on which unit, and
// whether the program stops. Codes: 100 x level + number; levels 0 success,
// 1 warning, 2 failure, 3 fatal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/services/fixed_text.hpp"

namespace zol {

inline constexpr int err_line_len = 79;
inline constexpr int err_max_lines = 12;
using err_line = fixed_text<err_line_len>;
using err_lines = std::vector<std::string>;

// The error record; fields in their documented order.
struct lib_error {
  std::int32_t print_level = 0;  // printed when level >= print_level; err_init default 1
  std::int32_t halt_level = 0;   // stop when level >= halt_level; err_init default 2, never < 1
  std::int32_t unit = 0;         // output unit of the printed report; err_init default 6
  std::int32_t code = 0;         // 100 x level + number; 0 success
  std::int32_t level = 0;        // code / 100, set when the report is closed
  fixed_text<31> proc_name;      // reporting procedure
  fixed_text<31> proc_name2;     // a second name; stored, never printed
  std::int32_t num_lines = 0;    // lines in use
  std::array<err_line, err_max_lines> lines;  // the report text
  std::uint32_t marker = 0;      // init_marker once initialised
};

// Codes of the message builders.
inline constexpr int err_code_invalid_value = 301;
inline constexpr int err_code_invalid_shape = 302;
inline constexpr int err_code_inconsistent = 303;
inline constexpr int err_code_present = 304;
inline constexpr int err_code_absent = 305;
inline constexpr int err_code_memory = 320;
inline constexpr int err_code_unexpected = 399;

// Titles, indexed by code through err_title.
std::string_view err_title(int code);
inline constexpr std::string_view err_title_uninitialised =
    "The optional argument error has been supplied but has not been initialized.";
inline constexpr std::string_view err_truncation_line =
    "* The error message was too long and has been truncated. Please report to ZOL *";
inline constexpr std::string_view err_fallback_line =
    "** Error message written to default unit because specified unit was invalid ***";

// Banner (79 characters) for a level 0..3, and the two execution lines.
std::string err_banner(int level);
std::string err_execution_line(bool halted);
// The procedure line: "Procedure " + name(31) + "  Level = d  Code = ddd", padded to 79.
std::string err_procedure_line(std::string_view proc_name, int level, int code);

// Report frame.
void err_init(lib_error& error, std::optional<int> print_level = std::nullopt,
              std::optional<int> halt_level = std::nullopt,
              std::optional<int> unit = std::nullopt);
void err_silent(lib_error& error);
void err_begin(std::string_view proc_name, std::string_view proc_name2, lib_error& work,
               lib_error* error = nullptr);
void err_set_code(int code, std::string_view title, lib_error& work);
void err_set_code_line(int code, std::string_view title, lib_error& work, std::string_view text);
void err_set_code_lines(int code, std::string_view title, lib_error& work, const err_lines& texts);
void err_copy(const lib_error& source, lib_error& work, std::optional<int> code = std::nullopt);
void err_copy_line(const lib_error& source, lib_error& work, std::string_view text,
                   std::optional<int> code = std::nullopt);
void err_copy_lines(const lib_error& source, lib_error& work, const err_lines& texts,
                    std::optional<int> code = std::nullopt);
void err_finish(lib_error& work, lib_error* error = nullptr);
[[noreturn]] void err_halt();

// The five tails of the message builders (codes 301, 302, 303).
void err_value_tail(int code, std::string_view built, lib_error& work);
void err_value_tail_line(int code, std::string_view built, lib_error& work, std::string_view text);
void err_value_tail_lines(int code, std::string_view built, lib_error& work, const err_lines& texts);
void err_text_tail_line(int code, lib_error& work, std::string_view text);
void err_text_tail_lines(int code, lib_error& work, const err_lines& texts);

// Message builders: value forms "name = value" (301).
void err_int_value(std::string_view name, int value, lib_error& work);
void err_int_value_line(std::string_view name, int value, lib_error& work, std::string_view text);
void err_int_value_lines(std::string_view name, int value, lib_error& work, const err_lines& texts);
void err_char_value(std::string_view name, std::string_view value, lib_error& work);
void err_char_value_line(std::string_view name, std::string_view value, lib_error& work,
                         std::string_view text);
void err_char_value_lines(std::string_view name, std::string_view value, lib_error& work,
                          const err_lines& texts);
void err_real_value(std::string_view name, double value, lib_error& work);
void err_real_value_line(std::string_view name, double value, lib_error& work, std::string_view text);
void err_real_value_lines(std::string_view name, double value, lib_error& work,
                          const err_lines& texts);
void err_complex_value(std::string_view name, double re, double im, lib_error& work);
void err_complex_value_line(std::string_view name, double re, double im, lib_error& work,
                            std::string_view text);
void err_complex_value_lines(std::string_view name, double re, double im, lib_error& work,
                             const err_lines& texts);
void err_invalid_line(lib_error& work, std::string_view text);
void err_invalid_lines(lib_error& work, const err_lines& texts);

// Shapes (302) and inconsistent shapes (303).
void err_shape1(std::string_view name, int value, lib_error& work);
void err_shape1_line(std::string_view name, int value, lib_error& work, std::string_view text);
void err_shape1_lines(std::string_view name, int value, lib_error& work, const err_lines& texts);
void err_shape2(std::string_view name1, int value1, std::string_view name2, int value2,
                lib_error& work);
void err_shape2_line(std::string_view name1, int value1, std::string_view name2, int value2,
                     lib_error& work, std::string_view text);
void err_shape2_lines(std::string_view name1, int value1, std::string_view name2, int value2,
                      lib_error& work, const err_lines& texts);
void err_shape3(std::string_view name1, int value1, std::string_view name2, int value2,
                std::string_view name3, int value3, lib_error& work);
void err_shape3_line(std::string_view name1, int value1, std::string_view name2, int value2,
                     std::string_view name3, int value3, lib_error& work, std::string_view text);
void err_shape3_lines(std::string_view name1, int value1, std::string_view name2, int value2,
                      std::string_view name3, int value3, lib_error& work, const err_lines& texts);
void err_inconsistent2(std::string_view name1, int value1, std::string_view name2, int value2,
                       lib_error& work);
void err_inconsistent2_line(std::string_view name1, int value1, std::string_view name2,
                            int value2, lib_error& work, std::string_view text);
void err_inconsistent2_lines(std::string_view name1, int value1, std::string_view name2,
                             int value2, lib_error& work, const err_lines& texts);
void err_inconsistent3(std::string_view name1, int value1, std::string_view name2, int value2,
                       std::string_view name3, int value3, lib_error& work);
void err_inconsistent3_line(std::string_view name1, int value1, std::string_view name2,
                            int value2, std::string_view name3, int value3, lib_error& work,
                            std::string_view text);
void err_inconsistent3_lines(std::string_view name1, int value1, std::string_view name2,
                             int value2, std::string_view name3, int value3, lib_error& work,
                             const err_lines& texts);

// Memory (320): each present amount gives one line.
struct memory_amounts {
  std::optional<long long> integer{};    // integer elements requested
  std::optional<long long> real{};       // real elements
  std::optional<long long> complex{};    // complex elements
  std::optional<long long> logical{};    // logical elements
  std::optional<long long> character{};  // character elements
  std::optional<long long> char_length{};  // length of each character element
};
void err_memory(lib_error& work, const memory_amounts& amounts);
void err_memory_line(lib_error& work, std::string_view text, const memory_amounts& amounts);
void err_memory_lines(lib_error& work, const err_lines& texts, const memory_amounts& amounts);

// Presence (304), absence (305) and unexpected state (399).
void err_present_line(lib_error& work, std::string_view text);
void err_present_lines(lib_error& work, const err_lines& texts);
void err_absent_line(lib_error& work, std::string_view text);
void err_absent_lines(lib_error& work, const err_lines& texts);
void err_unexpected_line(lib_error& work, std::string_view text);
void err_unexpected_lines(lib_error& work, const err_lines& texts);

}  // namespace zol
