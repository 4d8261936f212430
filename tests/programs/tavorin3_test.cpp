// Tests of the coil-current program tavorin3 and its shared procedures:
// the objective, the island sum, the input files, the Initial and Solution
// reports (checked in-process), and the built program run in a fresh
// directory for its command line and its refusals of bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "programs/objective.hpp"
#include "programs/svddata.hpp"
#include "programs/tavorin3_problem.hpp"
#include "tests/programs/program_checks.hpp"
#include "tests/programs/program_run.hpp"

namespace zol {
namespace {

namespace fs = std::filesystem;
using program_test::control_fields;
using program_test::fatal_banner;
using program_test::halted_line;
using program_test::joined;
using program_test::read_file;
using program_test::replaced;
using program_test::write_file;

const fs::path data_dir = fs::path(ZOL_TEST_DATA_DIR) / "tavorin3";

// The three input files of a problem; an absent one is not written.
struct problem_files {
  std::optional<std::string> main_input;
  std::optional<std::string> bmns;
  std::optional<std::string> bdotn;
};

// The small problem of tests/data/tavorin3 (made by make_small.py there).
problem_files small_problem() {
  return {read_file(data_dir / "tavorin3.inp.small"), read_file(data_dir / "bmns.small"),
          read_file(data_dir / "bdotn.small")};
}

// Each test has its own scratch directory, work().
class tavorin3_test : public program_test::program_dir_test {
 protected:
  void write_problem(const problem_files& files, const std::string& ext) {
    if (files.main_input) write_file(work() / main_input_name(ext), *files.main_input);
    if (files.bmns) write_file(work() / bmns_file_name(ext), *files.bmns);
    if (files.bdotn) write_file(work() / bdotn_file_name(ext), *files.bdotn);
  }

  // Reads the problem of extension `ext` from the scratch directory and
  // evaluates it at zero currents; returns n_bdotn.
  std::int32_t load(svddata& data, const std::string& ext) {
    const input_paths paths = {(work() / main_input_name(ext)).string(),
                               (work() / bmns_file_name(ext)).string(),
                               (work() / bdotn_file_name(ext)).string()};
    const std::int32_t n_bdotn = read_main_input(data, paths);
    read_bmns_file(data, paths.bmns);
    read_bdotn_file(data, paths.bdotn);
    return n_bdotn;
  }

