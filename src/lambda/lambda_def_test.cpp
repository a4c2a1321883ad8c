/*
 * Tests parse_lambda_definition, which reads one statement such as "a := b c;" or "g :# 3;" and
 * stores its term in the global function table. The fixture resets the tables, sends the output
 * channel to a temporary file and counts live string blocks, so a test can check the stored image,
 * the messages and the release of strings together. Each define call runs a parser of its own,
 * while the tables carry over between calls, so entry numbers depend on the order of statements
 * within a test. Questions about redefinition are answered by replacing standard input beforehand.
 */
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
#include "store/string_block.hpp"
#include "testing/prelude_types.hpp"
#include "testing/test_support.hpp"

namespace mivo {

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages. The
// outcome's numeric value indexes the array, so the strings must stay in the order of the
// enumerators.
void PrintTo(const LambdaDefinition& d, std::ostream* out) {
  const char* outcomes[] = {"stored", "failed", "declined"};
  *out << outcomes[static_cast<int>(d.outcome)] << ", entry " << d.entry;
}

namespace {

constexpr std::int32_t kInt = kSortInt;

using test_support::set_up_prelude_types;

// Entry numbers are 1-based, and 0 means the name is not in the table; tests compare with 0 to
// show that a name was never entered.
std::int32_t entry_of(const char* name) { return search_funct_name(&functtable, name).number; }

// Gives null for a name that is entered but has no image, such as a forward reference. The name
// must be in the table, since an absent one would index entry -1.
const Node* root_of(const char* name) {
  const FunctEntry& e = functtable.entries[entry_of(name) - 1];
  return e.image.nodes != nullptr ? image_root(&e.image) : nullptr;
}

// The type words recorded for a name's prototype.
std::vector<TypeWord> type_of(const char* name) {
  std::int32_t proto = search_functtype(&functtypetable, EntryNumber{entry_of(name)});
  // A name without a prototype gives an empty vector, which differs from any recorded type.
  if (proto < 0) return {};
  const FunctTypeEntry& e = functtypetable.entries[proto];
  std::int32_t len = type_expr_length(prototypetable.words + e.result, prototypetable.count);
  // The argument words run from args up to result and the result type follows them directly, so
  // one range covers both. With args 0, result 2 and a result of one word, this copies words 0 to
  // 2.
  return std::vector<TypeWord>(prototypetable.words + e.args,
                               prototypetable.words + e.result + len);
}

// Redirects standard input to a file holding `answer` for the redefinition question.
void answer_with(const char* answer) {
  // mkstemp writes the generated name into this array, so it can't be a string literal. A failed
  // ASSERT returns from this helper only; the calling test goes on.
  char path[] = "/tmp/mivo_answerXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, answer, std::strlen(answer)), static_cast<ssize_t>(std::strlen(answer)));
  close(fd);
  ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
  // The open stream keeps the file readable after its name is removed, so no temporary file stays
  // behind.
  std::remove(path);
}

// The expected results are compared whole, so a failed or declined definition must also report
// entry 0.
constexpr LambdaDefinition kFailed{DefinitionOutcome::kFailed, 0};
constexpr LambdaDefinition kDeclined{DefinitionOutcome::kDeclined, 0};
LambdaDefinition stored(std::int32_t entry) { return {DefinitionOutcome::kStored, entry}; }

class LambdaDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    set_up_prelude_types();
    // Taken once the tables are set up, so tests can state their own strings as blocks_before plus
    // a number. TearDown compares after resetting the tables, when the strings they held should be
    // gone.
    blocks_before = live_string_blocks();
    channel = std::tmpfile();
    ASSERT_NE(channel, nullptr);
    saved_primary = channel_primary;
    saved_log = channel_log;
    channel_primary = channel;
    channel_log = nullptr;
  }
  void TearDown() override {
    // The globals are restored before the file is closed, so they don't point to a closed stream.
    channel_primary = saved_primary;
    channel_log = saved_log;
    std::fclose(channel);
    // An answer that a test left unread must not reach the next test's question.
    std::freopen("/dev/null", "r", stdin);
    reset_tables();
    EXPECT_EQ(live_string_blocks(), blocks_before) << "string blocks leaked";
  }

