#include "lambda/lambda_def.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"
#include "store/gc_block.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kInt = kSortInt;

void add_constructor(const char* name, std::int32_t arity, std::int32_t sort) {
  std::int32_t c = insert_constr_name(&constrtable, strdup(name));
  constrtable.entries[c - 1].arity = arity;
  constrtable.entries[c - 1].sort = sort;
}

// The prelude's first algebras as the parser sees them: constructors 0 to 6 with their
// sorts (boolean 0, int 1, list 2) and descriptions.
void set_up_prelude_types() {
  add_constructor("true", 0, 0);
  add_constructor("false", 0, 0);
  add_constructor("succ", 1, 1);
  add_constructor("zero", 0, 1);
  add_constructor("succ-", 1, 1);
  add_constructor("cons", 2, 2);
  add_constructor("nil", 0, 2);
  const char* sorts[] = {"boolean", "int", "list"};
  const std::int32_t starts[] = {0, 2, 7};
  for (std::int32_t s = 0; s < 3; ++s) {
    std::int32_t n = insert_sup_name(&suptable, strdup(sorts[s]));
    suptable.entries[n - 1].algebra = s;
    suptable.entries[n - 1].start = starts[s];
  }
  const TypeWord words[] = {0, 1, 2, 1, 3, 4, 1, 5, TY_ANY, 2, 6};
  for (TypeWord w : words) suptypetable.words[suptypetable.count++] = w;
}

std::int32_t entry_of(const char* name) { return search_funct_name(&functtable, name); }

const Node* root_of(const char* name) {
  const FunctEntry& e = functtable.entries[entry_of(name) - 1];
  return e.image.nodes != nullptr ? image_root(&e.image) : nullptr;
}

// The type words recorded for a name's prototype.
std::vector<TypeWord> type_of(const char* name) {
  std::int32_t proto = search_functtype(&functtypetable, entry_of(name));
  if (proto < 0) return {};
  const FunctTypeEntry& e = functtypetable.entries[proto];
  std::int32_t len = type_expr_length(prototypetable.words + e.result, prototypetable.count);
  return std::vector<TypeWord>(prototypetable.words + e.args,
                               prototypetable.words + e.result + len);
}

// Redirects standard input to a file holding `answer` for the redefinition question.
void answer_with(const char* answer) {
  char path[] = "/tmp/mivo_answerXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, answer, std::strlen(answer)), static_cast<ssize_t>(std::strlen(answer)));
  close(fd);
  ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
  std::remove(path);
}

class LambdaDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    set_up_prelude_types();
    varind = 0;
    blocks_before = gc_live_blocks();
    channel = std::tmpfile();
    ASSERT_NE(channel, nullptr);
    saved_fptr = fptr;
    saved_echo = echo;
    fptr = channel;
    echo = nullptr;
  }
  void TearDown() override {
    fptr = saved_fptr;
    echo = saved_echo;
    std::fclose(channel);
    std::freopen("/dev/null", "r", stdin);
    reset_tables();
    EXPECT_EQ(gc_live_blocks(), blocks_before) << "string blocks leaked";
  }

  // Runs parse_lexp on one statement text, as the dispatcher does, and releases the
  // parser afterwards. The token the statement stopped on is kept in last_token.
  std::int32_t define(const char* text, std::int32_t warn) {
    buffer.assign(text, text + std::strlen(text) + 1);
    Parser p;
    init_parser(&p, buffer.data());
    next_token(&p.tok);
    std::int32_t result = parse_lexp(&p, warn);
    last_token = p.tok.type;
    nodes_left = p.ns.count;
    release_parser(&p);
    return result;
  }

  // What went through the output channel so far.
  std::string channel_text() {
    std::fflush(channel);
    std::string text;
    std::rewind(channel);
    for (int c; (c = std::fgetc(channel)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  std::vector<char> buffer;
  std::int32_t last_token = TK_END;
  std::int32_t nodes_left = 0;
  std::int64_t blocks_before = 0;
  std::FILE* channel = nullptr;
  std::FILE* saved_fptr = nullptr;
  std::FILE* saved_echo = nullptr;
};

TEST_F(LambdaDefTest, DefinesANameAndItsForwardReferences) {
  EXPECT_EQ(define("a := b c;", 1), 1);
  EXPECT_EQ(last_token, TK_SEMI);
  ASSERT_EQ(functtable.count, 3);
  EXPECT_STREQ(functtable.entries[1].name, "b");
  EXPECT_STREQ(functtable.entries[2].name, "c");
  EXPECT_EQ(functtable.entries[1].image.nodes, nullptr);
  const FunctEntry& a = functtable.entries[0];
  EXPECT_EQ(a.kind, kFunctLambda);
  EXPECT_EQ(a.image.count, 3);
  const Node* root = image_root(&a.image);
  ASSERT_EQ(root->kind, APP);
  EXPECT_EQ(node_left(root)->kind, FUN);
  EXPECT_EQ(node_left(root)->right, 2);
  EXPECT_EQ(node_right(root)->right, 3);
  // The statement stops on the token after the term for the dispatcher.
  EXPECT_EQ(define("d := e, f := g;", 1), 4);
  EXPECT_EQ(last_token, TK_COMMA);
}

TEST_F(LambdaDefTest, RefusesMalformedStatements) {
  const char* texts[] = {"1 := 2;", "a b;", "a : b;", "a := ;", ":= a;", "a := [];", "a;"};
  for (const char* text : texts) EXPECT_EQ(define(text, 1), -1) << text;
  // A statement that is no definition enters no name, not even the one it starts with.
  EXPECT_EQ(define("b c d;", 1), -1);
  EXPECT_EQ(entry_of("b"), 0);
  EXPECT_EQ(entry_of("c"), 0);
}

TEST_F(LambdaDefTest, WriterVariableNamesAreRefusedAsDefinitionNames) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(define("x1 := 1;", 1), -1);
  EXPECT_EQ(entry_of("x1"), 0);
  EXPECT_GT(define("x := 1;", 1), 0);
  EXPECT_GT(define("xy := 1;", 1), 0);
  EXPECT_GT(define("x1a := 1;", 1), 0);
  EXPECT_GT(define("yx := 1;", 1), 0);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nDefining xy\n\nDefining x1a\n");
  EXPECT_EQ(channel_text(), "") << "the notice bypasses the output channel";
}

TEST_F(LambdaDefTest, ASelfReferenceIsIgnoredAndItsEntriesDropped) {
  EXPECT_EQ(define("f := f;", 1), -1);
  EXPECT_EQ(channel_text(), "Definition of f ignored.\n");
  EXPECT_EQ(functtable.count, 0);
  EXPECT_EQ(define("f := g (h f);", 0), -1);
  EXPECT_EQ(channel_text(), "Definition of f ignored.\n") << "no message with warnings off";
  EXPECT_EQ(functtable.count, 0);
  // Followed by "," instead of ";" the definition goes ahead.
  EXPECT_EQ(define("f := f, g := 1;", 1), 1);
  EXPECT_EQ(last_token, TK_COMMA);
  EXPECT_EQ(root_of("f")->kind, FUN);
}

TEST_F(LambdaDefTest, ARefusedSelfReferenceKeepsTheOldDefinition) {
  ASSERT_EQ(define("other := 0;", 0), 1);
  ASSERT_EQ(define("f := \"old\";", 0), 2);
  EXPECT_EQ(define("f := + f new;", 0), -1);
  EXPECT_EQ(functtable.count, 2) << "the forward reference new is dropped";
  const Node* root = root_of("f");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, STR);
  EXPECT_STREQ(node_string(root), "old");
}

TEST_F(LambdaDefTest, RedefinitionReplacesTheImageOnlyWhenTheNewOneIsStored) {
  ASSERT_EQ(define("a := \"one\";", 0), 1);
  EXPECT_EQ(gc_live_blocks(), blocks_before + 1);
  ASSERT_EQ(define("a := \"two\";", 0), 1);
  EXPECT_STREQ(node_string(root_of("a")), "two");
  EXPECT_EQ(gc_live_blocks(), blocks_before + 1) << "the old string is released";
  // A redefinition that fails leaves the old definition whole.
  EXPECT_EQ(define("a := \"three\" [];", 0), -1);
  EXPECT_EQ(define("a := \"four\" x9;", 0), -1);
  const Node* root = root_of("a");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, STR);
  EXPECT_STREQ(node_string(root), "two");
  EXPECT_EQ(gc_live_blocks(), blocks_before + 1);
  EXPECT_EQ(functtable.count, 1);
}

TEST_F(LambdaDefTest, AnsweringNoKeepsTheOldDefinitionAndReadsPastTheTerm) {
  ASSERT_EQ(define("a := 1;", 1), 1);
  answer_with("n\n");
  EXPECT_EQ(define("a := \"new\" b, c := 2;", 1), 0);
  EXPECT_EQ(last_token, TK_COMMA);
  EXPECT_EQ(nodes_left, 0) << "the term read past is dropped before a further statement";
  EXPECT_NE(channel_text().find("Redefine a ? (y/n) "), std::string::npos);
  const Node* root = root_of("a");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, NUM);
  EXPECT_EQ(root->left, 1);
  // A refused term must still be well formed.
  answer_with("N\n");
  EXPECT_EQ(define("a := (];", 1), -1);
  answer_with("y\n");
  EXPECT_EQ(define("a := 2;", 1), 1);
  EXPECT_EQ(root_of("a")->left, 2);
}

