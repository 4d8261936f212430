// Safeguarded step-length searches by reverse communication.
//
// Both searches choose a step along a descent direction for a function
// phi(alpha), alpha >= 0, of which the caller can only evaluate values (and,
// for step_search_fg, derivatives) at the points it is told to evaluate:
//
//   step_search_f   values only: safeguarded parabolic fits and geometric
//                   bisection;
//   step_search_fg  values and derivatives: safeguarded cubic or parabolic
//                   fits and bisection.
//
// The caller sees a shifted function. With mu = 1.0e-4 it passes
//   FTRY = phi(alpha) - phi(0) - mu alpha phi'(0)     (ftry)
//   GTRY = phi'(alpha) - mu phi'(0)                   (gtry, fg only)
// so that fbest starts at 0, g0 = 0.9999 phi'(0) is the derivative of the
// shifted function at 0, and targtg = (1.0e-4 - eta) phi'(0) > 0 bounds the
// shifted slope that counts as sufficiently reduced.
//
// Reverse communication: the search is a loop over trial points run by the
// caller.
//
//   first = true; fbest = 0; (gbest = g0;) alfa = initial step;
//   for (;;) {
//     step_search_f(first, done, imprvd, ..., ftry, ..., alfa, alfbst, fbest, state);
//     if (imprvd) keep the data of the point evaluated last: it is the new best;
//     if (done) break;
//     evaluate phi at alfa and set ftry (and gtry);
//   }
//   // the result is alfbst, with fbest (and gbest); the exit code is `inform`.
//
// All step quantities inside a search are offsets from the best point so far,
// alfbst: the trial point is alfa = alfbst + xtry, the interval of
// uncertainty is [alfbst + a, alfbst + b] with a <= 0 <= b, and the points w
// (and, for step_search_f, v) are held as offsets w_step, v_step with their
// function values fw, fv (and derivative gw). Every memory between calls
// lives in the caller's step_search_state and in the in/out arguments; a
// search lives from the call with `first` true to the call that returns
// `done` true.
//
// Exit codes (`inform`, set when `done` is true), tested in this order:
//   8  no step is possible: on the first call alfmax <= tiny_step or g0 >= 0;
//      no evaluation was asked for and alfbst = 0
//   5  (step_search_f only) the whole interval of uncertainty lies below
//      min_step
//   1  an acceptable step inside (0, alfmax)
//   2  an acceptable step at alfmax
//   3  the best point improves on the start but the acceptance test was not
//      met (interval exhausted, evaluation limit or flat function)
//   7  the evaluation limit was reached without any improvement
//   4  no improvement, and the admissible interval was shorter than tolabs
//      from the start (cramped)
//   6  no improvement, and the interval shrank to the tolerance
// Codes 4 to 8 leave alfbst = 0. The searches write nothing and report
// nothing else; the one argument they change besides their outputs is
// tolabs, which is cut tenfold (in the caller's variable) while no trial has
// improved and the interval has collapsed.
#pragma once

namespace zol {

// Exit codes of the step searches (see the table above).
enum step_search_exit : int {
  step_acceptable = 1,         // acceptable step inside (0, alfmax)
  step_acceptable_at_max = 2,  // acceptable step at alfmax
  step_improved_only = 3,      // improvement, acceptance test not met
  step_cramped = 4,            // no improvement; interval too short from the start
  step_below_min_step = 5,     // no improvement; interval below min_step (values only)
  step_no_improvement = 6,     // no improvement; interval shrank to the tolerance
  step_eval_limit = 7,         // no improvement within the evaluation limit
  step_not_possible = 8,       // no descent, or no room: nothing evaluated
};

// Memory of a step search between its calls, one record per search in use.
// Fields in their documented order; step_search_f uses every field but gw,
// step_search_fg uses every field but f_at_a, fv, v_step and v_set. The
// record is dead once a search returns done and is set afresh by the next
// call with `first` true.
struct step_search_state {
  int nsamea = 0;               // calls since a was last changed
  int nsameb = 0;               // calls since b was last changed
  double a = 0.0;               // lower end of the interval, offset from alfbst (<= 0)
  double b = 0.0;               // upper end, offset from alfbst (>= 0)
  double f_at_a = 0.0;          // shifted function value at a (step_search_f)
  double extrap_factor = 0.0;   // expansion factor of extrapolation; damping of interpolation
  double fv = 0.0;              // function value at v (step_search_f)
  double fw = 0.0;              // function value at w
  double gw = 0.0;              // derivative at w (step_search_fg)
  double interval_slack = 0.0;  // tolabs + tolrel alfmax, added to b until bracketed
  double xtry = 0.0;            // offset of the current trial point from alfbst
  double v_step = 0.0;          // offset of v from alfbst (step_search_f)
  double w_step = 0.0;          // offset of w from alfbst
  bool braktd = false;          // the minimum is bracketed
  bool cramp = false;           // alfmax <= tolabs at the start: admissible interval too short
  bool extrap = false;          // the points are configured for an extrapolation
  bool moved = false;           // some trial point has improved on the start
  bool v_set = false;           // v is defined (step_search_f)
  bool w_set = false;           // w is defined
};

// One call of the values-only search.
//   first      in/out  true on the first call of a search; set false
//   done       out     the search has finished; inform holds the exit code
//   imprvd     out     the point evaluated last is the new best point
//   inform     out     exit code, set when done
//   max_evals  in      largest number of evaluations
//   numf       out     evaluations so far
//   alfmax     in      largest admissible step (may be lowered between calls)
//   min_step   in      the search gives up (code 5) when the whole interval
//                      lies below this step
//   epsaf      in      absolute precision of the function values
//   g0         in      derivative of the shifted function at 0
//   targtg     in      target for the shifted derivative
//   ftry       in      shifted function value at the last alfa
//   tolabs     in/out  absolute step tolerance (cut tenfold by the search
//                      while nothing has improved)
//   tolrel     in      relative step tolerance
//   tiny_step  in      smallest meaningful step
//   alfa       in/out  first call: the initial trial step; out: the next
//                      trial step (the last one evaluated once done)
//   alfbst     out     best step so far
//   fbest      in/out  shifted value at alfbst; 0 before the first call
//   state      in/out  the search's memory
void step_search_f(bool& first, bool& done, bool& imprvd, int& inform, int max_evals, int& numf,
                   double alfmax, double min_step, double epsaf, double g0, double targtg,
                   double ftry, double& tolabs, double tolrel, double tiny_step, double& alfa,
                   double& alfbst, double& fbest, step_search_state& state);

// One call of the search with values and derivatives. Arguments as for
// step_search_f, without min_step (so never code 5), with
//   gtry   in      shifted derivative at the last alfa
//   gbest  in/out  shifted derivative at alfbst; g0 before the first call
void step_search_fg(bool& first, bool& done, bool& imprvd, int& inform, int max_evals, int& numf,
                    double alfmax, double epsaf, double g0, double targtg, double ftry,
                    double gtry, double& tolabs, double tolrel, double tiny_step, double& alfa,
                    double& alfbst, double& fbest, double& gbest, step_search_state& state);

}  // namespace zol
