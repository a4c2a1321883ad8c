#include "store/string_block.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

TEST(GcBlock, CountsReferencesAndFreesOnLastRelease) {
  std::int64_t live = live_string_blocks();
  char* p = allocate_block(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(block_refs(p), 1);
  EXPECT_EQ(retain_block(p), 2);
  release_block(p);
  EXPECT_EQ(block_refs(p), 1);
  EXPECT_EQ(live_string_blocks(), live + 1);
  release_block(p);
  EXPECT_EQ(live_string_blocks(), live);
}

TEST(GcBlock, PermanentBlockIsNeverCounted) {
  alignas(4) static char storage[8];
  std::int32_t permanent = -1;
  std::memcpy(storage, &permanent, 4);
  char* payload = storage + 4;
  EXPECT_EQ(retain_block(payload), -1);
  release_block(payload);
  release_block(payload);
  EXPECT_EQ(block_refs(payload), -1);
}

TEST(GcBlock, InPlaceTailsKeepTheCountReachable) {
  std::int64_t live = live_string_blocks();
  char* p = allocate_block(5);
  std::memcpy(p, "abcd", 5);
  char* start = reinterpret_cast<char*>(block_refs_position(p));
  for (int i = 0; i < 3; ++i) p = write_filler(p);
  EXPECT_STREQ(p, "d");
  EXPECT_EQ(reinterpret_cast<char*>(block_refs_position(p)), start);
  EXPECT_EQ(retain_block(p), 2);
  release_block(p);
  EXPECT_EQ(block_refs(p), 1);
  release_block(p);
  EXPECT_EQ(live_string_blocks(), live);
}

// rest_in_place: a listed block (kListedBytes or more) hands out positions inside it, never
// written, all counted on the one block, which goes when the last of them is released, whichever
// that is; a small block is cut in place when held once, and copied (null) when shared.
TEST(GcBlock, TailsOfListedBlocksShareTheBlock) {
  std::int64_t live = live_string_blocks();
  char* other = allocate_block(kListedBytes);  // a second listed block, below or above the first
  char* s = allocate_block(kListedBytes + 1);
  std::memset(s, 'x', kListedBytes);
  s[kListedBytes] = '\0';
  std::memset(other, 'y', kListedBytes - 1);
  other[kListedBytes - 1] = '\0';
  retain_block(s);  // s is shared: an image and the walk hold it
  char* rest = s;
  for (std::uint32_t i = 0; i < kListedBytes; ++i) {
    retain_block(rest);  // the pattern variable's entry keeps the rest while the walk goes on
    rest = rest_in_place(rest);
    ASSERT_EQ(rest, s + i + 1);
  }
  EXPECT_STREQ(rest, "") << "the walk reached the end of the block";
  EXPECT_EQ(s[0], 'x') << "a listed block is never cut in place";
  EXPECT_EQ(block_refs(rest), 2 + static_cast<std::int32_t>(kListedBytes));
  EXPECT_EQ(block_refs(other), 1) << "the other block keeps its own count";
  for (std::uint32_t i = 0; i < kListedBytes; ++i) release_block(s + kListedBytes - i);
  release_block(rest);
  EXPECT_EQ(live_string_blocks(), live + 2);
  release_block(s);
  EXPECT_EQ(live_string_blocks(), live + 1);
  EXPECT_STREQ(rest_in_place(other), std::string(kListedBytes - 2, 'y').c_str());
  release_block(other + 1);
  EXPECT_EQ(live_string_blocks(), live);

  char* small = allocate_block(4);
  std::memcpy(small, "abc", 4);
  retain_block(small);
  EXPECT_EQ(rest_in_place(small), nullptr) << "a shared small block is copied by the caller";
  release_block(small);
  char* cut = rest_in_place(small);
  EXPECT_STREQ(cut, "bc");
  EXPECT_EQ(static_cast<unsigned char>(small[0]), kFillerByte);
  release_block(cut);
  EXPECT_EQ(live_string_blocks(), live);
}

// A shared block is listed, its rests positions inside it, from kListedBytes bytes on; one
// byte less and its rest is copied by the caller.
TEST(GcBlock, BlocksAreListedFromKListedBytesOn) {
  std::int64_t live = live_string_blocks();
  struct Case {
    std::uint32_t length;
    bool listed;
  } cases[] = {{kListedBytes - 1, false}, {kListedBytes, true}, {kListedBytes + 1, true}};
  for (const Case& c : cases) {
    char* s = allocate_block(c.length);
    std::memset(s, 'z', c.length - 1);
    s[c.length - 1] = '\0';
    retain_block(s);                // shared: an image and the walk hold it
    char* rest = rest_in_place(s);  // the walk's reference passes to the rest
    if (c.listed) {
      EXPECT_EQ(rest, s + 1) << c.length;
      EXPECT_EQ(s[0], 'z') << c.length << ": a listed block is never written";
    } else {
      EXPECT_EQ(rest, nullptr) << c.length << ": a shared small block is copied";
    }
    release_block(rest != nullptr ? rest : s);
    release_block(s);
    EXPECT_EQ(live_string_blocks(), live) << c.length;
  }
}

TEST(GcBlock, EnvWalkReleasesOnlyFlaggedEntries) {
  Stack s;
  init_stack(&s, 1024);
  char* text = allocate_block(2);
  retain_block(text);
  auto* empty = static_cast<EnvFrame*>(reserve_record(&s, env_frame_size(0)));
  *empty = EnvFrame{nullptr, 0, 0};
  auto* frame = static_cast<EnvFrame*>(reserve_record(&s, env_frame_size(2)));
  *frame = EnvFrame{nullptr, 0, 2};
  env_entries(frame)[0] = EnvEntry{&number_constant, {.number = 7}};
  env_entries(frame)[1] = EnvEntry{&string_constant, {.string = text}};
  release_env_strings(s.current, s.current->end);
  EXPECT_EQ(block_refs(text), 1);
  drop_stack(&s);
  release_block(text);
}

TEST(GcBlock, ImageReleaseFreesASharedPayloadOfCountTwo) {
  std::int64_t live = live_string_blocks();
  char* text = allocate_block(1);
  text[0] = '\0';
  retain_block(text);
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t a = push_str_node(&ns, text);
  std::int32_t b = push_str_node(&ns, text);
  push_app_node(&ns, a, b);
  Image image{2, 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  release_image_strings(&image);
  EXPECT_EQ(live_string_blocks(), live);
  free_nodes(image.nodes);
}

}  // namespace
}  // namespace mivo
