/*
 * Drives the work stack with small block sizes so that records cross block boundaries after a few
 * pushes. The tests look at the chain links and at top, base and end directly, to see when a block
 * is added or taken off. Plain byte records are discarded with drop_stack, while the last test
 * uses environment frames and needs pop_to and clear_stack, which also release strings.
 */
#include "store/work_stack.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "store/env_frame.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

struct Record20 {
  char bytes[20];
};

Record20 record(char c) {
  Record20 r;
  std::memset(r.bytes, c, sizeof r.bytes);
  return r;
}

TEST(WorkStack, ExactBlockFillsOneBlockAndNextPushStartsAnother) {
  Stack s;
  init_stack(&s, 64);
  char data[64] = {};
  ASSERT_NE(push(&s, data, 64), nullptr);
  EXPECT_EQ(s.first, s.current);
  // The first record took all 64 bytes, so top equals base and even one byte needs a second block.
  ASSERT_NE(push(&s, data, 1), nullptr);
  EXPECT_NE(s.first, s.current);
  EXPECT_EQ(s.current->prev, s.first);
  EXPECT_EQ(s.first->next, s.current);
  drop_stack(&s);
  EXPECT_TRUE(stack_empty(&s));
}

// 51 records of 20 bytes take 1020 of 1024 bytes. The record with i == 50 is the 51st and leaves 4
// bytes; the 52nd does not fit and starts a block.
TEST(WorkStack, TwentyByteRecordsLeaveFourBytesAndSpillIntoNewBlock) {
  Stack s;
  init_stack(&s, 1024);
  for (int i = 0; i < 52; ++i) {
    Record20 r = record(static_cast<char>(i));
    ASSERT_NE(push(&s, &r, sizeof r), nullptr);
    if (i == 50) {
      EXPECT_EQ(s.current->top - s.current->base, 4);
      EXPECT_EQ(s.first, s.current);
    }
  }
  EXPECT_NE(s.first, s.current);
  Record20 out;
  // This record is alone in the newer block, so popping it unlinks that block, which is kept as
  // the spare.
  ASSERT_NE(pop(&s, &out, sizeof out), nullptr);
  EXPECT_EQ(out.bytes[0], 51);
  EXPECT_EQ(s.first, s.current) << "popping the 52nd record frees the new block";
  ASSERT_NE(pop(&s, &out, sizeof out), nullptr);
  EXPECT_EQ(out.bytes[0], 50);
  drop_stack(&s);
}

TEST(WorkStack, FailuresLeaveTheStackUnchanged) {
  Stack s;
  init_stack(&s, 32);
  char data[40] = {};
  // A length above block_size is refused before any block is taken, so the stack still owns no
  // memory.
  EXPECT_EQ(push(&s, data, 33), nullptr);
  EXPECT_TRUE(stack_empty(&s));
  EXPECT_EQ(pop(&s, data, 4), nullptr);
  ASSERT_NE(push(&s, data, 8), nullptr);
  EXPECT_EQ(pop(&s, data, 9), nullptr) << "a record is never taken from two blocks";
  // The drop succeeds here, yet null comes back because no top is left; stack_empty tells this
  // apart from the failure further down.
  EXPECT_EQ(drop_record(&s, 8), nullptr) << "drop_record that empties the stack returns null";
  EXPECT_TRUE(stack_empty(&s));
  EXPECT_EQ(drop_record(&s, 8), nullptr);
}

TEST(WorkStack, LargePushGetsABlockOfItsOwn) {
  Stack s;
  init_stack(&s, 32);
  char small[8] = {};
  ASSERT_NE(push(&s, small, 8), nullptr);
  // 100 exceeds the block size of 32, so the new block is exactly 100 bytes. Being of another
  // size, it is freed when emptied and never becomes the spare.
  void* big = reserve_large_record(&s, 100);
  ASSERT_NE(big, nullptr);
  std::memset(big, 7, 100);
  EXPECT_EQ(s.current->end - s.current->base, 100);
  ASSERT_NE(drop_record(&s, 100), nullptr);
  EXPECT_EQ(s.first, s.current);
  drop_stack(&s);
}