  // Runs the built tavorin3 in work() with the arguments given.
  program_test::run_result run(const std::vector<std::string>& args) const {
    return program_dir_test::run("tavorin3", args);
  }
};

// ---------------------------------------------------------------------------
// obj_fun, con_fun, sum_island2

// A problem small enough to evaluate by hand, with exact binary values:
//   bmns_coils = [1 2; 3 4], bmns_target = (0.125, -1), wm = (2, 0.5)
//   bdotn_coils = [1 0; 0 1; 2 2], bdotn_target = (0.25, -0.5, 1.25)
//   w_bmns = 1, w_bmax = 2, w_bdotn = 3
svddata hand_problem() {
  svddata d;
  d.n_bmns = 2;
  d.n_coils = 2;
  d.bmns_coils.allocate(2, 2);
  d.bmns_coils.elements = {1.0, 3.0, 2.0, 4.0};
  d.bmns_target = {0.125, -1.0};
  d.bmns_resid = {99.0, 99.0};
  d.wm = {2.0, 0.5};
  d.bdotn_coils.allocate(3, 2);
  d.bdotn_coils.elements = {1.0, 0.0, 2.0, 0.0, 1.0, 2.0};
  d.bdotn_target = {0.25, -0.5, 1.25};
  d.bdotn_resid = {99.0, 99.0, 99.0};
  d.w_bmns = 1.0;
  d.w_bmax = 2.0;
  d.w_bdotn = 3.0;
  return d;
}

TEST(tavorin3_obj_fun_test, evaluates_the_residuals_and_the_weighted_objective) {
  svddata d = hand_problem();
  std::vector<double> x = {0.5, -0.25};
  std::vector<double> grad(2, -11111.0);
  vector_view grad_view = view(grad);
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  obj_fun{d}(1, view(x), stop_flag, obj_f, &grad_view);

  // bmns_resid = (0.5 - 0.5 - 0.125, 1.5 - 1 + 1); weighted (-0.25, 0.75).
  EXPECT_EQ(d.bmns_resid, (std::vector<double>{-0.125, 1.5}));
  EXPECT_EQ(d.bmns_resid2, 0.625e12);
  // bdotn_resid = (0.5 - 0.25, -0.25 + 0.5, 0.5 - 1.25).
  EXPECT_EQ(d.bdotn_resid, (std::vector<double>{0.25, 0.25, -0.75}));
  EXPECT_EQ(d.bdotn_resid2, 0.6875e12);
  EXPECT_EQ(d.bdotn_max, 0.75);
  EXPECT_EQ(obj_f, 0.625e12 + 2.0 * 0.75 + 3.0 * 0.6875e12);
  EXPECT_EQ(weighted_objective(d), obj_f);
  // No gradient, and the stop word untouched.
  EXPECT_EQ(grad, (std::vector<double>(2, -11111.0)));
  EXPECT_EQ(stop_flag, 0);

  // A second call overwrites every result.
  x = {0.0, 0.0};
  obj_fun{d}(0, view(x), stop_flag, obj_f);
  EXPECT_EQ(d.bmns_resid, (std::vector<double>{-0.125, 1.0}));
  EXPECT_EQ(d.bmns_resid2, 0.3125e12);
  EXPECT_EQ(d.bdotn_max, 1.25);
  EXPECT_EQ(d.bdotn_resid2, (0.0625 + 0.25 + 1.5625) * 1.0e12);
}

TEST(tavorin3_obj_fun_test, without_normal_field_points_the_largest_residual_is_the_most_negative_double) {
  svddata d = hand_problem();
  d.bdotn_coils.allocate(0, 2);
  d.bdotn_target.clear();
  d.bdotn_resid.clear();
  d.w_bmax = 0.5;
  const std::vector<double> x = {0.0, 0.0};
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  obj_fun{d}(0, view(x), stop_flag, obj_f);
  EXPECT_EQ(d.bdotn_resid2, 0.0);
  EXPECT_EQ(d.bdotn_max, -1.7976931348623157e+308);
  EXPECT_EQ(obj_f, 0.3125e12 + 0.5 * -1.7976931348623157e+308);
}

// The procedures are handed to the solver as its callbacks.
static_assert(std::is_convertible_v<obj_fun, obj_fun_type>);
static_assert(std::is_convertible_v<decltype(&con_fun), con_fun_type>);

TEST(tavorin3_con_fun_test, changes_nothing) {
  const std::vector<double> x = {1.0, 2.0};
  std::int32_t stop_flag = 7;
  const std::vector<std::int32_t> needed = {1};
  std::vector<double> con_f = {3.0};
  std::vector<double> con_jac = {4.0, 5.0};
  con_fun(1, view(x), stop_flag, view(needed), view(con_f), {con_jac.data(), 1, 2, 1});
  EXPECT_EQ(stop_flag, 7);
  EXPECT_EQ(con_f, (std::vector<double>{3.0}));
  EXPECT_EQ(con_jac, (std::vector<double>{4.0, 5.0}));
}

// Island sizes of islands 1 .. 12 (island i in entry 2i-1 of a 24-entry
// list); the even entries hold 9.0, which must never count.
struct island_case {
  const char* name;
  std::map<int, double> islands;  // island number -> size, others 0.125
  double total;
};

TEST(tavorin3_sum_island2_test, counts_the_largest_island_of_each_group) {
  const island_case cases[] = {
      {"all equal: four times the size", {}, 0.5},
      // Groups {1,2} {3,4,7,8} {5,6} {9,10}: a raised island is its group's
      // maximum and replaces 0.125 in the total.
      {"island 1 largest of its group", {{1, 1.0}}, 1.375},
      {"island 2 largest of its group", {{2, 1.0}}, 1.375},
      {"island 3 largest of its group", {{3, 1.0}}, 1.375},
      {"island 4 largest of its group", {{4, 1.0}}, 1.375},
      {"island 5 largest of its group", {{5, 1.0}}, 1.375},
      {"island 6 largest of its group", {{6, 1.0}}, 1.375},
      {"island 7 largest of its group", {{7, 1.0}}, 1.375},
      {"island 8 largest of its group", {{8, 1.0}}, 1.375},
      {"island 9 largest of its group", {{9, 1.0}}, 1.375},
      {"island 10 largest of its group", {{10, 1.0}}, 1.375},
      {"islands beyond 10 never count", {{11, 1.0}, {12, 2.0}}, 0.5},
      {"one maximum per group", {{1, 0.5}, {2, 0.25}, {3, 2.0}, {8, 1.0}, {6, 4.0}, {10, 8.0}},
       14.5},
      {"a change below the group maximum leaves the total",
       {{1, 0.5}, {2, 0.0625}, {3, 2.0}, {8, 1.0}, {6, 4.0}, {10, 8.0}},
       14.5},
      {"islands of a group below its maximum do not add",
       {{3, 2.0}, {4, 1.5}, {7, 1.0}, {8, 0.25}},
       2.375},
  };
  for (const island_case& c : cases) {
    std::vector<double> b(24, 9.0);
    for (int i = 1; i <= 12; ++i) b[2 * i - 2] = c.islands.count(i) ? c.islands.at(i) : 0.125;
    const std::vector<double> xiotap(24, 0.0);
    const std::vector<std::int32_t> m(24, 0);
    double total = -1.0;
    sum_island2(view(b), view(xiotap), view(m), total);
    EXPECT_EQ(total, c.total) << c.name;
  }
}

TEST(tavorin3_sum_island2_test, refuses_a_list_shorter_than_19_entries) {
  const std::vector<double> b(18, 1.0);
  double total = 0.0;
  EXPECT_THROW(sum_island2(view(b), view(b), view(std::vector<std::int32_t>(18, 1)), total),
               std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Command line

TEST(tavorin3_command_line_test, ext_is_argument_one_cut_to_16_characters_without_trailing_blanks) {
  struct command_case {
    std::vector<const char*> argv;
    std::string ext;
  };
  const command_case cases[] = {
      {{"tavorin3", ".run1"}, ".run1"},
      {{"tavorin3", ".run1", "ignored", "too"}, ".run1"},
      {{"tavorin3", ".run1   "}, ".run1"},
      {{"tavorin3", " .lead"}, " .lead"},
      {{"tavorin3", "_abcdefghijklmnopqrstuvwxyz"}, "_abcdefghijklmno"},
      {{"tavorin3", "_abcdefghijklmn  x"}, "_abcdefghijklmn"},
      {{"tavorin3", ""}, ""},
  };
  for (const command_case& c : cases) {
    EXPECT_EQ(ext_from_command_line(static_cast<int>(c.argv.size()), c.argv.data()), c.ext)
        << c.argv[1];
  }
  EXPECT_EQ(main_input_name(".x"), "tavorin3.inp.x");
  EXPECT_EQ(bmns_file_name(".x"), "bmns.x");
  EXPECT_EQ(bdotn_file_name(".x"), "bdotn.x");
}

TEST(tavorin3_command_line_test, solver_control_changes_four_fields_of_the_defaults) {
  nlp_cntrl expected;
  zol_nlp_cntrl_init(expected);
  expected.list = 0;
  expected.unit = 15;
  expected.major_iter_lim = 1000;
  expected.optim_tol = 1.0e-4;
  const nlp_cntrl control = solver_control();
  EXPECT_EQ(control_fields(control), control_fields(expected));
  EXPECT_NE(control.lt80_char, 0);  // a default kept
}

TEST(tavorin3_command_line_test, no_argument_stops_with_the_usage_message) {
  const char* argv[] = {"tavorin3"};
  try {
    ext_from_command_line(1, argv);
    FAIL() << "no stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.message(), " usage: ./tavorin3.x ext");
    EXPECT_NE(stop.status(), exit_normal);
  }
}

// ---------------------------------------------------------------------------
// Input files and the Initial report

TEST_F(tavorin3_test, small_problem_reads_as_written) {
  write_problem(small_problem(), ".small");
  svddata d;
  const std::int32_t n_bdotn = load(d, ".small");
  EXPECT_EQ(n_bdotn, 5);
  EXPECT_EQ(d.n_bmns, 24);
  EXPECT_EQ(d.n_coils, 3);
  EXPECT_EQ(d.w_bmax, 2.5);
  EXPECT_EQ(d.cur_max, 4000.0);
  EXPECT_EQ(d.m[23], 12);
  EXPECT_EQ(d.xiotap[16], 0.23);  // continued on the next line
  EXPECT_EQ(d.lab_target[4], "m3 n1 cos       ");
  EXPECT_EQ(d.lab_target[22], "m12n1_cos_resona");
  EXPECT_EQ(d.lab_coil[1], "coil_2          ");
  // The target as read, "d" exponents included.
  EXPECT_EQ(d.bmns_target[2], 2.0e-4);
  EXPECT_EQ(d.bmns_target[3], 1.5e-100);
  EXPECT_EQ(d.bmns_target[8], -2.2e-4);
  // Columns continue over two lines.
  EXPECT_EQ(d.bmns_coils.view()(12, 1), -5.0e-5);
  EXPECT_EQ(d.bmns_coils.view()(13, 1), -2.0e-5);
  EXPECT_EQ(d.bmns_coils.view()(24, 3), 1.0e-5);
  // The normal-field target is stored with its sign changed.
  EXPECT_EQ(d.bdotn_target, (std::vector<double>{-3.2e-4, 1.1e-4, -0.7e-4, 4.05e-4, -2.0e-4}));
  EXPECT_EQ(d.bdotn_coils.view()(1, 1), -6.0e-6);
  EXPECT_EQ(d.bdotn_coils.view()(5, 3), 4.0e-6);
}

TEST_F(tavorin3_test, small_problem_initial_report_matches_the_independent_computation) {
  // initial.small.txt was computed by make_small.py from the problem's
  // formulas: residuals, objective, island sizes and the grouped total.
  write_problem(small_problem(), ".small");
  svddata d;
  const std::int32_t n_bdotn = load(d, ".small");
  evaluate_initial(d);
  EXPECT_EQ(joined(initial_report(d, n_bdotn)), read_file(data_dir / "initial.small.txt"));
  // The island total alone on the last line (12 islands + the total).
  EXPECT_EQ(initial_report(d, n_bdotn).back(), "          32.53");
}

// The signs the solver sees: after prepare_solve the objective at x gives
// the coil contribution plus the file values, for both kinds of target.
TEST_F(tavorin3_test, objective_after_prepare_solve_adds_the_file_values) {
  std::string main_input = "20 1 2\n1.0 1.0 1.0 2500.\n";
  std::string m_line, one_line, labels;
  for (int k = 1; k <= 20; ++k) {
    m_line += std::to_string((k + 1) / 2) + " ";
    one_line += "1.0 ";
    labels += "t" + std::to_string(k) + " ";
  }
  main_input += m_line + "\n" + one_line + "\n" + one_line + "\n" + labels + "\n";
  std::string bmns = "title 0.25 -0.5";
  for (int k = 3; k <= 20; ++k) bmns += " 0.0";
  bmns += "\ncoil 0.125 0.125";
  for (int k = 3; k <= 20; ++k) bmns += " 0.0";
  bmns += "\n";
  write_problem({main_input, bmns, "heading\n0.75 -1.5\ncoil 1\n0.5 -0.25\n"}, ".sign");

  svddata d;
  load(d, ".sign");
  evaluate_initial(d);
  EXPECT_EQ(d.bmns_resid[0], -0.25);  // 0 - target as read
  EXPECT_EQ(d.bdotn_resid, (std::vector<double>{0.75, -1.5}));  // 0 + file values
  prepare_solve(d);
  EXPECT_EQ(d.bmns_target[0], -0.25);
  EXPECT_EQ(d.x_lower, (std::vector<double>{-2500.0}));
  EXPECT_EQ(d.x_upper, (std::vector<double>{2500.0}));

  const std::vector<double> x = {4.0};
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  obj_fun{d}(0, view(x), stop_flag, obj_f);
  EXPECT_EQ(d.bmns_resid[0], 0.5 + 0.25);
  EXPECT_EQ(d.bmns_resid[1], 0.5 - 0.5);
  EXPECT_EQ(d.bdotn_resid, (std::vector<double>{2.0 + 0.75, -1.0 - 1.5}));
}

// The size check never refuses a file that holds what its counts ask:
// bmns and bdotn files of exactly the least size (one-character values,
// one separator, no line end after the last value) are read in full.
TEST_F(tavorin3_test, files_of_the_least_size_for_their_counts_are_read) {
  std::string main_input = "20 2 3\n1 1 1 1\n";
  for (const char* value : {"1", "1", "1", "a"}) {  // m, wm, xiotap, lab_target
    for (int k = 1; k <= 20; ++k) main_input += value + std::string(k < 20 ? " " : "\n");
  }
  // bmns: 1 + 20 + 2 x 21 = 63 values in 125 bytes.
  std::string bmns = "t";
  for (int k = 1; k <= 20; ++k) bmns += " 2";
  for (int coil = 1; coil <= 2; ++coil) {
    bmns += "\nc";
    for (int k = 1; k <= 20; ++k) bmns += " 3";
  }
  // bdotn: 3 x 3 = 9 values and 3 heading lines in 20 bytes.
  const std::string bdotn = "\n4 5 6\n\n7 8 9\n\n1 2 3";
  ASSERT_EQ(bmns.size(), 125u);
  ASSERT_EQ(bdotn.size(), 20u);
  write_problem({main_input, bmns, bdotn}, ".least");
  svddata d;
  EXPECT_EQ(load(d, ".least"), 3);
  EXPECT_EQ(d.bmns_coils.view()(20, 2), 3.0);
  EXPECT_EQ(d.bdotn_target, (std::vector<double>{-4.0, -5.0, -6.0}));
  EXPECT_EQ(d.bdotn_coils.view()(3, 2), 3.0);

  // One byte less in either file is refused before anything is read.
  write_file(work() / bdotn_file_name(".least"), bdotn.substr(0, 19));
  svddata short_of_one;
  try {
    load(short_of_one, ".least");
    ADD_FAILURE() << "no stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.status(), exit_bad_input);
    EXPECT_NE(stop.message().find("bdotn.least: 19 bytes, fewer than the 20"), std::string::npos)
        << stop.message();
  }
  EXPECT_TRUE(short_of_one.bmns_coils.elements.empty());
}

TEST_F(tavorin3_test, no_normal_field_points_give_the_most_negative_double_and_a_nan_average) {
  problem_files files = small_problem();
  files.main_input = replaced(*files.main_input, "24 3 5", "24 3 0");
  // Without points the largest residual must have weight 0 (a weight
  // other than 0 is refused).
  files.main_input = replaced(*files.main_input, "1.0, 2.5,", "1.0, 0.0,");
  // Each empty list still takes one line of the file.
  files.bdotn = "no points\n\ncoil 1\n\ncoil 2\n\ncoil 3\n\n";
  write_problem(files, ".none");
  svddata d;
  const std::int32_t n_bdotn = load(d, ".none");
  evaluate_initial(d);
  const std::vector<std::string> lines = initial_report(d, n_bdotn);
  EXPECT_EQ(lines[3], " bdotn_max   =  -1.7976931348623157E+308");
  EXPECT_EQ(lines[4], " bdotn_avg      =  NaN");
  EXPECT_EQ(lines[7], " bdotn_resid2   =  0.0000000000000000");
  // The most negative double times 0 adds nothing: obj_f0 is bmns_resid2.
  EXPECT_EQ(lines[6], " bmns_resid2 =  888031.25000000012");
  EXPECT_EQ(lines[8], " obj_f0   =  888031.25000000012");
}

TEST_F(tavorin3_test, no_coils_give_the_most_negative_double_as_max_current_and_an_empty_list) {
  problem_files files = small_problem();
  files.main_input = replaced(*files.main_input, "24 3 5", "24 0 5");
  write_problem(files, ".nocoils");
  svddata d;
  const std::int32_t n_bdotn = load(d, ".nocoils");
  evaluate_initial(d);
  const std::vector<std::string> lines = initial_report(d, n_bdotn);
  EXPECT_EQ(lines[1], " Max Current =  -1.7976931348623157E+308");
  EXPECT_EQ(lines[10], " curs");
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12].substr(0, 15), "m1n1_cos       ");
}

// ---------------------------------------------------------------------------
// Solution report, on values set by hand

TEST(tavorin3_solution_report_test, shows_the_returned_currents_residuals_and_island_sizes) {
  svddata d;
  d.n_bmns = 20;
  d.n_coils = 7;
  d.curs = {1500.5, -2500.25, 0.0, 100.0, -0.5, -3000.0, 12.125};
  for (int k = 1; k <= 20; ++k) d.lab_target.push_back(fixed_width("L" + std::to_string(k), 16));
  d.lab_target[0] = "abcdefghijklmnop";
  d.m.assign(20, 2);
  d.xiotap.assign(20, 0.5);
  // Island i from entries 2i-1, 2i: size 4 sqrt(amplitude / m / xiotap).
  // With m = 2 and xiotap = 0.5 the size is 4 sqrt(amplitude).
  d.bmns_resid = {
      0x1p-8,          0.0,       // island 1: 4 * 2^-4 = 0.25
      0.75 * 0x1p-6,   -0x1p-6,   // island 2: amplitude 1.25 * 2^-6, xiotap 0.625: 0.5
      0x1p-10,         0.0,       // island 3: 0.125
      0x1p-12,         0.0,       // island 4: 0.0625
      0x1p-12,         0.0,       // island 5: 0.0625
      0x1p-10,         0.0,       // island 6: 0.125
      0x1p-8,          0.0,       // island 7: 0.25
      0x1p-10,         0.0,       // island 8: 0.125
      -0.046875,       0.0,       // island 9: m 3, xiotap 0.25: 4 sqrt(2^-4) = 1
      0x1p-8,          1.0e-150,  // island 10: 0.25
  };
  d.xiotap[2] = 0.625;
  d.m[16] = 3;
  d.xiotap[16] = 0.25;
  d.bmns.assign(20, 0.0);
  d.bmns_resid2 = 1536.0;
  d.bdotn_resid2 = 0.0;
  d.bdotn_max = 0.125;
  d.w_bmns = 0.5;
  d.w_bmax = 2.0;
  d.w_bdotn = 7.0;
  d.total_islands = -1.0;

  // The figures as an evaluation at the returned currents leaves them.
  d.obj_f1 = weighted_objective(d);
  evaluate_islands(d, view(d.bmns_resid));
  // Groups: max(0.25, 0.5) + max(0.25, 0.125, 0.125, 0.0625) + max(0.0625,
  // 0.125) + max(1, 0.25) = 1.875; obj_f1 = 0.5 * 1536 + 0.125 * 2 + 0.
  EXPECT_EQ(d.total_islands, 1.875);
  EXPECT_EQ(d.obj_f1, 768.25);

  const std::string expected =
      " ***** Solution *****\n"
      " Max Current =  3000.0000000000000\n"
      " Total Islands =  187.50000000000000\n"
      " bdotn_max   =  0.12500000000000000\n"
      " bdotn_avg      =  0.0000000000000000\n"
      "\n"
      " bmns_resid2 =  1536.0000000000000\n"
      " bdotn_resid2   =  0.0000000000000000\n"
      " obj_f1   =  768.25000000000000\n"
      "\n"
      " curs\n"
      "   1.500500E+03  -2.500250E+03   0.000000E+00   1.000000E+02  -5.000000E-01  -3.000000E+03\n"
      "   1.212500E+01\n"
      "abcdefghijklmnoL2             L3             L4             L5             L6\n"
      "L7             L8             L9             L10            L11            L12\n"
      "L13            L14            L15            L16            L17            L18\n"
      "L19            L20\n"
      " bmns_resid\n"
      "   3.906250E-03   0.000000E+00   1.171875E-02  -1.562500E-02   9.765625E-04   0.000000E+00\n"
      "   2.441406E-04   0.000000E+00   2.441406E-04   0.000000E+00   9.765625E-04   0.000000E+00\n"
      "   3.906250E-03   0.000000E+00   9.765625E-04   0.000000E+00  -4.687500E-02   0.000000E+00\n"
      "   3.906250E-03   1.000000-150\n"
      " Island Size, %Total Flux\n"
      "abcdefghijklmnoL3             L5             L7             L9             L11\n"
      "L13            L15            L17            L19\n"
      "          25.00          50.00          12.50           6.25           6.25          12.50\n"
      "          25.00          12.50         100.00          25.00         187.50\n";
  EXPECT_EQ(joined(solution_report(d, 4)), expected);
}

// ---------------------------------------------------------------------------
// The built program

// The solver's last lines in the log it writes on unit 15 (fort.15 in the
// directory of the run): the outcome and the final value.
std::string solver_outcome(const fs::path& log) {
  const std::string text = read_file(log);
  const std::size_t at = text.find(" Exit zol_nlp_sol - ");
  return at == std::string::npos ? std::string() : text.substr(at);
}

// The values of the table lines (values E, F) that follow the free-form
// line `title` in a report, up to the next free-form line.
std::vector<double> table_after(const std::string& report, const std::string& title) {
  std::vector<double> values;
  std::istringstream in(report.substr(report.find(title + "\n") + title.size() + 1));
  for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;) {
    std::istringstream fields(line);
    for (std::string field; fields >> field;) values.push_back(std::stod(field));
  }
  return values;
}

// The value of the free-form line that starts with `label`.
double free_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? 0.0 : std::stod(report.substr(at + label.size()));
}

