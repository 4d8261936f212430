// Tests of the small utilities orvane and squarelist, run as built programs
// in a fresh directory with standard input fed from a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/services/stop.hpp"
#include "tests/programs/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using zol::program_test::read_file;
using zol::program_test::run_result;
using zol::program_test::write_file;

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names of the eighteen tables in the order orvane writes them.
std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (char letter : {'A', 'B', 'C'}) {
    for (int k = 1; k <= 6; ++k) names.push_back(std::string(1, letter) + std::to_string(k));
  }
  return names;
}

// Point n of the test input, in metres: (n, 2, 3) inches, that is
// (0.0254 n, 0.0508, 0.0762), written as exact decimals.
std::string point_text(long n) {
  const long hundredths_of_mm = n * 254;
  std::string frac = std::to_string(hundredths_of_mm % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  return std::to_string(hundredths_of_mm / 10000) + "." + frac + " 0.0508 0.0762";
}

// Points 1 ... count, one to a line.
std::string points_input(long count) {
  std::string text;
  for (long n = 1; n <= count; ++n) text += point_text(n) + "\n";
  return text;
}

using utilities_test = zol::program_test::program_dir_test;

// One field of a table line: blanks, then an optional minus, one digit, the
// point and twelve digits, then E with a sign and two digits, or a sign and
// three digits in place of the E.
bool is_table_field(std::string_view field) {
  const auto digits = [&field](std::size_t from, std::size_t count) {
    if (from + count > field.size()) return false;
    for (std::size_t k = from; k < from + count; ++k) {
      if (field[k] < '0' || field[k] > '9') return false;
    }
    return true;
  };
  std::size_t k = field.find_first_not_of(' ');
  if (k == std::string_view::npos) return false;
  if (field[k] == '-') ++k;
  if (!digits(k, 1) || k + 1 >= field.size() || field[k + 1] != '.' || !digits(k + 2, 12)) {
    return false;
  }
  k += 14;
  const auto is_sign = [&field](std::size_t at) {
    return at < field.size() && (field[at] == '+' || field[at] == '-');
  };
  if (field.size() != k + 4) return false;
  if (field[k] == 'E') return is_sign(k + 1) && digits(k + 2, 2);
  return is_sign(k) && digits(k + 1, 3);
}

// Every line of a table: 63 characters, three fields of 21.
void expect_table_layout(const fs::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  ASSERT_EQ(lines.size(), 401u) << path;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 63u) << path << " line " << i + 1 << ": '" << lines[i] << "'";
    for (std::size_t f = 0; f < 3; ++f) {
      const std::string text = lines[i].substr(21 * f, 21);
      ASSERT_TRUE(is_table_field(text))
          << path << " line " << i + 1 << " field " << f + 1 << ": '" << text << "'";
    }
  }
}

