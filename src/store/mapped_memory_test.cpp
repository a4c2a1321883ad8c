#include "store/mapped_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// The pool hands out the block given last, keeps kPoolBlocksKept blocks at most (the rest go
// back to the system when given), and trims to what it is told.
TEST(MappedMemory, ThePoolReusesAFewBlocksAndGivesTheRestBack) {
  trim_block_pool(0);
  void* blocks[kPoolBlocksKept + 2];
  for (void*& b : blocks) {
    b = take_pool_block();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(huge_page_aligned(b));
    static_cast<char*>(b)[kPoolBlockBytes - 1] = 1;
  }
  give_pool_block(blocks[0]);
  EXPECT_EQ(take_pool_block(), blocks[0]) << "the block given last comes back first";
  for (void* b : blocks) give_pool_block(b);
  EXPECT_EQ(pooled_blocks(), kPoolBlocksKept);
  trim_block_pool(1);
  EXPECT_EQ(pooled_blocks(), 1u);
  trim_block_pool(0);
  EXPECT_EQ(pooled_blocks(), 0u);
}

}  // namespace
}  // namespace mivo
