/*
 * Pins down when two stored terms count as equal, and how a mismatch is located and printed. Terms
 * come either from node builders, which fix the exact node layout, or from de Bruijn text read by
 * db. Each result is held in an OwnedImage while alpha_equal or first_difference walks from its
 * root. The TermDifference is then used while both images are alive, since subterm_text takes its
 * subterms from them.
 */
#include "equiv/compare.hpp"

#include <gtest/gtest.h>

#include <string>

#include "equiv/equiv_test_support.hpp"

namespace mivo {
namespace {

using equiv_test::db;
using equiv_test::EquivTest;
using equiv_test::OwnedImage;
using machine_test::Terms;

// The arguments of bv are the abstraction node, counted outwards from 0, and the position inside
// it. So the outer variable is bv(0, 0) under one two-variable node but bv(1, 0) under two nested
// ones. Plain abstractions compare equal across that split, while for strict ones, with a negative
// count, the grouping is part of the term.
TEST_F(EquivTest, AbstractionsOfSeveralVariablesAreNestedOnes) {
  Terms t;
  OwnedImage merged(t.image(t.lmb(2, t.app(t.bv(0, 0), t.bv(0, 1)))));
  OwnedImage nested(t.image(t.lmb(1, t.lmb(1, t.app(t.bv(1, 0), t.bv(0, 0))))));
  OwnedImage strict(t.image(t.lmb(-2, t.app(t.bv(0, 0), t.bv(0, 1)))));
  OwnedImage strict_nested(t.image(t.lmb(-1, t.lmb(-1, t.app(t.bv(1, 0), t.bv(0, 0))))));
  EXPECT_TRUE(alpha_equal(merged.root(), nested.root()));
  EXPECT_FALSE(alpha_equal(merged.root(), strict.root()));
  EXPECT_FALSE(alpha_equal(strict.root(), strict_nested.root()));
}

// Near misses matter here: "(+ #1) #2" applies a one-operand operator node to an argument, while
// "+ #1 #2" is one node with both operands. They stay different although they look alike.
TEST_F(EquivTest, AlphaEqualTellsTermsApartByEveryPart) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"λ λ 1", "λ λ 1", true},
      {"λ λ 1", "λ λ 0", false},
      {"f", "g", false},
      {"cons", "nil", false},
      {"#1", "#1.0", false},
      {"#0.0", "#-0.0", false},
      {"#2.5", "#2.5", true},
      {"\"ab\"", "\"ab\"", true},
      {"\"ab\"", "\"abc\"", false},
      {"+ #1 #2", "- #1 #2", false},
      {"(+ #1) #2", "+ #1 #2", false},
      {"λ ~ 0", "λ (~) 0", false},
      {"f #1 #2", "f #1", false},
      {"λ 0 (λ 1)", "λ 0 (λ 0)", false},
  };
  for (const auto& c : cases) {
    OwnedImage a = db(c.a);
    OwnedImage b = db(c.b);
    EXPECT_EQ(alpha_equal(a.root(), b.root()), c.equal) << c.a << " against " << c.b;
  }
}

// Names count binders from the outermost, so under three λs index 1 prints as x1 and index 0 as
// x2. Arguments count from 1, left to right. When one side has more λs, the shared ones are passed
// and the rest is printed as an abstraction: "λ λ f 1 0" leaves "lmb: x1 . f x0 x1".
TEST_F(EquivTest, FirstDifferenceSaysWhereAndPrintsBothSubtermsWithTheirNames) {
  machine_test::free_name("f");
  const struct {
    const char* a;
    const char* b;
    const char* position;
    const char* first;
    const char* second;
  } cases[] = {
      {"λ λ 1 (1 0)", "λ λ 1 (1 (1 0))", "the body, argument 1, argument 1", "x1", "x0 x1"},
      {"λ 0 0", "λ f 0", "the body, the head", "x0", "f"},
      {"λ λ f 1 0", "λ f 0", "the body", "lmb: x1 . f x0 x1", "f x0"},
      {"f (λ 0) #1", "f (λ 0) #2", "argument 2", "1", "2"},
      {"f #1 #2 #3", "f #1 #0 #3", "argument 2", "2", "0"},
      {"λ + 0 #1", "λ + 0 #2", "the body, operand 2", "1", "2"},
      {"λ λ λ 2 (1 0)", "λ λ λ 2 (0 1)", "the body, argument 1, the head", "x1", "x2"},
      {"(λ λ 0) f", "(λ λ 1) f", "the head, the body", "x1", "x0"},
      {"λ 0", "f", "the top", "lmb: x0 . x0", "f"},
  };
  for (const auto& c : cases) {
    OwnedImage a = db(c.a);
    OwnedImage b = db(c.b);
    TermDifference d = first_difference(a.root(), b.root());
    ASSERT_FALSE(d.equal) << c.a;
    EXPECT_EQ(d.position, c.position) << c.a;
    EXPECT_EQ(subterm_text(d.first, &constrtable, &functtable, 60), c.first) << c.a;
    EXPECT_EQ(subterm_text(d.second, &constrtable, &functtable, 60), c.second) << c.a;
  }
}

// In a normal form one variable node can be both operands (lmb: x y . + x x): a position is
// told by the place the walk came through, not by which node is there.
TEST_F(EquivTest, FirstDifferenceInANormalFormWithSharedVariablesSaysWhichOperand) {
  OwnedImage shared = equiv_test::normal_form("λ λ + 1 1");
  // Three nodes are the abstraction, the operator and one variable; without this sharing the rows
  // below would not test the position logic.
  ASSERT_EQ(shared.image.count, 3) << "one node for x, both operands";
  const struct {
    const char* other;
    const char* position;
  } cases[] = {
      {"λ λ + 1 0", "the body, operand 2"},
      {"λ λ + 0 1", "the body, operand 1"},
  };
  // Both rows print x0 against x1, so the position alone tells them apart.
  for (const auto& c : cases) {
    OwnedImage other = db(c.other);
    TermDifference d = first_difference(shared.root(), other.root());
    ASSERT_FALSE(d.equal) << c.other;
    EXPECT_EQ(d.position, c.position) << c.other;
    EXPECT_EQ(subterm_text(d.first, &constrtable, &functtable, 60), "x0") << c.other;
    EXPECT_EQ(subterm_text(d.second, &constrtable, &functtable, 60), "x1") << c.other;
  }
}

TEST_F(EquivTest, LongSubtermsAreShortenedInTheMiddle) {
  Terms t;
  std::int32_t body = t.bv(0, 1);
  for (int k = 0; k < 100000; ++k) body = t.app(t.bv(0, 0), body);
  OwnedImage big(t.image(t.lmb(2, body)));
  OwnedImage small(t.image(t.lmb(2, t.bv(0, 1))));
  TermDifference d = first_difference(big.root(), small.root());
  std::string text = subterm_text(d.first, &constrtable, &functtable, 40);
  EXPECT_EQ(text.compare(0, 8, "x0 (x0 ("), 0) << text;
  EXPECT_NE(text.find(" ... )))"), std::string::npos) << text;
  // The limit of 40 covers the kept text, and the 5 bytes of " ... " come on top.
  EXPECT_LE(text.size(), 45U);
  // Each λ takes two bytes, so 6 of the 7 allowed are kept: two λs before the gap and one after.
  EXPECT_EQ(shorten_text("λλλλλλ", 7), "λλ ... λ");  // never inside a character
  EXPECT_EQ(shorten_text("short", 5), "short");
}

}  // namespace
}  // namespace mivo
