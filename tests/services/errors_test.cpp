// Error reports: frame texts, print and halt by level, line caps, copying a
// closed report, and the message builders.

#include "numlib/services/errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "numlib/services/zol_init.hpp"

namespace zol {
namespace {

// The fixed lines of a report, written out in full.
const std::string banner_success =
    "***************** Successful exit from ZOL Numeric 90 Library *****************";
const std::string banner_warning =
    "****************** Warning reported by ZOL Numeric 90 Library *****************";
const std::string banner_failure =
    "****************** Failure reported by ZOL Numeric 90 Library *****************";
const std::string banner_fatal =
    "**************** Fatal error reported by ZOL Numeric 90 Library ***************";
// The last line of every closed report: halted when err_finish stops, continued otherwise.
const std::string line_halted =
    "***************************** Execution halted ********************************";
const std::string line_continued =
    "**************************** Execution continued ******************************";
// Takes the place of the last line that would not fit once a report reaches its cap.
const std::string truncation =
    "* The error message was too long and has been truncated. Please report to ZOL *";
// Printed on unit 6 ahead of the report when the record's unit is invalid; the case for unit -1
// below shows this.
const std::string fallback =
    "** Error message written to default unit because specified unit was invalid ***";

const std::string title_301 = "An input argument has an invalid value.";
const std::string title_302 = "An array argument has an invalid shape.";
const std::string title_303 = "Array arguments have inconsistent shapes.";
const std::string title_304 = "Invalid presence of an optional argument.";
const std::string title_305 = "Invalid absence of an optional argument.";
const std::string title_320 = "The procedure is unable to allocate enough memory.";
const std::string title_399 = "An unexpected library error.";
const std::string title_uninit =
    "The optional argument error has been supplied but has not been initialized.";

// Blank-fills to 79 columns; s must be at most 79 characters. A 64-character procedure line gets
// 15 blanks.
std::string pad79(const std::string& s) { return s + std::string(79 - s.size(), ' '); }

// What write_record puts on a unit for these lines: one leading blank each.
std::string printed(const std::vector<std::string>& lines) {
  std::string out;
  // One leading blank per line, each ended by a newline.
  for (const std::string& l : lines) out += " " + l + "\n";
  return out;
}

// Lines `from` to num_lines of a record, without trailing blanks.
std::vector<std::string> used_lines(const lib_error& e, int from = 1) {
  std::vector<std::string> out;
  // Report lines are numbered from 1 but stored from index 0. If num_lines is below from,
  // including a negative count, the result is empty.
  for (int i = from; i <= e.num_lines; ++i) out.emplace_back(e.lines[i - 1].trimmed());
  return out;
}

// A working record opened without a caller's record (defaults 1, 2, 6).
lib_error opened(std::string_view name = "err_test") {
  lib_error work;
  // Opened without a caller's record, so the levels take their defaults: print 1, halt 2, unit 6.
  err_begin(name, "inner_name", work);
  return work;
}

err_lines numbered_texts(int n, const std::string& stem = "text ") {
  err_lines t;
  // Produces "text 1" to "text n"; for n <= 0 the list is empty.
  for (int i = 1; i <= n; ++i) t.push_back(stem + std::to_string(i));
  return t;
}

TEST(ZolInit, MarkerTest) {
  EXPECT_TRUE(zol_init_chk_eq(17u, 17u));
  EXPECT_FALSE(zol_init_chk_eq(17u, 18u));
  // Only this exact marker value counts as initialized; 0 and the next value up do not.
  EXPECT_TRUE(zol_initialized(0xDAC6AC46u));
  EXPECT_FALSE(zol_initialized(0u));
  EXPECT_FALSE(zol_initialized(0xDAC6AC47u));
}

TEST(ErrorFrameText, BannersAndExecutionLines) {
  const struct {
    int level;
    const std::string& expected;
  } cases[] = {{0, banner_success}, {1, banner_warning}, {2, banner_failure}, {3, banner_fatal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(err_banner(c.level), c.expected);
    // Every frame line is exactly 79 characters.
    EXPECT_EQ(err_banner(c.level).size(), 79u);
  }
  EXPECT_EQ(err_execution_line(true), line_halted);
  EXPECT_EQ(err_execution_line(false), line_continued);
  EXPECT_EQ(line_halted.size(), 79u);
  EXPECT_EQ(line_continued.size(), 79u);
}

TEST(ErrorFrameText, ProcedureLine) {
  const struct {
    std::string name;
    int level, code;
    std::string expected;  // 64 characters, blank-filled to 79 by the line
  } cases[] = {
      {"zol_nlp_sol", 0, 0, "Procedure zol_nlp_sol                      Level = 0  Code =   0"},
      {"zol_nlp_sol", 3, 399, "Procedure zol_nlp_sol                      Level = 3  Code = 399"},
      {"a_procedure_name_longer_than_thirty_one", 1, 101,
       "Procedure a_procedure_name_longer_than_th  Level = 1  Code = 101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.expected.size(), 64u);
    EXPECT_EQ(err_procedure_line(c.name, c.level, c.code), pad79(c.expected));
  }
}

TEST(ErrorInit, DefaultsAndGivenValues) {
  const struct {
    const char* label;
    std::optional<int> print, halt, unit;
    int want_print, want_halt, want_unit;
  } cases[] = {
      {"defaults", {}, {}, {}, 1, 2, 6},
      {"given", 3, 3, 15, 3, 3, 15},
      {"halt 0 raised", {}, 0, {}, 1, 1, 6},
      {"negative halt raised", 0, -4, -1, 0, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lib_error e;
    // Set beforehand to show err_init leaves the code alone.
    e.code = 123;  // other fields are left as they are
    err_init(e, c.print, c.halt, c.unit);
    EXPECT_EQ(e.print_level, c.want_print);
    EXPECT_EQ(e.halt_level, c.want_halt);
    EXPECT_EQ(e.unit, c.want_unit);
    EXPECT_EQ(e.marker, init_marker);
    EXPECT_EQ(e.code, 123);
  }
}

TEST(ErrorInit, SilentRecordNeitherPrintsNorStops) {
  lib_error err;
  err_silent(err);
  EXPECT_EQ(err.print_level, 4);
  EXPECT_EQ(err.halt_level, 4);
  EXPECT_EQ(err.unit, 6);
  EXPECT_TRUE(zol_initialized(err.marker));

  unit_capture out(6);
  lib_error work;
  err_begin("inner", "", work, &err);
  // A level-3 report through a record whose print and halt levels are both 4 is neither printed
  // nor stopped, yet it is still copied back whole.
  err_unexpected_line(work, "state lost");
  EXPECT_NO_THROW(err_finish(work, &err));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.level, 3);
  EXPECT_EQ(err.lines[err.num_lines - 1].view(), line_continued);
}

TEST(ErrorBegin, OpensReportWithCallerLevels) {
  lib_error err;
  err_init(err, 3, 5, 15);
  lib_error work;
  // The work record is pre-filled to show err_begin resets the code, every line and num_lines.
  // num_lines becomes 2, the two reserved frame lines.
  work.code = 999;
  work.num_lines = 7;
  work.lines[5].assign("left over");
  err_begin("zol_nlp_sol", "second", work, &err);
  EXPECT_EQ(work.print_level, 3);
  EXPECT_EQ(work.halt_level, 5);
  EXPECT_EQ(work.unit, 15);
  EXPECT_EQ(work.code, 0);
  EXPECT_EQ(work.num_lines, 2);
  EXPECT_EQ(work.marker, init_marker);
  EXPECT_EQ(work.proc_name.trimmed(), "zol_nlp_sol");
  EXPECT_EQ(work.proc_name2.trimmed(), "second");
  for (const err_line& l : work.lines) EXPECT_EQ(l.trimmed(), "");

  lib_error plain;
  err_begin("p", "", plain);
  EXPECT_EQ(plain.print_level, 1);
  EXPECT_EQ(plain.halt_level, 2);
  EXPECT_EQ(plain.unit, 6);
}

TEST(ErrorBegin, UninitialisedRecordGivesFatal399OnUnit6) {
  // The record's own levels and unit are not used: it was never set up.
  lib_error err;
  err.print_level = 4;
  err.halt_level = 4;
  err.unit = -1;
  err.code = 7;
  unit_capture out(6);
  lib_error work;
  // A caller's record that never went through initialization makes err_begin print a fatal 399
  // report on unit 6 and stop. The record's own levels and unit are ignored.
  EXPECT_THROW(err_begin("zol_nlp_sol", "", work, &err), program_stop);
  EXPECT_EQ(out.text(),
            printed({banner_fatal,
                     "Procedure zol_nlp_sol                      Level = 3  Code = 399",
                     title_uninit, line_halted}));
  EXPECT_EQ(err.code, 7);  // not copied back
  EXPECT_EQ(err.num_lines, 0);
}

TEST(ErrorReport, SuccessIsSilentAndCopiedBack) {
  lib_error err;
  err_init(err);
  unit_capture out(6);
  lib_error work;
  err_begin("zol_nlp_sol", "second", work, &err);
  // Code 0 is level 0, below print level 1, so nothing is printed. The closed report still holds
  // three lines: banner, procedure line, execution line.
  EXPECT_NO_THROW(err_finish(work, &err));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(err.level, 0);
  EXPECT_EQ(err.num_lines, 3);
  EXPECT_EQ(err.lines[0].view(), banner_success);
  EXPECT_EQ(err.lines[1].view(),
            pad79("Procedure zol_nlp_sol                      Level = 0  Code =   0"));
  EXPECT_EQ(err.lines[2].view(), line_continued);
  EXPECT_EQ(err.proc_name2.trimmed(), "second");
}

TEST(ErrorReport, WarningIsPrintedAndReturns) {
  lib_error err;
  err_init(err);
  unit_capture out(6);
  lib_error work;
  err_begin("err_test", "", work, &err);
  // Code 101 is level 1, at the default print level 1 and below halt level 2, so it is printed and
  // returns.
  err_set_code_line(101, "Accuracy not achieved.", work, "The final point may be improved.");
  EXPECT_NO_THROW(err_finish(work, &err));
  EXPECT_EQ(out.text(), " ****************** Warning reported by ZOL Numeric 90 Library *****************\n"
                        " Procedure err_test                         Level = 1  Code = 101\n"
                        " Accuracy not achieved.\n"
                        " The final point may be improved.\n"
                        " **************************** Execution continued ******************************\n");
  EXPECT_EQ(err.level, 1);
  EXPECT_EQ(err.num_lines, 5);
}

TEST(ErrorReport, FailureAndFatalArePrintedAndStop) {
  const struct {
    const char* label;
    std::function<void(lib_error&)> fill;
    int code, level;
    std::vector<std::string> lines;
  } cases[] = {
      {"failure",
       [](lib_error& w) { err_set_code_line(204, "No feasible point.", w, "Check the bounds."); },
       204,
       2,
       {banner_failure, "Procedure err_test                         Level = 2  Code = 204",
        "No feasible point.", "Check the bounds.", line_halted}},
      {"fatal from a builder",
       [](lib_error& w) {
         err_int_value_line("control%minor_iter_lim", -5, w, "It must be positive.");
       },
       301,
       3,
       {banner_fatal, "Procedure err_test                         Level = 3  Code = 301", title_301,
        "control%minor_iter_lim =          -5", "It must be positive.", line_halted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lib_error err;
    err_init(err);
    unit_capture out(6);
    lib_error work;
    err_begin("err_test", "", work, &err);
    c.fill(work);
    // Level 2 reaches the default halt level 2, and level 3 exceeds it, so both throw
    // program_stop.
    EXPECT_THROW(err_finish(work, &err), program_stop);
    EXPECT_EQ(out.text(), printed(c.lines));
    // The report was copied back before the stop.
    EXPECT_EQ(err.code, c.code);
    EXPECT_EQ(err.level, c.level);
    EXPECT_EQ(used_lines(err), c.lines);
  }
}

TEST(ErrorReport, PrintAndHaltLevels) {
  const struct {
    int print, halt, code;
    bool printed, stops;
  } cases[] = {
      {1, 2, 0, false, false},   {0, 2, 0, true, false},   {1, 2, 101, true, false},
      {1, 2, 201, true, true},   {1, 3, 201, true, false}, {3, 3, 201, false, false},
      {3, 3, 301, true, true},   {4, 4, 399, false, false}, {1, 1, 101, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "print " << c.print << " halt " << c.halt << " code "
                                    << c.code);
    lib_error err;
    err_init(err, c.print, c.halt);
    unit_capture out(6);
    lib_error work;
    err_begin("err_test", "", work, &err);
    if (c.code != 0) err_set_code(c.code, "A title.", work);
    if (c.stops) {
      EXPECT_THROW(err_finish(work, &err), program_stop);
    } else {
      EXPECT_NO_THROW(err_finish(work, &err));
    }
    EXPECT_EQ(!out.text().empty(), c.printed);
    EXPECT_EQ(err.lines[err.num_lines - 1].view(), c.stops ? line_halted : line_continued);
  }
}

TEST(ErrorReport, OutputUnit) {
  const std::string report = printed(
      {banner_warning, "Procedure err_test                         Level = 1  Code = 101",
       "A title.", line_continued});
  const struct {
    int unit;
    std::string on_6, on_0, on_15;
  } cases[] = {
      {-1, printed({fallback}) + report, "", ""},
      {0, "", report, ""},
      {15, "", "", report},
      {6, report, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    lib_error err;
    err_init(err, {}, {}, c.unit);
    unit_capture out6(6), out0(0), out15(15);
    lib_error work;
    err_begin("err_test", "", work, &err);
    err_set_code(101, "A title.", work);
    err_finish(work, &err);
    EXPECT_EQ(out6.text(), c.on_6);
    EXPECT_EQ(out0.text(), c.on_0);
    EXPECT_EQ(out15.text(), c.on_15);
  }
}

TEST(ErrorLines, SetCodeLinesCapsAtEight) {
  const struct {
    int n;
    int want_num_lines;
    int texts_kept;
    bool truncated;
  } cases[] = {
      {0, 3, 0, false}, {1, 4, 1, false}, {8, 11, 8, false}, {9, 11, 7, true}, {15, 11, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    lib_error work = opened();
    err_set_code_lines(302, title_302, work, numbered_texts(c.n));
    EXPECT_EQ(work.code, 302);
    ASSERT_EQ(work.num_lines, c.want_num_lines);
    std::vector<std::string> want = {title_302};
    for (const std::string& t : numbered_texts(c.texts_kept)) want.push_back(t);
    if (c.truncated) want.push_back(truncation);
    EXPECT_EQ(used_lines(work, 3), want);
  }
}

TEST(ErrorLines, EightTextsFillTheReport) {
  lib_error work = opened();
  work.halt_level = 3;
  unit_capture out(6);
  err_set_code_lines(201, "A title.", work, numbered_texts(8));
  err_finish(work);
  EXPECT_EQ(work.num_lines, 12);
  EXPECT_EQ(work.lines[10].trimmed(), "text 8");
  EXPECT_EQ(work.lines[11].view(), line_continued);
}

// A closed report holding the title and `n` message lines.
lib_error closed_source(int n) {
  // Print and halt levels of 4 let err_finish close the report silently. The result has n + 4
  // lines: two frame lines, the title, n texts and the execution line. For n = 2 that is 6.
  lib_error source = opened("inner");
  source.print_level = 4;
  source.halt_level = 4;
  err_set_code_lines(302, title_302, source, numbered_texts(n, "inner "));
  err_finish(source);
  return source;
}

TEST(ErrorCopy, TakesTitleAndMessagesOfAClosedReport) {
  const lib_error source = closed_source(2);
  ASSERT_EQ(source.num_lines, 6);
  lib_error work = opened("outer");
  // Only the source's title and message lines are taken, not its frame or execution lines: 2 + 3 =
  // 5. The source's code 302 comes with them.
  err_copy(source, work);
  EXPECT_EQ(work.code, 302);
  EXPECT_EQ(work.num_lines, 5);
  EXPECT_EQ(used_lines(work, 3), (std::vector<std::string>{title_302, "inner 1", "inner 2"}));

  // With a code of its own the outer report changes level; its frame lines
  // are rebuilt from the outer record.
  err_copy(source, work, 399);
  unit_capture out(6);
  EXPECT_THROW(err_finish(work), program_stop);
  EXPECT_EQ(out.text(), printed({banner_fatal,
                                 "Procedure outer                            Level = 3  Code = 399",
                                 title_302, "inner 1", "inner 2", line_halted}));
}

TEST(ErrorCopy, CopyLineOnFullSourceTruncates) {
  const lib_error full = closed_source(8);
  ASSERT_EQ(full.num_lines, 12);
  lib_error work = opened("outer");
  // Nine source lines (title and eight texts) already overflow with the added line. The result
  // keeps the title, seven texts and the truncation line (11 lines), and the outer text is
  // dropped.
  err_copy_line(full, work, "outer text");
  EXPECT_EQ(work.num_lines, 11);
  std::vector<std::string> want = {title_302};
  for (const std::string& t : numbered_texts(7, "inner ")) want.push_back(t);
  want.push_back(truncation);
  EXPECT_EQ(used_lines(work, 3), want);

  const lib_error small = closed_source(2);
  lib_error work2 = opened("outer");
  // A given code, here 201, replaces the source's 302; 2 + 3 + 1 = 6 lines.
  err_copy_line(small, work2, "outer text", 201);
  EXPECT_EQ(work2.code, 201);
  EXPECT_EQ(work2.num_lines, 6);
  EXPECT_EQ(used_lines(work2, 3),
            (std::vector<std::string>{title_302, "inner 1", "inner 2", "outer text"}));
}

// A source of 11 lines (seven message lines) leaves room for exactly one
// more line: the copied report is full, without truncation, and prints as a
// whole with its own frame.
TEST(ErrorCopy, ElevenLineSourceTakesOneMoreLine) {
  const lib_error source = closed_source(7);
  ASSERT_EQ(source.num_lines, 11);
  lib_error plain = opened("outer");
  err_copy(source, plain);
  // Title plus seven texts is 8 lines, plus the two frame lines gives 10.
  EXPECT_EQ(plain.num_lines, 10);

  lib_error work = opened("outer");
  err_copy_line(source, work, "outer text", 201);
  std::vector<std::string> lines = {
      banner_failure, "Procedure outer                            Level = 2  Code = 201",
      title_302};
  for (const std::string& t : numbered_texts(7, "inner ")) lines.push_back(t);
  lines.push_back("outer text");
  lines.push_back(line_halted);
  unit_capture out(6);
  EXPECT_THROW(err_finish(work), program_stop);
  EXPECT_EQ(out.text(), printed(lines));
  EXPECT_EQ(work.num_lines, 12);
}

TEST(ErrorCopy, SourceThatWasNeverClosedGivesNoLines) {
  // An open report (two reserved lines) or a record never used holds no
  // title or message lines; the outer report keeps its banner and
  // procedure line and gets its execution line in line 3.
  const struct {
    const char* label;
    int source_num_lines;
  } cases[] = {{"open report", 2}, {"never used", 0}, {"negative count", -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lib_error source = opened("inner");
    source.num_lines = c.source_num_lines;
    lib_error work = opened("outer");
    // No title or message lines come from such a source, so only the outer text follows the frame
    // lines.
    err_copy_lines(source, work, {"outer 1"}, 101);
    EXPECT_EQ(used_lines(work, 3), (std::vector<std::string>{"outer 1"}));
    unit_capture out(6);
    // A plain copy of the same source resets the report to its two frame lines, which also drops
    // the "outer 1" line written just before.
    err_copy(source, work, 101);
    EXPECT_EQ(work.num_lines, 2);
    // Code 101 at the default levels is printed (to the captured unit 6) and does not stop.
    err_finish(work);
    EXPECT_EQ(work.num_lines, 3);
    EXPECT_EQ(work.lines[2].view(), line_continued);
  }
}

TEST(ErrorCopy, CopyLinesCapsAtElevenLines) {
  const struct {
    int source_texts, added;
    int want_num_lines, appended;
    bool truncated;
  } cases[] = {
      {2, 3, 8, 3, false}, {2, 6, 11, 6, false}, {2, 7, 11, 5, true},
      {8, 1, 11, 0, true}, {0, 0, 3, 0, false},  {7, 1, 11, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source_texts << " + " << c.added);
    const lib_error source = closed_source(c.source_texts);
    lib_error work = opened("outer");
    err_copy_lines(source, work, numbered_texts(c.added, "outer "));
    ASSERT_EQ(work.num_lines, c.want_num_lines);
    std::vector<std::string> want = {title_302};
    // Source texts are cut to seven only when the source itself overflowed, which is when nothing
    // could be appended.
    const int kept_source = c.truncated && c.appended == 0 ? 7 : c.source_texts;
    for (const std::string& t : numbered_texts(kept_source, "inner ")) want.push_back(t);
    for (const std::string& t : numbered_texts(c.appended, "outer ")) want.push_back(t);
    if (c.truncated) want.push_back(truncation);
    EXPECT_EQ(used_lines(work, 3), want);
  }
}

struct builder_case {
  const char* label;
  std::function<void(lib_error&)> build;
  int code;
  std::vector<std::string> lines;  // lines 3 to num_lines
};

TEST(ErrorBuilders, CodesTitlesAndBuiltLines) {
  // Two integer pairs share one line, separated by two blanks; each value is right-aligned to end
  // 12 columns after its equals sign.
  const std::string pairs_mn = "m =           3  n =          -1";
  const std::string pair_k = "k =           4";
  const builder_case cases[] = {
      {"int value",
       [](lib_error& w) { err_int_value("lda", 0, w); },
       301,
       {title_301, "lda =           0"}},
      {"int value line",
       [](lib_error& w) { err_int_value_line("control%minor_iter_lim", -5, w, "Must be > 0."); },
       301,
       {title_301, "control%minor_iter_lim =          -5", "Must be > 0."}},
      {"int value lines",
       [](lib_error& w) { err_int_value_lines("n", 12, w, {"one", "two"}); },
       301,
       {title_301, "n =          12", "one", "two"}},
      {"char value keeps trailing blanks",
       [](lib_error& w) { err_char_value("x", "ab ", w); },
       301,
       {title_301, "x = 'ab '"}},
      {"char value line",
       [](lib_error& w) { err_char_value_line("trans", "Q", w, "Use N or T."); },
       301,
       {title_301, "trans = 'Q'", "Use N or T."}},
      {"real value",
       [](lib_error& w) { err_real_value("tol", 1.0, w); },
       301,
       {title_301, "tol =  1.000000000000000E+000"}},
      {"real value lines",
       [](lib_error& w) { err_real_value_lines("tol", -2.5e-300, w, {"a", "b"}); },
       301,
       {title_301, "tol = -2.500000000000000E-300", "a", "b"}},
      {"complex value",
       [](lib_error& w) { err_complex_value("z", 1.0, -0.5, w); },
       301,
       {title_301, "z = ( 1.000000000000000E+000,-5.000000000000000E-001)"}},
      {"complex value line",
       [](lib_error& w) { err_complex_value_line("z", 0.0, 2.0, w, "t"); },
       301,
       {title_301, "z = ( 0.000000000000000E+000, 2.000000000000000E+000)", "t"}},
      {"char value lines",
       [](lib_error& w) { err_char_value_lines("trans", "Q", w, {"Use N or T.", "Or C."}); },
       301,
       {title_301, "trans = 'Q'", "Use N or T.", "Or C."}},
      {"real value line",
       [](lib_error& w) { err_real_value_line("tol", -0.125, w, "Must be positive."); },
       301,
       {title_301, "tol = -1.250000000000000E-001", "Must be positive."}},
      {"complex value lines",
       [](lib_error& w) { err_complex_value_lines("z", -1.0e-300, 3.0e100, w, {"a", "b"}); },
       301,
       {title_301, "z = (-1.000000000000000E-300, 3.000000000000000E+100)", "a", "b"}},
      {"value tail",
       [](lib_error& w) { err_value_tail(303, "built", w); },
       303,
       {title_303, "built"}},
      {"value tail lines",
       [](lib_error& w) { err_value_tail_lines(302, "built", w, {"a", "b"}); },
       302,
       {title_302, "built", "a", "b"}},
      {"value tail lines truncated",
       [](lib_error& w) { err_value_tail_lines(301, "built", w, numbered_texts(8)); },
       301,
       {title_301, "built", "text 1", "text 2", "text 3", "text 4", "text 5", "text 6",
        truncation}},
      {"text tail line",
       [](lib_error& w) { err_text_tail_line(302, w, "A text."); },
       302,
       {title_302, "A text."}},
      {"invalid line",
       [](lib_error& w) { err_invalid_line(w, "Bounds cross."); },
       301,
       {title_301, "Bounds cross."}},
      {"invalid lines",
       [](lib_error& w) { err_invalid_lines(w, {"a", "b", "c"}); },
       301,
       {title_301, "a", "b", "c"}},
      {"shape1",
       [](lib_error& w) { err_shape1("lda", 2, w); },
       302,
       {title_302, "lda =           2"}},
      {"shape1 lines",
       [](lib_error& w) { err_shape1_lines("lda", 2, w, {"t1", "t2"}); },
       302,
       {title_302, "lda =           2", "t1", "t2"}},
      {"shape2",
       [](lib_error& w) { err_shape2("m", 3, "n", -1, w); },
       302,
       {title_302, pairs_mn}},
      {"shape2 line",
       [](lib_error& w) { err_shape2_line("m", 3, "n", -1, w, "t"); },
       302,
       {title_302, pairs_mn, "t"}},
      {"shape2 lines",
       [](lib_error& w) { err_shape2_lines("m", 3, "n", -1, w, {"t1", "t2"}); },
       302,
       {title_302, pairs_mn, "t1", "t2"}},
      {"shape3",
       [](lib_error& w) { err_shape3("m", 3, "n", -1, "k", 4, w); },
       302,
       {title_302, pairs_mn, pair_k}},
      {"shape3 line",
       [](lib_error& w) { err_shape3_line("m", 3, "n", -1, "k", 4, w, "t"); },
       302,
       {title_302, pairs_mn, pair_k, "t"}},
      {"shape3 lines",
       [](lib_error& w) { err_shape3_lines("m", 3, "n", -1, "k", 4, w, {"t1", "t2"}); },
       302,
       {title_302, pairs_mn, pair_k, "t1", "t2"}},
      {"inconsistent2",
       [](lib_error& w) { err_inconsistent2("m", 3, "n", -1, w); },
       303,
       {title_303, pairs_mn}},
      {"inconsistent2 lines",
       [](lib_error& w) { err_inconsistent2_lines("m", 3, "n", -1, w, {"t1"}); },
       303,
       {title_303, pairs_mn, "t1"}},
      {"inconsistent3",
       [](lib_error& w) { err_inconsistent3("m", 3, "n", -1, "k", 4, w); },
       303,
       {title_303, pairs_mn, pair_k}},
      {"inconsistent3 line",
       [](lib_error& w) { err_inconsistent3_line("m", 3, "n", -1, "k", 4, w, "t"); },
       303,
       {title_303, pairs_mn, pair_k, "t"}},
      {"inconsistent3 lines truncated",
       [](lib_error& w) {
         // Title, two pair lines and seven texts would make 10 lines after the frame, one more
         // than the 9 allowed. So five texts are kept and the truncation line is added.
         err_inconsistent3_lines("m", 3, "n", -1, "k", 4, w, numbered_texts(7));
       },
       303,
       {title_303, pairs_mn, pair_k, "text 1", "text 2", "text 3", "text 4", "text 5",
        truncation}},
      {"present line",
       [](lib_error& w) { err_present_line(w, "Omit x."); },
       304,
       {title_304, "Omit x."}},
      {"present lines",
       [](lib_error& w) { err_present_lines(w, {"a", "b"}); },
       304,
       {title_304, "a", "b"}},
      {"absent line",
       [](lib_error& w) { err_absent_line(w, "Supply x."); },
       305,
       {title_305, "Supply x."}},
      {"absent lines",
       [](lib_error& w) { err_absent_lines(w, {"a"}); },
       305,
       {title_305, "a"}},
      {"unexpected line",
       [](lib_error& w) { err_unexpected_line(w, "State 7."); },
       399,
       {title_399, "State 7."}},
      {"unexpected lines",
       [](lib_error& w) { err_unexpected_lines(w, {"a", "b"}); },
       399,
       {title_399, "a", "b"}},
  };
  for (const builder_case& c : cases) {
    SCOPED_TRACE(c.label);
    lib_error work = opened();
    c.build(work);
    EXPECT_EQ(work.code, c.code);
    // Builders leave the execution line to err_finish, so the count is the built lines plus the
    // two frame lines.
    EXPECT_EQ(work.num_lines, static_cast<int>(c.lines.size()) + 2);
    EXPECT_EQ(used_lines(work, 3), c.lines);
  }
}

TEST(ErrorBuilders, CharacterValueKeepsFullPassedLength) {
  lib_error work = opened();
  err_char_value("x", "ab ", work);
  EXPECT_EQ(work.lines[3].view(), pad79("x = 'ab '"));
}

TEST(ErrorBuilders, MemoryLines) {
  // Written only when at least one amount is given; the texts-only and empty cases below have no
  // header.
  const std::string header = "The amount of memory requested for arrays of different types was:";
  const builder_case cases[] = {
      {"every amount",
       [](lib_error& w) {
         // Amounts are right-aligned in a shared column; a character amount also reports its
         // element length.
         err_memory(w, {.integer = 100,
                        .real = 250000,
                        .complex = 0,
                        .logical = 7,
                        .character = 3,
                        .char_length = 16});
       },
       320,
       {title_320, header, "integer:           100 elements",
        "real:           250000 elements", "complex:             0 elements",
        "logical:             7 elements",
        "character:           3 elements of length          16"}},
      {"character without length",
       [](lib_error& w) {
         memory_amounts a;
         a.character = 5;
         // With no char_length the length is reported as 1.
         err_memory(w, a);
       },
       320,
       {title_320, header, "character:           5 elements of length 1"}},
      {"one amount and a text",
       [](lib_error& w) {
         memory_amounts a;
         a.real = 12;
         err_memory_line(w, "In qp_solve.", a);
       },
       320,
       {title_320, header, "real:               12 elements", "In qp_solve."}},
      {"texts only",
       [](lib_error& w) { err_memory_lines(w, {"a", "b"}, {}); },
       320,
       {title_320, "a", "b"}},
      {"nothing",
       [](lib_error& w) { err_memory(w, {}); },
       320,
       {title_320}},
      {"length without a character amount",
       [](lib_error& w) {
         memory_amounts a;
         a.char_length = 8;
         // A length without a character amount produces no lines at all, only the title.
         err_memory(w, a);
       },
       320,
       {title_320}},
      {"amounts and texts past the cap",
       [](lib_error& w) {
         err_memory_lines(w, {"t1", "t2", "t3"},
                          {.integer = 1, .real = 2, .complex = 3, .logical = 4, .character = 5,
                           .char_length = {}});
       },
       320,
       {title_320, header, "integer:             1 elements", "real:                2 elements",
        "complex:             3 elements", "logical:             4 elements",
        "character:           5 elements of length 1", "t1", truncation}},
  };
  for (const builder_case& c : cases) {
    SCOPED_TRACE(c.label);
    lib_error work = opened();
    c.build(work);
    EXPECT_EQ(work.code, c.code);
    EXPECT_EQ(used_lines(work, 3), c.lines);
  }
}

TEST(ErrorBuilders, TailsChooseTitleByCode) {
  const struct {
    int code;
    const std::string& title;
  } cases[] = {{301, title_301}, {302, title_302}, {303, title_303}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    lib_error work = opened();
    // The tail builders take their title from the code: 301, 302 and 303 give the invalid-value,
    // shape and inconsistent-shape titles.
    err_value_tail_line(c.code, "built", work, "text");
    EXPECT_EQ(used_lines(work, 3), (std::vector<std::string>{c.title, "built", "text"}));
    err_text_tail_lines(c.code, work, {"a"});
    EXPECT_EQ(used_lines(work, 3), (std::vector<std::string>{c.title, "a"}));
  }
}

}  // namespace
}  // namespace zol
