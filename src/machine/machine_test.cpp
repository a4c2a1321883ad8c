#include "machine/machine.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "machine/machine_test_support.hpp"
#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

using machine_test::address_space_in_use;
using machine_test::char_constr;
using machine_test::define;
using machine_test::define_cases;
using machine_test::free_name;
using machine_test::normalize_and_show;
using machine_test::Outcome;
using machine_test::set_case;
using machine_test::Terms;

// Every test runs on the shared machine tables (the prelude's constructors, K and O) and ends
// with as many string blocks alive as before it.
class MachineTest : public machine_test::MachineTablesTest {
 protected:
  Outcome run(Terms& t, std::int32_t root, std::int64_t step_limit = 0) {
    return normalize_and_show(t.image(root), step_limit);
  }

  // The whole reduction of the term build makes, and in *stops the step counts at which it
  // stops under each bound from 1 to one below its steps (each checked to stop at the bound).
  template <typename Build>
  Outcome run_under_every_bound(const Build& build, std::vector<std::int64_t>* stops) {
    Outcome full;
    {
      Terms t;
      full = run(t, build(t));
    }
    stops->clear();
    for (std::int64_t limit = 1; limit < full.steps; ++limit) {
      Terms t;
      Outcome r = run(t, build(t), limit);
      EXPECT_EQ(r.status, MachineStatus::kStepLimit) << limit;
      stops->push_back(r.steps);
    }
    return full;
  }
};

TEST_F(MachineTest, WorkedExamplesCountBetaAndSteps) {
  {
    Terms t;
    Outcome r = run(t, t.num(5));
    EXPECT_EQ(r.term, "5");
    EXPECT_EQ(r.beta, 0);
    EXPECT_EQ(r.steps, 2);
  }
  {
    Terms t;
    Outcome r = run(t, t.app(t.lmb(1, t.bv(0, 0)), t.num(5)));
    EXPECT_EQ(r.term, "5");
    EXPECT_EQ(r.beta, 1);
    EXPECT_EQ(r.steps, 7);
  }
  {
    Terms t;
    Outcome r = run(t, t.lmb(1, t.bv(0, 0)));
    EXPECT_EQ(r.term, "lmb1.v0.0");
    EXPECT_EQ(r.beta, 0);
    EXPECT_EQ(r.steps, 4);
    EXPECT_EQ(r.status, MachineStatus::kNormalized);
  }
}

// Counted by hand turn by turn: the unfolding of 3 takes one turn, each argument three (S_ARG,
// its evaluation, S_APPOUT); "#lmb:" with too few arguments is output and then applied.
TEST_F(MachineTest, StepCountsOfOutputAfterUnfoldingAndOfAStuckHashAbstraction) {
  std::int32_t f = free_name("f");
  std::int32_t x = free_name("x");
  {
    Terms t;
    Outcome r = run(t, t.apply(t.num(3), {t.fun(f), t.fun(x)}));
    EXPECT_EQ(r.term, "(succ 2 f x)");
    EXPECT_EQ(r.steps, 11);
  }
  {
    Terms t;
    Outcome r = run(t, t.app(t.lmb(-2, t.bv(0, 0)), t.fun(x)));
    EXPECT_EQ(r.term, "(#lmb2.v0.0 x)");
    EXPECT_EQ(r.beta, 0);
    EXPECT_EQ(r.steps, 8);
  }
}

TEST_F(MachineTest, ResultImageIsInOutputOrderWithTheRootLast) {
  std::int32_t f = free_name("f");
  Terms t;
  Image image = t.image(t.lmb(1, t.app(t.fun(f), t.bv(0, 0))));
  Node* old_nodes = image.nodes;
  MachineState m;
  ASSERT_EQ(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), &image);
  free_nodes(old_nodes);
  ASSERT_EQ(image.count, 4);
  EXPECT_EQ(image.root, 3);
  EXPECT_EQ(image.nodes[0].kind, FUN) << "the head is output first";
  EXPECT_EQ(image.nodes[1].kind, BV);
  EXPECT_EQ(image.nodes[2].kind, APP);
  EXPECT_EQ(image.nodes[3].kind, LMB);
  EXPECT_EQ(node_right(&image.nodes[3]), &image.nodes[2]);
  EXPECT_EQ(node_left(&image.nodes[2]), &image.nodes[0]);
  EXPECT_EQ(node_right(&image.nodes[2]), &image.nodes[1]);
  free_image(&image);
}

TEST_F(MachineTest, PartialApplicationOfLmbAndHashLmb) {
  std::int32_t a = free_name("a");
  std::int32_t b = free_name("b");
  std::int32_t c = free_name("c");
  struct Case {
    std::int32_t binders;
    std::int32_t args;
    const char* term;
    std::int64_t beta;
  } cases[] = {
      {2, 1, "lmb1.a", 1},           // lmb: binds what is there, the rest stays abstract
      {-2, 1, "(#lmb2.v0.0 a)", 0},  // #lmb: takes all of its arguments or none
      {-2, 2, "a", 2},
      {-2, 3, "(a c)", 2},
      {2, 3, "(a c)", 2},
  };
  for (const Case& k : cases) {
    Terms t;
    std::int32_t term = t.lmb(k.binders, t.bv(0, 0));
    const std::int32_t args[] = {a, b, c};
    for (std::int32_t i = 0; i < k.args; ++i) term = t.app(term, t.fun(args[i]));
    Outcome r = run(t, term);
    EXPECT_EQ(r.term, k.term) << k.binders << " binders, " << k.args << " arguments";
    EXPECT_EQ(r.beta, k.beta) << k.binders << " binders, " << k.args << " arguments";
  }
}

TEST_F(MachineTest, OutputAbstractionsMergeButNeverWithHashLmb) {
  struct Case {
    std::int32_t outer, inner, distance, position;
    const char* term;
  } cases[] = {
      {1, 1, 1, 0, "lmb2.v0.0"},  // lmb: x . lmb: y . x
      {1, 1, 0, 0, "lmb2.v0.1"},  // lmb: x . lmb: y . y
      {2, 1, 1, 1, "lmb3.v0.1"},  // lmb: x y . lmb: z . y
      {1, -1, 1, 0, "lmb1.#lmb1.v1.0"},   {-1, 1, 1, 0, "#lmb1.lmb1.v1.0"},
      {-1, -1, 0, 0, "#lmb1.#lmb1.v0.0"},
  };
  for (const Case& k : cases) {
    Terms t;
    Outcome r = run(t, t.lmb(k.outer, t.lmb(k.inner, t.bv(k.distance, k.position))));
    EXPECT_EQ(r.term, k.term);
    EXPECT_EQ(r.beta, 0);
  }
}

TEST_F(MachineTest, PartlyAppliedAbstractionInsideAnOutputOneMergesWithIt) {
  // lmb: x . (lmb: y z . y z) x  is  lmb: x z . x z
  Terms t;
  std::int32_t inner = t.lmb(2, t.app(t.bv(0, 0), t.bv(0, 1)));
  Outcome r = run(t, t.lmb(1, t.app(inner, t.bv(0, 0))));
  EXPECT_EQ(r.term, "lmb2.(v0.0 v0.1)");
  EXPECT_EQ(r.beta, 1);
}