TEST_F(tavorin3_test, program_prints_the_initial_report_solves_and_prints_the_solution) {
  write_problem(small_problem(), ".small");
  const program_test::run_result r = run({".small"});
  EXPECT_EQ(r.status, exit_normal) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string initial = read_file(data_dir / "initial.small.txt");
  ASSERT_EQ(r.out.substr(0, initial.size()), initial);
  // Success is silent: the Solution report follows at once.
  EXPECT_EQ(r.out.substr(initial.size(), 22), " ***** Solution *****\n");
  const std::string outcome = solver_outcome(work() / "fort.15");
  EXPECT_EQ(outcome.substr(0, 44), " Exit zol_nlp_sol - Optimal solution found.\n") << outcome;
}

// Faults the solver finds in the problem: the Initial report, then the
// solver's report, a stop and no Solution report.
TEST_F(tavorin3_test, program_stops_on_the_solver_report_after_the_initial_report) {
  struct solver_case {
    const char* name;
    std::string from, to;  // change to the main input of the small problem
    std::string report;
  };
  const solver_case cases[] = {
      {"no coils", "24 3 5", "24 0 5",
       fatal_banner +
           " Procedure zol_nlp_sol                      Level = 3  Code = 302\n"
           " An array argument has an invalid shape.\n"
           " SIZE(x) =           0\n"
           " SIZE(x) must be >= 1.\n" +
           halted_line},
  };
  for (const solver_case& c : cases) {
    problem_files files = small_problem();
    files.main_input = replaced(*files.main_input, c.from, c.to);
    write_problem(files, ".s");
    const program_test::run_result r = run({".s"});
    EXPECT_EQ(r.status, exit_library_stop) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out.substr(0, 21), " ***** Initial *****\n") << c.name;
    ASSERT_GE(r.out.size(), c.report.size()) << c.name;
    EXPECT_EQ(r.out.substr(r.out.size() - c.report.size()), c.report) << c.name;
    EXPECT_EQ(r.out.find("Solution"), std::string::npos) << c.name;
  }
}

