// orvane: eighteen rotated and mirrored curve tables from standard input.
//
// Standard input holds 18 x 401 points (x, y, z in metres), one point per
// read in free form. For each curve family A, B, C the program writes six
// tables "L1" ... "L6" in the current directory: tables 1-2 unrotated,
// 3-4 rotated about the z axis by -120 degrees, 5-6 by -240 degrees, each
// pair as the two mirror images s = -1 and s = +1. Coordinates are written
// in inches. The points are consumed in table order: points 1-401 go to A1,
// 402-802 to A2, and so on to C6.
//
// A table is written to "<name>.part" and renamed to its name only once all
// of its lines are written, so a run that stops on bad input leaves every
// table it finished, removes the unfinished one and keeps whatever file of
// that name existed before. A "<name>.part" that is not a regular file
// stops the run before it is opened.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "numlib/services/format.hpp"
#include "numlib/services/free_reader.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"

namespace {

constexpr double inches_per_metre = 39.37007874015748;  // 1/0.0254
constexpr int points_per_table = 401;
constexpr int table_unit = 10;  // the unit each table is written on

// One output line: three values, each 1P,E21.12 (63 characters).
std::string table_line(double x_out, double y_out, double z_out) {
  return zol::fmt_e(x_out, 21, 12) + zol::fmt_e(y_out, 21, 12) + zol::fmt_e(z_out, 21, 12);
}

// A value as a message shows it: the shortest text that reads back as the
// same double ("1e+308").
std::string value_text(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : zol::fmt_free(value);
}

// Reads the next 401 points and writes table `name`: each point rotated by
// the angle a about the z axis, mirrored by s, scaled to inches.
// `point` counts the points read so far (for messages).
void write_table_lines(zol::free_reader& in, const std::string& name, double a, double s,
                       long& point) {
  const double c = inches_per_metre;
  const double cos_a = std::cos(a);
  const double sin_a = std::sin(a);
  for (int line = 1; line <= points_per_table; ++line) {
    ++point;
    // "x of point 5 (table A1)", made only for a message.
    const auto which = [&point, &name](const char* coordinate) {
      return std::string(coordinate) + " of point " + std::to_string(point) + " (table " + name +
             ")";
    };
    in.begin_read();
    const double x = in.read_double([&] { return which("x"); });
    const double y = in.read_double([&] { return which("y"); });
    const double z = in.read_double([&] { return which("z"); });
    const double x_out = c * (cos_a * x - sin_a * y);
    const double y_out = c * (s * z);
    const double z_out = -c * s * (cos_a * y + sin_a * x);
    if (!std::isfinite(x_out) || !std::isfinite(y_out) || !std::isfinite(z_out)) {
      zol::stop_with_message(zol::exit_bad_input,
                             in.name() + ", line " + std::to_string(in.line_number()) + ": x = " +
                                 value_text(x) + ", y = " + value_text(y) + ", z = " +
                                 value_text(z) + which("") +
                                 ": a coordinate rotated and scaled to inches is not finite");
    }
    zol::emit(table_unit, table_line(x_out, y_out, z_out));
  }
}

// What a directory entry that is not a regular file is, for a message.
std::string entry_kind(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory: return "a directory";
    case file_type::symlink: return "a symbolic link";
    case file_type::block: return "a block device";
    case file_type::character: return "a character device";
    case file_type::fifo: return "a FIFO";
    case file_type::socket: return "a socket";
    default: return "an entry of an unknown kind";
  }
}

// The temporary file `part` of table `name` is renamed to that name once
// the table is complete, so it must be a regular file: anything else that
// stands there (a FIFO, whose reader would take the table while the FIFO
// took the table's name; a link; a device) is refused before it is opened,
// and it and an earlier table are left as they are.
void check_part_file(const std::string& part, const std::string& name) {
  // No entry (or one that cannot be examined, left to the open) is fine.
  std::error_code absent;
  const std::filesystem::file_type type = std::filesystem::symlink_status(part, absent).type();
  if (absent || type == std::filesystem::file_type::regular) return;
  zol::stop_with_message(zol::exit_bad_input,
                         part + ": cannot open output file: " + entry_kind(type) +
                             ", not a regular file (the finished table is renamed to " + name +
                             ")");
}

// Writes table `name` through its temporary file and puts it in place.
// On any stop while writing, the temporary file is removed and an earlier
// file of that name is left as it was.
void write_table(zol::free_reader& in, const std::string& name, double a, double s,
                 long& point) {
  const std::string part = name + ".part";
  check_part_file(part, name);
  zol::open_unit(table_unit, part);
  try {
    write_table_lines(in, name, a, s, point);
    zol::close_unit(table_unit);  // stops when the last lines cannot be written
  } catch (...) {
    try {
      zol::close_unit(table_unit);
    } catch (const zol::program_stop&) {
      // The first stop is the one reported.
    }
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw;
  }
  std::error_code renamed;
  std::filesystem::rename(part, name, renamed);
  if (renamed) {
    std::error_code ignored;  // the rename's reason is the one reported
    std::filesystem::remove(part, ignored);
    zol::stop_with_message(zol::exit_bad_input,
                           name + ": cannot replace output file: " + renamed.message());
  }
}

void orvane() {
  zol::free_reader in(std::cin, "standard input");
  const double delta = -(std::asin(1.0) * 4.0 * 0.3333333333333333);  // -2 pi/3
  long point = 0;
  for (const char letter : {'A', 'B', 'C'}) {
    int k = 0;
    double t = 0.0;
    for (int rotation = 1; rotation <= 3; ++rotation) {
      const double a = delta * t;
      double s = -1.0;
      for (int mirror = 1; mirror <= 2; ++mirror) {
        ++k;
        write_table(in, std::string(1, letter) + std::to_string(k), a, s, point);
        s = s + 2.0;
      }
      t = t + 1.0;
    }
  }
}

}  // namespace

int main() { return zol::run_program("orvane", orvane); }
