#include "numlib/services/units.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "numlib/services/stop.hpp"

namespace zol {
namespace {

std::string file_text(const std::string& path) {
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
    std::ofstream stale("fort.15");
    stale << "from an earlier run\n";
  }
  emit(15, "first");
  emit(15, "second");
  flush_units();
  EXPECT_EQ(file_text("fort.15"), "first\nsecond\n");
  close_all_units();  // the end of a run
  emit(15, "next run");
  flush_units();
  EXPECT_EQ(file_text("fort.15"), "next run\n");
}

TEST_F(UnitsTest, NegativeUnitWritesNothing) {
  unit_capture out(6);
  emit(-1, "nothing");
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(std::filesystem::exists("fort.-1"));
}

TEST_F(UnitsTest, OpenedUnitReplacesFileAndCloseReturnsToDefault) {
  {
    std::ofstream old("units_test_out.txt");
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
  open_unit(23, "/dev/full");  // every write fails: no space left
  emit(23, "lost");
  try {
    close_unit(23);
    FAIL() << "expected a stop";
  } catch (const program_stop& stop) {
    EXPECT_EQ(stop.message(), "/dev/full: writing the output file failed");
  }
  open_unit(23, "/dev/full");
  emit(23, "lost");
  EXPECT_EQ(run_program("t", [] {}), exit_bad_input);
}

TEST_F(UnitsTest, RunProgramMapsStopsToStatuses) {
  EXPECT_EQ(run_program("t", [] {}), exit_normal);
  EXPECT_EQ(run_program("t", [] { library_stop(); }), exit_library_stop);
  EXPECT_EQ(run_program("t", [] { stop_with_message(exit_bad_input, "bad"); }), exit_bad_input);
  EXPECT_EQ(run_program("t", [] { throw std::bad_alloc(); }), exit_bad_input);
}

}  // namespace
}  // namespace zol
