// The stepper against the machine, on terms built as images: normal order takes as many beta
// steps as the machine counts and ends in the machine's normal form, printed alike; and the
// one-step operations other modules build on.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "machine/machine_test_support.hpp"
#include "output/channel.hpp"
#include "stepper/step.hpp"
#include "stepper/term.hpp"
#include "tables/operators.hpp"
#include "testing/test_support.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

using machine_test::Terms;

// What write_exp prints for an image.
std::string written(const Image& image) {
  return channel_text([&] { write_exp(image_root(&image), &constrtable, &functtable, 0); });
}

struct MachineResult {
  bool normalized;
  std::int64_t beta;
  std::string normal_form;
};

MachineResult run_machine(const Image& image, std::int64_t step_limit) {
  Image work = image;
  MachineState m;
  m.step_limit = step_limit;
  if (normalize(&work, &m, &constrtable, &functtable, &lambdaexptable) == nullptr) {
    return {false, m.beta, ""};
  }
  std::string text = written(work);
  free_image(&work);
  return {true, m.beta, text};
}

struct StepperResult {
  bool normalized;
  std::int64_t beta;
  std::string normal_form;
};

StepperResult run_stepper(const Image& image, std::int64_t step_limit) {
  const StepTables tables = global_step_tables();
  Term term;
  EXPECT_TRUE(term_from_image(image_root(&image), nullptr, tables, &term));
  Term next;
  std::int64_t beta = 0;
  for (std::int64_t steps = 0;; ++steps) {
    std::optional<Redex> redex = next_redex(term, Strategy::kNormal, tables);
    if (!redex) break;
    if (steps == step_limit) return {false, beta, ""};
    StepEffects effects;
    EXPECT_TRUE(contract(term, *redex, tables, &next, &effects));
    beta += effects.beta;
    std::swap(term, next);
  }
  Image result;
  EXPECT_TRUE(image_from_term(term, &result));
  std::string text = written(result);
  free_image(&result);
  return {true, beta, text};
}

// Random closed pure terms: binders of one or two variables ("lmb:", now and then "#lmb:"),
// applications and the variables in scope, in a budget of nodes.
class TermGenerator {
 public:
  explicit TermGenerator(std::uint32_t seed) : random_(seed) {}

  Image make(Terms* t, int budget) {
    groups_.clear();
    budget_ = budget;
    std::int32_t f = lambda(t, 1);  // the top is a redex
    std::int32_t a = lambda(t, 1);
    return t->image(t->app(f, a));
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::int32_t term(Terms* t, int depth) {
    --budget_;
    int choice = pick(10);
    if (groups_.empty() || (budget_ > 0 && choice < 3 && depth < 12)) return lambda(t, depth);
    if (budget_ > 1 && choice < 7) {
      std::int32_t f = pick(2) == 0 ? lambda(t, depth + 1) : term(t, depth + 1);  // a redex
      std::int32_t a = term(t, depth + 1);
      return t->app(f, a);
    }
    auto d = static_cast<std::int32_t>(pick(static_cast<int>(groups_.size())));
    std::int32_t size = groups_[groups_.size() - 1 - static_cast<std::size_t>(d)];
    return t->bv(d, pick(size));
  }

  std::int32_t lambda(Terms* t, int depth) {
    std::int32_t n = pick(3) == 0 ? 2 : 1;
    bool strict = pick(8) == 0;
    groups_.push_back(n);
    std::int32_t body = term(t, depth + 1);
    groups_.pop_back();
    return t->lmb(strict ? -n : n, body);
  }

  std::mt19937 random_;
  std::vector<std::int32_t> groups_;
  int budget_ = 0;
};

class StepperTest : public machine_test::MachineTablesTest {};

TEST_F(StepperTest, NormalOrderAgreesWithTheMachineOnRandomClosedTerms) {
  TermGenerator generator(20270102);
  int compared = 0;
  for (int i = 0; compared < 1000; ++i) {
    ASSERT_LT(i, 20000) << "too few random terms have a normal form";
    Terms t;
    Image image = generator.make(&t, 8 + i % 40);
    MachineResult machine = run_machine(image, 200000);  // pure terms: no strings to release
    if (machine.normalized) {
      StepperResult stepper = run_stepper(image, 20000);
      ASSERT_TRUE(stepper.normalized) << machine.normal_form;
      EXPECT_EQ(stepper.beta, machine.beta) << machine.normal_form;
      EXPECT_EQ(stepper.normal_form, machine.normal_form);
      ++compared;
    }
    free_image(&image);
  }
}

// With constructors, numbers, strings, operators and names the stepper steps as the machine
// reduces: the same normal form and as many beta steps.
TEST_F(StepperTest, AgreesWithTheMachineOnData) {
  struct Names {
    std::int32_t f, x, id, count;
  };
  Names names{machine_test::free_name("f"), machine_test::free_name("x"), 0, 0};
  Terms d;
  names.id = machine_test::define("id", d.image(d.lmb(1, d.bv(0, 0))));
  // count (succ p) := + 1 (count p); count zero := 0;
  names.count = machine_test::define_cases("count", kConstrSucc, 2);
  Terms c1;
  std::int32_t recursion = c1.app(c1.fun(names.count), c1.bv(0, 0));
  machine_test::set_case(names.count, kConstrSucc,
                         c1.image(c1.lmb(1, c1.bop(OP_ADD, c1.num(1), recursion))));
  Terms c2;
  machine_test::set_case(names.count, kConstrZero, c2.image(c2.num(0)));
  using Build = std::int32_t (*)(Terms*, const Names&);
  const Build cases[] = {
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_ADD, t->num(1), t->num(2));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->app(t->lmb(1, t->bop(OP_MUL, t->bv(0, 0), t->bv(0, 0))), t->num(7));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->apply(t->bop(OP_GT, t->num(2), t->num(1)), {t->fun(n.f), t->fun(n.x)});
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->apply(t->num(3), {t->fun(n.f), t->fun(n.x)});
      },
      [](Terms* t, [[maybe_unused]] const Names& n) { return t->app(t->str("ab"), t->fun(n.f)); },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_STRCAT, t->str("ab"), t->app(t->lmb(1, t->bv(0, 0)), t->str("cd")));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_ADD, t->str("a"), t->app(t->lmb(1, t->bv(0, 0)), t->num(1)));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->app(t->app(t->fun(n.id), t->fun(n.id)), t->num(5));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->app(t->fun(n.count), t->bop(OP_ADD, t->num(1), t->num(2)));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->app(t->fun(n.count), t->app(t->con(kConstrCons), t->fun(n.f)));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_QUOT, t->num(-7), t->num(2));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_DIV, t->num(7), t->real(2.0));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_NOT, kNoOperand, t->real(2.5));
      },
      [](Terms* t, [[maybe_unused]] const Names& n) {
        return t->bop(OP_STRLE, t->str("b"), t->str("a"));
      },
  };
  for (Build build : cases) {
    Terms t;
    Image image = t.image(build(&t, names));
    StepperResult stepper = run_stepper(image, 100000);  // first: the machine releases strings
    MachineResult machine = run_machine(image, 100000);
    ASSERT_TRUE(machine.normalized);
    ASSERT_TRUE(stepper.normalized) << machine.normal_form;
    EXPECT_EQ(stepper.normal_form, machine.normal_form);
    EXPECT_EQ(stepper.beta, machine.beta) << machine.normal_form;
    free_nodes(image.nodes);  // the machine has released its strings
  }
}

