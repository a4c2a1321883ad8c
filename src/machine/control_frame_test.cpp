// The control frames of three sizes: the header-only S_APPLAST frame beside the 16- and
// 24-byte kinds, pushed and popped across block boundaries, and walked by abandon.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/control_frames.hpp"
#include "machine/machine.hpp"
#include "machine/machine_test_support.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

using machine_test::free_name;
using machine_test::normalize_and_show;
using machine_test::Outcome;
using machine_test::Terms;

// What a test frame carries, to be told apart when it is popped.
struct Pushed {
  std::int8_t kind;
  std::int32_t word;  // head, last_head or mark's low bits
};

// The context byte of the state when frame i is pushed: every combination of the two flags.
std::uint8_t context_of(std::int32_t i) {
  return static_cast<std::uint8_t>((i % 3 == 0 ? kFrameScrutinee : 0) |
                                   (i % 5 == 0 ? kFrameOperand : 0));
}

// Pushes the frames do_arg pushes for pending counts 1 (S_APPLAST) and above (S_APPOUT),
// between S_ARG and S_MARK frames, on a stack of small blocks from malloc (so that the
// sanitizers see a read past a block's end), then pops them all.
TEST(ControlFrameTest, FramesOfEverySizeComeBackAcrossBlockBoundaries) {
  // Blocks of 40, 48 and 56 bytes put each size at a block's last bytes somewhere.
  for (std::uint32_t block : {40u, 48u, 56u}) {
    MachineState m{};
    init_stack(&m.control, block);
    push_frame_slow(&m.control, kShortFrame)->kind = S_HALT;
    std::vector<Pushed> pushed;
    static const Node arg{};
    for (std::int32_t i = 0; i < 60; ++i) {
      m.out_index = 1000 + i;
      m.context = context_of(i);
      switch (i % 4) {
        case 0:
        case 1: {
          const std::int32_t pending = i % 4 == 0 ? 1 : 3;
          push_app_out(&m.control, &m, pending);
          pushed.push_back({pending == 1 ? S_APPLAST : S_APPOUT, m.out_index});
          break;
        }
        case 2: {
          ControlFrame* f = push_frame(&m.control, S_ARG);
          f->env = nullptr;
          f->arg = &arg;
          pushed.push_back({S_ARG, i});
          break;
        }
        default:
          push_frame(&m.control, S_MARK)->mark = reinterpret_cast<void*>(std::uintptr_t{8} * i);
          pushed.push_back({S_MARK, i});
      }
    }
    for (auto p = pushed.rbegin(); p != pushed.rend(); ++p) {
      const std::int32_t i = static_cast<std::int32_t>(pushed.rend() - p - 1);
      ControlFrame f{};
      pop_control_frame(&m.control, &f);
      ASSERT_EQ(f.kind, p->kind) << "block " << block << ", frame " << i;
      switch (f.kind) {
        case S_APPLAST: EXPECT_EQ(f.last_head, p->word); break;
        case S_APPOUT:
          EXPECT_EQ(f.head, p->word);
          EXPECT_EQ(f.pending, 2);
          break;
        case S_ARG: EXPECT_EQ(f.arg, &arg); break;
        default: EXPECT_EQ(f.mark, reinterpret_cast<void*>(std::uintptr_t{8} * p->word));
      }
      if (f.kind == S_APPLAST || f.kind == S_APPOUT) {
        EXPECT_EQ(f.flags, context_of(i)) << i;
      }
    }
    ControlFrame halt{};
    pop_control_frame(&m.control, &halt);
    EXPECT_EQ(halt.kind, S_HALT);
    EXPECT_TRUE(stack_empty(&m.control));
  }
}

// A frame gives back the context flags it saved, and nothing of its other bits: restore_from
// both, restore_scrutinee the scrutinee flag alone, the state's operand flag kept.
TEST(ControlFrameTest, FramesRestoreTheContextFlagsTheySaved) {
  const std::uint8_t contexts[] = {0, kFrameOperand, kFrameScrutinee,
                                   kFrameOperand | kFrameScrutinee};
  for (std::uint8_t state : contexts) {
    for (std::uint8_t saved : contexts) {
      SCOPED_TRACE(testing::Message() << "state " << int{state} << ", saved " << int{saved});
      ControlFrame f{};
      f.flags = static_cast<std::uint8_t>(saved | kFrameInteger);
      f.pending = 7;
      MachineState m{};
      m.context = state;
      restore_from(&m, &f);
      EXPECT_EQ(m.context, saved);
      EXPECT_EQ(m.pending, 7);
      m.context = state;
      restore_scrutinee(&m, &f);
      EXPECT_EQ(m.context, (state & kFrameOperand) | (saved & kFrameScrutinee));
    }
  }
}

