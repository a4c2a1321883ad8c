// The memory bound of the WebAssembly build: the module's maximum memory, fixed when it is
// linked (web/web.cmake). A failed allocation at that bound reaches the stores' reserve as
// it does under the console's address-space limit, so there is nothing to set here, and a
// WebAssembly memory never shrinks, so there is nothing to give back either.

#include "toplevel/memory_limit.hpp"

namespace mivo {

void limit_memory(std::uint64_t) {}

void give_back_free_memory() {}

}  // namespace mivo
