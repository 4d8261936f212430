// What the tests of the coil-current programs share beside running them:
// a fixture's text with one change, report lines joined into one text, the
// fields of a control record, and the frame of the library's fatal report.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "numlib/nlp/nlp_cntrl.hpp"

namespace zol::program_test {

// `text` with its first occurrence of `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "'" << from << "' not in the fixture";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The lines, each with its line end.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every field of a control record, for comparing two records (a byte
// comparison would also compare the padding between the fields).
inline auto control_fields(const nlp_cntrl& c) {
  return std::tuple(c.list, c.unit, c.lt80_char, c.major_print_level, c.minor_print_level,
                    c.initial_x, c.cheap_test, c.obj_verify, c.start_obj_check, c.stop_obj_check,
                    c.con_verify, c.start_con_check, c.stop_con_check, c.cent_diff_int,
                    c.diff_int, c.major_iter_lim, c.minor_iter_lim, c.inf_bound, c.inf_step,
                    c.lin_feas_tol, c.nlin_feas_tol, c.crash_tol, c.fun_prec, c.optim_tol,
                    c.linesearch_tol, c.step_limit, c.hessian, c.marker);
}

// `text` without the library's warning 101 (printed on standard output when
// the solver cannot reach the accuracy asked for, as on currents fixed at
// zero): what follows it is the program's own report.
inline std::string without_warning_101(std::string text) {
  const std::string warning =
      " ****************** Warning reported by ZOL Numeric 90 Library *****************\n"
      " Procedure zol_nlp_sol                      Level = 1  Code = 101\n"
      " Optimal solution found, but requested accuracy not achieved.\n"
      " **************************** Execution continued ******************************\n";
  if (const std::size_t at = text.find(warning); at != std::string::npos) {
    text.erase(at, warning.size());
  }
  return text;
}

// The first and the last line of the library's report of a fatal error, as
// printed on standard output.
inline const std::string fatal_banner =
    " **************** Fatal error reported by ZOL Numeric 90 Library ***************\n";
inline const std::string halted_line =
    " ***************************** Execution halted ********************************\n";

}  // namespace zol::program_test
