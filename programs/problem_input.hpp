// The input side shared by the coil-current programs (tavorin3, tavorin2 and
// tavorin): the checks on the counts a problem file gives, the refusal of
// counts that the files are too small to hold (made before anything is
// allocated for them), the names of values in messages, the read of a
// list of doubles and the records that the programs' files have in common.
//
// Every refusal stops the run with status exit_bad_input and a one-line
// message that names the file (and, for a count, the line it stands on).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/services/free_reader.hpp"
#include "programs/svddata.hpp"

namespace zol {

// Limit on the number of values a problem may ask for (2 GiB of doubles):
// larger counts are refused when they are read. Every array counts: the
// doubles, the integers of m, and each label as the doubles its storage
// takes (label_values).
inline constexpr long long max_problem_values = 1LL << 28;

// Length to which labels are kept.
inline constexpr std::size_t label_length = 16;

// A label is held as a std::string of 16 characters; in the limit it counts
// as the doubles its storage takes (the string and its own buffer).
inline constexpr unsigned long long label_values =
    (sizeof(std::string) + label_length + 1 + sizeof(double) - 1) / sizeof(double);

// "name(i)" and "name(i,j)": a value as messages name it.
std::string indexed(std::string_view name, int i);
std::string indexed(std::string_view name, int i, int j);

// Refuses a count: one line naming the file, the line the reader is on and
// the problem.
[[noreturn]] void refuse_count(const free_reader& in, std::string_view problem);

// A value as a refusal shows it: the shortest text that reads back as the
// same double ("-4000", "0", "1e-320", "inf").
std::string value_text(double value);

// cur_max must be a finite number, zero or more: the bounds are -cur_max and
// +cur_max (0 fixes every current at zero).
void check_cur_max(const free_reader& in, double cur_max);

// Refuses a report figure that is not a finite number, before the report is
// printed: one line naming the file whose values give it, the figure and
// why. The callers test the figure first, so that the message is made only
// when it is printed.
[[noreturn]] void refuse_figure(std::string_view file, std::string_view figure, double value,
                                std::string_view why);

// One factor of the terms of a sum of squares, as a refusal names it: the
// name of its list ("wm", "bmns_target", "bmns_resid"), its values, the
// file they come from, and whether they are the file's values as read
// (then the message names that file beside a value, unless it begins with
// it) or computed from values read there (a residual at the returned
// currents).
struct figure_factor {
  std::string_view name;
  const_vector_view values;
  std::string_view file;
  bool as_read = true;
};

// The figure scale sum (w(k) r(k))^2 (without weights: scale sum r(k)^2)
// must be a finite number. One that is not stops the run with one line:
// the file of the larger factor of the largest term (the value that drives
// the sum out of range), the figure and its value, `why`, and that term
// with its values ("its largest term is 1e12 (wm(1) bmns_target(1))^2 with
// wm(1) = 1e+308 and bmns_target(1) = 8.9e-05 (bmns.x)"). The terms are
// compared by the logarithms of their factors, so that a term that
// overflows is still ranked by its size.
void check_sum_of_squares(std::string_view figure, double sum, std::string_view why,
                          std::string_view scale, const figure_factor* w,
                          const figure_factor& r);

// The entries of the list b (the target or a residual), the island sizes
// in data.bmns computed from it and their total must be finite, and each
// island size and the total, in percent, must show in the 15 characters of
// its field in the island table (at most 999999999999.99; a larger figure
// would be printed as asterisks). `island_file` holds the island data m and
// xiotap. A figure that is not refuses the run with one line led by the
// file of the value that drives it out of range (the harmonic pair, or m
// and xiotap), naming the figure and the values it is made of, each value
// read from another file followed by that file's name.
void check_island_sizes(const svddata& data, const figure_factor& b,
                        std::string_view island_file);

// n_bmns must be even and at least 20: the island sum reads the island list
// up to entry 19, and island i reads entry 2i of the harmonics.
void check_n_bmns(const free_reader& in, std::int32_t n_bmns);

// n_coils must not be negative.
void check_n_coils(const free_reader& in, std::int32_t n_coils);

// The values the arrays of a problem hold must stay within
// max_problem_values; `counts` names the counts in the message
// ("n_bmns = 20, n_coils = 3").
void check_problem_values(const free_reader& in, unsigned long long values,
                          const std::string& counts);

// What one input file must hold for the counts: its values, and lines that
// hold no value (skipped headings, empty lists).
struct file_content {
  const std::string& path;
  unsigned long long values;
  unsigned long long bare_lines;
};

// The least size in bytes of a file with this content: a value takes at
// least one character and a separator after it (the last value of the file
// may end it without one); a line without values takes at least its line
// end.
unsigned long long least_bytes(const file_content& f);

// Refuses counts that an input file is too small to back, before anything is
// allocated for them. A file that cannot be opened is refused here as its
// read would refuse it; a file whose size is not known (a pipe) is not
// checked. `counts` names the counts in the message.
void check_file_size(const file_content& f, const std::string& counts);

// One read of the list v(1..n), each value named name(k) in messages, or
// name(k,column) when a column (1 or more) is given. A read of an empty list
// still takes one line of the file (named "the empty list name", or
// "the empty list name(:,column)").
void read_values(free_reader& in, std::string_view name, vector_view v, int column = 0);

// Sets the extents of the arrays of the common part of `data` (every array
// but the normal-field ones and wm) from n_bmns and n_coils, filled with
// 0.0, 0 and blank labels. May throw std::bad_alloc.
void allocate_common(svddata& data);

// The records that the programs' input files have in common, read into
// `data` once its arrays have their extents (allocate_common).
// One record: the title (read and not used), then bmns_target.
void read_bmns_target(free_reader& in, svddata& data);
// One record: the mode numbers m. The island size of island i divides by
// m(2i-1): those entries must be positive (the even ones are not used).
void read_mode_numbers(free_reader& in, svddata& data);
// One record: the island-width factors xiotap. The island size of island i
// divides by xiotap(2i-1): those entries must be positive, a value that
// reads as zero (1e-400) included (the even ones are not used).
void read_island_factors(free_reader& in, svddata& data);
// One record: the target labels lab_target.
void read_target_labels(free_reader& in, svddata& data);
// One record per coil i: its label lab_coil(i), then its column of
// bmns_coils.
void read_coil_columns(free_reader& in, svddata& data);

}  // namespace zol
