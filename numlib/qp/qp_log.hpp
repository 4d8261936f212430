// The printers of the solvers: the iteration log of the QP solver and the
// solution table shared with the SQP solver. Everything goes through the
// record writers put_record / put_records (trailing blanks removed, a blank
// record written as one blank, a negative unit writes nothing).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "numlib/linalg/views.hpp"
#include "numlib/qp/qp_records.hpp"
#include "numlib/qp/working_set.hpp"

namespace zol {

// Headings of a unit's log are written again once its line counter reaches
// this value.
inline constexpr int log_heading_lines = 50000;

// One iteration of the QP log. Only the first two characters of `title`
// are printed. del_state is the state (1 to 4) the deleted constraint jdel
// had before its deletion; step, cond_rz, cond_t and norm_gz are the
// iteration's step length, "Cond Rz", "Cond T" and "Norm Gz". The working-set
// sizes and T come from ws; n = x.size() and num_lin_con = ax.size().
//
// By print level (print_level):
//   > 14      an iteration block on print_unit before the line;
//   <= 4      nothing more;
//   5 .. 14   a full line on print_unit, its heading at iteration 0 and when
//             print_lines reaches 50000; a short line on summary_unit when it
//             differs from print_unit, its heading at iteration 0 and when
//             summary_lines reaches 50000;
//   >= 15     as above with the full heading before every full line;
//   >= 20     listings of the constraint values and states;
//   >= 30     also the anti-diagonal of T and the diagonal of r.
// A deleted artificial constraint (jdel < 0) is shown, and returned in
// jdel, as nz - nzr + 1 with the letter "A".
void qp_log(std::string_view title, int del_state, int iter, int jadd, int& jdel, int print_level,
            const working_set& ws, int nrank, int nzr, vec_view<const int> istate, double step,
            double cond_rz, double cond_t, double norm_gz, int ninf, double sinf, double obj_linear,
            double obj_quad, const_vector_view ax, const_matrix_view r, const_vector_view x,
            solver_state& state);

// The final table of variables, linear rows and nonlinear rows (ntot =
// istate.size() rows; the first n are variables, the next num_lin_con
// linear rows) with state, value, bounds, multiplier and slack, written to
// `unit` when print_level is 1 or at least 10. names_given and names are
// accepted and not used: rows are shown by letter and number.
void solution_table(int print_level, int n, int num_lin_con, double inf_bound, bool names_given,
                    std::span<const std::string> names, vec_view<const int> istate,
                    const_vector_view bl, const_vector_view bu, const_vector_view clamda,
                    const_vector_view feas_tol, const_vector_view con_values, int unit);

}  // namespace zol
