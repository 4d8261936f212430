// Error reports of the library's callable interface: the report frame
// (open, fill, close, print, halt) and the message builders.

#include "numlib/services/errors.hpp"

#include <algorithm>
#include <array>

#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/zol_init.hpp"

namespace zol {

namespace {

// Report defaults when no initialised caller's record supplies them.
constexpr int default_print_level = 1;
// With these defaults a warning (level 1) is printed and the run continues, a failure or fatal
// report (level 2 or 3) is printed and halts, and a success (level 0) is neither printed nor
// halts.
constexpr int default_halt_level = 2;
// err_finish also falls back to unit 6, after writing err_fallback_line, when the record's unit is
// not valid.
constexpr int default_unit = 6;

// Line numbers of a report: banner, procedure line, title, then message
// lines; the last message line is 11, so the execution line fits in 12.
constexpr int title_line = 3;
constexpr int first_message_line = 4;
constexpr int last_message_line = 11;
constexpr int max_message_lines = last_message_line - first_message_line + 1;  // 8

// A 79-character line: `before` asterisks, a blank, the text, a blank,
// `after` asterisks.
struct framed_text {
  // For every entry in this file, before + text length + after + 2 blanks comes to 79
  // (err_line_len); the success banner, for example, is 17 + 43 + 17 + 2.
  int before;
  std::string_view text;
  int after;
};

// Nothing is padded or cut here, so the result is 79 characters only because each table entry's
// counts and text add up to that width.
std::string frame(const framed_text& f) {
  std::string s(static_cast<std::size_t>(f.before), '*');
  s += ' ';
  s += f.text;
  s += ' ';
  s.append(static_cast<std::size_t>(f.after), '*');
  return s;
}

// Banners by level: 0 success, 1 warning, 2 failure, 3 fatal.
constexpr std::array<framed_text, 4> banners = {{
    {17, "Successful exit from ZOL Numeric 90 Library", 17},
    {18, "Warning reported by ZOL Numeric 90 Library", 17},
    {18, "Failure reported by ZOL Numeric 90 Library", 17},
    {16, "Fatal error reported by ZOL Numeric 90 Library", 15},
}};
// 29 + 16 + 32 + 2 = 79; err_execution_line picks this line when the report's level reaches its
// halt level.
constexpr framed_text halted_line = {29, "Execution halted", 32};
// 28 + 19 + 30 + 2 = 79.
constexpr framed_text continued_line = {28, "Execution continued", 30};

// Titles of the codes the frame and the builders use.
struct code_title {
  int code;
  std::string_view title;
};
// err_title searches the whole table, so the order of entries does not matter.
constexpr std::array<code_title, 7> titles = {{
    {err_code_invalid_value, "An input argument has an invalid value."},
    {err_code_invalid_shape, "An array argument has an invalid shape."},
    {err_code_inconsistent, "Array arguments have inconsistent shapes."},
    {err_code_present, "Invalid presence of an optional argument."},
    {err_code_absent, "Invalid absence of an optional argument."},
    {err_code_memory, "The procedure is unable to allocate enough memory."},
    {err_code_unexpected, "An unexpected library error."},
}};

// Line i (counted from 1) of a report.
err_line& line(lib_error& e, int i) { return e.lines[static_cast<std::size_t>(i - 1)]; }
// Line i is stored at lines[i - 1], so i must be 1 .. err_max_lines; err_copy uses this const form
// to read the source.
const err_line& line(const lib_error& e, int i) {
  return e.lines[static_cast<std::size_t>(i - 1)];
}

// Value forms of the built lines.
std::string int_form(long long value) { return fmt_i(value, 11); }
// The value is quoted exactly as given, with no escaping: abc gives 'abc', and a quote inside the
// value appears unchanged.
std::string char_form(std::string_view value) {
  std::string s = "'";
  s += value;
  s += '\'';
  return s;
}
std::string real_form(double value) { return fmt_report_real(value); }
std::string complex_form(double re, double im) {
  return "(" + real_form(re) + "," + real_form(im) + ")";
}

// "name = value", the name exactly as passed.
std::string pair(std::string_view name, std::string_view value) {
  // The name is copied exactly, with no trimming and no change of case, and the value is whatever
  // form the caller built.
  std::string s(name);
  s += " = ";
  s += value;
  return s;
}
// Two pairs on one line, separated by two blanks.
std::string two_pairs(std::string_view first, std::string_view second) {
  std::string s(first);
  s += "  ";
  s += second;
  return s;
}
std::string int_pair(std::string_view name, int value) { return pair(name, int_form(value)); }
std::string int_pairs(std::string_view name1, int value1, std::string_view name2, int value2) {
  return two_pairs(int_pair(name1, value1), int_pair(name2, value2));
}

// `first` followed by `rest`, as one array of lines.
err_lines prepend(std::string first, const err_lines& rest) {
  // Reserves space once, then copies every line of rest after first; rest itself is not changed.
  err_lines all;
  all.reserve(rest.size() + 1);
  all.push_back(std::move(first));
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// The three-pair builders: the first built line is the built line of the
// tail, the second goes before the caller's texts.
void three_pair_tail(int code, std::string_view name1, int value1, std::string_view name2,
                     int value2, std::string_view name3, int value3, lib_error& work,
                     const err_lines* texts) {
  // Three integer pairs are split over two lines: pairs 1 and 2 make the built line and pair 3 the
  // second line, so the report reads first, second, then any caller texts.
  std::string first = int_pairs(name1, value1, name2, value2);
  std::string second = int_pair(name3, value3);
  // A null texts pointer means there is no caller text. Both paths end in err_set_code_lines, so
  // more than eight message lines in total are truncated.
  if (texts == nullptr) {
    err_value_tail_line(code, first, work, second);
  } else {
    err_value_tail_lines(code, first, work, prepend(std::move(second), *texts));
  }
}

// The amount lines of the memory report, one for each amount given.
err_lines memory_lines(const memory_amounts& a) {
  err_lines out;
  // The heading appears only when at least one amount is present; with no amounts the list is
  // empty and only the caller's texts follow the title.
  if (a.integer || a.real || a.complex || a.logical || a.character) {
    out.emplace_back("The amount of memory requested for arrays of different types was:");
  }
  if (a.integer) out.push_back("integer:   " + int_form(*a.integer) + " elements");
  if (a.real) out.push_back("real:      " + int_form(*a.real) + " elements");
  if (a.complex) out.push_back("complex:   " + int_form(*a.complex) + " elements");
  if (a.logical) out.push_back("logical:   " + int_form(*a.logical) + " elements");
  if (a.character) {
    // When char_length is absent, the length is shown as 1.
    out.push_back("character: " + int_form(*a.character) + " elements of length " +
                  (a.char_length ? int_form(*a.char_length) : std::string("1")));
  }
  return out;
}

void memory_report(lib_error& work, const err_lines& texts, const memory_amounts& amounts) {
  // The amounts come before the caller's texts, so the texts are cut first. With all five amounts
  // (six lines) two texts fit; a third makes nine lines, and then only the first text is kept
  // before the truncation line.
  err_lines all = memory_lines(amounts);
  all.insert(all.end(), texts.begin(), texts.end());
  err_set_code_lines(err_code_memory, err_title(err_code_memory), work, all);
}

}  // namespace

// A code that is not in the table gets an empty view, so the title line receives an empty title.
std::string_view err_title(int code) {
  for (const code_title& t : titles) {
    if (t.code == code) return t.title;
  }
  return {};
}

std::string err_banner(int level) {
  // Only levels 0 to 3 occur; anything else takes the nearest banner.
  const int row = std::clamp(level, 0, static_cast<int>(banners.size()) - 1);
  // For example, level 7 takes the fatal banner and level -1 the success banner.
  return frame(banners[static_cast<std::size_t>(row)]);
}

std::string err_execution_line(bool halted) {
  return frame(halted ? halted_line : continued_line);
}

// The fixed parts take 10 + 31 + 10 + 1 + 9 + 3 = 64 characters when each field has its stated
// width; fixed_width then brings the line to err_line_len.
std::string err_procedure_line(std::string_view proc_name, int level, int code) {
  std::string s = "Procedure ";
  s += fixed_width(proc_name, 31);
  s += "  Level = ";
  s += fmt_i(level, 1);
  s += "  Code = ";
  s += fmt_i(code, 3);
  return fixed_width(s, err_line_len);
}

// ---------------------------------------------------------------------------
// Report frame

void err_init(lib_error& error, std::optional<int> print_level, std::optional<int> halt_level,
              std::optional<int> unit) {
  error.print_level = print_level.value_or(default_print_level);
  // A halt level below 1 is raised to 1, so a success report (level 0) never halts; an absent halt
  // level takes the default 2.
  error.halt_level = halt_level ? std::max(*halt_level, 1) : default_halt_level;
  error.unit = unit.value_or(default_unit);
  // err_begin checks this marker through zol_initialized before it uses the record's levels and
  // unit.
  error.marker = init_marker;
}

void err_silent(lib_error& error) {
  // No level reaches 4: the report is neither printed nor stops the run.
  error.print_level = 4;
  error.halt_level = 4;
  error.unit = default_unit;
  error.marker = init_marker;
}

void err_begin(std::string_view proc_name, std::string_view proc_name2, lib_error& work,
               lib_error* error) {
  // The caller's three settings are used only when a record is passed and its marker is set.
  const bool caller_ready = error != nullptr && zol_initialized(error->marker);
  if (caller_ready) {
    work.print_level = error->print_level;
    work.halt_level = error->halt_level;
    work.unit = error->unit;
  } else {
    work.print_level = default_print_level;
    work.halt_level = default_halt_level;
    work.unit = default_unit;
  }
  work.marker = init_marker;
  // proc_name appears in the procedure line when the report is closed; proc_name2 is only stored.
  work.proc_name.assign(proc_name);
  work.proc_name2.assign(proc_name2);
  // Code 0 with two lines in use: a report closed at this point is a success report holding a
  // banner, a procedure line and an execution line.
  work.code = 0;
  work.num_lines = 2;
  // Every line is blanked so that text left in work by an earlier report cannot show through.
  for (err_line& l : work.lines) l.blank();

  if (error != nullptr && !caller_ready) {
    // A record that its owner never set up: a fatal report with the
    // defaults, not copied back into the caller's record.
    err_set_code(err_code_unexpected, err_title_uninitialised, work);
    // Level 3 is at least the default halt level 2, so err_finish halts the run and err_begin does
    // not return in this case.
    err_finish(work);
  }
}

// Setting num_lines to 3 drops the message lines of earlier calls; their text stays in the array
// but lies beyond the lines in use.
void err_set_code(int code, std::string_view title, lib_error& work) {
  work.code = code;
  line(work, title_line).assign(title);
  work.num_lines = title_line;
}

void err_set_code_line(int code, std::string_view title, lib_error& work, std::string_view text) {
  err_set_code(code, title, work);
  line(work, first_message_line).assign(text);
  work.num_lines = first_message_line;
}

void err_set_code_lines(int code, std::string_view title, lib_error& work,
                        const err_lines& texts) {
  err_set_code(code, title, work);
  const int n = static_cast<int>(texts.size());
  if (n <= max_message_lines) {
    for (int i = 0; i < n; ++i) line(work, first_message_line + i).assign(texts[i]);
    work.num_lines = title_line + n;
  } else {
    // Seven texts, then the truncation line in the last message line.
    for (int i = 0; i < max_message_lines - 1; ++i) {
      line(work, first_message_line + i).assign(texts[i]);
    }
    line(work, last_message_line).assign(err_truncation_line);
    work.num_lines = last_message_line;
  }
}

void err_copy(const lib_error& source, lib_error& work, std::optional<int> code) {
  // k: the source's line count, including its execution line. A source
  // that is not a closed report holds no title or message lines to take.
  const int k = std::clamp(source.num_lines, title_line, err_max_lines);
  // Without a code the source's code is kept, so the level and banner at close follow the source.
  work.code = code.value_or(source.code);
  for (int i = title_line; i <= k - 1; ++i) line(work, i) = line(source, i);
  work.num_lines = k - 1;
}

void err_copy_line(const lib_error& source, lib_error& work, std::string_view text,
                   std::optional<int> code) {
  err_copy(source, work, code);
  const int k = work.num_lines + 1;  // first free line
  if (k > last_message_line) {
    line(work, last_message_line).assign(err_truncation_line);
    work.num_lines = last_message_line;
  } else {
    line(work, k).assign(text);
    work.num_lines = k;
  }
}

void err_copy_lines(const lib_error& source, lib_error& work, const err_lines& texts,
                    std::optional<int> code) {
  err_copy(source, work, code);
  const int k = work.num_lines + 1;  // first free line
  const int n = static_cast<int>(texts.size());
  if (k - 1 + n > last_message_line) {
    // When k is 12, fit is clamped from -1 to 0 and only the truncation line is written.
    const int fit = std::max(last_message_line - k, 0);
    for (int i = 0; i < fit; ++i) line(work, k + i).assign(texts[i]);
    line(work, last_message_line).assign(err_truncation_line);
    work.num_lines = last_message_line;
  } else {
    for (int i = 0; i < n; ++i) line(work, k + i).assign(texts[i]);
    work.num_lines = k - 1 + n;
  }
}

void err_finish(lib_error& work, lib_error* error) {
  // Integer division: code 0 gives level 0 and code 320 gives level 3.
  work.level = work.code / 100;
  line(work, 1).assign(err_banner(work.level));
  line(work, 2).assign(err_procedure_line(work.proc_name.view(), work.level, work.code));

  // The execution line follows the last line in use; a report always keeps
  // its banner and procedure line, and the execution line is at most line 12.
  const bool halted = work.level >= work.halt_level;
  // Clamping and then adding 1 puts the execution line at 3 when num_lines is 2 and at 12 when it
  // is 11; it never overwrites the banner or procedure line and never goes past err_max_lines.
  work.num_lines = std::clamp(work.num_lines, 2, err_max_lines - 1) + 1;
  line(work, work.num_lines).assign(err_execution_line(halted));

  // The caller's record receives the finished report before printing and before any halt, so it
  // holds the report even when the run stops.
  if (error != nullptr) *error = work;

  if (work.level >= work.print_level) {
    int out = work.unit;
    // The invalid unit stays in the record; only this printing goes to the default unit, after
    // err_fallback_line.
    if (!unit_valid(out)) {
      write_record(err_fallback_line, default_unit);
      out = default_unit;
    }
    for (int i = 1; i <= work.num_lines; ++i) write_record(line(work, i).view(), out);
  }

  // Halting comes last, after the copy to the caller and the printing.
  if (halted) err_halt();
}

void err_halt() { library_stop(); }

// ---------------------------------------------------------------------------
// The five tails

void err_value_tail(int code, std::string_view built, lib_error& work) {
  // Each tail takes its title from err_title(code) and puts the built line first among the message
  // lines; the caller's texts follow it.
  err_set_code_line(code, err_title(code), work, built);
}

void err_value_tail_line(int code, std::string_view built, lib_error& work,
                         std::string_view text) {
  // The two lines go in as a list, so the truncation rules of err_set_code_lines apply here as
  // well.
  err_set_code_lines(code, err_title(code), work, {std::string(built), std::string(text)});
}

void err_value_tail_lines(int code, std::string_view built, lib_error& work,
                          const err_lines& texts) {
  err_set_code_lines(code, err_title(code), work, prepend(std::string(built), texts));
}

void err_text_tail_line(int code, lib_error& work, std::string_view text) {
  // There is no built line, so text becomes the first message line.
  err_set_code_line(code, err_title(code), work, text);
}

void err_text_tail_lines(int code, lib_error& work, const err_lines& texts) {
  err_set_code_lines(code, err_title(code), work, texts);
}

// ---------------------------------------------------------------------------
// Invalid values (301)

void err_int_value(std::string_view name, int value, lib_error& work) {
  // Each builder below forms "name = value" in its value form and passes it to the matching tail;
  // the _line and _lines forms add the caller's text after it.
  err_value_tail(err_code_invalid_value, int_pair(name, value), work);
}
void err_int_value_line(std::string_view name, int value, lib_error& work,
                        std::string_view text) {
  err_value_tail_line(err_code_invalid_value, int_pair(name, value), work, text);
}
void err_int_value_lines(std::string_view name, int value, lib_error& work,
                         const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_value, int_pair(name, value), work, texts);
}

// The value is quoted by char_form.
void err_char_value(std::string_view name, std::string_view value, lib_error& work) {
  err_value_tail(err_code_invalid_value, pair(name, char_form(value)), work);
}
void err_char_value_line(std::string_view name, std::string_view value, lib_error& work,
                         std::string_view text) {
  err_value_tail_line(err_code_invalid_value, pair(name, char_form(value)), work, text);
}
void err_char_value_lines(std::string_view name, std::string_view value, lib_error& work,
                          const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_value, pair(name, char_form(value)), work, texts);
}

