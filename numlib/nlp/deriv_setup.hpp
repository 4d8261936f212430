// Derivative set-up of the SQP core: the first evaluation of the caller's
// procedures at a point, detection of the derivative elements the caller
// sets, their verification against differences, and the difference
// estimates of the missing ones. Not part of the callable interface.
//
// Derivative arrays come in pairs. The caller's array (con_jac, obj_grad)
// is the one the procedures write; before the first evaluation the elements
// the caller is not bound to supply are filled with real_not_set
// (-11111.0), and an element still holding it afterwards is missing. It
// keeps that mark (or real_constant, +11111.0, for an element found
// constant) for the whole solve. The working copy (con_jac_work,
// obj_grad_work) holds the derivatives the solver uses: the caller's
// elements and the estimates of the missing ones. Which elements are
// constant the solver records itself (`constants`, see constant_marks):
// a caller's element equal to +11111.0 is a value like any other.
#pragma once

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/fun_eval.hpp"
#include "numlib/nlp/nlp_records.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol {

// An element or a direction is "ok" when its relative error is at most
// ok_tol (about eps^0.33); an error of at least bad_tol is a large error.
inline constexpr double deriv_ok_tol = 6.82849938146951e-06;
inline constexpr double deriv_bad_tol = 0.9;

// A line of the element check is left out when the element needed one
// iteration, is ok, and is smaller in size than this (about eps^0.8).
inline constexpr double deriv_tiny_element = 3.00021363448852e-13;

// Evaluates the procedures at x, finds out which elements the caller sets,
// verifies them and completes the missing ones. In order:
//  1. opts.unset_grad_count and opts.unset_jac_count := 0.
//  2. With nonlinear constraints: con_jac := real_not_set when the Jacobian
//     is not supplied (opts.deriv_level 0 or 1); con_needed := 1,
//     con_f := 0; con_fun(first_call, ...); the Jacobian into con_jac_work
//     (an element marked constant in `constants` keeps its estimate there;
//     the marks are cleared with con_jac when it is filled);
//     the missing elements are counted. On the first call (first_call = 1)
//     a complete Jacobian raises the level (0 to 2, 1 to 3), else the
//     counts are reported.
//  3. The objective likewise (gradient not supplied at levels 0 and 2;
//     a complete gradient raises 0 to 1 and 2 to 3).
//  4. nfun and ngrad grow by one.
//  5. With opts.check_level >= 0: verify_con_jac when some Jacobian element
//     is set, then verify_obj_grad when some gradient element is set.
//  6. Missing elements: diff_intervals when no interval was given
//     (opts.diff_int_given 0), else sqp_fd_gradients with the given ones
//     (central when opts.diff_mode is 2).
// fd_int is the current forward interval (relative) of the cheap tests.
// When elements are missing, fd_int_max receives the largest absolute
// forward interval and, without given intervals, fwd_int and cen_int (n
// each) the intervals relative to 1 + |x_j|; otherwise they are left as
// they are. Output goes to
// `unit` when opts.major_print_level > 0.
//
// Returns 0; -2 or -1 when con_fun or obj_fun set its stop word (the set-up
// ends there); otherwise the sum of the results of the two verifications
// (each 1 for a large error).
int sqp_deriv_setup(int first_call, int& nfun, int& ngrad, int n, int num_nlin_con,
                    const con_fun_type& con_fun, const obj_fun_type& obj_fun,
                    int_vector_view con_needed, double inf_bound, double fd_int,
                    double& fd_int_max, double& obj_f, double xnorm, const_vector_view bl,
                    const_vector_view bu, vector_view con_f, matrix_view con_jac,
                    matrix_view con_jac_work, vector_view obj_grad, vector_view obj_grad_work,
                    const constant_marks& constants, vector_view fwd_int, vector_view cen_int,
                    vector_view x, int unit, nlp_options& opts);

