/*
 * Checks the tables as init() leaves them: the prelude's texts, the numbers its constructors,
 * sorts and algebras get, and K and O in their slots. The tables are shared by the whole program,
 * so the fixture fills them afresh before each test and empties them afterwards. Tests that need
 * user statements send them through the dispatcher.
 */
#include "toplevel/prelude.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "statements/dispatcher.hpp"
#include "statements/session_state.hpp"
#include "tables/prelude_text.hpp"
#include "tables/tables.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

class PreludeTest : public ::testing::Test {
 protected:
  void SetUp() override { init(); }
  void TearDown() override { reset_tables(); }

  // Runs a statement through the dispatcher, in a session as it starts.
  StatementResult run(const char* text) {
    std::string statement = text;  // the dispatcher cuts the text in place
    return dispatch_statements(&session_, statement.data());
  }

  // Each test gets a new fixture object, so a mode set by "@env;" does not reach the next test.
  Session session_;
};

// Slot i holds #lmb: x y . x (i 0) or #lmb: x y . y (i 1).
void expect_selector(std::int32_t slot, std::int32_t chosen) {
  const Image& image = lambdaexptable.slots[slot];
  // A failed ASSERT leaves only this function; it keeps the lines below from reading nodes that
  // are not there.
  ASSERT_EQ(image.count, 2) << slot;
  const Node* root = image_root(&image);
  ASSERT_EQ(root->kind, LMB);
  EXPECT_EQ(root->left, -2);
  const Node* body = node_right(root);
  ASSERT_EQ(body->kind, BV);
  EXPECT_EQ(body->left, 0);
  EXPECT_EQ(body->right, chosen);
}

TEST_F(PreludeTest, StatementTexts) {
  // Pins the length, so a character lost or added in this long text is noticed.
  EXPECT_EQ(std::strlen(kPreludeStatements[4]), 579u);
  // The constructor after 'open_square is a quote and one backslash.
  EXPECT_NE(std::strstr(kPreludeStatements[4], "|'open_square s|'\\ s|'closed_square s|"), nullptr);
  EXPECT_STREQ(kPreludeStatements[0], "@env;");
  EXPECT_STREQ(kPreludeStatements[5], "@lambda;");
}

TEST_F(PreludeTest, LeavesKAndOInTheirSlotsAndNoNames) {
  EXPECT_EQ(functtable.count, 0);
  EXPECT_EQ(lambdaexptable.count, 2);
  expect_selector(kSlotTrue, 0);
  expect_selector(kSlotFalse, 1);
}

TEST_F(PreludeTest, FixesTheWiredNumbers) {
  struct Case {
    const char* name;
    std::int32_t number;
  };
  // Numbers follow the order of definition: booleans take 0 and 1, integers 2 to 4, lists 5 and 6,
  // and strings 7 to 102.
  for (const Case& c : {Case{"true", 0}, Case{"false", 1}, Case{"succ", 2}, Case{"zero", 3},
                        Case{"succ-", 4}, Case{"cons", 5}, Case{"nil", 6}, Case{"#", 7},
                        Case{"'blank", 8}, Case{"'\\", 68}, Case{"'~", 102}}) {
    EXPECT_EQ(search_constr_name(&constrtable, c.name).index(), c.number) << c.name;
  }
  // Characters map to constructors by a fixed distance: '~' is 126 in ASCII and its constructor is
  // 102, so the distance is 24.
  for (char ch = ' '; ch <= '~'; ++ch) {
    const char* name = constrtable.entries[ch - kCharConstrOffset].name;
    EXPECT_EQ(name[0], '\'') << ch;
    // Longer names such as 'blank spell the character out, so only their quote is checked.
    if (std::strlen(name) == 2) {
      EXPECT_EQ(name[1], ch);
    }
  }
  const char* sorts[] = {"boolean", "int", "list", "s"};
  for (std::int32_t s = 0; s < 4; ++s) {
    EXPECT_EQ(search_sup_name(&suptable, sorts[s]).number, s + 1);
  }
  EXPECT_EQ(suptypetable.count, 202);
  const AlgebraEntry& list =
      algebratable.entries[search_algebra_name(&algebratable, "List").index()];
  // cons is 5 and nil is 6, so the algebra starts at 5 and has two constructors.
  EXPECT_EQ(list.first, 5);
  EXPECT_EQ(list.nconstr, 2);
  EXPECT_EQ(algebratable.count, 4);
  EXPECT_EQ(constrtable.count, 103);
}

TEST_F(PreludeTest, UserNamesAndCasesStartAfterThePrelude) {
  // K is a name of the user's own; slot 0 is untouched.
  const Node* k_nodes = lambdaexptable.slots[0].nodes;
  EXPECT_EQ(run("K := 5;").entry, 1);
  // Compares the pointers: slot 0 must still own the same node array, not an equal copy.
  EXPECT_EQ(lambdaexptable.slots[0].nodes, k_nodes);
  EXPECT_EQ(run("@env;").outcome, StatementOutcome::kDone);
  EXPECT_EQ(run("f zero := 0;").outcome, StatementOutcome::kDone);
  const FunctEntry& f = functtable.entries[search_funct_name(&functtable, "f").index()];
  // Slots 0 and 1 are taken by K and O, so the first case function starts at 2.
  EXPECT_EQ(f.base, 2);
  EXPECT_EQ(run("@lambda;").outcome, StatementOutcome::kDone);
}

TEST_F(PreludeTest, RunningAgainStartsAfresh) {
  EXPECT_EQ(run("a := 1;").entry, 1);
  init();
  // The definition of a is gone, and the slots are filled anew, not added to: 2 and not 4.
  EXPECT_EQ(functtable.count, 0);
  EXPECT_EQ(lambdaexptable.count, 2);
  expect_selector(kSlotFalse, 1);
}

}  // namespace
}  // namespace mivo
