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
  // The count is the four bytes just before the payload, so the payload starts at storage + 4 and
  // the storage is aligned for a 32-bit integer.
  alignas(4) static char storage[8];
  std::int32_t permanent = -1;
  std::memcpy(storage, &permanent, 4);
  char* payload = storage + 4;
  EXPECT_EQ(retain_block(payload), -1);
  // Two releases against one retain would take an ordinary count to zero; here nothing may be
  // freed, because the storage is static.
  release_block(payload);
  release_block(payload);
  EXPECT_EQ(block_refs(payload), -1);
}

TEST(GcBlock, InPlaceTailsKeepTheCountReachable) {
  std::int64_t live = live_string_blocks();
  char* p = allocate_block(5);
  std::memcpy(p, "abcd", 5);
  char* start = reinterpret_cast<char*>(block_refs_position(p));
  // Each filler moves p one byte on: "abcd" becomes "bcd", "cd", then "d". The count must still be
  // found from that inner position.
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
  // Two references existed before the loop and each round added one; rest_in_place itself adds
  // none.
  EXPECT_EQ(block_refs(rest), 2 + static_cast<std::int32_t>(kListedBytes));
  EXPECT_EQ(block_refs(other), 1) << "the other block keeps its own count";
  // Releases the tails from s + kListedBytes down to s + 1, which leaves the original two
  // references.
  for (std::uint32_t i = 0; i < kListedBytes; ++i) release_block(s + kListedBytes - i);
  release_block(rest);
  EXPECT_EQ(live_string_blocks(), live + 2);
  release_block(s);
  EXPECT_EQ(live_string_blocks(), live + 1);
  EXPECT_STREQ(rest_in_place(other), std::string(kListedBytes - 2, 'y').c_str());
  // The tail took over the only reference to other, so releasing it at other + 1 frees the whole
  // block.
  release_block(other + 1);
  EXPECT_EQ(live_string_blocks(), live);

  char* small = allocate_block(4);
  std::memcpy(small, "abc", 4);
  retain_block(small);
  EXPECT_EQ(rest_in_place(small), nullptr) << "a shared small block is copied by the caller";
  // The refused cut left both references in place; dropping one makes the block held once, so the
  // next call may cut it.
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
  // A frame without entries lies under the full one, so the walk must also step over a frame of
  // size zero entries to reach the end.
  auto* empty = static_cast<EnvFrame*>(reserve_record(&s, env_frame_size(0)));
  *empty = EnvFrame{nullptr, 0, 0};
  auto* frame = static_cast<EnvFrame*>(reserve_record(&s, env_frame_size(2)));
  *frame = EnvFrame{nullptr, 0, 2};
  env_entries(frame)[0] = EnvEntry{&number_constant, {.number = 7}};
  env_entries(frame)[1] = EnvEntry{&string_constant, {.string = text}};
  release_env_strings(s.current, s.current->end);
  EXPECT_EQ(block_refs(text), 1);
  // The string reference is already released, so the blocks are freed with drop_stack; clear_stack
  // would release it a second time.
  drop_stack(&s);
  release_block(text);
}

