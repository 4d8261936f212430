// The status table of the SQP core and the partition of its work arrays.

#include "numlib/nlp/nlp_records.hpp"

#include <algorithm>

namespace zol {

const nlp_inform_entry* nlp_inform_find(int status) {
  for (const nlp_inform_entry& e : nlp_inform_table) {
    if (e.status == status) return &e;
  }
  return nullptr;
}

std::string_view nlp_exit_text(int status) {
  const nlp_inform_entry* e = nlp_inform_find(status);
  return e != nullptr ? e->exit_text : std::string_view{};
}

nlp_exit_code nlp_exit_codes(int status) {
  const nlp_inform_entry* e = nlp_inform_find(status);
  if (e == nullptr || e->error_code == 0) return {0, {}};
  return {e->error_code, e->exit_text};
}

factor_dims sqp_factor_dims(int n, int num_lin_con, int num_nlin_con) {
  if (num_lin_con + num_nlin_con == 0) return {1, 1, 1};
  return {std::max(n, std::max(1, std::min(n, num_lin_con))), std::max(1, n), n};
}

namespace {

// Hands out consecutive sub-arrays of a work array: each position is the
// running length plus 1, and the sub-array's length is then added.
class work_cursor {
 public:
  explicit work_cursor(int& used) : used_(used) {}
  int take(int length) {
    const int start = used_ + 1;
    used_ += length;
    return start;
  }

 private:
  int& used_;
};

}  // namespace

void sqp_partition(int n, int num_lin_con, int num_nlin_con, int ntot, int& int_work_len,
                   int& real_work_len, qp_work_locs& qp_locs, nlp_work_locs& nlp_locs, int ldt,
                   int ldzy, int ncolt) {
  const int l = num_lin_con + num_nlin_con;
  const int t_len = l > 0 ? ldt * ncolt : 0;
  const int zy_len = l > 0 ? ldzy * ldzy : 0;
  const int aqp_len = num_nlin_con > 0 ? n * l : 0;

  work_cursor ints(int_work_len);
  qp_locs(1) = ints.take(n);
  nlp_locs(1) = ints.take(n);
  nlp_locs(24) = ints.take(num_nlin_con);
  nlp_locs(2) = ints.take(ntot);

  work_cursor reals(real_work_len);
  nlp_locs(25) = reals.take(n);
  nlp_locs(26) = reals.take(n);
  qp_locs(2) = reals.take(l);  // norms of the linear constraint rows
  qp_locs(8) = reals.take(n);
  qp_locs(9) = reals.take(n);
  qp_locs(10) = reals.take(n);
  qp_locs(11) = reals.take(t_len);   // factor T of the working set
  qp_locs(12) = reals.take(zy_len);  // factor ZY of the working set
  qp_locs(3) = reals.take(l);
  for (int k = 4; k <= 7; ++k) qp_locs(k) = reals.take(n);
  qp_locs(13) = reals.take(ntot);  // scaled feasibility tolerances
  qp_locs(14) = reals.take(ntot);
  qp_locs(15) = reals.take(ntot);
  nlp_locs(3) = reals.take(aqp_len);  // constraint matrix of the QP subproblem
  nlp_locs(4) = reals.take(l);
  nlp_locs(5) = reals.take(ntot);
  nlp_locs(6) = reals.take(ntot);
  nlp_locs(7) = reals.take(n);
  nlp_locs(8) = reals.take(n);
  nlp_locs(10) = reals.take(ntot);
  nlp_locs(11) = reals.take(n);
  nlp_locs(12) = reals.take(ntot);
  for (int k = 13; k <= 23; ++k) nlp_locs(k) = reals.take(num_nlin_con);  // 16: nlin_mult
  nlp_locs(27) = reals.take(n * num_nlin_con);
  nlp_locs(28) = reals.take(n);
}

}  // namespace zol
