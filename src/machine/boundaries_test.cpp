// Boundaries of the machine that the other machine tests pass over: comparisons of equal
// operands, where a comparison that is off by one (> for >=, < for <=) would choose the
// other branch.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/machine_test_support.hpp"
#include "store/gc_block.hpp"
#include "tables/operators.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

using machine_test::free_name;
using machine_test::normalize_and_show;
using machine_test::Outcome;
using machine_test::Terms;

// Turns a comparison into a choice between two free names, so that the name left after reduction
// shows which branch the machine took. Set-up counts the live string blocks and then fills the
// tables that the names and terms need; each test builds its terms and reduces them through one
// helper, which also expects a normal end; tear-down compares the block count with the first one.
class ComparisonBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = gc_live_blocks();
    machine_test::set_up_tables();
    yes_ = free_name("yes");
    no_ = free_name("no");
  }
  void TearDown() override {
    // The tables go first, so that a block they still hold is not counted as a leak.
    reset_tables();
    EXPECT_EQ(gc_live_blocks(), live_) << "string blocks leaked or freed twice";
  }

  // (op first second) yes no, reduced: "yes" when the comparison holds.
  std::string choose(std::int32_t op, Terms& t, std::int32_t first, std::int32_t second) {
    std::int32_t term = t.apply(t.bop(op, first, second), {t.fun(yes_), t.fun(no_)});
    Outcome outcome = normalize_and_show(t.image(term));
    EXPECT_EQ(outcome.status, MachineStatus::kNormalized);
    return outcome.term;
  }

  std::int64_t live_ = 0;
  std::int32_t yes_ = 0;
  std::int32_t no_ = 0;
};

// Each of the six operators meets four operand pairs, 24 reductions in all.
TEST_F(ComparisonBoundaryTest, EqualOperandsHoldOnlyForTheNonStrictComparisons) {
  struct Case {
    std::int32_t op;
    const char* want;
  } cases[] = {
      {OP_GT, "no"}, {OP_LT, "no"}, {OP_NE, "no"}, {OP_GE, "yes"}, {OP_LE, "yes"}, {OP_EQ, "yes"},
  };
  enum class Operands { kIntegers, kReals, kIntegerAndReal, kNegativeIntegers };
  for (const Case& c : cases) {
    for (Operands kind : {Operands::kIntegers, Operands::kReals, Operands::kIntegerAndReal,
                          Operands::kNegativeIntegers}) {
      // A new builder each round: first and second are results of this t and go into its term
      // only.
      Terms t;
      std::int32_t first = 0;
      std::int32_t second = 0;
      switch (kind) {
        case Operands::kIntegers: first = t.num(7), second = t.num(7); break;
        case Operands::kReals: first = t.real(2.5), second = t.real(2.5); break;
        // An integer against a real of equal value: 3 >= 3.0 must leave "yes", 3 > 3.0 "no".
        case Operands::kIntegerAndReal: first = t.num(3), second = t.real(3.0); break;
        case Operands::kNegativeIntegers: first = t.num(-1), second = t.num(-1); break;
      }
      // A failure names the pair by its position in Operands, from 0: kind 2 is the integer with
      // the real.
      EXPECT_EQ(choose(c.op, t, first, second), c.want)
          << kOperatorTexts[c.op] << " on operands of kind " << static_cast<int>(kind);
    }
  }
}

}  // namespace
}  // namespace mivo
