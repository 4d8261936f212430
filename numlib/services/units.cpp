#include "numlib/services/units.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>

#include "numlib/services/stop.hpp"

namespace zol {
namespace {

// The buffer of an output file: records are collected and written to the
// file descriptor in blocks. A write that fails is kept as its errno (the
// first one) and fails the stream.
class file_buffer : public std::streambuf {
 public:
  explicit file_buffer(int fd) : fd_(fd) { setp(block_.data(), block_.data() + block_.size()); }
  ~file_buffer() override { close(); }
  file_buffer(const file_buffer&) = delete;
  file_buffer& operator=(const file_buffer&) = delete;

  // Writes what is buffered and closes the file. Returns 0 when every
  // record reached the file, else the errno of the first write (or of the
  // close) that failed.
  int close() {
    if (fd_ < 0) return error_;
    drain();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffered bytes; false (and error_ set) when a write fails.
  // The buffer is emptied either way: records that could not be written are
  // lost, and the failure says so.
  bool drain() {
    const char* next = pbase();
    const char* const end = pptr();
    while (next < end && error_ == 0) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        break;
      }
      next += written;
    }
    setp(block_.data(), block_.data() + block_.size());
    if (error_ != 0) errno = error_;
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  std::array<char, 8192> block_{};
};

struct open_file {
  std::unique_ptr<file_buffer> buffer;  // declared first: outlives the stream
  std::unique_ptr<std::ostream> stream;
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

// Creates (or replaces) the output file `path`. The open does not wait: a
// FIFO that a process reads is written to as a file (a way to watch a log
// as it grows), one that no process reads is refused at once, where a
// plain open would wait for a reader for ever.
open_file create_file(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // ENXIO also comes from a socket or a device without its hardware:
    // only a FIFO is named as one.
    const int error = errno;
    struct stat status {};
    if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
      stop_with_message(exit_bad_input,
                        path + ": cannot open output file: a FIFO that no process reads (its "
                               "open would wait for a reader for ever)");
    }
    stop_with_message(exit_bad_input,
                      path + ": cannot create output file: " + std::strerror(error));
  }
  // Writes wait as usual once the file is open: a reader that is slow
  // holds the run back, it does not fail it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    stop_with_message(exit_bad_input,
                      path + ": cannot create output file: " + std::strerror(error));
  }
  auto buffer = std::make_unique<file_buffer>(fd);
  auto stream = std::make_unique<std::ostream>(buffer.get());
  return {std::move(buffer), std::move(stream), path};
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
  file.stream->flush();
  const int error = file.buffer->close();
  if (error != 0 || file.stream->fail()) return write_failure(file.path, error);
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
