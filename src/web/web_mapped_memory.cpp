// The machine's large stores in the WebAssembly build, which has no mappings of its own to
// move or give back (mremap, partial munmap and madvise do nothing there): blocks come from
// the allocator, aligned and rounded as store/mapped_memory.hpp promises, and a block that
// grows is copied. The pool keeps kPoolBlocksKept freed blocks for the next reduction; with no
// pages to move, a unit is never filled from it.

#include <cstdlib>
#include <cstring>

#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"

namespace mivo {
namespace {

std::size_t whole_units(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void* pool[kPoolBlocksKept];
std::size_t pool_count = 0;
std::size_t blocks_out = 0;
std::size_t blocks_out_peak = 0;

void* allocate_units(std::size_t bytes) {
  std::size_t size = whole_units(bytes);
  void* block = std::aligned_alloc(kHugePageBytes, size);
  if (block == nullptr && release_memory_reserve()) {
    block = std::aligned_alloc(kHugePageBytes, size);
  }
  return block;
}

}  // namespace

void* map_memory(std::size_t bytes) {
  void* block = allocate_units(bytes);
  if (block != nullptr) std::memset(block, 0, whole_units(bytes));  // as fresh mappings are
  return block;
}

void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  std::size_t old_size = whole_units(old_bytes);
  std::size_t new_size = whole_units(new_bytes);
  if (old_size == new_size) return block;
  void* moved = allocate_units(new_bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
  if (new_size > old_size) {
    std::memset(static_cast<char*>(moved) + old_size, 0, new_size - old_size);
  }
  std::free(block);
  return moved;
}

void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes, std::size_t) {
  return remap_memory(block, old_bytes, new_bytes);
}

// The allocator's memory has no pages to give back one by one.
void discard_unused_tail(void*, std::size_t, std::size_t) {}

void unmap_memory(void* block, std::size_t) { std::free(block); }

void* take_pool_block() {
  void* block = pool_count > 0 ? pool[--pool_count] : map_memory(kPoolBlockBytes);
  if (block != nullptr && ++blocks_out > blocks_out_peak) blocks_out_peak = blocks_out;
  return block;
}

void advise_huge_pages(void*) {}

void give_pool_block(void* block) {
  --blocks_out;
  if (pool_count == kPoolBlocksKept) {
    std::free(block);
    return;
  }
  pool[pool_count++] = block;
}

void give_back_pool_block(void* block) { give_pool_block(block); }

bool fill_unit(void*) { return false; }

void settle_block_pool() {}

void trim_block_pool(std::size_t keep) {
  while (pool_count > keep) std::free(pool[--pool_count]);
}

std::size_t pooled_blocks() { return pool_count; }

std::size_t blocks_in_use() { return blocks_out; }
std::size_t peak_blocks_in_use() { return blocks_out_peak; }
void reset_block_peak() { blocks_out_peak = blocks_out; }

}  // namespace mivo
