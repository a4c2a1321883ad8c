/*
 * Runs declaration texts through the environment parser and compares the global tables with
 * literal numbers worked out by hand. A successful declaration is checked entry by entry: where
 * its constructors, sorts and description words start and how many there are. For a failing one, a
 * dump taken beforehand must equal the dump taken afterwards, so anything left behind in a dumped
 * table shows. The literals hold only on top of the four prelude algebras, which are loaded again
 * for each test.
 */
#include "algebras/algebra_decl.hpp"

#include <gtest/gtest.h>

#include <string>

#include "algebras/env_fixture_test.hpp"

namespace mivo {
namespace {

using env_test::dump_tables;
using env_test::env;
using env_test::heap_copy;
using env_test::kFailed;
using env_test::kStored;
using env_test::load_prelude_algebras;

// With the prelude algebras loaded, the next free places are algebra 4, constructor 103, sort 4
// and description word 202. The expectations below count from there, so a change to those prelude
// statements shifts them.
class AlgebraDeclTest : public ::testing::Test {
 protected:
  void SetUp() override { load_prelude_algebras(); }
  void TearDown() override { reset_tables(); }
};

std::int32_t constr(const char* name) { return search_constr_name(&constrtable, name).index(); }
// Sort numbers start at 1 while entries and description words count from 0, hence the subtraction;
// "int" has number 2 and entry 1.
std::int32_t sort(const char* name) { return search_sup_name(&suptable, name).number - 1; }

TEST_F(AlgebraDeclTest, PreludeFixesTheWiredNumbers) {
  struct Case {
    const char* name;
    std::int32_t number;
  };
  // A character constructor stands at its character code less 24: the blank is 32 and gets 8, 'A
  // is 65 and gets 41, '~ is 126 and gets 102.
  for (const Case& c :
       {Case{"true", 0}, Case{"false", 1}, Case{"succ", 2}, Case{"zero", 3}, Case{"succ-", 4},
        Case{"cons", 5}, Case{"nil", 6}, Case{"#", 7}, Case{"'blank", 8}, Case{"'0", '0' - 24},
        Case{"'A", 'A' - 24}, Case{"'\\", 68}, Case{"'closed_graph", 101}, Case{"'~", 102}}) {
    EXPECT_EQ(constr(c.name), c.number) << c.name;
  }
  EXPECT_EQ(constrtable.count, 103);
  EXPECT_EQ(sort("boolean"), 0);
  EXPECT_EQ(sort("int"), 1);
  EXPECT_EQ(sort("list"), 2);
  EXPECT_EQ(sort("s"), 3);
  EXPECT_EQ(suptable.count, 4);
  // Each constructor takes one word plus one per argument: 2 for boolean, 5 for int, 4 for list,
  // and 1 + 95 * 2 = 191 for s, together 202.
  EXPECT_EQ(suptypetable.count, 202);
  const AlgebraEntry& list = algebratable.entries[2];
  EXPECT_STREQ(list.name, "List");
  EXPECT_EQ(list.first, 5);
  EXPECT_EQ(list.nconstr, 2);
  EXPECT_EQ(algebratable.entries[3].nconstr, 96);
}

TEST_F(AlgebraDeclTest, SortedFormFillsSortsAndDescriptions) {
  // Int: sort 1 from word 2, three constructors, words 2 1 3 4 1.
  const SupEntry& i = suptable.entries[1];
  EXPECT_EQ(i.start, 2);
  EXPECT_EQ(i.last, 2);
  EXPECT_EQ(i.algebra, 1);
  // Read as succ (2) with an argument of sort 1, zero (3) with none, and succ- (4) with an
  // argument of sort 1.
  const std::int32_t int_words[] = {2, 1, 3, 4, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(suptypetable.words[2 + k], int_words[k]);
  EXPECT_EQ(constrtable.entries[2].arity, 1);
  EXPECT_EQ(constrtable.entries[3].arity, 0);
  EXPECT_EQ(constrtable.entries[4].sort, 1);
  // List: the parameter is TY_ANY.
  const SupEntry& l = suptable.entries[2];
  EXPECT_EQ(l.start, 7);
  EXPECT_EQ(l.last, 1);
  const std::int32_t list_words[] = {5, TY_ANY, 2, 6};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(suptypetable.words[7 + k], list_words[k]);
  // Str: "#" then each character constructor followed by sort 3.
  EXPECT_EQ(suptable.entries[3].start, 11);
  // last is the number of constructors less one, as it grows only at a "|": 96 constructors give
  // 95.
  EXPECT_EQ(suptable.entries[3].last, 95);
  EXPECT_EQ(suptypetable.words[11], 7);
  EXPECT_EQ(suptypetable.words[12], 8);
  EXPECT_EQ(suptypetable.words[13], 3);
  EXPECT_EQ(suptypetable.words[201], 3);
}

TEST_F(AlgebraDeclTest, ArityForm) {
  ASSERT_EQ(env("Tree := { leaf : 0, node : 2 };"), kStored);
  const AlgebraEntry& a = algebratable.entries[4];
  EXPECT_STREQ(a.name, "Tree");
  EXPECT_EQ(a.first, 103);
  EXPECT_EQ(a.nconstr, 2);
  EXPECT_EQ(constrtable.entries[103].arity, 0);
  EXPECT_EQ(constrtable.entries[104].arity, 2);
  EXPECT_EQ(constrtable.entries[104].sort, -1);
  EXPECT_EQ(suptypetable.count, 202);  // untyped constructors have no description
  EXPECT_EQ(suptable.count, 4);
}

TEST_F(AlgebraDeclTest, ParameterAndRealArguments) {
  // Any argument sort beginning with P or p is the parameter; "real" creates no sort.
  ASSERT_EQ(env("Duo :# { duo : mk pair Pr real duo | none };"), kStored);
  std::int32_t mk = constr("mk");
  EXPECT_EQ(constrtable.entries[mk].arity, 4);
  EXPECT_EQ(constrtable.entries[mk].sort, 4);
  // Only the first letter makes a parameter, so pair and Pr both become TY_ANY. The sort duo
  // refers to itself as entry 4, and none, without arguments, adds just its own number.
  const std::int32_t words[] = {mk, TY_ANY, TY_ANY, TY_REAL, 4, mk + 1};
  ASSERT_EQ(suptypetable.count, 208);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(suptypetable.words[202 + k], words[k]) << k;
  EXPECT_EQ(suptable.count, 5);
  EXPECT_EQ(suptable.entries[4].last, 1);
  EXPECT_EQ(suptable.entries[4].start, 202);
  EXPECT_EQ(suptable.entries[4].algebra, 4);
}

TEST_F(AlgebraDeclTest, MutuallyRecursiveSorts) {
  ASSERT_EQ(env("T :# { tree : node forest , forest : empty | more tree forest };"), kStored);
  std::int32_t tree = sort("tree");
  std::int32_t forest = sort("forest");
  ASSERT_EQ(tree, 4);
  ASSERT_EQ(forest, 5);  // entered when node's argument was read
  EXPECT_EQ(suptable.entries[tree].algebra, 4);
  EXPECT_EQ(suptable.entries[forest].algebra, 4);
  EXPECT_EQ(suptable.entries[tree].last, 0);
  EXPECT_EQ(suptable.entries[forest].last, 1);
  EXPECT_EQ(suptable.entries[forest].start, 204);
  // The group of tree fills words 202 and 203 (node, forest), so forest starts at 204 with empty,
  // then more and its two arguments. Entry 5 was made by the argument of node; the later group
  // only fills in its fields.
  const std::int32_t words[] = {103, 5, 104, 105, 4, 5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(suptypetable.words[202 + k], words[k]) << k;
  EXPECT_EQ(algebratable.entries[4].nconstr, 3);
  EXPECT_EQ(constrtable.entries[105].sort, forest);
}

TEST_F(AlgebraDeclTest, FailedDeclarationsLeaveTheTables) {
  // The cases stop at different depths: at a taken algebra name, at the first token, inside a
  // constructor, or in a second group after a complete first one. Each must undo whatever it had
  // entered by then.
  const char* const failing[] = {
      "E := { };",
      "E :# { };",
      "E := { a : +1 };",
      "E := { a : -1 };",
      "E := { a : x };",
      "E := { a 1 };",
      "E := { a : 1 ; ",
      "E := a : 1 };",
      "E :# { pair : a };",
      "E :# { Pair : a };",
      "E :# { real : a };",
      "E :# { e a };",
      "E :# { e : a ( };",
      "E :# { e : a | nil };",
      "E := { a : 0, nil : 0 };",
      "E :# { e : a | a };",
      "List :# { l : c };",
      "Int := { n : 0 };",
      "E :# { e : a newsort | nil };",  // fails after entering a new argument sort
      "E :# { 3 : a };",
      "E :# { e : a , f : };",
  };
  const std::string before = dump_tables();
  for (const char* text : failing) {
    EXPECT_EQ(env(text), kFailed) << text;
    EXPECT_EQ(dump_tables(), before) << text;
  }
}

TEST_F(AlgebraDeclTest, FailedRedeclarationGivesASortItsFieldsBack) {
  // Declaring a sort afresh moves its fields; a failure puts them back.
  const std::string before = dump_tables();
  // The sort int is already entry 1, so its start moves to 202 and its algebra to 4 before nil is
  // refused as taken. Cutting the table back to its old count could not repair that; the saved
  // copy of the fields does.
  EXPECT_EQ(env("X :# { int : foo | nil };"), kFailed);
  EXPECT_EQ(dump_tables(), before);
  EXPECT_EQ(suptable.entries[1].algebra, 1);
  EXPECT_EQ(suptable.entries[1].start, 2);
}

TEST_F(AlgebraDeclTest, SuptypetableExhaustionIsRolledBack) {
  // 54 words are left after the prelude: 54 constant constructors fit, 55 do not.
  auto declaration = [](const char* algebra, int n) {
    // The sort is named after the algebra, as in Bigs, so the name passed in must not begin with P
    // or p: a sort group refuses such a name.
    std::string text = std::string(algebra) + " :# { " + algebra + "s :";
    for (int i = 0; i < n; ++i)
      text += (i ? " | " : " ") + std::string(algebra) + std::to_string(i);
    return text + " };";
  };
  const std::string before = dump_tables();
  EXPECT_EQ(env(declaration("Big", 55).c_str()), kFailed);
  EXPECT_EQ(dump_tables(), before);
  ASSERT_EQ(env(declaration("Fit", 54).c_str()), kStored);
  EXPECT_EQ(suptypetable.count, 256);
  // A full table takes no further sorted declaration, not even one word.
  const std::string full = dump_tables();
  EXPECT_EQ(env("One :# { one : o };"), kFailed);
  EXPECT_EQ(dump_tables(), full);
  // The arity form needs no description and still works.
  EXPECT_EQ(env("Untyped := { u : 0 };"), kStored);
}

TEST_F(AlgebraDeclTest, ConstrtableExhaustionIsRolledBack) {
  // The prelude uses 103 of the 256 constructor entries.
  std::string text = "Many := {";
  for (int i = 0; i < 153; ++i) text += (i ? ", c" : " c") + std::to_string(i) + " : 0";
  ASSERT_EQ(env((text + " };").c_str()), kStored);
  EXPECT_EQ(constrtable.count, 256);
  const std::string before = dump_tables();
  EXPECT_EQ(env("One := { extra : 0 };"), kFailed);
  EXPECT_EQ(dump_tables(), before);
  // Here the sort one is entered before its constructor is refused, so the sort table has to
  // shrink again as well.
  EXPECT_EQ(env("One :# { one : extra };"), kFailed);
  EXPECT_EQ(dump_tables(), before);
}

TEST_F(AlgebraDeclTest, AlgebraAndSortTableExhaustionIsRolledBack) {
  // Names are built from the current count, so each one is new; a repeated name would not raise
  // the count and the loop would not end.
  while (suptable.count < kTableCapacity) {
    std::string name = "sort" + std::to_string(suptable.count);
    insert_sup_name(&suptable, heap_copy(name.c_str()));
  }
  std::string before = dump_tables();
  EXPECT_EQ(env("S :# { fresh : a };"), kFailed);        // no room for the sort
  // int is found although the table is full, so its fields are overwritten and constructor a is
  // added before newsort fails; all of it has to be undone.
  EXPECT_EQ(env("S :# { int : a newsort };"), kFailed);  // no room for the argument sort
  EXPECT_EQ(dump_tables(), before);
  while (algebratable.count < kTableCapacity) {
    std::string name = "Alg" + std::to_string(algebratable.count);
    insert_algebra(&algebratable, heap_copy(name.c_str()));
  }
  before = dump_tables();
  EXPECT_EQ(env("A := { a : 0 };"), kFailed);
  EXPECT_EQ(dump_tables(), before);
}

}  // namespace
}  // namespace mivo
