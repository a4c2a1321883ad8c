#include "equiv/eta.hpp"

#include <gtest/gtest.h>

#include <string>

#include "equiv/compare.hpp"
#include "equiv/equiv_test_support.hpp"
#include "machine/machine.hpp"

namespace mivo {
namespace {

using equiv_test::db;
using equiv_test::db_text;
using equiv_test::EquivTest;
using equiv_test::OwnedImage;
using machine_test::Terms;

TEST_F(EquivTest, EtaReducesInnermostFirstAndNeverWhereTheVariableStaysBehind) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  const struct {
    const char* term;
    const char* reduced;
    std::int64_t steps;
  } cases[] = {
      {"λ f 0", "f", 1},
      {"λ λ f 1 0", "f", 2},            // lmb: x y . f x y, from the last variable
      {"λ λ 1 0", "λ 0", 1},            // lmb: x y . x y is lmb: x . x
      {"λ λ f 0 1", "λ λ f 0 1", 0},    // the variables in the wrong order
      {"λ 0 0", "λ 0 0", 0},            // the variable in the function part
      {"λ f 0 0", "λ f 0 0", 0},        // and in an argument before it
      {"λ (λ 1) 0", "λ (λ 1) 0", 0},    // inside an abstraction in the function part
      {"λ f (λ 1 0)", "f", 2},          // the inner step makes the outer one
      {"λ λ 1 (λ 2 0)", "λ λ 1 1", 1},  // an abstraction that goes: indices past it shift
      {"#λ1 f 0", "#λ1 f 0", 0},        // "#lmb:" waits for its argument
      {"λ #λ1 f 0 1", "λ #λ1 f 0 1", 0},
      {"λ cons #1 0", "cons #1", 1},  // under a constructor
      {"cons (λ f 0) (cons (λ λ g 1 0) nil)", "cons f (cons g nil)", 3},
      {"λ + #1 0", "λ + #1 0", 0},  // an operand is no argument
      {"λ (λ λ 1) 0", "λ λ 1", 1},  // an abstraction applied (not normal)
      {"g (λ λ 0 (λ 2 0)) \"s\"", "g (λ λ 0 1) \"s\"", 1},
  };
  for (const auto& c : cases) {
    OwnedImage term = db(c.term);
    ASSERT_NE(term.image.nodes, nullptr) << c.term;
    EXPECT_EQ(eta_reduce(&term.image), c.steps) << c.term;
    EXPECT_EQ(db_text(term.root()), c.reduced) << c.term;
  }
}

// The machine's normal forms hold one node for a run of equal variables, which may stand under
// different binders and be the argument of several applications: η counts each occurrence and
// finds each one's binder. x x below, and y in "y y", are each one node: no step takes them.
TEST_F(EquivTest, EtaOnNormalFormsWhoseVariablesAreShared) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  const struct {
    const char* term;
    const char* reduced;
    std::int64_t steps;
  } cases[] = {
      {"λ f 0 0", "λ f 0 0", 0},                  // lmb: x . f x x
      {"λ λ 1 0 0", "λ λ 1 0 0", 0},              // lmb: x y . x y y
      {"λ λ f 1 1 0", "λ f 0 0", 1},              // lmb: x y . f x x y
      {"g (λ f 0) (λ f 0)", "g f f", 2},          // one x0 under two binders
      {"λ f (λ 1 0) 0", "λ f 0 0", 1},            // lmb: x . f (lmb: y . x y) x: y and x are one
      {"λ λ 1 (1 (1 0))", "λ λ 1 (1 (1 0))", 0},  // a numeral
      {"λ λ 1 0", "λ 0", 1},
  };
  for (const auto& c : cases) {
    OwnedImage term = equiv_test::normal_form(c.term);
    ASSERT_NE(term.image.nodes, nullptr) << c.term;
    EXPECT_EQ(db_text(term.root()), c.term) << "the normal form of a normal term";
    OwnedImage copy(eta_reduced_copy(&term.image));
    EXPECT_EQ(db_text(copy.root()), c.reduced) << c.term;
    OwnedImage reduced = equiv_test::normal_form(c.reduced);
    EXPECT_EQ(is_one_eta_step(&term.image, &reduced.image), c.steps == 1) << c.term;
    EXPECT_EQ(eta_reduce(&term.image), c.steps) << c.term;
    EXPECT_EQ(db_text(term.root()), c.reduced) << c.term;
  }
  // That the machine shares them, which the cases rest on.
  OwnedImage shared = equiv_test::normal_form("λ f 0 0");
  EXPECT_EQ(shared.image.count, 5) << "f, x once, two applications, the abstraction";
}

