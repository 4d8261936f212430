// The QR kernels and rotation sequences side by side with LAPACK's
// unblocked routines (dgeqr2, dorm2r, dgeqpf, dlasr), all on the same
// reference BLAS; and the triangle kernels that the QP solver's working-set
// updates spend their time in, against the plain column-by-column loop
// that gives the same bits. Each pair works on the same random matrix; the
// copy of the input made in every iteration is the same for both sides.
//
//   bench/linalg_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numlib/linalg/qr.hpp"
#include "numlib/linalg/rotations.hpp"
#include "tests/linalg/column_by_column.hpp"
#include "tests/linalg/dense.hpp"

extern "C" {
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             int* info);
void dorm2r_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info, std::size_t side_len, std::size_t trans_len);
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, int* info);
void dlasr_(const char* side, const char* pivot, const char* direct, const int* m, const int* n,
            const double* c, const double* s, double* a, const int* lda, std::size_t side_len,
            std::size_t pivot_len, std::size_t direct_len);
}

namespace {

std::vector<double> random_matrix(int m, int n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(m) * n);
  for (double& x : a) x = dist(gen);
  return a;
}

// ---------------------------------------------------------------------------
// QR factorisation without interchanges

void BM_qr_factor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = random_matrix(n, n, 1);
  std::vector<double> a(a0.size()), zeta(n);
  for (auto _ : state) {
    a = a0;
    int ifail = 0;
    zol::qr_factor(zol::matrix_view(a.data(), n, n, n), zol::vector_view(zeta.data(), n), ifail);
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_dgeqr2(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = random_matrix(n, n, 1);
  std::vector<double> a(a0.size()), tau(n), work(n);
  for (auto _ : state) {
    a = a0;
    int info = 0;
    dgeqr2_(&n, &n, a.data(), &n, tau.data(), work.data(), &info);
    benchmark::DoNotOptimize(a.data());
  }
}

// ---------------------------------------------------------------------------
// Q' B for an n x n factor and n right-hand columns

void BM_qr_apply(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n, n, 2), zeta(n), work(n);
  int ifail = 0;
  zol::qr_factor(zol::matrix_view(a.data(), n, n, n), zol::vector_view(zeta.data(), n), ifail);
  const std::vector<double> b0 = random_matrix(n, n, 3);
  std::vector<double> b(b0.size());
  for (auto _ : state) {
    b = b0;
    zol::qr_apply("T", "S", zol::matrix_view(a.data(), n, n, n),
                  zol::const_vector_view(zeta.data(), n), zol::matrix_view(b.data(), n, n, n),
                  zol::vector_view(work.data(), n), ifail);
    benchmark::DoNotOptimize(b.data());
  }
}

void BM_dorm2r(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n, n, 2), tau(n), work(n);
  int info = 0;
  dgeqr2_(&n, &n, a.data(), &n, tau.data(), work.data(), &info);
  const std::vector<double> b0 = random_matrix(n, n, 3);
  std::vector<double> b(b0.size());
  for (auto _ : state) {
    b = b0;
    dorm2r_("L", "T", &n, &n, &n, a.data(), &n, tau.data(), b.data(), &n, work.data(), &info, 1,
            1);
    benchmark::DoNotOptimize(b.data());
  }
}

// ---------------------------------------------------------------------------
// QR factorisation with column interchanges by column norms

