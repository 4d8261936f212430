#include "numlib/services/free_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <ios>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "numlib/services/stop.hpp"

namespace zol {
namespace {

// The stop a reader raises for `body`, as message text; fails when none.
template <class F>
std::string stop_message(F body) {
  try {
    body();
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.status(), exit_bad_input);
    return stop.message();
  }
  ADD_FAILURE() << "expected a stop";
  return "";
}

TEST(FreeReader, ReadSpansLinesAndDropsTheRestOfItsLastLine) {
  std::istringstream in("1 2\n3, 4 99 ignored\n5\n");
  free_reader r(in, "counts.inp");
  r.begin_read();
  EXPECT_EQ(r.read_int("a"), 1);
  EXPECT_EQ(r.read_int("b"), 2);
  EXPECT_EQ(r.read_int("c"), 3);  // continues on the next line
  EXPECT_EQ(r.read_int("d"), 4);
  r.begin_read();  // drops "99 ignored"
  EXPECT_EQ(r.read_int("e"), 5);
  EXPECT_EQ(r.line_number(), 3);
}

TEST(FreeReader, FortranRealForms) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.5d-3", 1.5e-3}, {"1.5D+03", 1.5e3}, {".5", 0.5},    {"3.", 3.0},
      {"1e5", 1e5},       {"-2.5E-7", -2.5e-7}, {"+7", 7.0},  {"1.5-3", 1.5e-3},
      {"4q2", 400.0},     {"-0", -0.0},
      // Below the smallest double: the nearest double, zero or subnormal.
      {"1e-400", 0.0},    {"-1d-400", -0.0}, {"4.9e-324", 0x1p-1074}, {"2.5e-310", 2.5e-310},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    free_reader r(in, "x");
    r.begin_read();
    const double v = r.read_double("v");
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
  }
}

TEST(FreeReader, QuotedLabelsWithBlanksCommasAndDoubledQuotes) {
  std::istringstream in(
      "'a, b' \"it''s\" 'don''t' plain,\"a label longer than sixteen\" 2.5\r\n");
  free_reader r(in, "labels");
  r.begin_read();
  EXPECT_EQ(r.read_label("l1"), "a, b            ");
  EXPECT_EQ(r.read_label("l2"), "it''s           ");  // doubling only counts for the same quote
  EXPECT_EQ(r.read_label("l3"), "don't           ");
  EXPECT_EQ(r.read_label("l4"), "plain           ");
  EXPECT_EQ(r.read_label("l5"), "a label longer t");
  EXPECT_EQ(r.read_double("v"), 2.5);  // the carriage return of a DOS line end is dropped
}

TEST(FreeReader, SkipLine) {
  std::istringstream in("header 1 2 3\n4\n");
  free_reader r(in, "bdotn");
  r.skip_line();
  r.begin_read();
  EXPECT_EQ(r.read_int("n"), 4);
}