TEST_F(LambdaDefTest, AForwardReferenceIsDefinedWithoutAQuestion) {
  ASSERT_EQ(define("a := b;", 1), 1);
  answer_with("n\n");
  EXPECT_EQ(define("b := 1;", 1), 2);
  EXPECT_EQ(channel_text().find("Redefine"), std::string::npos);
  EXPECT_EQ(root_of("b")->left, 1);
}

TEST_F(LambdaDefTest, AFunctionByCasesBecomesALambdaTerm) {
  std::int32_t f = insert_funct_name(&functtable, strdup("fc"));
  std::int32_t slot = allocate_lambda_exp(&lambdaexptable, 1);
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t root = pushnd_INT(&ns, 9);
  Image body{root, 0, nullptr};
  body.count = build_image(&ns, &body.nodes);
  lambdaexptable.slots[slot] = body;
  FunctEntry& e = functtable.entries[f - 1];
  e.kind = kFunctCases;
  e.nslots = 1;
  e.first = kConstrZero;
  e.base = slot;
  EXPECT_EQ(define("fc := 5;", 0), f);
  EXPECT_EQ(e.kind, kFunctLambda);
  EXPECT_EQ(image_root(&e.image)->left, 5);
  EXPECT_EQ(lambdaexptable.slots[slot].nodes, body.nodes) << "other images stay untouched";
}

TEST_F(LambdaDefTest, TypedDefinitionsRecordAndKeepTheirType) {
  EXPECT_EQ(define("g :# 3;", 1), 1);
  EXPECT_EQ(type_of("g"), std::vector<TypeWord>{kInt});
  ASSERT_EQ(functtypetable.count, 1);
  EXPECT_EQ(functtypetable.entries[0].funct, 0);
  EXPECT_EQ(functtypetable.entries[0].args, functtypetable.entries[0].result);

  EXPECT_EQ(define("h :# + g 1.5;", 1), 2);
  EXPECT_EQ(type_of("h"), std::vector<TypeWord>{TY_REAL});

  EXPECT_EQ(define("g :# 2.5;", 0), -1) << "a real is not an int";
  EXPECT_EQ(define("g :# 7;", 0), 1);
  EXPECT_EQ(root_of("g")->left, 7);
  EXPECT_EQ(functtypetable.count, 2) << "a known type is not recorded again";
  EXPECT_EQ(prototypetable.count, 2);

  EXPECT_EQ(define("l :# [1, 2];", 1), -1) << "no list type can be found from its elements";
  EXPECT_EQ(define("l :# > 1 2 nil nil;", 1), 3);
  EXPECT_EQ(type_of("l"), std::vector<TypeWord>{kSortList});
}

TEST_F(LambdaDefTest, TypedBodiesMustHaveExactlyTheirType) {
  // f: int int -> int, by hand.
  std::int32_t f = insert_funct_name(&functtable, strdup("f"));
  FunctTypeEntry& proto = functtypetable.entries[functtypetable.count++];
  proto.funct = f - 1;
  proto.args = 0;
  proto.result = 2;
  for (TypeWord w : {kInt, kInt, kInt}) prototypetable.words[prototypetable.count++] = w;

  EXPECT_EQ(define("n :# lmb: x . x;", 1), -1);
  EXPECT_EQ(define("h :# f 1;", 1), -1) << "an argument type is left over";
  EXPECT_EQ(define("h :# f 1 2 3;", 1), -1);
  EXPECT_EQ(define("f :# 1;", 0), -1) << "a function with arguments is no typed term";
  EXPECT_EQ(define("s :# \"text\";", 1), -1) << "a string meets no type";
  EXPECT_EQ(define("u :# undefined;", 1), -1);
  EXPECT_EQ(functtypetable.count, 1) << "failed definitions record no type";
  EXPECT_EQ(define("h :# f 1 (f 2 3);", 1), entry_of("h"));
  EXPECT_EQ(type_of("h"), std::vector<TypeWord>{kInt});
}

TEST_F(LambdaDefTest, ATypeIsRecordedOnlyWhereTheTablesHaveRoom) {
  functtypetable.count = kTableCapacity;  // every prototype entry in use
  EXPECT_EQ(define("q :# 1;", 1), -1);
  EXPECT_EQ(functtable.entries[entry_of("q") - 1].image.nodes, nullptr);
  functtypetable.count = 0;
  prototypetable.count = kTypeWordCapacity;  // every type word in use
  EXPECT_EQ(define("q :# 1;", 1), -1);
  EXPECT_EQ(functtypetable.count, 0);
  prototypetable.count = kTypeWordCapacity - 1;
  EXPECT_EQ(define("q :# 1;", 1), entry_of("q"));
  EXPECT_EQ(prototypetable.count, kTypeWordCapacity);
  EXPECT_EQ(type_of("q"), std::vector<TypeWord>{kInt});
}

}  // namespace
}  // namespace mivo
