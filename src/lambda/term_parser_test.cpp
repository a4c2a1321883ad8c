#include "lambda/term_parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lambda/typed_body.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

// The prelude's first constructors, in their fixed numbering (cons 5, nil 6).
void insert_prelude_constructors() {
  const char* names[] = {"true", "false", "succ", "zero", "succ-", "cons", "nil"};
  const std::int32_t arities[] = {0, 0, 1, 0, 1, 2, 0};
  for (int i = 0; i < 7; ++i) {
    std::int32_t c = insert_constr(&constrtable, strdup(names[i])).entry.number;
    constrtable.entries[c - 1].arity = arities[i];
    constrtable.entries[c - 1].sort = -1;
  }
}

// A compact rendering of a term: APP(f,a), LMB+2(body), BV1.0, CON5, FUN3, INT7, REAL2.5,
// STR"text", BOP0(a,b) with _ for a missing operand.
std::string render(const Node* n) {
  if (n == nullptr) return "_";
  switch (n->kind) {
    case APP: return "APP(" + render(node_left(n)) + "," + render(node_right(n)) + ")";
    case LMB:
      return std::string("LMB") + (n->left > 0 ? "+" : "") + std::to_string(n->left) + "(" +
             render(node_right(n)) + ")";
    case BV: return "BV" + std::to_string(n->left) + "." + std::to_string(n->right);
    case CON: return "CON" + std::to_string(n->left);
    case FUN: return "FUN" + std::to_string(n->right);
    case NUM:
      if (num_is_integer(n)) return "INT" + std::to_string(n->left);
      {
        char text[64];
        std::snprintf(text, sizeof text, "REAL%g", node_real(n));
        return text;
      }
    case BOP:
      return "BOP" + std::to_string(n->op) + "(" + render(node_left(n)) + "," +
             render(node_right(n)) + ")";
    case STR: return "STR\"" + std::string(node_string(n)) + "\"";
    default: return "?";
  }
}

class TermParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    insert_prelude_constructors();
    blocks_before = live_string_blocks();
  }
  void TearDown() override {
    reset_tables();
    EXPECT_EQ(live_string_blocks(), blocks_before) << "string blocks leaked";
  }

  // Parses text as an untyped term. Returns the parse result; on success *shape is the
  // rendering and the text's current token type is kept in last_token.
  std::int32_t parse_untyped(const std::string& text, std::string* shape = nullptr) {
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    Parser p;
    init_parser(&p, buffer.data());
    next_token(&p.tok);
    begin_untyped_body(&p);
    p.defining = defining;
    std::int32_t height = 0;
    std::int32_t root = parse_exp(&p, &height);
    last_token = p.tok.type;
    named_defining = p.names_defining;
    if (root >= 0) {
      EXPECT_EQ(p.depth, 0);
      EXPECT_TRUE(stack_empty(&p.vars));
      Image image{root, 0, nullptr};
      image.count = build_image(&p.ns, &image.nodes);
      node_count = image.count;
      if (shape != nullptr) *shape = render(image_root(&image));
      free_image(&image);
    }
    release_parser(&p);
    return root;
  }

  std::string shape_of(const std::string& text) {
    std::string shape;
    EXPECT_GE(parse_untyped(text, &shape), 0) << text;
    return shape;
  }

  std::vector<char> buffer;
  std::int32_t last_token = TK_END;
  std::int32_t node_count = 0;
  std::int64_t blocks_before = 0;
  std::int32_t defining = 0;    // the entry whose definition the term is the body of
  bool named_defining = false;  // the last term parsed named it
};

