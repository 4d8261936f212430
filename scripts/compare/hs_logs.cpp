// hs_logs: every validation problem through zol_nlp_sol in both derivative
// modes, as the validation runner runs it, with what came of each written
// out in full: the reported code and report, the returned point and
// objective to the last bit (hexadecimal), the evaluation and iteration
// counts, and the solver's whole log. No timing, so that two builds of the
// same solver give the same text exactly when they compute the same bits.
//
// Built by scripts/compare_outputs.sh against each build's libraries.

#include <cstdio>
#include <string>

#include "tests/validation/hs_run.hpp"

using namespace zol::validation;

int main() {
  for (const hs_problem& p : hs_problems()) {
    for (hs_mode mode : {hs_mode::analytic, hs_mode::differences}) {
      const hs_run_result r = hs_run(p, mode);
      std::printf("=== %s %s: code %d, obj_f %a, obj_calls %d, con_calls %d, major %d, minor %d\n",
                  p.name().c_str(), mode_name(mode), r.code, r.obj_f, r.obj_calls, r.con_calls,
                  r.major_iter, r.minor_iter);
      for (std::size_t j = 0; j < r.x.size(); ++j) std::printf("x(%zu) = %a\n", j + 1, r.x[j]);
      for (const std::string& line : r.report) std::printf("report: %s\n", line.c_str());
      std::fputs(r.log.c_str(), stdout);
    }
  }
  return 0;
}
