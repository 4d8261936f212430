// Stopping the program.
//
// A library stop (an error report reaching its halt level, a hard failure of
// the status-code exit) and an input error of the record layer end the run.
// They are raised as `program_stop`, which each program's `main` turns into
// the end of the process through `run_program`; tests catch it instead and
// observe the stop without ending the test process.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zol {

// Exit statuses of every program of the suite.
enum exit_status : int {
  exit_normal = 0,       // normal end
  exit_library_stop = 1, // the library stopped the run (error report or hard failure)
  exit_bad_input = 2,    // bad command line or bad input file
  exit_unexpected = 3,   // an error nobody expected: a fault of the program
};

class program_stop : public std::exception {
 public:
  program_stop(int status, std::string message)
      : status_(status), message_(std::move(message)) {}
  int status() const noexcept { return status_; }
  // The one-line message for standard error; empty for a plain stop.
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int status_;
  std::string message_;
};

// A plain stop after a library error: no message, status exit_library_stop.
[[noreturn]] void library_stop();

// A stop with a one-line message on standard error.
[[noreturn]] void stop_with_message(int status, std::string message);

// Runs a program body and turns its end into the process exit status:
// every unit is flushed and closed, a stop's message (if any) is written to
// standard error, and the stop's status is returned. An allocation failure
// is reported as one line and status exit_bad_input; any other exception as
// one line naming the program and the error, and status exit_unexpected.
// Output that could not be written (a full disk, standard output on a full
// device) is reported as one more line; it turns a normal end into status
// exit_bad_input and leaves the status of a stop as it is.
int run_program(const char* program_name, const std::function<void()>& body);

}  // namespace zol
