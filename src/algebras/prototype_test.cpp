/*
 * Checks prototypes and case slots against the global tables, by way of whole statements and by
 * direct calls. The fixture reloads the prelude algebras before each test, and env() runs a
 * statement whose effect is then read from functtable, functtypetable, prototypetable and
 * lambdaexptable. Failure tests compare counts or a dump of all tables taken before and after the
 * statement. The second fixture calls widen_case_slots itself on a hand-built function, so that
 * slot numbers and the moving of bodies can be checked exactly.
 */
#include "algebras/prototype.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algebras/env_fixture_test.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

using env_test::add_lambda_with_string;
using env_test::dump_tables;
using env_test::env;
using env_test::kFailed;
using env_test::kStored;
using env_test::load_prelude_algebras;

class PrototypeTest : public ::testing::Test {
 protected:
  void SetUp() override { load_prelude_algebras(); }
  void TearDown() override { reset_tables(); }
};

// Entry numbers are 1-based, so tests subtract 1 before indexing functtable.entries; a name that
// is not there gives 0.
std::int32_t funct(const char* name) { return search_funct_name(&functtable, name).number; }

// Copies everything up to the current count, so that comparing with an expected vector also
// catches a word too many.
std::vector<TypeWord> words_from(std::int32_t from) {
  return std::vector<TypeWord>(prototypetable.words + from,
                               prototypetable.words + prototypetable.count);
}

TEST_F(PrototypeTest, ListOfIntGivesTwoSlots) {
  ASSERT_EQ(env("#DEF: length list (int) : int;"), kStored);
  // "list" is appended as 2 and negated to -2 when parse_param meets the "(", then int adds 1. The
  // result type follows as the third word, hence result is 2.
  EXPECT_EQ(words_from(0), (std::vector<TypeWord>{-2, 1, 1}));
  std::int32_t f = funct("length");
  ASSERT_EQ(functtypetable.count, 1);
  const FunctTypeEntry& proto = functtypetable.entries[0];
  EXPECT_EQ(proto.funct, f - 1);
  EXPECT_EQ(proto.args, 0);
  EXPECT_EQ(proto.result, 2);
  const FunctEntry& e = functtable.entries[f - 1];
  EXPECT_EQ(e.kind, kFunctCases);
  EXPECT_EQ(e.nslots, 2);
  EXPECT_EQ(e.first, kConstrCons);
  // The loaded prelude leaves two slots in use, so the first function's block starts at slot 2 and
  // its two list cases bring the count to 4.
  EXPECT_EQ(e.base, 2);
  EXPECT_EQ(lambdaexptable.count, 4);
}

TEST_F(PrototypeTest, TypeForms) {
  struct Case {
    const char* text;
    std::vector<TypeWord> words;
    std::int32_t nslots;
    std::int32_t first;
  };
  // Only the first argument decides nslots and first; the later arguments and the result add words
  // but no slots. In the third case each applied list is negated on its own: -2, -2, 1 for the
  // argument, then -2, TY_REAL for the result.
  const Case cases[] = {
      {"#DEF: f int : int;", {1, 1}, 3, kConstrSucc},
      {"#DEF: f int real : real;", {1, TY_REAL, TY_REAL}, 3, kConstrSucc},
      {"#DEF: f list (list (int)) : list (real);", {-2, -2, 1, -2, TY_REAL}, 2, kConstrCons},
      // Sort 0 cannot be marked as applied: boolean (int) reads as two arguments.
      {"#DEF: f boolean (int) : int;", {0, 1, 1}, 2, kConstrTrue},
      {"#DEF: f s boolean : s;", {3, 0, 3}, 96, kConstrEmptyString},
  };
  for (const Case& c : cases) {
    // Each case defines f anew and expects its words from index 0, so nothing of the previous case
    // may remain.
    load_prelude_algebras();
    ASSERT_EQ(env(c.text), kStored) << c.text;
    EXPECT_EQ(words_from(0), c.words) << c.text;
    const FunctEntry& e = functtable.entries[funct("f") - 1];
    EXPECT_EQ(e.nslots, c.nslots) << c.text;
    EXPECT_EQ(e.first, c.first) << c.text;
  }
}