void err_real_value(std::string_view name, double value, lib_error& work) {
  err_value_tail(err_code_invalid_value, pair(name, real_form(value)), work);
}
void err_real_value_line(std::string_view name, double value, lib_error& work,
                         std::string_view text) {
  err_value_tail_line(err_code_invalid_value, pair(name, real_form(value)), work, text);
}
void err_real_value_lines(std::string_view name, double value, lib_error& work,
                          const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_value, pair(name, real_form(value)), work, texts);
}

void err_complex_value(std::string_view name, double re, double im, lib_error& work) {
  err_value_tail(err_code_invalid_value, pair(name, complex_form(re, im)), work);
}
void err_complex_value_line(std::string_view name, double re, double im, lib_error& work,
                            std::string_view text) {
  err_value_tail_line(err_code_invalid_value, pair(name, complex_form(re, im)), work, text);
}
void err_complex_value_lines(std::string_view name, double re, double im, lib_error& work,
                             const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_value, pair(name, complex_form(re, im)), work, texts);
}

// There is no value pair: the caller's text alone follows the title.
void err_invalid_line(lib_error& work, std::string_view text) {
  err_text_tail_line(err_code_invalid_value, work, text);
}
void err_invalid_lines(lib_error& work, const err_lines& texts) {
  err_text_tail_lines(err_code_invalid_value, work, texts);
}

