/*
 * Tests the library's failure-reporting services: how ifail_exit decides whether to print and
 * whether to stop, the named exit line, the stored error-message unit, parameter advisories and
 * their count, the record writers, unit validity, machine epsilon, and a BLAS argument error that
 * goes through the same exit. Each test captures a unit's output and compares the exact text. A
 * stop shows up as a thrown program_stop whose status is exit_library_stop.
 */
#include "numlib/services/exits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "numlib/linalg/blas.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"

namespace zol {
namespace {

// The record carries trailing blanks while kRec has none, so each table row also checks that
// records lose their trailing blanks when written.
const std::string kRecs[] = {"    The input parameters contained  1 error(s)      "};
const std::string kExitLine = " ** ABNORMAL EXIT from ZOL Library routine NLPSQP: IFAIL =     4\n";
const std::string kSoft = " ** ZOL soft failure - control returned\n";
const std::string kHard = " ** ZOL hard failure - execution terminated\n";
const std::string kRec = "    The input parameters contained  1 error(s)\n";

struct exit_case {
  int ifail;
  std::string output;  // on the error-message unit (0)
  bool stops;
};

TEST(IfailExit, ConventionTable) {
  // The error code is always 4, so only ifail decides each row. 0 and 10 print and stop; -1, 11
  // and 111 print and return; -13 prints only the record; 1, 2, 101 and -11 print nothing.
  const exit_case cases[] = {
      {0, kRec + kExitLine + kHard, true},
      {1, "", false},
      {-1, kRec + kExitLine + kSoft, false},
      {-13, kRec, false},
      {10, kRec + kExitLine + kHard, true},
      {11, kRec + kExitLine + kSoft, false},
      {111, kRec + kExitLine + kSoft, false},
      {101, "", false},  // tens digit 0
      {-11, "", false},
      {2, "", false},
  };
  for (const auto& c : cases) {
    unit_capture err(0);
    // The -999 stays in place when a stop unwinds the call, so the result is only checked on rows
    // that do not stop.
    int result = -999;
    bool stopped = false;
    try {
      result = ifail_exit(c.ifail, 4, "NLPSQP", kRecs);
    } catch (const program_stop& stop) {
      stopped = true;
      EXPECT_EQ(stop.status(), exit_library_stop);
    }
    EXPECT_EQ(err.text(), c.output) << "ifail " << c.ifail;
    EXPECT_EQ(stopped, c.stops) << "ifail " << c.ifail;
    if (!c.stops) {
      EXPECT_EQ(result, 4) << "ifail " << c.ifail;
    }
  }
}

// An error code of 0 returns 0 and writes nothing, even for the ifail values that print and stop
// in the table.
TEST(IfailExit, SuccessIsSilentWhateverIfail) {
  for (int ifail : {0, 1, -1, -13, 10}) {
    unit_capture err(0);
    EXPECT_EQ(ifail_exit(ifail, 0, "QRFACT", kRecs), 0);
    EXPECT_EQ(err.text(), "");
  }
}

TEST(IfailExit, NamedExitLine) {
  unit_capture err(0);
  // The name is trimmed and the value is right-justified in six columns. An all-blank name drops
  // the ": name = value" part entirely.
  EXPECT_EQ(ifail_exit_named(-1, -2, "DGEMV", "N     ", {}), -2);
  EXPECT_EQ(ifail_exit_named(-1, 3, "DGEMV", "      ", {}), 3);
  EXPECT_EQ(err.text(), " ** ABNORMAL EXIT from ZOL Library routine DGEMV: N =    -2\n" + kSoft +
                            " ** ABNORMAL EXIT from ZOL Library routine DGEMV\n" + kSoft);
}

TEST(IfailExit, FollowsTheStoredErrorUnit) {
  int unit = -1;
  // Flag 0 reads the stored unit into the argument, flag 1 stores the argument, and flag 2 changes
  // nothing.
  err_unit(0, unit);
  EXPECT_EQ(unit, 0);
  int seven = 7;
  err_unit(1, seven);
  err_unit(2, unit);  // any other flag does nothing
  unit_capture seventh(7);
  // With ifail -13 only the record is written, and it goes to unit 7 because that unit was stored
  // above.
  ifail_exit(-13, 1, "QRFACT", kRecs);
  EXPECT_EQ(seventh.text(), kRec);
  int zero = 0;
  // Restores unit 0 so later tests find their advisories where they capture.
  err_unit(1, zero);
}

TEST(ParamError, AdvisoriesAndCount) {
  int nerr = 0;
  unit_capture err(0);
  // The third argument picks the behaviour: 1 and 201 stay silent, while 0 and -1 print. Every
  // call adds to nerr either way, which is why nerr reaches 4 after four calls.
  param_error_short(-3, "N", 1, nerr, "QRFACT");
  EXPECT_EQ(err.text(), "");
  param_error_short(-3, "N", 0, nerr, "QRFACT");
  param_error("X", "TRANS", -1, nerr, "QRAPPL");
  param_error("X", "TRANS", 201, nerr, "QRAPPL");  // silent as 1 is
  EXPECT_EQ(nerr, 4);
  EXPECT_EQ(err.text(),
            " \n"
            " *****  Parameter  N  is invalid in routine  QRFACT  *****\n"
            "        Value supplied is     -3\n"
            " \n"
            " *****  Parameter  TRANS  is invalid in routine  QRAPPL  *****\n"
            "        Value supplied is\n"
            "        X\n");
}

TEST(RecordWriters, BlanksAndUnits) {
  unit_capture out(6);
  put_record(6, "   ");
  put_record(6, "  text   ");
  put_record(-1, "never");
  write_record("title   ");
  write_record("hidden", -1);
  const std::string two[] = {"a", "b  "};
  write_records(two, 6);
  put_records(6, {});
  // write_record and write_records add one leading blank, but put_record does not. Trailing blanks
  // are cut, an all-blank record becomes a single blank, and unit -1 writes nothing.
  EXPECT_EQ(out.text(), " \n  text\n title\n a\n b\n");
}

// A never-opened unit writes to fort.N; when that file cannot be created
// (here a directory holds its name) the write stops the run, and the record
// layer stays usable: a second write stops again and closing all units at
// the end of the run succeeds.
TEST(RecordWriters, UncreatableFortFileStopsAndLeavesTheUnitsClosable) {
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zol-exits-fort-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "fort.77");
  std::filesystem::current_path(dir);
  EXPECT_THROW(put_record(77, "a record"), program_stop);
  EXPECT_THROW(write_record("a record", 77), program_stop);
  // An empty string from close_all_units means closing succeeded even after both failed writes.
  EXPECT_EQ(close_all_units(), "");
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

TEST(RecordWriters, UnitValid) {
  EXPECT_FALSE(unit_valid(-1));
  EXPECT_TRUE(unit_valid(0));
  EXPECT_TRUE(unit_valid(6));
  EXPECT_TRUE(unit_valid(15));
}

TEST(MachineEps, BitPatternAndValue) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(machine_eps()), 0x3CB000000000000EULL);
  EXPECT_EQ(machine_eps(), 2.22044604925032e-16);
  // The stored value is slightly above 2^-52, not equal to it.
  EXPECT_GT(machine_eps(), std::ldexp(1.0, -52));
}

TEST(BlasArgumentErrors, ReportThroughTheStatusCodeExitAndStop) {
  unit_capture err(0);
  double a = 1.0, x = 1.0, y = 0.0;
  EXPECT_THROW(blas::dgemv('X', 1, 1, 1.0, &a, 1, &x, 1, 0.0, &y, 1), program_stop);
  // The illegal TRANS argument is reported by position. The exit line has no IFAIL part, and the
  // run ends with a hard stop.
  EXPECT_EQ(err.text(),
            " ** On entry to DGEMV parameter number 1 had an illegal value\n"
            " ** ABNORMAL EXIT from ZOL Library routine DGEMV\n" + kHard);
}

}  // namespace
}  // namespace zol