// The names the writer gives an image's variables, header by header in the order of the text.
void writer_names(const Node* n, std::int32_t first, std::vector<std::string>* names) {
  switch (n->kind) {
    case APP:
      writer_names(node_left(n), first, names);
      writer_names(node_right(n), first, names);
      return;
    case LMB: {
      std::int32_t count = n->left < 0 ? -n->left : n->left;
      for (std::int32_t k = 0; k < count; ++k) names->push_back("x" + std::to_string(first + k));
      writer_names(node_right(n), first + count, names);
      return;
    }
    default: return;
  }
}

// Printed with the writer's names, a normal form reads exactly as the writer prints it: the
// layout of abstractions, applications and parentheses is the writer's.
TEST_F(StepperTest, PrintsNormalFormsAsTheWriterDoes) {
  TermGenerator generator(7);
  const StepTables tables = global_step_tables();
  for (int i = 0; i < 300; ++i) {
    Terms t;
    Image image = generator.make(&t, 6 + i % 30);
    Image work = image;
    MachineState m;
    m.step_limit = 100000;
    if (normalize(&work, &m, &constrtable, &functtable, &lambdaexptable) != nullptr) {
      std::vector<std::string> names;
      writer_names(image_root(&work), 0, &names);
      Term term;
      ASSERT_TRUE(term_from_image(image_root(&work), &names, tables, &term));
      std::string text;
      print_term(term, tables, -1, kPlainMark, &text);
      EXPECT_EQ(text, written(work));
      free_image(&work);
    }
    free_image(&image);
  }
}

Term term_of(const Image& image, const std::vector<std::string>& names) {
  Term term;
  EXPECT_TRUE(term_from_image(image_root(&image), &names, global_step_tables(), &term));
  return term;
}

std::string text_of(const Term& term, std::int32_t marked = -1) {
  std::string text;
  print_term(term, global_step_tables(), marked, kPlainMark, &text);
  return text;
}