TEST_F(utilities_test, orvane_rotates_mirrors_and_scales_the_points_in_table_order) {
  // Point n is (n, 2, 3) inches. By hand, with s = -1 for odd and +1 for
  // even table numbers:
  //   tables 1-2 (a = 0):      (n, 3s, -2s)
  //   tables 3-4 (a = -120):   (-n/2 + sqrt 3, 3s, s (1 + n sqrt(3)/2))
  //   tables 5-6 (a = -240):   (-n/2 - sqrt 3, 3s, s (1 - n sqrt(3)/2))
  // Table Lk of family L (0, 1, 2 for A, B, C) holds points
  // 401 (6 L + k - 1) + 1 ... 401 (6 L + k).
  // Point 2 is replaced by one whose values need three exponent digits,
  // point 3 is split over two lines and point 4 carries trailing text.
  std::string input;
  for (long n = 1; n <= 7218; ++n) {
    if (n == 2) {
      input += "6.35e-102 0.0508 5.08e98\n";  // (2.5e-100, 2, 2e100) inches
    } else if (n == 3) {
      input += "0.0762 0.0508\n0.0762\n";
    } else if (n == 4) {
      input += point_text(n) + " rest of the line is ignored\n";
    } else {
      input += point_text(n) + "\n";
    }
  }
  const run_result result = run_with_input("orvane", input);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  struct expected_line {
    const char* table;
    std::size_t line;
    const char* text;
  };
  const expected_line cases[] = {
      {"A1", 1, "   1.000000000000E+00  -3.000000000000E+00   2.000000000000E+00"},
      {"A1", 2, "   2.500000000000-100  -2.000000000000+100   2.000000000000E+00"},
      {"A1", 3, "   3.000000000000E+00  -3.000000000000E+00   2.000000000000E+00"},
      {"A1", 4, "   4.000000000000E+00  -3.000000000000E+00   2.000000000000E+00"},
      {"A2", 1, "   4.020000000000E+02   3.000000000000E+00  -2.000000000000E+00"},
      {"A2", 401, "   8.020000000000E+02   3.000000000000E+00  -2.000000000000E+00"},
      {"A3", 1, "  -3.997679491924E+02  -3.000000000000E+00  -6.964183992389E+02"},
      {"A4", 1, "  -6.002679491924E+02   3.000000000000E+00   1.043694586156E+03"},
      {"A5", 1, "  -8.042320508076E+02  -3.000000000000E+00   1.388970773074E+03"},
      {"A6", 401, "  -1.204732050808E+03   3.000000000000E+00  -2.082657121505E+03"},
      {"B1", 1, "   2.407000000000E+03  -3.000000000000E+00   2.000000000000E+00"},
      {"C3", 1, "  -2.805767949192E+03  -3.000000000000E+00  -4.863732642250E+03"},
      {"C6", 401, "  -3.610732050808E+03   3.000000000000E+00  -6.249971364516E+03"},
  };
  for (const expected_line& c : cases) {
    const std::vector<std::string> lines = read_lines(work() / c.table);
    ASSERT_GE(lines.size(), c.line) << c.table;
    EXPECT_EQ(lines[c.line - 1], c.text) << c.table << " line " << c.line;
  }

  for (const std::string& name : table_names()) expect_table_layout(work() / name);
  const std::vector<std::string> names = table_names();
  EXPECT_EQ(files_in_work(), std::set<std::string>(names.begin(), names.end()));
}

TEST_F(utilities_test, orvane_replaces_existing_tables) {
  std::string old_text;
  for (int i = 0; i < 500; ++i) old_text += "old line of a longer table\n";
  write_file(work() / "A1", old_text);
  write_file(work() / "C6", old_text);
  write_file(work() / "B2.part", "left over from an interrupted run\n");

  const run_result result = run_with_input("orvane", points_input(7218));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"A1", "C6"}) expect_table_layout(work() / name);
  EXPECT_EQ(read_lines(work() / "A1").front(),
            "   1.000000000000E+00  -3.000000000000E+00   2.000000000000E+00");
  EXPECT_FALSE(fs::exists(work() / "B2.part"));
}

