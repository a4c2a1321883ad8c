#pragma once
// Memory mapped for the machine's large stores in whole 2 MiB units, aligned to 2 MiB and
// advised for transparent huge pages: fresh memory then costs one page fault per 2 MiB instead
// of one per 4 KiB page, which on a virtual machine is the larger part of the time a reduction
// with a large normal form spends. Blocks of exactly kPoolBlockBytes freed while a reduction
// runs stay resident in a pool (up to kPoolBlocksWarm) and are handed out again without a new
// mapping, or their pages are moved into a fresh unit of a growing mapping (the normal form's
// node stack), so that a stack that shrinks while the output grows lends it pages that need no
// fault and no clearing. When the reduction ends, up to kPoolBlocksKept blocks stay, their
// pages given back, and the rest is unmapped.
// Failures give back the memory reserve and try once more, as reserve_malloc does.

#include <cstddef>
#include <cstdint>

namespace mivo {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::uint32_t kPoolBlockBytes = 2u << 20;
// control's and envs' first blocks and their spares: what a small reduction needs.
inline constexpr std::size_t kPoolBlocksKept = 4;
// Freed blocks kept resident while a reduction runs: the output's growth takes one a unit, and
// a stack's block freed beyond these has nothing to go to soon.
inline constexpr std::size_t kPoolBlocksWarm = 16;

// A fresh mapping of bytes rounded up to whole 2 MiB units; null when memory is out.
void* map_memory(std::size_t bytes);

// Grows or shrinks a mapping made by map_memory (old_bytes as asked for then); the contents
// move with it. Shrinking stays in place. Null when memory is out: the mapping is then
// unchanged.
void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes);

// The same for a mapping with units filled by fill_unit, none of them in its first whole_bytes
// (whole_bytes >= old_bytes: none at all). Its first unit must not be filled.
void* remap_memory(void* block, std::size_t old_bytes, std::size_t new_bytes,
                   std::size_t whole_bytes);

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

// Puts a block from take_pool_block back into the pool, resident, or unmaps it when the pool
// holds kPoolBlocksWarm blocks.
void give_pool_block(void* block);

// The same, its pages given back first: the last blocks of a stack that empties, which no unit
// is about to take.
void give_back_pool_block(void* block);

// Moves the pages of a resident block of the pool into the unit at unit (2 MiB aligned, a part
// of a mapping from map_memory or remap_memory that no byte has been written to), which then
// holds what the block held. False, with nothing changed, when the pool holds no resident block.
// A mapping with filled units is grown by the remap_memory that is told where they begin.
bool fill_unit(void* unit);

// The end of a reduction: the pool keeps kPoolBlocksKept blocks, their pages given back, and
// unmaps the rest.
void settle_block_pool();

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
