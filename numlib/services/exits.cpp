#include "numlib/services/exits.hpp"

#include <bit>
#include <cstddef>
#include <string>

#include "numlib/services/format.hpp"
#include "numlib/services/stop.hpp"
#include "numlib/services/units.hpp"

namespace zol {
namespace {

int stored_error_unit = 0;  // the unit of the status-code exits and advisories

// Whether ifail asks for the records and the exit line.
bool exit_prints(int ifail) {
  if (ifail == -1 || ifail == 0 || ifail == -13) return true;
  return ifail > 0 && (ifail / 10) % 10 != 0;
}

// Writes the records, the exit line and the failure line as `ifail` asks,
// and stops on a hard failure. Shared by both forms of the exit.
int abnormal_exit(int ifail, int ierror, std::span<const std::string> recs,
                  const std::string& exit_line) {
  if (ierror == 0) return 0;
  if (!exit_prints(ifail)) return ierror;
  int unit = 0;
  err_unit(0, unit);
  put_records(unit, recs);
  if (ifail == -13) return ierror;
  put_record(unit, exit_line);
  if ((ifail % 10 == 1) || (ifail % 10 == -1)) {
    put_record(unit, " ** ZOL soft failure - control returned");
    return ierror;
  }
  put_record(unit, " ** ZOL hard failure - execution terminated");
  hard_stop();
}

constexpr std::string_view exit_prefix = " ** ABNORMAL EXIT from ZOL Library routine ";

// The advisory's first records: a blank record, then the parameter line.
// Returns the unit to write on, or nothing when ifail silences it.
bool advisory_head(std::string_view pname, int ifail, int& nerr, std::string_view srname,
                   int& unit) {
  ++nerr;
  if (ifail % 10 == 1 && (ifail / 10) % 10 == 0) return false;
  err_unit(0, unit);
  put_record(unit, " ");
  put_record(unit, " *****  Parameter  " + std::string(pname) + "  is invalid in routine  " +
                       std::string(srname) + "  ***** ");
  return true;
}

}  // namespace

int ifail_exit(int ifail, int ierror, std::string_view srname,
               std::span<const std::string> recs) {
  const std::string line =
      std::string(exit_prefix) + std::string(srname) + ": IFAIL" + " =" + fmt_i(ierror, 6);
  return abnormal_exit(ifail, ierror, recs, line);
}

int ifail_exit_named(int ifail, int ierror, std::string_view srname, std::string_view varbnm,
                     std::span<const std::string> recs) {
  const std::string_view name = trim_right(varbnm);
  std::string line = std::string(exit_prefix) + std::string(srname);
  if (!name.empty()) line += ": " + std::string(name) + " =" + fmt_i(ierror, 6);
  return abnormal_exit(ifail, ierror, recs, line);
}

void param_error(std::string_view cvalue, std::string_view pname, int ifail, int& nerr,
                 std::string_view srname) {
  int unit = 0;
  if (!advisory_head(pname, ifail, nerr, srname, unit)) return;
  put_record(unit, "        Value supplied is");
  put_record(unit, "        " + std::string(cvalue));
}

void param_error_short(int n, std::string_view pname, int ifail, int& nerr,
                       std::string_view srname) {
  int unit = 0;
  if (!advisory_head(pname, ifail, nerr, srname, unit)) return;
  put_record(unit, "        Value supplied is " + fmt_i(n, 6));
}

void hard_stop() { library_stop(); }

void err_unit(int iflag, int& u) {
  if (iflag == 0) {
    u = stored_error_unit;
  } else if (iflag == 1) {
    stored_error_unit = u;
  }
}

void put_record(int nout, std::string_view rec) {
  if (nout < 0) return;
  const std::string_view text = trim_right(rec);
  emit(nout, text.empty() ? std::string_view(" ") : text);
}

void put_records(int nout, std::span<const std::string> recs) {
  for (const std::string& rec : recs) put_record(nout, rec);
}

void write_record(std::string_view rec, int unit) {
  if (unit < 0) return;
  emit(unit, " " + std::string(trim_right(rec)));
}

void write_records(std::span<const std::string> recs, int unit) {
  for (const std::string& rec : recs) write_record(rec, unit);
}

bool unit_valid(int unit) { return unit == 6 || unit >= 0; }

double machine_eps() { return std::bit_cast<double>(machine_eps_bits); }

}  // namespace zol

// The BLAS's argument-error reporter. The reference BLAS calls it with the
// routine's name (blank-padded) and the number of the bad argument; the
// report goes through the status-code exit as a hard failure, so the run
// stops with every unit flushed.
extern "C" void xerbla_(const char* srname, const int* info, std::size_t srname_len) {
  const std::string name(zol::trim_right(std::string_view(srname, srname_len)));
  const std::string recs[] = {" ** On entry to " + name + " parameter number " +
                              std::to_string(*info) + " had an illegal value"};
  zol::ifail_exit_named(0, *info, name, "", recs);
}
