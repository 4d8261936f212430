/*
 * Formats the QP iteration log and the final solution table as fixed-width records. qp_log chooses
 * by print level what to write and keeps per-unit line counters in solver_state that decide when
 * headings repeat. It may also rewrite jdel for an artificial deletion. solution_table builds each
 * row by concatenating formatted fields into an 80-character line, then overwrites fixed columns
 * with placeholders. The helpers below group numbers five to a record.
 */
#include "numlib/qp/qp_log.hpp"

#include <cmath>
#include <vector>

#include "numlib/services/exits.hpp"
#include "numlib/services/format.hpp"

namespace zol {
namespace {

// Letters of the Jdel and Jadd columns: the first character of the
// two-character piece `code` of this literal (0 blank, 1 L, 2 U, 3 E, 4 F,
// 5 A).
constexpr std::string_view change_letters = "  L U E F A ";
// This is the highest code, used for the letter shown with an artificial deletion.
constexpr int artificial_letter = 5;

char change_letter(int code) {
  // Code k reads index 2k: code 2 gives 'U' and code 5 gives 'A'. Codes outside 0 .. 5 give a
  // blank.
  if (code < 0 || code > artificial_letter) return ' ';
  return change_letters[static_cast<std::size_t>(2 * code)];
}

// The first two characters of a title, blank-padded.
std::string title_chars(std::string_view title) { return fixed_width(title, 2); }

// cond_rz_heading is appended only when nrank > 0, matching the extra field that qp_log adds to
// the line under the same condition.
const std::string full_heading_text =
    " Itn Jdel  Jadd      Step Ninf  Sinf/Objective  Bnd  Lin  Art   Zr  Norm Gz   Cond T";
const std::string cond_rz_heading = "  Cond Rz";
const std::string short_heading_text = " Itn     Step Ninf Sinf/Objective  Norm Gz";

void write_heading(int unit, const std::string& heading) {
  // Two blank records separate the heading from the preceding output.
  const std::string recs[] = {"", "", heading};
  put_records(unit, recs);
}

// Lines of up to five (value, state) groups after one blank.
void write_value_list(int unit, const std::vector<std::pair<double, int>>& items) {
  constexpr std::size_t per_line = 5;
  // Each group is 15 + 5 characters. Twelve items give records of 5, 5 and 2 groups.
  for (std::size_t k = 0; k < items.size(); k += per_line) {
    std::string line = " ";
    for (std::size_t l = k; l < std::min(items.size(), k + per_line); ++l) {
      line += fmt_e(items[l].first, 15, 6) + fmt_i(items[l].second, 5);
    }
    put_record(unit, line);
  }
}

// Lines of up to five values, no leading blank.
void write_diagonal(int unit, const std::vector<double>& values) {
  constexpr std::size_t per_line = 5;
  for (std::size_t k = 0; k < values.size(); k += per_line) {
    std::string line;
    for (std::size_t l = k; l < std::min(values.size(), k + per_line); ++l) {
      line += fmt_e(values[l], 15, 6);
    }
    put_record(unit, line);
  }
}

void write_titled(int unit, const std::string& text) {
  const std::string recs[] = {"", text};
  put_records(unit, recs);
}

}  // namespace

void qp_log(std::string_view title, int del_state, int iter, int jadd, int& jdel, int print_level,
            const working_set& ws, int nrank, int nzr, vec_view<const int> istate, double step,
            double cond_rz, double cond_t, double norm_gz, int ninf, double sinf, double obj_linear,
            double obj_quad, const_vector_view ax, const_matrix_view r, const_vector_view x,
            solver_state& state) {
  const int nactive = ws.nactive, nfree = ws.nfree, nz = ws.nz;
  const std::string tt = title_chars(title);
  const int n = x.size();
  const int num_lin_con = ax.size();

  // 1. The iteration block.
  if (print_level > 14 && state.print_unit >= 0) {
    // This block is written before the print-level cut below, so it appears at levels above 14
    // even without a log line.
    const std::string recs[] = {"", "", " " + tt + " iteration" + fmt_i(iter, 5),
                                " ================="};
    put_records(state.print_unit, recs);
  }
  // 2.
  if (print_level <= 4) return;

  // 3. The values of the line.
  constexpr int count_modulus = 10000;
  // Wrapping keeps the counts to four digits: iteration 12345 shows as 2345.
  const int itn = iter % count_modulus;
  const int zr = nzr % count_modulus;
  // art counts columns of Z outside Zr, and bnd counts the variables fixed in the working set.
  const int art = nz - nzr;
  const int bnd = n - nfree;
  const int lin = nactive;
  char del_letter = ' ';
  if (jdel > 0) {
    del_letter = change_letter(del_state);
  } else if (jdel < 0) {
    // jdel is a reference, so the caller also sees the rewritten value. For example, nz = 4 and
    // nzr = 2 give 3.
    jdel = nz - nzr + 1;
    del_letter = change_letter(artificial_letter);
  }
  // The added constraint's state is read as it stands at the call, so its letter reflects the
  // bound it entered at.
  const char add_letter = jadd >= 1 ? change_letter(istate(jadd)) : ' ';
  // While constraints are violated (ninf >= 1) the column shows the sum of infeasibilities.
  // Otherwise it shows the objective.
  const double objective = ninf >= 1 ? sinf : obj_linear + obj_quad;

  // 4. The full line on the print unit.
  if (state.print_unit >= 0) {
    // Resetting the counter to 0 schedules the next heading after log_heading_lines more lines.
    // Levels 15 and up repeat the heading before every line.
    if (state.print_lines >= log_heading_lines || print_level >= 15 || iter == 0) {
      write_heading(state.print_unit, full_heading_text + (nrank > 0 ? cond_rz_heading : ""));
      state.print_lines = 0;
    }
    std::string line = fmt_i(itn, 4) + fmt_i(jdel, 5) + del_letter + fmt_i(jadd, 5) + add_letter +
                       fmt_e(step, 9, 1) + fmt_i(ninf, 5) + fmt_e(objective, 16, 8) +
                       fmt_i(bnd, 5) + fmt_i(lin, 5) + fmt_i(art, 5) + fmt_i(zr, 5) +
                       fmt_e(norm_gz, 9, 1) + fmt_e(cond_t, 9, 1);
    if (nrank > 0) line += fmt_e(cond_rz, 9, 1);
    put_record(state.print_unit, line);
    ++state.print_lines;
  }

  // 5. The short line on the summary unit.
  if (state.summary_unit >= 0 && state.summary_unit != state.print_unit) {
    if (state.summary_lines >= log_heading_lines || iter == 0) {
      write_heading(state.summary_unit, short_heading_text);
      state.summary_lines = 0;
    }
    put_record(state.summary_unit, fmt_i(itn, 4) + fmt_e(step, 9, 1) + fmt_i(ninf, 5) +
                                       fmt_e(objective, 15, 6) + fmt_e(norm_gz, 9, 1));
    ++state.summary_lines;
  }

  // 6. Listings.
  if (print_level < 20 || state.print_unit < 0) return;
  const int unit = state.print_unit;
  {
    const std::string recs[] = {"", " Values and status of the " + tt + " constraints",
                                " " + std::string(39, '-')};
    put_records(unit, recs);
  }
  write_titled(unit, " Variables...");
  std::vector<std::pair<double, int>> items;
  for (int j = 1; j <= n; ++j) items.emplace_back(x(j), istate(j));
  write_value_list(unit, items);
  if (num_lin_con > 0) {
    write_titled(unit, " General linear constraints...");
    items.clear();
    for (int i = 1; i <= num_lin_con; ++i) items.emplace_back(ax(i), istate(n + i));
    write_value_list(unit, items);
  }
  if (print_level >= 30) {
    if (nactive > 0) {
      write_titled(unit, " Diagonals of " + tt + " working set factor T");
      std::vector<double> diag;
      // T's working-set block is read along its anti-diagonal. With nactive = 3 and nz = 2 the
      // entries are (3,3), (2,4) and (1,5).
      for (int k = 1; k <= nactive; ++k) diag.push_back(ws.t(nactive - k + 1, nz + k));
      write_diagonal(unit, diag);
    }
    if (nrank > 0) {
      write_titled(unit, " Diagonals of " + tt + " triangle R");
      std::vector<double> diag;
      for (int k = 1; k <= nrank; ++k) diag.push_back(r(k, k));
      write_diagonal(unit, diag);
    }
  }
  const std::string recs[] = {"", "", " " + std::string(95, '-')};
  put_records(unit, recs);
}

void solution_table(int print_level, int n, int num_lin_con, double inf_bound, bool /*names_given*/,
                    std::span<const std::string> /*names*/, vec_view<const int> istate,
                    const_vector_view bl, const_vector_view bu, const_vector_view clamda,
                    const_vector_view feas_tol, const_vector_view con_values, int unit) {
  // Levels 2 through 9 print no table.
  if (print_level != 1 && print_level < 10) return;
  const int ntot = istate.size();

  // Columns (counted from 1) of the fields the table overwrites.
  constexpr std::size_t lower_col = 28, upper_col = 42, mult_col = 56, slack_col = 68;
  constexpr std::size_t bound_width = 14, value_width = 12;
  auto overwrite = [](std::string& line, std::size_t col, std::string_view text) {
    // replace swaps exactly text.size() characters, so the line length stays 80.
    line.replace(col - 1, text.size(), text);
  };

  for (int j = 1; j <= ntot; ++j) {
    // The heading before the first row of each kind.
    std::string_view kind;
    char letter;
    int number;
    if (j <= n) {
      kind = "Varbl", letter = 'V', number = j;
    } else if (j <= n + num_lin_con) {
      kind = "L Con", letter = 'L', number = j - n;
    } else {
      kind = "N Con", letter = 'N', number = j - n - num_lin_con;
    }
    // The heading precedes the first row of each kind. A kind with no rows gets no heading.
    if (number == 1) {
      const std::string recs[] = {"", "",
                                  " " + std::string(kind) +
                                      " State     Value       Lower Bound"
                                      "   Upper Bound    Lagr Mult   Slack",
                                  ""};
      put_records(unit, recs);
    }

    const double value = con_values(j), b1 = bl(j), b2 = bu(j), lam = clamda(j);
    const double tol = feas_tol(j);
    const int state = istate(j);

    // a. Slack: the distance to the nearer bound that is finite.
    const double s1 = value - b1;
    const double s2 = b2 - value;
    double slack;
    // The slack is taken from the nearer bound unless that bound is infinite. For value 2 with
    // bounds 0 and 10, s1 = 2 and s2 = 8, so the slack is 2.
    if (std::fabs(s1) < std::fabs(s2)) {
      slack = b1 <= -inf_bound ? s2 : s1;
    } else {
      slack = b2 >= inf_bound ? s1 : s2;
    }

    // b. Key: later rules overwrite earlier ones.
    char key = ' ';
    // A later rule overrides an earlier one. A working-set row with |lam| <= tol shows 'A' even
    // when it is also violated.
    if (s1 < -tol || s2 < -tol) key = 'I';
    if (state == 0 && std::fabs(slack) <= tol) key = 'D';
    if (state >= 1 && std::fabs(lam) <= tol) key = 'A';

    // c. The line.
    std::string line = " " + std::string(1, letter) + fmt_i(number, 4) + "  " + key + " " +
                       std::string(istate_label(state)) + " " + fmt_g(value, 14, 6) +
                       fmt_g(b1, 14, 6) + fmt_g(b2, 14, 6) + fmt_g(lam, 12, 4) +
                       fmt_g(slack, 12, 4);
    // Padding to 80 characters keeps every overwrite, the last ending at column 79, inside the
    // string.
    line.resize(80, ' ');

    // d. Overwrites, in order.
    const std::string none = "      None    ";
    const std::string dot_bound = "       .      ";
    // Exact zero bounds are tested after the infinite ones. Their dot replaces the bound only when
    // the bound is finite.
    if (b1 <= -inf_bound) overwrite(line, lower_col, none);
    if (b2 >= inf_bound) overwrite(line, upper_col, none);
    if (b1 == 0.0) overwrite(line, lower_col, dot_bound);
    if (b2 == 0.0) overwrite(line, upper_col, dot_bound);
    if (state == 0 || lam == 0.0) overwrite(line, mult_col, "       .    ");
    // With both bounds infinite, 24 blanks clear both the multiplier and the slack fields, columns
    // 56 through 79. The slack dot below may then rewrite its field.
    if (b1 <= -inf_bound && b2 >= inf_bound) {
      overwrite(line, mult_col, std::string(2 * value_width, ' '));
    }
    if (slack == 0.0) overwrite(line, slack_col, "     .      ");
    // This guarantees the fields abut, so each overwrite covers exactly one field.
    static_assert(lower_col + bound_width == upper_col && upper_col + bound_width == mult_col &&
                  mult_col + value_width == slack_col);

    // e.
    put_record(unit, line);
  }
}

}  // namespace zol
