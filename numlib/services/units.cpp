#include "numlib/services/units.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "numlib/services/stop.hpp"

namespace zol {
namespace {

struct open_file {
  std::unique_ptr<std::ofstream> stream;
  std::string path;
};

struct unit_table {
  std::map<int, open_file> files;                       // opened or fort.N
  std::map<int, std::ostream*> captured;                // test captures
  bool standard_failure_reported = false;  // a failed write to a standard stream stopped the run
};

unit_table& table() {
  static unit_table t;
  return t;
}

open_file create_file(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (!*file) {
    stop_with_message(exit_bad_input,
                      path + ": cannot create output file: " + std::strerror(errno));
  }
  return {std::move(file), path};
}

// ": " and the reason the system gave (errno of the write that failed),
// or nothing when it gave none.
std::string reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : ""; }

// The message of a failed write to the file `path`.
std::string write_failure(const std::string& path, int error) {
  return path + ": writing the output file failed" + reason(error);
}

// The message of a failed write to a standard stream ("standard output").
std::string stream_failure(const char* stream, int error) {
  return std::string(stream) + ": write failed" + reason(error);
}

// Closes a file; the last buffered records reach it here, so a failure (a
// full disk) is reported rather than passing for a complete file. Returns
// the message, empty when all went well.
std::string close_file(open_file& file) {
  errno = 0;
  file.stream->close();
  if (file.stream->fail()) return write_failure(file.path, errno);
  return "";
}

std::ostream& stream_for(int unit) {
  unit_table& t = table();
  if (auto c = t.captured.find(unit); c != t.captured.end()) return *c->second;
  if (auto f = t.files.find(unit); f != t.files.end()) return *f->second.stream;
  if (unit == 6) return std::cout;
  if (unit == 0) return std::cerr;
  // A unit nobody opened: fort.N, created on its first write in this run.
  // The unit enters the table only once its file exists, so that a file
  // that cannot be created leaves nothing half-made behind.
  auto slot = t.files.emplace(unit, create_file("fort." + std::to_string(unit))).first;
  return *slot->second.stream;
}

}  // namespace

void emit(int unit, std::string_view text) {
  if (unit < 0) return;
  std::ostream& out = stream_for(unit);
  errno = 0;
  out << text << '\n';
  if (!out) {
    // Name the file or stream and the reason (a full disk), as for a
    // failure found when the file is closed.
    const int error = errno;
    unit_table& t = table();
    std::string message = write_failure("unit " + std::to_string(unit), error);
    if (t.captured.count(unit) == 0) {
      if (auto f = t.files.find(unit); f != t.files.end()) {
        message = write_failure(f->second.path, error);
      } else if (unit == 6 || unit == 0) {
        message = stream_failure(unit == 6 ? "standard output" : "standard error", error);
        // The stream stays failed: its end of run must not report it again.
        t.standard_failure_reported = true;
      }
    }
    stop_with_message(exit_bad_input, message);
  }
}

void open_unit(int unit, const std::string& path) {
  close_unit(unit);
  table().files[unit] = create_file(path);
}

void close_unit(int unit) {
  unit_table& t = table();
  if (auto f = t.files.find(unit); f != t.files.end()) {
    const std::string failure = close_file(f->second);
    t.files.erase(f);
    if (!failure.empty()) stop_with_message(exit_bad_input, failure);
  }
}

void flush_units() {
  for (auto& [unit, file] : table().files) file.stream->flush();
  std::cout.flush();
  std::cerr.flush();
}

std::string close_all_units() {
  std::string first_failure;
  for (auto& [unit, file] : table().files) {
    const std::string failure = close_file(file);
    if (first_failure.empty()) first_failure = failure;
  }
  table().files.clear();
  // The standard streams' last records reach the system here: a failure
  // (standard output on a full device) is named with its reason, once.
  const auto flush_failure = [](std::ostream& stream, const char* name) {
    errno = 0;
    stream.flush();
    return stream ? std::string() : stream_failure(name, errno);
  };
  const std::string out_failure = flush_failure(std::cout, "standard output");
  const std::string err_failure = flush_failure(std::cerr, "standard error");
  if (first_failure.empty() && !table().standard_failure_reported) {
    first_failure = !out_failure.empty() ? out_failure : err_failure;
  }
  return first_failure;
}

unit_capture::unit_capture(int unit) : unit_(unit), previous_(nullptr) {
  auto& captured = table().captured;
  if (auto c = captured.find(unit); c != captured.end()) previous_ = c->second;
  captured[unit] = &buffer_;
}

unit_capture::~unit_capture() {
  auto& captured = table().captured;
  if (previous_ != nullptr) {
    captured[unit_] = previous_;
  } else {
    captured.erase(unit_);
  }
}

}  // namespace zol
