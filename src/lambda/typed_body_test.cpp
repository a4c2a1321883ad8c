#include "lambda/typed_body.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lambda/term_parser.hpp"
#include "testing/prelude_types.hpp"

namespace mivo {
namespace {

constexpr TypeWord kInt = kSortInt;
constexpr TypeWord kBool = kSortBoolean;
constexpr TypeWord kList = -kSortList;  // list applied to the expression that follows

using Words = std::vector<TypeWord>;

using test_support::add_constructor;
using test_support::add_sort;
using test_support::set_up_prelude_types;

void add_words(TypeWordTable* t, const Words& words) {
  for (TypeWord w : words) t->words[t->count++] = w;
}

// A function entry with a prototype: argument types, then the result type.
std::int32_t add_function(const char* name, const Words& args, const Words& result) {
  std::int32_t f = insert_funct(&functtable, strdup(name)).entry.number;
  FunctTypeEntry& e = functtypetable.entries[functtypetable.count++];
  e.funct = f - 1;
  e.args = prototypetable.count;
  add_words(&prototypetable, args);
  e.result = prototypetable.count;
  add_words(&prototypetable, result);
  return f;
}

struct Case {
  const char* text;
  Words expected;
  bool accepted;
  std::int32_t height;  // left on the stack when accepted
};

class TypedBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    set_up_prelude_types();
    add_function("f", {kInt, kInt}, {kInt});  // f: int int -> int
    add_function("g", {kInt}, {kInt});        // g: int -> int
    add_function("k", {}, {kList, kInt});     // k: list (int)
    insert_funct(&functtable, strdup("u"));   // no prototype
  }
  void TearDown() override { reset_tables(); }

  // Parses text as a typed body expecting `expected` (top first), with head set as the
  // definition parsers set it. With variables, they form one open group whose types are
  // `bound`. Returns the parse result; the final height is kept in `height`.
  std::int32_t parse_typed(const std::string& text, const Words& expected,
                           const std::vector<const char*>& variables = {},
                           const Words& bound = {}) {
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    if (!bound.empty()) std::memcpy(vect_bound, bound.data(), bound.size() * sizeof(TypeWord));
    Parser p;
    init_parser(&p, buffer.data());
    if (type_words_limit != 0) p.expected.limit = type_words_limit;
    begin_typed_body(&p, expected.data(), static_cast<std::int32_t>(expected.size()), &height);
    if (!variables.empty()) {
      push_var(&p, nullptr);
      for (const char* v : variables) push_var(&p, strdup(v));
      p.depth = 1;
    }
    p.head = kHeadFlag;
    next_token(&p.tok);
    std::int32_t root = parse_exp(&p, &height);
    cut_text = buffer.data();
    reason = p.reason;
    release_parser(&p);
    return root;
  }

  void expect_cases(const std::vector<Case>& cases, const std::vector<const char*>& variables = {},
                    const Words& bound = {}) {
    for (const Case& c : cases) {
      std::int32_t root = parse_typed(c.text, c.expected, variables, bound);
      EXPECT_EQ(root >= 0, c.accepted) << c.text;
      if (root >= 0) {
        EXPECT_EQ(height, c.height) << c.text;
      }
    }
  }

  std::vector<char> buffer;
  std::int32_t height = 0;
  std::int32_t type_words_limit = 0;  // the expected-type stack's bound; 0: as memory allows
  std::string cut_text;               // the text as the failed or finished parse left it cut
  std::string reason;
};

TEST_F(TypedBodyTest, LiteralsFunctionsAndConstructorsMeetTheExpectedType) {
  const std::vector<Case> cases = {
      {"1", {kInt}, true, 0},
      {"1.5", {kInt}, false, 0},
      {"1", {TY_REAL}, true, 0},
      {"1.5", {TY_REAL}, true, 0},
      {"1", {kList, kInt}, false, 0},
      {"f 1", {kInt}, true, 1},  // one argument type left: the definition then fails
      {"f 1 2", {kInt}, true, 0},
      {"f 1 2 3", {kInt}, false, 0},
      {"f 1 2", {TY_REAL}, true, 0},
      {"f 1 2", {kList, kInt}, false, 0},
      {"g (f 1 2)", {kInt}, true, 0},
      {"g f 1 2", {kInt}, false, 0},  // f takes arguments: only at the head of an expression
      {"(f 1 2)", {kInt}, true, 0},
      {"k", {kList, kInt}, true, 0},
      {"k", {kInt}, false, 0},
      {"u", {kInt}, false, 0},  // no prototype
      {"undefined", {kInt}, false, 0},
      {"succ (succ zero)", {kInt}, true, 0},
      {"succ succ zero", {kInt}, false, 0},
      {"zero", {TY_REAL}, false, 0},
      {"true", {kInt}, false, 0},
      {"true", {kBool}, true, 0},
      {"\"s\"", {kInt}, true, 1},  // a string is not checked and meets nothing
      {"lmb: x . x", {kInt}, false, 0},
      {"f +", {kInt}, false, 0},
      {"+ +", {kInt}, false, 0},
  };
  expect_cases(cases);
  EXPECT_EQ(functtable.count, 4) << "an undefined name in a typed body adds no entry";
}

