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

// The message of a failed write to `path`, with the reason the system gave
// (errno of the write that failed), when it gave one.
std::string write_failure(const std::string& path, int error) {
  std::string message = path + ": writing the output file failed";
  if (error != 0) message += std::string(": ") + std::strerror(error);
  return message;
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
    // Name the file and the reason (a full disk), as for a failure found
    // when the file is closed.
    const int error = errno;
    const unit_table& t = table();
    std::string path = "unit " + std::to_string(unit);
    if (t.captured.count(unit) == 0) {
      if (auto f = t.files.find(unit); f != t.files.end()) {
        path = f->second.path;
      } else if (unit == 6) {
        path = "standard output";
      } else if (unit == 0) {
        path = "standard error";
      }
    }
    stop_with_message(exit_bad_input, write_failure(path, error));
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
  std::cout.flush();
  std::cerr.flush();
  if (first_failure.empty() && (!std::cout || !std::cerr)) {
    first_failure = "standard output: write failed";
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