TEST_F(MachineTest, VariableBoundToAVariableResolvesThroughTheChain) {
  // (lmb: x . (lmb: y . y) x) 3
  Terms t;
  std::int32_t body = t.app(t.lmb(1, t.bv(0, 0)), t.bv(0, 0));
  Outcome r = run(t, t.app(t.lmb(1, body), t.num(3)));
  EXPECT_EQ(r.term, "3");
  EXPECT_EQ(r.beta, 2);
}

TEST_F(MachineTest, VariablesOfOutputAbstractionsCountTheAbstractionsBetween) {
  // lmb: x . f (lmb: y . x y) (#lmb: z . x)
  std::int32_t f = free_name("f");
  Terms t;
  std::int32_t first = t.lmb(1, t.app(t.bv(1, 0), t.bv(0, 0)));
  std::int32_t second = t.lmb(-1, t.bv(1, 0));
  Outcome r = run(t, t.lmb(1, t.apply(t.fun(f), {first, second})));
  EXPECT_EQ(r.term, "lmb1.(f lmb1.(v1.0 v0.0) #lmb1.v1.0)");
}

TEST_F(MachineTest, StuckHeadGetsItsArgumentsNormalizedInOrder) {
  std::int32_t f = free_name("f");
  std::int32_t a = free_name("a");
  std::int32_t b = free_name("b");
  Terms t;
  std::int32_t first = t.app(t.lmb(1, t.bv(0, 0)), t.fun(a));
  std::int32_t second = t.app(t.lmb(1, t.bv(0, 0)), t.fun(b));
  Outcome r = run(t, t.apply(t.fun(f), {first, second, t.num(7)}));
  EXPECT_EQ(r.term, "(f a b 7)");
  EXPECT_EQ(r.beta, 2);
}

TEST_F(MachineTest, StoredTermsUnfoldOnlyWithEnoughArguments) {
  std::int32_t a = free_name("a");
  std::int32_t b = free_name("b");
  std::int32_t k;
  std::int32_t hk;
  std::int32_t five;
  std::int32_t fa;
  {
    Terms t;
    k = define("k", t.image(t.lmb(2, t.bv(0, 0))));
  }
  {
    Terms t;
    hk = define("hk", t.image(t.lmb(-2, t.bv(0, 0))));
  }
  {
    Terms t;
    five = define("five", t.image(t.num(5)));
  }
  {
    Terms t;
    fa = define("fa", t.image(t.app(t.fun(a), t.fun(b))));
  }
  struct Case {
    std::int32_t name;
    std::int32_t args;
    const char* term;
    std::int64_t beta;
  } cases[] = {
      {k, 0, "k", 0},    {k, 1, "lmb1.a", 1}, {hk, 1, "(hk a)", 0},       {hk, 2, "a", 2},
      {five, 0, "5", 0}, {fa, 0, "(a b)", 0}, {five, 1, "(succ 4 a)", 0},
  };
  for (const Case& c : cases) {
    Terms t;
    std::int32_t term = t.fun(c.name);
    for (std::int32_t i = 0; i < c.args; ++i) term = t.app(term, t.fun(i == 0 ? a : b));
    Outcome r = run(t, term);
    EXPECT_EQ(r.term, c.term);
    EXPECT_EQ(r.beta, c.beta) << c.term;
  }
}

TEST_F(MachineTest, UndefinedNameStaysItself) {
  std::int32_t u = free_name("u");
  Terms t;
  EXPECT_EQ(run(t, t.fun(u)).term, "u");
}

// A function over lists with a further parameter: sel (cons h l) y enters the cons case with
// h, l and y in that order; sel nil y enters the nil case with y.
class CaseFunctionTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_ = free_name("g");
    a_ = free_name("a");
    b_ = free_name("b");
    y_ = free_name("y");
    sel_ = define_cases("sel", kConstrCons, 2);
    {
      Terms t;
      set_case(sel_, kConstrCons,
               t.image(t.lmb(3, t.apply(t.fun(g_), {t.bv(0, 0), t.bv(0, 1), t.bv(0, 2)}))));
    }
    {
      Terms t;
      set_case(sel_, kConstrNil, t.image(t.lmb(1, t.bv(0, 0))));
    }
    // pred over Int: succ p . p, succ- p . p, and no case for zero (an empty slot).
    pred_ = define_cases("pred", kConstrSucc, 3);
    for (std::int32_t c : {kConstrSucc, kConstrSuccMinus}) {
      Terms t;
      set_case(pred_, c, t.image(t.lmb(1, t.bv(0, 0))));
    }
  }
  std::int32_t g_ = 0, a_ = 0, b_ = 0, y_ = 0, sel_ = 0, pred_ = 0;
};

TEST_F(CaseFunctionTest, CaseTakesConstructorArgumentsFirstThenFurtherArguments) {
  Terms t;
  std::int32_t list = t.apply(t.con(kConstrCons), {t.fun(a_), t.fun(b_)});
  Outcome r = run(t, t.apply(t.fun(sel_), {list, t.fun(y_)}));
  EXPECT_EQ(r.term, "(g a b y)");
  EXPECT_EQ(r.beta, 3) << "entering the case counts no beta, its abstraction binds three";
}

TEST_F(CaseFunctionTest, NullaryConstructorEntersItsCase) {
  Terms t;
  Outcome r = run(t, t.apply(t.fun(sel_), {t.con(kConstrNil), t.fun(y_)}));
  EXPECT_EQ(r.term, "y");
  EXPECT_EQ(r.beta, 1);
}

TEST_F(CaseFunctionTest, ScrutineeIsEvaluatedUntilItShowsItsConstructor) {
  // sel ((lmb: x . cons x) a b) y: the constructor shows under a beta whose mark lies among
  // its arguments.
  Terms t;
  std::int32_t partial = t.lmb(1, t.app(t.con(kConstrCons), t.bv(0, 0)));
  std::int32_t list = t.apply(partial, {t.fun(a_), t.fun(b_)});
  Outcome r = run(t, t.apply(t.fun(sel_), {list, t.fun(y_)}));
  EXPECT_EQ(r.term, "(g a b y)");
  EXPECT_EQ(r.beta, 4);
}

TEST_F(CaseFunctionTest, NumbersUnfoldIntoTheirConstructorCase) {
  struct Case {
    std::int32_t value;
    const char* term;
  } cases[] = {{3, "2"}, {1, "0"}, {-1, "0"}, {-5, "-4"}, {0, "(pred zero)"}};
  for (const Case& c : cases) {
    Terms t;
    Outcome r = run(t, t.app(t.fun(pred_), t.num(c.value)));
    EXPECT_EQ(r.term, c.term) << c.value;
  }
}

// One case of a table: what it shows, the term it builds, and the normal form expected.
struct TermRow {
  const char* description;
  std::function<std::int32_t(Terms&)> build;
  const char* expected;
};