TEST_F(PrototypeTest, FailuresRestorePrototypetableAndKeepTheName) {
  ASSERT_EQ(env("#DEF: length list (int) : int;"), kStored);
  // Naming "unknown" as a constructor argument gives it a sort entry without an algebra.
  // declared_sort must treat that entry like a missing sort, which three of the statements below
  // rely on.
  ASSERT_EQ(env("Odd :# { odd : mk unknown };"), kStored);  // "unknown" is never declared
  const char* const failing[] = {
      "#DEF: length int : int;",  // a second prototype
      "#DEF: g nosuch : int;",      "#DEF: g int : nosuch;",
      "#DEF: g int int int;",       "#DEF: g list (int : int;",
      "#DEF: g list () : int;",     "#DEF: g list (nosuch) : int;",
      "#DEF: g : nosuch;",  // the type of a lambda term
      "#DEF: g : int int;",         "#DEF: g : ;",
      "#DEF: length : int;",     // a function by cases has a prototype with arguments
      "#DEF: g real : int;",     // the built-in sort has no algebra
      "#DEF: g unknown : int;",  // a sort no declaration declares
      "#DEF: g int unknown : int;", "#DEF: g list (unknown) : int;",
      "#DEF: g int : real (int);",  // the built-in sort takes no parameter
      "#DEF: g P : int;",           "#DEF: 5 int : int;",
  };
  for (const char* text : failing) {
    std::string before = dump_tables();
    std::int32_t functs = functtable.count;
    EXPECT_EQ(env(text), kFailed) << text;
    // The counts 3, 1 and 4 are what the prototype of length left behind. A statement may append
    // several words before it fails, as "g int int int" does, and parse_prototype then sets the
    // count back to words_before.
    EXPECT_EQ(prototypetable.count, 3) << text;
    EXPECT_EQ(functtypetable.count, 1) << text;
    EXPECT_EQ(lambdaexptable.count, 4) << text;
    // The full dump is compared only when the statement entered no new function name, since a new
    // name alone would change it.
    if (functs == functtable.count) {
      EXPECT_EQ(dump_tables(), before) << text;
    }
  }
  // The name a failed prototype entered stays as an undefined name.
  std::int32_t g = funct("g");
  ASSERT_NE(g, 0);
  EXPECT_EQ(functtable.entries[g - 1].kind, kFunctLambda);
  EXPECT_EQ(functtable.entries[g - 1].image.nodes, nullptr);
  EXPECT_EQ(search_functtype(&functtypetable, EntryNumber{g}), -1);
}

// "#DEF: t : type;" gives a lambda term its type before (or after) its definition; a
// ":#" definition is then checked against it, and the entry stays a lambda term.
TEST_F(PrototypeTest, ALambdaTermTypeIsAPrototypeWithoutArguments) {
  ASSERT_EQ(env("#DEF: t : list (int);"), kStored);
  std::int32_t t = funct("t");
  ASSERT_NE(t, 0);
  ASSERT_EQ(functtypetable.count, 1);
  const FunctTypeEntry& proto = functtypetable.entries[0];
  EXPECT_EQ(proto.funct, t - 1);
  // Equal args and result indexes mean an empty argument list; the words of the type start at that
  // shared index.
  EXPECT_EQ(proto.args, proto.result);
  EXPECT_EQ(words_from(proto.result), (std::vector<TypeWord>{-2, 1}));
  EXPECT_EQ(functtable.entries[t - 1].kind, kFunctLambda);
  EXPECT_EQ(lambdaexptable.count, 2) << "no case slots";
  // Refused before any type is read, because search_functtype already finds an entry for t.
  EXPECT_EQ(env("#DEF: t : int;"), kFailed) << "a second type";
  // A function by cases keeps to prototypes with arguments.
  ASSERT_EQ(env("f zero := 1;"), kStored);
  // The case definition made f a kFunctCases entry, and parse_term_type accepts only lambda
  // entries. It checks this before it fills in a prototype.
  EXPECT_EQ(env("#DEF: f : int;"), kFailed);
  EXPECT_EQ(search_functtype(&functtypetable, EntryNumber{funct("f")}), -1);
}

// When a is declared, b exists only as a constructor argument. Its own declaration in the same
// statement must give that entry an algebra, or declared_sort would refuse b as the first argument
// of g.
TEST_F(PrototypeTest, ASortDeclaredAfterItsFirstMentionIsUsable) {
  ASSERT_EQ(env("Fw :# { a : mk b , b : leaf };"), kStored);
  EXPECT_EQ(env("#DEF: g b : a;"), kStored);
}

