#pragma once
// The machine's invariants (machine_state.hpp and the stores' own), checked after every turn by
// a build with MIVO_CHECK_MACHINE, from the one hook of the loop (after_turn, normalize.cpp):
// the stacks' blocks, the frames on control and the pending count of the head, the depth
// against the output abstractions, the current environment's chain, and the state against the
// frame on top. A check that fails ends the program at once, naming the invariant, so that the
// turn that broke it is the one just taken. Private to src/machine.

#include "machine/machine.hpp"

namespace mivo {

void check_machine_invariants(const MachineState* m);

}  // namespace mivo
