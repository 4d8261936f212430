// The allocation gate of zol_nlp_sol and its SQP core.

#include "numlib/nlp/gated_array.hpp"

#include <utility>

#include "numlib/nlp/nlp_sol_internal.hpp"

namespace zol::nlp_internal {
namespace {
alloc_gate& the_alloc_gate() {
  static alloc_gate gate;
  return gate;
}
}  // namespace

scoped_alloc_gate::scoped_alloc_gate(alloc_gate gate) { the_alloc_gate() = std::move(gate); }
scoped_alloc_gate::~scoped_alloc_gate() { the_alloc_gate() = nullptr; }

bool alloc_permitted(long long elements) {
  const alloc_gate& gate = the_alloc_gate();
  return !gate || gate(elements);
}

}  // namespace zol::nlp_internal
