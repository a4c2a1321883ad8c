#include "store/node.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/machine_test_support.hpp"
#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

class NodeStackTest : public ::testing::Test {
 protected:
  void SetUp() override { init_node_stack(&ns, kNodesPerBlock); }
  void TearDown() override { drop_node_stack(&ns); }
  Image build(std::int32_t root) {
    Image image{root, 0, nullptr};
    image.count = build_image(&ns, &image.nodes);
    return image;
  }
  NodeStack ns;
};

TEST_F(NodeStackTest, IndicesCountFromZeroAndRestartAfterBuild) {
  EXPECT_EQ(push_con_node(&ns, 3), 0);
  EXPECT_EQ(push_con_node(&ns, 4), 1);
  Image image = build(1);
  EXPECT_EQ(image.count, 2);
  EXPECT_EQ(push_con_node(&ns, 5), 0);
  free_nodes(image.nodes);
}

TEST_F(NodeStackTest, EmptyStackGivesAnEmptyImage) {
  Image image = build(0);
  EXPECT_EQ(image.count, 0);
  EXPECT_TRUE(stack_empty(&ns.stack));
  free_nodes(image.nodes);
}

// A stack with no block, fresh, dropped or handed over, reads empty and gets a block of its own
// at its next push (the sanitizers see a push into the freed one).
TEST_F(NodeStackTest, AStackWithoutABlockAllocatesAtItsNextPush) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(stack_empty(&ns.stack));
    EXPECT_EQ(stack_top(&ns.stack), nullptr);
    EXPECT_EQ(push_int_node(&ns, round), 0);
    EXPECT_EQ(static_cast<Node*>(stack_top(&ns.stack))->left, round);
    drop_node_stack(&ns);
    push_int_node(&ns, 5);
    Image image = build(0);
    ASSERT_EQ(image.count, 1);
    EXPECT_EQ(image.nodes[0].left, 5);
    free_nodes(image.nodes);
  }
}

TEST_F(NodeStackTest, ReferencesBecomeDirectAndMissingOperandsNull) {
  std::int32_t one = push_int_node(&ns, 1);
  std::int32_t lone = push_bop_node(&ns, 0, kNoOperand, kNoOperand);
  std::int32_t half = push_bop_node(&ns, 1, one, kNoOperand);
  std::int32_t body = push_bv_node(&ns, 0, 0);
  std::int32_t lmb = push_lmb_node(&ns, -2, body);
  std::int32_t app = push_app_node(&ns, lmb, half);
  push_app_node(&ns, app, lone);
  Image image = build(6);
  const Node* n = image.nodes;
  EXPECT_EQ(node_left(n + lone), nullptr);
  EXPECT_EQ(node_right(n + lone), nullptr);
  EXPECT_EQ(node_left(n + half), n + one);
  EXPECT_EQ(node_right(n + half), nullptr);
  EXPECT_EQ(n[lmb].left, -2) << "the variable count stays as pushed";
  EXPECT_EQ(node_right(n + lmb), n + body);
  EXPECT_EQ(node_left(n + app), n + lmb);
  EXPECT_EQ(node_right(n + app), n + half);
  EXPECT_EQ(node_left(image_root(&image)), n + app);
  free_nodes(image.nodes);
}

TEST_F(NodeStackTest, NumbersKeepTheirKindAndBits) {
  push_num_node(&ns, -1, 7, 0);
  push_real_node(&ns, 2.5);
  Image image = build(1);
  EXPECT_TRUE(num_is_integer(image.nodes));
  EXPECT_EQ(image.nodes[0].left, 7);
  EXPECT_FALSE(num_is_integer(image.nodes + 1));
  EXPECT_EQ(node_real(image.nodes + 1), 2.5);
  free_nodes(image.nodes);
}

