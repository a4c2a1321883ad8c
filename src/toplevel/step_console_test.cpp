// "@step" at a terminal: the real program on a pseudo-terminal, a step at each answer; going
// back shows the earlier line again byte for byte, and the redex is marked for the terminal.

#include <gtest/gtest.h>

#include <string>

#include "toplevel/console_test_support.hpp"

namespace mivo {
namespace {

using console_test::quit;
using console_test::Session;

constexpr const char* kStepPrompt = "step> ";

// The output from the first line that starts with `number` up to its end.
std::string line_from(const std::string& text, const std::string& start) {
  std::size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST(StepConsoleTest, StepsForwardBackToAStepAndToTheEnd) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@step (lmb: x y . x) ((lmb: z . z) a) b;\n");
  ASSERT_TRUE(s.expect(kStepPrompt)) << s.output();
  std::string first = line_from(s.output(), "   1 beta");
  // Bold, underlined and coloured at the terminal.
  EXPECT_EQ(first, "   1 beta     \x1b[1;4;36m(lmb: x y . x) ((lmb: z . z) a)\x1b[0m b");
  s.type("\n");
  ASSERT_TRUE(s.expect("   2 beta     ")) << s.output();
  ASSERT_TRUE(s.expect(kStepPrompt)) << s.output();
  s.type("b\n");
  ASSERT_TRUE(s.expect("   1 beta")) << s.output();
  ASSERT_TRUE(s.expect(kStepPrompt)) << s.output();
  std::size_t again = s.output().rfind("   1 beta");
  EXPECT_EQ(line_from(s.output().substr(again), "   1 beta"), first);
  s.type("3\n");
  ASSERT_TRUE(s.expect("   3 beta     \x1b[1;4;36m(lmb: z . z) a\x1b[0m")) << s.output();
  ASSERT_TRUE(s.expect(kStepPrompt)) << s.output();
  s.type("c\n");
  ASSERT_TRUE(s.expect("   3 end      a\n\na\n\n3 beta and 3 steps: normal form by normal order"))
      << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@step (lmb: x . x) 1;\n");
  ASSERT_TRUE(s.expect(kStepPrompt)) << s.output();
  s.type("q\n");
  ASSERT_TRUE(s.expect("Trace stopped after 0 beta and 0 steps.")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  quit(s);
  // The log has the plain mark.
  EXPECT_NE(s.log().find("   1 beta     {(lmb: x y . x) ((lmb: z . z) a)} b\n"), std::string::npos)
      << s.log();
}

// A long trace whose lines are not shown says how far it has come, on the terminal alone, and
// takes the line back before the rest of the trace is printed.
TEST(StepConsoleTest, ALongTraceShowsItsProgressAtTheTerminalOnly) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@limit steps 1000000000 time 2 lines 2;\n");
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@trace (lmb: s . s s 0) (lmb: s n . s s (+ n 1));\n");
  ASSERT_TRUE(s.expect(" beta, ")) << s.output();
  ASSERT_TRUE(s.expect(" secs  (Ctrl-C to stop)\x1b[K")) << s.output();
  ASSERT_TRUE(s.expect("\x1b[K... ")) << s.output();  // taken back before the rest
  ASSERT_TRUE(s.expect("Trace stopped at the time limit")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  quit(s);
  EXPECT_EQ(s.log().find("Ctrl-C to stop"), std::string::npos) << s.log();
}

// The redex's mark follows the terminal's wishes: without colour under NO_COLOR, plain braces
// where TERM says the terminal cannot show more.
TEST(StepConsoleTest, TheMarkHonoursNoColourAndADumbTerminal) {
  const std::string term = "(lmb: x . x) a;\n";
  const struct {
    std::pair<std::string, std::string> variable;
    std::string line;
  } cases[] = {
      {{"NO_COLOR", "1"}, "   1 beta     \x1b[1;4m(lmb: x . x) a\x1b[0m"},
      {{"TERM", "dumb"}, "   1 beta     {(lmb: x . x) a}"},
  };
  for (const auto& c : cases) {
    console_test::SessionOptions options;
    options.env.push_back(c.variable);
    Session s(options);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type("@trace " + term);
    ASSERT_TRUE(s.expect("1 beta and 1 step")) << s.output();
    EXPECT_EQ(line_from(s.output(), "   1 beta"), c.line) << c.variable.first;
    ASSERT_TRUE(s.prompt()) << s.output();
    quit(s);
  }
}

}  // namespace
}  // namespace mivo
