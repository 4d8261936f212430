// Tests of the harmonic-only programs tavorin2 and tavorin: the objective
// with and without its gradient, the two input files, the report (checked
// in-process, with a stand-in for the solver's core that returns known
// currents), and the built programs run in a fresh directory for their
// refusals of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "programs/objective.hpp"
#include "programs/svddata.hpp"
#include "programs/tavorin2_problem.hpp"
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

const fs::path data_dir = fs::path(ZOL_TEST_DATA_DIR) / "tavorin2";

// The two programs built from one source, with their gradient switch.
struct build {
  const char* program;
  bool obj_deriv;
};
const build builds[] = {{"tavorin2", true}, {"tavorin", false}};

// The two input files of a problem; an absent one is not written.
struct problem_files {
  std::optional<std::string> nlp_input;
  std::optional<std::string> dravik2_input;
};

// The small problem of tests/data/tavorin2 (made by make_small.py there).
problem_files small_problem() {
  return {read_file(data_dir / "nlp.inp"), read_file(data_dir / "dravik2.inp")};
}

// While alive, the current directory is `dir`: the programs read their
// fixed-name files from the current directory.
class in_directory {
 public:
  explicit in_directory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~in_directory() { fs::current_path(previous_); }
  in_directory(const in_directory&) = delete;
  in_directory& operator=(const in_directory&) = delete;

 private:
  fs::path previous_;
};

class tavorin2_test : public program_test::program_dir_test {
 protected:
  void write_problem(const problem_files& files) {
    if (files.nlp_input) write_file(work() / nlp_input_name, *files.nlp_input);
    if (files.dravik2_input) write_file(work() / dravik2_input_name, *files.dravik2_input);
  }

  harmonic_paths paths() const {
    return {(work() / nlp_input_name).string(), (work() / dravik2_input_name).string()};
  }
};

// ---------------------------------------------------------------------------
// The objective

// bmns_coils = [1 2; 3 4], bmns_target = (0.125, -1) as stored for the solve.
svddata hand_problem() {
  svddata d;
  d.n_bmns = 2;
  d.n_coils = 2;
  d.bmns_coils.allocate(2, 2);
  d.bmns_coils.elements = {1.0, 3.0, 2.0, 4.0};
  d.bmns_target = {0.125, -1.0};
  d.bmns_resid = {99.0, 99.0};
  return d;
}

static_assert(std::is_convertible_v<harmonic_obj_fun, obj_fun_type>);

TEST(tavorin2_obj_fun_test, evaluates_the_residual_and_supplies_the_gradient_only_in_tavorin2) {
  for (const build& b : builds) {
    svddata d = hand_problem();
    const std::vector<double> x = {0.5, -0.25};
    std::vector<double> grad(2, real_not_set);
    vector_view grad_view = view(grad);
    std::int32_t stop_flag = 0;
    double obj_f = 0.0;
    harmonic_obj_fun{d, b.obj_deriv}(1, view(x), stop_flag, obj_f, &grad_view);

    // bmns_resid = (0 - 0.125, 0.5 + 1); obj_f = 1e12 (0.015625 + 2.25).
    EXPECT_EQ(d.bmns_resid, (std::vector<double>{-0.125, 1.5})) << b.program;
    EXPECT_EQ(obj_f, 2.265625e12) << b.program;
    EXPECT_EQ(stop_flag, 0) << b.program;
    if (b.obj_deriv) {
      // t = bmns_coils' bmns_resid = (-0.125 + 4.5, -0.25 + 6); 2 t 1e12.
      EXPECT_EQ(grad, (std::vector<double>{8.75e12, 11.5e12}));
    } else {
      EXPECT_EQ(grad, (std::vector<double>(2, real_not_set))) << "tavorin never touches it";
    }

    // A values-only call: no gradient, every result overwritten.
    const std::vector<double> zero = {0.0, 0.0};
    harmonic_obj_fun{d, b.obj_deriv}(0, view(zero), stop_flag, obj_f, nullptr);
    EXPECT_EQ(d.bmns_resid, (std::vector<double>{-0.125, 1.0})) << b.program;
    EXPECT_EQ(obj_f, 1.015625e12) << b.program;
  }
}

// The gradient agrees with central differences of the objective on the
// small problem, at a point away from any symmetry of the data.
TEST_F(tavorin2_test, gradient_agrees_with_differences_of_the_objective) {
  write_problem(small_problem());
  svddata d;
  read_harmonic_problem(d, paths());
  prepare_solve(d);
  const harmonic_obj_fun objective{d, true};
  std::vector<double> x = {0.3, -1.1, 0.7, -0.2};
  std::vector<double> grad(4, real_not_set);
  vector_view grad_view = view(grad);
  std::int32_t stop_flag = 0;
  double f = 0.0;
  objective(0, view(x), stop_flag, f, &grad_view);
  for (int j = 0; j < 4; ++j) {
    const double h = 1.0e-4;
    double f_plus = 0.0, f_minus = 0.0;
    std::vector<double> moved = x;
    moved[j] = x[j] + h;
    objective(0, view(moved), stop_flag, f_plus, nullptr);
    moved[j] = x[j] - h;
    objective(0, view(moved), stop_flag, f_minus, nullptr);
    // The objective is quadratic: central differences are exact up to
    // rounding.
    EXPECT_NEAR(grad[j], (f_plus - f_minus) / (2 * h), 1.0e-7 * std::fabs(grad[j])) << j + 1;
  }
}