TEST_F(TypedBodyTest, ListsMeetAListType) {
  const std::vector<Case> cases = {
      {"[1, 2]", {kList, kInt}, true, 0},
      {"[1, 2.5]", {kList, kInt}, false, 0},
      {"[1.5, 2]", {kList, TY_REAL}, true, 0},
      {"nil", {kList, kInt}, true, 0},
      {"[]", {kList, kInt}, false, 0},
      {"[1 | k]", {kList, kInt}, true, 0},
      {"[1, 2 | nil]", {kList, kInt}, true, 0},
      {"[1 | 2]", {kList, kInt}, false, 0},
      {"[1, 2;", {kList, kInt}, true, 0},
      {"[[1], nil]", {kList, kList, kInt}, true, 0},
      {"[1]", {kInt}, false, 0},
      {"cons 1 nil", {kList, kInt}, true, 0},
      {"cons 1 (cons 2 k)", {kList, kInt}, true, 0},
      {"cons 1.5 nil", {kList, kInt}, false, 0},
      {"cons 1 cons 2 nil", {kList, kInt}, false, 0},
      {"[cons 1 nil]", {kList, kList, kInt}, true, 0},  // "[" puts its element at the head
      {"[f 1 2, g 3]", {kList, kInt}, true, 0},
      {"[1, f 1 2]", {kList, kInt}, true, 0},  // so does ","
  };
  expect_cases(cases);
}

TEST_F(TypedBodyTest, OperatorsTypeTheirOperands) {
  const std::vector<Case> cases = {
      {"+ 1 2", {kInt}, true, 0},
      {"+ 1.5 2", {kInt}, false, 0},
      {"+ 1.5 2", {TY_REAL}, true, 0},
      {"+ 1 2", {kList, kInt}, false, 0},
      {"- 1", {kInt}, true, 1},
      {"/ 1 2", {kInt}, false, 0},
      {"/ 1 2", {TY_REAL}, true, 0},
      {"% 1 2", {TY_REAL}, true, 0},  // a real is expected, the operands are ints
      {"% 1.5 2", {TY_REAL}, false, 0},
      {"~ 1", {kInt}, true, 0},
      {"~ 1 2", {kInt}, false, 0},
      {"$ 1 2", {kInt}, true, 0},  // two operand types, one operand: the next term meets int
      {"> 1 2 3 4", {kInt}, true, 0},
      {"> 1 2 3", {kInt}, true, 1},
      {"> 1.5 2 true false", {kBool}, true, 0},
      {"> 1 2 [1] nil", {kList, kInt}, true, 0},  // the branches take the whole list type
      {"> 1 2 [1.5] nil", {kList, kInt}, false, 0},
      {"$= 1 2 k k", {kList, kInt}, true, 0},
  };
  expect_cases(cases);
}

TEST_F(TypedBodyTest, ParenthesesAreMarkedOnTheStack) {
  EXPECT_GE(parse_typed("((1))", {kInt}), 0);
  EXPECT_EQ(height, 0);
  EXPECT_GE(parse_typed("(1;", {kInt}), 0);  // ";" in place of ")" closes as well
  EXPECT_EQ(height, 0);
  EXPECT_GE(parse_typed("g (1)", {kInt}), 0);
  EXPECT_EQ(height, 0);
  // Two terms inside one pair of parentheses: the second finds the marker, not a type.
  EXPECT_EQ(parse_typed("(f 1 2 3)", {kInt}), -1);
  // "$" leaves its second type to the next term, which is outside the parentheses here.
  EXPECT_EQ(parse_typed("($ 1) 2", {kInt}), -1);
}

