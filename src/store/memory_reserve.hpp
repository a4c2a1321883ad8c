#pragma once
// An emergency reserve of memory. When an allocation of the reduction machine's stores fails,
// the reserve is given back so that the allocation, and the machine step that needs it, can
// complete; the reserve reports that it was given back, so that the reduction can be
// abandoned with everything it holds instead of the program ending. The top level re-arms the
// reserve.

#include <cstddef>

namespace mivo {

// Called each time the reserve is given back: only on the rare paths where memory ran out,
// never on an allocation that succeeds at once. Null until a report is registered.
using ReserveReleasedReport = void (*)();
void report_reserve_release_to(ReserveReleasedReport report);

// malloc and realloc that, when memory is out, give back the reserve (and report it) and try
// once more. Null only when even that failed.
void* reserve_malloc(std::size_t bytes);
void* reserve_realloc(void* block, std::size_t bytes);

// Gives the reserve back and reports it, for an allocator of its own to try once more; false
// when the reserve was not held.
bool release_memory_reserve();

// Takes the reserve (again) if it is not held: at start-up and after an abandoned reduction.
void rearm_memory_reserve();

}  // namespace mivo