// ---------------------------------------------------------------------------
// Control record and input files

TEST(tavorin2_control_test, changes_only_the_listing_and_the_unit_of_the_defaults) {
  nlp_cntrl expected;
  zol_nlp_cntrl_init(expected);
  expected.list = 0;
  expected.unit = 15;
  EXPECT_EQ(control_fields(harmonic_solver_control()), control_fields(expected));
  EXPECT_EQ(harmonic_program_name(true), std::string("tavorin2"));
  EXPECT_EQ(harmonic_program_name(false), std::string("tavorin"));
}

TEST_F(tavorin2_test, small_problem_reads_as_written) {
  write_problem(small_problem());
  svddata d;
  read_harmonic_problem(d, paths());
  EXPECT_EQ(d.n_bmns, 24);
  EXPECT_EQ(d.n_coils, 4);
  EXPECT_EQ(d.cur_max, 1.5);
  // Labels: quoted with a blank, cut to 16, continued on the next line after
  // commas.
  EXPECT_EQ(d.lab_target[0], "m1n1_cos        ");
  EXPECT_EQ(d.lab_target[6], "m4 n1 cos       ");
  EXPECT_EQ(d.lab_target[18], "m10n1_cos_resona");
  EXPECT_EQ(d.lab_target[23], "m12n1_sin       ");
  EXPECT_EQ(d.lab_coil, (std::vector<std::string>{"coil_1          ", "coil_2          ",
                                                   "coil_3          ", "coil_4          "}));
  // Columns over two lines, "d" exponents, commas.
  const const_matrix_view coils = d.bmns_coils.view();
  EXPECT_EQ(coils(1, 1), 0.0);
  EXPECT_EQ(coils(6, 1), -2.0e-5);   // "-2d-5"
  EXPECT_EQ(coils(10, 1), -3.0e-5);  // first value of the second line
  EXPECT_EQ(coils(24, 4), -1.0e-5);
  // dravik2.inp: the target after the quoted title, over two lines.
  EXPECT_EQ(d.bmns_target[0], -1.5450e-04);
  EXPECT_EQ(d.bmns_target[5], 9.0500e-05);  // "9.0500D-05"
  EXPECT_EQ(d.bmns_target[23], 2.3500e-05);
  EXPECT_EQ(d.m[13], 7);
  EXPECT_EQ(d.m[23], 12);
  EXPECT_EQ(d.xiotap[0], 0.20);
  EXPECT_EQ(d.xiotap[23], 0.53);  // the text after the values is ignored
  // Every array of the common part has its extent; the others stay empty.
  EXPECT_EQ(d.curs, std::vector<double>(4, 0.0));
  EXPECT_EQ(d.x_lower.size(), 4u);
  EXPECT_EQ(d.bmns.size(), 24u);
  EXPECT_EQ(d.bmns_resid.size(), 24u);
  EXPECT_TRUE(d.wm.empty());
  EXPECT_TRUE(d.bdotn_resid.empty());
}

// The size check never refuses a file that holds what its counts ask:
// a dravik2.inp of exactly the least size (one-character values, one
// separator, no line end after the last value) is read in full, and one
// byte less is refused before anything is read.
TEST_F(tavorin2_test, a_file_of_the_least_size_for_its_counts_is_read) {
  std::string nlp = "20 1 1\n";
  for (int k = 1; k <= 20; ++k) nlp += "a ";
  nlp += "\nc";
  for (int k = 1; k <= 20; ++k) nlp += " 3";
  // dravik2.inp: 1 + 3 x 20 = 61 values in 121 bytes.
  std::string dravik2 = "t";
  for (int k = 1; k <= 20; ++k) dravik2 += " 2";
  for (const char* value : {"1", "5"}) {  // m, xiotap
    dravik2 += "\n";
    for (int k = 1; k <= 20; ++k) dravik2 += value + std::string(k < 20 ? " " : "");
  }
  ASSERT_EQ(dravik2.size(), 121u);
  write_problem({nlp, dravik2});
  svddata d;
  read_harmonic_problem(d, paths());
  EXPECT_EQ(d.bmns_coils.view()(20, 1), 3.0);
  EXPECT_EQ(d.xiotap[19], 5.0);

  write_file(work() / dravik2_input_name, dravik2.substr(0, 120));
  svddata short_of_one;
  try {
    read_harmonic_problem(short_of_one, paths());
    ADD_FAILURE() << "no stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.status(), exit_bad_input);
    EXPECT_NE(stop.message().find("dravik2.inp: 120 bytes, fewer than the 121"), std::string::npos)
        << stop.message();
  }
  EXPECT_TRUE(short_of_one.bmns_coils.elements.empty());
}