TEST_F(CaseFunctionTest, WrongArgumentCountOrNoCaseGivesTheFunctionApplied) {
  const TermRow rows[] = {
      {"fewer arguments than the arity",
       [&](Terms& t) { return t.app(t.fun(pred_), t.con(kConstrSucc)); }, "(pred succ)"},
      {"more arguments than the arity",
       [&](Terms& t) {
         return t.app(t.fun(pred_), t.apply(t.con(kConstrSucc), {t.fun(a_), t.fun(b_)}));
       },
       "(pred (succ a b))"},
      {"a constructor outside the function's range",
       [&](Terms& t) {
         std::int32_t list = t.apply(t.con(kConstrCons), {t.fun(a_), t.fun(b_)});
         return t.apply(t.fun(pred_), {list, t.fun(y_)});
       },
       "(pred (cons a b) y)"},
      {"a nullary constructor outside the range",
       [&](Terms& t) { return t.app(t.fun(pred_), t.con(kConstrNil)); }, "(pred nil)"},
      {"an empty case slot",
       [&](Terms& t) {
         return t.apply(t.fun(pred_), {t.con(kConstrZero), t.fun(y_)});
       },
       "(pred zero y)"},
      {"a real",
       [&](Terms& t) {
         return t.apply(t.fun(pred_), {t.real(2.5), t.fun(y_)});
       },
       "(pred 2.5r y)"},
      {"an abstraction", [&](Terms& t) { return t.app(t.fun(pred_), t.lmb(1, t.bv(0, 0))); },
       "(pred lmb1.v0.0)"},
      {"no argument at all", [&](Terms& t) { return t.fun(pred_); }, "pred"},
  };
  for (const TermRow& row : rows) {
    Terms t;
    Outcome r = run(t, row.build(t));
    EXPECT_EQ(r.term, row.expected) << row.description;
    EXPECT_EQ(r.beta, 0) << row.description;
  }
}

// A scrutinee that shows its constructor under a beta leaves that beta's mark among the
// constructor's arguments (or just above the case frame). When the function has no case for
// the constructor, the mark goes back on control under the arguments, so that once they are
// output the S_MARK turn cuts envs back to where they were before the beta: one step, counted.
// Without it the beta's frame would stay on envs until an outer mark or the end of the run.
TEST_F(CaseFunctionTest, MissingCaseCutsTheEnvironmentsBackAfterTheArguments) {
  struct Row {
    const char* description;
    std::function<std::int32_t(Terms&)> scrutinee;
    const char* expected;
    std::int64_t steps;
  } rows[] = {
      {"a constructor outside the range, its mark among the arguments",
       [&](Terms& t) {
         std::int32_t partial = t.lmb(1, t.app(t.con(kConstrCons), t.bv(0, 0)));
         return t.apply(partial, {t.fun(a_), t.fun(b_)});
       },
       "(pred (cons a b) y)", 21},
      {"an empty slot, the mark just above the case frame",
       [&](Terms& t) { return t.app(t.lmb(1, t.con(kConstrZero)), t.fun(a_)); }, "(pred zero y)",
       12},
      {"a string bound by the beta, released when envs are cut back",
       [&](Terms& t) {
         std::int32_t partial = t.lmb(1, t.app(t.con(kConstrCons), t.bv(0, 0)));
         return t.apply(partial, {t.str("s"), t.fun(b_)});
       },
       "(pred (cons \"s\" b) y)", 22},
  };
  for (const auto& row : rows) {
    Terms t;
    Outcome r = run(t, t.apply(t.fun(pred_), {row.scrutinee(t), t.fun(y_)}));
    EXPECT_EQ(r.term, row.expected) << row.description;
    EXPECT_EQ(r.beta, 1) << row.description;
    EXPECT_EQ(r.steps, row.steps) << row.description;
  }
}

TEST_F(CaseFunctionTest, MissingCaseKeepsTheArgumentsEnvironmentsAlive) {
  // (lmb: x . pred (cons x x) y) a: the constructor's arguments are closures over x's frame,
  // output after the function has given up on its case.
  Terms t;
  std::int32_t list = t.apply(t.con(kConstrCons), {t.bv(0, 0), t.bv(0, 0)});
  std::int32_t body = t.apply(t.fun(pred_), {list, t.fun(y_)});
  Outcome r = run(t, t.app(t.lmb(1, body), t.fun(a_)));
  EXPECT_EQ(r.term, "(pred (cons a a) y)");
  EXPECT_EQ(r.beta, 1);
}

TEST_F(CaseFunctionTest, MissingCaseForAnUnfoldedStringOutputsItsConstructor) {
  // sel is a function over lists: a string unfolds into a character constructor it has no
  // case for.
  Terms t;
  Outcome r = run(t, t.app(t.fun(sel_), t.str("ab")));
  EXPECT_EQ(r.term, "(sel ('a \"b\"))");
}

TEST_F(MachineTest, ConstructorOfArityAboveEightDispatchesLikeASmallOne) {
  std::int32_t big = insert_constr(&constrtable, machine_test::heap_copy("big")).entry.number;
  constrtable.entries[big - 1].arity = 10;
  std::int32_t a = free_name("a");
  std::int32_t z = free_name("z");
  std::int32_t y = free_name("y");
  std::int32_t tenth = define_cases("tenth", big - 1, 1);
  {
    Terms t;
    set_case(tenth, big - 1, t.image(t.lmb(11, t.app(t.bv(0, 9), t.bv(0, 10)))));
  }
  Terms t;
  std::int32_t term = t.con(big - 1);
  for (int i = 0; i < 9; ++i) term = t.app(term, t.fun(a));
  term = t.app(term, t.fun(z));
  Outcome r = run(t, t.apply(t.fun(tenth), {term, t.fun(y)}));
  EXPECT_EQ(r.term, "(z y)");
  EXPECT_EQ(r.beta, 11);
}

TEST_F(MachineTest, NumbersAndStringsAppliedToArgumentsUnfoldOneConstructor) {
  std::int32_t f = free_name("f");
  auto string = [](const char* s) { return [s](Terms& t) { return t.str(s); }; };
  const TermRow rows[] = {
      {"3 applied to f", [&](Terms& t) { return t.app(t.num(3), t.fun(f)); }, "(succ 2 f f)"},
      {"0", [](Terms& t) { return t.num(0); }, "(zero f)"},
      {"-2", [](Terms& t) { return t.num(-2); }, "(succ- -1 f)"},
      {"the string ab", string("ab"), "('a \"b\" f)"},
      {"the empty string", string(""), "(# f)"},
      {"a real", [](Terms& t) { return t.real(2.5); }, "(2.5r f)"},
      {"a string starting with a tab", string("\tx"), "(\"\tx\" f)"},
      {"a string starting with DEL", string("\x7f"), "(\"\x7f\" f)"},
  };
  for (const TermRow& row : rows) {
    Terms t;
    Outcome r = run(t, t.app(row.build(t), t.fun(f)));
    EXPECT_EQ(r.term, row.expected) << row.description;
    EXPECT_EQ(r.beta, 0) << row.description;
  }
}

