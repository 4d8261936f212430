// Running a built program in a directory of its own, for the program tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zol::program_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// `text` in single quotes, one word for the shell.
inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Each test gets a fresh directory: the program runs in work(); its input
// and the captured standard output and error live beside it, so that
// work() holds only what the program wrote.
class program_dir_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("zol-" + std::string(info->test_suite_name()) + "-" +
                                         std::string(info->name()) + "-" +
                                         std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(work());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path work() const { return root_ / "work"; }

  // Empties work() again, for a table of cases in one test.
  void clear_work() {
    fs::remove_all(work());
    fs::create_directories(work());
  }

  // Runs bin/`program` in work() with the arguments given (each one word)
  // and standard input from `input` (none when absent).
  // Standard output goes to `output` when given (such as /dev/full), and
  // then reads back as empty. A run that takes more than 120 seconds is
  // ended (status 124): a program waiting on its input fails its test
  // rather than hanging it.
  run_result run(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<fs::path>& input = std::nullopt,
                 const std::optional<fs::path>& output = std::nullopt) const {
    const fs::path out = output ? *output : root_ / "stdout.txt";
    const fs::path err = root_ / "stderr.txt";
    std::string command =
        "cd " + quoted(work().string()) + " && timeout -k 5 120 " +
        quoted((fs::path(ZOL_BIN_DIR) / program).string());
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " < " + quoted(input ? input->string() : "/dev/null");
    command += " > " + quoted(out.string()) + " 2> " + quoted(err.string());
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (!output) result.out = read_file(out);
    result.err = read_file(err);
    return result;
  }

  // Runs `program` without arguments on standard input `input_text`.
  run_result run_with_input(const std::string& program, const std::string& input_text) const {
    const fs::path input = root_ / "input.txt";
    write_file(input, input_text);
    return run(program, {}, input);
  }

  std::set<std::string> files_in_work() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
};

}  // namespace zol::program_test