TEST_F(TermParserTest, BuildsTheNodesOfEachConstruct) {
  struct Case {
    const char* text;
    const char* shape;
  };
  const Case cases[] = {
      {"lmb: x y . x;", "LMB+2(BV0.0)"},
      {"#lmb: x y . x;", "LMB-2(BV0.0)"},
      {"lmb: x . lmb: y . x y;", "LMB+1(LMB+1(APP(BV1.0,BV0.0)))"},
      {"lmb: x x . x;", "LMB+2(BV0.1)"},
      {"lmb: a b c . c b a;", "LMB+3(APP(APP(BV0.2,BV0.1),BV0.0))"},
      {"lmb: x . (lmb: y . y) x;", "LMB+1(APP(LMB+1(BV0.0),BV0.0))"},
      {"f a b c;", "APP(APP(APP(FUN1,FUN2),FUN3),FUN4)"},
      {"f (a b) c;", "APP(APP(FUN1,APP(FUN2,FUN3)),FUN4)"},
      {"+ 1 2;", "BOP0(INT1,INT2)"},
      {"+ 1;", "BOP0(INT1,_)"},
      {"+;", "BOP0(_,_)"},
      {"+ 1 2 3;", "APP(BOP0(INT1,INT2),INT3)"},
      {"~ x;", "BOP16(_,FUN1)"},
      {"$ s t;", "APP(BOP17(_,FUN1),FUN2)"},
      {"~;", "BOP16(_,_)"},
      {"f + 1;", "APP(APP(FUN1,BOP0(_,_)),INT1)"},
      {"+ (* 2 3) 4;", "BOP0(BOP2(INT2,INT3),INT4)"},
      {"f (lmb: x . x);", "APP(FUN1,LMB+1(BV0.0))"},
      {"[a, b];", "APP(APP(CON5,FUN1),APP(APP(CON5,FUN2),CON6))"},
      {"[a | t];", "APP(APP(CON5,FUN1),FUN2)"},
      {"[a, b | t];", "APP(APP(CON5,FUN1),APP(APP(CON5,FUN2),FUN3))"},
      {"[a, b;", "APP(APP(CON5,FUN1),APP(APP(CON5,FUN2),CON6))"},
      {"[a | t;", "APP(APP(CON5,FUN1),FUN2)"},
      {"[[1], 2];", "APP(APP(CON5,APP(APP(CON5,INT1),CON6)),APP(APP(CON5,INT2),CON6))"},
      {"(f a;", "APP(FUN1,FUN2)"},
      {"succ zero;", "APP(CON2,CON3)"},
      {"-5 3.5 .5;", "APP(APP(INT-5,REAL3.5),REAL0.5)"},
      {"x x1a;", "APP(FUN1,FUN2)"},
      {"lmb: cons . cons nil;", "LMB+1(APP(BV0.0,CON6))"},
      {"\"a b; c\";", "STR\"a b; c\""},
      {"\"\";", "STR\"\""},
      {"\"say \"\"hi\"\"\" x;", "APP(STR\"say \"hi\"\",FUN1)"},
      {"\"\"\"\";", "STR\"\"\""},
  };
  for (const Case& c : cases) {
    reset_tables();
    insert_prelude_constructors();
    EXPECT_EQ(shape_of(c.text), c.shape) << c.text;
    EXPECT_EQ(last_token, TK_SEMI) << c.text;
  }
}

TEST_F(TermParserTest, RefusesMalformedTerms) {
  const char* texts[] = {
      "[];",       "[a b);",       "[a | t);",        "(a b];",     ");",
      "lmb: . x;", "lmb: x y;",    "lmb: 3 . x;",     "lmb: x . ;", "x1;",
      "f x12;",    "lmb: x . x1;", "(f lmb: x . x);", ":= a;",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parse_untyped(text), -1) << text;
  }
}

TEST_F(TermParserTest, AnAbstractionIsNoArgument) {
  // The body stops in front of "lmb:"; the statement then fails on that token.
  std::string shape;
  EXPECT_GE(parse_untyped("f lmb: x . x;", &shape), 0);
  EXPECT_EQ(shape, "FUN1");
  EXPECT_EQ(last_token, TK_LMB);
}

TEST_F(TermParserTest, ParenthesesAndListsMayStayOpenAtTheEnd) {
  EXPECT_EQ(shape_of("f (g (h;"), "APP(FUN1,APP(FUN2,FUN3))");
  EXPECT_EQ(last_token, TK_SEMI);
  EXPECT_EQ(shape_of("(a, b;"), "FUN4");  // f, g, h are entries 1 to 3
  EXPECT_EQ(last_token, TK_COMMA);
  EXPECT_EQ(shape_of("[a | t, b;"), "APP(APP(CON5,FUN4),FUN5)");
  EXPECT_EQ(last_token, TK_COMMA);
}