TEST_F(MachineTest, ValuesWithNothingToDoAreOutputUnchanged) {
  {
    Terms t;
    EXPECT_EQ(run(t, t.real(-0.25)).term, "-0.25r");
  }
  {
    Terms t;
    EXPECT_EQ(run(t, t.str("hi")).term, "\"hi\"");
  }
  {
    Terms t;
    EXPECT_EQ(run(t, t.con(kConstrCons)).term, "cons");
  }
}

TEST_F(MachineTest, StringBoundToAVariableUsedTwiceIsCopiedNotCut) {
  // (lmb: s . p (s a) (s b)) "xy"
  std::int32_t p = free_name("p");
  std::int32_t a = free_name("a");
  std::int32_t b = free_name("b");
  Terms t;
  std::int32_t body = t.apply(t.fun(p), {t.app(t.bv(0, 0), t.fun(a)), t.app(t.bv(0, 0), t.fun(b))});
  Outcome r = run(t, t.app(t.lmb(1, body), t.str("xy")));
  EXPECT_EQ(r.term, "(p ('x \"y\" a) ('x \"y\" b))");
  EXPECT_EQ(r.beta, 1);
}

TEST_F(MachineTest, StringCaseFunctionWalksAStringCharacterByCharacter) {
  // last over Str: '# gives the accumulator, 'c r acc . last r c ... here: count the
  // characters of a string by  len "" n = n,  len ('c r) n = len r (+ n 1).
  std::int32_t len = define_cases("len", kConstrEmptyString, 96);
  {
    Terms t;
    set_case(len, kConstrEmptyString, t.image(t.lmb(1, t.bv(0, 0))));
  }
  for (int ch = 32; ch <= 126; ++ch) {
    Terms t;
    std::int32_t body = t.apply(t.fun(len), {t.bv(0, 0), t.bop(OP_ADD, t.bv(0, 1), t.num(1))});
    set_case(len, char_constr(static_cast<char>(ch)), t.image(t.lmb(2, body)));
  }
  {
    Terms t;
    Outcome r = run(t, t.apply(t.fun(len), {t.str("hello, world"), t.num(0)}));
    EXPECT_EQ(r.term, "12");
    EXPECT_EQ(r.beta, 2 * 12 + 1);
  }
  {
    // An unshared string (the result of an operator) is cut in place, character by character.
    Terms t;
    std::int32_t joined = t.bop(OP_STRCAT, t.str("ab"), t.str("cde"));
    Outcome r = run(t, t.apply(t.fun(len), {joined, t.num(0)}));
    EXPECT_EQ(r.term, "5");
  }
  // A long string held by the input is shared: every rest is a position in its block. The
  // walk abandoned at step bounds along the way releases every rest it held (the fixture
  // checks the block account), and the input's string is as it was.
  const std::string text(3000, 'q');
  for (std::int64_t limit : {0, 1, 2, 3, 4, 1000, 9001, 9002}) {
    Terms t;
    Outcome r = run(t, t.apply(t.fun(len), {t.str(text.c_str()), t.num(0)}), limit);
    if (limit == 0) {
      EXPECT_EQ(r.term, "3000");
      EXPECT_EQ(r.beta, 2 * 3000 + 1);
    } else {
      EXPECT_EQ(r.status, MachineStatus::kStepLimit) << limit;
    }
  }
}

TEST_F(MachineTest, StringCaseGetsTheRestOfTheString) {
  std::int32_t hd = define_cases("hd", char_constr('a'), 1);
  {
    Terms t;
    set_case(hd, char_constr('a'), t.image(t.lmb(1, t.bv(0, 0))));
  }
  Terms t;
  Outcome r = run(t, t.app(t.fun(hd), t.str("abc")));
  EXPECT_EQ(r.term, "\"bc\"");
  EXPECT_EQ(r.beta, 1);
}

TEST_F(MachineTest, VariableBoundToAConstantVariableSharesItsString) {
  // hd ('a r) = (lmb: y z . p y z y) r 3 : y is bound to the constant r, z to the constant 3.
  std::int32_t p = free_name("p");
  std::int32_t hd = define_cases("hd", char_constr('a'), 1);
  {
    Terms t;
    std::int32_t inner = t.lmb(2, t.apply(t.fun(p), {t.bv(0, 0), t.bv(0, 1), t.bv(0, 0)}));
    set_case(hd, char_constr('a'), t.image(t.lmb(1, t.apply(inner, {t.bv(0, 0), t.num(3)}))));
  }
  Terms t;
  Outcome r = run(t, t.app(t.fun(hd), t.str("abc")));
  EXPECT_EQ(r.term, "(p \"bc\" 3 \"bc\")");
  EXPECT_EQ(r.beta, 3);
}

// An abstraction that binds more arguments at once than a block of envs holds, and one that
// binds a whole block's worth, get their frames whole.
TEST_F(MachineTest, EnvironmentFrameLargerThanABlockIsPushedWhole) {
  std::int32_t a = free_name("a");
  std::int32_t z = free_name("z");
  const std::int32_t sizes[] = {100, static_cast<std::int32_t>(kEnvBlock / sizeof(EnvEntry) + 1)};
  for (std::int32_t args : sizes) {
    Terms t;
    std::int32_t term = t.lmb(args, t.app(t.bv(0, args - 1), t.bv(0, 0)));
    for (std::int32_t i = 0; i < args - 1; ++i) term = t.app(term, t.fun(a));
    term = t.app(term, t.fun(z));
    Outcome r = run(t, term);
    EXPECT_EQ(r.term, "(z a)") << args;
    EXPECT_EQ(r.beta, args) << args;
  }
}

// f a a ... a: a left spine of depth applications.
std::int32_t left_spine(Terms& t, std::int32_t f, std::int32_t a, int depth) {
  std::int32_t term = t.fun(f);
  for (int i = 0; i < depth; ++i) term = t.app(term, t.fun(a));
  return term;
}

TEST_F(MachineTest, DeepTermsCostHeapNotNativeStack) {
  constexpr int kDepth = 200000;
  std::int32_t f = free_name("f");
  std::int32_t a = free_name("a");
  {
    Terms t;
    Image image = t.image(left_spine(t, f, a, kDepth));
    Node* old_nodes = image.nodes;
    MachineState m;
    ASSERT_NE(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), nullptr);
    free_nodes(old_nodes);
    const Node* n = image_root(&image);
    int spine = 0;
    while (n->kind == APP) {
      ++spine;
      n = node_left(n);
    }
    EXPECT_EQ(spine, kDepth);
    EXPECT_EQ(n->kind, FUN);
    free_image(&image);
  }
  {
    // lmb: x1 . lmb: x2 . ... x1: the abstractions merge into one of kDepth binders.
    Terms t;
    std::int32_t term = t.bv(kDepth - 1, 0);
    for (int i = 0; i < kDepth; ++i) term = t.lmb(1, term);
    Outcome r = run(t, term);
    EXPECT_EQ(r.term, "lmb" + std::to_string(kDepth) + ".v0.0");
  }
}

