#include "toplevel/memory_limit.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace mivo {

bool limit_address_space(std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return true;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

void limit_memory_to_physical() {
#ifndef __SANITIZE_ADDRESS__
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return;
  std::uint64_t physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  limit_address_space(physical / 4 * 3);
#endif
}

}  // namespace mivo
