// The memory bound of the WebAssembly build: the module's maximum memory, fixed when it is
// linked (web/web.cmake). A failed allocation at that bound reaches the stores' reserve as
// it does under the console's address-space limit, so there is nothing to set here. A
// WebAssembly memory never shrinks: what an abandoned reduction frees goes back to the
// allocator, the pool's blocks included, for the next reduction.

#include "store/mapped_memory.hpp"
#include "toplevel/memory_limit.hpp"

namespace mivo {

bool limit_memory(std::uint64_t) { return true; }

void give_back_free_memory() { trim_block_pool(0); }

}  // namespace mivo