// A reduction whose control stack takes many blocks gives them back to the system when it
// ends, normalized or abandoned: the address space grows by no more than the few blocks the
// pool keeps for the next reduction.
TEST_F(MachineTest, StackBlocksGoBackWhenTheReductionEnds) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' allocator keeps the address space of what is freed";
#endif
  constexpr int kDepth = 1000000;  // S_ARG frames of 24 bytes: a dozen pool blocks
  std::int32_t f = free_name("f");
  std::int32_t a = free_name("a");
  for (std::int64_t limit : {std::int64_t{0}, std::int64_t{kDepth + 10}}) {
    const std::uint64_t before = address_space_in_use();
    {
      Terms t;
      Image image = t.image(left_spine(t, f, a, kDepth));
      Node* old_nodes = image.nodes;
      MachineState m;
      m.step_limit = limit;
      Image* result = normalize(&image, &m, &constrtable, &functtable, &lambdaexptable);
      EXPECT_EQ(result != nullptr, limit == 0);
      if (result != nullptr) free_nodes(old_nodes);
      free_image(&image);
    }
    EXPECT_LE(address_space_in_use(), before + kPoolBlocksKept * kPoolBlockBytes + (4u << 20))
        << limit;
  }
}

// An allocation that fails with the memory reserve already spent (here: never taken) abandons
// the reduction with kOutOfMemory through a stand-in: a scratch control frame for the frames
// of a deep spine, the empty string for a concatenation's result. Every string is released,
// and once memory is back the same machine normalizes the next term.
TEST_F(MachineTest, AllocationsFailingPastTheReserveAbandonTheReduction) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  enum Case { kDeepSpine, kConcatenation };
  for (Case c : {kDeepSpine, kConcatenation}) {
    EXPECT_EXIT(
        {
          std::int32_t f = free_name("f");
          const std::string big(std::size_t{48} << 20, 'a');  // the result needs 96 MiB
          Terms t;
          Image image =
              t.image(c == kDeepSpine ? left_spine(t, f, f, 1500000)  // 36 MB of frames
                                      : t.bop(OP_STRCAT, t.str(big.c_str()), t.str(big.c_str())));
          std::int64_t live = live_string_blocks();
          if (release_memory_reserve()) machine_interrupt = 0;
          rlimit old{};
          getrlimit(RLIMIT_AS, &old);
          rlimit bound = old;
          bound.rlim_cur = address_space_in_use() + (std::uint64_t{16} << 20);
          if (setrlimit(RLIMIT_AS, &bound) != 0) std::exit(3);
          MachineState m;
          bool abandoned =
              normalize(&image, &m, &constrtable, &functtable, &lambdaexptable) == nullptr &&
              m.status == MachineStatus::kOutOfMemory;
          bool released = live_string_blocks() == live && machine_interrupt == 0;
          free_image(&image);
          setrlimit(RLIMIT_AS, &old);
          Terms next;
          Outcome r = run(next, next.bop(OP_STRCAT, next.str("a"), next.str("b")));
          std::exit(abandoned && released && r.term == "\"ab\"" ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << c;
  }
#endif
}

TEST_F(MachineTest, ComparisonSelectsTheTrueOrFalseTerm) {
  std::int32_t a = free_name("a");
  std::int32_t b = free_name("b");
  {
    Terms t;
    EXPECT_EQ(run(t, t.bop(OP_GT, t.num(2), t.num(1))).term, "#lmb2.v0.0");
  }
  {
    Terms t;
    Outcome r = run(t, t.apply(t.bop(OP_GT, t.num(1), t.num(2)), {t.fun(a), t.fun(b)}));
    EXPECT_EQ(r.term, "b");
    EXPECT_EQ(r.beta, 2);
  }
}

TEST_F(MachineTest, OperatorWithoutItsOperandsAbandonsTheReduction) {
  struct Case {
    std::int32_t op;
    bool first;
    bool second;
  } cases[] = {{OP_ADD, false, false},
               {OP_ADD, true, false},
               {OP_NOT, false, false},
               {OP_STRLEN, false, false},
               {OP_STRCAT, true, false}};
  for (const Case& c : cases) {
    Terms t;
    std::int32_t op =
        t.bop(c.op, c.first ? t.str("keep") : kNoOperand, c.second ? t.num(1) : kNoOperand);
    testing::internal::CaptureStdout();
    Outcome r = run(t, t.app(t.lmb(1, t.bv(0, 0)), op));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, MachineStatus::kAbandoned) << operator_facts(c.op).text;
    EXPECT_EQ(r.term, "");
    bool unary = c.op == OP_NOT || c.op == OP_STRLEN;
    std::string text = operator_facts(c.op).text;
    EXPECT_EQ(printed,
              "For the moment, operators must always be applied to 2 arguments (1 for the "
              "not).\nPlease wait patiently: \"we are working for you!\".\n\t(" +
                  text + " comes before all its operands: " + text + (unary ? " a" : " a b") +
                  ")\n");
  }
}

TEST_F(MachineTest, AbandonReleasesEveryStringTheMachineHolds) {
  // h "abc" with  h ('a r) = $+ r (g r (+)) : when the lone "+" is met, "bc" is held by an
  // environment entry, an S_OPSTR frame and an output node, and "x" by an S_ARGSTR frame.
  std::int32_t g = free_name("g");
  std::int32_t h = define_cases("h", char_constr('a'), 1);
  {
    Terms t;
    std::int32_t inner = t.apply(t.fun(g), {t.bv(0, 0), t.bop(OP_ADD, kNoOperand, kNoOperand)});
    set_case(h, char_constr('a'), t.image(t.lmb(1, t.bop(OP_STRCAT, t.bv(0, 0), inner))));
  }
  Terms t;
  std::int32_t term = t.app(t.fun(h), t.str("abc"));
  term = t.app(t.lmb(1, t.app(t.apply(t.bv(0, 0), {t.str("x")}), term)), t.fun(g));
  testing::internal::CaptureStdout();
  Outcome r = run(t, term);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.status, MachineStatus::kAbandoned);
  // The fixture checks that no block outlives the test.
}

TEST_F(MachineTest, StepLimitStopsANonTerminatingReduction) {
  // (lmb: x . x x) (lmb: x . x x)
  Terms t;
  std::int32_t self = t.lmb(1, t.app(t.bv(0, 0), t.bv(0, 0)));
  std::int32_t self2 = t.lmb(1, t.app(t.bv(0, 0), t.bv(0, 0)));
  Outcome r = run(t, t.app(self, self2), 300000);
  EXPECT_EQ(r.status, MachineStatus::kStepLimit);
  EXPECT_GE(r.steps, 300000);
  EXPECT_LT(r.steps, 300010) << "the bound is checked at the start of every turn";
  EXPECT_GT(r.beta, 300000 / 10);
}

