#pragma once
// The reduction machine: an iterative environment machine that reduces a term graph to its
// full normal form by normal-order reduction (also under abstractions). It walks the input
// nodes with an environment, keeps pending arguments as closures on a control stack, and
// writes the normal form children-first on an output node stack. It never changes its input.

#include <csignal>
#include <cstdint>

#include "machine/machine_state.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

// The machine's stop request: set from a signal handler (Ctrl-C, the end signal), by the
// time bound, or when memory runs out, to stop the reduction at its next machine step; the
// machine clears it when it stops for it.
extern volatile std::sig_atomic_t machine_interrupt;
inline constexpr std::sig_atomic_t kStopByUser = 1;    // Ctrl-C, the end signal, the time bound
inline constexpr std::sig_atomic_t kStopByMemory = 2;  // an allocation failed

// The machine's step count at which its loop next reads machine_interrupt and its step bound;
// every turn before it costs one compare. When memory runs out it is set to 0 along with
// machine_interrupt, so that a failed allocation stops the machine at its very next turn;
// Ctrl-C and the time bound are seen at the machine's next regular check (every 1024 steps).
extern std::int64_t machine_next_check;

// Reduces the image's term to normal form. On success replaces root, count and nodes by those
// of the normal form (the old node array is not freed; its strings are released) and returns
// the image. On any other outcome returns null, leaves the image as it was and has released
// everything the machine held; m->status says why. The caller reads beta, steps and status of
// m after the call and may set m->step_limit before it (0: no bound). The machine reads no
// table but the three it is handed: the constructors, the names (functs) and the terms of the
// cases and the truth values (lambdas).
Image* normalize(Image* image, MachineState* m, const ConstrTable* constrs,
                 const FunctTable* functs, const LambdaExpTable* lambdas);

}  // namespace mivo