// ---------------------------------------------------------------------------
// The run and its report, with a stand-in for the solver's core

// What the stand-in saw of the solver's call.
struct seen_call {
  int n = 0;
  bool obj_deriv = false;
  int num_nlin_con = -1;
  std::vector<double> x, bl, bu;
  int major_iter_lim = 0, list = -1, unit = 0;
  int gradient_elements_set = -1;  // on a first call with every element unset
};

// The core stand-in: looks at the call, asks the objective for its
// gradient once as the derivative set-up would, then returns `currents`
// after a last evaluation there.
nlp_internal::scoped_sqp_core core_returning(const std::vector<double>& currents,
                                             seen_call& seen) {
  return nlp_internal::scoped_sqp_core([currents, &seen](nlp_internal::sqp_call& c) {
    seen.n = c.n;
    seen.obj_deriv = c.obj_deriv;
    seen.num_nlin_con = c.num_nlin_con;
    for (int j = 1; j <= c.n; ++j) {
      seen.x.push_back(c.x(j));
      seen.bl.push_back(c.bl(j));
      seen.bu.push_back(c.bu(j));
    }
    seen.major_iter_lim = c.control->major_iter_lim;
    seen.list = c.control->list;
    seen.unit = c.control->unit;

    int stop = 0;
    std::vector<double> grad(static_cast<std::size_t>(c.n), real_not_set);
    vector_view grad_view = view(grad);
    (*c.obj_fun)(1, c.x, stop, *c.obj_f, &grad_view);
    seen.gradient_elements_set = 0;
    for (double g : grad) seen.gradient_elements_set += g != real_not_set;

    for (int j = 1; j <= c.n; ++j) c.x(j) = currents[static_cast<std::size_t>(j - 1)];
    (*c.obj_fun)(0, c.x, stop, *c.obj_f, nullptr);
    c.inform = 0;
  });
}

// standin.txt was computed by make_small.py from the problem's formulas at
// the currents (-0.5, -1.25, -0.25, -1.0), all negative: "Max Current = "
// shows the largest magnitude, 1.25, as tavorin3 does.
TEST_F(tavorin2_test, run_prints_the_report_of_the_currents_the_solver_returns) {
  const std::vector<double> currents = {-0.5, -1.25, -0.25, -1.0};
  const std::string expected = read_file(data_dir / "standin.txt");
  for (const build& b : builds) {
    clear_work();
    write_problem(small_problem());
    seen_call seen;
    std::string out;
    {
      const nlp_internal::scoped_sqp_core core = core_returning(currents, seen);
      const in_directory here(work());
      const unit_capture capture(6);
      run_tavorin2(b.obj_deriv);
      out = capture.text();
    }
    EXPECT_EQ(out, expected) << b.program;
    EXPECT_EQ(out.substr(0, 35), " Max Current =  1.2500000000000000\n") << b.program;

    // The call: zero start currents, bounds -cur_max .. +cur_max, no
    // nonlinear constraints, the build's gradient switch, the defaults but
    // for the listing and the unit.
    EXPECT_EQ(seen.n, 4) << b.program;
    EXPECT_EQ(seen.obj_deriv, b.obj_deriv) << b.program;
    EXPECT_EQ(seen.num_nlin_con, 0) << b.program;
    EXPECT_EQ(seen.x, std::vector<double>(4, 0.0)) << b.program;
    EXPECT_EQ(seen.bl, std::vector<double>(4, -1.5)) << b.program;
    EXPECT_EQ(seen.bu, std::vector<double>(4, 1.5)) << b.program;
    EXPECT_EQ(seen.list, 0) << b.program;
    EXPECT_EQ(seen.unit, 15) << b.program;
    nlp_cntrl defaults;
    zol_nlp_cntrl_init(defaults);
    EXPECT_EQ(seen.major_iter_lim, defaults.major_iter_lim) << b.program;
    // tavorin2 supplies every gradient element, tavorin none.
    EXPECT_EQ(seen.gradient_elements_set, b.obj_deriv ? 4 : 0) << b.program;
  }
}

