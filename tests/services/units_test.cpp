/*
 * Tests the output-unit layer and run_program, each test in a fresh directory with every unit
 * closed before and after it. A unit number that was never opened writes to fort.N, which is
 * created anew on its first write in a run, and a negative unit writes nothing. open_unit replaces
 * a file, and unit_capture nests. A failed write surfaces as a stop when its unit is closed, or at
 * the end of run_program, which flushes and closes units and maps any exception to a status and
 * one line on standard error.
 */
#include "numlib/services/units.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "numlib/services/stop.hpp"

namespace zol {
namespace {

std::string file_text(const std::string& path) {
  // Tests flush or close units before calling this, so that their buffered writes are in the file.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs in a fresh directory of its own (tests run in parallel
// processes), so that the files the layer creates are the test's alone.
class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closing first ends any run left by an earlier test in the same process, so this test's first
    // write to a unit creates its file anew.
    close_all_units();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("zol-units-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Units are closed while dir_ is still the current directory, so their last output lands there
    // before the directory is removed.
    close_all_units();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

TEST_F(UnitsTest, NeverOpenedUnitGoesToFortFileCreatedOncePerRun) {
  {
    // The first write of the run must replace this file, not append to it.
    std::ofstream stale("fort.15");
    stale << "from an earlier run\n";
  }
  emit(15, "first");
  emit(15, "second");
  flush_units();
  EXPECT_EQ(file_text("fort.15"), "first\nsecond\n");
  close_all_units();  // the end of a run
  // After the end of the run, unit 15 starts fort.15 afresh, so "first" and "second" are gone.
  emit(15, "next run");
  flush_units();
  EXPECT_EQ(file_text("fort.15"), "next run\n");
}

TEST_F(UnitsTest, NegativeUnitWritesNothing) {
  // Capturing standard output shows that the write to -1 does not land there either.
  unit_capture out(6);
  emit(-1, "nothing");
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(std::filesystem::exists("fort.-1"));
}

TEST_F(UnitsTest, OpenedUnitReplacesFileAndCloseReturnsToDefault) {
  {
    std::ofstream old("units_test_out.txt");
    // The old text is longer than the new, so a write that did not truncate the file would leave a
    // tail behind.
    old << "old contents that are longer\n";
  }
  open_unit(21, "units_test_out.txt");
  emit(21, "new");
  close_unit(21);
  EXPECT_EQ(file_text("units_test_out.txt"), "new\n");
}

TEST_F(UnitsTest, CaptureNestsAndRestores) {
  unit_capture outer(6);
  emit(6, "a");
  {
    // While the inner capture lives it alone receives unit 6; after it goes, the outer one
    // resumes, so the outer one sees only "a" and "c".
    unit_capture inner(6);
    emit(6, "b");
    EXPECT_EQ(inner.text(), "b\n");
  }
  emit(6, "c");
  EXPECT_EQ(outer.text(), "a\nc\n");
}

TEST_F(UnitsTest, UncreatableFileStopsWithMessage) {
  try {
    open_unit(22, "no-such-directory/out.txt");
    FAIL() << "expected a stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.status(), exit_bad_input);
    EXPECT_NE(stop.message().find("no-such-directory/out.txt: cannot create output file"),
              std::string::npos);
  }
}

TEST_F(UnitsTest, FailedWriteIsReportedWhenTheFileIsClosed) {
  // The failed write only shows when the unit is closed, because emit buffers.
  open_unit(23, "/dev/full");  // every write fails: no space left
  emit(23, "lost");
  try {
    close_unit(23);
    FAIL() << "expected a stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.message(), "/dev/full: writing the output file failed: No space left on device");
  }
  // Left open, the same loss makes a body that ends normally give exit_bad_input from run_program.
  open_unit(23, "/dev/full");
  emit(23, "lost");
  EXPECT_EQ(run_program("t", [] {}), exit_bad_input);
}

TEST_F(UnitsTest, RunProgramMapsStopsToStatuses) {
  EXPECT_EQ(run_program("t", [] {}), exit_normal);
  EXPECT_EQ(run_program("t", [] { library_stop(); }), exit_library_stop);
  EXPECT_EQ(run_program("t", [] { stop_with_message(exit_bad_input, "bad"); }), exit_bad_input);
  // Running out of memory counts as bad input here, not as the unexpected error that the other
  // exceptions give in the next test.
  EXPECT_EQ(run_program("t", [] { throw std::bad_alloc(); }), exit_bad_input);
}

// Whatever a body throws ends the run the same way: units flushed and
// closed, one line on standard error naming the program and the error, a
// status that is not 0.
TEST_F(UnitsTest, RunProgramCatchesEveryException) {
  const struct {
    const char* name;
    void (*body)();
    int status;
    std::string message;
  } cases[] = {
      {"invalid argument",
       [] {
         emit(15, "written before");
         throw std::invalid_argument("sum_island2: the island list holds 18 entries");
       },
       exit_unexpected,
       "tavorin3: unexpected error: sum_island2: the island list holds 18 entries\n"},
      {"runtime error", [] {
         emit(15, "written before");
         throw std::runtime_error("lost");
       },
       exit_unexpected, "tavorin3: unexpected error: lost\n"},
      {"not an exception", [] {
         emit(15, "written before");
         throw 42;
       },
       exit_unexpected, "tavorin3: unexpected error of unknown kind\n"},
      {"stop message with a NUL", [] {
         emit(15, "written before");
         // The NUL is printed with the rest of the message, so the expected text holds all four
         // bytes.
         stop_with_message(exit_bad_input, std::string("a\0b", 3));
       },
       exit_bad_input, std::string("a\0b\n", 4)},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_program("tavorin3", c.body), c.status) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    // Each body writes before it throws, so finding the line proves the unit was flushed and
    // closed; removing the file gives the next case a fresh start.
    EXPECT_EQ(file_text("fort.15"), "written before\n") << c.name;  // flushed and closed
    std::filesystem::remove("fort.15");
  }
}

// Output lost on a full device is reported even when the run stopped for
// another reason; the stop keeps its status.
TEST_F(UnitsTest, RunProgramReportsLostOutputAfterAStop) {
  const struct {
    const char* name;
    void (*body)();
    int status;
    std::string message;
  } cases[] = {
      {"normal end", [] { emit(23, "lost"); }, exit_bad_input,
       "/dev/full: writing the output file failed: No space left on device\n"},
      {"library stop", [] {
         emit(23, "lost");
         library_stop();
       },
       exit_library_stop, "/dev/full: writing the output file failed: No space left on device\n"},
      {"stop with a message", [] {
         emit(23, "lost");
         stop_with_message(exit_bad_input, "in, line 1: bad");
       },
       exit_bad_input,
       "in, line 1: bad\n/dev/full: writing the output file failed: No space left on device\n"},
  };
  for (const auto& c : cases) {
    // Reopened for each case, because run_program closes every unit; the lost output replaces a
    // normal status with exit_bad_input, but a stop keeps its own status.
    open_unit(23, "/dev/full");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_program("t", c.body), c.status) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace zol