// ---------------------------------------------------------------------------
// Invalid shapes (302) and inconsistent shapes (303)

void err_shape1(std::string_view name, int value, lib_error& work) {
  // The shape builders use the same tails with code 302, and the inconsistent-shape builders use
  // them with code 303.
  err_value_tail(err_code_invalid_shape, int_pair(name, value), work);
}
void err_shape1_line(std::string_view name, int value, lib_error& work, std::string_view text) {
  err_value_tail_line(err_code_invalid_shape, int_pair(name, value), work, text);
}
void err_shape1_lines(std::string_view name, int value, lib_error& work, const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_shape, int_pair(name, value), work, texts);
}

void err_shape2(std::string_view name1, int value1, std::string_view name2, int value2,
                lib_error& work) {
  err_value_tail(err_code_invalid_shape, int_pairs(name1, value1, name2, value2), work);
}
void err_shape2_line(std::string_view name1, int value1, std::string_view name2, int value2,
                     lib_error& work, std::string_view text) {
  err_value_tail_line(err_code_invalid_shape, int_pairs(name1, value1, name2, value2), work,
                      text);
}
void err_shape2_lines(std::string_view name1, int value1, std::string_view name2, int value2,
                      lib_error& work, const err_lines& texts) {
  err_value_tail_lines(err_code_invalid_shape, int_pairs(name1, value1, name2, value2), work,
                       texts);
}

