#pragma once
// The reduction machine: an iterative environment machine that reduces a term graph to its
// full normal form by normal-order reduction (also under abstractions). It walks the input
// nodes with an environment, keeps pending arguments as closures on a control stack, and
// writes the normal form children-first on an output node stack. It never changes its input.

#include <csignal>
#include <cstdint>

#include "machine/machine_state.hpp"
#include "store/env_frame.hpp"
#include "store/memory_reserve.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

// Reduces the image's term to normal form. On success replaces root, count and nodes by those
// of the normal form (the old node array is not freed; its strings are released) and returns
// the image. On any other outcome returns null, leaves the image as it was and has released
// everything the machine held; m->status says why. The caller reads beta, steps and status of
// m after the call and may set m->step_limit before it (0: no bound).
// The machine reads no table but the three it is handed: the constructors, the names (functs)
// and the terms of the cases and the truth values (lambdas).
Image* normalize(Image* image, MachineState* m, const ConstrTable* constrs,
                 const FunctTable* functs, const LambdaExpTable* lambdas);

}  // namespace mivo