TEST_F(MachineTest, StepLimitStopsUnfoldingThatNeverLeavesTheEvaluationTurn) {
  // loop := loop  unfolds forever without a beta; lp 0 = lp 0 enters its case forever.
  std::int32_t loop = free_name("loop");
  {
    Terms t;
    functtable.entries[loop - 1].image = t.image(t.fun(loop));
  }
  std::int32_t lp = define_cases("lp", kConstrZero, 1);
  {
    Terms t;
    set_case(lp, kConstrZero, t.image(t.app(t.fun(lp), t.num(0))));
  }
  for (std::int32_t name : {loop, lp}) {
    Terms t;
    std::int32_t term = name == loop ? t.fun(loop) : t.app(t.fun(lp), t.num(0));
    Outcome r = run(t, term, 5000);
    EXPECT_EQ(r.status, MachineStatus::kStepLimit);
    EXPECT_GE(r.steps, 5000);
    EXPECT_LT(r.steps, 5010) << "the bound is checked at least once every few steps";
  }
}

// The machine reads the names from the table it is handed, not from functtable (left empty
// here): a name defined by a term, and a function by cases entered on its constructor.
TEST_F(MachineTest, NamesComeFromTheTableTheMachineIsHanded) {
  FunctTable functs{};
  std::int32_t k = insert_funct(&functs, machine_test::heap_copy("k")).entry.number;
  std::int32_t c = insert_funct(&functs, machine_test::heap_copy("c")).entry.number;
  {
    Terms t;
    functs.entries[k - 1].image = t.image(t.num(7));
  }
  FunctEntry* cases = &functs.entries[c - 1];
  cases->kind = kFunctCases;
  cases->first = kConstrZero;
  cases->nslots = 1;
  cases->base = allocate_lambda_exp(&lambdaexptable, 1);
  {
    Terms t;
    lambdaexptable.slots[cases->base] = t.image(t.num(42));
  }
  for (bool by_cases : {false, true}) {
    Terms t;
    Image image = t.image(by_cases ? t.app(t.fun(c), t.num(0)) : t.fun(k));
    Node* old_nodes = image.nodes;
    MachineState m;
    ASSERT_EQ(normalize(&image, &m, &constrtable, &functs, &lambdaexptable), &image);
    free_nodes(old_nodes);
    EXPECT_EQ(image_root(&image)->kind, NUM);
    EXPECT_EQ(image_root(&image)->left, by_cases ? 42 : 7);
    free_image(&image);
  }
  truncate_functs(&functs, 0);
  std::free(functs.entries);
}

TEST_F(MachineTest, ImpossibleNodeKindEndsTheProgram) {
  Node nodes[1] = {};
  nodes[0].kind = 5;
  Image image{0, 1, nodes};
  MachineState m;
  EXPECT_EXIT(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable),
              testing::ExitedWithCode(1), "");
}

TEST_F(MachineTest, InterruptAbandonsAtTheNextTurnAndIsReset) {
  Terms t;
  machine_interrupt = kStopByUser;
  Outcome r = run(t, t.app(t.lmb(1, t.bv(0, 0)), t.str("s")));
  EXPECT_EQ(r.status, MachineStatus::kInterrupted);
  EXPECT_EQ(machine_interrupt, 0);
  EXPECT_EQ(r.steps, 0);
}

// Stops a string-heavy reduction after every possible number of steps: whatever the machine
// holds at that moment (cur, frames, entries, output nodes) is released.
TEST_F(MachineTest, AbandonAtEveryStepLeaksNothing) {
  std::int32_t p = free_name("p");
  std::int32_t hd = define_cases("hd", kConstrEmptyString, 96);
  for (int ch = 32; ch <= 126; ++ch) {
    Terms t;
    set_case(hd, char_constr(static_cast<char>(ch)), t.image(t.lmb(1, t.bv(0, 0))));
  }
  auto build = [&](Terms& t) {
    // (lmb: s . p (hd s) ($+ s "!") (s s) ($ s) (+ s 1)) (hd "xyz")
    std::int32_t s = t.bv(0, 0);
    std::int32_t body =
        t.apply(t.fun(p), {t.app(t.fun(hd), t.bv(0, 0)), t.bop(OP_STRCAT, t.bv(0, 0), t.str("!")),
                           t.app(t.bv(0, 0), t.bv(0, 0)), t.bop(OP_STRLEN, kNoOperand, t.bv(0, 0)),
                           t.bop(OP_ADD, s, t.num(1))});
    return t.app(t.lmb(1, body), t.app(t.fun(hd), t.str("xyz")));
  };
  Outcome full;
  {
    Terms t;
    full = run(t, build(t));
  }
  ASSERT_EQ(full.status, MachineStatus::kNormalized);
  EXPECT_EQ(full.term, "(p \"z\" \"yz!\" ('y \"z\" \"yz\") 2 [+ \"yz\" 1])");
  for (std::int64_t limit = 1; limit < full.steps; ++limit) {
    std::int64_t before = live_string_blocks();
    Terms t;
    Outcome r = run(t, build(t), limit);
    EXPECT_EQ(r.status, MachineStatus::kStepLimit) << limit;
    EXPECT_EQ(live_string_blocks(), before) << "after " << limit << " steps";
  }
}

// The turns that go on without the loop (an unfolded name, a beta and the body after it, a
// variable output and its head's next argument, an unwinding run that ends at the next
// argument) stop at the step bound at the same turn as when every turn went through the
// loop: for every bound, the count at which the reduction stops is the loop machine's.
TEST_F(MachineTest, StepBoundStopsTurnsTakenInLineWhereTheLoopWould) {
  std::int32_t two;
  {
    Terms t;
    two = define("two", t.image(t.lmb(2, t.app(t.bv(0, 0), t.app(t.bv(0, 0), t.bv(0, 1))))));
  }
  auto build = [&](Terms& t) {
    // lmb: f x . f (two f x) (f x)
    std::int32_t unfolded = t.apply(t.fun(two), {t.bv(0, 0), t.bv(0, 1)});
    return t.lmb(2, t.apply(t.bv(0, 0), {unfolded, t.app(t.bv(0, 0), t.bv(0, 1))}));
  };
  std::vector<std::int64_t> stopped;
  Outcome full = run_under_every_bound(build, &stopped);
  ASSERT_EQ(full.term, "lmb2.(v0.0 (v0.0 (v0.0 v0.1)) (v0.0 v0.1))");
  EXPECT_EQ(full.steps, 30);
  const std::vector<std::int64_t> expected = {1,  2,  5,  5,  5,  6,  9,  9,  9,  10,
                                              11, 13, 13, 14, 16, 16, 17, 18, 19, 20,
                                              21, 22, 23, 25, 25, 26, 27, 28, 29};
  EXPECT_EQ(stopped, expected);
}