TEST_F(PrototypeTest, FullTablesLeaveNoTrace) {
  env_test::GrowingTableLimit limit(kLambdaSlots);
  // prototypetable: 254 words taken, the prototype needs 3.
  prototypetable.count = 254;
  std::string before = dump_tables();
  EXPECT_EQ(env("#DEF: g int int : int;"), kFailed);
  EXPECT_EQ(prototypetable.count, 254);
  // The count is raised only once both the types and the end of the statement have been accepted,
  // so there is no entry to withdraw here.
  EXPECT_EQ(functtypetable.count, 0);
  // functtypetable full: nothing is entered at all.
  prototypetable.count = 0;
  functtypetable.count = kTableCapacity;
  before = dump_tables();
  // The capacity check comes before enter_funct_name, so even the name h is not entered.
  EXPECT_EQ(env("#DEF: h int : int;"), kFailed);
  EXPECT_EQ(dump_tables(), before);
  functtypetable.count = 0;
  // lambdaexptable: no room for the three slots of int; the prototype is withdrawn and the
  // name it created removed.
  lambdaexptable.count = kLambdaSlots - 2;
  before = dump_tables();
  // By the time cover_cases fails, the words, the prototype and the name k are all in place.
  // parse_prototype has to undo the three itself for the dumps to match.
  EXPECT_EQ(env("#DEF: k int : int;"), kFailed);
  EXPECT_EQ(dump_tables(), before);
}

TEST_F(PrototypeTest, SlotFailureLeavesAnExistingFunctionAsItWas) {
  env_test::GrowingTableLimit limit(kLambdaSlots);
  ASSERT_EQ(env("f : List;"), kStored);
  // Raising the count also means that f's block no longer ends at it, so widening needs a whole
  // new block instead of an extension, and one free slot is too few.
  lambdaexptable.count = kLambdaSlots - 1;
  std::string before = dump_tables();
  EXPECT_EQ(env("#DEF: f int : int;"), kFailed);
  // truncate_functs goes back to the number of functions before the statement, which already
  // included f, so f keeps its entry and its slots.
  EXPECT_EQ(dump_tables(), before);
}

TEST_F(PrototypeTest, ALambdaTermBecomesAFunctionByCases) {
  std::int64_t live = live_string_blocks();
  std::int32_t f = add_lambda_with_string("t", "text");
  ASSERT_EQ(live_string_blocks(), live + 1);
  // cover_cases allocates the three slots first and frees the term only after that has succeeded,
  // so a full table would not cost t its definition.
  ASSERT_EQ(env("#DEF: t int : int;"), kStored);
  const FunctEntry& e = functtable.entries[f - 1];
  EXPECT_EQ(e.kind, kFunctCases);
  EXPECT_EQ(e.image.nodes, nullptr);
  EXPECT_EQ(live_string_blocks(), live);  // the term's string went with it
}

TEST_F(PrototypeTest, ExistingCasesAreWidenedToTheFirstArgument) {
  ASSERT_EQ(env("f : List;"), kStored);
  ASSERT_EQ(env("#DEF: f int : int;"), kStored);
  const FunctEntry& e = functtable.entries[funct("f") - 1];
  EXPECT_EQ(e.first, kConstrSucc);
  // The three constructors of int, from kConstrSucc on, and the two of list form one range of 3 +
  // 2 slots.
  EXPECT_EQ(e.nslots, 5);
}

// A function by cases with bodies marked by their node counts (slot k holds count 100 + k).
class WidenCaseSlotsTest : public PrototypeTest {
 protected:
  // Builds the entry by hand, without a prototype or parsed cases. The first function made in a
  // test gets base 2, after the slots in use since the prelude was loaded.
  std::int32_t make(std::int32_t n, std::int32_t first) {
    std::int32_t f = insert_funct(&functtable, env_test::heap_copy("f")).entry.number;
    FunctEntry& e = functtable.entries[f - 1];
    e.kind = kFunctCases;
    e.nslots = n;
    e.first = first;
    e.base = allocate_lambda_exp(&lambdaexptable, n);
    for (std::int32_t k = 0; k < n; ++k) mark(e.base + k, 100 + k);
    return f;
  }
  // The count serves purely as a label, as the image has no nodes.
  void mark(std::int32_t slot, std::int32_t count) {
    lambdaexptable.slots[slot] = Image{0, count, nullptr};
  }
  std::int32_t body(std::int32_t f, std::int32_t c) {
    const FunctEntry& e = functtable.entries[f - 1];
    return lambdaexptable.slots[e.base + c - e.first].count;
  }
  void TearDown() override {
    // The marks claim 100 or more nodes over a null pointer, so they are wiped before reset_tables
    // gets to the slots.
    for (std::int32_t i = 0; i < lambdaexptable.count; ++i) lambdaexptable.slots[i] = Image{};
    reset_tables();
  }
  // widen_case_slots reads only functtable and lambdaexptable from the parser, so the other
  // members stay zero.
  Parser p{};
  void SetUp() override {
    PrototypeTest::SetUp();
    p.functtable = &functtable;
    p.lambdaexptable = &lambdaexptable;
  }
};