using ControlFrameMachineTest = machine_test::MachineTablesTest;

// f (g "s" (f (g "s" ... x))) of depth levels, f and g stuck: every f's argument is its last
// (an S_APPLAST frame) and every g's first is not (S_APPOUT), and the string between them is
// output through an S_ARG frame of 24 bytes.
std::int32_t mixed_spine(Terms& t, std::int32_t f, std::int32_t g, std::int32_t x, int levels) {
  std::int32_t term = t.fun(x);
  for (int i = 0; i < levels; ++i) {
    term = t.app(t.fun(f), t.apply(t.fun(g), {t.str("s"), term}));
  }
  return term;
}

// Whether n is f applied to the string "s"... as mixed_spine builds it, levels deep: walked in
// a loop, since the term is too deep for a recursive walk.
bool is_mixed_spine(const Node* n, std::int32_t f, std::int32_t g, std::int32_t x, int levels) {
  const auto is_name = [](const Node* m, std::int32_t name) {
    return m != nullptr && m->kind == FUN && m->right == name;
  };
  for (int i = 0; i < levels; ++i) {
    if (n->kind != APP || !is_name(node_left(n), f)) return false;
    const Node* gs = node_right(n);  // (g "s") rest
    if (gs->kind != APP || node_left(gs)->kind != APP) return false;
    const Node* g_s = node_left(gs);
    const Node* s = node_right(g_s);
    if (!is_name(node_left(g_s), g) || s->kind != STR || std::string(node_string(s)) != "s") {
      return false;
    }
    n = node_right(gs);
  }
  return is_name(n, x);
}

// Deep enough that control crosses pool blocks, with frames of each size at the boundaries.
TEST_F(ControlFrameMachineTest, DeepSpinesOfLastArgumentsNormalizeAndCount) {
  std::int32_t f = free_name("f");
  std::int32_t g = free_name("g");
  std::int32_t x = free_name("x");
  constexpr int kLevels = 100000;  // 200000 pending applications, 2.4 MB of frames
  Terms t;
  Image image = t.image(mixed_spine(t, f, g, x, kLevels));
  Node* old_nodes = image.nodes;
  MachineState m;
  ASSERT_NE(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), nullptr);
  free_nodes(old_nodes);
  EXPECT_TRUE(is_mixed_spine(image_root(&image), f, g, x, kLevels));
  EXPECT_EQ(m.beta, 0);
  EXPECT_EQ(m.steps, 13 * kLevels + 1);  // 13 turns a level, and x
  free_image(&image);
}

// Abandoned at every step, a reduction holding header frames among frames of strings releases
// every string: the walk over control steps over each frame by its kind's size.
TEST_F(ControlFrameMachineTest, AbandonAtEveryStepWalksFramesOfEverySize) {
  std::int32_t f = free_name("f");
  std::int32_t g = free_name("g");
  std::int32_t x = free_name("x");
  auto build = [&](Terms& t) {
    // $+ "a" (f ($+ "b" (g "c" (f x)))): S_OPSTR frames holding "a" and "b" below and above
    // an S_APPLAST, an S_APPOUT and an S_ARG.
    std::int32_t inner = t.apply(t.fun(g), {t.str("c"), t.app(t.fun(f), t.fun(x))});
    std::int32_t middle = t.app(t.fun(f), t.bop(OP_STRCAT, t.str("b"), inner));
    return t.bop(OP_STRCAT, t.str("a"), middle);
  };
  Outcome full;
  {
    Terms t;
    full = normalize_and_show(t.image(build(t)));
  }
  ASSERT_EQ(full.status, MachineStatus::kNormalized);
  EXPECT_EQ(full.term, "[$+ \"a\" (f [$+ \"b\" (g \"c\" (f x))])]");
  for (std::int64_t limit = 1; limit < full.steps; ++limit) {
    const std::int64_t before = live_string_blocks();
    Terms t;
    Outcome r = normalize_and_show(t.image(build(t)), limit);
    EXPECT_EQ(r.status, MachineStatus::kStepLimit) << limit;
    EXPECT_EQ(live_string_blocks(), before) << "after " << limit << " steps";
  }
}

}  // namespace
}  // namespace mivo