void BM_qr_pivoted(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = random_matrix(n, n, 4);
  std::vector<double> a(a0.size()), zeta(n), work(2 * static_cast<std::size_t>(n));
  std::vector<int> perm(n);
  for (auto _ : state) {
    a = a0;
    int ifail = 0;
    zol::qr_pivoted("C", zol::matrix_view(a.data(), n, n, n), zol::vector_view(zeta.data(), n),
                    zol::int_vector_view(perm.data(), n), zol::vector_view(work.data(), 2 * n),
                    ifail);
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_dgeqpf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = random_matrix(n, n, 4);
  std::vector<double> a(a0.size()), tau(n), work(3 * static_cast<std::size_t>(n));
  std::vector<int> jpvt(n);
  for (auto _ : state) {
    a = a0;
    std::fill(jpvt.begin(), jpvt.end(), 0);
    int info = 0;
    dgeqpf_(&n, &n, a.data(), &n, jpvt.data(), tau.data(), work.data(), &info);
    benchmark::DoNotOptimize(a.data());
  }
}

// ---------------------------------------------------------------------------
// The full sequence of 499 adjacent rotations (planes (k, k + 1)) on a
// 500 x 500 matrix, from the left and from the right.

constexpr int rot_n = 500;

struct rotation_data {
  std::vector<double> a0 = random_matrix(rot_n, rot_n, 5);
  std::vector<double> c, s;
  rotation_data() {
    std::mt19937_64 gen(6);
    std::uniform_real_distribution<double> dist(-3.0, 3.0);
    for (int k = 0; k < rot_n; ++k) {
      const double theta = dist(gen);
      c.push_back(std::cos(theta));
      s.push_back(std::sin(theta));
    }
  }
};

void BM_rotation_seq_apply(benchmark::State& state) {
  const bool left = state.range(0) == 0;
  const rotation_data d;
  std::vector<double> a = d.a0;
  for (auto _ : state) {
    zol::rotation_seq_apply(left ? "L" : "R", "V", "F", 1, rot_n,
                            zol::const_vector_view(d.c.data(), rot_n),
                            zol::const_vector_view(d.s.data(), rot_n),
                            zol::matrix_view(a.data(), rot_n, rot_n, rot_n));
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_dlasr(benchmark::State& state) {
  const bool left = state.range(0) == 0;
  const rotation_data d;
  std::vector<double> a = d.a0;
  for (auto _ : state) {
    dlasr_(left ? "L" : "R", "V", "F", &rot_n, &rot_n, d.c.data(), d.s.data(), a.data(), &rot_n,
           1, 1, 1);
    benchmark::DoNotOptimize(a.data());
  }
}

// The same on the columns beyond a spike's block: n - 1 rotations in the
// planes (k, n), from the left ("Bottom" pivot).

void BM_rotation_seq_apply_bottom(benchmark::State& state) {
  const rotation_data d;
  std::vector<double> a = d.a0;
  for (auto _ : state) {
    zol::rotation_seq_apply("L", "B", "F", 1, rot_n, zol::const_vector_view(d.c.data(), rot_n),
                            zol::const_vector_view(d.s.data(), rot_n),
                            zol::matrix_view(a.data(), rot_n, rot_n, rot_n));
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_dlasr_bottom(benchmark::State& state) {
  const rotation_data d;
  std::vector<double> a = d.a0;
  for (auto _ : state) {
    dlasr_("L", "B", "F", &rot_n, &rot_n, d.c.data(), d.s.data(), a.data(), &rot_n, 1, 1, 1);
    benchmark::DoNotOptimize(a.data());
  }
}

// ---------------------------------------------------------------------------
// The working-set updates of the QP solver: on an n x n upper triangle with
// the block 1 .. k2 (k2 = n: the whole triangle, as a one-term update of
// the factor makes it; k2 = n / 2: half the columns beyond the block, as
// an interchange of columns does),
//   spike:   tri_to_spiked then spiked_to_tri, both "L" (rotations in the
//            planes (k, k2) make row k2 a spike and remove it again);
//   hessen.: tri_to_hess "R" then hess_to_tri "L" (rotations from the
//            right make a Hessenberg block, restored from the left).
// Ours against the same with the "L" routines as plain column-by-column
// loops (the same bits; the "R" routine is ours on both sides).

struct update_data {
  int n;
  int k2;
  zol::test::dense a0;
  std::vector<double> c0, s0;
  explicit update_data(const benchmark::State& state)
      : n(static_cast<int>(state.range(0))),
        k2(state.range(1) == 0 ? n : n / 2),
        a0(zol::test::random_upper(n, 7)) {
    std::mt19937_64 gen(8);
    std::uniform_real_distribution<double> dist(-3.0, 3.0);
    for (int k = 0; k < n; ++k) {
      const double theta = dist(gen);
      c0.push_back(std::cos(theta));
      s0.push_back(std::sin(theta));
    }
  }
};

zol::vector_view view_of(std::vector<double>& v) {
  return {v.data(), static_cast<int>(v.size())};
}

// Times `update` (called with the data, c, s and a) on a fresh copy of the
// triangle and of the rotations each time.
template <typename Update>
void time_update(benchmark::State& state, Update update) {
  const update_data d(state);
  zol::test::dense a = d.a0;
  std::vector<double> c, s;
  for (auto _ : state) {
    a = d.a0;
    c = d.c0;
    s = d.s0;
    update(d, c, s, a);
    benchmark::DoNotOptimize(a.data.data());
  }
}

void BM_spike_pair(benchmark::State& state) {
  time_update(state, [](const update_data& d, std::vector<double>& c, std::vector<double>& s,
                        zol::test::dense& a) {
    zol::tri_to_spiked("L", 1, d.k2, view_of(c), view_of(s), a.view());
    zol::spiked_to_tri("L", 1, d.k2, view_of(c), view_of(s), a.view());
  });
}

void BM_spike_pair_column_by_column(benchmark::State& state) {
  time_update(state, [](const update_data& d, std::vector<double>& c, std::vector<double>& s,
                        zol::test::dense& a) {
    zol::test::column_by_column::tri_to_spiked(1, d.k2, c, s, a);
    zol::test::column_by_column::spiked_to_tri(1, d.k2, c, s, a);
  });
}

void BM_hess_pair(benchmark::State& state) {
  time_update(state, [](const update_data& d, std::vector<double>& c, std::vector<double>& s,
                        zol::test::dense& a) {
    zol::tri_to_hess("R", 1, d.k2, view_of(c), view_of(s), a.view());
    zol::hess_to_tri("L", 1, d.k2, view_of(c), view_of(s), a.view());
  });
}

void BM_hess_pair_column_by_column(benchmark::State& state) {
  time_update(state, [](const update_data& d, std::vector<double>& c, std::vector<double>& s,
                        zol::test::dense& a) {
    zol::tri_to_hess("R", 1, d.k2, view_of(c), view_of(s), a.view());
    zol::test::column_by_column::hess_to_tri(1, d.k2, c, s, a);
  });
}

// The pair as the QP solver's interchange of two columns j1 < j2 of its
// triangle makes it: tri_to_spiked on the block j1 + 1 .. k2, then
// spiked_to_tri on j1 .. k2, here with j1 = n / 3 and k2 = 2n / 3 (about
// the middle of the interchanges on the 400-coil problem, where the block's
// own columns and those beyond it take equal shares of the work). Both
// steps are orthogonal, so they go on the same triangle over and over, as
// the solver's triangle stays in the cache between its iterations.
template <typename Steps>
void time_interchange(benchmark::State& state, Steps steps) {
  const update_data d(state);
  const int j1 = d.n / 3;
  const int k2 = 2 * d.n / 3;
  zol::test::dense a = d.a0;
  std::vector<double> c, s;
  for (auto _ : state) {
    c = d.c0;
    s = d.s0;
    steps(j1, k2, c, s, a);
    benchmark::DoNotOptimize(a.data.data());
  }
}

void BM_interchange(benchmark::State& state) {
  time_interchange(state, [](int j1, int k2, std::vector<double>& c, std::vector<double>& s,
                             zol::test::dense& a) {
    zol::tri_to_spiked("L", j1 + 1, k2, view_of(c), view_of(s), a.view());
    zol::spiked_to_tri("L", j1, k2, view_of(c), view_of(s), a.view());
  });
}

void BM_interchange_column_by_column(benchmark::State& state) {
  time_interchange(state, [](int j1, int k2, std::vector<double>& c, std::vector<double>& s,
                             zol::test::dense& a) {
    zol::test::column_by_column::tri_to_spiked(j1 + 1, k2, c, s, a);
    zol::test::column_by_column::spiked_to_tri(j1, k2, c, s, a);
  });
}

// The fastest of the repetitions (--benchmark_repetitions=N) is the figure
// least disturbed by other load on the machine.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void common(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int n : {50, 100, 200, 400, 800}) b->Arg(n);
  common(b);
}

void sides(benchmark::internal::Benchmark* b) {
  b->ArgName("right")->Arg(0)->Arg(1);
  common(b);
}

void interchanges(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "half"});
  for (const int n : {100, 200, 400}) b->Args({n, 0});
  common(b);
}

void updates(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "half"});
  for (const int n : {100, 200, 400})
    for (const int half : {0, 1}) b->Args({n, half});
  common(b);
}

}  // namespace

BENCHMARK(BM_qr_factor)->Apply(sizes);
BENCHMARK(BM_dgeqr2)->Apply(sizes);
BENCHMARK(BM_qr_apply)->Apply(sizes);
BENCHMARK(BM_dorm2r)->Apply(sizes);
BENCHMARK(BM_qr_pivoted)->Apply(sizes);
BENCHMARK(BM_dgeqpf)->Apply(sizes);
BENCHMARK(BM_rotation_seq_apply)->Apply(sides);
BENCHMARK(BM_dlasr)->Apply(sides);
BENCHMARK(BM_rotation_seq_apply_bottom)->Apply(common);
BENCHMARK(BM_dlasr_bottom)->Apply(common);
BENCHMARK(BM_spike_pair)->Apply(updates);
BENCHMARK(BM_spike_pair_column_by_column)->Apply(updates);
BENCHMARK(BM_hess_pair)->Apply(updates);
BENCHMARK(BM_hess_pair_column_by_column)->Apply(updates);
BENCHMARK(BM_interchange)->Apply(interchanges);
BENCHMARK(BM_interchange_column_by_column)->Apply(interchanges);

BENCHMARK_MAIN();
