// Problem data of the coil-current optimisation programs.
//
// One `svddata` record holds the whole problem of a run: the per-coil
// response tables, the targets, the current bounds, the labels and island
// parameters, and the results that the objective leaves behind for the
// reports. The main program owns it for the run and hands it by reference to
// the objective; nothing is freed before the program stops.
//
// The harmonic-only programs (tavorin2, tavorin) use the common part only:
// bmns_coils, bmns_target, bmns_resid, bmns, curs, x_upper, x_lower,
// lab_target, lab_coil, m, xiotap and the scalars cur_max, total_islands,
// n_bmns, n_coils. The normal-field arrays, wm, the weights and the objective
// scalars stay empty or zero there.
//
// Indices count from 1 in the algorithms; the arrays are std::vector and are
// read through 1-based views (see `view`).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/linalg/views.hpp"

namespace zol {

// The most negative double; the start value of every "largest element"
// search, and what such a search keeps over an empty list.
inline constexpr double most_negative_double = -1.7976931348623157e+308;

// A dense matrix owned by the problem data, stored by columns.
struct real_matrix {
  std::vector<double> elements;  // rows x cols, column j at elements[(j-1)*rows]
  int rows = 0;
  int cols = 0;

  // Sets the extents and fills every element with 0.0.
  void allocate(int n_rows, int n_cols);
  matrix_view view();
  const_matrix_view view() const;
};

struct svddata {
  // Arrays, in this order.
  real_matrix bmns_coils;               // n_bmns x n_coils: column i = harmonic response of coil i
  std::vector<double> bmns_target;      // n_bmns: target harmonics as read; negated once before the solve
  std::vector<double> bmns_resid;       // n_bmns: harmonic residual of the last evaluation
  std::vector<double> bmns;             // n_bmns: entry 2i-1 = island size of island i; even entries unused
  std::vector<double> curs;             // n_coils: coil currents (0.0, then the solver's solution)
  std::vector<double> x_upper;          // n_coils: upper current bounds, +cur_max
  std::vector<double> x_lower;          // n_coils: lower current bounds, -cur_max
  real_matrix bdotn_coils;              // n_bdotn x n_coils: column i = normal-field response of coil i
  std::vector<double> bdotn_target;     // n_bdotn: normal-field target, stored negated at reading
  std::vector<double> bdotn_resid;      // n_bdotn: normal-field residual of the last evaluation
  std::vector<std::string> lab_target;  // n_bmns: target labels, 16 characters each
  std::vector<std::string> lab_coil;    // n_coils: coil labels, 16 characters each (kept, not used)
  std::vector<std::int32_t> m;          // n_bmns: poloidal mode number of each target entry
  std::vector<double> xiotap;           // n_bmns: island-width factor of each target entry
  std::vector<double> wm;               // n_bmns: weight of each target entry in bmns_resid2

  // Scalars, in this order.
  double cur_max = 0.0;        // bound on |current| of every coil
  double total_islands = 0.0;  // grouped island sum (sum_island2)
  double bmns_resid2 = 0.0;    // 1.0e12 * sum (wm(k) * bmns_resid(k))**2
  double bdotn_max = 0.0;      // largest |bdotn_resid(k)| (most_negative_double when none)
  double bdotn_resid2 = 0.0;   // 1.0e12 * sum bdotn_resid(k)**2
  double w_bmns = 0.0;         // weight of bmns_resid2 in the objective
  double w_bmax = 0.0;         // weight of bdotn_max in the objective
  double w_bdotn = 0.0;        // weight of bdotn_resid2 in the objective
  double obj_f0 = 0.0;         // objective at zero currents
  double obj_f1 = 0.0;         // objective at the currents the solver returns
  std::int32_t n_bmns = 0;     // number of target entries (two per resonant harmonic)
  std::int32_t n_coils = 0;    // number of coils = number of solver variables
};

// 1-based views of a problem-data array.
vector_view view(std::vector<double>& v);
const_vector_view view(const std::vector<double>& v);
vec_view<const std::int32_t> view(const std::vector<std::int32_t>& v);

// Number of islands of a target list of n_bmns entries: (n_bmns + 1) / 2.
int island_count(int n_bmns);

// Island sizes from b (the target or a residual, n_bmns entries): for each
// island i, bmns(2i-1) = 4 sqrt( sqrt(b(2i-1)**2 + b(2i)**2) / m(2i-1) /
// xiotap(2i-1) ). Even entries of bmns are not written. Needs an even
// n_bmns (island i reads b(2i)).
void island_sizes(const_vector_view b, vec_view<const std::int32_t> m,
                  const_vector_view xiotap, vector_view bmns);

// The island table that ends every report: the line "Island Size, %Total
// Flux", the label lines lab_target(1), lab_target(3), ... one per island,
// then the values F lines 100 * bmns(1), 100 * bmns(3), ... and
// 100 * total_islands as one more value of the same list.
std::vector<std::string> island_table(const svddata& data);

// Before the solve: negates bmns_target (the solver minimises bmns_coils
// curs + the target as read) and sets the current bounds -cur_max and
// +cur_max.
void prepare_solve(svddata& data);

// The figure of the report line "Max Current = ": the largest |curs(k)|,
// starting from most_negative_double (which it keeps when there are no
// coils).
double max_current(const svddata& data);

// The tables that end every report: the line "curs" and the values E lines
// of curs, the label lines of lab_target, the line `list_title` and the
// values E lines of `list` (the target or the residual), then the island
// table.
std::vector<std::string> result_tables(const svddata& data, std::string_view list_title,
                                       std::span<const double> list);

// Writes report lines on standard output (unit 6).
void write_lines(const std::vector<std::string>& lines);

// Appends `more` to `lines`.
void append_lines(std::vector<std::string>& lines, const std::vector<std::string>& more);

}  // namespace zol
