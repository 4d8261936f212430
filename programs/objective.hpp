// The coil-current programs' procedures for the solver: the objectives of
// tavorin3 and of the harmonic-only programs tavorin2 and tavorin, the empty
// constraint procedure and the grouped island sum.
//
// Both callbacks have the solver's argument order:
//   obj_fun(first_call, x, stop_flag, obj_f, obj_grad)
//   con_fun(first_call, x, stop_flag, con_needed, con_f, con_jac)
// `obj_grad` is optional: a null pointer stands for an absent gradient.
#pragma once

#include <cstdint>
#include <vector>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "programs/svddata.hpp"

namespace zol {

// r = a x - target for a run of evaluations at nearby currents, with the
// sums a x kept between evaluations.
//
// Each element of r sums its terms a(k, j) x(j) one at a time in coil order
// j = 1, 2, ..., n, in passes of four coils, and the sums after the groups
// of four coils are kept in one m x (n / 4) table of doubles. The next
// evaluation starts from the kept sums of the groups that come before the
// first coil whose current differs, bit for bit, from the last
// evaluation's, and goes on from there exactly as from zero. A difference
// step changes one current (or, from one difference point to the next, two
// neighbouring ones), so it adds the terms of the coils from that group on
// only, and every element of r still gets the same terms in the same order:
// the same bits as an evaluation from scratch. An evaluation keeps the sums
// of the groups it computes up to `groups_kept_ahead` groups past the
// first; the groups after those are computed again the next time.
//
// The sums belong to one coil table: a table at another address or of
// other extents, or a `restart`, starts from scratch. A caller must not
// change the elements of the table in place between evaluations (nor put
// a new table where the old one was) without a `restart`: nothing notices
// it, and the next evaluation adds the new table's terms to the old one's
// kept sums, a wrong residual with no error.
class residual_sums {
 public:
  void evaluate(const_matrix_view a, const_vector_view x, const_vector_view target,
                vector_view r);
  // The next evaluation computes from scratch.
  void restart() { last_x_.clear(); }

  // How many groups past the first one an evaluation computes it keeps the
  // sums of: a difference point differs from the one before it in the
  // same coil or the next.
  static constexpr int groups_kept_ahead = 2;

 private:
  const double* table_ = nullptr;  // the coil table the sums belong to
  int rows_ = 0;                   // its extents and leading dimension
  int cols_ = 0;
  int ld_ = 0;
  std::vector<double> last_x_;  // currents of the last evaluation (empty: none)
  std::vector<double> sums_;    // m x (n / 4): column g = sum over coils 1 .. 4g
  int kept_groups_ = 0;         // columns 1 .. kept_groups_ of sums_ belong to last_x_
};

// w_bmns * bmns_resid2 + bdotn_max * w_bmax + w_bdotn * bdotn_resid2, from
// the values the last evaluation left in `data`.
double weighted_objective(const svddata& data);

// The objective of tavorin3, bound to the problem data. Each call evaluates
// at the currents x:
//   bmns_resid   = bmns_coils x - bmns_target
//   bmns_resid2  = 1.0e12 sum (wm(k) bmns_resid(k))**2
//   bdotn_resid  = bdotn_coils x - bdotn_target
//   bdotn_resid2 = 1.0e12 sum bdotn_resid(k)**2
//   bdotn_max    = largest |bdotn_resid(k)|, from most_negative_double
//   obj_f        = weighted_objective
// and leaves all five results in the data. The numbers of entries come from
// bmns_resid and bdotn_resid, the number of coils from x. It never touches
// stop_flag and never writes obj_grad: the solver estimates the gradient by
// differences.
//
// The residuals are formed by residual_sums, which each object keeps for
// its life, so the calls are not independent: a call with first_call set
// (the solver sets it on the first call of a solve) computes from scratch,
// and every other call starts from the partial sums that the last call
// left for the coils whose currents it did not change. The object belongs
// to one problem: a caller must not change bmns_coils or bdotn_coils in
// place between calls (nor read new tables into them) unless the next call
// has first_call set, or the residuals mix the old tables with the new
// ones, silently. The targets, the weights and wm may change between calls.
class obj_fun {
 public:
  explicit obj_fun(svddata& data) : data_(&data) {}
  void operator()(std::int32_t first_call, const_vector_view x, std::int32_t& stop_flag,
                  double& obj_f, vector_view* obj_grad = nullptr) const;

 private:
  svddata* data_;
  mutable residual_sums bmns_sums_;
  mutable residual_sums bdotn_sums_;
};

// The objective of the harmonic-only programs, bound to the problem data.
// Each call evaluates at the currents x:
//   bmns_resid = bmns_coils x - bmns_target
//   obj_f      = 1.0e12 sum bmns_resid(k)**2        (no weights)
// and leaves bmns_resid in the data. With the gradient (tavorin2) it also
// writes, when the solver passes obj_grad, every one of its elements:
//   t(j)        = sum over i of bmns_resid(i) bmns_coils(i,j)
//   obj_grad(j) = (t(j) + t(j)) 1.0e12
// Without it (tavorin) obj_grad is never touched, and the solver estimates
// every element by differences. The number of entries comes from
// bmns_resid, the number of coils from x; obj_grad, when passed, holds one
// element per coil. It never touches stop_flag. The residual is formed by
// residual_sums, kept as in obj_fun, with the same rule: bmns_coils must
// not change between calls unless the next call has first_call set.
class harmonic_obj_fun {
 public:
  harmonic_obj_fun(svddata& data, bool with_gradient)
      : data_(&data), with_gradient_(with_gradient) {}
  void operator()(std::int32_t first_call, const_vector_view x, std::int32_t& stop_flag,
                  double& obj_f, vector_view* obj_grad = nullptr) const;

 private:
  svddata* data_;
  bool with_gradient_;
  mutable residual_sums sums_;
};

// The constraint procedure of the programs, which have no nonlinear
// constraints: returns at once and changes nothing.
void con_fun(std::int32_t first_call, const_vector_view x, std::int32_t& stop_flag,
             vec_view<const std::int32_t> con_needed, vector_view con_f, matrix_view con_jac);

// Number of entries of b that sum_island2 reads.
inline constexpr int sum_island2_entries = 19;

// The grouped island total of islands 1 to 10 (island i in b(2i-1)):
// only the largest island of each group {1, 2}, {3, 4, 7, 8}, {5, 6},
// {9, 10} counts,
//   total_islands = ((g1 + g2) + g3) + g4.
// xiotap and m are passed by the callers and not read. b must hold at least
// sum_island2_entries entries; a shorter b is a caller's fault and throws
// std::invalid_argument.
void sum_island2(const_vector_view b, const_vector_view xiotap,
                 vec_view<const std::int32_t> m, double& total_islands);

// The solve of every program: curs, from the values it holds, within
// x_lower .. x_upper under `control`, with `objective` (which supplies its
// gradient when obj_deriv is true) and no nonlinear constraints (con_fun).
// No error record: a warning is printed and the call returns, a failure is
// printed and stops the run inside the library.
void solve_within_bounds(svddata& data, const obj_fun_type& objective, bool obj_deriv,
                         const nlp_cntrl& control);

// The island sizes of b (the target or a residual, n_bmns entries) into
// data.bmns (island_sizes) and their grouped total into data.total_islands
// (sum_island2).
void evaluate_islands(svddata& data, const_vector_view b);

}  // namespace zol