// With three pairs the report always has at least two message lines, built by three_pair_tail.
void err_shape3(std::string_view name1, int value1, std::string_view name2, int value2,
                std::string_view name3, int value3, lib_error& work) {
  three_pair_tail(err_code_invalid_shape, name1, value1, name2, value2, name3, value3, work,
                  nullptr);
}
void err_shape3_line(std::string_view name1, int value1, std::string_view name2, int value2,
                     std::string_view name3, int value3, lib_error& work, std::string_view text) {
  // A single text is wrapped in a list, so it takes the same three_pair_tail path as several
  // texts.
  const err_lines texts = {std::string(text)};
  three_pair_tail(err_code_invalid_shape, name1, value1, name2, value2, name3, value3, work,
                  &texts);
}
void err_shape3_lines(std::string_view name1, int value1, std::string_view name2, int value2,
                      std::string_view name3, int value3, lib_error& work,
                      const err_lines& texts) {
  three_pair_tail(err_code_invalid_shape, name1, value1, name2, value2, name3, value3, work,
                  &texts);
}

void err_inconsistent2(std::string_view name1, int value1, std::string_view name2, int value2,
                       lib_error& work) {
  err_value_tail(err_code_inconsistent, int_pairs(name1, value1, name2, value2), work);
}
void err_inconsistent2_line(std::string_view name1, int value1, std::string_view name2,
                            int value2, lib_error& work, std::string_view text) {
  err_value_tail_line(err_code_inconsistent, int_pairs(name1, value1, name2, value2), work,
                      text);
}
void err_inconsistent2_lines(std::string_view name1, int value1, std::string_view name2,
                             int value2, lib_error& work, const err_lines& texts) {
  err_value_tail_lines(err_code_inconsistent, int_pairs(name1, value1, name2, value2), work,
                       texts);
}

