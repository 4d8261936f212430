// One line about a case of the batteries (bench/convex_battery.hpp) for a
// failure message: the problem, the code, how far f is from f* against the
// accuracy it is held to, and the check's record.
#pragma once

#include <string>

#include "bench/convex_battery.hpp"

namespace zol::battery {

inline std::string about(const problem& p, const run_result& r, const verdict& v) {
  return p.family + ": " + p.description + "\n  code " + std::to_string(r.code) + ", f - f* " +
         std::to_string(v.gap) + " (accuracy " + std::to_string(v.accuracy) + ")" +
         (v.feasible ? "" : ", infeasible: " + v.worst) + "\n  " + r.refusal;
}

}  // namespace zol::battery