TEST(GcBlock, ImageReleaseFreesASharedPayloadOfCountTwo) {
  std::int64_t live = live_string_blocks();
  char* text = allocate_block(1);
  text[0] = '\0';
  // One reference for each of the two string nodes below; releasing the image's strings must use
  // up both.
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

// A new block holding text, refs 1.
char* block_of(const std::string& text) {
  char* s = allocate_block(static_cast<std::uint32_t>(text.size() + 1));
  std::memcpy(s, text.c_str(), text.size() + 1);
  return s;
}

// A joined block with room, holding text (of kListedBytes or more): what a concatenation
// that grows a joined string makes.
char* grown(const std::string& text) {
  char* plain = join_strings(const_cast<char*>(""), false, block_of(text.substr(1)));
  return join_strings(const_cast<char*>(text.substr(0, 1).c_str()), false, plain);
}

// A concatenation gives s1 followed by s2, in a new block or in one of the operands' blocks
// that only the caller holds and that has the room; a block someone else holds, and an s1
// the caller only reads, are never written.
TEST(JoinStrings, WritesOnlyABlockTheCallerHoldsAlone) {
  std::int64_t live = live_string_blocks();
  enum Where { kNewBlock, kBeforeSecond, kFirstsBlock };
  struct Case {
    const char* what;
    std::size_t first_length;
    bool first_grown, first_held, first_shared;
    std::size_t second_length;
    bool second_grown, second_shared;
    Where where;
  };
  // A grown block of n bytes has room for n / 2 more before its text and as many after it.
  const Case cases[] = {
      {"plain operands", 300, false, true, false, 300, false, false, kNewBlock},
      {"room before s2, held alone", 2, false, false, false, 300, true, false, kBeforeSecond},
      {"room before s2, shared", 2, false, false, false, 300, true, true, kNewBlock},
      {"too little room before s2", 151, false, false, false, 300, true, false, kNewBlock},
      {"room after s1, held alone", 300, true, true, false, 2, false, false, kFirstsBlock},
      {"room after s1, only read", 300, true, false, false, 2, false, false, kNewBlock},
      {"room after s1, shared", 300, true, true, true, 2, false, false, kNewBlock},
      {"too little room after s1", 300, true, true, false, 151, false, false, kNewBlock},
      {"room on both sides: before s2 first", 300, true, true, false, 600, true, false,
       kBeforeSecond},
  };
  for (const Case& c : cases) {
    const std::string a(c.first_length, 'a');
    const std::string b(c.second_length, 'b');
    char* s1 = c.first_grown ? grown(a) : block_of(a);
    char* s2 = c.second_grown ? grown(b) : block_of(b);
    if (c.first_shared) retain_block(s1);
    if (c.second_shared) retain_block(s2);
    char* joined = join_strings(s1, c.first_held, s2);
    ASSERT_NE(joined, nullptr) << c.what;
    EXPECT_EQ(std::string(joined), a + b) << c.what;
    if (c.where != kFirstsBlock) {
      EXPECT_EQ(std::string(s1), a) << c.what;
    }
    if (c.second_shared) {
      EXPECT_EQ(std::string(s2), b) << c.what;
    }
    switch (c.where) {
      case kNewBlock: EXPECT_TRUE(joined != s1 && joined != s2 - a.size()) << c.what; break;
      case kBeforeSecond: EXPECT_EQ(joined, s2 - a.size()) << c.what; break;
      case kFirstsBlock:
        EXPECT_EQ(joined, s1) << c.what;
        EXPECT_EQ(block_refs(s1), 2) << c.what << ": the caller's reference and the result's";
        break;
    }
    release_block(joined);
    release_block(s1);  // the caller's reference, which it keeps in every case
    if (c.first_shared) release_block(s1);
    if (c.second_shared) release_block(s2);
    EXPECT_EQ(live_string_blocks(), live) << c.what;
  }
}

// A chain of concatenations, each adding one character at the same end, stays in few blocks:
// each new one has room for as much again, so a chain of n copies O(n) bytes, not O(n^2).
TEST(JoinStrings, AChainAddingAtEitherEndMovesToANewBlockRarely) {
  std::int64_t live = live_string_blocks();
  constexpr int kLinks = 100000;
  for (bool in_front : {true, false}) {
    char* s = block_of(std::string(kListedBytes, 'm'));
    int moves = 0;
    for (int i = 0; i < kLinks; ++i) {
      char* next = in_front ? join_strings(const_cast<char*>("f"), false, s)
                            : join_strings(s, true, block_of("e"));
      ASSERT_NE(next, nullptr);
      if (next != (in_front ? s - 1 : s)) ++moves;
      if (!in_front) release_block(s);
      s = next;
    }
    std::string expected = in_front ? std::string(kLinks, 'f') + std::string(kListedBytes, 'm')
                                    : std::string(kListedBytes, 'm') + std::string(kLinks, 'e');
    EXPECT_EQ(std::string(s), expected) << in_front;
    EXPECT_LE(moves, 20) << in_front << ": each move doubles the block";
    // The walk of a string by cases shares the joined block, and a join after it still adds
    // in place: the rest's holder is the block's only one.
    char* rest = rest_in_place(s);
    ASSERT_EQ(rest, s + 1);
    char* again = join_strings(const_cast<char*>("g"), false, rest);
    EXPECT_EQ(again, s);
    EXPECT_EQ(std::string(again), "g" + expected.substr(1));
    release_block(again);
  }
  EXPECT_EQ(live_string_blocks(), live);
}

}  // namespace
}  // namespace mivo
