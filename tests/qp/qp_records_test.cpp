// Records shared by the solvers: the labels of the constraint states.

#include "numlib/qp/qp_records.hpp"

#include <gtest/gtest.h>

namespace zol {
namespace {

TEST(IstateLabels, EveryCodeHasItsTwoCharacterLabel) {
  const struct {
    int code;
    const char* label;
  } cases[] = {{istate_below_lower, "--"}, {istate_above_upper, "++"}, {istate_free, "FR"},
               {istate_at_lower, "LL"},    {istate_at_upper, "UL"},    {istate_equality, "EQ"},
               {istate_temp_fixed, "TF"}};
  for (const auto& c : cases) EXPECT_EQ(istate_label(c.code), c.label) << "code " << c.code;
}

}  // namespace
}  // namespace zol