TEST(FreeReader, ErrorsNameInputLineAndValue) {
  struct {
    const char* text;
    int kind;  // 0 int, 1 double, 2 label
    const char* message;
  } cases[] = {
      {"abc\n", 1, "data.inp, line 1: expected a number for w_bmns, found 'abc'"},
      {"1\n\n2.5\n", 0, "data.inp, line 3: expected an integer for w_bmns, found '2.5'"},
      // Integers beyond 32 bits are out of range, not text.
      {"3000000000\n", 0,
       "data.inp, line 1: value out of range for w_bmns, found '3000000000': an integer must "
       "lie between -2147483648 and 2147483647"},
      {"1 2147483648\n", 0,
       "data.inp, line 1: value out of range for w_bmns, found '2147483648': an integer must "
       "lie between -2147483648 and 2147483647"},
      {"-2147483649\n", 0,
       "data.inp, line 1: value out of range for w_bmns, found '-2147483649': an integer must "
       "lie between -2147483648 and 2147483647"},
      {"2147483647 -2147483648 +2147483648\n", 0,
       "data.inp, line 1: value out of range for w_bmns, found '+2147483648': an integer must "
       "lie between -2147483648 and 2147483647"},
      {"1 99999999999x\n", 0,
       "data.inp, line 1: expected an integer for w_bmns, found '99999999999x'"},
      {"'1.0'\n", 1, "data.inp, line 1: expected a number for w_bmns, found '1.0'"},
      {"1.0e\n", 1, "data.inp, line 1: expected a number for w_bmns, found '1.0e'"},
      {"1,,2\n", 1, "data.inp, line 1: empty value between two commas where w_bmns was expected"},
      {"'open\n", 2, "data.inp, line 1: quoted text for w_bmns is not closed"},
      {"", 1, "data.inp: input ends after line 0 before w_bmns was read"},
      // Numbers a double cannot hold are out of range, whatever their form.
      {"1e309\n", 1, "data.inp, line 1: value out of range for w_bmns, found '1e309'"},
      {"1.0 -1d999\n", 1, "data.inp, line 1: value out of range for w_bmns, found '-1d999'"},
      {"1e+2147483648\n", 1,
       "data.inp, line 1: value out of range for w_bmns, found '1e+2147483648'"},
      {"1.8e308\n", 1, "data.inp, line 1: value out of range for w_bmns, found '1.8e308'"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    free_reader r(in, "data.inp");
    r.begin_read();
    // Values before the faulty one are read in the same read.
    const std::string message = stop_message([&] {
      for (int k = 0; k < 3; ++k) {
        if (c.kind == 0) r.read_int("w_bmns");
        if (c.kind == 1) r.read_double("w_bmns");
        if (c.kind == 2) r.read_label("w_bmns");
      }
    });
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(FreeReader, IntegerOfManyDigitsReadAsANumberIsOutOfRange) {
  const std::string digits(309, '9');
  std::istringstream in("1 " + digits + "\n");
  free_reader r(in, "bmns.x");
  r.begin_read();
  EXPECT_EQ(r.read_double("a"), 1.0);
  EXPECT_EQ(stop_message([&] { r.read_double("bmns_target(2)"); }),
            "bmns.x, line 1: value out of range for bmns_target(2), found '" +
                digits.substr(0, 40) + "...' (309 characters)");
  // 308 digits still fit.
  std::istringstream fits(std::string(308, '9'));
  free_reader f(fits, "bmns.x");
  f.begin_read();
  EXPECT_EQ(f.read_double("a"), 1e308);
}

// The bad item in a message is cut to 40 characters and its control
// characters are escaped, so the message stays one readable line.
TEST(FreeReader, MessagesShowABadItemCutAndEscaped) {
  struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"long token", std::string(8 << 20, 'x') + "\n",
       "in, line 1: expected a number for v, found '" + std::string(40, 'x') +
           "...' (8388608 characters)"},
      {"exactly 40 characters", std::string(40, 'y'),
       "in, line 1: expected a number for v, found '" + std::string(40, 'y') + "'"},
      {"control bytes and a NUL", std::string("1\x00" "2\x1b[31m\x7f", 9),
       "in, line 1: expected a number for v, found '1\\x002\\x1B[31m\\x7F'"},
      {"carriage return inside a line", "3\r4\n",
       "in, line 1: expected a number for v, found '3\\x0D4'"},
      // Bytes above 0x7F (text in UTF-8 or Latin-1, binary data) are shown
      // as their codes: a message is plain ASCII.
      {"bytes above 0x7F", "1.5\xC2\xB5 \xFF\n",
       "in, line 1: expected a number for v, found '1.5\\xC2\\xB5'"},
      {"a byte-order mark that does not begin the file", "\n\xEF\xBB\xBF" "2\n",
       "in, line 2: expected a number for v, found '\\xEF\\xBB\\xBF2'"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    free_reader r(in, "in");
    r.begin_read();
    const std::string message = stop_message([&] { r.read_double("v"); });
    EXPECT_EQ(message, c.message) << c.name;
  }
  std::istringstream in(std::string("12\x01") + "\n");
  free_reader r(in, "in");
  r.begin_read();
  EXPECT_EQ(stop_message([&] { r.read_int("n"); }),
            "in, line 1: expected an integer for n, found '12\\x01'");
}

// A UTF-8 byte-order mark at the start of a file is read as part of the
// first item (an unquoted label takes it in); a failure on the first line
// names it, as the mark is invisible in an editor. A failure on a later
// line does not.
TEST(FreeReader, ByteOrderMarkIsNamedInFailuresOfTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string named =
      " (the file begins with a UTF-8 byte-order mark, which is read as part "
      "of its first item: save the file without it)";
  struct {
    const char* name;
    std::string text;
    std::string label;  // read before the number, when not empty
    std::string message;
  } cases[] = {
      {"before a count", mark + "20 4 1.5\n", "",
       "bom.inp, line 1: expected a number for v, found '\\xEF\\xBB\\xBF20'" + named},
      {"before a quoted title", mark + "'error field' 1.5e-4\n", mark + "'error       ",
       "bom.inp, line 1: expected a number for v, found 'field''" + named},
      {"before a title that takes it in, failure on line 2", mark + "title\nx\n",
       mark + "title        ", "bom.inp, line 2: expected a number for v, found 'x'"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    free_reader r(in, "bom.inp");
    r.begin_read();
    if (!c.label.empty()) {
      EXPECT_EQ(r.read_label("the title"), c.label) << c.name;
    }
    EXPECT_EQ(stop_message([&] { r.read_double("v"); }), c.message) << c.name;
  }
}

TEST(FreeReader, ShortFileNamesWhatWasExpected) {
  std::istringstream in("1 2\n");
  free_reader r(in, "bmns1");
  r.begin_read();
  r.read_double("bmns_target(1)");
  r.read_double("bmns_target(2)");
  EXPECT_EQ(stop_message([&] { r.read_double("bmns_target(3)"); }),
            "bmns1: input ends after line 1 before bmns_target(3) was read");
  std::istringstream empty("");
  free_reader e(empty, "bdotn1");
  EXPECT_EQ(stop_message([&] { e.skip_line("the title line"); }),
            "bdotn1: input ends after line 0 before the title line was read");
}

// A stream buffer that gives `text` and then fails its next read by
// throwing `failure`, as a file stream's buffer does on an I/O error.
template <class Failure>
class failing_buffer : public std::streambuf {
 public:
  failing_buffer(std::string text, Failure failure)
      : text_(std::move(text)), failure_(std::move(failure)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw failure_; }

 private:
  std::string text_;
  Failure failure_;
};

// A read that fails is reported as a failure on the line it was reading,
// never as the end of the input; a line longer than the reader takes is
// refused as too long, and one of exactly that length is read.
TEST(FreeReader, FailedReadsAndTooLongLinesAreNotTheEndOfTheInput) {
  {
    failing_buffer buffer("1 2\n3", std::bad_alloc());
    std::istream in(&buffer);
    free_reader r(in, "big.inp");
    r.begin_read();
    EXPECT_EQ(r.read_int("a"), 1);
    EXPECT_EQ(stop_message([&] { r.begin_read(); r.read_int("c"); }),
              "big.inp, line 2: reading failed: not enough memory");
  }
  {
    failing_buffer buffer("", std::ios_base::failure("error reading the file"));
    std::istream in(&buffer);
    free_reader r(in, "disk.inp");
    EXPECT_EQ(stop_message([&] { r.skip_line("the heading"); }).rfind(
                  "disk.inp, line 1: reading failed: error reading the file", 0),
              0u);
  }
  {
    std::istringstream in(std::string(max_line_length, '7') + "\n" +
                          std::string(max_line_length + 1, '\0') + "\n");
    free_reader r(in, "long.inp");
    r.begin_read();
    EXPECT_EQ(r.read_label("title").substr(0, 3), "777");
    EXPECT_EQ(stop_message([&] { r.begin_read(); r.read_int("n"); }),
              "long.inp, line 2: line longer than 16777216 characters");
  }
}

// A FIFO or a device given as an input file is refused without being
// opened: the open of a FIFO without a writer would wait for ever, a device
// such as /dev/zero never ends.
TEST(FreeReader, InputThatIsNotARegularFileIsRefusedWithoutOpeningIt) {
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("reader-test-fifo-" + std::to_string(::getpid()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(stop_message([&] { free_reader::open_existing(fifo.string()); }),
            fifo.string() +
                ": cannot open input file: not a regular file (a FIFO, a device or a socket)");
  std::filesystem::remove(fifo);
  EXPECT_EQ(stop_message([] { free_reader::open_existing("/dev/zero"); }),
            "/dev/zero: cannot open input file: not a regular file (a FIFO, a device or a "
            "socket)");
}

TEST(FreeReader, MissingFileOrDirectory) {
  EXPECT_EQ(stop_message([] { free_reader::open_existing("no-such-file.inp"); }),
            "no-such-file.inp: cannot open input file: No such file or directory");
  const std::string dir = "reader-test-dir.inp";
  std::filesystem::create_directory(dir);
  EXPECT_EQ(stop_message([&] { free_reader::open_existing(dir); }),
            dir + ": cannot open input file: Is a directory");
  std::filesystem::remove(dir);
}

}  // namespace
}  // namespace zol