TEST_F(EquivTest, OneEtaStepIsFoundAtAnyPosition) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  const struct {
    const char* from;
    const char* to;
    bool one_step;
  } cases[] = {
      {"λ f 0", "f", true},
      {"λ λ f 1 0", "λ f 0", true},
      {"λ λ f 1 0", "f", false},  // two steps
      {"g (λ f 0) (λ f 0)", "g f (λ f 0)", true},
      {"g (λ f 0) (λ f 0)", "g (λ f 0) f", true},
      {"λ (λ 0 0) 0", "λ 0 0", true},  // the step lies above the first difference
      {"λ 0", "λ 0", false},
      {"λ 0 0", "λ 0", false},
      {"λ f 0", "g", false},
      {"#λ1 f 0", "f", false},
  };
  for (const auto& c : cases) {
    OwnedImage from = db(c.from);
    OwnedImage to = db(c.to);
    ASSERT_NE(from.image.nodes, nullptr) << c.from;
    ASSERT_NE(to.image.nodes, nullptr) << c.to;
    EXPECT_EQ(is_one_eta_step(&from.image, &to.image), c.one_step) << c.from << " to " << c.to;
  }
}

// F over Int with a case for succ: the machine leaves F (lmb: x . succ zero x), since its
// first argument shows no constructor, and η makes the redex F (succ zero).
TEST_F(EquivTest, AnEtaStepThatGivesACaseItsConstructorIsFound) {
  std::int32_t f = machine_test::define_cases("F", kConstrSucc, 2);
  Terms cases;
  machine_test::set_case(f, kConstrSucc, cases.image(cases.lmb(1, cases.bv(0, 0))));
  Terms t;
  std::int32_t over_applied =
      t.lmb(1, t.app(t.app(t.con(kConstrSucc), t.con(kConstrZero)), t.bv(0, 0)));
  Image term = t.image(t.app(t.fun(f), over_applied));
  Node* compiled = term.nodes;
  MachineState m;
  Image* result = normalize(&term, &m, &constrtable, &functtable, &lambdaexptable);
  ASSERT_NE(result, nullptr);
  free_nodes(compiled);
  OwnedImage normal(term);
  EXPECT_FALSE(has_case_redex(&normal.image, &functtable, &constrtable, &lambdaexptable));
  EXPECT_EQ(eta_reduce(&normal.image), 1);
  EXPECT_EQ(db_text(normal.root()), "F (succ zero)");
  EXPECT_TRUE(has_case_redex(&normal.image, &functtable, &constrtable, &lambdaexptable));

  OwnedImage no_case = db("F (zero zero)");  // zero takes no argument: no case is entered
  EXPECT_FALSE(has_case_redex(&no_case.image, &functtable, &constrtable, &lambdaexptable));
}

// On random terms: the copy and the reduction in place agree, one pass leaves no η-redex,
// and a pass of one step made an η step, as is_one_eta_step finds by contracting the term's
// redexes one at a time (two steps or more are never one).
TEST_F(EquivTest, EtaOnRandomTermsIsOnePassOfEtaSteps) {
  machine_test::free_name("f");
  machine_test::free_name("g");
  machine_test::free_name("h");
  equiv_test::RandomTerms random(24);
  equiv_test::RandomTerms twin(24);  // the same terms again, kept as they were
  int reduced = 0;
  for (int k = 0; k < 2000; ++k) {
    Terms t;
    Terms u;
    std::vector<std::int32_t> scope;
    OwnedImage term(t.image(random.term(&t, 2 + k % 6, &scope)));
    OwnedImage original(u.image(twin.term(&u, 2 + k % 6, &scope)));
    OwnedImage shared = equiv_test::with_shared_variables(original.image);
    OwnedImage copy(eta_reduced_copy(&term.image));
    OwnedImage shared_copy(eta_reduced_copy(&shared.image));
    std::int64_t steps = eta_reduce(&term.image);
    std::string text = db_text(original.root());
    ASSERT_TRUE(alpha_equal(term.root(), copy.root())) << text;
    // The same term with every variable node of one payload shared reduces alike.
    ASSERT_TRUE(alpha_equal(term.root(), shared_copy.root())) << text;
    EXPECT_EQ(is_one_eta_step(&shared.image, &term.image), steps == 1) << text;
    ASSERT_EQ(eta_reduce(&shared.image), steps) << text;
    ASSERT_TRUE(alpha_equal(term.root(), shared.root())) << text;
    ASSERT_EQ(eta_reduce(&term.image), 0) << text;
    EXPECT_EQ(is_one_eta_step(&original.image, &term.image), steps == 1) << text;
    if (steps == 0) {
      EXPECT_TRUE(alpha_equal(original.root(), term.root())) << text;
    }
    if (steps > 0) ++reduced;
  }
  EXPECT_GT(reduced, 100);  // the generator makes η's shape often enough to test it
}

TEST_F(EquivTest, EtaOfADeepTermNeedsNoNativeRecursion) {
  machine_test::free_name("f");
  constexpr int kDepth = 300000;
  Terms t;
  // lmb: x1 . f (lmb: x2 . f (... (lmb: xn . f xn) ...) x2) x1: every step is one of n.
  std::int32_t term = t.lmb(1, t.app(t.fun(1), t.bv(0, 0)));
  for (int k = 1; k < kDepth; ++k) term = t.lmb(1, t.app(t.app(t.fun(1), term), t.bv(0, 0)));
  OwnedImage deep(t.image(term));
  EXPECT_EQ(eta_reduce(&deep.image), kDepth);
  std::string text = db_text(deep.root());
  EXPECT_EQ(text.compare(0, 9, "f (f (f ("), 0);
}

}  // namespace
}  // namespace mivo