void err_inconsistent3(std::string_view name1, int value1, std::string_view name2, int value2,
                       std::string_view name3, int value3, lib_error& work) {
  three_pair_tail(err_code_inconsistent, name1, value1, name2, value2, name3, value3, work,
                  nullptr);
}
void err_inconsistent3_line(std::string_view name1, int value1, std::string_view name2,
                            int value2, std::string_view name3, int value3, lib_error& work,
                            std::string_view text) {
  const err_lines texts = {std::string(text)};
  three_pair_tail(err_code_inconsistent, name1, value1, name2, value2, name3, value3, work,
                  &texts);
}
void err_inconsistent3_lines(std::string_view name1, int value1, std::string_view name2,
                             int value2, std::string_view name3, int value3, lib_error& work,
                             const err_lines& texts) {
  three_pair_tail(err_code_inconsistent, name1, value1, name2, value2, name3, value3, work,
                  &texts);
}

// ---------------------------------------------------------------------------
// Memory (320)

void err_memory(lib_error& work, const memory_amounts& amounts) {
  // No caller texts are given: only the amount lines, if any, follow the title.
  memory_report(work, {}, amounts);
}
void err_memory_line(lib_error& work, std::string_view text, const memory_amounts& amounts) {
  memory_report(work, {std::string(text)}, amounts);
}
void err_memory_lines(lib_error& work, const err_lines& texts, const memory_amounts& amounts) {
  memory_report(work, texts, amounts);
}

// ---------------------------------------------------------------------------
// Presence (304), absence (305) and unexpected state (399)

void err_present_line(lib_error& work, std::string_view text) {
  // The presence, absence and unexpected-state reports have no value form; only the caller's texts
  // follow the title.
  err_set_code_line(err_code_present, err_title(err_code_present), work, text);
}
void err_present_lines(lib_error& work, const err_lines& texts) {
  err_set_code_lines(err_code_present, err_title(err_code_present), work, texts);
}
void err_absent_line(lib_error& work, std::string_view text) {
  err_set_code_line(err_code_absent, err_title(err_code_absent), work, text);
}
void err_absent_lines(lib_error& work, const err_lines& texts) {
  err_set_code_lines(err_code_absent, err_title(err_code_absent), work, texts);
}
// Code 399 gives level 3, so under the default halt level the run stops when this report is
// closed.
void err_unexpected_line(lib_error& work, std::string_view text) {
  err_set_code_line(err_code_unexpected, err_title(err_code_unexpected), work, text);
}
void err_unexpected_lines(lib_error& work, const err_lines& texts) {
  err_set_code_lines(err_code_unexpected, err_title(err_code_unexpected), work, texts);
}

}  // namespace zol