// With cur_max 0 every returned current is 0, so the Solution report shows
// the figures of the Initial report: the residual is the target as read,
// obj_f1 is obj_f0. The figures belong to the printed currents, not to the
// solver's last evaluation a difference step away from them.
TEST_F(tavorin3_test, program_reports_the_figures_of_the_returned_currents) {
  problem_files files = small_problem();
  files.main_input = replaced(*files.main_input, "4000.", "0.0");
  write_problem(files, ".zero");
  const program_test::run_result r = run({".zero"});
  ASSERT_EQ(r.status, exit_normal) << r.err << r.out;
  const std::string out = program_test::without_warning_101(r.out);
  const std::size_t solution = out.find(" ***** Solution *****\n");
  ASSERT_NE(solution, std::string::npos) << r.out;
  std::string expected = out.substr(0, solution);
  expected = replaced(expected, " ***** Initial *****", " ***** Solution *****");
  expected = replaced(expected, " obj_f0   = ", " obj_f1   = ");
  expected = replaced(expected, " bmns_target\n", " bmns_resid\n");
  EXPECT_EQ(out.substr(solution), expected);
}

TEST_F(tavorin3_test, program_takes_its_file_names_from_the_command_line) {
  struct name_case {
    std::vector<std::string> args;
    std::string ext;  // the extension of the files the run must find
  };
  const name_case cases[] = {
      {{".a   "}, ".a"},
      {{".b", "extra", "words"}, ".b"},
      {{".abcdefghijklmnopqrstuvwxyz"}, ".abcdefghijklmno"},
  };
  const std::string initial = read_file(data_dir / "initial.small.txt");
  for (const name_case& c : cases) {
    write_problem(small_problem(), c.ext);
    const program_test::run_result r = run(c.args);
    EXPECT_EQ(r.status, exit_normal) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, initial.size()), initial) << c.args[0];
  }
}

