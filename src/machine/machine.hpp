#pragma once
// The reduction machine: an iterative environment machine that reduces a term graph to its
// full normal form by normal-order reduction (also under abstractions). It walks the input
// nodes with an environment, keeps pending arguments as closures on a control stack, and
// writes the normal form children-first on an output node stack. It never changes its input.

#include <csignal>
#include <cstdint>

#include "store/env_frame.hpp"
#include "store/memory_reserve.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

// How a call of normalize ended.
enum class MachineStatus : std::int32_t {
  kNormalized = 0,   // the image now holds the normal form
  kNoImage,          // the new node array could not be allocated
  kAbandoned,        // an operator lacked its operands: the message is printed, nothing kept
  kStepLimit,        // the step bound was reached (fuzzers and tests only)
  kInterrupted,      // the user interrupted the reduction
  kOutOfMemory,      // memory ran out; the reserve let the step finish (store/memory_reserve.hpp)
};

// The machine's state record (machine/machine_state.hpp). A caller reads, after normalize,
// its fields beta, steps and status, and may set step_limit before the call (0: no bound).
struct MachineState;

// Reduces the image's term to normal form. On success replaces root, count and nodes by those
// of the normal form (the old node array is not freed; its strings are released) and returns
// the image. On any other outcome returns null, leaves the image as it was and has released
// everything the machine held; m->status says why.
Image* normalize(Image* image, MachineState* m, const ConstrTable* constrs,
                 const LambdaExpTable* lambdas);

}  // namespace mivo

#include "machine/machine_state.hpp"