// Twelve islands: the island table's total stands alone on its line; a
// label of 16 characters shows its first 15.
TEST(tavorin2_report_test, island_table_puts_the_total_alone_after_twelve_islands) {
  svddata d;
  d.n_bmns = 24;
  d.n_coils = 1;
  d.curs = {-0.125};
  for (int k = 1; k <= 24; ++k) d.lab_target.push_back(fixed_width("L" + std::to_string(k), 16));
  d.lab_target[2] = "abcdefghijklmnop";
  d.bmns_resid.assign(24, 0.0);
  d.bmns.assign(24, 0.0);
  for (int i = 1; i <= 12; ++i) d.bmns[2 * i - 2] = 0.01 * i;
  d.total_islands = 0.5;
  const std::vector<std::string> lines = harmonic_report(d);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], " Max Current =  0.12500000000000000");
  EXPECT_EQ(lines[1], " curs");
  EXPECT_EQ(lines[2], "  -1.250000E-01");
  EXPECT_EQ(lines[7], " bmns_resid");
  EXPECT_EQ(lines[12], " Island Size, %Total Flux");
  EXPECT_EQ(lines[13], "L1             abcdefghijklmnoL5             L7             L9             L11");
  EXPECT_EQ(lines[15],
            "           1.00           2.00           3.00           4.00           5.00           "
            "6.00");
  EXPECT_EQ(lines[17], "          50.00");
  EXPECT_EQ(joined(lines).find("obj_f"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The built programs

// Each bad input: status 2, one message line on standard error naming the
// file (and the line) and the value, nothing on standard output: every
// input, and every figure of the start point, is checked before the solve,
// and the report comes after it. No fort.15: the solver never ran.
TEST_F(tavorin2_test, programs_refuse_bad_input_before_any_solve) {
  const problem_files good = small_problem();
  const std::string& nlp = *good.nlp_input;
  const std::string& dravik2 = *good.dravik2_input;
  struct bad_case {
    const char* name;
    problem_files files;
    std::string message;
  };
  const std::string large_counts = replaced(nlp, "24 4 1.5", "20000000 0 1.5");
  const bad_case cases[] = {
      {"missing nlp.inp", {std::nullopt, dravik2},
       "nlp.inp: cannot open input file: No such file or directory"},
      {"missing dravik2.inp", {nlp, std::nullopt},
       "dravik2.inp: cannot open input file: No such file or directory"},
      {"nlp.inp is a directory", {std::nullopt, dravik2},
       "nlp.inp: cannot open input file: Is a directory"},
      {"current limit not a number", {replaced(nlp, "24 4 1.5", "24 4 1.5x"), dravik2},
       "nlp.inp, line 1: expected a number for cur_max, found '1.5x'"},
      {"count not an integer", {replaced(nlp, "24 4 1.5", "24.0 4 1.5"), dravik2},
       "nlp.inp, line 1: expected an integer for n_bmns, found '24.0'"},
      {"count out of the integer range", {replaced(nlp, "24 4 1.5", "24 99999999999 1.5"), dravik2},
       "nlp.inp, line 1: value out of range for n_coils, found '99999999999': an integer must "
       "lie between -2147483648 and 2147483647"},
      {"count just beyond 32 bits", {replaced(nlp, "24 4 1.5", "2147483648 4 1.5"), dravik2},
       "nlp.inp, line 1: value out of range for n_bmns, found '2147483648': an integer must "
       "lie between -2147483648 and 2147483647"},
      // Bytes a terminal would not show as they are: escaped, and a
      // byte-order mark named.
      {"byte above 0x7F in a value", {replaced(nlp, "24 4 1.5", "24 4 1.5\xC2\xB5"), dravik2},
       "nlp.inp, line 1: expected a number for cur_max, found '1.5\\xC2\\xB5'"},
      {"nlp.inp begins with a byte-order mark", {"\xEF\xBB\xBF" + nlp, dravik2},
       "nlp.inp, line 1: expected an integer for n_bmns, found '\\xEF\\xBB\\xBF24' (the file "
       "begins with a UTF-8 byte-order mark, which is read as part of its "
       "first item: save the file without it)"},
      {"dravik2.inp begins with a byte-order mark", {nlp, "\xEF\xBB\xBF" + dravik2},
       "dravik2.inp, line 1: expected a number for bmns_target(1), found 'test'' (the file "
       "begins with a UTF-8 byte-order mark, which is read as part of its "
       "first item: save the file without it)"},
      {"coil response not a number", {replaced(nlp, "-3e-5,0.0", "-3e-5,abc"), dravik2},
       "nlp.inp, line 5: expected a number for bmns_coils(11,1), found 'abc'"},
      {"coil response out of range", {replaced(nlp, "coil_2 3e-5", "coil_2 -1d999"), dravik2},
       "nlp.inp, line 6: value out of range for bmns_coils(1,2), found '-1d999'"},
      {"nlp.inp ends early", {nlp.substr(0, nlp.find("coil_4")), dravik2},
       "nlp.inp: input ends after line 9 before lab_coil(4) was read"},
      {"target out of range", {nlp, replaced(dravik2, "-1.5450e-04", "1e400")},
       "dravik2.inp, line 1: value out of range for bmns_target(1), found '1e400'"},
      {"mode number not an integer", {nlp, replaced(dravik2, "1 1 2 2 3", "1 1 2 2 3.0")},
       "dravik2.inp, line 3: expected an integer for m(5), found '3.0'"},
      {"island factor not a number", {nlp, replaced(dravik2, "0.53  xiotap", "0.5x3")},
       "dravik2.inp, line 6: expected a number for xiotap(24), found '0.5x3'"},
      {"dravik2.inp ends early", {nlp, dravik2.substr(0, dravik2.find("0.20"))},
       "dravik2.inp: input ends after line 4 before xiotap(1) was read"},
      {"odd n_bmns", {replaced(nlp, "24 4 1.5", "21 4 1.5"), dravik2},
       "nlp.inp, line 1: n_bmns = 21: the number of target entries must be even and at least 20"},
      {"n_bmns below 20", {replaced(nlp, "24 4 1.5", "18 4 1.5"), dravik2},
       "nlp.inp, line 1: n_bmns = 18: the number of target entries must be even and at least 20"},
      {"negative n_coils", {replaced(nlp, "24 4 1.5", "24 -1 1.5"), dravik2},
       "nlp.inp, line 1: n_coils = -1: the number of coils must not be negative"},
      // 24 (2e9 + 4) + 3 x 2e9 doubles, 24 mode numbers, 7 (24 + 2e9) for
      // the labels.
      {"counts too large", {replaced(nlp, "24 4 1.5", "24 2000000000 1.5"), dravik2},
       "nlp.inp, line 1: n_bmns = 24, n_coils = 2000000000: the problem needs 68000000288 "
       "values, more than the 268435456 this program accepts"},
      {"counts at the top of the integer range",
       {replaced(nlp, "24 4 1.5", "2147483646 2147483647 1.5"), dravik2},
       "nlp.inp, line 1: n_bmns = 2147483646, n_coils = 2147483647: the problem needs "
       "4611686059229577184 values, more than the 268435456 this program accepts"},
      // 4 x 24e6 doubles are within the limit; with 24e6 mode numbers and
      // 7 x 24e6 for the labels the problem is not.
      {"labels and mode numbers count in the limit", {replaced(nlp, "24 4 1.5", "24000000 0 1.5"), dravik2},
       "nlp.inp, line 1: n_bmns = 24000000, n_coils = 0: the problem needs 288000000 values, "
       "more than the 268435456 this program accepts"},
      // Counts within the limit that a file is too small to hold: refused
      // before anything is allocated.
      {"nlp.inp too small for its counts", {large_counts, dravik2},
       "nlp.inp: " + std::to_string(large_counts.size()) +
           " bytes, fewer than the 40000005 that n_bmns = 20000000, n_coils = 0 require "
           "(20000003 values of at least two bytes each)"},
      {"dravik2.inp too small for its counts", {replaced(nlp, "24 4 1.5", "200 0 1.5"), dravik2},
       "dravik2.inp: " + std::to_string(dravik2.size()) +
           " bytes, fewer than the 1201 that n_bmns = 200, n_coils = 0 require (601 values of "
           "at least two bytes each)"},
      // Values the solve or the island sizes cannot take: refused before
      // the solve, so that no report shows a number that is not a number.
      {"negative current limit", {replaced(nlp, "24 4 1.5", "24 4 -1.5"), dravik2},
       "nlp.inp, line 1: cur_max = -1.5: the current limit must be a finite number, zero or "
       "more"},
      {"mode number of an island zero", {nlp, replaced(dravik2, "1 1 2 2 3", "1 1 0 2 3")},
       "dravik2.inp, line 3: m(3) = 0: the island size divides by the mode number, which must "
       "be positive"},
      {"island factor reads as zero",
       {nlp, replaced(dravik2, "0.20 0.20 0.23", "1e-400 0.20 0.23")},
       "dravik2.inp, line 5: xiotap(1) = 0: the island size divides by the island-width "
       "factor, which must be positive"},
      {"negative island factor", {nlp, replaced(dravik2, "0.53 0.53", "-0.53 0.53")},
       "dravik2.inp, line 6: xiotap(23) = -0.53: the island size divides by the island-width "
       "factor, which must be positive"},
      // Figures at zero currents, the start point, that are not finite:
      // refused before the solve, which would otherwise fail on them
      // (1e12 times the square of 1e150 overflows; 4 sqrt(amplitude / m /
      // xiotap) for island 2 with an xiotap of 1e-320).
      {"objective at the start overflows",
       {nlp, replaced(dravik2, "-1.5450e-04 6.9000e-05", "-1.5450e-04 -1e150")},
       "dravik2.inp: the objective at zero currents = inf: 1e12 times the harmonic residual's "
       "sum of squares overflows; its largest term is 1e12 bmns_target(2)^2 with "
       "bmns_target(2) = -1e+150"},
      {"island size overflows", {nlp, replaced(dravik2, "0.20 0.20 0.23", "0.20 0.20 1e-320")},
       "dravik2.inp: the size of island 2 = inf: 4 sqrt(amplitude / m / xiotap) is not finite "
       "for bmns_target(3) = 8.25e-05, bmns_target(4) = -4e-06, m(3) = 2, xiotap(3) = 1e-320"},
      // A finite island size of 1e12 % or more would print as asterisks in
      // the 15 characters of the island table (400 sqrt(1.6921e-4 / 1e-300)
      // = 5.2e150).
      {"island size too large for its field",
       {nlp, replaced(dravik2, "0.20 0.20 0.23", "1e-300 0.20 0.23")},
       "dravik2.inp: the size of island 1 in percent = 5.203194597017138e+150: it does not fit "
       "its field of the island table (at most 999999999999.99); it is 400 sqrt(amplitude / m "
       "/ xiotap) for bmns_target(1) = -0.0001545, bmns_target(2) = 6.9e-05, m(1) = 1, "
       "xiotap(1) = 1e-300"},
      // The solver's log, when it is a FIFO that no process reads: its open
      // would wait for a reader for ever.
      {"fort.15 is a FIFO that no process reads", good,
       "fort.15: cannot open output file: a FIFO that no process reads (its open would wait "
       "for a reader for ever)"},
      {"missing dravik2.inp behind large counts", {large_counts, std::nullopt},
       "nlp.inp: " + std::to_string(large_counts.size()) +
           " bytes, fewer than the 40000005 that n_bmns = 20000000, n_coils = 0 require "
           "(20000003 values of at least two bytes each)"},
  };
  for (const build& b : builds) {
    for (const bad_case& c : cases) {
      clear_work();
      write_problem(c.files);
      if (std::string(c.name) == "nlp.inp is a directory") {
        fs::create_directory(work() / nlp_input_name);
      }
      const bool log_fifo = std::string(c.name) == "fort.15 is a FIFO that no process reads";
      if (log_fifo) {
        ASSERT_EQ(::mkfifo((work() / "fort.15").c_str(), 0600), 0);
      }
      const program_test::run_result r = run(b.program, {});
      EXPECT_EQ(r.status, exit_bad_input) << b.program << ": " << c.name;
      EXPECT_EQ(r.out, "") << b.program << ": " << c.name;
      EXPECT_EQ(r.err, c.message + "\n") << b.program << ": " << c.name;
      EXPECT_EQ(fs::exists(work() / "fort.15"), log_fifo) << b.program << ": " << c.name;
    }
  }
}

// Faults the solver finds in the problem: its report, a stop, no report of
// the program.
TEST_F(tavorin2_test, programs_stop_on_the_solver_report_without_a_report_of_their_own) {
  struct solver_case {
    const char* name;
    std::string from, to;  // change to nlp.inp of the small problem
    std::string report;
  };
  const solver_case cases[] = {
      {"no coils", "24 4 1.5", "24 0 1.5",
       fatal_banner +
           " Procedure zol_nlp_sol                      Level = 3  Code = 302\n"
           " An array argument has an invalid shape.\n"
           " SIZE(x) =           0\n"
           " SIZE(x) must be >= 1.\n" +
           halted_line},
  };
  for (const build& b : builds) {
    for (const solver_case& c : cases) {
      clear_work();
      problem_files files = small_problem();
      files.nlp_input = replaced(*files.nlp_input, c.from, c.to);
      write_problem(files);
      const program_test::run_result r = run(b.program, {});
      EXPECT_EQ(r.status, exit_library_stop) << b.program << ": " << c.name;
      EXPECT_EQ(r.err, "") << b.program << ": " << c.name;
      EXPECT_EQ(r.out, c.report) << b.program << ": " << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Solving the small problem

// The bounded least-squares optimum of the small problem, computed exactly
// by make_small.py (optimum.txt): coil 1 on its upper limit, coil 3 on its
// lower limit, coils 2 and 4 free.
std::vector<double> known_optimum() {
  std::istringstream in(read_file(data_dir / "optimum.txt"));
  std::vector<double> x;
  for (double v; in >> v;) x.push_back(v);
  return x;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of a report line (its fields, or the value after "= ").
std::vector<double> numbers_in(const std::string& line) {
  std::istringstream in(line.substr(line.find('=') == std::string::npos ? 0 : line.find('=') + 1));
  std::vector<double> values;
  for (std::string item; in >> item;) values.push_back(std::stod(item));
  return values;
}

// `line` has the layout of `expected` and numbers within `tolerance` of its
// numbers, relative (relative = true) or absolute.
void expect_numbers_near(const std::string& line, const std::string& expected, double tolerance,
                         bool relative, const std::string& what) {
  EXPECT_EQ(line.size(), expected.size()) << what << ":\n" << line << "\n" << expected;
  const std::vector<double> got = numbers_in(line);
  const std::vector<double> want = numbers_in(expected);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k], want[k], relative ? tolerance * std::fabs(want[k]) : tolerance)
        << what << ", value " << k + 1;
  }
}

// Both programs reach the optimum from zero currents: tavorin2 with its
// gradient, tavorin with the solver's difference estimates. The solve is
// silent on standard output (success).
TEST_F(tavorin2_test, programs_find_the_bounded_least_squares_optimum) {
  const std::vector<double> optimum = known_optimum();
  ASSERT_EQ(optimum.size(), 4u);
  for (const build& b : builds) {
    clear_work();
    write_problem(small_problem());
    svddata d;
    std::string out;
    {
      const in_directory here(work());
      const unit_capture capture(6);
      read_harmonic_problem(d, harmonic_paths{});
      solve_harmonic_currents(d, harmonic_solver_control(), b.obj_deriv);
      out = capture.text();
    }
    EXPECT_EQ(out, "") << b.program;
    for (std::size_t j = 0; j < optimum.size(); ++j) {
      EXPECT_NEAR(d.curs[j], optimum[j], 1.0e-6 * std::fabs(optimum[j]))
          << b.program << ", coil " << j + 1;
    }
    // The limits hold exactly on the coils that reach them.
    EXPECT_EQ(d.curs[0], 1.5) << b.program;
    EXPECT_EQ(d.curs[2], -1.5) << b.program;
  }
}

// The built programs print the report of the optimum: report.txt, computed
// by make_small.py at the exact optimum. Every line is the same byte for
// byte, except that the currents may differ in their last digits (within
// 1e-6 relative). tavorin's residuals, those of its returned currents,
// agree to 1e-8 (the coil responses are at most 1e-4), and make_small.py
// checks that such a displacement leaves the island table as it is.
TEST_F(tavorin2_test, programs_print_the_report_of_the_optimum) {
  const std::vector<std::string> expected = lines_of(read_file(data_dir / "report.txt"));
  for (const build& b : builds) {
    clear_work();
    write_problem(small_problem());
    const program_test::run_result r = run(b.program, {});
    EXPECT_EQ(r.status, exit_normal) << b.program << ": " << r.err;
    EXPECT_EQ(r.err, "") << b.program;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), expected.size()) << b.program << ":\n" << r.out;

    enum class part { currents, labels, residuals, islands } in = part::currents;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string what = std::string(b.program) + ", line " + std::to_string(k + 1);
      if (expected[k].rfind("m1n1_cos", 0) == 0) in = part::labels;
      if (expected[k] == " bmns_resid") in = part::residuals;
      if (expected[k] == " Island Size, %Total Flux") in = part::islands;
      const bool title = expected[k] == " curs" || expected[k] == " bmns_resid";
      if (in == part::currents && !title) {
        expect_numbers_near(lines[k], expected[k], 1.0e-6, true, what);
      } else if (in == part::residuals && !title && !b.obj_deriv) {
        expect_numbers_near(lines[k], expected[k], 1.0e-8, false, what);
      } else {
        EXPECT_EQ(lines[k], expected[k]) << what;
      }
    }
    // Twelve islands: the total alone on the last line.
    EXPECT_EQ(lines.back(), "          17.41") << b.program;
  }
}

