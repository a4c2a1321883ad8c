#include "store/mapped_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "output/channel.hpp"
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

// The pool's blocks, the newest last. The last `resident` of them were given back while the
// current reduction ran and keep their pages; the others have none until they are touched again,
// so that a stack that shrank in an earlier reduction does not keep its old blocks resident.
void* pool[kPoolBlocksWarm];
std::size_t pool_count = 0;
std::size_t resident = 0;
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

namespace {

// A mapping whose first whole_size bytes are one mapping to the kernel and whose units after
// them may have been filled from the pool (each then a mapping of its own, which mremap does not
// move together with the rest), grown to new_size: the first part is moved and grown by mremap,
// then each unit after it is moved into its place. The address space needed is what mremap
// needs for the whole, and the units after whole_size more, until they are moved.
void* grow_in_parts(char* block, std::size_t old_size, std::size_t new_size,
                    std::size_t whole_size) {
  if (whole_size == 0) return nullptr;  // the first unit is never filled: no way to move it
  void* grown = mremap(block, whole_size, new_size, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return nullptr;
  auto* moved = static_cast<char*>(grown);
  for (std::size_t at = whole_size; at < old_size; at += kHugePageBytes) {
    // The first part has moved and what lay before it is free for any thread to map: there is
    // no way back, and a unit that cannot move leaves contents that nothing can use.
    if (mremap(block + at, kHugePageBytes, kHugePageBytes, MREMAP_MAYMOVE | MREMAP_FIXED,
               moved + at) == MAP_FAILED) {
      out_of_memory();
    }
  }
  madvise(moved + old_size, new_size - old_size, MADV_HUGEPAGE);
  return moved;
}

void* grow_mapping(void* block, std::size_t old_size, std::size_t new_size,
                   std::size_t whole_size) {
  if (whole_size < old_size) {
    return grow_in_parts(static_cast<char*>(block), old_size, new_size, whole_size);
  }
  void* moved = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  madvise(moved, new_size, MADV_HUGEPAGE);
  return moved;
}

}  // namespace

void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes,
                   std::size_t whole_bytes) {
  std::size_t old_size = whole_units(old_bytes);
  std::size_t new_size = whole_units(new_bytes);
  if (new_size <= old_size) {
    if (new_size < old_size) munmap(static_cast<char*>(block) + new_size, old_size - new_size);
    return block;
  }
  std::size_t whole_size =
      whole_bytes >= old_bytes ? old_size : whole_bytes / kHugePageBytes * kHugePageBytes;
  void* moved = grow_mapping(block, old_size, new_size, whole_size);
  if (moved == nullptr && release_memory_reserve()) {
    moved = grow_mapping(block, old_size, new_size, whole_size);
  }
  return moved;
}

void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  return remap_memory(block, old_bytes, new_bytes, old_bytes);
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
  void* block = nullptr;
  if (pool_count > 0) {
    block = pool[--pool_count];
    if (resident > pool_count) resident = pool_count;
  } else {
    block = map_advised(kPoolBlockBytes, false);
  }
  if (block != nullptr && ++blocks_out > blocks_out_peak) blocks_out_peak = blocks_out;
  return block;
}

void advise_huge_pages(void* block) { madvise(block, kPoolBlockBytes, MADV_HUGEPAGE); }

void give_pool_block(void* block) {
  --blocks_out;
  if (pool_count == kPoolBlocksWarm) {
    unmap_memory(block, kPoolBlockBytes);
    return;
  }
  pool[pool_count++] = block;
  ++resident;
}

void give_back_pool_block(void* block) {
  --blocks_out;
  if (pool_count == kPoolBlocksWarm) {
    unmap_memory(block, kPoolBlockBytes);
    return;
  }
  madvise(block, kPoolBlockBytes, MADV_DONTNEED);
  madvise(block, kPoolBlockBytes, MADV_NOHUGEPAGE);  // it may come back as a first block
  // Below the resident blocks, which stay the last ones.
  std::size_t at = pool_count - resident;
  for (std::size_t i = pool_count; i > at; --i) pool[i] = pool[i - 1];
  pool[at] = block;
  ++pool_count;
}

bool fill_unit(void* unit) {
  if (resident == 0) return false;
  void* block = pool[pool_count - 1];
  if (mremap(block, kPoolBlockBytes, kPoolBlockBytes, MREMAP_MAYMOVE | MREMAP_FIXED, unit) ==
      MAP_FAILED) {
    return false;
  }
  --pool_count;
  --resident;
  return true;
}

void settle_block_pool() {
  trim_block_pool(kPoolBlocksKept);
  for (std::size_t i = pool_count - resident; i < pool_count; ++i) {
    madvise(pool[i], kPoolBlockBytes, MADV_DONTNEED);
    madvise(pool[i], kPoolBlockBytes, MADV_NOHUGEPAGE);  // it may come back as a first block
  }
  resident = 0;
}

void trim_block_pool(std::size_t keep) {
  while (pool_count > keep) unmap_memory(pool[--pool_count], kPoolBlockBytes);
  if (resident > pool_count) resident = pool_count;
}

std::size_t pooled_blocks() { return pool_count; }

std::size_t blocks_in_use() { return blocks_out; }
std::size_t peak_blocks_in_use() { return blocks_out_peak; }
void reset_block_peak() { blocks_out_peak = blocks_out; }

}  // namespace mivo
