// Tests of the residual sums that the programs' objectives keep between
// evaluations: every evaluation, whatever came before it, gives the bits of
// the plain row-by-row sum in coil order, and the objectives built on them
// give the bits of a fresh objective at the same currents.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "programs/objective.hpp"
#include "programs/svddata.hpp"

namespace zol {
namespace {

std::vector<double> random_values(std::mt19937_64& rng, int count) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(count));
  for (double& e : v) e = u(rng);
  return v;
}

real_matrix random_table(std::mt19937_64& rng, int rows, int cols) {
  real_matrix a;
  a.allocate(rows, cols);
  a.elements = random_values(rng, rows * cols);
  return a;
}

// r(k) = ((0 + a(k,1) x(1)) + a(k,2) x(2)) + ... - target(k): the definition,
// one row at a time.
std::vector<double> row_by_row(const real_matrix& a, const std::vector<double>& x,
                               const std::vector<double>& target) {
  const const_matrix_view av = a.view();
  std::vector<double> r(target.size());
  for (int k = 1; k <= a.rows; ++k) {
    double sum = 0.0;
    for (int j = 1; j <= static_cast<int>(x.size()); ++j) sum += av(k, j) * x[j - 1];
    r[k - 1] = sum - target[k - 1];
  }
  return r;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Element by element, bit for bit; `what` names the case in the failure.
void expect_same_bits(const std::vector<double>& expected, const std::vector<double>& actual,
                      const std::string& what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(bits(expected[k]), bits(actual[k]))
        << what << ", element " << k + 1 << ": " << expected[k] << " against " << actual[k];
  }
}

// One move of the currents between two evaluations.
struct move {
  std::string name;
  std::function<void(std::vector<double>&, std::mt19937_64&)> apply;
};