// The same for the runs that stay inside one turn and for the other turns that follow an output:
// lmb: x . (lmb: y . y y) (g x). The evaluation turns walk a spine of two applications, and a
// variable bound to the closure (g x) into that closure's spine and head, counting a step per
// node but stopping only at their end; an S_APPOUT whose head has an argument left is followed
// by that S_ARG; and the two S_APPLAST and the S_LMBOUT at the end are one run that stops at
// each. The counts at the start of each turn: 1, 2 (the beta), 4 (two nodes), 5 (the beta of y,
// merged with x's binders), 9 (y y, then y's closure g x: four nodes), 10 (the S_ARG of x), 11
// (x output), 12 (the S_APPOUT), 13 (the S_ARG of the second y), 16 (y's closure again), 17,
// 18 (x output), then the run at 19 and 20, and 21 when it ends.
TEST_F(MachineTest, StepBoundStopsRunsInsideATurnAtTheirEnd) {
  const std::int32_t g = free_name("g");
  auto build = [&](Terms& t) {
    std::int32_t y = t.bv(0, 0);
    std::int32_t self_applied = t.lmb(1, t.app(y, t.bv(0, 0)));
    return t.lmb(1, t.app(self_applied, t.app(t.fun(g), t.bv(0, 0))));
  };
  std::vector<std::int64_t> stopped;
  Outcome full = run_under_every_bound(build, &stopped);
  ASSERT_EQ(full.term, "lmb1.(g v0.0 (g v0.0))");
  EXPECT_EQ(full.beta, 1);
  EXPECT_EQ(full.steps, 21);
  const std::vector<std::int64_t> expected = {1,  2,  4,  4,  5,  9,  9,  9,  9,  10,
                                              11, 12, 13, 16, 16, 16, 17, 18, 19, 20};
  EXPECT_EQ(stopped, expected);
}

// A variable bound to a constant (a number or string a case took apart) is taken in the
// evaluation turn that meets it, as an argument and as a head with arguments pending:
// kint 5 and kstr "abc", whose cases bind p to the constant 4 or "bc", with the body
// (lmb: y . g y y (p a)) p, y bound to the constant in turn. The counts at which the
// reduction stops are those of the machine before every turn went through one loop (worked
// out by running this test there).
TEST_F(MachineTest, StepBoundStopsAtAVariableBoundToAConstantWhereTheLoopWould) {
  const std::int32_t g = free_name("g");
  const std::int32_t a = free_name("a");
  const std::int32_t on_int = define_cases("kint", kConstrSucc, 1);
  const std::int32_t on_str = define_cases("kstr", char_constr('a'), 1);
  for (auto [k, c] : {std::pair{on_int, kConstrSucc}, std::pair{on_str, char_constr('a')}}) {
    Terms t;
    std::int32_t y_y_p = t.apply(t.fun(g), {t.bv(0, 0), t.bv(0, 0), t.app(t.bv(1, 0), t.fun(a))});
    set_case(k, c, t.image(t.lmb(1, t.app(t.lmb(1, y_y_p), t.bv(0, 0)))));
  }
  struct Case {
    std::int32_t function;
    bool string;
    const char* term;
  };
  const Case cases[] = {
      {on_int, false, "(g 4 4 (succ 3 a))"},
      {on_str, true, "(g \"bc\" \"bc\" ('b \"c\" a))"},
  };
  const std::vector<std::int64_t> expected = {2,  2,  3,  4,  5,  6,  8,  8,  9,  13,
                                              13, 13, 13, 14, 15, 16, 17, 18, 19, 20,
                                              21, 22, 24, 24, 25, 26, 27, 28, 29, 30};
  for (const Case& c : cases) {
    auto build = [&c](Terms& t) {
      return t.app(t.fun(c.function), c.string ? t.str("abc") : t.num(5));
    };
    std::vector<std::int64_t> stopped;
    Outcome full = run_under_every_bound(build, &stopped);
    ASSERT_EQ(full.term, c.term);
    EXPECT_EQ(full.beta, 2);
    EXPECT_EQ(full.steps, 31) << c.term;
    EXPECT_EQ(stopped, expected) << c.term;
  }
}

// Church numeral n: lmb: f x . f (f ... (f x)).
std::int32_t numeral(Terms& t, int n) {
  std::int32_t body = t.bv(0, 1);
  for (int i = 0; i < n; ++i) body = t.app(t.bv(0, 0), body);
  return t.lmb(2, body);
}

// The BV nodes of an image, counted by kind over its array.
std::int32_t variable_nodes(const Image& image) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < image.count; ++i) count += image.nodes[i].kind == BV ? 1 : 0;
  return count;
}

// A variable output right after an equal one (same binder distance and position) is the same
// node: the numeral 2^10 from (lmb: b e . e b) two c10 is its 1024 applications, one node for
// f and one for x and the abstraction, and prints as the tree c1024 does, with the counts of
// the machine that wrote a node per variable. Only the last variable output is shared: x y x
// has three variable nodes. The same node stands under different binders where the payload is
// the same (lmb: x . x, then lmb: y . y), and a machine state used again starts with nothing
// to share.
TEST_F(MachineTest, EqualVariablesOutputInARowShareOneNode) {
  const std::int32_t two = [] {
    Terms t;
    return define("two", t.image(numeral(t, 2)));
  }();
  const std::int32_t f = free_name("f");
  std::string c1024;
  {
    Terms t;
    Image tree = t.image(numeral(t, 1024));
    c1024 = machine_test::show(tree);
    free_image(&tree);
  }
  struct Case {
    const char* name;
    std::function<std::int32_t(Terms&)> build;
    std::string normal_form;
    std::int32_t nodes;
    std::int32_t variables;
    std::int64_t beta;
    std::int64_t steps;
  };
  const Case cases[] = {
      {"2^10",
       [&](Terms& t) {
         std::int32_t pow = t.lmb(2, t.app(t.bv(0, 1), t.bv(0, 0)));
         return t.apply(pow, {t.fun(two), numeral(t, 10)});
       },
       c1024, 1024 + 3, 2, 2048, 12287},
      {"x y x",
       [&](Terms& t) {
         return t.lmb(2, t.apply(t.bv(0, 0), {t.bv(0, 1), t.bv(0, 0)}));
       },
       "lmb2.(v0.0 v0.1 v0.0)", 6, 3, 0, 12},
      {"under two binders",
       [&](Terms& t) {
         return t.apply(t.fun(f), {t.lmb(1, t.bv(0, 0)), t.lmb(1, t.bv(0, 0))});
       },
       "(f lmb1.v0.0 lmb1.v0.0)", 6, 1, 0, 15},
  };
  for (const Case& c : cases) {
    Terms t;
    Image image = t.image(c.build(t));
    Node* old_nodes = image.nodes;
    MachineState m;
    ASSERT_NE(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), nullptr) << c.name;
    free_nodes(old_nodes);
    EXPECT_EQ(machine_test::show(image), c.normal_form) << c.name;
    EXPECT_EQ(image.count, c.nodes) << c.name;
    EXPECT_EQ(variable_nodes(image), c.variables) << c.name;
    EXPECT_EQ(m.beta, c.beta) << c.name;
    EXPECT_EQ(m.steps, c.steps) << c.name;
    free_image(&image);
    // The same state again, on lmb: z . z, whose variable has the payload of the last one
    // output in the two cases after the first.
    Terms u;
    Image next = u.image(u.lmb(1, u.bv(0, 0)));
    old_nodes = next.nodes;
    ASSERT_NE(normalize(&next, &m, &constrtable, &functtable, &lambdaexptable), nullptr) << c.name;
    free_nodes(old_nodes);
    EXPECT_EQ(machine_test::show(next), "lmb1.v0.0") << c.name;
    EXPECT_EQ(next.count, 2) << c.name;
    free_image(&next);
  }
}

