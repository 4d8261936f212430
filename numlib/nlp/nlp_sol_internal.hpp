// Inside zol_nlp_sol: what it hands to the SQP core (sqp_solve), and two
// seams that let tests stand in for the core and for the allocation of the
// arrays of the call and of the core. Not part of the callable interface.
#pragma once

#include <functional>

#include "numlib/linalg/views.hpp"
#include "numlib/nlp/zol_nlp.hpp"

namespace zol::nlp_internal {

// The arguments of one call of the SQP core, in the order the core takes
// them. The leading dimensions of a, con_jac and r are those of their views.
struct sqp_call {
  int n = 0;                          // number of variables
  int num_lin_con = 0;                // rows of a (0 when a is absent)
  int num_nlin_con = 0;               // nonlinear constraints
  const_matrix_view a;                // linear constraint matrix (1 x 1 placeholder when absent)
  vector_view bl;                     // lower bounds: variables, linear rows, nonlinear rows (ntot)
  vector_view bu;                     // upper bounds (ntot)
  const con_fun_type* con_fun = nullptr;  // the caller's con_fun, or con_fun_dummy
  const obj_fun_type* obj_fun = nullptr;  // the caller's obj_fun
  int iter = 0;                       // out: major iterations performed
  int_vector_view istate;             // in/out: constraint states (ntot)
  vector_view con_f;                  // constraint values
  matrix_view con_jac;                // constraint Jacobian
  vector_view clamda;                 // in/out: multipliers (ntot)
  double* obj_f = nullptr;            // out: objective at the returned point
  vector_view obj_grad;               // out: objective gradient (n)
  matrix_view r;                      // in/out: Hessian factor (n x n)
  vector_view x;                      // in/out: the variables (n)
  vector_view work;                   // real workspace; its size is lwork
  int inform = 0;                     // in: 1 (the status-code exit's ifail); out: nlp_inform
  bool cold_start = true;             // false: warm start
  bool con_deriv = true;              // con_fun supplies Jacobian elements
  bool obj_deriv = true;              // obj_fun supplies gradient elements
  const nlp_cntrl* control = nullptr; // the checked private copy of the control record
  int minor_iter = 0;                 // out: QP iterations in all
  long long memory_shortfall = 0;     // out: elements the core could not allocate
  int major_iter_lim = 0;             // out: the major iteration limit the core used
};

// A stand-in for the SQP core: called with the assembled arguments in place
// of the core, it sets the outputs and the status.
using sqp_core_stand_in = std::function<void(sqp_call&)>;

// While alive, zol_nlp_sol calls `core` where it would call the SQP core.
class scoped_sqp_core {
 public:
  explicit scoped_sqp_core(sqp_core_stand_in core);
  ~scoped_sqp_core();
  scoped_sqp_core(const scoped_sqp_core&) = delete;
  scoped_sqp_core& operator=(const scoped_sqp_core&) = delete;
};

// A gate on the allocations of zol_nlp_sol: asked with the number of
// elements of each array before it is allocated; false refuses the request,
// which then fails as an allocation would.
using alloc_gate = std::function<bool(long long elements)>;

// While alive, every allocation of zol_nlp_sol and of its core (the
// placeholders, the work array, the integer work array, the factors T and
// ZY, the scratch arrays of the core and of its major iterations) passes
// through `gate`.
class scoped_alloc_gate {
 public:
  explicit scoped_alloc_gate(alloc_gate gate);
  ~scoped_alloc_gate();
  scoped_alloc_gate(const scoped_alloc_gate&) = delete;
  scoped_alloc_gate& operator=(const scoped_alloc_gate&) = delete;
};

}  // namespace zol::nlp_internal
