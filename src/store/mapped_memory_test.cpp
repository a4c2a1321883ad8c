#include "store/mapped_memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mivo {
namespace {

bool huge_page_aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
}

TEST(MappedMemory, MappingsAreAlignedAndKeepTheirContentsWhenRemapped) {
  auto* p = static_cast<char*>(map_memory(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(huge_page_aligned(p));
  std::memset(p, 'a', kHugePageBytes);  // a whole unit is there, though 100 bytes were asked
  auto* q = static_cast<char*>(remap_memory(p, 100, 3 * kHugePageBytes + 1));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 'a');
  EXPECT_EQ(q[kHugePageBytes - 1], 'a');
  q[4 * kHugePageBytes - 1] = 'z';  // the grown mapping holds four units
  auto* r = static_cast<char*>(remap_memory(q, 3 * kHugePageBytes + 1, 10));
  ASSERT_EQ(r, q) << "shrinking stays in place";
  EXPECT_EQ(r[kHugePageBytes - 1], 'a');
  unmap_memory(r, 10);
}

// Pages of [p, p + bytes) resident now, one entry a page.
std::vector<bool> resident_pages(char* p, std::size_t bytes) {
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((bytes + page - 1) / page);
  EXPECT_EQ(mincore(p, bytes, in_core.data()), 0);
  std::vector<bool> resident;
  for (unsigned char c : in_core) resident.push_back((c & 1) != 0);
  return resident;
}

// The used part keeps its contents and stays resident, the page the end falls in with it;
// the pages after it are given back (zero when read again), also inside a huge page.
TEST(MappedMemory, TheUnusedTailIsGivenBackPastThePageTheEndFallsIn) {
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = 2 * kHugePageBytes;
  for (std::size_t used : {kHugePageBytes + 1, kHugePageBytes / 2, 3 * page, bytes}) {
    auto* p = static_cast<char*>(map_memory(bytes));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a', bytes);
    discard_unused_tail(p, used, bytes);
    std::size_t kept = (used + page - 1) / page;
    std::vector<bool> resident = resident_pages(p, bytes);
    for (std::size_t i = 0; i < resident.size(); ++i) {
      ASSERT_EQ(resident[i], i < kept) << "used " << used << ", page " << i;
    }
    EXPECT_EQ(p[used - 1], 'a');
    EXPECT_EQ(p[kept * page - 1], 'a') << "the rest of the last used page stays";
    if (kept * page < bytes) {
      EXPECT_EQ(p[kept * page], 0);
    }
    unmap_memory(p, bytes);
  }
}

// The pool hands out the block given last, keeps kPoolBlocksWarm blocks at most (the rest go
// back to the system when given), and trims to what it is told.
TEST(MappedMemory, ThePoolReusesBlocksAndGivesTheRestBack) {
  trim_block_pool(0);
  std::vector<void*> blocks(kPoolBlocksWarm + 2);
  for (void*& b : blocks) {
    b = take_pool_block();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(huge_page_aligned(b));
    static_cast<char*>(b)[kPoolBlockBytes - 1] = 1;
  }
  give_pool_block(blocks[0]);
  EXPECT_EQ(take_pool_block(), blocks[0]) << "the block given last comes back first";
  for (void* b : blocks) give_pool_block(b);
  EXPECT_EQ(pooled_blocks(), kPoolBlocksWarm);
  trim_block_pool(1);
  EXPECT_EQ(pooled_blocks(), 1u);
  trim_block_pool(0);
  EXPECT_EQ(pooled_blocks(), 0u);
}

// When a reduction ends the pool keeps kPoolBlocksKept blocks with their pages given back:
// none of them is resident, so none fills a unit.
TEST(MappedMemory, SettlingKeepsAFewBlocksWithoutTheirPages) {
  trim_block_pool(0);
  std::vector<void*> blocks(kPoolBlocksKept + 2);
  for (void*& b : blocks) {
    b = take_pool_block();
    ASSERT_NE(b, nullptr);
    std::memset(b, 'b', kPoolBlockBytes);
  }
  for (void* b : blocks) give_pool_block(b);
  settle_block_pool();
  EXPECT_EQ(pooled_blocks(), kPoolBlocksKept);
  auto* unit = static_cast<char*>(map_memory(kHugePageBytes));
  ASSERT_NE(unit, nullptr);
  EXPECT_FALSE(fill_unit(unit));
  EXPECT_EQ(pooled_blocks(), kPoolBlocksKept);
  auto* kept = static_cast<char*>(take_pool_block());
  ASSERT_NE(kept, nullptr);
  std::vector<bool> resident = resident_pages(kept, kPoolBlockBytes);
  EXPECT_EQ(std::count(resident.begin(), resident.end(), true), 0);
  EXPECT_EQ(kept[0], 0) << "its pages were given back";
  give_pool_block(kept);
  settle_block_pool();
  // A block given back with its pages lies below the resident ones, and fills no unit.
  trim_block_pool(0);
  auto* cold = static_cast<char*>(take_pool_block());
  auto* warm = static_cast<char*>(take_pool_block());
  ASSERT_NE(cold, nullptr);
  ASSERT_NE(warm, nullptr);
  std::memset(warm, 'w', kPoolBlockBytes);
  give_pool_block(warm);
  give_back_pool_block(cold);
  EXPECT_EQ(pooled_blocks(), 2u);
  ASSERT_TRUE(fill_unit(unit));
  EXPECT_EQ(unit[0], 'w');
  EXPECT_FALSE(fill_unit(unit)) << "the block left had its pages given back";
  unmap_memory(unit, kHugePageBytes);
  trim_block_pool(0);
}

// A unit filled with a freed block's pages holds what the block held, without a page fault;
// the mapping, now several mappings to the kernel, keeps every unit's contents when it grows
// (told where the filled units begin) and when it shrinks.
TEST(MappedMemory, AUnitFilledFromThePoolHoldsTheBlocksPagesAndMovesWithTheMapping) {
  trim_block_pool(0);
  auto* p = static_cast<char*>(map_memory(4 * kHugePageBytes));
  ASSERT_NE(p, nullptr);
  p[0] = 'a';
  p[3 * kHugePageBytes] = 'd';
  auto* block = static_cast<char*>(take_pool_block());
  ASSERT_NE(block, nullptr);
  std::memset(block, 'b', kPoolBlockBytes);
  give_pool_block(block);
  ASSERT_TRUE(fill_unit(p + kHugePageBytes));
  EXPECT_EQ(pooled_blocks(), 0u);
  EXPECT_FALSE(fill_unit(p + 2 * kHugePageBytes)) << "the pool has no block left";
  std::vector<bool> resident = resident_pages(p + kHugePageBytes, kHugePageBytes);
  EXPECT_EQ(std::count(resident.begin(), resident.end(), false), 0);
  EXPECT_EQ(p[kHugePageBytes], 'b');
  EXPECT_EQ(p[2 * kHugePageBytes - 1], 'b');
  auto* q = static_cast<char*>(
      remap_memory(p, 4 * kHugePageBytes, 7 * kHugePageBytes + 1, kHugePageBytes));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(huge_page_aligned(q));
  EXPECT_EQ(q[0], 'a');
  EXPECT_EQ(q[kHugePageBytes], 'b');
  EXPECT_EQ(q[2 * kHugePageBytes - 1], 'b');
  EXPECT_EQ(q[2 * kHugePageBytes], 0);
  EXPECT_EQ(q[3 * kHugePageBytes], 'd');
  q[8 * kHugePageBytes - 1] = 'z';  // the grown mapping holds eight units
  auto* r = static_cast<char*>(remap_memory(q, 7 * kHugePageBytes + 1, 2 * kHugePageBytes));
  ASSERT_EQ(r, q) << "shrinking stays in place";
  EXPECT_EQ(r[2 * kHugePageBytes - 1], 'b');
  unmap_memory(r, 2 * kHugePageBytes);
}

}  // namespace
}  // namespace mivo
