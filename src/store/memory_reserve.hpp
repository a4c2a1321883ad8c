#pragma once
// An emergency reserve of memory. When an allocation of the reduction machine's stores fails,
// the reserve is given back so that the allocation, and the machine step that needs it, can
// complete; the machine is asked to stop at its next step, and the reduction is abandoned with
// everything it holds, instead of the program ending. The top level re-arms the reserve.

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace mivo {

// Set from a signal handler or by the reserve to stop the reduction at its next machine step.
extern volatile std::sig_atomic_t machine_interrupt;
inline constexpr std::sig_atomic_t kStopByUser = 1;    // Ctrl-C
inline constexpr std::sig_atomic_t kStopByMemory = 2;  // an allocation failed

// The machine's step count at which its loop next reads machine_interrupt and its step bound;
// every turn before it costs one compare. The reserve sets it to 0 along with machine_interrupt,
// so that a failed allocation stops the machine at its very next turn; Ctrl-C and the time
// bound are seen at the machine's next regular check (every 1024 steps).
extern std::int64_t machine_next_check;

// malloc and realloc that, when memory is out, give back the reserve, set machine_interrupt
// to kStopByMemory and try once more. Null only when even that failed.
void* reserve_malloc(std::size_t bytes);
void* reserve_realloc(void* block, std::size_t bytes);

// Gives the reserve back and sets machine_interrupt to kStopByMemory, for an allocator of
// its own to try once more; false when the reserve was not held.
bool release_memory_reserve();

// An allocation of the machine failed even after the reserve was given back: the step it
// served completes with a stand-in (the empty string or a scratch frame) and the
// reduction must be abandoned, also when that step was its last. Sets machine_interrupt to
// kStopByMemory and allocation_lost, which the machine clears when a reduction starts.
void lose_allocation();
extern bool allocation_lost;

// Takes the reserve (again) if it is not held: at start-up and after an abandoned reduction.
void rearm_memory_reserve();

}  // namespace mivo