// The pool blocks a reduction's control and envs take at most stay within a bound that follows
// from the shape of its normal form, not from how many betas it does: environments are cut back
// as each value is finished. Wide: f applied to 200000 arguments (lmb: y . y) a, whose frames
// take more than two blocks if they are not cut back as each argument is output. Tree: the full
// binary tree of 2^16 leaves, whose 458747 betas take five blocks more without the cut-backs.
// Deep: the numeral 2^16 from (lmb: b e . e b) two c16, 2^16 pending applications of f on
// control.
TEST_F(MachineTest, BlocksInUseStayWithinABoundOnWideAndDeepReductions) {
  std::int32_t two;
  std::int32_t leaf;
  std::int32_t node;
  {
    Terms t;
    two = define("two", t.image(numeral(t, 2)));
  }
  {
    Terms t;
    leaf = define("leaf", t.image(t.lmb(2, t.bv(0, 0))));
  }
  {
    // lmb: a b l n . n (a l n) (b l n)
    Terms t;
    std::int32_t a_l_n = t.apply(t.bv(0, 0), {t.bv(0, 2), t.bv(0, 3)});
    std::int32_t b_l_n = t.apply(t.bv(0, 1), {t.bv(0, 2), t.bv(0, 3)});
    node = define("node", t.image(t.lmb(4, t.apply(t.bv(0, 3), {a_l_n, b_l_n}))));
  }
  constexpr int kWide = 200000;
  const std::int32_t f = free_name("f");
  const std::int32_t a = free_name("a");
  struct Case {
    const char* name;
    std::function<std::int32_t(Terms&)> build;
    std::int32_t nodes;
    std::int64_t beta;
    std::size_t most_blocks;
  };
  const Case cases[] = {
      {"wide",
       [&](Terms& t) {
         // f ((lmb: y . y) a) ((lmb: y . y) a) ...
         std::int32_t term = t.fun(f);
         for (int i = 0; i < kWide; ++i) term = t.app(term, t.app(t.lmb(1, t.bv(0, 0)), t.fun(a)));
         return term;
       },
       2 * kWide + 1, kWide, 4},  // control: 200000 frames of 16 or 24 bytes
      {"tree",
       [&](Terms& t) {
         // c16 (lmb: t . node t t) leaf
         std::int32_t doubled = t.lmb(1, t.apply(t.fun(node), {t.bv(0, 0), t.bv(0, 0)}));
         return t.apply(numeral(t, 16), {doubled, t.fun(leaf)});
       },
       196607, 458747, 2},  // 2^17 - 2 applications and a variable node per run of equal ones
      {"deep",
       [&](Terms& t) {
         std::int32_t pow = t.lmb(2, t.app(t.bv(0, 1), t.bv(0, 0)));
         return t.apply(pow, {t.fun(two), numeral(t, 16)});
       },
       65539, 131072, 3},  // 2^16 applications, one node for f and one for x
  };
  for (const Case& c : cases) {
    Terms t;
    Image image = t.image(c.build(t));
    Node* old_nodes = image.nodes;
    MachineState m;
    ASSERT_NE(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), nullptr);
    free_nodes(old_nodes);
    EXPECT_EQ(image.count, c.nodes) << c.name;
    EXPECT_EQ(m.beta, c.beta) << c.name;
    free_image(&image);
    EXPECT_LE(peak_blocks_in_use(), c.most_blocks) << c.name;
  }
}

// The numeral 2^18 from (lmb: b e . e b) two c18 makes a frame of envs a beta, and every one
// stays behind a mark on control until the numeral's spine is output, though only a few are
// reachable at any time: the reclaim of unreachable frames keeps envs within its first block
// (without it they take 12 MiB, six blocks more). Each frame binds a string as well when two
// goes through a function by cases over strings (the rest of "ab", bound by the case for 'a):
// the strings of the frames dropped are released, and counts and normal forms are those of the
// machine without the reclaim (pinned here as it computed them).
TEST_F(MachineTest, UnreachableFramesAreReclaimedWithTheStringsTheyHold) {
  std::int32_t two;
  std::int32_t two_by_cases;
  {
    Terms t;
    two = define("two", t.image(numeral(t, 2)));
  }
  {
    // rest: the case for 'a of a function by cases, lmb: r g y . g (g y), r the rest "b".
    std::int32_t rest = define_cases("rest", char_constr('a'), 1);
    Terms body;
    set_case(
        rest, char_constr('a'),
        body.image(body.lmb(3, body.app(body.bv(0, 1), body.app(body.bv(0, 1), body.bv(0, 2))))));
    // lmb: f x . rest "ab" f x
    Terms t;
    two_by_cases =
        define("two_by_cases",
               t.image(t.lmb(2, t.apply(t.fun(rest), {t.str("ab"), t.bv(0, 0), t.bv(0, 1)}))));
  }
  struct Case {
    const char* name;
    std::int32_t base;
    std::int64_t beta;
    std::int64_t steps;
  };
  const Case cases[] = {{"two", two, 524288, 3145727},
                        {"two by cases", two_by_cases, 1310717, 5242871}};
  for (const Case& c : cases) {
    const std::int64_t strings = live_string_blocks();
    Terms t;
    std::int32_t pow = t.lmb(2, t.app(t.bv(0, 1), t.bv(0, 0)));
    Image image = t.image(t.apply(pow, {t.fun(c.base), numeral(t, 18)}));
    Node* old_nodes = image.nodes;
    MachineState m;
    ASSERT_NE(normalize(&image, &m, &constrtable, &functtable, &lambdaexptable), nullptr) << c.name;
    free_nodes(old_nodes);
    EXPECT_EQ(image.count, (1 << 18) + 3) << c.name;  // f and x are a node each
    const Node* root = image_root(&image);
    ASSERT_EQ(root->kind, LMB) << c.name;
    EXPECT_EQ(root->left, 2) << c.name;
    std::int32_t applications = 0;
    for (const Node* n = root + root->right; n->kind == APP; n += n->right) ++applications;
    EXPECT_EQ(applications, 1 << 18) << c.name;
    EXPECT_EQ(m.beta, c.beta) << c.name;
    EXPECT_EQ(m.steps, c.steps) << c.name;
    free_image(&image);
    EXPECT_EQ(live_string_blocks(), strings) << c.name;
    EXPECT_LE(peak_blocks_in_use(), 4u) << c.name << ": control's 3 and envs' first";
  }
}

}  // namespace
}  // namespace mivo