// The shipped example: 18 coils, 8 of them end on their limit of 0.05
// kA-turns.
TEST_F(tavorin3_test, program_runs_the_example_problem) {
  const fs::path example = fs::path(ZOL_EXAMPLES_DIR) / "tavorin3";
  for (const char* name : {"tavorin3.inp.demo", "bmns.demo", "bdotn.demo"}) {
    fs::copy_file(example / name, work() / name);
  }
  const program_test::run_result r = run({".demo"});
  EXPECT_EQ(r.status, exit_normal) << r.err;
  EXPECT_EQ(r.out.substr(0, 21), " ***** Initial *****\n");
  const std::size_t solution = r.out.find(" ***** Solution *****\n");
  ASSERT_NE(solution, std::string::npos) << r.out;
  EXPECT_EQ(solver_outcome(work() / "fort.15").substr(0, 44),
            " Exit zol_nlp_sol - Optimal solution found.\n");

  // Ten islands and the total: one full line of six, then five values.
  const std::size_t table = r.out.find(" Island Size, %Total Flux\n");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> lines;
  std::istringstream rest(r.out.substr(table));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 15), "m1n1_cos       ");
  EXPECT_EQ(lines[3].size(), 90u);
  EXPECT_EQ(lines[4].size(), 75u);

  // The currents lie within their limit, and the largest is on it exactly.
  const std::string report = r.out.substr(solution);
  const std::vector<double> curs = table_after(report, " curs");
  ASSERT_EQ(curs.size(), 18u);
  int on_limit = 0;
  for (double c : curs) {
    EXPECT_LE(std::fabs(c), 0.05);
    on_limit += std::fabs(c) == 0.05 ? 1 : 0;  // 5.000000E-02 in the table
  }
  EXPECT_GT(on_limit, 0);
  EXPECT_NE(report.find(" Max Current =  5.0000000000000003E-02\n"), std::string::npos) << report;
  EXPECT_LT(free_value(report, " obj_f1   = "), free_value(r.out, " obj_f0   = "));

  // The optimum of the example's objective, largest-residual term included
  // (its epigraph form), computed independently by coil_accuracy.py beside
  // this test: obj_f1, the objective at the printed currents, is not below
  // it and at most 3e-6 above it, as the README says of tavorin3.
  const double optimum = 104636.17177951349;
  const double obj_f1 = free_value(report, " obj_f1   = ");
  EXPECT_GE(obj_f1, optimum * (1.0 - 1e-12));
  EXPECT_LE(obj_f1, optimum * (1.0 + 3e-6));
}

// Two problems whose optima make_lsq.py computes independently: with
// w_bmax = 0 the objective is a bounded least-squares function of four
// currents. The currents the optimum puts on +-cur_max are printed exactly
// on it (and shown LL or UL in the solver's table); the free currents and
// obj_f1 agree with the optimum within the tolerance of each case: 1e-6
// relative where one current is free (".lsq"), the accuracy that the
// program's optim_tol of 1e-4 asks for where two are (".lsq2", on which a
// last step once left a current off its limit by a rounding error).
TEST_F(tavorin3_test, program_reaches_the_optimum_of_bounded_least_squares_problems) {
  const struct {
    std::string ext;
    double cur_max;
    std::string max_current_line;
    double tol;
  } cases[] = {
      {".lsq", 1.5, " Max Current =  1.5000000000000000\n", 1e-6},
      {".lsq2", 2.0, " Max Current =  2.0000000000000000\n", 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    clear_work();
    for (const std::string name : {"tavorin3.inp", "bmns", "bdotn"}) {
      fs::copy_file(data_dir / (name + c.ext), work() / (name + c.ext));
    }
    std::vector<double> optimum;  // four currents, then the objective
    std::vector<std::string> sides;
    {
      std::istringstream in(read_file(data_dir / ("solution" + c.ext + ".txt")));
      for (int k = 0; k < 5; ++k) {
        double v = 0.0;
        in >> v;
        optimum.push_back(v);
      }
      for (std::string side; in >> side;) sides.push_back(side);
    }
    ASSERT_EQ(sides.size(), 4u);

    const program_test::run_result r = run({c.ext});
    ASSERT_EQ(r.status, exit_normal) << r.err << r.out;
    const std::size_t solution = r.out.find(" ***** Solution *****\n");
    ASSERT_NE(solution, std::string::npos) << r.out;
    const std::string report = r.out.substr(solution);

    const std::vector<double> curs = table_after(report, " curs");
    ASSERT_EQ(curs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i + 1);
      if (sides[i] == "free") {
        EXPECT_NEAR(curs[i], optimum[i], c.tol * std::fabs(optimum[i]));
      } else {
        EXPECT_EQ(curs[i], sides[i] == "upper" ? c.cur_max : -c.cur_max);
      }
    }
    EXPECT_NE(report.find(c.max_current_line), std::string::npos) << report;
    EXPECT_NEAR(free_value(report, " obj_f1   = "), optimum[4], c.tol * optimum[4]);

    // The solver's table: each current on a limit is LL or UL with no slack
    // (the slack column shows "." only for a value exactly on the bound).
    const std::string log = read_file(work() / "fort.15");
    for (std::size_t i = 0; i < 4; ++i) {
      if (sides[i] == "free") continue;
      const std::string row = " V   " + std::to_string(i + 1) + "    " +
                              (sides[i] == "upper" ? "UL" : "LL");
      const std::size_t at = log.find(row);
      ASSERT_NE(at, std::string::npos) << row << "\n" << log;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_EQ(line.substr(line.size() - 2), " .") << line;
    }
  }
}

