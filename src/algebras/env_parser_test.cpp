/*
 * Runs environment statements as text through the parser and checks the entries, case slots and
 * bodies they leave in the global tables. The prelude's algebras are loaded before a test and the
 * tables reset after it, so tests do not see one another's functions. Within a test the statements
 * share the tables, and their order matters: a prototype or algebra comes before the cases that
 * use it. Failure is tested by comparing a text dump of the tables, or the kept body, with its
 * state before the statement. Counts of live string blocks show whether replaced terms were freed.
 */
#include "algebras/env_parser.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "algebras/env_fixture_test.hpp"
#include "lambda/term_parser.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

using env_test::add_lambda_with_string;
using env_test::dump_tables;
using env_test::env;
using env_test::heap_copy;
using env_test::kFailed;
using env_test::kStored;
using env_test::load_prelude_algebras;

// The slot numbers expected below rest on the prelude: constructors 0 and 1 belong to Boole, 2 to
// 4 to Int (succ first) and 5 and 6 to List. Adding an algebra ahead of these, or a constructor to
// one of them, shifts the expected values.
class EnvParserTest : public ::testing::Test {
 protected:
  void SetUp() override { load_prelude_algebras(); }
  void TearDown() override { reset_tables(); }

  static const FunctEntry& entry(const char* name) {
    std::int32_t f = search_funct_name(&functtable, name).number;
    EXPECT_NE(f, 0) << name;
    // Entry numbers are 1-based, the array 0-based.
    return functtable.entries[f - 1];
  }
  // The stored body of name's case for constructor c (empty image when there is none).
  static const Image& body(const char* name, std::int32_t c) {
    // Static because the function returns a reference, which must outlive the call.
    static const Image kNone{0, 0, nullptr};
    const FunctEntry& e = entry(name);
    std::int32_t slot = case_slot(&e, &lambdaexptable, c);
    return slot < 0 ? kNone : lambdaexptable.slots[slot];
  }
  // Copies the first n type words that the last statement's left side left in vect_bound. A plain
  // sort is one word; an applied sort is its negated number followed by its parameter's words, so
  // n counts words, not variables.
  static std::vector<TypeWord> bound(std::int32_t n) {
    return std::vector<TypeWord>(vect_bound, vect_bound + n);
  }
};

TEST_F(EnvParserTest, ConstantCaseIsStoredUnwrapped) {
  // zero binds nothing, so parse_envlhs drops its empty variable group and parse_case adds no
  // abstraction. The slots still cover the whole of Int, hence 3 of them for one case.
  ASSERT_EQ(env("f zero := 0;"), kStored);
  const FunctEntry& e = entry("f");
  EXPECT_EQ(e.kind, kFunctCases);
  EXPECT_EQ(e.nslots, 3);
  EXPECT_EQ(e.first, kConstrSucc);
  EXPECT_EQ(e.base, 2);  // the first slots after K and O
  // A case's slot is base + constructor - first, the same sum store_case uses.
  const Image& b = lambdaexptable.slots[2 + kConstrZero - kConstrSucc];
  ASSERT_EQ(b.count, 1);
  const Node* root = image_root(&b);
  EXPECT_EQ(root->kind, NUM);
  EXPECT_TRUE(num_is_integer(root));
  EXPECT_EQ(root->left, 0);
}

TEST_F(EnvParserTest, VariablesAreBoundByOneAbstraction) {
  ASSERT_EQ(env("f (succ x) y := y;"), kStored);
  const Image& b = body("f", kConstrSucc);
  // Two nodes: the abstraction and the variable y. The pattern's x and the further parameter y
  // share one group, so a single node binds both.
  ASSERT_EQ(b.count, 2);
  const Node* root = image_root(&b);
  ASSERT_EQ(root->kind, LMB);
  EXPECT_EQ(root->left, 2);  // x is variable 0, y variable 1
  const Node* y = node_right(root);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->kind, BV);
  EXPECT_EQ(y->left, 0);
  EXPECT_EQ(y->right, 1);
}