// A failing input stops the run with one line on standard error naming the
// input, the line and the point; the tables finished before stay, the table
// being written is removed (an earlier file of its name is kept as it was)
// and later tables are not touched.
TEST_F(utilities_test, orvane_stops_on_bad_input_and_leaves_no_unfinished_table) {
  const std::string example_curves =
      read_file(fs::path(ZOL_EXAMPLES_DIR) / "orvane" / "curves.txt");
  struct failure_case {
    const char* name;
    std::string input;
    const char* message;
    std::vector<std::string> finished;  // tables written in full before the failure
    std::string failing;                // the table being written
  };
  const failure_case cases[] = {
      {"no input", "",
       "standard input: input ends after line 0 before x of point 1 (table A1) was read", {},
       "A1"},
      {"input ends between points", points_input(1000),
       "standard input: input ends after line 1000 before x of point 1001 (table A3) was read",
       {"A1", "A2"}, "A3"},
      {"input ends inside a point", points_input(1000) + "1.0 2.0\n",
       "standard input: input ends after line 1001 before z of point 1001 (table A3) was read",
       {"A1", "A2"}, "A3"},
      {"value not a number", points_input(499) + "12.7000 abc 0.0762\n" + points_input(10),
       "standard input, line 500: expected a number for y of point 500 (table A2), found 'abc'",
       {"A1"}, "A2"},
      // A number a double cannot hold is bad input, not an infinite table
      // value: here the first value of the example curves.
      {"number out of range", "1e309" + example_curves.substr(example_curves.find(' ')),
       "standard input, line 1: value out of range for x of point 1 (table A1), found '1e309'",
       {}, "A1"},
      {"number out of range in a later table", points_input(401) + "0.0254 0.0508 -1d999\n",
       "standard input, line 402: value out of range for z of point 402 (table A2), found "
       "'-1d999'",
       {"A1"}, "A2"},
      // Numbers a double holds whose table values in inches do not.
      {"point that overflows in inches", points_input(401) + "1e308 0.0 0.0\n",
       "standard input, line 402: x = 1e+308, y = 0, z = 0 of point 402 (table A2): a "
       "coordinate rotated and scaled to inches is not finite",
       {"A1"}, "A2"},
      // 4.4e306 inches fit unrotated (1.73e308); rotated by -120 degrees the
      // third coordinate is 39.37 x 1.37 x 4.4e306, beyond the largest double.
      {"point that overflows only when rotated", points_input(802) + "4.4e306 4.4e306 0\n",
       "standard input, line 803: x = 4.4e+306, y = 4.4e+306, z = 0 of point 803 (table A3): a "
       "coordinate rotated and scaled to inches is not finite",
       {"A1", "A2"}, "A3"},
  };
  const std::string old_text = "table of an earlier run\n";
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    // The failing table and the last table exist from an earlier run.
    write_file(work() / c.failing, old_text);
    write_file(work() / "C6", old_text);

    const run_result result = run_with_input("orvane", c.input);
    EXPECT_EQ(result.status, zol::exit_bad_input);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(c.message) + "\n");

    for (const std::string& name : c.finished) expect_table_layout(work() / name);
    if (!c.finished.empty()) {
      EXPECT_EQ(read_lines(work() / "A1").front(),
                "   1.000000000000E+00  -3.000000000000E+00   2.000000000000E+00");
    }
    EXPECT_EQ(read_file(work() / c.failing), old_text);
    EXPECT_EQ(read_file(work() / "C6"), old_text);
    std::set<std::string> expected(c.finished.begin(), c.finished.end());
    expected.insert({c.failing, "C6"});
    EXPECT_EQ(files_in_work(), expected);
  }
}

// A table's ".part" file is renamed to the table's name once the table is
// complete, so whatever stands there that is not a regular file is refused
// before it is opened: the run stops at that table with one line naming the
// file and what it is; the tables before it are complete, the entry, its
// target and an earlier table of that name are left as they were, and
// later tables are not touched. A FIFO that a process reads is refused as
// one that none reads: renamed, it would take the table's name while its
// reader took the table.
TEST_F(utilities_test, orvane_refuses_a_part_file_that_is_not_a_regular_file) {
  enum class entry { fifo, fifo_with_reader, link_to_file, link_to_device, directory };
  const struct {
    const char* name;
    entry made;
    const char* kind;  // as the message names it
    fs::file_type type;
  } cases[] = {
      {"FIFO that no process reads", entry::fifo, "a FIFO", fs::file_type::fifo},
      {"FIFO that a process reads", entry::fifo_with_reader, "a FIFO", fs::file_type::fifo},
      {"link to a regular file", entry::link_to_file, "a symbolic link", fs::file_type::symlink},
      {"link to a device", entry::link_to_device, "a symbolic link", fs::file_type::symlink},
      {"directory", entry::directory, "a directory", fs::file_type::directory},
  };
  const std::string old_text = "table of an earlier run\n";
  const std::string target_text = "a file of the user's\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    write_file(work() / "A2", old_text);
    write_file(work() / "C6", old_text);
    const fs::path part = work() / "A2.part";
    std::set<std::string> expected = {"A1", "A2", "A2.part", "C6"};
    std::unique_ptr<zol::program_test::fifo_reader> reader;
    switch (c.made) {
      case entry::fifo:
        ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
        break;
      case entry::fifo_with_reader:
        reader = std::make_unique<zol::program_test::fifo_reader>(part);
        break;
      case entry::link_to_file:
        write_file(work() / "target", target_text);
        fs::create_symlink("target", part);
        expected.insert("target");
        break;
      case entry::link_to_device:
        fs::create_symlink("/dev/null", part);
        break;
      case entry::directory:
        fs::create_directory(part);
        break;
    }

    const run_result result = run_with_input("orvane", points_input(7218));
    EXPECT_EQ(result.status, zol::exit_bad_input);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "A2.part: cannot open output file: " + std::string(c.kind) +
                              ", not a regular file (the finished table is renamed to A2)\n");
    if (reader) {
      EXPECT_EQ(reader->finish(), "");  // the reader got nothing
    }
    expect_table_layout(work() / "A1");
    // A2 still the earlier table (a FIFO renamed onto it would make its read
    // wait for ever).
    ASSERT_EQ(fs::symlink_status(work() / "A2").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(work() / "A2"), old_text);
    EXPECT_EQ(read_file(work() / "C6"), old_text);
    EXPECT_EQ(fs::symlink_status(part).type(), c.type);
    if (c.made == entry::link_to_file) {
      EXPECT_EQ(read_file(work() / "target"), target_text);
    }
    EXPECT_EQ(files_in_work(), expected);
  }
}

