// One validation problem through zol_nlp_sol, and what came of it.
//
// The problem goes to zol_nlp_sol as a caller would pass it: its bounds, its
// linear rows with their bounds, its nonlinear constraints with their bounds,
// the published start point, a control record with the solver's defaults
// (no parameter listing; the solver's lines are kept, not printed) and an
// error record that neither prints nor halts, so that every outcome returns
// with its code. The one default changed is the feasibility tolerance of
// the nonlinear constraints in the differences mode: the solver's default
// there (eps^0.33 = 6.8e-6) is looser than the 1e-6 within which the
// validation holds a success feasible, so the runner asks for 1e-6. Two
// derivative modes:
//   analytic     obj_deriv and con_deriv true; the callbacks set every
//                gradient and Jacobian element;
//   differences  obj_deriv and con_deriv false; the callbacks set values
//                only and leave every derivative element as the solver
//                filled it (real_not_set), so that all are estimated.
// The returned point is then measured in the problem's own functions: the
// objective there, its gap to f*, the largest violation of a bound or
// constraint. The solver's own claims (its obj_f, its code) are kept apart.
#pragma once

#include <string>
#include <vector>

#include "tests/validation/hs_problems.hpp"

namespace zol::validation {

enum class hs_mode { analytic, differences };
const char* mode_name(hs_mode mode);

// The unit the solver writes on during a run; its lines are captured.
inline constexpr int hs_log_unit = 91;

struct hs_run_result {
  int code = -1;                    // code reported by zol_nlp_sol (0: success)
  std::vector<std::string> report;  // the lines of its report, empty on success
  std::vector<double> x;            // the point it returned
  double obj_f = 0.0;               // the objective it returned
  double f = 0.0;                   // the objective at x, evaluated here
  double gap = 0.0;                 // hs_gap of f
  double violation = 0.0;           // hs_violation at x
  bool reached = false;             // f within tolerance of f* and x feasible within 1e-6
  bool other_reached = false;       // the same for the problem's documented other solution
  int obj_calls = 0;                // calls of obj_fun
  int con_calls = 0;                // calls of con_fun
  int major_iter = 0;               // major iterations reported
  int minor_iter = 0;               // minor iterations reported
  double seconds = 0.0;             // wall time of the zol_nlp_sol call
  std::string log;                  // what the solver wrote on its unit

  bool success() const { return code == 0; }
  // A success code on a point that misses the optimum (and the documented
  // other solution) or a constraint.
  bool false_success() const { return success() && !reached && !other_reached; }
};

// With keep_log false the solver writes no log at all (major print level
// 0) and `log` stays empty: the solve is the same, and its time is that of
// the solve alone, as the solver benchmark measures it.
hs_run_result hs_run(const hs_problem& p, hs_mode mode, bool keep_log = true);

}  // namespace zol::validation
