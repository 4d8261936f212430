// qp_solve on bounded least-squares problems of 50 to 400 variables: the
// QP iterations a solve takes and the time per iteration. Each iteration
// adds or deletes one constraint by updating the factors, so the time per
// iteration should grow as n^2 (an update), not as n^3 (a refactorisation).
//
// The problem: minimise 1/2 ||d - R x||^2 with R a random upper triangle
// (unit-size diagonal) and d random, on the box -1 <= x <= 1, from x = 0,
// set up as the SQP driver sets up its feasible-point problem (crash, fixed
// bounds, general rows, onto the working set); optionally with m general
// rows |a_i' x| <= 0.1, which enter the working set and make the updates
// work on the full orthogonal factor. The set-up is not timed.
//
//   bench/qp_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "tests/qp/qp_fixture.hpp"

namespace {

using zol::test::qp_fixture;

void random_bounded_ls(qp_fixture& f, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = f.n;
  f.nrank = n;
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) f.r(i, j) = u(gen) / std::sqrt(static_cast<double>(n));
    f.r(i, i) = f.r(i, i) >= 0.0 ? 1.0 + f.r(i, i) : -1.0 + f.r(i, i);
  }
  for (double& v : f.res_rhs) v = 3.0 * u(gen);
  f.box(-1.0, 1.0);
  for (int i = 1; i <= f.m; ++i) {
    for (int j = 1; j <= n; ++j) f.a(i, j) = u(gen) / std::sqrt(static_cast<double>(n));
    f.row_bounds(i, -0.1, 0.1);
  }
}

void run_solves(benchmark::State& state, int m) {
  const int n = static_cast<int>(state.range(0));
  double qp_iterations = 0.0;
  int iter = 0, rows_active = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qp_fixture f(n, m);
    random_bounded_ls(f, 7);
    f.prepare();
    state.ResumeTiming();
    f.solve();
    state.PauseTiming();
    if (f.inform != 0) state.SkipWithError("the solve did not end optimal");
    iter = f.iter;
    rows_active = f.ws.nactive;
    qp_iterations += f.iter;
    state.ResumeTiming();
  }
  state.counters["itns"] = iter;
  state.counters["rows_active"] = rows_active;
  // Seconds per QP iteration, over the timed solves.
  state.counters["per_itn"] =
      benchmark::Counter(qp_iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The same divided by n^2: about constant when each iteration is an update.
  state.counters["per_itn/n2"] =
      benchmark::Counter(qp_iterations * static_cast<double>(n) * n,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_qp_solve_bounds(benchmark::State& state) { run_solves(state, 0); }
void BM_qp_solve_bounds_and_rows(benchmark::State& state) { run_solves(state, 10); }

BENCHMARK(BM_qp_solve_bounds)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_solve_bounds_and_rows)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
