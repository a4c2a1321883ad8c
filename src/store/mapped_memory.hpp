#pragma once
// Memory mapped for the machine's large stores in whole 2 MiB units, aligned to 2 MiB and
// advised for transparent huge pages: fresh memory then costs one page fault per 2 MiB instead
// of one per 4 KiB page, which on a virtual machine is the larger part of the time a reduction
// with a large normal form spends. Up to kPoolBlocksKept blocks of exactly kPoolBlockBytes are
// kept in a pool when freed, their pages given back, and handed out again without a new
// mapping; a block freed beyond those is unmapped at once.
// Failures give back the memory reserve and try once more, as reserve_malloc does.

#include <cstddef>
#include <cstdint>

namespace mivo {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::uint32_t kPoolBlockBytes = 2u << 20;
// control's and envs' first blocks and their spares: what a small reduction needs.
inline constexpr std::size_t kPoolBlocksKept = 4;

// A fresh mapping of bytes rounded up to whole 2 MiB units; null when memory is out.
void* map_memory(std::size_t bytes);

// Grows or shrinks a mapping made by map_memory (old_bytes as asked for then); the contents
// move with it. Null when memory is out: the mapping is then unchanged.
void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes);

// Gives back the pages of a mapping of bytes (as asked for from map_memory or remap_memory)
// past its first used bytes; the mapping keeps its size. The huge page the end of the used
// bytes falls in is split, so that its unused part stops being resident memory.
void discard_unused_tail(void* block, std::size_t used, std::size_t bytes);

// Unmaps a mapping made by map_memory or remap_memory.
void unmap_memory(void* block, std::size_t bytes);

// A block of kPoolBlockBytes from the pool, or freshly mapped; null when memory is out. A
// fresh block is not advised for huge pages: a stack's first block is mostly touched in a few
// pages only, and a huge page would make it 2 MiB of resident memory.
void* take_pool_block();

// Advises a stack's block for huge pages: the stack has grown past its first block.
void advise_huge_pages(void* block);

// Puts a block from take_pool_block back into the pool, or unmaps it when the pool is full.
void give_pool_block(void* block);

// Unmaps the pool's blocks beyond keep, which stay for the next reduction.
void trim_block_pool(std::size_t keep);

// Blocks the pool holds now.
std::size_t pooled_blocks();

// Blocks of kPoolBlockBytes taken and not yet given back, now and at most since the last
// reset_block_peak: what a reduction's stacks hold.
std::size_t blocks_in_use();
std::size_t peak_blocks_in_use();
void reset_block_peak();

}  // namespace mivo