// Reports that cannot be written do not pass silently: the run, which would
// have ended normally, ends with status 2, and standard error says what was
// lost.
// The message names the reason, once: whether the failure shows when the
// run ends (the small problem's reports fit in the stream's buffer) or
// while a report is written (an Initial report of 1000 target entries,
// some 30 kB, fills it).
TEST_F(tavorin3_test, program_says_when_standard_output_cannot_be_written) {
  std::string main_input = "1000 1 0\n1 0 1 1\n";
  for (const char* value : {"1", "1", "1", "label"}) {  // m, wm, xiotap, lab_target
    for (int k = 1; k <= 1000; ++k) main_input += value + std::string(k < 1000 ? " " : "\n");
  }
  std::string bmns = "title";
  for (int k = 1; k <= 1000; ++k) bmns += " 1e-4";
  bmns += "\ncoil";
  for (int k = 1; k <= 1000; ++k) bmns += " 1e-5";
  bmns += "\n";
  const problem_files large_report{main_input, bmns, "heading\n\ncoil 1\n\n"};
  for (const auto& [name, files] : {std::pair{"small problem", small_problem()},
                                    std::pair{"large Initial report", large_report}}) {
    clear_work();
    write_problem(files, ".x");
    const program_test::run_result r =
        program_dir_test::run("tavorin3", {".x"}, std::nullopt, fs::path("/dev/full"));
    EXPECT_EQ(r.status, exit_bad_input) << name;
    EXPECT_EQ(r.err, "standard output: write failed: No space left on device\n") << name;
  }
}

TEST_F(tavorin3_test, program_without_argument_prints_usage_and_touches_no_file) {
  const program_test::run_result r = run({});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, " usage: ./tavorin3.x ext\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(files_in_work().empty());
}

// Hostile files, made in the test's own folder: each is refused with one
// line naming the file and why, at once. An input FIFO has no writer:
// opening it would wait for one for ever; so would opening the solver's log
// fort.15 when it is a FIFO that no process reads (its refusal comes when
// the solver first writes to it, after the Initial report). The file of NUL
// bytes is one line longer than the reader takes (a sparse file: it takes
// no disk space).
TEST_F(tavorin3_test, program_refuses_hostile_files_at_once) {
  struct hostile_case {
    const char* name;
    std::string file;  // the file of the small problem that is replaced, or fort.15
    std::string message;
    bool after_initial_report = false;
  };
  const hostile_case cases[] = {
      {"FIFO", "tavorin3.inp.x",
       "tavorin3.inp.x: cannot open input file: not a regular file (a FIFO, a device or a "
       "socket)\n"},
      {"link to /dev/zero", "bmns.x",
       "bmns.x: cannot open input file: not a regular file (a FIFO, a device or a socket)\n"},
      {"endless line of NUL bytes", "bdotn.x",
       "bdotn.x, line 1: line longer than 16777216 characters\n"},
      {"FIFO", "fort.15",
       "fort.15: cannot open output file: a FIFO that no process reads (its open would wait "
       "for a reader for ever)\n",
       true},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    write_problem(small_problem(), ".x");
    const fs::path path = work() / c.file;
    fs::remove(path);
    if (std::string(c.name) == "FIFO") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (std::string(c.name) == "link to /dev/zero") {
      fs::create_symlink("/dev/zero", path);
    } else {
      { std::ofstream create(path); }
      fs::resize_file(path, (std::uintmax_t{1} << 24) + 4096);
    }
    const program_test::run_result r = run({".x"});
    EXPECT_EQ(r.status, exit_bad_input);
    EXPECT_EQ(r.out, c.after_initial_report ? read_file(data_dir / "initial.small.txt") : "");
    EXPECT_EQ(r.err, c.message);
  }
}

// A log that a process reads as it grows: the run is the run of a plain
// file, and the reader gets the whole log.
TEST_F(tavorin3_test, program_writes_its_log_to_a_fifo_that_a_process_reads) {
  write_problem(small_problem(), ".x");
  const program_test::run_result plain = run({".x"});
  ASSERT_EQ(plain.status, exit_normal) << plain.err;
  const std::string plain_log = read_file(work() / "fort.15");
  fs::remove(work() / "fort.15");

  program_test::fifo_reader reader(work() / "fort.15");
  const program_test::run_result r = run({".x"});
  const std::string log = reader.finish();
  EXPECT_EQ(r.status, exit_normal) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(log, plain_log);
  EXPECT_NE(log.find(" Exit zol_nlp_sol - Optimal solution found.\n"), std::string::npos);
}