// A table that cannot be put in place (a directory of its name) stops the
// run with the reason the rename failed; the finished tables stay and no
// ".part" file remains.
TEST_F(utilities_test, orvane_reports_why_a_table_cannot_be_put_in_place) {
  fs::create_directory(work() / "A2");
  const run_result result = run_with_input("orvane", points_input(7218));
  EXPECT_EQ(result.status, zol::exit_bad_input);
  EXPECT_EQ(result.err, "A2: cannot replace output file: Is a directory\n");
  expect_table_layout(work() / "A1");
  EXPECT_EQ(files_in_work(), (std::set<std::string>{"A1", "A2"}));
  EXPECT_TRUE(fs::is_directory(work() / "A2"));
}

// A table that cannot be written (a limit on the size of a file the
// program writes, below that of a table): the stop names the file and the
// reason; the unfinished table is removed and an earlier table of its name
// is left as it was.
TEST_F(utilities_test, orvane_names_the_file_and_the_reason_when_a_table_cannot_be_written) {
  const std::string old_text = "table of an earlier run\n";
  write_file(work() / "A1", old_text);
  write_file(root_ / "input.txt", points_input(7218));
  // 40 blocks of 512 bytes, where a table holds 401 x 64 bytes; the signal
  // of an oversized write ignored, so that the write fails instead.
  const run_result result =
      run("orvane", {}, root_ / "input.txt", std::nullopt, "trap '' XFSZ; ulimit -f 40;");
  EXPECT_EQ(result.status, zol::exit_bad_input);
  EXPECT_EQ(result.err, "A1.part: writing the output file failed: File too large\n");
  EXPECT_EQ(read_file(work() / "A1"), old_text);
  EXPECT_EQ(files_in_work(), (std::set<std::string>{"A1"}));
}

TEST_F(utilities_test, orvane_runs_on_the_example_curves) {
  const run_result result = run("orvane", {}, fs::path(ZOL_EXAMPLES_DIR) / "orvane" / "curves.txt");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const std::string& name : table_names()) {
    expect_table_layout(work() / name);
    // The example curves are closed, and so are their rotated images.
    const std::vector<std::string> lines = read_lines(work() / name);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines.front(), lines.back()) << name;
  }
}

TEST_F(utilities_test, squarelist_prints_the_five_squares_in_one_free_form_record) {
  const run_result result = run_with_input("squarelist", "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            " 1.0000000000000000 4.0000000000000000 9.0000000000000000"
            " 16.000000000000000 25.000000000000000\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(files_in_work().empty());
}

TEST_F(utilities_test, squarelist_says_when_standard_output_cannot_be_written) {
  const run_result result = run("squarelist", {}, std::nullopt, fs::path("/dev/full"));
  EXPECT_EQ(result.status, zol::exit_bad_input);
  EXPECT_EQ(result.err, "standard output: write failed: No space left on device\n");
}

}  // namespace
