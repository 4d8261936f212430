// Status-code exits, argument advisories, record writers and machine
// precision.
//
// The library's inner routines report through an integer `ifail`: on entry
// it selects what happens on an error, on return it holds the status.
//
//   ifail on entry            on an error
//   0                         records, exit line, hard-failure line, stop
//   1                         silent; the error code is returned
//   -1                        records, exit line, soft-failure line; returns
//   -13                       records only; returns
//   > 0, tens digit not 0     records and exit line, then soft when the units
//                             digit is 1, hard (stop) otherwise
//   any other value           silent; returns
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zol {

// The status-code exit. Returns `ierror`; callers assign it to their ifail.
int ifail_exit(int ifail, int ierror, std::string_view srname,
               std::span<const std::string> recs);

// As ifail_exit, with a variable name shown in the exit line instead of
// ": IFAIL"; used by the BLAS's argument-error reporter.
int ifail_exit_named(int ifail, int ierror, std::string_view srname,
                     std::string_view varbnm, std::span<const std::string> recs);

// Advisory for a bad character argument; always increments `nerr`.
void param_error(std::string_view cvalue, std::string_view pname, int ifail,
                 int& nerr, std::string_view srname);

// Advisory for a bad integer argument; always increments `nerr`.
void param_error_short(int n, std::string_view pname, int ifail, int& nerr,
                       std::string_view srname);

// Stops the program with a plain stop.
[[noreturn]] void hard_stop();

// The process-wide unit of the status-code exits and advisories (initially
// 0, standard error). iflag 0 reads it into `u`, iflag 1 stores `u`, any
// other iflag does nothing.
void err_unit(int iflag, int& u);

// Writes `rec` to unit `nout` without its trailing blanks, starting in
// column 1; an all-blank record is written as one blank. Nothing when
// nout < 0.
void put_record(int nout, std::string_view rec);
void put_records(int nout, std::span<const std::string> recs);

// Writes `rec` preceded by one blank and without its trailing blanks to
// `unit` (6 when absent); nothing when the unit is negative.
void write_record(std::string_view rec, int unit = 6);
void write_records(std::span<const std::string> recs, int unit = 6);

// True for every unit >= 0 (6 included).
bool unit_valid(int unit);

// The bit pattern of the library's machine precision, 2.22044604925032e-16.
inline constexpr std::uint64_t machine_eps_bits = 0x3CB000000000000EULL;
double machine_eps();

}  // namespace zol