// Each bad input: non-zero exit, one message line on standard error naming
// the file and the value, nothing on standard output.
TEST_F(tavorin3_test, program_refuses_bad_input_before_any_report) {
  const problem_files good = small_problem();
  struct bad_case {
    const char* name;
    problem_files files;
    std::vector<std::string> message_parts;  // each must appear in the message
  };
  const bad_case cases[] = {
      {"missing main input file",
       {std::nullopt, good.bmns, good.bdotn},
       {"tavorin3.inp.x", "cannot open"}},
      {"missing bmns file", {good.main_input, std::nullopt, good.bdotn}, {"bmns.x", "cannot open"}},
      {"missing bdotn file", {good.main_input, good.bmns, std::nullopt}, {"bdotn.x", "cannot open"}},
      {"weight not a number",
       {replaced(*good.main_input, "1.0, 2.5,", "1.0, 2.5x,"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 2", "w_bmax", "2.5x"}},
      {"mode number not an integer",
       {replaced(*good.main_input, "1 1 2 2 3", "1 1 2 2 3.0"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 3", "m(5)", "3.0"}},
      {"coil response not a number",
       {good.main_input, replaced(*good.bmns, "coil_2 2.0e-05 5.0e-05 -3.0e-05",
                                  "coil_2 2.0e-05 5.0e-05 abc"),
        good.bdotn},
       {"bmns.x", "bmns_coils(3,2)", "abc"}},
      {"normal-field target out of range",
       {good.main_input, good.bmns, replaced(*good.bdotn, "3.2e-4", "1e400")},
       {"bdotn.x, line 2: value out of range for bdotn_target(1), found '1e400'\n"}},
      {"coil response out of range",
       {good.main_input, replaced(*good.bmns, "coil_2 2.0e-05", "coil_2 -1d999"), good.bdotn},
       {"bmns.x, line 5: value out of range for bmns_coils(1,2), found '-1d999'\n"}},
      {"bmns file ends early",
       {good.main_input, good.bmns->substr(0, good.bmns->find("coil_3")), good.bdotn},
       {"bmns.x", "lab_coil(3)"}},
      {"bdotn file ends early",
       {good.main_input, good.bmns, good.bdotn->substr(0, good.bdotn->find("coil 3"))},
       {"bdotn.x", "heading of coil 3"}},
      {"bdotn column ends early",
       {good.main_input, good.bmns, replaced(*good.bdotn, "6.0e-06 2.0e-06 -2.0e-06 -6.0e-06 4.0e-06",
                                             "6.0e-06 2.0e-06")},
       {"bdotn.x", "bdotn_coils(3,3)"}},
      {"odd n_bmns",
       {replaced(*good.main_input, "24 3 5", "21 3 5"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 21: the number of target entries must be even and at "
        "least 20"}},
      {"n_bmns below 20",
       {replaced(*good.main_input, "24 3 5", "18 3 5"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 18: the number of target entries must be even and at "
        "least 20"}},
      {"negative n_coils",
       {replaced(*good.main_input, "24 3 5", "24 -1 5"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_coils = -1: the number of coils must not be negative"}},
      {"negative n_bdotn",
       {replaced(*good.main_input, "24 3 5", "24 3 -5"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bdotn = -5: the number of normal-field points must not be "
        "negative"}},
      {"counts too large to allocate",
       {replaced(*good.main_input, "24 3 5", "24 2000000000 2000000000"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 24, n_coils = 2000000000, n_bdotn = 2000000000: the "
        "problem needs ",
        " values, more than the 268435456 this program accepts"}},
      // The largest counts: their number of values exceeds the largest
      // signed 64-bit integer.
      {"counts at the top of the integer range",
       {replaced(*good.main_input, "24 3 5", "2147483646 2147483647 2147483647"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 2147483646, n_coils = 2147483647, n_bdotn = "
        "2147483647: the problem needs 9223372079804448733 values, more than the 268435456 "
        "this program accepts"}},
      // The limit counts the integers m and the labels (seven values each)
      // too: 53687090 entries hold 5 x 53687090 doubles, just below 2^28,
      // but 13 x 53687090 values in all.
      {"labels and mode numbers count in the limit",
       {"53687090 0 0\n", good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 53687090, n_coils = 0, n_bdotn = 0: the problem "
        "needs 697932170 values, more than the 268435456 this program accepts"}},
      {"labels and mode numbers count in the limit, with coils and points",
       {replaced(*good.main_input, "24 3 5", "10000020 18 300"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: n_bmns = 10000020, n_coils = 18, n_bdotn = 300: the problem "
        "needs 310006800 values, more than the 268435456 this program accepts"}},
      // Counts within the limit that the files are too small to hold, at
      // least two bytes a value: refused before anything is allocated.
      {"main input too small for its counts",
       {replaced(*good.main_input, "24 3 5", "20000000 0 0"), good.bmns, good.bdotn},
       {"tavorin3.inp.x: 580 bytes, fewer than the 160000013 that n_bmns = 20000000, "
        "n_coils = 0, n_bdotn = 0 require (80000007 values of at least two bytes each)"}},
      {"bmns file too small for its counts",
       {replaced(*good.main_input, "24 3 5", "20 1000000 100"), good.bmns, good.bdotn},
       {"bmns.x: 824 bytes, fewer than the 42000041 that n_bmns = 20, n_coils = 1000000, "
        "n_bdotn = 100 require (21000021 values of at least two bytes each)"}},
      {"bdotn file too small for its counts",
       {replaced(*good.main_input, "24 3 5", "24 3 100000"), good.bmns, good.bdotn},
       {"bdotn.x: 210 bytes, fewer than the 800003 that n_bmns = 24, n_coils = 3, n_bdotn = "
        "100000 require (400000 values of at least two bytes each, 4 other lines of at least "
        "one byte)"}},
      {"bdotn file too small for its empty lists",
       {replaced(*good.main_input, "24 3 5", "24 3 0"), good.bmns, "h\n"},
       {"bdotn.x: 2 bytes, fewer than the 8 that n_bmns = 24, n_coils = 3, n_bdotn = 0 require "
        "(8 other lines of at least one byte)"}},
      // Values the solve, the objective or the island sizes cannot take:
      // refused before the Initial report, so that no report shows a
      // number that is not a number.
      {"negative current limit",
       {replaced(*good.main_input, "4000.", "-4000."), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 2: cur_max = -4000: the current limit must be a finite number, "
        "zero or more\n"}},
      // A negative weight would make the solver maximise its term.
      {"negative harmonic weight",
       {replaced(*good.main_input, "1.0, 2.5, 0.5,", "-1, 2.5, 0.5,"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 2: w_bmns = -1: a weight of the objective must be zero or more\n"}},
      {"negative weight of the largest normal-field residual",
       {replaced(*good.main_input, "1.0, 2.5, 0.5,", "1.0, -2.5e-3, 0.5,"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x, line 2: w_bmax = -0.0025: a weight of the objective must be zero or "
        "more\n"}},
      {"negative normal-field weight",
       {replaced(*good.main_input, "1.0, 2.5, 0.5,", "1.0, 2.5, -1d-300,"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x, line 2: w_bdotn = -1e-300: a weight of the objective must be zero or "
        "more\n"}},
      {"largest normal-field residual over no points",
       {replaced(*good.main_input, "24 3 5", "24 3 0"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 2: w_bmax = 2.5 with n_bdotn = 0: the largest normal-field "
        "residual is taken over no points; its weight must be 0\n"}},
      {"mode number of an island zero",
       {replaced(*good.main_input, "1 1 2 2 3", "0 1 2 2 3"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 3: m(1) = 0: the island size divides by the mode number, which "
        "must be positive\n"}},
      {"negative mode number of an island",
       {replaced(*good.main_input, "7 7 8 8", "7 7 -8 8"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 4: m(15) = -8: the island size divides by the mode number, which "
        "must be positive\n"}},
      {"island factor zero",
       {replaced(*good.main_input, "0.15 0.15 0.16", "0 0.15 0.16"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 6: xiotap(1) = 0: the island size divides by the island-width "
        "factor, which must be positive\n"}},
      {"island factor reads as zero",
       {replaced(*good.main_input, "0.23 0.23 0.24", "0.23 0.23 1e-400"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 7: xiotap(19) = 0: the island size divides by the island-width "
        "factor, which must be positive\n"}},
      {"negative island factor",
       {replaced(*good.main_input, "0.16 0.16", "-0.16 0.16"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 6: xiotap(3) = -0.16: the island size divides by the "
        "island-width factor, which must be positive\n"}},
      {"island size overflows",
       {replaced(*good.main_input, "0.15 0.15 0.16", "1e-320 0.15 0.16"), good.bmns, good.bdotn},
       {"tavorin3.inp.x: the size of island 1 = inf: 4 sqrt(amplitude / m / xiotap) is not "
        "finite for bmns_target(1) = 0.000125 (bmns.x), bmns_target(2) = -7.5e-05 (bmns.x), "
        "m(1) = 1, xiotap(1) = 1e-320\n"}},
      // The square of the target overflows in the amplitude (wm(1) = 0 keeps
      // it out of bmns_resid2): the message leads with the target's file and
      // names the file of m and xiotap.
      {"island size overflows through the target",
       {replaced(*good.main_input, "0.5 1.0 1.0 0.5", "0 1.0 1.0 0.5"),
        replaced(*good.bmns, "1.25e-4", "1e200"), good.bdotn},
       {"bmns.x: the size of island 1 = inf: 4 sqrt(amplitude / m / xiotap) is not finite for "
        "bmns_target(1) = 1e+200, bmns_target(2) = -7.5e-05, m(1) = 1 (tavorin3.inp.x), "
        "xiotap(1) = 0.15 (tavorin3.inp.x)\n"}},
      // A finite island size of 1e12 % or more would print as asterisks in
      // the 15 characters of the island table (400 sqrt(1.4577e-4 / 1e-300)
      // = 4.83e150).
      {"island size too large for its field",
       {replaced(*good.main_input, "0.15 0.15 0.16", "1e-300 0.15 0.16"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x: the size of island 1 in percent = 4.829472805532836e+150: it does not "
        "fit its field of the island table (at most 999999999999.99); it is 400 sqrt(amplitude "
        "/ m / xiotap) for bmns_target(1) = 0.000125 (bmns.x), bmns_target(2) = -7.5e-05 "
        "(bmns.x), m(1) = 1, xiotap(1) = 1e-300\n"}},
      // Islands 1, 3 and 5 of 8.8e11, 7.5e11 and 4.9e11 % each fit the
      // table; their total, 2.1e12 %, does not.
      {"island total too large for its field",
       {replaced(*good.main_input, "0.15 0.15 0.16 0.16 0.17 0.17 0.18 0.18 0.19",
                 "3e-23 0.15 0.16 0.16 3e-23 0.17 0.18 0.18 3e-23"),
        good.bmns, good.bdotn},
       {"tavorin3.inp.x: Total Islands = 2113837016705.5652: it does not fit its field of the "
        "island table (at most 999999999999.99); it is the sum of the largest island of each "
        "group: island 1 (881737065482.6982), island 3 (745439458350.1355), island 5 "
        "(486660492868.6886), island 10 (4.042713720943935)\n"}},
      // A sum of squares that overflows names the file of the value that
      // drives it out of range, and the values of its largest term.
      {"harmonic residual overflows",
       {good.main_input, replaced(*good.bmns, "1.25e-4", "1.25e200"), good.bdotn},
       {"bmns.x: bmns_resid2 at zero currents = inf: the weighted harmonic residual's sum of "
        "squares overflows; its largest term is 1e12 (wm(1) bmns_target(1))^2 with wm(1) = 0.5 "
        "(tavorin3.inp.x) and bmns_target(1) = 1.25e+200\n"}},
      {"harmonic weight overflows",
       {replaced(*good.main_input, "0.5 1.0 1.0 0.5", "0.5 1e308 1.0 0.5"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x: bmns_resid2 at zero currents = inf: the weighted harmonic residual's "
        "sum of squares overflows; its largest term is 1e12 (wm(2) bmns_target(2))^2 with "
        "wm(2) = 1e+308 and bmns_target(2) = -7.5e-05 (bmns.x)\n"}},
      // Two terms of 1.44e308 each: the sum overflows, neither term alone.
      {"harmonic residual overflows in the sum of its terms",
       {good.main_input, replaced(*good.bmns, "-0.75e-4 2.0d-4", "1.2e148 -1.2e148"),
        good.bdotn},
       {"bmns.x: bmns_resid2 at zero currents = inf: the weighted harmonic residual's sum of "
        "squares overflows; its largest term is 1e12 (wm(2) bmns_target(2))^2 with wm(2) = 1 "
        "(tavorin3.inp.x) and bmns_target(2) = 1.2e+148\n"}},
      // The values as the file holds them: the normal-field target is
      // stored with its sign changed.
      {"normal-field residual overflows",
       {good.main_input, good.bmns, replaced(*good.bdotn, "-1.1e-4", "-1e160")},
       {"bdotn.x: bdotn_resid2 at zero currents = inf: the normal-field residual's sum of "
        "squares overflows; its largest term is 1e12 bdotn_target(2)^2 with bdotn_target(2) = "
        "-1e+160\n"}},
      // The objective's terms: 1e303 x 888031.25 overflows alone; 1.5e302 x
      // 888031.25 and 2e302 x 323425 do not, their sum does.
      {"weighted objective overflows",
       {replaced(*good.main_input, "1.0, 2.5, 0.5,", "1e303, 2.5, 0.5,"), good.bmns, good.bdotn},
       {"tavorin3.inp.x: obj_f0 = inf: the weighted objective overflows; the term w_bmns "
        "bmns_resid2, with w_bmns = 1e+303 and bmns_resid2 = 888031.2500000001\n"}},
      {"weighted objective overflows in the sum of its terms",
       {replaced(*good.main_input, "1.0, 2.5, 0.5,", "1.5e302, 2.5, 2e302,"), good.bmns,
        good.bdotn},
       {"tavorin3.inp.x: obj_f0 = inf: the weighted objective overflows; the sum of its terms "
        "w_bmns bmns_resid2 = 1.332046875e+308, w_bmax bdotn_max = 0.0010125, w_bdotn "
        "bdotn_resid2 = 6.468500000000001e+307\n"}},
      // Bytes a terminal would not show as they are: escaped, and a
      // byte-order mark named.
      {"byte above 0x7F in a value",
       {replaced(*good.main_input, "1.0, 2.5,", "1.0, 2.5\xC2\xB5,"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 2: expected a number for w_bmax, found '2.5\\xC2\\xB5'\n"}},
      {"main input begins with a byte-order mark",
       {"\xEF\xBB\xBF" + *good.main_input, good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: expected an integer for n_bmns, found '\\xEF\\xBB\\xBF24' "
        "(the file begins with a UTF-8 byte-order mark, which is read as part "
        "of its first item: save the file without it)\n"}},
      {"main input is a directory", {std::nullopt, good.bmns, good.bdotn},
       {"tavorin3.inp.x: cannot open input file: Is a directory\n"}},
      {"missing bmns file behind large counts",
       {replaced(*good.main_input, "24 3 5", "20 1000000 100"), std::nullopt, good.bdotn},
       {"bmns.x: cannot open input file: No such file or directory"}},
      {"count out of the integer range",
       {replaced(*good.main_input, "24 3 5", "24 3 99999999999"), good.bmns, good.bdotn},
       {"tavorin3.inp.x, line 1: value out of range for n_bdotn, found '99999999999'"}},
  };
  for (const bad_case& c : cases) {
    clear_work();
    write_problem(c.files, ".x");
    if (std::string(c.name) == "main input is a directory") {
      fs::create_directory(work() / main_input_name(".x"));
    }
    const program_test::run_result r = run({".x"});
    EXPECT_EQ(r.status, exit_bad_input) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    ASSERT_FALSE(r.err.empty()) << c.name;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
    for (const std::string& part : c.message_parts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

}  // namespace
}  // namespace zol
