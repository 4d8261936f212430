// SQP records: the status table and the partition of the work arrays.

#include "numlib/nlp/nlp_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zol {
namespace {

struct partition {
  int int_len = 0;
  int real_len = 0;
  qp_work_locs qp;
  nlp_work_locs nlp;
};

partition partition_of(int n, int num_lin_con, int num_nlin_con, int int_used = 0,
                       int real_used = 0) {
  partition p;
  p.int_len = int_used;
  p.real_len = real_used;
  const factor_dims d = sqp_factor_dims(n, num_lin_con, num_nlin_con);
  sqp_partition(n, num_lin_con, num_nlin_con, n + num_lin_con + num_nlin_con, p.int_len,
                p.real_len, p.qp, p.nlp, d.ldt, d.ldzy, d.ncolt);
  return p;
}

TEST(SqpPartition, ThreeVariablesWithoutConstraints) {
  const partition p = partition_of(3, 0, 0);
  EXPECT_EQ(p.real_len, 60);
  EXPECT_EQ(p.int_len, 9);
  // First and last sub-arrays of both work arrays.
  EXPECT_EQ(p.qp(1), 1);
  EXPECT_EQ(p.nlp(2), 7);
  EXPECT_EQ(p.nlp(25), 1);
  EXPECT_EQ(p.nlp(28), 58);
}

TEST(SqpPartition, StartsBehindWhatIsAlreadyUsed) {
  const partition fresh = partition_of(2, 1, 1);
  const partition later = partition_of(2, 1, 1, 5, 10);
  EXPECT_EQ(later.int_len, fresh.int_len + 5);
  EXPECT_EQ(later.real_len, fresh.real_len + 10);
  EXPECT_EQ(later.qp(1), 6);
  EXPECT_EQ(later.nlp(25), 11);
  EXPECT_EQ(later.nlp(28), fresh.nlp(28) + 10);
}

TEST(SqpPartition, FactorPositionsOfAConstrainedProblem) {
  // n = 2, one linear and one nonlinear row: L = 2, ldt = 2, ncolt = 2,
  // ldzy = 2, so T and ZY take 4 positions each.
  const partition p = partition_of(2, 1, 1);
  EXPECT_EQ(p.qp(2), 5);   // after two n-arrays
  EXPECT_EQ(p.qp(8), 7);   // after L = 2 row norms
  EXPECT_EQ(p.qp(11), 13);
  EXPECT_EQ(p.qp(12), 17);
  EXPECT_EQ(p.qp(3), 21);
  EXPECT_EQ(p.nlp(16) - p.nlp(13), 3);  // entries 13..23 take num_nlin_con each
}

// Every position of a problem with one linear and one nonlinear row, laid
// out by hand from the order of the sub-arrays: n = 2, L = 2, ntot = 4,
// T = ZY = 2 x 2, AQP = n L = 4.
TEST(SqpPartition, EveryPositionOfAConstrainedProblem) {
  const partition p = partition_of(2, 1, 1);
  // Integers: qp 1 (n), nlp 1 (n), nlp 24 (num_nlin_con), nlp 2 (ntot).
  EXPECT_EQ(p.qp(1), 1);
  EXPECT_EQ(p.nlp(1), 3);
  EXPECT_EQ(p.nlp(24), 5);
  EXPECT_EQ(p.nlp(2), 6);
  EXPECT_EQ(p.int_len, 9);

  const struct {
    bool qp;
    int entry;
    int start;
  } reals[] = {
      {false, 25, 1}, {false, 26, 3}, {true, 2, 5},   {true, 8, 7},    {true, 9, 9},
      {true, 10, 11}, {true, 11, 13}, {true, 12, 17}, {true, 3, 21},   {true, 4, 23},
      {true, 5, 25},  {true, 6, 27},  {true, 7, 29},  {true, 13, 31},  {true, 14, 35},
      {true, 15, 39}, {false, 3, 43}, {false, 4, 47}, {false, 5, 49},  {false, 6, 53},
      {false, 7, 57}, {false, 8, 59}, {false, 10, 61}, {false, 11, 65}, {false, 12, 67},
      {false, 13, 71}, {false, 14, 72}, {false, 15, 73}, {false, 16, 74}, {false, 17, 75},
      {false, 18, 76}, {false, 19, 77}, {false, 20, 78}, {false, 21, 79}, {false, 22, 80},
      {false, 23, 81}, {false, 27, 82}, {false, 28, 84},
  };
  for (const auto& r : reals) {
    EXPECT_EQ(r.qp ? p.qp(r.entry) : p.nlp(r.entry), r.start)
        << (r.qp ? "qp_work_locs " : "nlp_work_locs ") << r.entry;
  }
  EXPECT_EQ(p.nlp(9), 0);  // never set
  EXPECT_EQ(p.real_len, 85);
}

// The partition's real length plus the num_lin_con positions of the linear
// constraint values is the work length zol_nlp_sol provides.
TEST(SqpPartition, RealLengthMatchesTheWorkLength) {
  for (int n : {1, 3, 7}) {
    for (int lin : {0, 1, 4, 9}) {
      for (int nlin : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " lin " << lin << " nlin " << nlin);
        long long lwork;
        if (lin == 0 && nlin == 0) {
          lwork = 20 * n;
        } else if (nlin == 0) {
          lwork = 2 * n * n + 20 * n + 11 * lin;
        } else {
          lwork = 2 * n * n + 2 * n * nlin + n * (lin + 20) + 11 * lin + 21 * nlin;
        }
        const partition p = partition_of(n, lin, nlin);
        EXPECT_EQ(p.real_len + lin, lwork);
        EXPECT_EQ(p.int_len, 2 * n + nlin + (n + lin + nlin));
      }
    }
  }
}

TEST(SqpFactorDims, LeadingDimensionsOfTheFactors) {
  const factor_dims none = sqp_factor_dims(5, 0, 0);
  EXPECT_EQ(none.ldt, 1);
  EXPECT_EQ(none.ldzy, 1);
  EXPECT_EQ(none.ncolt, 1);
  const factor_dims lin = sqp_factor_dims(5, 2, 0);
  EXPECT_EQ(lin.ldt, 5);
  EXPECT_EQ(lin.ldzy, 5);
  EXPECT_EQ(lin.ncolt, 5);
}

TEST(NlpExitCodes, EachStatusHasItsCodeAndMessage) {
  const struct {
    int status;
    int code;
    const char* message;
  } cases[] = {
      {-2, 201, "User requested termination in con_fun."},
      {-1, 201, "User requested termination in obj_fun."},
      {0, 0, ""},
      {1, 101, "Optimal solution found, but requested accuracy not achieved."},
      {2, 202, "No feasible point for the linear constraints."},
      {3, 203, "No feasible point for the nonlinear constraints."},
      {4, 102, "Too many major iterations."},
      {5, 320, ""},
      {6, 204, "Current point cannot be improved upon."},
      {7, 205, "Large errors found in the derivatives."},
      {8, 0, ""},
      {-3, 0, ""},
  };
  for (const auto& c : cases) {
    const nlp_exit_code e = nlp_exit_codes(c.status);
    EXPECT_EQ(e.code, c.code) << "status " << c.status;
    EXPECT_EQ(e.message, c.message) << "status " << c.status;
  }
  EXPECT_EQ(nlp_exit_text(0), "Optimal solution found.");
  EXPECT_EQ(nlp_exit_text(5), "");
}

}  // namespace
}  // namespace zol
