/*
 * Caps the process's address space through the soft RLIMIT_AS limit, measures its present size,
 * and returns free memory to the system.
 */
#include "toplevel/memory_limit.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "store/mapped_memory.hpp"

namespace mivo {

std::uint64_t address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm != nullptr) {
    // The first field of statm is the total virtual size, in pages.
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
}

bool limit_address_space(std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  // A finite limit already this low stays as it is and counts as success.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return true;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

void limit_memory(std::uint64_t bytes) {
#ifndef MIVO_ADDRESS_SANITIZER
  if (bytes == 0) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return;
    // Dividing before multiplying keeps the intermediate value small: 16 GiB becomes 4, then 12.
    bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4 * 3;
  }
  limit_address_space(bytes);
#else
  (void)bytes;
#endif
}

void give_back_free_memory() {
  trim_block_pool(0);
  // The 0 asks malloc to keep no spare room at the heap's top.
  malloc_trim(0);
}

}  // namespace mivo
