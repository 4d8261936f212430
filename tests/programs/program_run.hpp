// Running a built program in a directory of its own, for the program tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// A FIFO made at `path` and read by a thread of the test, as a person
// watching a log would read it. Nothing here waits on the program: both
// ends are opened without waiting, and the test holds a write end of its own
// so that the FIFO does not read as ended before the program opens it.
// finish() (or the destructor) closes that end and collects what was read;
// once the program has ended, the thread meets the end of the data and
// stops.
class fifo_reader {
 public:
  explicit fifo_reader(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
      return;
    }
    read_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    hold_fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (read_fd_ < 0 || hold_fd_ < 0) {
      ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
      return;
    }
    ::fcntl(read_fd_, F_SETFL, ::fcntl(read_fd_, F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this] {
      char block[4096];
      for (;;) {
        const ssize_t n = ::read(read_fd_, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text_.append(block, static_cast<std::size_t>(n));
      }
    });
  }
  fifo_reader(const fifo_reader&) = delete;
  fifo_reader& operator=(const fifo_reader&) = delete;
  ~fifo_reader() { finish(); }

  // What the FIFO carried; call it once the program has ended.
  std::string finish() {
    if (hold_fd_ >= 0) ::close(hold_fd_);
    hold_fd_ = -1;
    if (thread_.joinable()) thread_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
    return text_;
  }

 private:
  int read_fd_ = -1;
  int hold_fd_ = -1;
  std::thread thread_;
  std::string text_;
};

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
  // then reads back as empty. `shell_setup`, shell commands, runs in work()
  // first (limits such as `ulimit -f`, which then hold for the program). A
  // run that takes more than 120 seconds is ended (status 124): a program
  // waiting on its input fails its test rather than hanging it.
  run_result run(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<fs::path>& input = std::nullopt,
                 const std::optional<fs::path>& output = std::nullopt,
                 const std::string& shell_setup = "") const {
    const fs::path out = output ? *output : root_ / "stdout.txt";
    const fs::path err = root_ / "stderr.txt";
    std::string command =
        "cd " + quoted(work().string()) + " && " + shell_setup + " timeout -k 5 120 " +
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