  // Runs parse_lambda_definition on one statement text, as the dispatcher does, and releases the
  // parser afterwards. The token the statement stopped on is kept in last_token.
  LambdaDefinition define(const char* text, bool ask_first) {
    // The parser takes a mutable pointer, so the text is copied with its terminating null into a
    // member that outlives the parser.
    buffer.assign(text, text + std::strlen(text) + 1);
    Parser p;
    init_parser(&p, buffer.data());
    // The parse function expects the first token to be loaded already.
    next_token(&p.tok);
    LambdaDefinition result = parse_lambda_definition(&p, ask_first);
    last_token = p.tok.type;
    // Read before release_parser, while the node stack still exists.
    nodes_left = p.ns.count;
    release_parser(&p);
    return result;
  }

  // What went through the output channel so far.
  std::string channel_text() { return test_support::read_stream(channel); }

  std::vector<char> buffer;
  std::int32_t last_token = TK_END;
  std::int32_t nodes_left = 0;
  std::int64_t blocks_before = 0;
  std::FILE* channel = nullptr;
  std::FILE* saved_primary = nullptr;
  std::FILE* saved_log = nullptr;
};

TEST_F(LambdaDefTest, DefinesANameAndItsForwardReferences) {
  EXPECT_EQ(define("a := b c;", true), stored(1));
  EXPECT_EQ(last_token, TK_SEMI);
  ASSERT_EQ(functtable.count, 3);
  EXPECT_STREQ(functtable.entries[1].name, "b");
  EXPECT_STREQ(functtable.entries[2].name, "c");
  EXPECT_EQ(functtable.entries[1].image.nodes, nullptr);
  const FunctEntry& a = functtable.entries[0];
  EXPECT_EQ(a.kind, kFunctLambda);
  // One APP node and two FUN nodes. A FUN node keeps the 1-based entry number in its right field,
  // so b gives 2 and c gives 3.
  EXPECT_EQ(a.image.count, 3);
  const Node* root = image_root(&a.image);
  ASSERT_EQ(root->kind, APP);
  EXPECT_EQ(node_left(root)->kind, FUN);
  EXPECT_EQ(node_left(root)->right, 2);
  EXPECT_EQ(node_right(root)->right, 3);
  // The statement stops on the token after the term for the dispatcher.
  EXPECT_EQ(define("d := e, f := g;", true), stored(4));
  EXPECT_EQ(last_token, TK_COMMA);
}

TEST_F(LambdaDefTest, RefusesMalformedStatements) {
  const char* texts[] = {"1 := 2;", "a b;", "a : b;", "a := ;", ":= a;", "a := [];", "a;"};
  for (const char* text : texts) EXPECT_EQ(define(text, true), kFailed) << text;
  // A statement that is no definition enters no name, not even the one it starts with.
  EXPECT_EQ(define("b c d;", true), kFailed);
  EXPECT_EQ(entry_of("b"), 0);
  EXPECT_EQ(entry_of("c"), 0);
}

// An x followed by digits alone is refused. Longer names that begin with x, here xy and x1a, are
// accepted with a notice, while x and yx pass without one.
TEST_F(LambdaDefTest, WriterVariableNamesAreRefusedAsDefinitionNames) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(define("x1 := 1;", true), kFailed);
  EXPECT_EQ(entry_of("x1"), 0);
  EXPECT_EQ(define("x := 1;", true).outcome, DefinitionOutcome::kStored);
  EXPECT_EQ(define("xy := 1;", true).outcome, DefinitionOutcome::kStored);
  EXPECT_EQ(define("x1a := 1;", true).outcome, DefinitionOutcome::kStored);
  EXPECT_EQ(define("yx := 1;", true).outcome, DefinitionOutcome::kStored);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing goes around the channel";
  // The notice goes through the output channel, so the log has it too.
  EXPECT_EQ(channel_text(), "\nDefining xy\n\nDefining x1a\n");
}

TEST_F(LambdaDefTest, ASelfReferenceIsIgnoredAndItsEntriesDropped) {
  EXPECT_EQ(define("f := f;", true), kFailed);
  EXPECT_EQ(channel_text(), "Definition of f ignored.\n");
  EXPECT_EQ(functtable.count, 0);
  EXPECT_EQ(define("f := g (h f);", false), kFailed);
  // The channel text accumulates over the test, so the same single line means the second refusal
  // added nothing.
  EXPECT_EQ(channel_text(), "Definition of f ignored.\n") << "no message with warnings off";
  EXPECT_EQ(functtable.count, 0);
  // Followed by "," instead of ";" the definition goes ahead.
  EXPECT_EQ(define("f := f, g := 1;", true), stored(1));
  EXPECT_EQ(last_token, TK_COMMA);
  EXPECT_EQ(root_of("f")->kind, FUN);
}

