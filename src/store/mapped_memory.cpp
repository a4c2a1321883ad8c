#include "store/mapped_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "store/memory_reserve.hpp"

namespace mivo {
namespace {

std::size_t whole_units(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Maps size bytes (whole units) at a 2 MiB boundary: a unit more is mapped and the ends cut.
// Huge pages are advice only: without them it works as well.
void* map_aligned(std::size_t size, bool huge) {
  void* p = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(p, aligned - start);
  std::size_t tail = kHugePageBytes - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  if (huge) madvise(block, size, MADV_HUGEPAGE);
  return block;
}

// The pool's blocks, their memory given back: a block given to the pool has no pages until
// it is touched again, so that a stack that shrinks while the output grows does not keep its
// old blocks resident.
void* pool[kPoolBlocksKept];
std::size_t pool_count = 0;
std::size_t blocks_out = 0;
std::size_t blocks_out_peak = 0;

// map_memory, with or without the advice for huge pages.
void* map_advised(std::size_t bytes, bool huge) {
  std::size_t size = whole_units(bytes);
  void* block = map_aligned(size, huge);
  if (block == nullptr && release_memory_reserve()) block = map_aligned(size, huge);
  return block;
}

}  // namespace

void* map_memory(std::size_t bytes) { return map_advised(bytes, true); }

void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  std::size_t old_size = whole_units(old_bytes);
  std::size_t new_size = whole_units(new_bytes);
  if (old_size == new_size) return block;
  void* moved = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED && release_memory_reserve()) {
    moved = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
  }
  if (moved == MAP_FAILED) return nullptr;
  if (new_size > old_size) madvise(moved, new_size, MADV_HUGEPAGE);
  return moved;
}

void discard_unused_tail(void* block, std::size_t used, std::size_t bytes) {
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t kept = (used + page - 1) / page * page;
  std::size_t size = whole_units(bytes);
  if (kept < size) madvise(static_cast<char*>(block) + kept, size - kept, MADV_DONTNEED);
}

void unmap_memory(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, whole_units(bytes));
}

void* take_pool_block() {
  void* block = pool_count > 0 ? pool[--pool_count] : map_advised(kPoolBlockBytes, false);
  if (block != nullptr && ++blocks_out > blocks_out_peak) blocks_out_peak = blocks_out;
  return block;
}

void advise_huge_pages(void* block) { madvise(block, kPoolBlockBytes, MADV_HUGEPAGE); }

void give_pool_block(void* block) {
  --blocks_out;
  if (pool_count == kPoolBlocksKept) {
    unmap_memory(block, kPoolBlockBytes);
    return;
  }
  madvise(block, kPoolBlockBytes, MADV_DONTNEED);
  madvise(block, kPoolBlockBytes, MADV_NOHUGEPAGE);  // it may come back as a first block
  pool[pool_count++] = block;
}

void trim_block_pool(std::size_t keep) {
  while (pool_count > keep) unmap_memory(pool[--pool_count], kPoolBlockBytes);
}

std::size_t pooled_blocks() { return pool_count; }

std::size_t blocks_in_use() { return blocks_out; }
std::size_t peak_blocks_in_use() { return blocks_out_peak; }
void reset_block_peak() { blocks_out_peak = blocks_out; }

}  // namespace mivo