TEST_F(TermParserTest, ForwardReferencesCreateEntriesOnce) {
  std::int32_t known = insert_funct(&functtable, strdup("known")).entry.number;
  ASSERT_EQ(known, 1);
  EXPECT_EQ(shape_of("f g f known;"), "APP(APP(APP(FUN2,FUN3),FUN2),FUN1)");
  ASSERT_EQ(functtable.count, 3);
  EXPECT_STREQ(functtable.entries[1].name, "f");
  EXPECT_STREQ(functtable.entries[2].name, "g");
  EXPECT_EQ(functtable.entries[1].kind, kFunctLambda);
  EXPECT_EQ(functtable.entries[1].image.nodes, nullptr);
}

TEST_F(TermParserTest, BoundVariablesHideConstructorsAndFunctions) {
  insert_funct(&functtable, strdup("f"));
  EXPECT_EQ(shape_of("lmb: f nil . f nil;"), "LMB+2(APP(BV0.0,BV0.1))");
  EXPECT_EQ(shape_of("(lmb: f . f) f nil;"), "APP(APP(LMB+1(BV0.0),FUN1),CON6)");
  EXPECT_EQ(functtable.count, 1);
}

TEST_F(TermParserTest, WriterNamesReadBackWhereTheyAreBound) {
  // A listing names bound variables x0, x1, ...; bound, they are variables like any other.
  EXPECT_EQ(shape_of("lmb: x0 . lmb: x1 . x0 x1;"), "LMB+1(LMB+1(APP(BV1.0,BV0.0)))");
  EXPECT_EQ(shape_of("lmb: x0 x1 . x1 (lmb: x2 . x2 x0);"),
            "LMB+2(APP(BV0.1,LMB+1(APP(BV0.0,BV1.0))))");
  // Out of scope again after the abstraction: refused.
  EXPECT_EQ(parse_untyped("(lmb: x0 . x0) x0;"), -1);
  EXPECT_EQ(functtable.count, 0);
}

TEST_F(TermParserTest, CaseGroupsOpenedByTheCallerResolveAsOneBinder) {
  buffer = {'y', ' ', 'x', '1', ' ', 'x', '0', ';', '\0'};
  Parser p;
  init_parser(&p, buffer.data());
  push_var(&p, nullptr);
  push_var(&p, strdup("x0"));
  push_var(&p, strdup("x1"));
  push_var(&p, strdup("y"));
  p.depth = 1;
  next_token(&p.tok);
  begin_untyped_body(&p);
  std::int32_t height = 0;
  std::int32_t root = parse_exp(&p, &height);
  ASSERT_GE(root, 0);
  Image image{root, 0, nullptr};
  image.count = build_image(&p.ns, &image.nodes);
  EXPECT_EQ(render(image_root(&image)), "APP(APP(BV0.2,BV0.1),BV0.0)");
  free_image(&image);
  EXPECT_EQ(p.depth, 1);  // the caller's group stays open
  release_parser(&p);
}

TEST_F(TermParserTest, OnlyTheInnermostDepthGroupsAreSearched) {
  // A group below depth belongs to no binder in scope: its names are not variables here.
  buffer = {'a', ';', '\0'};
  Parser p;
  init_parser(&p, buffer.data());
  push_var(&p, nullptr);
  push_var(&p, strdup("a"));
  push_var(&p, nullptr);
  push_var(&p, strdup("b"));
  p.depth = 1;
  next_token(&p.tok);
  begin_untyped_body(&p);
  std::int32_t height = 0;
  std::int32_t root = parse_exp(&p, &height);
  ASSERT_GE(root, 0);
  Image image{root, 0, nullptr};
  image.count = build_image(&p.ns, &image.nodes);
  EXPECT_EQ(render(image_root(&image)), "FUN1");
  free_image(&image);
  release_parser(&p);
}

TEST_F(TermParserTest, ABodyThatNamesTheEntryBeingDefinedIsMarked) {
  insert_funct(&functtable, strdup("a"));
  insert_funct(&functtable, strdup("b"));
  defining = 2;
  EXPECT_GE(parse_untyped("a;"), 0);
  EXPECT_FALSE(named_defining);
  EXPECT_GE(parse_untyped("a b b;"), 0);
  EXPECT_TRUE(named_defining) << "named twice is still named";
}