TEST_F(LambdaDefTest, ARefusedSelfReferenceKeepsTheOldDefinition) {
  ASSERT_EQ(define("other := 0;", false), stored(1));
  ASSERT_EQ(define("f := \"old\";", false), stored(2));
  // The name new would have become entry 3, so a count of 2 shows it was taken out again.
  EXPECT_EQ(define("f := + f new;", false), kFailed);
  EXPECT_EQ(functtable.count, 2) << "the forward reference new is dropped";
  const Node* root = root_of("f");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, STR);
  EXPECT_STREQ(node_string(root), "old");
}

TEST_F(LambdaDefTest, RedefinitionReplacesTheImageOnlyWhenTheNewOneIsStored) {
  ASSERT_EQ(define("a := \"one\";", false), stored(1));
  EXPECT_EQ(live_string_blocks(), blocks_before + 1);
  ASSERT_EQ(define("a := \"two\";", false), stored(1));
  EXPECT_STREQ(node_string(root_of("a")), "two");
  EXPECT_EQ(live_string_blocks(), blocks_before + 1) << "the old string is released";
  // A redefinition that fails leaves the old definition whole.
  EXPECT_EQ(define("a := \"three\" [];", false), kFailed);
  EXPECT_EQ(define("a := \"four\" x9;", false), kFailed);
  const Node* root = root_of("a");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, STR);
  EXPECT_STREQ(node_string(root), "two");
  EXPECT_EQ(live_string_blocks(), blocks_before + 1);
  EXPECT_EQ(functtable.count, 1);
}

TEST_F(LambdaDefTest, AnsweringNoKeepsTheOldDefinitionAndReadsPastTheTerm) {
  ASSERT_EQ(define("a := 1;", true), stored(1));
  answer_with("n\n");
  EXPECT_EQ(define("a := \"new\" b, c := 2;", true), kDeclined);
  EXPECT_EQ(last_token, TK_COMMA);
  EXPECT_EQ(nodes_left, 0) << "the term read past is dropped before a further statement";
  EXPECT_NE(channel_text().find("Redefine a ? (y/n) "), std::string::npos);
  const Node* root = root_of("a");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, NUM);
  EXPECT_EQ(root->left, 1);
  // A refused term must still be well formed.
  answer_with("N\n");
  // Declining does not hide a syntax error: the result is failed, not declined.
  EXPECT_EQ(define("a := (];", true), kFailed);
  answer_with("y\n");
  EXPECT_EQ(define("a := 2;", true), stored(1));
  EXPECT_EQ(root_of("a")->left, 2);
}

TEST_F(LambdaDefTest, AForwardReferenceIsDefinedWithoutAQuestion) {
  ASSERT_EQ(define("a := b;", true), stored(1));
  // If the question were asked, this answer would turn the result into declined.
  answer_with("n\n");
  EXPECT_EQ(define("b := 1;", true), stored(2));
  EXPECT_EQ(channel_text().find("Redefine"), std::string::npos);
  EXPECT_EQ(root_of("b")->left, 1);
}

TEST_F(LambdaDefTest, AFunctionByCasesBecomesALambdaTerm) {
  // Builds a function by cases by hand: one slot whose image is the number 9, for the constructor
  // kConstrZero. The reference e points into the table, so after define it shows the changed
  // entry.
  std::int32_t f = insert_funct(&functtable, strdup("fc")).entry.number;
  std::int32_t slot = allocate_lambda_exp(&lambdaexptable, 1);
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t root = push_int_node(&ns, 9);
  Image body{root, 0, nullptr};
  body.count = build_image(&ns, &body.nodes);
  lambdaexptable.slots[slot] = body;
  FunctEntry& e = functtable.entries[f - 1];
  e.kind = kFunctCases;
  e.nslots = 1;
  e.first = kConstrZero;
  e.base = slot;
  EXPECT_EQ(define("fc := 5;", false), stored(f));
  EXPECT_EQ(e.kind, kFunctLambda);
  EXPECT_EQ(image_root(&e.image)->left, 5);
  EXPECT_EQ(lambdaexptable.slots[slot].nodes, body.nodes) << "other images stay untouched";
}