TEST_F(TypedBodyTest, TypesStillToBeFoundAreWrittenToTheVariableVector) {
  struct Found {
    const char* text;
    Words type;
  };
  const Found cases[] = {
      {"1", {kInt}},           {"1.5", {TY_REAL}},
      {"+ 1 2", {TY_REAL}},    {"% 1 2", {kInt}},
      {"~ 1", {kInt}},         {"k", {kList, kInt}},
      {"f 1 2", {kInt}},       {"nil", {kSortList}},
      {"(1)", {kInt}},         {"> 1 2 3 4.5", {TY_REAL}},  // the second branch decides
      {"> 1 2 4.5 3", {kInt}},
  };
  for (const Found& c : cases) {
    std::memset(vect_bound, 0x55, sizeof vect_bound);
    ASSERT_GE(parse_typed(c.text, {TY_ANY}), 0) << c.text;
    EXPECT_EQ(height, 0) << c.text;
    EXPECT_EQ(Words(vect_bound, vect_bound + c.type.size()), c.type) << c.text;
  }
  // A constructor with arguments cannot be typed from its parameter alone.
  EXPECT_EQ(parse_typed("cons 1 nil", {TY_ANY}), -1);
  EXPECT_EQ(parse_typed("[1]", {TY_ANY}), -1);
}

TEST_F(TypedBodyTest, VariablesTakeTheirTypesFromTheVariableVector) {
  const std::vector<const char*> vars = {"x", "xs", "r"};
  const Words bound = {kInt, kList, kInt, TY_REAL};  // x: int, xs: list (int), r: real
  const std::vector<Case> cases = {
      {"x", {kInt}, true, 0},
      {"x", {TY_REAL}, true, 0},
      {"r", {kInt}, false, 0},
      {"r", {TY_REAL}, true, 0},
      {"xs", {kList, kInt}, true, 0},
      {"xs", {kList, TY_REAL}, true, 0},
      {"xs", {kInt}, false, 0},
      {"x", {TY_ANY}, false, 0},  // a type to be found matches no variable
      {"[x | xs]", {kList, kInt}, true, 0},
      {"[r | xs]", {kList, kInt}, false, 0},
      {"cons x xs", {kList, kInt}, true, 0},
      {"+ x r", {TY_REAL}, true, 0},
      {"+ x r", {kInt}, false, 0},
  };
  expect_cases(cases, vars, bound);
}

TEST_F(TypedBodyTest, ArgumentsOfAnAppliedSortFollowItsAlgebra) {
  // An algebra with the two sorts tree (3) and forest (4) over a parameter:
  // leaf P : tree, node forest : tree, fnil : forest, fcons tree forest : forest.
  add_constructor("leaf", 1, 3);
  add_constructor("node", 1, 3);
  add_constructor("fnil", 0, 4);
  add_constructor("fcons", 2, 4);
  add_sort("tree", 3, 11, 1);
  add_sort("forest", 3, 15, 1);
  add_words(&suptypetable, {7, TY_ANY, 8, 4, 9, 10, 3, 4});
  const Words tree_of_int = {-3, kInt};
  const std::vector<Case> cases = {
      {"leaf 1", tree_of_int, true, 0},
      {"leaf 1.5", tree_of_int, false, 0},
      {"node fnil", tree_of_int, true, 0},
      {"node (fcons (leaf 1) (fcons (node fnil) fnil))", tree_of_int, true, 0},
      {"node (fcons (leaf 1.5) fnil)", tree_of_int, false, 0},
      {"node (leaf 1)", tree_of_int, false, 0},
      {"fnil", tree_of_int, false, 0},
      {"[leaf 1, node fnil]", {kList, -3, kInt}, true, 0},
  };
  expect_cases(cases);
}

TEST_F(TypedBodyTest, AnAbstractionFailsWhereverItStands) {
  EXPECT_EQ(parse_typed("lmb: x . 1", {kInt}), -1);
  EXPECT_EQ(parse_typed("g (lmb: x . 1)", {kInt}), -1);
  EXPECT_EQ(parse_typed("#lmb: x . lmb: y . 1", {kInt}), -1);
}

