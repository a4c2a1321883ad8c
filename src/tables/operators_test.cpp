// The operator table: every row names the functions its kinds call for, and only those (the
// machine calls them without looking), and the masks the machine tests codes by.

#include "tables/operators.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace mivo {
namespace {

TEST(OperatorTableTest, EveryRowNamesTheFunctionsItsKindsCallFor) {
  for (const OperatorFacts& f : kOperators) {
    SCOPED_TRACE(f.text);
    const Computation& c = f.computes;
    EXPECT_TRUE(f.operands == 1 || f.operands == 2);
    bool numbers_to_number = f.takes == OperandKind::kNumbers && f.gives == ResultKind::kNumber;
    bool comparison = f.takes == OperandKind::kNumbers && f.gives == ResultKind::kTruth;
    bool integers = f.takes == OperandKind::kIntegers;
    bool reals = f.takes == OperandKind::kReals;
    bool strings = f.takes == OperandKind::kStrings;
    if (integers || reals) {
      EXPECT_EQ(f.gives, ResultKind::kNumber);
    }
    EXPECT_EQ(c.on_integers != nullptr, numbers_to_number || integers);
    EXPECT_EQ(c.on_reals != nullptr, numbers_to_number || reals);
    EXPECT_EQ(c.holds != nullptr, comparison);
    EXPECT_EQ(c.on_strings != nullptr, strings);
  }
}

TEST(OperatorTableTest, MasksHoldTheCodesOfTheirRows) {
  for (std::int32_t op = 0; op < kOperatorCount; ++op) {
    const OperatorFacts& f = operator_facts(op);
    SCOPED_TRACE(f.text);
    EXPECT_EQ(operator_in<kUnaryOperators>(op), f.operands == 1);
    EXPECT_EQ(operator_in<kStringOperators>(op), f.takes == OperandKind::kStrings);
    EXPECT_EQ(operator_in<kIntegerOperators>(op), f.takes == OperandKind::kIntegers);
    EXPECT_EQ(operator_in<kStringResults>(op), f.gives == ResultKind::kString);
    EXPECT_EQ(operator_in<kNumberComparisons>(op),
              f.gives == ResultKind::kTruth && f.takes != OperandKind::kStrings);
  }
}

// A mask that is not one run of codes is tested bit by bit; a run, as a range.
TEST(OperatorTableTest, OperatorInTestsRunsAndScatteredCodes) {
  constexpr std::uint32_t kScattered = (1u << 1) | (1u << 4) | (1u << 22);
  constexpr std::uint32_t kRun = (1u << 3) | (1u << 4) | (1u << 5);
  for (std::int32_t op = 0; op < kOperatorCount; ++op) {
    EXPECT_EQ(operator_in<kScattered>(op), op == 1 || op == 4 || op == 22) << op;
    EXPECT_EQ(operator_in<kRun>(op), op >= 3 && op <= 5) << op;
  }
}

}  // namespace
}  // namespace mivo