TEST_F(StepperTest, RenamesABinderOnlyWhereTheStepWouldCapture) {
  struct Case {
    const char* before;  // the term, its redex marked
    const char* after;
  };
  // lmb: y . (lmb: x y . x) y, and lmb: y . (lmb: x z . x) y
  Terms t1;
  Image captures = t1.image(t1.lmb(1, t1.app(t1.lmb(2, t1.bv(0, 0)), t1.bv(0, 0))));
  Terms t2;
  Image free_of_capture = t2.image(t2.lmb(1, t2.app(t2.lmb(2, t2.bv(0, 0)), t2.bv(0, 0))));
  const Case cases[] = {{"lmb: y . {(lmb: x y . x) y}", "lmb: y . lmb: y' . y"},
                        {"lmb: y . {(lmb: x z . x) y}", "lmb: y . lmb: z . y"}};
  Term terms[] = {term_of(captures, {"y", "x", "y"}), term_of(free_of_capture, {"y", "x", "z"})};
  for (std::size_t i = 0; i < 2; ++i) {
    std::optional<Redex> redex = next_redex(terms[i], Strategy::kNormal, global_step_tables());
    ASSERT_TRUE(redex);
    EXPECT_EQ(text_of(terms[i], redex->node), cases[i].before);
    Term next;
    ASSERT_TRUE(contract(terms[i], *redex, global_step_tables(), &next));
    EXPECT_EQ(text_of(next), cases[i].after);
  }
  free_image(&captures);
  free_image(&free_of_capture);
}

TEST_F(StepperTest, TellsOneBetaStepAtAnyPosition) {
  // lmb: z . (lmb: x . x) ((lmb: y . y) z)
  Terms t;
  Image a = t.image(t.lmb(1, t.app(t.lmb(1, t.bv(0, 0)), t.app(t.lmb(1, t.bv(0, 0)), t.bv(0, 0)))));
  Terms t1;  // lmb: z . (lmb: y . y) z, the outer redex contracted
  Image outer = t1.image(t1.lmb(1, t1.app(t1.lmb(1, t1.bv(0, 0)), t1.bv(0, 0))));
  Terms t2;  // lmb: z . z, two steps
  Image both = t2.image(t2.lmb(1, t2.bv(0, 0)));
  Term ta = term_of(a, {"z", "x", "y"});
  EXPECT_EQ(beta_redexes(ta).size(), 2u);
  EXPECT_TRUE(is_one_beta_step(ta, term_of(outer, {"w", "v"}), global_step_tables()));
  EXPECT_FALSE(is_one_beta_step(ta, term_of(both, {"z"}), global_step_tables()));
  EXPECT_FALSE(is_one_beta_step(ta, ta, global_step_tables()));
  Term next;
  Redex contracted{};
  ASSERT_TRUE(normal_order_step(ta, global_step_tables(), &next, &contracted));
  EXPECT_EQ(contracted.kind, StepKind::kBeta);
  EXPECT_EQ(text_of(next), "lmb: z . (lmb: y . y) z");
  for (Image* image : {&a, &outer, &both}) free_image(image);
}

TEST_F(StepperTest, ContractsEtaRedexesOnly) {
  // lmb: f . lmb: x . f x, and lmb: f . lmb: x . f x x
  Terms t;
  Image eta = t.image(t.lmb(1, t.lmb(1, t.app(t.bv(1, 0), t.bv(0, 0)))));
  Terms u;
  Image no_eta = u.image(u.lmb(1, u.lmb(1, u.app(u.app(u.bv(1, 0), u.bv(0, 0)), u.bv(0, 0)))));
  Term te = term_of(eta, {"f", "x"});
  std::vector<std::int32_t> redexes = eta_redexes(te);
  ASSERT_EQ(redexes.size(), 1u);
  Term next;
  ASSERT_TRUE(contract_eta(te, redexes[0], &next));
  EXPECT_EQ(text_of(next), "lmb: f . f");
  EXPECT_FALSE(contract_eta(te, te.root, &next));
  EXPECT_TRUE(eta_redexes(term_of(no_eta, {"f", "x"})).empty());
  free_image(&eta);
  free_image(&no_eta);
}

// A term 10^5 binders deep steps, prints, hashes and turns into an image without running out
// of native stack: every walk keeps its work on the heap.
TEST_F(StepperTest, StepsTermsOfAHundredThousandNodes) {
  constexpr int kDepth = 100000;
  Terms t;
  std::int32_t body = t.app(t.lmb(1, t.bv(0, 0)), t.bv(0, 0));
  for (int i = 0; i < kDepth; ++i) body = t.lmb(1, body);
  Image image = t.image(body);
  Term term = term_of(image, {});
  Term next;
  ASSERT_TRUE(normal_order_step(term, global_step_tables(), &next));
  EXPECT_EQ(subterm_size(next, next.root), kDepth + 1);
  EXPECT_FALSE(next_redex(next, Strategy::kNormal, global_step_tables()));
  EXPECT_GT(text_of(next).size(), static_cast<std::size_t>(kDepth));
  EXPECT_NE(alpha_hash(next), alpha_hash(term));
  Image result;
  ASSERT_TRUE(image_from_term(next, &result));
  EXPECT_EQ(result.count, 2);  // the binders as one abstraction, as the machine writes them
  EXPECT_EQ(image_root(&result)->left, kDepth);
  free_image(&result);
  free_image(&image);
}

}  // namespace
}  // namespace mivo