TEST_F(TermParserTest, DoubledQuotesShiftTheBufferAndLeaveTheRestIntact) {
  std::string shape;
  ASSERT_GE(parse_untyped("\"a\"\"b\" c, d;", &shape), 0);
  EXPECT_EQ(shape, "APP(STR\"a\"b\",FUN1)");
  EXPECT_EQ(last_token, TK_COMMA);
  // The buffer lost one of the two quotes; the text after the literal is unchanged.
  // (The comma, the current token, is still cut out by a NUL.)
  EXPECT_EQ(std::string(buffer.data(), 11), std::string("\"a\"b\" c\0 d;", 11));
}

TEST_F(TermParserTest, AnUnclosedStringRunsToTheEnd) {
  std::string shape;
  ASSERT_GE(parse_untyped("f \"abc; d", &shape), 0);
  EXPECT_EQ(shape, "APP(FUN1,STR\"abc; d\")");
  EXPECT_EQ(last_token, TK_END);
  ASSERT_GE(parse_untyped("\"a\"\"", &shape), 0);
  EXPECT_EQ(shape, "STR\"a\"\"");
  EXPECT_EQ(last_token, TK_END);
}

TEST_F(TermParserTest, FailedTermsLeaveTheirStringsToReleaseParser) {
  // The string nodes pushed before the failure are released with the parser; the fixture
  // checks that no block is left.
  EXPECT_EQ(parse_untyped("f \"one\" (\"two\" ]"), -1);
  EXPECT_EQ(parse_untyped("lmb: s . \"three\" x7;"), -1);
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The parser keeps its pending rules on the heap: nesting far past what native recursion
// could take reads, with one node per level as usual, and a cut-off term still fails cleanly.
TEST_F(TermParserTest, DeepNestingReads) {
  const int kDeep = 200000;
  EXPECT_GE(parse_untyped(repeat("(", kDeep) + "a" + repeat(")", kDeep) + ";"), 0);
  EXPECT_EQ(node_count, 1);
  EXPECT_GE(parse_untyped(repeat("[", kDeep) + "a" + repeat("]", kDeep) + ";"), 0);
  EXPECT_EQ(node_count, 1 + 4 * kDeep);
  EXPECT_GE(parse_untyped(repeat("lmb: x . ", kDeep) + "x;"), 0);
  EXPECT_EQ(node_count, kDeep + 1);
  // A Church numeral's normal form, as the writer prints it.
  EXPECT_GE(parse_untyped("lmb: f x . " + repeat("f (", kDeep) + "x" + repeat(")", kDeep) + ";"),
            0);
  EXPECT_EQ(node_count, 2 * kDeep + 2);
  EXPECT_GE(parse_untyped(repeat("+ 1 (", kDeep) + "1" + repeat(")", kDeep) + ";"), 0);
  EXPECT_EQ(node_count, 2 * kDeep + 1);
  // A ";" stands for every ")" and "]" still open.
  EXPECT_GE(parse_untyped(repeat("(", kDeep) + "a;"), 0);
  EXPECT_GE(parse_untyped(repeat("[", kDeep) + "a;"), 0);
  EXPECT_EQ(parse_untyped(repeat("f (", kDeep) + "a ]"), -1);
  EXPECT_EQ(parse_untyped(repeat("lmb: x . (", kDeep) + "x ) ) ]"), -1);
}

TEST_F(TermParserTest, LongListsNeedNoNesting) {
  const int kElements = 100000;
  std::string text = "[" + repeat("1, ", kElements - 1) + "2];";
  ASSERT_GE(parse_untyped(text), 0);
  EXPECT_EQ(node_count, 4 * kElements + 1);
  std::string shape;
  ASSERT_GE(parse_untyped("[1, 2, 3 | t];", &shape), 0);
  EXPECT_EQ(shape, "APP(APP(CON5,INT1),APP(APP(CON5,INT2),APP(APP(CON5,INT3),FUN1)))");
}

}  // namespace
}  // namespace mivo
