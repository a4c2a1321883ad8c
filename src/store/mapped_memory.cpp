#include "store/mapped_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "store/memory_reserve.hpp"

namespace mivo {
namespace {

std::size_t whole_units(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Maps size bytes (whole units) at a 2 MiB boundary: a unit more is mapped and the ends cut.
void* map_aligned(std::size_t size) {
  void* p = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(p, aligned - start);
  std::size_t tail = kHugePageBytes - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // advice only: without huge pages it works as well
  return block;
}

// The free blocks of the pool, linked through their first word.
struct FreeBlock {
  FreeBlock* next;
};
FreeBlock* pool = nullptr;
std::size_t pool_count = 0;

}  // namespace

void* map_memory(std::size_t bytes) {
  std::size_t size = whole_units(bytes);
  void* block = map_aligned(size);
  if (block == nullptr && release_memory_reserve()) block = map_aligned(size);
  return block;
}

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

void unmap_memory(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, whole_units(bytes));
}

void* take_pool_block() {
  if (pool == nullptr) return map_memory(kPoolBlockBytes);
  FreeBlock* block = pool;
  pool = block->next;
  --pool_count;
  return block;
}

void give_pool_block(void* block) {
  if (pool_count >= kPoolBlocksKept) {
    unmap_memory(block, kPoolBlockBytes);
    return;
  }
  auto* free_block = static_cast<FreeBlock*>(block);
  free_block->next = pool;
  pool = free_block;
  ++pool_count;
}

void trim_block_pool(std::size_t keep) {
  while (pool_count > keep) {
    FreeBlock* block = pool;
    pool = block->next;
    --pool_count;
    unmap_memory(block, kPoolBlockBytes);
  }
}

std::size_t pooled_blocks() { return pool_count; }

}  // namespace mivo
