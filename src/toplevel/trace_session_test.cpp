// The stepper on terms as the user types them, in a session with the prelude: agreement with
// the machine under normal order, traces whose lines read back, the strategies' own cases,
// and the commands' output.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lambda/parser.hpp"
#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "statements/console_commands.hpp"
#include "stepper/trace.hpp"
#include "testing/test_support.hpp"
#include "toplevel/session_test_support.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

class TraceSessionTest : public session_test::SessionTest {
 protected:
  // The compiled image of a term's text, and the names of its binders.
  Image compile(const std::string& text, std::vector<std::string>* names = nullptr) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Parser p;
    init_parser(&p, buffer.data());
    next_token(&p.tok);
    begin_untyped_body(&p);
    p.binder_names = names;
    std::int32_t height = 0;
    std::int32_t root = parse_exp(&p, &height);
    Image image{root, 0, nullptr};
    EXPECT_NE(root, kNoNode) << text;
    if (root != kNoNode) image.count = build_image(&p.ns, &image.nodes);
    release_parser(&p);
    return image;
  }

  Term term_of(const std::string& text) {
    std::vector<std::string> names;
    Image image = compile(text, &names);
    Term term;
    EXPECT_TRUE(term_from_image(image_root(&image), &names, global_step_tables(), &term)) << text;
    free_image(&image);
    return term;
  }

  static std::string written(const Image& image) {
    return channel_text([&] { write_exp(image_root(&image), &constrtable, &functtable, 0); });
  }
};

// The term part of a trace line, its mark removed.
std::string unmarked_term(const std::string& line) {
  std::string term = line.substr(14);
  std::string plain;
  for (char c : term) {
    if (c != '{' && c != '}') plain += c;
  }
  return plain;
}

// Normal order ends where the machine does, with as many beta steps, on terms with data,
// operators and names too; and every line of the trace reads back to the term it shows.
TEST_F(TraceSessionTest, NormalOrderAgreesWithTheMachineAndItsLinesReadBack) {
  run("@def Y := lmb: f . (lmb: x . f (x x)) (lmb: x . f (x x));");
  run("@def fact := Y (lmb: f n . (= n 0) 1 (* n (f (- n 1))));");
  run("two := lmb: f x . f (f x);");
  run("pair := lmb: x y f . f x y;");
  run("usek := lmb: x . K x;");
  run("@env;");
  run("len nil := 0;");
  run("len (cons h t) := + 1 (len t);");
  run("@lambda;");
  const char* cases[] = {
      "(lmb: x y . x) (lmb: z . z) ((lmb: x . x x) (lmb: x . x x))",
      "two two",
      "two (two two) (lmb: y . y)",
      "lmb: y . (lmb: x y . x y) y",
      "lmb: a b . (lmb: x y . x (y b)) (lmb: b . a b)",
      "(#lmb: x y . x) (lmb: z . z)",
      "(#lmb: x y . y x) 1 (lmb: v . + v 1)",
      "fact 5",
      "len [1, 2, 3]",
      "len \"abc\"",
      "pair 1 \"say \"\"hi\"\"\" (lmb: a b . b)",
      "(lmb: K . K 1) (lmb: x . x)",
      "lmb: K . fact 1",
      "lmb: K . usek 1",
      "3 (lmb: p . p) 0",
      "$+ \"ab\" ((lmb: s . s) \"cd\")",
      "+ \"a\" ((lmb: x . x) 1)",
      "(> 2 1) (lmb: y . y) 7",
      "/ 7 2",
      "\\ (- 0 7) 2",
      "~ 2.5",
      "[(lmb: x . x) 1 | (lmb: t . t) nil]",
  };
  for (const char* text : cases) {
    Term term = term_of(text);
    StepRun run(term, Strategy::kNormal, global_step_tables());
    for (std::int64_t step = 0; step < 5000; ++step) {
      std::string line;
      run.line(kPlainMark, &line);
      Term read_back = term_of(unmarked_term(line));
      EXPECT_TRUE(alpha_equal(read_back, run.term())) << text << "\n" << line;
      if (!run.advance()) break;
    }
    ASSERT_FALSE(run.redex()) << text;
    Image stepper_form;
    ASSERT_TRUE(image_from_term(run.term(), &stepper_form));
    Image image = compile(text);
    Image work = image;
    MachineState m;
    ASSERT_NE(normalize(&work, &m, &constrtable, &functtable, &lambdaexptable), nullptr) << text;
    EXPECT_EQ(written(stepper_form), written(work)) << text;
    EXPECT_EQ(run.beta(), m.beta) << text;
    free_nodes(image.nodes);  // the machine has released its strings
    free_image(&work);
    free_image(&stepper_form);
  }
}

struct TraceOutcome {
  TraceEnd end;
  std::int64_t steps;
  std::int64_t beta;
  std::string first_line;
  std::string last_line;
};