// Verifies the elements of the objective gradient that the caller sets
// (those of obj_grad not holding real_not_set), at check levels 0, 1 and 3
// (other levels return 0 and do nothing).
//  - Cheap test: along a direction p (p_1 = 1/n, p_(j+1) = -rho p_j with
//    rho 0.9, 0.99 or 0.999 for n <= 100, <= 250, larger; each p_j scaled
//    to stay within the bounds; 0 where the element is missing), g'p is
//    compared with (f(x + h p) - f(x)) / h, h = (xnorm + 1) fd_int. When
//    they disagree but both f(x + h p) - f(x) and g'p h lie within the
//    rounding error of the difference, 2 (|f| + 1) opts.fun_prec, the test
//    cannot judge the gradient: it reports that, with the rounding error
//    divided by h, and counts as no error.
//  - Element check (levels 1 and 3): every set element of the variables
//    opts.start_obj_check .. opts.stop_obj_check against the estimate of
//    its own interval search, in a table; the largest relative error
//    (the last of equal ones) is reported.
// obj_f is f at x. The gradient is copied into obj_grad_work at the end.
// Returns 1 for a large error (at least 0.9; an error that is not a number
// counts as large): of the element check when it ran, else of the cheap
// test; 0 otherwise; -1 when obj_fun sets its stop word (x_j is then left
// at the point of that call).
int verify_obj_grad(int n, double inf_bound, double fd_int, double obj_f, double xnorm,
                    const obj_fun_type& obj_fun, const_vector_view bl, const_vector_view bu,
                    vector_view obj_grad_work, const_vector_view obj_grad,
                    const constant_marks& constants, vector_view x, int unit,
                    const nlp_options& opts);

// Verifies the elements of the Jacobian that the caller sets, when there are
// nonlinear constraints and the check level is 0, or at check levels 2 and 3.
// The cheap test uses the columns whose elements are all set; the element
// check covers the set elements of the columns
// opts.start_con_check .. opts.stop_con_check, each element with its own
// interval search on its constraint alone. con_f is c at x. The Jacobian is
// copied into con_jac_work at the end. Returns as verify_obj_grad, with -2
// when con_fun sets its stop word.
int verify_con_jac(int n, int num_nlin_con, double inf_bound, double fd_int, double xnorm,
                   const con_fun_type& con_fun, int_vector_view con_needed,
                   const_vector_view bl, const_vector_view bu, const_vector_view con_f,
                   matrix_view con_jac_work, const_matrix_view con_jac,
                   const constant_marks& constants, vector_view x, int unit,
                   const nlp_options& opts);

// Difference estimates of the missing elements at x, with forward
// differences, or central ones when `central` is set. For each variable j
// with a missing element (a row i of con_jac holding real_not_set exactly,
// looked at only when opts.unset_jac_count >= 1, or obj_grad(j) holding
// real_not_set): h = the given interval (opts.cent_diff_int or
// opts.diff_int when opts.diff_int_given is 1, else cen_int(j) or
// fwd_int(j)) times 1 + |x_j|, negated when x_j lies in the upper half of
// its bounds; the needed rows and f are evaluated at x_j + h (and x_j + 2h),
// and the estimates go to con_jac_work and obj_grad_work:
//   forward (c(x_j + h) - c) / h,  central (4 c1 - 3 c - c2) / (2h).
// con_f and obj_f are the values at x; fd_int_max receives the largest
// |h|. x_j is restored after each variable. Returns 0, or -2 / -1 when
// con_fun / obj_fun sets its stop word (the routine ends there).
int sqp_fd_gradients(bool central, int n, int num_nlin_con, double inf_bound,
                     double& fd_int_max, double obj_f, const con_fun_type& con_fun,
                     const obj_fun_type& obj_fun, int_vector_view con_needed,
                     const_vector_view bl, const_vector_view bu, const_vector_view con_f,
                     matrix_view con_jac_work, const_matrix_view con_jac,
                     vector_view obj_grad_work, const_vector_view obj_grad,
                     const_vector_view fwd_int, const_vector_view cen_int, vector_view x,
                     const nlp_options& opts);

}  // namespace zol