// The moves a solve makes (a difference step on one current, the step from
// one difference point to the next, a line-search step on every current, a
// repeated point) and the edge cases of the bit-for-bit comparison.
std::vector<move> moves() {
  auto pick = [](std::mt19937_64& rng, int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  return {
      {"one random coil",
       [pick](std::vector<double>& x, std::mt19937_64& rng) {
         x[pick(rng, static_cast<int>(x.size()))] += 0.25;
       }},
      {"the first coil", [](std::vector<double>& x, std::mt19937_64&) { x.front() -= 0.5; }},
      {"the last coil", [](std::vector<double>& x, std::mt19937_64&) { x.back() *= -0.75; }},
      {"the last bit of one coil",
       [pick](std::vector<double>& x, std::mt19937_64& rng) {
         double& e = x[pick(rng, static_cast<int>(x.size()))];
         e = std::nextafter(e, 2.0);
       }},
      {"two neighbouring coils",
       [pick](std::vector<double>& x, std::mt19937_64& rng) {
         const int j = pick(rng, static_cast<int>(x.size()));
         x[j] += 0.125;
         if (j + 1 < static_cast<int>(x.size())) x[j + 1] -= 0.125;
       }},
      {"a random set of coils",
       [pick](std::vector<double>& x, std::mt19937_64& rng) {
         for (int t = 0; t < 3; ++t) x[pick(rng, static_cast<int>(x.size()))] *= 0.5;
       }},
      {"every coil",
       [](std::vector<double>& x, std::mt19937_64& rng) {
         const std::vector<double> step = random_values(rng, static_cast<int>(x.size()));
         for (std::size_t j = 0; j < x.size(); ++j) x[j] += 0.1 * step[j];
       }},
      {"nothing (a repeated point)", [](std::vector<double>&, std::mt19937_64&) {}},
      {"zero to negative zero on one coil",
       [pick](std::vector<double>& x, std::mt19937_64& rng) {
         double& e = x[pick(rng, static_cast<int>(x.size()))];
         e = std::signbit(e) ? 0.0 : -0.0;
       }},
  };
}

// Extents of the coil table: coil counts on both sides of the groups of
// four, with and without rows.
struct extents {
  int rows;
  int coils;
};

const extents table_extents[] = {{0, 5},  {1, 1},  {3, 2},  {7, 3},  {5, 4},  {6, 5},
                                 {9, 7},  {4, 8},  {11, 9}, {8, 12}, {13, 13}, {33, 17},
                                 {40, 30}};

TEST(residual_sums_test, every_evaluation_of_a_sequence_has_the_bits_of_the_plain_sum) {
  const std::vector<move> all_moves = moves();
  for (const extents e : table_extents) {
    std::mt19937_64 rng(1000 + 31 * e.rows + e.coils);
    const real_matrix a = random_table(rng, e.rows, e.coils);
    const std::vector<double> target = random_values(rng, e.rows);
    std::vector<double> x = random_values(rng, e.coils);
    // A zero and a negative zero among the currents.
    x[0] = 0.0;
    x[static_cast<std::size_t>(e.coils - 1)] = -0.0;

    residual_sums kept;
    std::vector<double> r(static_cast<std::size_t>(e.rows));
    for (int step = 0; step < 200; ++step) {
      const move& mv = all_moves[step < static_cast<int>(all_moves.size())
                                     ? step
                                     : std::uniform_int_distribution<std::size_t>(
                                           0, all_moves.size() - 1)(rng)];
      if (step > 0) mv.apply(x, rng);
      kept.evaluate(a.view(), view(x), view(target), view(r));
      const std::string what = std::to_string(e.rows) + " x " + std::to_string(e.coils) +
                               ", step " + std::to_string(step) + " (" + mv.name + ")";
      expect_same_bits(row_by_row(a, x, target), r, what);
    }
  }
}

TEST(residual_sums_test, a_solver_like_run_of_difference_points_has_the_bits_of_the_plain_sum) {
  // x, then x + h e_j and x + 2h e_j for every coil j in turn (the central
  // differences; the forward ones are the first of each pair), then a step
  // on every coil, twice over.
  for (const int coils : {6, 9, 16}) {
    std::mt19937_64 rng(77 + coils);
    const real_matrix a = random_table(rng, 10, coils);
    const std::vector<double> target = random_values(rng, 10);
    std::vector<double> x = random_values(rng, coils);
    residual_sums kept;
    std::vector<double> r(10);
    auto check = [&](const std::vector<double>& at, const std::string& what) {
      kept.evaluate(a.view(), view(at), view(target), view(r));
      expect_same_bits(row_by_row(a, at, target), r,
                       what + ", " + std::to_string(coils) + " coils");
    };
    for (int iteration = 0; iteration < 2; ++iteration) {
      check(x, "the point");
      for (int j = 0; j < coils; ++j) {
        std::vector<double> y = x;
        y[j] = x[j] + 1e-6;
        check(y, "x + h e_" + std::to_string(j + 1));
        y[j] = x[j] + 2e-6;
        check(y, "x + 2h e_" + std::to_string(j + 1));
      }
      const std::vector<double> step = random_values(rng, coils);
      for (int j = 0; j < coils; ++j) x[j] += 0.01 * step[j];
    }
  }
}

TEST(residual_sums_test, another_table_starts_from_scratch) {
  // Two problems' tables evaluated in turn through one object, at the same
  // currents: a table of the same extents elsewhere in memory, and tables
  // of other extents (a new problem read into the data).
  std::mt19937_64 rng(5);
  const std::vector<double> x = random_values(rng, 9);
  const real_matrix a = random_table(rng, 6, 9);
  const real_matrix b = random_table(rng, 6, 9);
  const real_matrix wider = random_table(rng, 6, 12);
  const real_matrix taller = random_table(rng, 8, 9);
  const std::vector<double> target6 = random_values(rng, 6);
  const std::vector<double> target8 = random_values(rng, 8);
  std::vector<double> x12 = x;
  x12.resize(12, 0.5);

  residual_sums kept;
  std::vector<double> r6(6);
  std::vector<double> r8(8);
  for (int round = 0; round < 2; ++round) {
    kept.evaluate(a.view(), view(x), view(target6), view(r6));
    expect_same_bits(row_by_row(a, x, target6), r6, "table a");
    kept.evaluate(b.view(), view(x), view(target6), view(r6));
    expect_same_bits(row_by_row(b, x, target6), r6, "table b, the same extents");
    kept.evaluate(wider.view(), view(x12), view(target6), view(r6));
    expect_same_bits(row_by_row(wider, x12, target6), r6, "more coils");
    kept.evaluate(taller.view(), view(x), view(target8), view(r8));
    expect_same_bits(row_by_row(taller, x, target8), r8, "more rows");
  }
}

TEST(residual_sums_test, a_restart_forgets_a_table_changed_in_place) {
  std::mt19937_64 rng(9);
  real_matrix a = random_table(rng, 5, 10);
  const std::vector<double> target = random_values(rng, 5);
  std::vector<double> x = random_values(rng, 10);
  residual_sums kept;
  std::vector<double> r(5);
  kept.evaluate(a.view(), view(x), view(target), view(r));
  const std::vector<double> other = random_values(rng, 50);
  std::copy(other.begin(), other.end(), a.elements.begin());  // the same storage
  kept.restart();
  x[9] += 1.0;  // a change in the last group only: without the restart the
                // sums of the first eight coils would be the old table's
  kept.evaluate(a.view(), view(x), view(target), view(r));
  expect_same_bits(row_by_row(a, x, target), r, "after the restart");
}

// A tavorin3 problem with random tables: n_bmns harmonic entries and
// n_bdotn normal-field points.
svddata coil_problem(std::mt19937_64& rng, int n_bmns, int n_bdotn, int n_coils) {
  svddata d;
  d.n_bmns = n_bmns;
  d.n_coils = n_coils;
  d.bmns_coils = random_table(rng, n_bmns, n_coils);
  d.bmns_target = random_values(rng, n_bmns);
  d.bmns_resid.assign(static_cast<std::size_t>(n_bmns), 0.0);
  d.wm = random_values(rng, n_bmns);
  d.bdotn_coils = random_table(rng, n_bdotn, n_coils);
  d.bdotn_target = random_values(rng, n_bdotn);
  d.bdotn_resid.assign(static_cast<std::size_t>(n_bdotn), 0.0);
  d.w_bmns = 1.5;
  d.w_bmax = n_bdotn > 0 ? 0.25 : 0.0;
  d.w_bdotn = 0.75;
  return d;
}

// Everything an objective call leaves: its value, the figures in the data
// and the gradient.
struct evaluation {
  std::vector<double> values;
};

evaluation tavorin3_evaluation(const obj_fun& objective, const svddata& d,
                               std::int32_t first_call, const std::vector<double>& x) {
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  objective(first_call, view(x), stop_flag, obj_f);
  evaluation e{{obj_f, d.bmns_resid2, d.bdotn_resid2, d.bdotn_max}};
  e.values.insert(e.values.end(), d.bmns_resid.begin(), d.bmns_resid.end());
  e.values.insert(e.values.end(), d.bdotn_resid.begin(), d.bdotn_resid.end());
  return e;
}

evaluation harmonic_evaluation(const harmonic_obj_fun& objective, const svddata& d,
                               std::int32_t first_call, const std::vector<double>& x,
                               bool gradient) {
  std::int32_t stop_flag = 0;
  double obj_f = 0.0;
  std::vector<double> grad(x.size(), -1.0);
  vector_view grad_view = view(grad);
  objective(first_call, view(x), stop_flag, obj_f, gradient ? &grad_view : nullptr);
  evaluation e{{obj_f}};
  e.values.insert(e.values.end(), d.bmns_resid.begin(), d.bmns_resid.end());
  e.values.insert(e.values.end(), grad.begin(), grad.end());
  return e;
}

TEST(programs_objective_test, a_kept_objective_gives_the_bits_of_a_fresh_one) {
  // One objective object through a sequence of points, against a fresh
  // object (nothing kept) at each point: tavorin3's, with and without
  // normal-field points, and the harmonic one with and without the
  // gradient.
  const std::vector<move> all_moves = moves();
  for (const int n_coils : {7, 12, 21}) {
    for (const int n_bdotn : {0, 13}) {
      std::mt19937_64 rng(300 + n_coils + n_bdotn);
      svddata d = coil_problem(rng, 20, n_bdotn, n_coils);
      std::vector<double> x = random_values(rng, n_coils);
      const obj_fun kept3{d};
      const harmonic_obj_fun kept2{d, true};
      for (int step = 0; step < 60; ++step) {
        const move& mv = all_moves[static_cast<std::size_t>(step) % all_moves.size()];
        if (step > 0) mv.apply(x, rng);
        const std::int32_t first_call = step == 0 ? 1 : 0;
        const std::string what = std::to_string(n_coils) + " coils, " +
                                 std::to_string(n_bdotn) + " points, step " +
                                 std::to_string(step) + " (" + mv.name + ")";
        const evaluation got3 = tavorin3_evaluation(kept3, d, first_call, x);
        const evaluation fresh3 = tavorin3_evaluation(obj_fun{d}, d, 1, x);
        expect_same_bits(fresh3.values, got3.values, "tavorin3, " + what);
        const bool gradient = step % 3 != 0;
        const evaluation got2 = harmonic_evaluation(kept2, d, first_call, x, gradient);
        const evaluation fresh2 = harmonic_evaluation(harmonic_obj_fun{d, true}, d, 1, x, gradient);
        expect_same_bits(fresh2.values, got2.values, "harmonic, " + what);
      }
    }
  }
}

TEST(programs_objective_test, the_first_call_of_a_solve_starts_from_scratch) {
  // The same objective object handed to a second solve of a problem whose
  // tables were read again in place: its first call forgets the old sums.
  std::mt19937_64 rng(11);
  svddata d = coil_problem(rng, 20, 8, 10);
  std::vector<double> x = random_values(rng, 10);
  const obj_fun kept3{d};
  const harmonic_obj_fun kept2{d, false};
  tavorin3_evaluation(kept3, d, 1, x);
  harmonic_evaluation(kept2, d, 1, x, false);

  // New elements in the same storage.
  const std::vector<double> bmns = random_values(rng, 20 * 10);
  const std::vector<double> bdotn = random_values(rng, 8 * 10);
  std::copy(bmns.begin(), bmns.end(), d.bmns_coils.elements.begin());
  std::copy(bdotn.begin(), bdotn.end(), d.bdotn_coils.elements.begin());
  x[9] = 0.5;  // only the last group changes: the old sums would be reused
  const evaluation got3 = tavorin3_evaluation(kept3, d, 1, x);
  expect_same_bits(tavorin3_evaluation(obj_fun{d}, d, 1, x).values, got3.values, "tavorin3");
  const evaluation got2 = harmonic_evaluation(kept2, d, 1, x, false);
  expect_same_bits(harmonic_evaluation(harmonic_obj_fun{d, false}, d, 1, x, false).values,
                   got2.values, "tavorin");
}

}  // namespace
}  // namespace zol