TEST(WorkStack, ScanWalksTopToBottomAcrossBlocks) {
  Stack s;
  init_stack(&s, 8);
  std::int32_t a = 1, b = 2, c = 3;
  void* pa = push(&s, &a, 4);
  void* pb = push(&s, &b, 4);
  void* pc = push(&s, &c, 4);  // starts a second block
  StackCursor cursor = stack_cursor(&s);
  EXPECT_EQ(cursor.at, pc);
  EXPECT_EQ(scan_stack(&cursor, 0), pc) << "a step of 0 stays";
  EXPECT_EQ(scan_stack(&cursor, 4), pb) << "the scan crosses into the older block's top";
  EXPECT_EQ(scan_stack(&cursor, 4), pa);
  EXPECT_EQ(scan_stack(&cursor, 4), nullptr);
  EXPECT_EQ(scan_stack(&cursor, 4), nullptr) << "past the bottom stays there";
  cursor = stack_cursor(&s);
  // From pc only 4 bytes remain in the newer block. The other 4 of the step are taken from the
  // older block's top, pb, which leads to pa.
  EXPECT_EQ(scan_stack(&cursor, 8), pa) << "one step across the block boundary";
  drop_stack(&s);
  cursor = stack_cursor(&s);
  EXPECT_EQ(cursor.at, nullptr);
  EXPECT_EQ(scan_stack(&cursor, 4), nullptr);
}

// Walks nest: an inner walk from the top at every step of an outer one leaves the outer
// walk where it was.
TEST(WorkStack, ScansNest) {
  Stack s;
  init_stack(&s, 8);
  std::vector<void*> records;  // bottom first
  // Five 4-byte records in 8-byte blocks make three blocks, so both walks cross two boundaries.
  for (std::int32_t v = 0; v < 5; ++v) records.push_back(push(&s, &v, 4));
  StackCursor outer = stack_cursor(&s);
  // The index is unsigned, so it is tested before it is decremented; the body sees 4 down to 0,
  // the order of a walk from the top.
  for (std::size_t i = records.size(); i-- > 0;) {
    EXPECT_EQ(outer.at, records[i]);
    StackCursor inner = stack_cursor(&s);
    std::size_t seen = 0;
    for (void* at = inner.at; at != nullptr; at = scan_stack(&inner, 4)) ++seen;
    EXPECT_EQ(seen, records.size());
    scan_stack(&outer, 4);
  }
  EXPECT_EQ(outer.at, nullptr);
  drop_stack(&s);
}

// Pushes an environment frame with one string entry holding a new reference.
char* push_string_frame(Stack* s, char* payload) {
  auto* frame = static_cast<EnvFrame*>(reserve_record(s, env_frame_size(1)));
  frame->parent = nullptr;
  frame->depth = 0;
  frame->bound = 1;
  EnvEntry* e = env_entries(frame);
  // This address marks the entry as a string, which is how the release walk knows to drop its
  // reference.
  e->env = &string_constant;
  e->value.string = payload;
  retain_block(payload);
  return reinterpret_cast<char*>(frame);
}

TEST(WorkStack, PopToAndClearReleaseTheStringsOfRemovedFrames) {
  Stack s;
  // Room for exactly two frames, so the third goes into a second block.
  init_stack(&s, 2 * env_frame_size(1));
  char* text = allocate_block(4);
  // Read after the allocation, so text is included and the final count is one lower.
  std::int64_t live = live_string_blocks();
  char* f1 = push_string_frame(&s, text);
  push_string_frame(&s, text);
  push_string_frame(&s, text);  // a second block
  EXPECT_EQ(block_refs(text), 4);
  // The mark is outside the newer block, so that block goes whole; in the older one only the frame
  // above f1 is released. Of four references, the test's own and f1's remain.
  EXPECT_EQ(pop_to(&s, f1), f1);
  EXPECT_EQ(block_refs(text), 2) << "the two frames above the mark are released";
  EXPECT_EQ(s.first, s.current) << "the newer block is freed";
  clear_stack(&s);
  EXPECT_TRUE(stack_empty(&s));
  EXPECT_EQ(block_refs(text), 1);
  release_block(text);
  EXPECT_EQ(live_string_blocks(), live - 1);
}

}  // namespace
}  // namespace mivo