TEST_F(EnvParserTest, ACaseOfAnotherAlgebraWidensTheSlots) {
  // The block first covers constructors 2 to 4 in slots 2 to 4. nil stretches it to constructors 2
  // to 6, slots 2 to 6, so the table's count becomes 7 while zero's body must stay reachable.
  ASSERT_EQ(env("f zero := 0;"), kStored);
  ASSERT_EQ(env("f nil := 1;"), kStored);
  const FunctEntry& e = entry("f");
  EXPECT_EQ(e.first, kConstrSucc);
  EXPECT_EQ(e.nslots, 5);
  EXPECT_EQ(e.base, 2);  // the last block, extended in place
  EXPECT_EQ(lambdaexptable.count, 7);
  EXPECT_EQ(image_root(&body("f", kConstrZero))->left, 0);
  EXPECT_EQ(image_root(&body("f", kConstrNil))->left, 1);
  EXPECT_EQ(body("f", kConstrCons).nodes, nullptr);
}

TEST_F(EnvParserTest, ParenthesisedConstantIsTheSamePattern) {
  ASSERT_EQ(env("f (nil) := 0;"), kStored);
  ASSERT_EQ(env("g nil := 0;"), kStored);
  EXPECT_EQ(body("f", kConstrNil).count, 1);
  EXPECT_EQ(entry("f").first, entry("g").first);
  EXPECT_EQ(entry("f").nslots, entry("g").nslots);
}

TEST_F(EnvParserTest, MalformedLeftSidesChangeNothing) {
  // The texts break at different steps. "f := 0;" is read as an algebra declaration, because ":="
  // directly after the name selects one, and "f : Boole | ;" fails after Boole was accepted, which
  // works without undoing because slots are set up after the whole list is read.
  const char* const failing[] = {
      "f (succ) := 0;",
      "f succ := 0;",
      "f (succ x y) := 0;",
      "f (nosuch x) := 0;",
      "f nosuch := 0;",
      "f (succ x := 0;",
      "f zero = 0;",
      "f zero;",
      "f := 0;",
      "; ",
      "(f) zero := 0;",
      "f 3 := 0;",
      "f (3) := 0;",
      "f zero :# 0;",  // typed without a prototype
      "f : Nosuch;",
      "f : Boole | ;",
      "f : ;",
      "f : true;",
  };
  // Taken once for the whole list, so a trace left by one text also shows up in the texts after
  // it.
  const std::string before = dump_tables();
  for (const char* text : failing) {
    EXPECT_EQ(env(text), kFailed) << text;
    EXPECT_EQ(dump_tables(), before) << text;
  }
}

TEST_F(EnvParserTest, WholeAlgebraDeclarationCoversTheAlgebrasBetween) {
  // The range runs from Boole's first constructor to List's last, 0 to 6. Int's three lie between
  // and get slots too, though the statement does not name Int.
  ASSERT_EQ(env("g : Boole | List;"), kStored);
  const FunctEntry& e = entry("g");
  EXPECT_EQ(e.kind, kFunctCases);
  EXPECT_EQ(e.first, 0);
  EXPECT_EQ(e.nslots, 7);
  ASSERT_EQ(env("g true := 1;"), kStored);
  EXPECT_EQ(lambdaexptable.slots[e.base].count, 1);
  ASSERT_EQ(env("g : Int;"), kStored);  // already covered: nothing moves
  EXPECT_EQ(e.nslots, 7);
}