TEST_F(WidenCaseSlotsTest, WideningDownwardMovesTheBodies) {
  std::int32_t f = make(2, 5);
  allocate_lambda_exp(&lambdaexptable, 1);  // f's block is no longer the last one
  // The old range 5..6 and the new 2..4 join to 2..6, five slots. The block at 2..3 is followed by
  // a foreign slot 4, so a new one is taken at 5..9 and the bodies go to slots 8 and 9.
  ASSERT_TRUE(widen_case_slots(&p, f, 3, 2));
  const FunctEntry& e = functtable.entries[f - 1];
  EXPECT_EQ(e.first, 2);
  EXPECT_EQ(e.nslots, 5);
  EXPECT_EQ(e.base, 5);
  EXPECT_EQ(lambdaexptable.count, 10);
  EXPECT_EQ(body(f, 5), 100);
  EXPECT_EQ(body(f, 6), 101);
  for (std::int32_t c = 2; c <= 4; ++c) EXPECT_EQ(body(f, c), 0);
  EXPECT_EQ(lambdaexptable.slots[2].count, 0);  // the abandoned block is emptied
  EXPECT_EQ(lambdaexptable.slots[3].count, 0);
}

TEST_F(WidenCaseSlotsTest, TheLastBlockIsExtendedInPlace) {
  std::int32_t f = make(2, 5);
  // Constructor 7 follows the range directly, so one more slot is enough. Neither first nor base
  // changes, and no body is moved.
  ASSERT_TRUE(widen_case_slots(&p, f, 1, 7));
  const FunctEntry& e = functtable.entries[f - 1];
  EXPECT_EQ(e.base, 2);
  EXPECT_EQ(e.nslots, 3);
  EXPECT_EQ(e.first, 5);
  EXPECT_EQ(lambdaexptable.count, 5);
  EXPECT_EQ(body(f, 5), 100);
  EXPECT_EQ(body(f, 6), 101);
  // Downward in place: the bodies move up inside the grown block.
  ASSERT_TRUE(widen_case_slots(&p, f, 0, 3));
  EXPECT_EQ(e.base, 2);
  EXPECT_EQ(e.first, 3);
  EXPECT_EQ(e.nslots, 5);
  EXPECT_EQ(lambdaexptable.count, 7);
  EXPECT_EQ(body(f, 3), 0);
  EXPECT_EQ(body(f, 4), 0);
  EXPECT_EQ(body(f, 5), 100);
  EXPECT_EQ(body(f, 6), 101);
  EXPECT_EQ(body(f, 7), 0);
}

TEST_F(WidenCaseSlotsTest, CoveredRangesAndFullTables) {
  env_test::GrowingTableLimit limit(kLambdaSlots);
  std::int32_t f = make(3, 2);
  // The range 2..4 already covers 3..4 and the single constructor 4, so both calls succeed without
  // allocating.
  ASSERT_TRUE(widen_case_slots(&p, f, 2, 3));
  ASSERT_TRUE(widen_case_slots(&p, f, 0, 4));
  EXPECT_EQ(lambdaexptable.count, 5);
  allocate_lambda_exp(&lambdaexptable, kLambdaSlots - 5);
  // A copy, not a reference, so that it keeps the values from before the failing call.
  const FunctEntry before = functtable.entries[f - 1];
  EXPECT_FALSE(widen_case_slots(&p, f, 1, 5));
  const FunctEntry& e = functtable.entries[f - 1];
  EXPECT_EQ(e.base, before.base);
  EXPECT_EQ(e.nslots, before.nslots);
  EXPECT_EQ(e.first, before.first);
  EXPECT_EQ(body(f, 2), 100);
}

}  // namespace
}  // namespace mivo
