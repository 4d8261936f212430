// Random numbers for the batteries of problems with known answers:
// splitmix64, the same on every platform, so that a problem depends on its
// seed and index alone.
#pragma once

#include <cmath>
#include <cstdint>

namespace zol::battery {

class rng {
 public:
  explicit rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Uniform over lo .. hi.
  int integer(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(double p) { return uniform() < p; }
  // Standard normal (Box-Muller, the cosine branch only).
  double normal() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  double decades(double lo, double hi) { return std::pow(10.0, uniform(lo, hi)); }

 private:
  std::uint64_t state_;
};

inline std::uint64_t case_seed(std::uint64_t seed, int index) {
  rng mix(seed * 0x2545F4914F6CDD1DULL + static_cast<std::uint64_t>(index));
  mix.next();
  return mix.next();
}

}  // namespace zol::battery