// A bound on the expected-type stack (memory, or a limit set here) is met by the push that
// would pass it: the height becomes kOverflowedHeight and the next term's check fails.
TEST_F(TypedBodyTest, TheExpectedTypeStackNeverGrowsPastItsLimit) {
  type_words_limit = kTypeWordCapacity - 1;
  Words sentinel(kTypeWordCapacity, 0x1234);
  std::memcpy(vect_bound, sentinel.data(), sizeof vect_bound);
  // A list of list of ... of int, 200 levels: the element type is 200 words as well.
  Words deep(200, kList);
  deep.push_back(kInt);
  EXPECT_EQ(parse_typed("[nil]", deep), -1);
  EXPECT_EQ(height, kOverflowedHeight);
  // Each "(" adds a marker.
  std::string parens(300, '(');
  EXPECT_EQ(parse_typed(parens + "1" + std::string(300, ')'), {kInt}), -1);
  std::string fewer(200, '(');
  EXPECT_GE(parse_typed(fewer + "1" + std::string(200, ')'), {kInt}), 0);
  EXPECT_EQ(height, 0);
  // A function of 200 arguments where 100 types are already expected: the term is read, and
  // the overflowed height fails the definition (which wants 0).
  add_function("w", Words(200, kInt), {kInt});
  EXPECT_GE(parse_typed("w", Words(100, kInt)), 0);
  EXPECT_EQ(height, kOverflowedHeight);
  EXPECT_EQ(parse_typed("> 1 2 w", Words(60, kInt)), -1);
  EXPECT_EQ(Words(vect_bound, vect_bound + kTypeWordCapacity), sentinel);
}

// Where the stack fills, the statement is cut at the term after the push, which fails its
// check, not at the push itself.
TEST_F(TypedBodyTest, AFullStackFailsAtTheNextTerm) {
  type_words_limit = kTypeWordCapacity - 1;
  std::string nested;
  for (int i = 0; i < 127; ++i) nested += "(> 1 2 ";
  EXPECT_EQ(parse_typed(nested + "0" + std::string(127, ')') + ";", {kInt}), -1);
  std::string pushed = nested.substr(0, nested.rfind("(> ")) + "(> 1";
  EXPECT_EQ(cut_text.substr(cut_text.size() - 20), pushed.substr(pushed.size() - 20));
  EXPECT_EQ(cut_text.size(), pushed.size());
  EXPECT_EQ(reason, "the typed body nests too deep: no memory left for its types");
}

// Without a limit the stack grows with the body: nesting is bounded by memory alone.
TEST_F(TypedBodyTest, TheExpectedTypeStackGrowsAsTheBodyNests) {
  Words deep(200, kList);
  deep.push_back(kInt);
  EXPECT_GE(parse_typed("[nil]", deep), 0);
  EXPECT_EQ(height, 0);
  std::string parens(100000, '(');
  EXPECT_GE(parse_typed(parens + "1" + std::string(100000, ')'), {kInt}), 0);
  EXPECT_EQ(height, 0);
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "(> 1 2 ";
  std::string branches;
  for (int i = 0; i < 20000; ++i) branches += " 0)";
  EXPECT_GE(parse_typed(nested + "0" + branches, {kInt}), 0);
  EXPECT_EQ(height, 0);
  add_function("w", Words(200, kInt), {kInt});
  EXPECT_GE(parse_typed("w", Words(100, kInt)), 0);
  EXPECT_EQ(height, 299);
}

TEST(TypedBodyTypeExpr, LengthAndEndStopAtTheClosingWordOrTheLimit) {
  const TypeWord words[] = {-2, -3, 1, 7};
  EXPECT_EQ(type_expr_length(words, 4), 3);
  EXPECT_EQ(type_expr_length(words + 2, 2), 1);
  EXPECT_EQ(type_expr_length(words, 2), kNoTypeExpr);
  EXPECT_EQ(type_expr_length(words, 0), kNoTypeExpr);
  // type_expr_end counts from the table's start: `from` and `limit` are positions.
  EXPECT_EQ(type_expr_end(words, 0, 4), 3);
  EXPECT_EQ(type_expr_end(words, 1, 3), 3);
  EXPECT_EQ(type_expr_end(words, 3, 4), 4);
  EXPECT_EQ(type_expr_end(words, 0, 2), kNoTypeExpr);
  EXPECT_EQ(type_expr_end(words, 2, 2), kNoTypeExpr);
}

}  // namespace
}  // namespace mivo
