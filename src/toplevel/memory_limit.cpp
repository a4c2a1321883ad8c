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
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return true;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

#ifndef MIVO_ADDRESS_SANITIZER
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::uint64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// Whole MiB, rounded up: a size that reads back as --max-memory's value with the suffix M.
unsigned long long mib_up(std::uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

// The bound without --max-memory, and the one a bound beyond the physical memory gives way
// to: an address space that large would let the system's killer end the session first.
std::uint64_t default_bound(std::uint64_t physical) { return physical / 4 * 3; }

}  // namespace
#endif

bool limit_memory(std::uint64_t bytes) {
#ifndef MIVO_ADDRESS_SANITIZER
  const std::uint64_t physical = physical_memory();
  if (bytes == 0) {
    if (physical == 0) return true;
    bytes = default_bound(physical);
  } else {
    const std::uint64_t least = address_space_in_use() + kSessionHeadroom;
    if (bytes < least) {
      std::fprintf(stderr,
                   "mivo: --max-memory must be at least %lluM: the session needs that much\n",
                   mib_up(least));
      return false;
    }
    if (physical != 0 && bytes > physical) {
      bytes = default_bound(physical);
      std::fprintf(stderr,
                   "mivo: --max-memory is above the physical memory (%lluM): bounded to %lluM\n",
                   mib_up(physical), static_cast<unsigned long long>(bytes / kMiB));
    }
  }
  limit_address_space(bytes);
#else
  (void)bytes;
#endif
  return true;
}

void give_back_free_memory() {
  trim_block_pool(0);
  // The 0 asks malloc to keep no spare room at the heap's top.
  malloc_trim(0);
}

}  // namespace mivo
