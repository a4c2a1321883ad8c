#include "equiv/debruijn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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
using machine_test::Terms;

TEST_F(EquivTest, DebruijnTextReadsBackAsWritten) {
  machine_test::free_name("f");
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
    if (term.image.nodes == nullptr) continue;
    EXPECT_EQ(db_text(term.root()), text);
  }
}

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
    std::string statement = std::string(c.text) + ";";
    Token tok{};
    init_token(&tok, statement.data());
    next_token(&tok);
    NodeStack ns;
    init_node_stack(&ns, kNodesPerBlock);
    DebruijnRead read = read_debruijn(&tok, &ns, &constrtable, &functtable);
    drop_node_stack(&ns);
    EXPECT_EQ(read.root, kNoTerm) << c.text;
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << c.text << ": " << read.reason;
  }
}

TEST_F(EquivTest, DebruijnEntersUnknownNamesAsUndefinedOnes) {
  std::int32_t before = functtable.count;
  OwnedImage term = db("λ unknown 0 unknown");
  EXPECT_EQ(functtable.count, before + 1);
  EXPECT_EQ(db_text(term.root()), "λ unknown 0 unknown");
}

// Random closed terms of every kind of node, as the machine and the parser build them.
class RandomTerms {
 public:
  explicit RandomTerms(unsigned seed) : random_(seed) {}

  // A term of at most depth levels, variables chosen among `bound` abstractions' worth.
  std::int32_t term(Terms* t, int depth, std::vector<std::int32_t>* scope) {
    int choice = pick(depth <= 0 ? 5 : 10);
    switch (choice) {
      case 0:
        if (!scope->empty()) {
          auto d = static_cast<std::int32_t>(pick(static_cast<int>(scope->size())));
          std::int32_t variables = (*scope)[scope->size() - 1 - static_cast<std::size_t>(d)];
          return t->bv(d, pick(variables));
        }
        return t->con(pick(7));
      case 1:  // the prelude's constructors, and some of its character ones
        return t->con(pick(2) == 0 ? pick(kConstrEmptyString + 1)
                                   : machine_test::char_constr(static_cast<char>('a' + pick(26))));
      case 2: return t->fun(1 + pick(3));
      case 3: return number(t);
      case 4: return t->str(pick(2) == 0 ? "" : "a \"quoted\" b");
      case 5:
      case 6: {
        std::int32_t f = term(t, depth - 1, scope);
        return t->app(f, term(t, depth - 1, scope));
      }
      case 7:
      case 8: {
        std::int32_t variables = pick(2) == 0 ? -(1 + pick(2)) : 1 + pick(3);
        scope->push_back(variables < 0 ? -variables : variables);
        std::int32_t body = term(t, depth - 1, scope);
        scope->pop_back();
        return t->lmb(variables, body);
      }
      default: return operation(t, depth, scope);
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::int32_t number(Terms* t) {
    const double reals[] = {2.5, -0.0, 1e20, 1.0 / 3, std::numeric_limits<double>::infinity()};
    if (pick(2) == 0) return t->num(pick(2001) - 1000);
    return t->real(reals[pick(5)]);
  }

  std::int32_t operation(Terms* t, int depth, std::vector<std::int32_t>* scope) {
    std::int32_t op = pick(kOperatorCount);
    bool unary = op == OP_NOT || op == OP_STRLEN;
    int operands = pick(unary ? 2 : 3);
    if (unary) {
      return t->bop(op, kNoOperand, operands == 1 ? term(t, depth - 1, scope) : kNoOperand);
    }
    std::int32_t first = operands >= 1 ? term(t, depth - 1, scope) : kNoOperand;
    std::int32_t second = operands == 2 ? term(t, depth - 1, scope) : kNoOperand;
    return t->bop(op, first, second);
  }

  std::mt19937 random_;
};

TEST_F(EquivTest, RandomTermsGoToDebruijnAndBackUnchanged) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  machine_test::free_name("h");
  RandomTerms random(2027);
  for (int k = 0; k < 2000; ++k) {
    Terms t;
    std::vector<std::int32_t> scope;
    OwnedImage term(t.image(random.term(&t, 2 + k % 6, &scope)));
    std::string text = db_text(term.root());
    OwnedImage back = db(text);
    if (back.image.nodes == nullptr) break;
    TermDifference d = first_difference(term.root(), back.root());
    ASSERT_TRUE(d.equal) << text << "\ndiffers at " << d.position;
    ASSERT_EQ(db_text(back.root()), text);
  }
}

TEST_F(EquivTest, DeepTermsGoToDebruijnAndBackWithoutNativeRecursion) {
  constexpr int kDepth = 200000;
  Terms t;
  std::int32_t body = t.bv(0, 1);
  for (int k = 0; k < kDepth; ++k) body = t.app(t.bv(0, 0), body);
  OwnedImage numeral(t.image(t.lmb(2, body)));
  std::string text = db_text(numeral.root());
  EXPECT_EQ(text.compare(0, 12, "λ λ 1 (1 ("), 0);
  OwnedImage back = db(text);
  if (back.image.nodes != nullptr) {
    EXPECT_TRUE(alpha_equal(numeral.root(), back.root()));
  }
}

}  // namespace
}  // namespace mivo
