// Value-only evaluations of the caller's procedures.

#include "numlib/nlp/fun_eval.hpp"

#include <algorithm>
#include <cstddef>

#include "numlib/linalg/utilities.hpp"

namespace zol {

// With no constraints both buffers are empty, and jac() then uses a leading dimension of 1.
con_scratch::con_scratch(int num_nlin_con, int n)
    : m_(num_nlin_con),
      n_(n),
      c_(static_cast<std::size_t>(num_nlin_con)),
      jac_(static_cast<std::size_t>(num_nlin_con) * static_cast<std::size_t>(n)) {}

int obj_value(const obj_fun_type& obj_fun, const_vector_view x, double& f) {
  int stop = 0;
  // stop starts at 0, so a nonzero result can come only from obj_fun itself.
  obj_fun(0, x, stop, f, nullptr);
  return stop;
}

int con_values(const con_fun_type& con_fun, const_vector_view x, vec_view<const int> con_needed,
               con_scratch& scratch) {
  // Zeroing first means rows not flagged in con_needed read 0.0 instead of a value left from an
  // earlier call.
  real_fill(scratch.values(), 0.0);
  int stop = 0;
  con_fun(0, x, stop, con_needed, scratch.values(), scratch.jac());
  return stop;
}

namespace {

// to(i, j) := from(i, j) where marks(i, j) == mark.
void copy_where(const_matrix_view from, matrix_view to, mat_view<const int> marks, int mark) {
  for (int j = 1; j <= from.cols(); ++j) {
    for (int i = 1; i <= from.rows(); ++i) {
      if (marks(i, j) == mark) to(i, j) = from(i, j);
    }
  }
}

// The same for vectors.
void copy_where(const_vector_view from, vector_view to, vec_view<const int> marks, int mark) {
  for (int j = 1; j <= from.size(); ++j) {
    if (marks(j) == mark) to(j) = from(j);
  }
}

}  // namespace

void deriv_copy(const_matrix_view from, matrix_view to, mat_view<const int> marks) {
  // Only marks 0 are copied, so an element marked 1 keeps the working copy's estimate.
  copy_where(from, to, marks, 0);
}

void deriv_copy(const_vector_view from, vector_view to, vec_view<const int> marks) {
  copy_where(from, to, marks, 0);
}

void keep_constants(const_matrix_view work, matrix_view to, mat_view<const int> marks) {
  copy_where(work, to, marks, 1);
}

void keep_constants(const_vector_view work, vector_view to, vec_view<const int> marks) {
  copy_where(work, to, marks, 1);
}

double diff_step_sign(double xj, double blj, double buj, double inf_bound) {
  // The direction follows the midpoint of the two distances: xj = 2, bl = -1, bu = 3 gives -3 and
  // 1, midpoint -1, so the step is -1.0.
  const double lower_room = blj <= -inf_bound ? -inf_bound : blj - xj;
  const double upper_room = buj >= inf_bound ? inf_bound : buj - xj;
  return 0.5 * (lower_room + upper_room) < 0.0 ? -1.0 : 1.0;
}

double check_step_factor(double xj, double blj, double buj, double inf_bound) {
  const double a = blj <= -inf_bound ? -1.0 : std::max(blj - xj, -1.0);
  const double b = (buj >= inf_bound || buj <= blj) ? 1.0 : std::min(buj - xj, 1.0);
  // For xj = 0.5, bl = 0, bu = 1: a = -0.5, b = 0.5, and the midpoint 0 picks b. A fixed variable
  // (bu_j <= bl_j) always gets b = 1.
  return 0.5 * (a + b) >= 0.0 ? b : a;
}

}  // namespace zol
