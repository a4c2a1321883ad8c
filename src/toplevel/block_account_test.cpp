// The block account: after a session, the live string blocks and node arrays are exactly
// the ones the tables hold. Whatever the machine, a redefinition, a failed statement or an
// abandoned reduction let go of must be gone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "testing/test_support.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/session_test_support.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

// What the tables hold: node arrays, and for each string block the number of STR nodes
// that refer to it (several nodes may share one block).
struct Holdings {
  std::int64_t arrays = 0;
  std::map<const void*, std::int32_t> holders;  // block start -> STR nodes holding it
};

void add_image(const Image& image, Holdings* h) {
  if (image.nodes == nullptr) return;
  ++h->arrays;
  for (std::int32_t i = 0; i < image.count; ++i) {
    const Node* n = image.nodes + i;
    if (n->kind == STR) ++h->holders[block_refs_position(node_string(n))];
  }
}

Holdings held_by_tables() {
  Holdings h;
  for (std::int32_t i = 0; i < functtable.count; ++i) {
    const FunctEntry& e = functtable.entries[i];
    if (e.kind == kFunctLambda) add_image(e.image, &h);
  }
  for (std::int32_t i = 0; i < lambdaexptable.count; ++i) add_image(lambdaexptable.slots[i], &h);
  return h;
}

class BlockAccountTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    reset_tables();
    base_blocks_ = live_string_blocks();
    base_arrays_ = live_node_arrays();
    SessionTest::SetUp();
    session_.settings.warn = false;
  }

  void TearDown() override {
    SessionTest::TearDown();  // empties the tables
    EXPECT_EQ(live_string_blocks(), base_blocks_) << "empty tables hold no string";
    EXPECT_EQ(live_node_arrays(), base_arrays_) << "empty tables hold no node array";
  }

  // Runs each statement as typed at the console, with a bound on machine steps.
  void run(std::initializer_list<const char*> statements, std::int64_t step_limit = 1000000) {
    for (const char* text : statements) {
      std::string statement = text;  // the dispatcher cuts the text in place
      run_statement(&session_, statement.data(), step_limit);
    }
  }

  // The live counts must be what the tables hold, and each block's count the number of its
  // holders there. Returns the holdings for further checks.
  Holdings expect_account() {
    Holdings h = held_by_tables();
    EXPECT_EQ(live_node_arrays() - base_arrays_, h.arrays);
    EXPECT_EQ(live_string_blocks() - base_blocks_, static_cast<std::int64_t>(h.holders.size()));
    for (const auto& [start, holders] : h.holders) {
      std::int32_t refs;
      std::memcpy(&refs, start, sizeof refs);
      EXPECT_EQ(refs, holders) << "a block's count is the number of nodes holding it";
    }
    return h;
  }

  std::int64_t base_blocks_ = 0;
  std::int64_t base_arrays_ = 0;
};

TEST_F(BlockAccountTest, StringsAndListsDefinedEvaluatedRedefinedAndListed) {
  run({
      "s := \"abc\";\n",
      "t := $+ s (lmb: x . x \"def\");\n",
      "d := (lmb: x . [x, x, x]) \"shared\";\n",
      "l := [\"a\", \"b\", [\"c\", \"d\"], $+ \"e\" \"f\"];\n",
      "n := $ (lmb: s . $+ s (lmb: f . f s) (lmb: x . x)) \"xyz\";\n",
      "s := $+ \"again\" \"!\";\n",  // redefined: the old strings go
      "t := 1;\n",                   // a string term becomes a number
      "f := lmb: y . $+ y \"tail\";\n",
      "g := f \"head\";\n",
      "@env;\n",
      "upper # := \"\";\n",
      "upper ('a s) := $+ \"A\" (upper s);\n",
      "upper ('b s) := $+ \"B\" (upper s);\n",
      "upper ('blank s) := $+ \" \" (upper s);\n",
      "upper ('b s) := $+ \"BB\" (upper s);\n",  // a case redefined
      "len nil := 0;\n",
      "len (cons x xs) := + 1 (len xs);\n",
      "@lambda;\n",
      "u := upper \"ab ba\";\n",
      "k := len [\"one\", \"two\", \"three\"];\n",
      "@list;\n",
      "@env;\n",
      "@list;\n",
      "@lambda;\n",
  });
  std::string out = output();
  for (const char* normal_form : {"\"again!\"", "\"headtail\"", "\"ABB BBA\"", "\n3\n"}) {
    EXPECT_NE(out.find(normal_form), std::string::npos) << normal_form << " in\n" << out;
  }
  Holdings h = expect_account();
  EXPECT_GE(h.holders.size(), 10u) << "the session keeps strings in the tables";
  EXPECT_GE(h.arrays, 10);
}

TEST_F(BlockAccountTest, FailedRefusedAndAbandonedStatementsLeaveNothing) {
  run(
      {
          "a := \"kept\";\n",
          "b := \"lost\" );\n",      // a parse error after a string
          "c := [\"x\", \"y\" ;\n",  // an unclosed list
          "@env;\n", "h # := \"z\";\n",
          "h ('a s) := \"y\" (;\n",  // a failed case body
          "h := \"not a case\";\n", "@lambda;\n",
          "h := \"now a term\";\n",                 // the function becomes a lambda term
          "e := $+ \"left\";\n",                    // an operator without its operands
          "q := / 1 0;\n",                          // division by zero: a message and the value 1
          "w := (lmb: x . x x) (lmb: x . x x);\n",  // loops until the step bound
          "r := (lmb: f . f f) (lmb: f . $+ \"s\" (f f));\n",  // grows strings until the bound
          "a := $+ a \"!\";\n",  // refers to its own earlier definition
      },
      20000);
  std::string out = output();
  EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
  expect_account();
}

TEST_F(BlockAccountTest, ListingReadBackDefinesTheSameHoldings) {
  run({
      "s := \"one\";\n",
      "l := [s, s, \"two\"];\n",
      "@env;\n",
      "st # := \"e\";\n",
      "st ('x s) := $+ \"x\" (st s);\n",
      "@lambda;\n",
  });
  Holdings before = expect_account();
  std::string path = testing::TempDir() + "block_account_listing.l";
  std::string flist = "@flist " + path + ";\n";
  std::string fread = "@fread " + path + ";\n";
  run({flist.c_str(), fread.c_str(), fread.c_str()});
  std::remove(path.c_str());
  Holdings after = expect_account();
  EXPECT_EQ(after.arrays, before.arrays) << "every definition read replaces its own";
  EXPECT_EQ(output().find("generation error"), std::string::npos) << output();
}

}  // namespace
}  // namespace mivo