// Every push writes each byte of its node, whatever the room held before: the words a kind does
// not use read 0, as the image comparison and the writer expect.
TEST_F(NodeStackTest, EveryPushDefinesEveryByteOfItsNode) {
  push_con_node(&ns, 0);  // the block exists; its free room is then made dirty
  StackBlock* b = ns.stack.current;
  std::memset(b->top + sizeof(Node), 0xA5,
              static_cast<std::size_t>(b->end - b->top) - sizeof(Node));
  char* text = allocate_block(1);
  struct Expected {
    std::int32_t index;
    Node node;
  };
  double real = 0.5;
  Node real_node{NUM, 0, 0, 0, 0, 0};
  std::memcpy(&real_node.left, &real, sizeof real);
  Node str_node{STR, 0, 0, 0, 0, 0};
  std::memcpy(&str_node.left, &text, sizeof text);
  const Expected cases[] = {
      {push_app_node(&ns, 0, kNoOperand), Node{APP, 0, 0, 0, -1, 0}},
      {push_app_of_pushed(&ns, 0, 1), Node{APP, 0, 0, 0, -2, -1}},
      {push_lmb_node(&ns, 2, 2), Node{LMB, 0, 0, 0, 2, -1}},
      {push_bv_node(&ns, 1, 3), Node{BV, 0, 0, 0, 1, 3}},
      {push_con_node(&ns, 7), Node{CON, 0, 0, 0, 7, 0}},
      {push_fun_node(&ns, 9), Node{FUN, 0, 0, 0, 0, 9}},
      {push_int_node(&ns, -4), Node{NUM, 0, kNumIsInteger, 0, -4, 0}},
      {push_num_node(&ns, -1, 5, 6), Node{NUM, 0, kNumIsInteger, 0, 5, 6}},
      {push_real_node(&ns, real), real_node},
      {push_str_node(&ns, text), str_node},
      {push_bop_node(&ns, 3, kNoOperand, 0), Node{BOP, 3, 0, 0, 0, -11}},
  };
  Image image = build(0);
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(std::memcmp(image.nodes + e.index, &e.node, sizeof(Node)), 0);
  }
  free_image(&image);
}

TEST_F(NodeStackTest, ImagesOverSeveralBlocksComeOutInPushOrder) {
  constexpr std::int32_t kCount = 3 * kNodesPerBlock + 17;
  std::int32_t prev = push_int_node(&ns, 0);
  for (std::int32_t i = 1; i < kCount; ++i) {
    std::int32_t arg = push_int_node(&ns, i);
    prev = push_app_node(&ns, prev, arg);
  }
  Image image = build(prev);
  ASSERT_EQ(image.count, 2 * kCount - 1);
  const Node* n = image_root(&image);
  for (std::int32_t i = kCount - 1; i >= 1; --i) {
    ASSERT_EQ(n->kind, APP);
    EXPECT_EQ(node_right(n)->left, i);
    n = node_left(n);
  }
  EXPECT_EQ(n->left, 0);
  free_nodes(image.nodes);
}

// Past kMappedNodeBytes the block moves into a mapping of its own and grows by remapping;
// the nodes pushed before the move and between the remaps come out in order. Freeing such
// arrays in any order, mixed with malloc'ed ones, unmaps each once (the sanitizers see a
// wrong free).
TEST_F(NodeStackTest, LargeImagesLiveInMappingsAndFreeInAnyOrder) {
  constexpr auto kLarge = static_cast<std::int32_t>(3 * kMappedNodeBytes / sizeof(Node));
  Image images[4];
  for (std::int32_t k = 0; k < 4; ++k) {
    const std::int32_t count = k == 2 ? 5 : kLarge + k;
    for (std::int32_t i = 0; i < count; ++i) push_int_node(&ns, i ^ k);
    images[k] = build(count - 1);
    ASSERT_EQ(images[k].count, count);
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(images[k].nodes[i].left, i ^ k) << i;
  }
  std::int64_t live = live_node_arrays();
  for (std::int32_t k : {1, 0, 2, 3}) free_nodes(images[k].nodes);
  EXPECT_EQ(live_node_arrays(), live - 4);
}

// Units the stack reaches into take the pages of the blocks the pool holds resident, whatever
// those pages held, and the mapping grows with them (doubling twice after the last was
// filled): every node reads back as pushed, straddling a unit boundary or not, and the image is
// given back whole. Pushed with and without a stack block of the pool being given back at
// every unit, so that the filled units lie both together and apart.
TEST_F(NodeStackTest, UnitsFilledWithTheBlocksOfThePoolKeepTheNodes) {
  constexpr auto kLarge = static_cast<std::int32_t>(9 * kMappedNodeBytes / sizeof(Node) + 7);
  for (bool together : {true, false}) {
    trim_block_pool(0);
    std::vector<void*> blocks(together ? 3 : 1);
    for (void*& b : blocks) {
      b = take_pool_block();
      ASSERT_NE(b, nullptr);
      std::memset(b, 0xab, kPoolBlockBytes);
    }
    for (void* b : blocks) give_pool_block(b);
    std::size_t given = blocks.size();
    for (std::int32_t i = 0; i < kLarge; ++i) {
      push_int_node(&ns, i * 7);
      if (!together && i % 300000 == 0 && given < 4) {
        void* b = take_pool_block();
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xcd, kPoolBlockBytes);
        give_pool_block(b);
        ++given;
      }
    }
    EXPECT_EQ(pooled_blocks(), 0u) << "every resident block went into a unit";
    Image image = build(kLarge - 1);
    ASSERT_EQ(image.count, kLarge);
    for (std::int32_t i = 0; i < kLarge; ++i) {
      ASSERT_EQ(image.nodes[i].kind, NUM) << i;
      ASSERT_EQ(image.nodes[i].left, i * 7) << i;
    }
    free_nodes(image.nodes);
    settle_block_pool();
  }
}