TEST_F(LambdaDefTest, TypedDefinitionsRecordAndKeepTheirType) {
  EXPECT_EQ(define("g :# 3;", true), stored(1));
  EXPECT_EQ(type_of("g"), std::vector<TypeWord>{kInt});
  ASSERT_EQ(functtypetable.count, 1);
  // funct is 0-based, so g with entry number 1 is recorded as 0. Equal args and result mean that
  // the type has no arguments.
  EXPECT_EQ(functtypetable.entries[0].funct, 0);
  EXPECT_EQ(functtypetable.entries[0].args, functtypetable.entries[0].result);

  EXPECT_EQ(define("h :# + g 1.5;", true), stored(2));
  EXPECT_EQ(type_of("h"), std::vector<TypeWord>{TY_REAL});

  // The type recorded by the first definition of g binds later ones: 2.5 is refused and 7
  // accepted.
  EXPECT_EQ(define("g :# 2.5;", false), kFailed) << "a real is not an int";
  EXPECT_EQ(define("g :# 7;", false), stored(1));
  EXPECT_EQ(root_of("g")->left, 7);
  EXPECT_EQ(functtypetable.count, 2) << "a known type is not recorded again";
  EXPECT_EQ(prototypetable.count, 2);

  EXPECT_EQ(define("l :# [1, 2];", true), kFailed) << "no list type can be found from its elements";
  EXPECT_EQ(define("l :# > 1 2 nil nil;", true), stored(3));
  EXPECT_EQ(type_of("l"), std::vector<TypeWord>{kSortList});
}

TEST_F(LambdaDefTest, TypedBodiesMustHaveExactlyTheirType) {
  // f: int int -> int, by hand.
  std::int32_t f = insert_funct(&functtable, strdup("f")).entry.number;
  // Words 0 and 1 are the argument sorts and word 2 is the result, which is why result is 2. The
  // positions rely on the prototype table being empty at this point.
  FunctTypeEntry& proto = functtypetable.entries[functtypetable.count++];
  proto.funct = f - 1;
  proto.args = 0;
  proto.result = 2;
  for (TypeWord w : {kInt, kInt, kInt}) prototypetable.words[prototypetable.count++] = w;

  EXPECT_EQ(define("n :# lmb: x . x;", true), kFailed);
  EXPECT_EQ(define("h :# f 1;", true), kFailed) << "an argument type is left over";
  EXPECT_EQ(define("h :# f 1 2 3;", true), kFailed);
  EXPECT_EQ(define("f :# 1;", false), kFailed) << "a function with arguments is no typed term";
  EXPECT_EQ(define("s :# \"text\";", true), kFailed) << "a string meets no type";
  EXPECT_EQ(define("u :# undefined;", true), kFailed);
  EXPECT_EQ(functtypetable.count, 1) << "failed definitions record no type";
  EXPECT_EQ(define("h :# f 1 (f 2 3);", true), stored(entry_of("h")));
  EXPECT_EQ(type_of("h"), std::vector<TypeWord>{kInt});
}

TEST_F(LambdaDefTest, ATypeIsRecordedOnlyWhereTheTablesHaveRoom) {
  // Setting the counter alone makes the table look full, without filling any entries.
  functtypetable.count = kTableCapacity;  // every prototype entry in use
  EXPECT_EQ(define("q :# 1;", true), kFailed);
  // The failed definition leaves q in the table without an image, and this lookup depends on that.
  EXPECT_EQ(functtable.entries[entry_of("q") - 1].image.nodes, nullptr);
  functtypetable.count = 0;
  prototypetable.count = kTypeWordCapacity;  // every type word in use
  EXPECT_EQ(define("q :# 1;", true), kFailed);
  // When the type words don't fit, no prototype entry may remain that would point at them.
  EXPECT_EQ(functtypetable.count, 0);
  // The type int takes one word, so a single free word is just enough and the table ends exactly
  // full.
  prototypetable.count = kTypeWordCapacity - 1;
  EXPECT_EQ(define("q :# 1;", true), stored(entry_of("q")));
  EXPECT_EQ(prototypetable.count, kTypeWordCapacity);
  EXPECT_EQ(type_of("q"), std::vector<TypeWord>{kInt});
}

}  // namespace
}  // namespace mivo
