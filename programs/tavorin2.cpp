// tavorin2 and tavorin: choose the currents of the correction coils that best
// cancel the resonant field harmonics within a bound on every current.
//   usage: tavorin2   (or tavorin; reads nlp.inp and dravik2.inp)
// This one source builds both programs: ZOL_OBJ_DERIV is 1 for tavorin2,
// whose objective supplies its gradient, and 0 for tavorin, whose gradient
// the solver estimates by differences.
#include "numlib/services/stop.hpp"
#include "programs/tavorin2_problem.hpp"

#ifndef ZOL_OBJ_DERIV
#error "ZOL_OBJ_DERIV must be 1 (tavorin2) or 0 (tavorin)"
#endif

namespace {
constexpr bool obj_deriv = ZOL_OBJ_DERIV != 0;
}

int main() {
  return zol::run_program(zol::harmonic_program_name(obj_deriv),
                          [] { zol::run_tavorin2(obj_deriv); });
}
