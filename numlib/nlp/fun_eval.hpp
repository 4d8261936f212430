// Evaluations of the caller's procedures for values only, and the steps
// along one variable, as the difference estimates and the derivative checks
// make them. Not part of the callable interface.
#pragma once

#include <vector>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol {

// Marker of a derivative element found constant by the difference
// intervals: it is kept in the array that records which elements the caller
// left missing (where the caller's elements hold real_not_set), so that the
// element is not estimated again.
inline constexpr double real_constant = 11111.0;

// The derivative elements the difference intervals found constant, as the
// solver records them for one solve: 1 where an element is constant, 0
// elsewhere; jac is num_nlin_con x n, grad has n elements. The solver keeps
// its estimate of such an element whatever the caller's array holds there,
// so a value the caller sets is never mistaken for the real_constant mark.
struct constant_marks {
  mat_view<int> jac;
  int_vector_view grad;
};

// Scratch space for con_fun calls that want values only: the constraint
// values and a num_nlin_con x n Jacobian that receives, and loses, whatever
// con_fun writes into it (con_fun always gets a Jacobian of its full shape).
class con_scratch {
 public:
  con_scratch(int num_nlin_con, int n);
  vector_view values() { return {c_.data(), m_, 1}; }
  matrix_view jac() { return {jac_.data(), m_, n_, m_ > 0 ? m_ : 1}; }

 private:
  int m_;
  int n_;
  std::vector<double> c_;
  std::vector<double> jac_;
};

// obj_fun at x for its value only (first_call 0, no gradient); returns the
// stop word the procedure left.
int obj_value(const obj_fun_type& obj_fun, const_vector_view x, double& f);

// con_fun at x (first_call 0) for the rows flagged in con_needed: the values
// go to scratch.values(), zeroed first, the Jacobian to scratch.jac();
// returns the stop word the procedure left.
int con_values(const con_fun_type& con_fun, const_vector_view x, vec_view<const int> con_needed,
               con_scratch& scratch);

// Copies the caller's derivative elements into the working copy, keeping
// the working copy's estimate of the elements marked constant (marks 1).
void deriv_copy(const_matrix_view from, matrix_view to, mat_view<const int> marks);
void deriv_copy(const_vector_view from, vector_view to, vec_view<const int> marks);

// The other direction: the elements marked constant (marks 1) of the
// working copy into an array the procedures have just written, which then
// holds the solver's values of those elements whatever the procedures left
// there (they set only the elements they supply).
void keep_constants(const_matrix_view work, matrix_view to, mat_view<const int> marks);
void keep_constants(const_vector_view work, vector_view to, vec_view<const int> marks);

// Direction of a difference step along x_j: -1.0 when x_j lies in the upper
// half of its bounds, else +1.0. The distances to the bounds are
// bl_j - x_j and bu_j - x_j, an infinite bound (beyond +-inf_bound) counting
// as -inf_bound or +inf_bound.
double diff_step_sign(double xj, double blj, double buj, double inf_bound);

// Factor of the j-th element of a check direction that keeps the step
// within the bounds: b = min(bu_j - x_j, 1) (1 when bu_j is infinite or
// bu_j <= bl_j) when (a + b) / 2 >= 0, else a = max(bl_j - x_j, -1)
// (-1 when bl_j is infinite).
double check_step_factor(double xj, double blj, double buj, double inf_bound);

}  // namespace zol