// Each strategy on the terms that tell them apart: its number of steps, how it ends and, where
// strategies differ in what they contract first, the first line.
TEST_F(TraceSessionTest, EachStrategyStepsAsItsDefinitionSays) {
  run("@def Y := lmb: f . (lmb: x . f (x x)) (lmb: x . f (x x));");
  run("@def fact := Y (lmb: f n . (= n 0) 1 (* n (f (- n 1))));");
  const char* const kFirstOut = "(lmb: x . (lmb: y . y) x) (lmb: z . z)";
  const std::string outer = "   1 beta     {(lmb: x . (lmb: y . y) x) (lmb: z . z)}";
  const std::string inner = "   1 beta     (lmb: x . {(lmb: y . y) x}) (lmb: z . z)";
  const char* const kOmegaArgument = "(lmb: x y . x) (lmb: z . z) ((lmb: x . x x) (lmb: x . x x))";
  struct Case {
    const char* term;
    Strategy strategy;
    TraceEnd end;
    std::int64_t steps;
    std::string first_line;  // empty: not compared
  };
  constexpr TraceEnd kNF = TraceEnd::kNormalForm;
  constexpr TraceEnd kLoop = TraceEnd::kRecurs;
  constexpr TraceEnd kLimit = TraceEnd::kStepLimit;
  const Case cases[] = {
      {kOmegaArgument, Strategy::kNormal, kNF, 2, ""},
      {kOmegaArgument, Strategy::kByName, kNF, 2, ""},
      {kOmegaArgument, Strategy::kHeadSpine, kNF, 2, ""},
      {kOmegaArgument, Strategy::kHybridNormal, kNF, 2, ""},
      {kOmegaArgument, Strategy::kApplicative, kLoop, 2, ""},
      {kOmegaArgument, Strategy::kByValue, kLoop, 2, ""},
      {kOmegaArgument, Strategy::kHybridApplicative, kLoop, 2, ""},
      {kFirstOut, Strategy::kNormal, kNF, 2, outer},
      {kFirstOut, Strategy::kByName, kNF, 2, outer},
      {kFirstOut, Strategy::kByValue, kNF, 2, outer},
      {kFirstOut, Strategy::kHybridApplicative, kNF, 2, outer},
      {kFirstOut, Strategy::kApplicative, kNF, 2, inner},
      {kFirstOut, Strategy::kHeadSpine, kNF, 2, inner},
      {kFirstOut, Strategy::kHybridNormal, kNF, 2, inner},
      // Under an abstraction, and in the argument of a head variable.
      {"lmb: x . (lmb: y . y) x", Strategy::kNormal, kNF, 1, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kApplicative, kNF, 1, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kByName, kNF, 0, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kByValue, kNF, 0, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kHeadSpine, kNF, 1, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kHybridNormal, kNF, 1, ""},
      {"lmb: x . (lmb: y . y) x", Strategy::kHybridApplicative, kNF, 1, ""},
      {"lmb: x . x ((lmb: y . y) x)", Strategy::kNormal, kNF, 1, ""},
      {"lmb: x . x ((lmb: y . y) x)", Strategy::kHeadSpine, kNF, 0, ""},
      {"lmb: x . x ((lmb: y . y) x)", Strategy::kHybridNormal, kNF, 1, ""},
      {"lmb: x . x ((lmb: y . y) x)", Strategy::kHybridApplicative, kNF, 1, ""},
      // A factorial by a fixed-point combinator, and the combinator on a constant function.
      {"fact 5", Strategy::kNormal, kNF, 69, ""},
      {"fact 5", Strategy::kByName, kNF, 69, ""},
      {"fact 5", Strategy::kByValue, kLimit, 300, ""},
      {"Y (lmb: x . 1)", Strategy::kNormal, kNF, 4, ""},
      {"Y (lmb: x . 1)", Strategy::kByValue, kLimit, 300, ""},
      // Omega recurs under every strategy that reduces it; (lmb: x . x x x) twice only grows.
      {"(lmb: x . x x) (lmb: x . x x)", Strategy::kNormal, kLoop, 1, ""},
      {"(lmb: x . x x) (lmb: x . x x)", Strategy::kByValue, kLoop, 1, ""},
      {"(lmb: x . x x x) (lmb: x . x x x)", Strategy::kNormal, kLimit, 300, ""},
  };
  TraceBounds bounds;
  bounds.steps = 300;
  bounds.lines = 0;
  for (const Case& c : cases) {
    StepRun run(term_of(c.term), c.strategy, global_step_tables());
    std::FILE* out = std::tmpfile();
    TraceEnd end;
    {
      ChannelRedirect into(out, nullptr);
      end = run_trace(&run, bounds, nullptr);
    }
    std::string text = test_support::read_stream(out);
    std::fclose(out);
    std::string label = std::string(c.term) + " by " + strategy_word(c.strategy);
    EXPECT_EQ(end, c.end) << label << "\n" << text;
    EXPECT_EQ(run.steps(), c.steps) << label << "\n" << text;
    if (!c.first_line.empty()) {
      EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << label;
    }
    if (c.end == kNF) {
      EXPECT_NE(
          text.find(std::string(strategy_form(c.strategy)) + " by " + strategy_title(c.strategy)),
          std::string::npos)
          << label << "\n"
          << text;
    }
  }
}

}  // namespace
}  // namespace mivo
