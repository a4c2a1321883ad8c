/*
 * Wraps malloc and realloc so that a failure frees a held block and tries once more. The shared
 * pointer is null at start and after a release, so rearm_memory_reserve must run before a retry is
 * possible.
 */
#include "store/memory_reserve.hpp"

#include <cstdlib>

namespace mivo {

namespace {

constexpr std::size_t kReserveBytes = std::size_t{64} << 20;

void* reserve = nullptr;
ReserveReleasedReport reserve_released_report = nullptr;

}  // namespace

void report_reserve_release_to(ReserveReleasedReport report) { reserve_released_report = report; }

bool release_memory_reserve() {
  if (reserve == nullptr) return false;
  std::free(reserve);
  // Cleared before the report runs, so a further failure gets false instead of freeing the block
  // twice.
  reserve = nullptr;
  if (reserve_released_report != nullptr) reserve_released_report();
  return true;
}

void* reserve_malloc(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr && release_memory_reserve()) block = std::malloc(bytes);
  return block;
}

void* reserve_realloc(void* block, std::size_t bytes) {
  void* grown = std::realloc(block, bytes);
  if (grown != nullptr || !release_memory_reserve()) return grown;
    // A failed realloc leaves the block as it was, so it is still valid to try again.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  return std::realloc(block, bytes);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

void rearm_memory_reserve() {
  // If this fails, the pointer stays null and a later call tries again.
  if (reserve == nullptr) reserve = std::malloc(kReserveBytes);
}

}  // namespace mivo
