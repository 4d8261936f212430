// The SQP core that zol_nlp_sol calls once per solve, and the choice of the
// starting working set of the nonlinear constraints. Not part of the
// callable interface.
#pragma once

#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/nlp_sol_internal.hpp"

namespace zol {

// The text of the line written when the caller's Hessian factor of a warm
// start is rejected and rebuilt.
inline constexpr std::string_view bad_initial_hessian_line =
    " XXX  Bad initial Hessian,   R  refactorized.";

// One solve from the checked arguments of zol_nlp_sol (nlp_sol_internal.hpp
// lists them). In order:
//   1-8   the option records of the solve (sqp_options), the partition of
//         the work arrays, the feasibility tolerances and the first
//         difference interval;
//   9     with verify_level >= 10, the derivative set-up at the caller's x;
//   10-16 the crash, the factors of the initial working set, and the
//         "FP problem": a point that satisfies the bounds and linear rows;
//   17    on a warm start, the caller's r rebuilt when ill-conditioned (with
//         the line bad_initial_hessian_line);
//   18    the derivative set-up at that point (again only when it moved);
//   19-20 the transformed gradient, the working set of the nonlinear rows
//         (sqp_nlin_start) and the major iterations (sqp_major); with the
//         control field hessian set, r is returned as the factor of the
//         Hessian in the natural order of the variables;
//   21-24 the exit lines " Exit zol_nlp_sol - ..." and the final value, the
//         derivatives copied back into con_jac and obj_grad, the " ** "
//         records on unit 0 when the incoming inform (ifail) is 0 or -1,
//         and the status-code exit.
// On return call.inform holds the nlp_inform (through the status-code exit
// with the incoming ifail; zol_nlp_sol passes 1, which returns it silently),
// call.iter the major iterations, call.minor_iter the QP iterations of the
// major iterations and call.major_iter_lim the limit used. An allocation
// failure ends the solve at once with inform 5 and call.memory_shortfall the
// number of elements that could not be had: no exit lines, no status-code
// exit.
void sqp_solve(nlp_internal::sqp_call& call);

// The starting working set of the nonlinear constraints
// (n + num_lin_con + 1 .. ntot, ntot = istate.size(); the k-th is row
// num_lin_con + k of active_list):
//   1. cold start: state 3 for equal bounds, else 0;
//   2. in order, each with a positive state is appended to active_list while
//      the working set is not full (nactive < nfree); once it is full the
//      state becomes 0;
//   3. cold start: while nactive < nfree, the constraint with state 0 whose
//      relative residual min(|c - bl| / (1 + |bl|), |c - bu| / (1 + |bu|))
//      (2 crash_tol for an infinite bound) is smallest and below crash_tol
//      (the first of equals) joins at the nearer bound (the upper one when
//      the lower residual is larger);
//   4. nz := nfree - nactive.
// con_f holds the constraint values at x.
void sqp_nlin_start(bool cold, int n, int num_lin_con, int num_nlin_con, int& nactive, int nfree,
                    int& nz, int_vector_view istate, int_vector_view active_list,
                    double inf_bound, double crash_tol, const_vector_view bl,
                    const_vector_view bu, const_vector_view con_f);

}  // namespace zol