// A large image keeps no resident memory past the page its last node ends in, though its
// mapping runs on to a whole huge page.
TEST_F(NodeStackTest, ALargeImageGivesBackTheRestOfItsLastHugePage) {
  constexpr auto kLarge = static_cast<std::int32_t>(3 * kMappedNodeBytes / sizeof(Node) + 100);
  for (std::int32_t i = 0; i < kLarge; ++i) push_int_node(&ns, i);
  Image image = build(kLarge - 1);
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto end = reinterpret_cast<std::uintptr_t>(image.nodes + image.count);
  std::uintptr_t first_unused = (end + page - 1) / page * page;
  std::uintptr_t unit_end = (end + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  ASSERT_LT(first_unused, unit_end);
  std::vector<unsigned char> in_core((unit_end - first_unused) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first_unused), unit_end - first_unused, in_core.data()),
            0);
  for (std::size_t i = 0; i < in_core.size(); ++i) ASSERT_EQ(in_core[i] & 1, 0) << i;
  EXPECT_EQ(image.nodes[kLarge - 1].left, kLarge - 1);
  free_nodes(image.nodes);
}

TEST_F(NodeStackTest, DroppingALargeStackReleasesItsStrings) {
  std::int64_t live = live_string_blocks();
  push_str_node(&ns, allocate_block(3));
  constexpr auto kLarge = static_cast<std::int32_t>(2 * kMappedNodeBytes / sizeof(Node));
  for (std::int32_t i = 0; i < kLarge; ++i) push_int_node(&ns, i);
  push_str_node(&ns, allocate_block(4));
  drop_node_stack(&ns);
  EXPECT_EQ(live_string_blocks(), live);
  EXPECT_EQ(push_int_node(&ns, 1), 0) << "the stack is usable again";
}

TEST_F(NodeStackTest, DroppingReleasesStrings) {
  std::int64_t live = live_string_blocks();
  push_str_node(&ns, allocate_block(3));
  drop_node_stack(&ns);
  EXPECT_EQ(live_string_blocks(), live);
  EXPECT_EQ(ns.count, 0);
}

TEST_F(NodeStackTest, NodeArraysAreCountedUntilFreed) {
  std::int64_t live = live_node_arrays();
  push_int_node(&ns, 1);
  Image one = build(0);
  push_str_node(&ns, allocate_block(2));
  Image two = build(0);
  EXPECT_EQ(live_node_arrays(), live + 2);
  free_nodes(one.nodes);
  free_nodes(nullptr);  // an image without nodes frees nothing
  EXPECT_EQ(live_node_arrays(), live + 1);
  std::int64_t blocks = live_string_blocks();
  free_image(&two);
  EXPECT_EQ(live_node_arrays(), live);
  EXPECT_EQ(live_string_blocks(), blocks - 1) << "free_image releases the strings as well";
  EXPECT_EQ(two.nodes, nullptr);
}

// A doubling that does not fit under the address-space bound, even with the memory reserve
// given back, grows the block by a step the reserve covers instead: the push completes and
// the reserve reports that it was given back, rather than the program ending.
TEST(NodeStackDeathTest, ADoublingPastTheBoundFallsBackOnTheReserve) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  EXPECT_EXIT(
      {
        static bool reported = false;
        report_reserve_release_to([] { reported = true; });
        rearm_memory_reserve();
        rlimit bound{};
        getrlimit(RLIMIT_AS, &bound);
        bound.rlim_cur = machine_test::address_space_in_use() + (std::uint64_t{600} << 20);
        if (setrlimit(RLIMIT_AS, &bound) != 0) std::exit(3);
        NodeStack ns;
        init_node_stack(&ns, kNodesPerBlock);
        // NOLINTNEXTLINE(bugprone-infinite-loop): the reserve's report sets it
        while (!reported) push_int_node(&ns, 0);
        // Doublings leave room for a power-of-two multiple of the first block; the step does not.
        const StackBlock* b = ns.stack.current;
        auto blocks =
            static_cast<std::uint64_t>(b->end - b->base) / (kNodesPerBlock * sizeof(Node));
        std::exit(!release_memory_reserve() && (blocks & (blocks - 1)) != 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(NodeStackDeathTest, KindFiveIsAGenericError) {
  EXPECT_EXIT(
      {
        NodeStack ns;
        init_node_stack(&ns, kNodesPerBlock);
        push_con_node(&ns, 0);
        static_cast<Node*>(stack_top(&ns.stack))->kind = 5;
        Node* out;
        build_image(&ns, &out);
      },
      ::testing::ExitedWithCode(255), "");  // the message goes to standard output
}

}  // namespace
}  // namespace mivo
