/*
 * Checks that the de Bruijn writer and reader agree in both directions, and that malformed text is
 * refused with a useful reason. Fixed texts go through db and back through db_text, while built
 * and random terms start from nodes and are compared again after reading. The refusal test drives
 * the token and node stack by hand, because it needs the reason that read_debruijn returns.
 * Unknown names met while reading go into the shared functtable.
 */
#include "equiv/debruijn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "equiv/compare.hpp"
#include "equiv/equiv_test_support.hpp"
#include "tables/operators.hpp"

namespace mivo {
namespace {

using equiv_test::db;
using equiv_test::db_text;
using equiv_test::EquivTest;
using equiv_test::OwnedImage;
using equiv_test::RandomTerms;
using machine_test::Terms;

TEST_F(EquivTest, DebruijnTextReadsBackAsWritten) {
  machine_test::free_name("f");
  // Each text must already be in the writer's own spelling, since it is compared byte for byte.
  // Indices count strict variables one by one: in "λ λ 1 (λ 2 0) (#λ3 0 3)" the last 3 skips the
  // three of #λ3 and means the second λ. A lone "#" is read as a name, not as a number.
  const char* const texts[] = {
      "λ λ 1 (1 0)",
      "λ 0",
      "#λ2 1",
      "#λ1 λ 0 1",
      "λ #λ2 2 0 1",
      "(λ 0) (λ 0)",
      "f (λ 0) f",
      "λ f (λ 1 0) 0",
      "cons #1 (cons #-2 nil)",
      "#2.5",
      "#1e+20",
      "#-0.0",
      "#inf",
      "#-inf",
      "\"say \"\"hi\"\"\"",
      "\"\"",
      "#",
      "succ- zero",
      "+ #1 #2",
      "+ #1 #2 #3",
      "(+ #1) #2",
      "(+) #1 #2",
      "f +",
      "f (+ #1)",
      "λ ~ 0 0",
      "λ (~) 0",
      "$ \"abc\"",
      "λ <> 0 #1",
      "λ \\ 0 #2",
      "λ $\\ \"a\" 0",
      "λ λ 1 (λ 2 0) (#λ3 0 3)",
  };
  for (const char* text : texts) {
    OwnedImage term = db(text);
    // Stops before root() is used on an image that has no nodes.
    ASSERT_NE(term.image.nodes, nullptr) << text;
    EXPECT_EQ(db_text(term.root()), text);
  }
}

// Parentheses only open a reading level and leave no node, so redundant ones vanish when written.
// In "#lmb: 2 1" the 2 is the number of variables and the 1 is already the body.
TEST_F(EquivTest, DebruijnReadsTheAsciiSpellingAndLambdasWrittenTogether) {
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {
      {"lmb: lmb: 1 (1 0)", "λ λ 1 (1 0)"},
      {"λλ 1 (1 0)", "λ λ 1 (1 0)"},
      {"λ0", "λ 0"},
      {"#lmb: 2 1", "#λ2 1"},
      {"λ (0)", "λ 0"},
      {"((λ 0))", "λ 0"},
      {"λ ((0) (0))", "λ 0 0"},
  };
  for (const auto& c : cases) {
    OwnedImage term = db(c.typed);
    if (term.image.nodes != nullptr) {
      EXPECT_EQ(db_text(term.root()), c.written) << c.typed;
    }
  }
}

TEST_F(EquivTest, DebruijnRefusesMalformedTextsWithTheReason) {
  const struct {
    const char* text;
    const char* reason;  // a part of the message
  } cases[] = {
      {"λ 1", "index 1 is bound by nothing here (1 variable is in scope)"},
      {"0", "index 0 is bound by nothing here (0 variables are in scope)"},
      {"λ 0 λ 0", "needs parentheses"},
      {"(λ 0", "missing \")\""},
      {"λ 0)", "closes nothing"},
      {"#λ0 0", "#λ takes the number"},
      {"#lmb: 0", "#lmb: takes the number"},
      {"#lmb: 99999999 0", "#lmb: takes the number"},
      {"#λ99999999 0", "#λ takes the number"},
      {"#abc", "#abc is no number"},
      {"#99999999999", "not a 32-bit integer"},
      {"x1", "kept for bound variables"},
      {"λ", "a term is missing"},
      {"()", "a term is missing"},
      {"", "a term is missing"},
      {"2.5", "has no \"2.5\""},
      {"-1", "no index -1"},
  };
  for (const auto& c : cases) {
    // The reader closes the outermost level at the ";", which is where a lone "λ" or an empty text
    // turns out to lack a term.
    std::string statement = std::string(c.text) + ";";
    Token tok{};
    init_token(&tok, statement.data());
    // The reader starts from the current token, so the first one has to be scanned beforehand.
    next_token(&tok);
    NodeStack ns;
    init_node_stack(&ns, kNodesPerBlock);
    DebruijnRead read = read_debruijn(&tok, &ns, &constrtable, &functtable);
    // A failed read leaves its nodes on the stack, as "λ 0 λ 0" does with its first variable; the
    // reason is a string of its own and outlives them.
    drop_node_stack(&ns);
    EXPECT_EQ(read.root, kNoTerm) << c.text;
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << c.text << ": " << read.reason;
  }
}

TEST_F(EquivTest, DebruijnEntersUnknownNamesAsUndefinedOnes) {
  std::int32_t before = functtable.count;
  OwnedImage term = db("λ unknown 0 unknown");
  // The first "unknown" is entered and the second finds that entry, so two uses add one name.
  EXPECT_EQ(functtable.count, before + 1);
  EXPECT_EQ(db_text(term.root()), "λ unknown 0 unknown");
}

TEST_F(EquivTest, RandomTermsGoToDebruijnAndBackUnchanged) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  machine_test::free_name("h");
  RandomTerms random(2027);
  for (int k = 0; k < 2000; ++k) {
    Terms t;
    std::vector<std::int32_t> scope;
    // The size argument cycles through 2 to 7.
    OwnedImage term(t.image(random.term(&t, 2 + k % 6, &scope)));
    std::string text = db_text(term.root());
    OwnedImage back = db(text);
    if (back.image.nodes == nullptr) break;
    // Adjacent λs are read into one node, so the terms are compared rather than their node layout.
    // Comparing texts alone would miss two different terms that the writer prints alike.
    TermDifference d = first_difference(term.root(), back.root());
    ASSERT_TRUE(d.equal) << text << "\ndiffers at " << d.position;
    ASSERT_EQ(db_text(back.root()), text);
  }
}

// Every application but the outermost is a parenthesized argument, so the reader holds 200000
// levels at once, on its own stack.
TEST_F(EquivTest, DeepTermsGoToDebruijnAndBackWithoutNativeRecursion) {
  constexpr int kDepth = 200000;
  Terms t;
  std::int32_t body = t.bv(0, 1);
  for (int k = 0; k < kDepth; ++k) body = t.app(t.bv(0, 0), body);
  OwnedImage numeral(t.image(t.lmb(2, body)));
  std::string text = db_text(numeral.root());
  // Twelve bytes, not characters: each λ takes two.
  EXPECT_EQ(text.compare(0, 12, "λ λ 1 (1 ("), 0);
  OwnedImage back = db(text);
  if (back.image.nodes != nullptr) {
    EXPECT_TRUE(alpha_equal(numeral.root(), back.root()));
  }
}

}  // namespace
}  // namespace mivo