TEST_F(EnvParserTest, TypedCasesTakeTheirTypesFromThePrototype) {
  ASSERT_EQ(env("#DEF: length list (int) : int;"), kStored);
  ASSERT_EQ(env("length (cons x xs) :# + 1 (length xs);"), kStored);
  // cons declares the algebra's parameter and its own sort. The first argument is the words -2 1,
  // so x takes what follows the -2, and xs takes both words.
  EXPECT_EQ(bound(3), (std::vector<TypeWord>{1, -2, 1}));  // x: int, xs: list (int)
  EXPECT_EQ(env("length nil :# 0;"), kStored);
  // A typed body must be one term of the result type: 1.5 is not an int, and "1 2" has a number
  // left over.
  EXPECT_EQ(env("length nil :# 1.5;"), kFailed);
  EXPECT_EQ(env("length nil :# 1 2;"), kFailed);
  // The left side is held to the prototype also in an untyped case.
  EXPECT_EQ(env("length zero := 0;"), kFailed);
  EXPECT_EQ(env("length nil y := 0;"), kFailed);
  // With ":=" the body's type is not compared with the prototype's result, so a list is stored
  // where int was declared.
  EXPECT_EQ(env("length nil := nil;"), kStored);
}

TEST_F(EnvParserTest, FurtherParametersFollowThePrototype) {
  ASSERT_EQ(env("#DEF: add int list (real) : int;"), kStored);
  ASSERT_EQ(env("add zero ys :# 0;"), kStored);
  // zero adds no words, so the vector starts with ys. In the succ case below, n's word comes first
  // and ys follows it.
  EXPECT_EQ(bound(2), (std::vector<TypeWord>{-2, TY_REAL}));
  ASSERT_EQ(env("add (succ n) ys :# add n ys;"), kStored);
  EXPECT_EQ(bound(3), (std::vector<TypeWord>{1, -2, TY_REAL}));
  // Too few parameters fail as well as too many: parse_envlhs must end exactly where the result
  // type begins.
  EXPECT_EQ(env("add zero :# 0;"), kFailed);
  EXPECT_EQ(env("add zero ys zs :# 0;"), kFailed);
}

TEST_F(EnvParserTest, ParameterAndSiblingSortsOfAnAppliedFirstArgument) {
  ASSERT_EQ(env("TT :# { tr : nd P fr , fr : emp | more tr fr };"), kStored);
  ASSERT_EQ(env("#DEF: sz tr (int) : int;"), kStored);
  ASSERT_EQ(env("sz (nd x y) := 0;"), kStored);
  // x: the parameter int; y: the sibling sort fr applied to int.
  EXPECT_EQ(bound(3), (std::vector<TypeWord>{1, -5, 1}));
  ASSERT_EQ(env("#DEF: plain tr : int;"), kStored);
  EXPECT_EQ(env("plain (nd x y) := 0;"), kFailed);  // no parameter type to give x
  ASSERT_EQ(env("#DEF: cnt fr (int) : int;"), kStored);
  ASSERT_EQ(env("cnt (more t f) := 0;"), kStored);
  // t is the sibling sort tr applied to int, giving -4 1. f has the constructor's own sort, so it
  // takes the prototype's first argument as it stands, -5 1.
  EXPECT_EQ(bound(4), (std::vector<TypeWord>{-4, 1, -5, 1}));
  EXPECT_EQ(env("cnt (nd x y) := 0;"), kFailed);  // a constructor of another sort
}

TEST_F(EnvParserTest, PatternTypesNeverRunPastTheVector) {
  ASSERT_EQ(env("W :# { w : n w w w w w w w w w w | e };"), kStored);
  // Builds a first argument nested depth times: depth 2 gives "w (w (int))", which is depth + 1 =
  // 3 type words. All ten variables of n have the sort w, so each copies the whole argument into
  // vect_bound.
  auto prototype = [](const char* f, int depth) {
    std::string text = std::string("#DEF: ") + f + " w";
    for (int i = 0; i < depth; ++i) text += i + 1 < depth ? " (w" : " (int";
    return text + std::string(static_cast<std::size_t>(depth), ')') + " : int;";
  };
  const char* const pattern = " (n v0 v1 v2 v3 v4 v5 v6 v7 v8 v9) := 0;";
  // 10 variables of 21 words each fit; of 31 words each they do not.
  ASSERT_EQ(env(prototype("fits", 20).c_str()), kStored);
  EXPECT_EQ(env(("fits" + std::string(pattern)).c_str()), kStored);
  ASSERT_EQ(env(prototype("deep", 30).c_str()), kStored);
  EXPECT_EQ(env(("deep" + std::string(pattern)).c_str()), kFailed);
}

