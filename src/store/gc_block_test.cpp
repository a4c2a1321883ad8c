/*
 * Checks the counts kept in front of string payloads, first through single references, then
 * through bulk release from an environment stack and a node image. Where the live count is tested,
 * it is compared with its value at the start, so blocks held elsewhere do not matter.
 */
#include "store/gc_block.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

TEST(GcBlock, CountsReferencesAndFreesOnLastRelease) {
  std::int64_t live = gc_live_blocks();
  char* p = GCalloc(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GCrefs(p), 1);
  EXPECT_EQ(GCinc(p), 2);
  GCdec(p);
  EXPECT_EQ(GCrefs(p), 1);
  EXPECT_EQ(gc_live_blocks(), live + 1);
  GCdec(p);
  EXPECT_EQ(gc_live_blocks(), live);
}

TEST(GcBlock, PermanentBlockIsNeverCounted) {
  alignas(4) static char storage[8];
  std::int32_t permanent = -1;
  // With -1 as the count, GCinc and GCdec return before writing, so this static storage never
  // reaches free.
  std::memcpy(storage, &permanent, 4);
  char* payload = storage + 4;
  EXPECT_EQ(GCinc(payload), -1);
  GCdec(payload);
  GCdec(payload);
  EXPECT_EQ(GCrefs(payload), -1);
}

TEST(GcBlock, InPlaceTailsKeepTheCountReachable) {
  std::int64_t live = gc_live_blocks();
  char* p = GCalloc(5);
  std::memcpy(p, "abcd", 5);
  char* start = reinterpret_cast<char*>(GCrif(p));
  // Three marks turn "abc" into filler, leaving p at "d"; finding the count now means walking back
  // over those three bytes.
  for (int i = 0; i < 3; ++i) p = GCmark(p);
  EXPECT_STREQ(p, "d");
  EXPECT_EQ(reinterpret_cast<char*>(GCrif(p)), start);
  EXPECT_EQ(GCinc(p), 2);
  GCdec(p);
  EXPECT_EQ(GCrefs(p), 1);
  GCdec(p);
  EXPECT_EQ(gc_live_blocks(), live);
}

TEST(GcBlock, EnvWalkReleasesOnlyFlaggedEntries) {
  Stack s;
  init_stack(&s, 1024);
  char* text = GCalloc(2);
  // One reference goes to the string entry, the other keeps text readable after the walk.
  GCinc(text);
  auto* empty = static_cast<EnvFrame*>(push2(&s, env_frame_size(0)));
  *empty = EnvFrame{nullptr, 0, 0, 0};
  auto* frame = static_cast<EnvFrame*>(push2(&s, env_frame_size(2)));
  *frame = EnvFrame{nullptr, 0, 2, 0};
  env_entries(frame)[0] = EnvEntry{&number_constant, {.number = 7}};
  env_entries(frame)[1] = EnvEntry{&string_constant, {.string = text}};
  GCenv_walk(s.current, s.current->end);
  EXPECT_EQ(GCrefs(text), 1);
  drop_stack(&s);
  GCdec(text);
}

TEST(GcBlock, ImageReleaseFreesASharedPayloadOfCountTwo) {
  std::int64_t live = gc_live_blocks();
  char* text = GCalloc(1);
  text[0] = '\0';
  GCinc(text);
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t a = pushnd_STR(&ns, text);
  std::int32_t b = pushnd_STR(&ns, text);
  pushnd_APP(&ns, a, b);
  Image image{2, 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  // Each STR node drops one reference, 2 to 1 to 0; the node array itself remains for free_nodes.
  GCimage(&image);
  EXPECT_EQ(gc_live_blocks(), live);
  free_nodes(image.nodes);
}

}  // namespace
}  // namespace mivo
