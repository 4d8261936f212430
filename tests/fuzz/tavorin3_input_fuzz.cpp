// libFuzzer harness of tavorin3's whole run in-process, from its three input
// files to its reports.
//
// The input holds the three files separated by form feeds: main input,
// bmns file, bdotn file (a file after a missing separator is missing). They
// are written as "tavorin3.inp.f", "bmns.f" and "bdotn.f" into a scratch
// directory of the process, and the run is made as the program makes it,
// with its output units captured. Checked:
//   - the run ends normally, or in a library stop (status 1: the solver's
//     report), or in an input error (status 2);
//   - an input error prints no report: standard output stays empty, and the
//     message is one readable line;
//   - no other exception leaves the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"
#include "programs/tavorin3_problem.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;
using zol::fuzz::require;

constexpr std::string_view ext = ".f";

// The scratch directory of this process, made on first use and removed
// when the process ends (registered after the path exists, so that the
// removal runs before the path is destroyed).
const fs::path& scratch_directory() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zol-fuzz-tavorin3-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  static const int removal = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch_directory(), ignored);
  });
  (void)removal;
  return dir;
}

// The run reads its files from the current directory: while alive, the
// scratch directory is the current one. libFuzzer reads its corpus by
// relative paths between runs, so the directory is left again each time.
class in_scratch_directory {
 public:
  in_scratch_directory() : previous_(fs::current_path()) {
    fs::current_path(scratch_directory());
  }
  ~in_scratch_directory() { fs::current_path(previous_); }
  in_scratch_directory(const in_scratch_directory&) = delete;
  in_scratch_directory& operator=(const in_scratch_directory&) = delete;

 private:
  fs::path previous_;
};

// Writes `content` as `name`, or removes `name` when the file is missing.
void put_file(const std::string& name, std::string_view content, bool present) {
  std::error_code ignored;
  fs::remove_all(name, ignored);
  if (!present) return;
  std::ofstream out(name, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  require(static_cast<bool>(out), "the scratch file " + name + " cannot be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const in_scratch_directory scratch;
  constexpr std::size_t none = std::string_view::npos;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\f');
  const std::size_t second = first == none ? none : input.find('\f', first + 1);
  const std::string_view main_input = input.substr(0, first);
  const std::string_view bmns =
      first == none ? std::string_view() : input.substr(first + 1, second - first - 1);
  const std::string_view bdotn = second == none ? std::string_view() : input.substr(second + 1);
  put_file(zol::main_input_name(ext), main_input, true);
  put_file(zol::bmns_file_name(ext), bmns, first != none);
  put_file(zol::bdotn_file_name(ext), bdotn, second != none);

  const std::string ext_argument(ext);
  const char* argv[] = {"tavorin3", ext_argument.c_str()};
  {
    zol::unit_capture out(6);
    zol::unit_capture err(0);
    zol::unit_capture log(15);
    try {
      zol::run_tavorin3(2, argv);
    } catch (const zol::program_stop& stop) {
      if (stop.status() == zol::exit_bad_input) {
        require(out.text().empty(), "an input error after part of a report: " + stop.message());
        zol::fuzz::require_one_line_message(stop.message());
      } else {
        require(stop.status() == zol::exit_library_stop,
                "a stop of status " + std::to_string(stop.status()));
      }
    } catch (const std::exception& error) {
      require(false, std::string("an exception left the run: ") + error.what());
    }
  }
  // The end of the run, as run_program ends it.
  zol::close_all_units();
  return 0;
}
