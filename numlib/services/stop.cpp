/*
 * Ends runs by throwing program_stop, and run_program turns the way a body ended into an exit
 * status. The body's exception picks the status and message; then every unit is closed, and a
 * write failure found there is appended as one more line.
 */
#include "numlib/services/stop.hpp"

#include <cstdio>
#include <new>

#include "numlib/services/units.hpp"

namespace zol {

void library_stop() { throw program_stop(exit_library_stop, ""); }

void stop_with_message(int status, std::string message) {
  throw program_stop(status, std::move(message));
}

int run_program(const char* program_name, const std::function<void()>& body) {
  int status = exit_normal;
  std::string message;
  try {
    body();
  } catch (const program_stop& stop) {
    status = stop.status();
    message = stop.message();
  } catch (const std::bad_alloc&) {
    status = exit_bad_input;
    message = std::string(program_name) + ": not enough memory for this problem";
  } catch (const std::exception& error) {
    status = exit_unexpected;
    message = std::string(program_name) + ": unexpected error: " + error.what();
  } catch (...) {
    status = exit_unexpected;
    message = std::string(program_name) + ": unexpected error of unknown kind";
  }
  // Closing comes after the body however it ended; an unwritten failure changes only a normal
  // status, so a stop keeps its own.
  const std::string unwritten = close_all_units();
  if (!unwritten.empty()) {
    if (status == exit_normal) status = exit_bad_input;
    message += message.empty() ? unwritten : "\n" + unwritten;
  }
  if (!message.empty()) {
    message += '\n';
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
  }
  return status;
}

}  // namespace zol