TEST_F(EnvParserTest, CasesNeedAFirstArgumentOfASort) {
  // An arity-form constructor builds no sort, whatever the prototype's first word.
  ASSERT_EQ(env("A := { a : 0 };"), kStored);
  ASSERT_EQ(env("#DEF: k int : int;"), kStored);
  ASSERT_EQ(env("#DEF: k2 int (int) : int;"), kStored);  // first word -1, as the sort of a
  EXPECT_EQ(env("k a := 0;"), kFailed);
  // a's sort equals the word -1, so comparing numbers alone would accept this case. of_first_sort
  // must reject kNoSort before it compares.
  EXPECT_EQ(env("k2 a := 0;"), kFailed);
  // A prototype of a typed lambda term has no argument: no case can be written against it.
  std::int32_t t = insert_funct(&functtable, heap_copy("t")).entry.number;
  // Built by hand: arguments and result start at the same word, which makes the argument range
  // empty, so first_arg finds no type there.
  prototypetable.words[prototypetable.count] = kSortInt;
  functtypetable.entries[functtypetable.count++] =
      FunctTypeEntry{t - 1, prototypetable.count, prototypetable.count};
  ++prototypetable.count;
  EXPECT_EQ(env("t zero := 0;"), kFailed);
}

TEST_F(EnvParserTest, RedefinitionReplacesTheBodyAndFreesTheOldOne) {
  std::int64_t live = live_string_blocks();
  ASSERT_EQ(env("f zero := \"abc\";"), kStored);
  EXPECT_EQ(live_string_blocks(), live + 1);
  ASSERT_EQ(env("f zero := \"de\";"), kStored);  // warnings off: no question
  // Still one block more than at the start: the new string came and store_case released the old
  // one.
  EXPECT_EQ(live_string_blocks(), live + 1);
  const Image& b = body("f", kConstrZero);
  ASSERT_EQ(b.count, 1);
  EXPECT_STREQ(node_string(image_root(&b)), "de");
}

TEST_F(EnvParserTest, AFailedRedefinitionKeepsThePreviousBody) {
  ASSERT_EQ(env("f (succ x) := [\"abc\", x];"), kStored);
  // A copy of the image record, not of its nodes, so the comparison below demands the very same
  // node array and not just an equal body.
  const Image before = body("f", kConstrSucc);
  std::int64_t live = live_string_blocks();
  for (const char* text : {"f (succ x) := );", "f (succ x) := x1;", "f (succ x) := lmb: . x;"}) {
    EXPECT_EQ(env(text), kFailed) << text;
    const Image& now = body("f", kConstrSucc);
    EXPECT_EQ(now.nodes, before.nodes) << text;
    EXPECT_EQ(now.count, before.count) << text;
    EXPECT_EQ(live_string_blocks(), live) << text;
  }
  // The kept body's string is still held once, by its node.
  const Image& kept = body("f", kConstrSucc);
  for (std::int32_t i = 0; i < kept.count; ++i) {
    if (kept.nodes[i].kind != STR) continue;
    EXPECT_STREQ(node_string(&kept.nodes[i]), "abc");
    // A count of 1 shows that the failed bodies neither released the kept string nor took an extra
    // hold on it.
    EXPECT_EQ(*block_refs_position(node_string(&kept.nodes[i])), 1);
  }
}