// With cur_max 0 every returned current is 0: both programs print the same
// report, whose residual is the target as read. The report belongs to the
// printed currents, not to the solver's last evaluation, which for tavorin
// lies a difference step away from them.
TEST_F(tavorin2_test, programs_report_the_residual_of_the_returned_currents) {
  std::vector<std::string> outputs;
  for (const build& b : builds) {
    clear_work();
    problem_files files = small_problem();
    files.nlp_input = replaced(*files.nlp_input, "24 4 1.5", "24 4 0.0");
    write_problem(files);
    const program_test::run_result r = run(b.program, {});
    ASSERT_EQ(r.status, exit_normal) << b.program << ": " << r.err << r.out;
    outputs.push_back(r.out);
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  const std::vector<std::string> lines = lines_of(program_test::without_warning_101(outputs[0]));
  ASSERT_GE(lines.size(), 9u) << outputs[0];
  EXPECT_EQ(lines[0], " Max Current =  0.0000000000000000");
  EXPECT_EQ(lines[2], "   0.000000E+00   0.000000E+00   0.000000E+00   0.000000E+00");
  // The residual, 24 entries in four lines of six, is the target as read.
  EXPECT_EQ(lines[8],
            "  -1.545000E-04   6.900000E-05   8.250000E-05  -4.000000E-06  -8.100000E-05"
            "   9.050000E-05")
      << outputs[0];
}

// A target of 1e5 in the small problem (entry 3, where every coil
// responds: a = 2e-5, -4e-5, 7e-5, -3e-5 per unit current). The objective,
// about 1e22, is dominated by 1e12 (1e5 + a'x)^2: within the limits the
// elements of its gradient, at least 4e12 in size, outweigh those of the
// other terms (residuals below 1e-3, responses at most 1e-4) ten million
// times, so the optimum puts each coil on the limit that lowers that
// residual, -sign(a_j) 1.5. The check of tavorin2's gradient cannot judge
// it there (a step changes the objective by less than its rounding): the
// log says so, and the solve goes on to the same currents as tavorin's.
TEST_F(tavorin2_test, programs_solve_a_problem_whose_objective_dwarfs_its_changes) {
  for (const build& b : builds) {
    clear_work();
    problem_files files = small_problem();
    files.dravik2_input = replaced(*files.dravik2_input, "8.2500e-05", "1e5");
    write_problem(files);
    const program_test::run_result r = run(b.program, {});
    ASSERT_EQ(r.status, exit_normal) << b.program << ": " << r.err << r.out;
    const std::vector<std::string> lines = lines_of(program_test::without_warning_101(r.out));
    ASSERT_GE(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[2], "  -1.500000E+00   1.500000E+00  -1.500000E+00   1.500000E+00")
        << b.program;
    const std::string log = read_file(work() / "fort.15");
    EXPECT_EQ(log.find("seem to be incorrect"), std::string::npos) << b.program << log;
    if (b.obj_deriv) {
      EXPECT_NE(log.find(" ---  The objective gradients cannot be checked here: along the step\n"
                         "      the change of the objective is within its rounding error.\n"),
                std::string::npos)
          << log;
    }
  }
}

// A report that cannot be written does not pass silently: the run ends with
// status 2 and standard error says so.
TEST_F(tavorin2_test, programs_say_when_standard_output_cannot_be_written) {
  for (const build& b : builds) {
    clear_work();
    write_problem(small_problem());
    const program_test::run_result r =
        program_dir_test::run(b.program, {}, std::nullopt, fs::path("/dev/full"));
    EXPECT_EQ(r.status, exit_bad_input) << b.program;
    EXPECT_EQ(r.err, "standard output: write failed: No space left on device\n") << b.program;
  }
}

// The solver's log on unit 15 (fort.15, as the programs never open the
// unit): tavorin2 supplies every gradient element, so nothing is estimated
// and the gradient is verified; tavorin leaves every element to the solver,
// which says so and shows the difference intervals it chose.
TEST_F(tavorin2_test, solver_log_shows_which_gradient_elements_are_estimated) {
  for (const build& b : builds) {
    clear_work();
    write_problem(small_problem());
    const program_test::run_result r = run(b.program, {});
    ASSERT_EQ(r.status, exit_normal) << b.program << ": " << r.err;
    const std::string log = read_file(work() / "fort.15");
    const auto has = [&log](const std::string& text) {
      return log.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(" Exit zol_nlp_sol - Optimal solution found.\n")) << b.program << log;
    if (b.obj_deriv) {
      EXPECT_TRUE(has(" Verification of the objective gradients.\n")) << log;
      EXPECT_TRUE(has(" The objective gradients seem to be ok.\n")) << log;
      EXPECT_FALSE(has("estimated numerically")) << log;
      EXPECT_FALSE(has("Computation of the finite-difference intervals")) << log;
    } else {
      EXPECT_TRUE(has(" The user sets      0   out of     4   objective gradient elements.\n"
                      " Each iteration,      4   gradient elements will be estimated "
                      "numerically.\n"))
          << log;
      EXPECT_FALSE(has("Verification of the objective gradients")) << log;
      // The interval table: its heading, then one line per coil, from x = 0
      // (an empty record is written as one blank).
      const std::string heading =
          " Computation of the finite-difference intervals\n"
          " ----------------------------------------------\n \n \n"
          "    J      X(J)   Forward DX(J)   Central DX(J)      Error est.\n \n";
      const std::size_t table = log.find(heading);
      ASSERT_NE(table, std::string::npos) << log;
      std::istringstream rows(log.substr(table + heading.size()));
      for (int j = 1; j <= 4; ++j) {
        std::string row;
        std::getline(rows, row);
        EXPECT_EQ(row.substr(0, 15), fmt_i(j, 5) + "  0.00E+00") << row;
        EXPECT_EQ(row.size(), 63u) << row;
      }
    }
  }
}

// The shipped example: both programs solve it, to the same currents, and
// print the report with ten islands (a full line of six, then four and the
// total).
TEST_F(tavorin2_test, programs_solve_the_example_problem) {
  const fs::path example = fs::path(ZOL_EXAMPLES_DIR) / "tavorin2";
  std::vector<std::vector<std::string>> reports;
  for (const build& b : builds) {
    clear_work();
    for (const std::string_view name : {nlp_input_name, dravik2_input_name}) {
      fs::copy_file(example / name, work() / name);
    }
    const program_test::run_result r = run(b.program, {});
    EXPECT_EQ(r.status, exit_normal) << b.program << ": " << r.err;
    EXPECT_EQ(r.err, "") << b.program;
    const std::string log = read_file(work() / "fort.15");
    EXPECT_NE(log.find(" Exit zol_nlp_sol - Optimal solution found.\n"), std::string::npos)
        << b.program << log;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 19u) << b.program << ":\n" << r.out;
    EXPECT_EQ(lines[0], " Max Current =  0.50000000000000000") << b.program;
    EXPECT_EQ(lines[14], " Island Size, %Total Flux") << b.program;
    EXPECT_EQ(lines[15].substr(0, 15), "m1n1_cos       ") << b.program;
    EXPECT_EQ(lines[17].size(), 90u) << b.program;
    EXPECT_EQ(lines[18].size(), 75u) << b.program;
    reports.push_back(lines);
  }
  // The currents of the two solves agree within the rounding of their
  // seven printed digits; 7 of the 18 are on their limit.
  int on_limit = 0;
  for (std::size_t k = 2; k <= 4; ++k) {
    expect_numbers_near(reports[1][k], reports[0][k], 2.0e-6, true, "currents");
    for (const double c : numbers_in(reports[0][k])) on_limit += std::fabs(c) == 0.5;
  }
  EXPECT_EQ(on_limit, 7);
}

}  // namespace
}  // namespace zol
