// zol_nlp_sol: argument checks, assembly of the bounds and work arrays, the
// call of the SQP core and the report of its outcome.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "numlib/nlp/gated_array.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/nlp_sol_internal.hpp"
#include "numlib/nlp/sqp_solve.hpp"
#include "numlib/nlp/zol_nlp.hpp"
#include "numlib/services/format.hpp"
#include "numlib/services/zol_init.hpp"

namespace zol {

void con_fun_dummy(int, const_vector_view, int&, vec_view<const int>, vector_view, matrix_view) {}

namespace nlp_internal {
namespace {
sqp_core_stand_in& core_stand_in() {
  static sqp_core_stand_in core;
  return core;
}
}  // namespace

scoped_sqp_core::scoped_sqp_core(sqp_core_stand_in core) { core_stand_in() = std::move(core); }
scoped_sqp_core::~scoped_sqp_core() { core_stand_in() = nullptr; }
}  // namespace nlp_internal

namespace {

using nlp_internal::sqp_call;

constexpr std::string_view proc_name = "zol_nlp_sol";

// The largest element of a warm start's Hessian factor that is accepted.
constexpr double warm_factor_max = 1.0e150;

// The size of an array as the checks count it.
int extent(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// An array owned by one call (allocated through the allocation gate).
template <class T>
using call_array = nlp_internal::gated_array<T>;

// Real work length of the core: 20n without general constraints, and the
// partition's real length plus num_lin_con otherwise.
long long work_length(long long n, long long num_lin_con, long long num_nlin_con) {
  if (num_nlin_con == 0 && num_lin_con == 0) return 20 * n;
  if (num_nlin_con == 0) return 2 * n * n + 11 * num_lin_con + 20 * n;
  return 2 * n * n + 2 * n * num_nlin_con + n * (num_lin_con + 20) + 11 * num_lin_con +
         21 * num_nlin_con;
}

// Names and wording of one section of the bounds in the consistency reports.
struct bound_section {
  std::string_view lower;
  std::string_view upper;
};
constexpr bound_section variables_section = {"x_lower", "x_upper"};
constexpr bound_section linear_section = {"lin_lower", "lin_upper"};
constexpr bound_section nonlinear_section = {"nlin_lower", "nlin_upper"};

// Report A: lower bound above the upper one (or the two not comparable).
err_lines lower_above_upper(const bound_section& s, int index) {
  const std::string lo(s.lower), up(s.upper);
  err_lines lines = {lo + "(j) > " + up + "(j) for j = " + fmt_i(index, 11) + "."};
  if (&s == &variables_section) {
    lines.push_back(
        "The elements of x_lower must not exceed the corresponding elements of x_upper.");
  } else {
    lines.push_back("The elements of " + lo + " must not exceed");
    lines.push_back("the corresponding elements of " + up + ".");
  }
  return lines;
}

// Report B: equal bounds at or beyond the infinite bound.
err_lines equal_infinite_bounds(const bound_section& s, int index, double inf_bound) {
  const std::string lo(s.lower), up(s.upper);
  return {lo + "(j) = " + up + "(j) = beta for j = " + fmt_i(index, 11) + ",",
          "but |beta| >= control%inf_bound,",
          "where control%inf_bound = " + fmt_report_real(inf_bound) + ".",
          "The elements of " + lo + " and " + up + " must not exceed control%inf_bound",
          "whenever corresponding elements of " + lo + " and " + up + " are equal."};
}

// One call of zol_nlp_sol between err_begin and err_finish. The checks run
// in a fixed order; the first failure fills the report and ends the call.
// The arrays of the call live as long as this object.
class solve_call {
 public:
  solve_call(const obj_fun_type& obj_fun, std::span<double> x, double& obj_f,
             const nlp_sol_args& args, lib_error& work)
      : obj_fun_(obj_fun), x_(x), obj_f_(obj_f), args_(args), work_(work) {}

  void run() {
    if (!control_marked() || !sizes_valid() || !counts_valid() || !control_accepted() ||
        !bound_arrays_allocated() || !linear_part() || !variables_part() || !nonlinear_part() ||
        !linear_bounds_consistent() || !nonlinear_bounds_consistent() || !values_finite() ||
        !states_and_multipliers() || !warm_start() || !hessian_factor() || !gradient() ||
        !work_allocated())
      return;
    solve();
  }

 private:
  // Step 2: the caller's control record carries the marker.
  bool control_marked() {
    if (args_.control != nullptr && !zol_initialized(args_.control->marker)) {
      err_invalid_line(work_, "control has not been initialized by a call to zol_nlp_cntrl_init.");
      return false;
    }
    return true;
  }

  // Step 3: at least one variable. Step 4: the linear rows and the defaults.
  bool sizes_valid() {
    n_ = extent(x_.size());
    if (n_ < 1) {
      err_shape1_line("SIZE(x)", n_, work_, "SIZE(x) must be >= 1.");
      return false;
    }
    num_lin_con_ = args_.a ? args_.a->rows() : 0;
    cold_start_ = args_.cold_start.value_or(true);
    obj_deriv_ = args_.obj_deriv.value_or(true);
    con_deriv_ = args_.con_deriv.value_or(true);
    return true;
  }

  // Step 5: the number of nonlinear constraints against con_fun.
  bool counts_valid() {
    const bool have_con_fun = static_cast<bool>(args_.con_fun);
    if (args_.num_nlin_con) {
      num_nlin_con_ = *args_.num_nlin_con;
      if (num_nlin_con_ < 0) {
        err_int_value_line("num_nlin_con", num_nlin_con_, work_, "num_nlin_con must be >= 0.");
        return false;
      }
      if (num_nlin_con_ > 0 && !have_con_fun) {
        err_absent_line(work_, "con_fun must be present if num_nlin_con > 0.");
        return false;
      }
    } else if (have_con_fun) {
      err_absent_line(work_, "num_nlin_con must be present and >= 0 if con_fun is present.");
      return false;
    } else {
      num_nlin_con_ = 0;
    }
    nlin_given_ = args_.num_nlin_con.has_value() && have_con_fun;
    return true;
  }

  // Step 6: a private copy of the control record, checked silently; a
  // rejected field becomes this call's report.
  bool control_accepted() {
    if (args_.control == nullptr) {
      zol_nlp_cntrl_init(control_);
      return true;
    }
    control_ = *args_.control;
    lib_error check;
    err_silent(check);
    nlp_cntrl_check(n_, control_, check);
    if (check.level >= 3) {
      err_copy(check, work_);
      return false;
    }
    return true;
  }

  // Step 7: bounds, multipliers and states of all ntot constraints.
  bool bound_arrays_allocated() {
    ntot_ = static_cast<long long>(n_) + num_lin_con_ + num_nlin_con_;
    real_requested_ = 3 * ntot_;
    if (!bl_store_.allocate(ntot_) || !bu_store_.allocate(ntot_) || !clamda_.allocate(ntot_) ||
        !istate_.allocate(ntot_))
      return memory_report();
    bl_ = bl_store_.vec();
    bu_ = bu_store_.vec();
    return true;
  }

  // Step 8: the linear constraints and their bounds.
  bool linear_part() {
    const double inf = control_.inf_bound;
    if (!args_.a) {
      if (args_.lin_lower) return absent("a must be present if lin_lower is present.");
      if (args_.lin_upper) return absent("a must be present if lin_upper is present.");
      if (!request(a_placeholder_, 1)) return false;
      a_ = a_placeholder_.mat(1, 1);
      return true;
    }
    const const_matrix_view& a = *args_.a;
    if (a.cols() != n_) {
      err_inconsistent2_line("SIZE(a,2)", a.cols(), "SIZE(x)", n_, work_,
                             "SIZE(a,2) must be = SIZE(x).");
      return false;
    }
    a_ = const_matrix_view(a.data(), a.rows(), a.cols(), std::max(1, a.ld()));
    const int first = n_ + 1;
    if (args_.lin_lower) {
      const int size = extent(args_.lin_lower->size());
      if (size != num_lin_con_) {
        err_inconsistent2_line("SIZE(lin_lower)", size, "SIZE(a,1)", num_lin_con_, work_,
                               "SIZE(lin_lower) must be = SIZE(a,1).");
        return false;
      }
    }
    fill(bl_, first, num_lin_con_, args_.lin_lower, -inf);
    if (args_.lin_upper) {
      const int size = extent(args_.lin_upper->size());
      if (size != num_lin_con_) {
        err_inconsistent2_line("SIZE(lin_upper)", size, "SIZE(a,1)", num_lin_con_, work_,
                               "SIZE(lin_upper) must be = SIZE(a,1).");
        return false;
      }
    }
    fill(bu_, first, num_lin_con_, args_.lin_upper, inf);
    return true;
  }

  // Step 9: the bounds of the variables.
  bool variables_part() {
    const double inf = control_.inf_bound;
    if (args_.x_lower && extent(args_.x_lower->size()) != n_) {
      err_inconsistent2_line("SIZE(x_lower)", extent(args_.x_lower->size()), "SIZE(x)", n_,
                             work_, "SIZE(x_lower) must be = SIZE(x).");
      return false;
    }
    fill(bl_, 1, n_, args_.x_lower, -inf);
    if (args_.x_upper && extent(args_.x_upper->size()) != n_) {
      err_inconsistent2_line("SIZE(x_upper)", extent(args_.x_upper->size()), "SIZE(x)", n_,
                             work_, "SIZE(x_upper) must be = SIZE(x).");
      return false;
    }
    fill(bu_, 1, n_, args_.x_upper, inf);
    return true;
  }

  // Step 10: the nonlinear constraints' bounds, values and Jacobian.
  bool nonlinear_part() {
    if (!nlin_given_) {
      if (args_.nlin_lower)
        return absent("con_fun and num_nlin_con must be present if nlin_lower is present.");
      if (args_.nlin_upper)
        return absent("con_fun and num_nlin_con must be present if nlin_upper is present.");
      if (args_.con_deriv)
        return absent("con_fun and num_nlin_con must be present if con_deriv is present.");
      if (args_.con_f)
        return absent("con_fun and num_nlin_con must be present if con_f is present.");
      if (args_.con_jac)
        return absent("con_fun and num_nlin_con must be present if con_jac is present.");
      if (!request(con_f_placeholder_, 1) || !request(con_jac_placeholder_, 1)) return false;
      con_f_ = con_f_placeholder_.vec();
      con_jac_ = con_jac_placeholder_.mat(1, 1);
      return true;
    }

    const double inf = control_.inf_bound;
    const int first = n_ + num_lin_con_ + 1;
    const int m = num_nlin_con_;
    if (args_.nlin_lower && extent(args_.nlin_lower->size()) != m) {
      err_shape1_line("SIZE(nlin_lower)", extent(args_.nlin_lower->size()), work_,
                      "SIZE(nlin_lower) must be = num_nlin_con.");
      return false;
    }
    fill(bl_, first, m, args_.nlin_lower, -inf);
    if (args_.nlin_upper && extent(args_.nlin_upper->size()) != m) {
      err_shape1_line("SIZE(nlin_upper)", extent(args_.nlin_upper->size()), work_,
                      "SIZE(nlin_upper) must be = num_nlin_con.");
      return false;
    }
    fill(bu_, first, m, args_.nlin_upper, inf);

    if (args_.con_f) {
      if (args_.con_f->size() != m) {
        err_shape1_line("SIZE(con_f)", args_.con_f->size(), work_,
                        "SIZE(con_f) must be = num_nlin_con.");
        return false;
      }
      con_f_ = *args_.con_f;
    } else {
      if (!request(con_f_placeholder_, m)) return false;
      con_f_ = con_f_placeholder_.vec();
    }

    if (args_.con_jac) {
      const matrix_view& j = *args_.con_jac;
      if (j.rows() != m) {
        err_shape1_line("SIZE(con_jac,1)", j.rows(), work_,
                        "SIZE(con_jac,1) must be = num_nlin_con.");
        return false;
      }
      if (j.cols() != n_) {
        err_inconsistent2_line("SIZE(con_jac,2)", j.cols(), "SIZE(x)", n_, work_,
                               "SIZE(con_jac,2) must be = SIZE(x).");
        return false;
      }
      con_jac_ = matrix_view(j.data(), j.rows(), j.cols(), std::max(1, j.ld()));
    } else {
      if (!request(con_jac_placeholder_, static_cast<long long>(m) * n_)) return false;
      con_jac_ = con_jac_placeholder_.mat(m, n_);
    }
    return true;
  }

  // Step 11: consistency of the bounds of the variables and linear rows.
  bool linear_bounds_consistent() {
    const bool x_bounds = args_.x_lower || args_.x_upper;
    const bool lin_bounds = args_.lin_lower || args_.lin_upper;
    int first = 1;
    int last = 0;
    if (x_bounds && !lin_bounds) {
      last = n_;
    } else if (x_bounds && lin_bounds) {
      last = n_ + num_lin_con_;
    } else if (lin_bounds) {
      first = n_ + 1;
      last = n_ + num_lin_con_;
    }
    for (int j = first; j <= last; ++j) {
      if (j <= n_) {
        if (!bound_valid(j, variables_section, j)) return false;
      } else {
        if (!bound_valid(j, linear_section, j - n_)) return false;
      }
    }
    return true;
  }

  // Step 12: consistency of the bounds of the nonlinear rows.
  bool nonlinear_bounds_consistent() {
    if (!args_.nlin_lower && !args_.nlin_upper) return true;
    const int offset = n_ + num_lin_con_;
    for (int j = offset + 1; j <= offset + num_nlin_con_; ++j) {
      if (!bound_valid(j, nonlinear_section, j - offset)) return false;
    }
    return true;
  }

  // Entry j is valid when bl_(j) < bu_(j), or bl_(j) = bu_(j) = beta with
  // |beta| < inf_bound; otherwise report A or B on the section's `index`.
  bool bound_valid(int j, const bound_section& section, int index) {
    const double lo = bl_(j);
    const double up = bu_(j);
    if (lo < up) return true;
    if (lo == up) {
      if (std::abs(lo) < control_.inf_bound) return true;
      err_invalid_lines(work_, equal_infinite_bounds(section, index, control_.inf_bound));
      return false;
    }
    err_invalid_lines(work_, lower_above_upper(section, index));
    return false;
  }

  // After step 12: every element of the start point x and of the linear
  // constraint matrix a is finite. A NaN or an infinity there would pass the
  // solver's comparisons unnoticed; the first one is reported (code 301) by
  // its array and index, x before a, a by columns.
  bool values_finite() {
    for (int j = 1; j <= n_; ++j) {
      if (!std::isfinite(x_[static_cast<std::size_t>(j - 1)])) {
        err_invalid_lines(work_, {"x(j) is not finite for j = " + fmt_i(j, 11) + ".",
                                  "The elements of x must be finite numbers."});
        return false;
      }
    }
    if (!args_.a) return true;
    for (int j = 1; j <= n_; ++j) {
      for (int i = 1; i <= num_lin_con_; ++i) {
        if (!std::isfinite(a_(i, j))) {
          err_invalid_lines(work_, {"a(i,j) is not finite for i = " + fmt_i(i, 11) +
                                        " and j = " + fmt_i(j, 11) + ".",
                                    "The elements of a must be finite numbers."});
          return false;
        }
      }
    }
    return true;
  }

  // Step 13: sizes of the states and multipliers; on a warm start the states
  // are copied into istate.
  bool states_and_multipliers() {
    const bool warm = !cold_start_;
    const int lin_first = n_ + 1;
    const int nlin_first = n_ + num_lin_con_ + 1;
    if (args_.x_state) {
      if (extent(args_.x_state->size()) != n_) {
        err_inconsistent2_line("SIZE(x_state)", extent(args_.x_state->size()), "SIZE(x)", n_,
                               work_, "SIZE(x_state) must be = SIZE(x).");
        return false;
      }
      if (warm) copy_states(*args_.x_state, 1);
    }
    if (args_.lin_state) {
      if (!args_.a) return absent("a must be present if lin_state is present.");
      if (extent(args_.lin_state->size()) != num_lin_con_) {
        err_inconsistent2_line("SIZE(lin_state)", extent(args_.lin_state->size()), "SIZE(a,1)",
                               num_lin_con_, work_, "SIZE(lin_state) must be = SIZE(a,1).");
        return false;
      }
      if (warm) copy_states(*args_.lin_state, lin_first);
    }
    if (args_.nlin_state) {
      if (!nlin_given_)
        return absent("con_fun and num_nlin_con must be present if nlin_state is present.");
      if (extent(args_.nlin_state->size()) != num_nlin_con_) {
        err_shape1_line("SIZE(nlin_state)", extent(args_.nlin_state->size()), work_,
                        "SIZE(nlin_state) must be = num_nlin_con.");
        return false;
      }
      if (warm) copy_states(*args_.nlin_state, nlin_first);
    }
    if (args_.x_lambda && extent(args_.x_lambda->size()) != n_) {
      err_inconsistent2_line("SIZE(x_lambda)", extent(args_.x_lambda->size()), "SIZE(x)", n_,
                             work_, "SIZE(x_lambda) must be = SIZE(x).");
      return false;
    }
    if (args_.lin_lambda) {
      if (!args_.a) return absent("a must be present if lin_lambda is present.");
      if (extent(args_.lin_lambda->size()) != num_lin_con_) {
        err_inconsistent2_line("SIZE(lin_lambda)", extent(args_.lin_lambda->size()),
                               "SIZE(a,1)", num_lin_con_, work_,
                               "SIZE(lin_lambda) must be = SIZE(a,1).");
        return false;
      }
    }
    if (args_.nlin_lambda) {
      if (!nlin_given_)
        return absent("con_fun and num_nlin_con must be present if nlin_lambda is present.");
      if (extent(args_.nlin_lambda->size()) != num_nlin_con_) {
        err_shape1_line("SIZE(nlin_lambda)", extent(args_.nlin_lambda->size()), work_,
                        "SIZE(nlin_lambda) must be = num_nlin_con.");
        return false;
      }
    }
    return true;
  }

  // Step 14: a warm start needs r and the states (and the nonlinear
  // multipliers); the nonlinear states and multipliers are then reconciled
  // with the bounds.
  bool warm_start() {
    if (cold_start_) return true;
    if (!args_.r) return absent("r must be present when cold_start = .false..");
    if (num_nlin_con_ > 0 && !args_.nlin_state)
      return absent("nlin_state must be present when cold_start = .false..");
    if (num_lin_con_ > 0 && !args_.lin_state)
      return absent("lin_state must be present when cold_start = .false..");
    if (!args_.x_state) return absent("x_state must be present when cold_start = .false..");
    if (num_nlin_con_ > 0 && !args_.nlin_lambda)
      return absent("nlin_lambda must be present when cold_start = .false..");

    const double inf = control_.inf_bound;
    const int offset = n_ + num_lin_con_;
    const int_vector_view istate = istate_.vec();
    const vector_view clamda = clamda_.vec();
    for (int j = 1; j <= num_nlin_con_; ++j) {
      const int k = offset + j;
      int s = (*args_.nlin_state)[static_cast<std::size_t>(j - 1)];
      double lambda = (*args_.nlin_lambda)[static_cast<std::size_t>(j - 1)];
      if (s < 0 || s > 3) s = istate_free;
      switch (s) {
        case istate_at_lower:
          if (!(bl_(k) > -inf)) s = istate_free;
          if (lambda < 0.0 || s == istate_free) lambda = 0.0;
          break;
        case istate_at_upper:
          if (!(bu_(k) < inf)) s = istate_free;
          if (lambda > 0.0 || s == istate_free) lambda = 0.0;
          break;
        case istate_equality:
          if (!(bl_(k) >= bu_(k))) s = istate_free;  // the multiplier is kept either way
          break;
        default:
          lambda = 0.0;
          break;
      }
      istate(k) = s;
      clamda(k) = lambda;
    }
    return true;
  }

  // The Hessian factor of a warm start: every element of its upper triangle
  // at most warm_factor_max in magnitude. The solver forms R'R from it,
  // whose elements reach n max |r_ij|^2: a larger factor, however well
  // conditioned, overflows there. The first one beyond is reported (code
  // 301), by columns. (A factor whose elements are not numbers is left to
  // the solver's review, which rebuilds it.)
  bool warm_factor_in_range() {
    if (cold_start_) return true;
    for (int j = 1; j <= n_; ++j) {
      for (int i = 1; i <= j; ++i) {
        if (std::fabs(r_(i, j)) > warm_factor_max) {
          err_invalid_lines(work_, {"r(i,j) is too large for i = " + fmt_i(i, 11) +
                                        " and j = " + fmt_i(j, 11) + ".",
                                    "The elements of r must not exceed 1e150 in magnitude."});
          return false;
        }
      }
    }
    return true;
  }

  // Step 15: the Hessian factor, n x n, or a zero placeholder.
  bool hessian_factor() {
    if (args_.r) {
      const matrix_view& r = *args_.r;
      if (r.rows() != n_) {
        err_inconsistent2_line("SIZE(r,1)", r.rows(), "SIZE(x)", n_, work_,
                               "SIZE(r,1) must be = SIZE(x).");
        return false;
      }
      if (r.cols() != n_) {
        err_inconsistent2_line("SIZE(r,2)", r.cols(), "SIZE(x)", n_, work_,
                               "SIZE(r,2) must be = SIZE(x).");
        return false;
      }
      r_ = r;
      return warm_factor_in_range();
    }
    if (!request(r_placeholder_, static_cast<long long>(n_) * n_)) return false;
    r_ = r_placeholder_.mat(n_, n_);
    return true;
  }

  // Step 16: the objective gradient, n, or a placeholder.
  bool gradient() {
    if (args_.obj_grad) {
      if (args_.obj_grad->size() != n_) {
        err_inconsistent2_line("SIZE(obj_grad)", args_.obj_grad->size(), "SIZE(x)", n_, work_,
                               "SIZE(obj_grad) must be = SIZE(x).");
        return false;
      }
      obj_grad_ = *args_.obj_grad;
      return true;
    }
    if (!request(obj_grad_placeholder_, n_)) return false;
    obj_grad_ = obj_grad_placeholder_.vec();
    return true;
  }

  // Step 17: the core's real workspace.
  bool work_allocated() {
    return request(work_array_, work_length(n_, num_lin_con_, num_nlin_con_));
  }

  // Steps 18 to 20: the core, the report of its status, the copy-back.
  void solve() {
    const con_fun_type dummy = con_fun_dummy;
    sqp_call call;
    call.n = n_;
    call.num_lin_con = num_lin_con_;
    call.num_nlin_con = num_nlin_con_;
    call.a = a_;
    call.bl = bl_;
    call.bu = bu_;
    call.con_fun = args_.con_fun ? &args_.con_fun : &dummy;
    call.obj_fun = &obj_fun_;
    call.istate = istate_.vec();
    call.con_f = con_f_;
    call.con_jac = con_jac_;
    call.clamda = clamda_.vec();
    call.obj_f = &obj_f_;
    call.obj_grad = obj_grad_;
    call.r = r_;
    call.x = vector_view(x_.data(), n_);
    call.work = work_array_.vec();
    call.inform = 1;
    call.cold_start = cold_start_;
    call.con_deriv = con_deriv_;
    call.obj_deriv = obj_deriv_;
    call.control = &control_;
    const nlp_internal::sqp_core_stand_in& stand_in = nlp_internal::core_stand_in();
    if (stand_in) {
      stand_in(call);
    } else {
      sqp_solve(call);
    }
    report_status(call);
    copy_back(call);
  }

  // Step 19: the core's status as an error code and message.
  void report_status(const sqp_call& call) {
    const nlp_exit_code exit = nlp_exit_codes(call.inform);
    if (call.inform == nlp_no_memory) {
      real_requested_ += call.memory_shortfall;
      memory_report();
    } else if (call.inform == nlp_major_iter_limit) {
      err_set_code_line(exit.code, exit.message, work_,
                        "control%major_iter_lim = " + fmt_i(call.major_iter_lim, 11) + ".");
    } else if (exit.code != 0) {
      err_set_code(exit.code, exit.message, work_);
    }
  }

  // Step 20: counts, states and multipliers into the caller's arrays.
  void copy_back(const sqp_call& call) {
    if (args_.num_major_iter != nullptr) *args_.num_major_iter = call.iter;
    if (args_.num_minor_iter != nullptr) *args_.num_minor_iter = call.minor_iter;
    const int lin_first = n_ + 1;
    const int nlin_first = n_ + num_lin_con_ + 1;
    const int_vector_view istate = istate_.vec();
    const vector_view clamda = clamda_.vec();
    auto states_out = [&](const std::optional<std::span<int>>& out, int first) {
      if (out) std::copy_n(istate.ptr(first), out->size(), out->begin());
    };
    auto lambdas_out = [&](const std::optional<std::span<double>>& out, int first) {
      if (out) std::copy_n(clamda.ptr(first), out->size(), out->begin());
    };
    states_out(args_.x_state, 1);
    states_out(args_.lin_state, lin_first);
    states_out(args_.nlin_state, nlin_first);
    lambdas_out(args_.x_lambda, 1);
    lambdas_out(args_.lin_lambda, lin_first);
    lambdas_out(args_.nlin_lambda, nlin_first);
  }

  // --- helpers ---

  // A placeholder or work array of `count` reals; its size joins the real
  // amount of the memory report whether or not the allocation succeeds.
  bool request(call_array<double>& array, long long count) {
    real_requested_ += count;
    if (array.allocate(count)) return true;
    return memory_report();
  }

  // Code 320 with the amounts requested so far. Always false.
  bool memory_report() {
    memory_amounts amounts;
    amounts.integer = ntot_;
    amounts.real = real_requested_;
    err_memory(work_, amounts);
    return false;
  }

  bool absent(std::string_view text) {
    err_absent_line(work_, text);
    return false;
  }

  // Entries first .. first + count - 1 of `bound` from `given`, or `fallback`.
  static void fill(const vector_view& bound, int first, int count,
                   const std::optional<std::span<const double>>& given, double fallback) {
    for (int i = 0; i < count; ++i) {
      bound(first + i) = given ? (*given)[static_cast<std::size_t>(i)] : fallback;
    }
  }

  void copy_states(std::span<const int> states, int first) {
    std::copy(states.begin(), states.end(), istate_.vec().ptr(first));
  }

  // The caller's arguments.
  const obj_fun_type& obj_fun_;
  std::span<double> x_;
  double& obj_f_;
  const nlp_sol_args& args_;
  lib_error& work_;

  // Counts and switches.
  int n_ = 0;
  int num_lin_con_ = 0;
  int num_nlin_con_ = 0;
  long long ntot_ = 0;
  bool nlin_given_ = false;  // num_nlin_con and con_fun both present
  bool cold_start_ = true;
  bool obj_deriv_ = true;
  bool con_deriv_ = true;
  nlp_cntrl control_{};  // the private, checked copy of the control record

  // Memory report: reals requested so far (the integers are ntot).
  long long real_requested_ = 0;

  // Arrays of the call, and the views handed to the core.
  call_array<double> bl_store_, bu_store_, clamda_;
  call_array<int> istate_;
  call_array<double> a_placeholder_, con_f_placeholder_, con_jac_placeholder_;
  call_array<double> r_placeholder_, obj_grad_placeholder_, work_array_;
  vector_view bl_, bu_;  // views of the bound arrays
  const_matrix_view a_;
  vector_view con_f_;
  matrix_view con_jac_;
  matrix_view r_;
  vector_view obj_grad_;
};

}  // namespace

void zol_nlp_sol(const obj_fun_type& obj_fun, std::span<double> x, double& obj_f,
                 const nlp_sol_args& args) {
  lib_error work;
  err_begin(proc_name, "", work, args.error);
  {
    solve_call call(obj_fun, x, obj_f, args, work);
    call.run();
  }  // every array of the call is freed here, before the report is closed
  err_finish(work, args.error);
}

}  // namespace zol
