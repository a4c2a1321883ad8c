// Environment frames with a header of parent, depth and bound, and the MergedBinders word
// before a frame whose binders follow those of an enclosing output abstraction: its variables
// output at the right positions, its strings released by the walk, across the ends of envs'
// blocks.

#include "store/env_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/machine.hpp"
#include "machine/machine_test_support.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

using machine_test::char_constr;
using machine_test::define_cases;
using machine_test::normalize_and_show;
using machine_test::Outcome;
using machine_test::set_case;
using machine_test::Terms;
using EnvFrameTest = machine_test::MachineTablesTest;

// lmb: y . (lmb: x . (lmb: a1 b1 . (lmb: a2 b2 . ... (b<K> a<K> b<K-d>)) a1) x) "s": x's
// frame and every a<k> b<k> frame bind under the output abstraction of y, so each is merged
// (x's with no binders of its own left, the others with b<k>); every a<k> is bound to x's
// string entry, a reference of its own. With pad, x's abstraction binds a string w after x,
// which moves where the frames of 40 bytes meet the end of envs' block.
std::int32_t chain_body(Terms& t, std::int32_t levels, std::int32_t d) {
  std::int32_t body = t.apply(t.bv(0, 1), {t.bv(0, 0), t.bv(d, 1)});
  for (std::int32_t k = levels; k >= 1; --k) body = t.app(t.lmb(2, body), t.bv(0, 0));
  return body;
}

std::int32_t merged_chain(Terms& t, std::int32_t levels, std::int32_t d, bool pad) {
  std::int32_t x = t.app(t.lmb(pad ? 2 : 1, chain_body(t, levels, d)), t.str("s"));
  return t.lmb(1, pad ? t.app(x, t.str("t")) : x);
}

std::string merged_normal_form(std::int32_t levels, std::int32_t d) {
  return "lmb" + std::to_string(levels + 1) + ".(v0." + std::to_string(levels) + " \"s\" v0." +
         std::to_string(levels - d) + ")";
}

// Merged frames of 40 bytes, enough of them for envs to cross a block, with 16 bytes of room
// left at its end, or 40 (without pad, with it): a frame that would fit there but for its
// MergedBinders word goes to the next block whole.
TEST_F(EnvFrameTest, MergedFramesOutputTheirBindersAfterTheEnclosingOnes) {
  const std::int32_t crossing = static_cast<std::int32_t>(kEnvBlock / 40 + 1000);
  for (bool pad : {false, true}) {
    for (std::int32_t levels : {1, 3, crossing}) {
      for (std::int32_t d : {std::int32_t{0}, levels / 2, levels - 1}) {
        Terms t;
        Outcome r = normalize_and_show(t.image(merged_chain(t, levels, d, pad)));
        ASSERT_EQ(r.status, MachineStatus::kNormalized);
        EXPECT_EQ(r.term, merged_normal_form(levels, d)) << levels << " " << d << " " << pad;
        EXPECT_EQ(r.beta, levels + 1 + pad);
        EXPECT_EQ(r.steps, 3 * levels + 17 + pad);
      }
    }
  }
}

// A function by cases whose case for 'x is lmb: s . <the chain's body>. Applied to "xs" under
// an output abstraction (string_chain), s is bound to the rest "s" as a constant, so every
// merged frame holds a reference to it, and envs is cut back through the release walk.
std::int32_t define_string_chain(const char* name, std::int32_t levels, std::int32_t d) {
  const std::int32_t c = define_cases(name, kConstrEmptyString, 96);
  Terms t;
  set_case(c, char_constr('x'), t.image(t.lmb(1, chain_body(t, levels, d))));
  return c;
}

// lmb: y . c "xs"
std::int32_t string_chain(Terms& t, std::int32_t c) {
  return t.lmb(1, t.app(t.fun(c), t.str("xs")));
}

// Every merged frame's string reference goes back when the reduction ends (the fixture counts
// the string blocks), also with envs across blocks, and when it is abandoned at any step.
TEST_F(EnvFrameTest, TheWalkReleasesTheStringsOfMergedFrames) {
  const std::int32_t crossing = static_cast<std::int32_t>(kEnvBlock / 40 + 1000);
  for (std::int32_t levels : {3, crossing}) {
    const std::int32_t c = define_string_chain(levels == 3 ? "c3" : "c", levels, 1);
    Terms t;
    Outcome r = normalize_and_show(t.image(string_chain(t, c)));
    ASSERT_EQ(r.status, MachineStatus::kNormalized);
    EXPECT_EQ(r.term, merged_normal_form(levels, 1)) << levels;
  }
  const std::int32_t c4 = define_string_chain("c4", 4, 2);
  Outcome full;
  {
    Terms t;
    full = normalize_and_show(t.image(string_chain(t, c4)));
  }
  EXPECT_EQ(full.term, merged_normal_form(4, 2));
  for (std::int64_t limit = 1; limit < full.steps; ++limit) {
    const std::int64_t before = live_string_blocks();
    Terms t;
    Outcome r = normalize_and_show(t.image(string_chain(t, c4)), limit);
    EXPECT_EQ(r.status, MachineStatus::kStepLimit) << limit;
    EXPECT_EQ(live_string_blocks(), before) << "after " << limit << " steps";
  }
}

}  // namespace
}  // namespace mivo