TEST_F(EnvParserTest, ALambdaTermBecomingCasesIsFreed) {
  std::int64_t live = live_string_blocks();
  std::int32_t h = add_lambda_with_string("h", "text");
  ASSERT_EQ(live_string_blocks(), live + 1);
  ASSERT_EQ(env("h zero := 0;"), kStored);
  // Same entry number as before: the term's entry is turned into a function by cases, and its
  // image must be emptied along with the strings.
  const FunctEntry& e = functtable.entries[h - 1];
  EXPECT_EQ(e.kind, kFunctCases);
  EXPECT_EQ(e.image.nodes, nullptr);
  EXPECT_EQ(live_string_blocks(), live);
  // Also through a whole-algebra declaration.
  add_lambda_with_string("w", "more");
  ASSERT_EQ(env("w : Int;"), kStored);
  EXPECT_EQ(live_string_blocks(), live);
}

TEST_F(EnvParserTest, NoRoomForSlotsLeavesNoTrace) {
  env_test::GrowingTableLimit limit(kLambdaSlots);
  // Marks all but two slots as used; a case or declaration over Int needs three. The function name
  // is entered before the slots are sought, so the dump also checks that the name is taken out
  // again.
  lambdaexptable.count = kLambdaSlots - 2;
  std::string before = dump_tables();
  EXPECT_EQ(env("q zero := 0;"), kFailed);
  EXPECT_EQ(env("q : Int;"), kFailed);
  EXPECT_EQ(dump_tables(), before);
  lambdaexptable.count = 2;
  ASSERT_EQ(env("f zero := 0;"), kStored);
  ASSERT_EQ(env("g zero := 0;"), kStored);  // f's block is no longer the last one
  // f holds slots 2 to 4 and g 5 to 7, so f cannot grow in place and needs a new block of 5 where
  // 4 are left.
  lambdaexptable.count = kLambdaSlots - 4;
  before = dump_tables();
  EXPECT_EQ(env("f nil := 0;"), kFailed);  // widening f needs 5 new slots
  EXPECT_EQ(dump_tables(), before);
  // Slots from 8 up were counted as used but never given a body, so they are set to empty images
  // before TearDown resets the tables.
  for (std::int32_t i = 8; i < lambdaexptable.count; ++i) lambdaexptable.slots[i] = Image{};
}

TEST_F(EnvParserTest, AFullFunctionTableTakesNoNewFunction) {
  env_test::GrowingTableLimit limit(kTableCapacity);
  ASSERT_EQ(env("f zero := 0;"), kStored);
  while (functtable.count < kTableCapacity) {
    // The growing count makes each name new, so each insertion adds an entry.
    std::string name = "name" + std::to_string(functtable.count);
    insert_funct(&functtable, heap_copy(name.c_str()));
  }
  const std::string before = dump_tables();
  EXPECT_EQ(env("q zero := 0;"), kFailed);
  EXPECT_EQ(env("q : Int;"), kFailed);
  EXPECT_EQ(env("#DEF: q int : int;"), kFailed);
  EXPECT_EQ(dump_tables(), before);
  // Needs no new function entry, and the slot table still has room to widen f.
  EXPECT_EQ(env("f nil := 1;"), kStored);  // existing functions still take cases
}

TEST_F(EnvParserTest, DispatchOfStatementForms) {
  struct Case {
    const char* text;
    DefinitionOutcome result;
  };
  // The statements run in turn on the same tables, so the stored ones use different names and none
  // redefines another.
  for (const Case& c :
       {Case{"#DEF: p int : int;", kStored}, Case{"E := { e : 0 };", kStored},
        Case{"F :# { fs : fc };", kStored}, Case{"g : Int;", kStored},
        Case{"h zero := 0;", kStored}, Case{"#DEF: 3;", kFailed}, Case{"3 := 0;", kFailed},
        Case{"\"s\" zero := 0;", kFailed}, Case{"@x;", kFailed}}) {
    EXPECT_EQ(env(c.text), c.result) << c.text;
  }
}

}  // namespace
}  // namespace mivo
