// tavorin3: chooses the currents of the correction coils that best cancel a
// field error (harmonics and normal field) within a bound on every current.
//   usage: tavorin3 ext   (reads tavorin3.inp<ext>, bmns<ext>, bdotn<ext>)
#include "numlib/services/stop.hpp"
#include "programs/tavorin3_problem.hpp"

int main(int argc, char** argv) {
  return zol::run_program("tavorin3", [&] { zol::run_tavorin3(argc, argv); });
}
