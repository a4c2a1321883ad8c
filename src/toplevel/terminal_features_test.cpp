// What the console offers at a terminal and nowhere else: the continuation prompt, Tab
// completion and the live status line of a long reduction; and the time bound, which
// stops a reduction from a second thread. The real program runs on a pseudo-terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "toplevel/console_test_support.hpp"

namespace mivo {
namespace {

using console_test::quit;
using console_test::Session;
using console_test::SessionOptions;

constexpr const char* kContinuation = "       ... ";
constexpr const char* kStringContinuation = "     \"... ";
// Never ends; its memory grows only slowly.
constexpr const char* kEndless =
    "loop := (lmb: s . s s 0) (lmb: s n . (>= n 0) (s s (+ n 1)) 0);\n";

SessionOptions plain_output() {
  SessionOptions o;
  o.plain = true;
  return o;
}

// Both readers at a terminal, the line editor and plain reading, show it.
TEST(TerminalFeaturesTest, AStatementOverSeveralLinesShowsTheContinuationPrompt) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("a :=\n");
  ASSERT_TRUE(s.expect(kContinuation)) << s.output();
  s.type("+ 1\n");
  ASSERT_TRUE(s.expect(kContinuation)) << s.output();
  s.type("2;\n");
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  // The next statement starts with the prompt again, not the continuation.
  s.type("b := 4;\n");
  ASSERT_TRUE(s.expect("\n4\n")) << s.output();
  quit(s);
  EXPECT_NE(s.log().find("@lambda; > a :=\n+ 1\n2;\n"), std::string::npos) << s.log();
  EXPECT_EQ(s.log().find("..."), std::string::npos) << s.log();
}

// A line that ends inside a string literal, where a ";" does not end the statement, says so
// in its continuation prompt; once the string is closed the usual one comes back.
TEST(TerminalFeaturesTest, TheContinuationPromptSaysWhenAStringIsOpen) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("t := $+ \"one;\n");
  ASSERT_TRUE(s.expect(kStringContinuation)) << s.output();
  s.type("two\"\n");
  ASSERT_TRUE(s.expect(kContinuation)) << s.output();
  s.type("\"\";\n");
  ASSERT_TRUE(s.expect("\n\"one;\ntwo\"\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("u := \"x\n");  // a new statement starts outside a string again
  ASSERT_TRUE(s.expect(kStringContinuation)) << s.output();
  s.type("\";\n");
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("v :=\n");
  ASSERT_TRUE(s.expect(kContinuation)) << s.output();
  s.type("1;\n");
  ASSERT_TRUE(s.expect("\n1\n")) << s.output();
  quit(s);
  EXPECT_EQ(s.log().find("\"... "), std::string::npos) << s.log();
}

#ifdef MIVO_HAVE_EDITLINE

// Tab completes commands, defined names, constructors and file names; when it cannot go
// further it lists the candidates.
TEST(TerminalFeaturesTest, TabCompletesCommandsNamesConstructorsAndFiles) {
  Session s;
  ASSERT_TRUE(s.started());
  std::ofstream(s.work() / "library_file.l") << "from_library := 5;\n";
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("twice := lmb: f x . f (f x);\n");
  ASSERT_TRUE(s.prompt()) << s.output();

  s.type("@fre\tlib\t;\n");  // the screen shows the completions as cursor moves
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("tw\t(lmb: x . + x 1) 1;\n");
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("f (tr\t);\n");
  ASSERT_TRUE(s.expect("\nf true\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@f\t");
  ASSERT_TRUE(s.expect("@flist  @forget  @fread  @fromdebruijn  \n")) << s.output();
  s.type("list out.l;\n");
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("from_\t;\n");
  ASSERT_TRUE(s.expect("from_library := 5;")) << s.output();
  quit(s);

  std::string log = s.log();
  for (const char* typed : {"> @fread library_file.l ;\n", "> twice (lmb: x . + x 1) 1;\n",
                            "> f (true );\n", "> @flist out.l;\n", "> from_library ;\n"}) {
    EXPECT_NE(log.find(typed), std::string::npos) << typed << "\n" << log;
  }
}

#endif  // MIVO_HAVE_EDITLINE

// The step and beta counts of the first whole status line in shown, which reads
// "  S steps, B beta, M MiB, T.t secs  (Ctrl-C to stop)".
bool first_status_counts(const std::string& shown, long long* steps, long long* beta) {
  for (std::size_t at = shown.find("  "); at != std::string::npos; at = shown.find("  ", at + 1)) {
    unsigned mib = 0;
    double seconds = 0;
    int end = 0;
    const char* format = "  %lld steps, %lld beta, %u MiB, %lf secs  (Ctrl-C to stop)%n";
    if (std::sscanf(shown.c_str() + at, format, steps, beta, &mib, &seconds, &end) == 4 &&
        end > 0) {
      return true;
    }
  }
  return false;
}

TEST(TerminalFeaturesTest, ALongReductionShowsAStatusLineUntilItEnds) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type(kEndless);
  ASSERT_TRUE(s.expect("(Ctrl-C to stop)")) << s.output();
  ASSERT_TRUE(s.expect("(Ctrl-C to stop)")) << s.output();  // refreshed
  std::string shown = s.output();
  long long steps = 0;
  long long beta = 0;
  ASSERT_TRUE(first_status_counts(shown, &steps, &beta)) << shown;
  EXPECT_GT(steps, beta);
  EXPECT_GT(beta, 0);
  s.type("\x03");
  // The line is erased before the message is printed.
  ASSERT_TRUE(s.expect("\x1b[K\nReduction of loop interrupted after ")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("quick := + 1 2;\n");
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  quit(s);
  EXPECT_EQ(s.log().find("Ctrl-C to stop"), std::string::npos) << s.log();
}

// On a narrow terminal the line is cut to its width: a line that wrapped could not be
// erased.
TEST(TerminalFeaturesTest, TheStatusLineFitsANarrowTerminal) {
  SessionOptions o;
  o.columns = 24;
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type(kEndless);
  ASSERT_TRUE(s.expect(" steps, ")) << s.output();
  ASSERT_TRUE(s.expect("\x1b[K")) << s.output();
  std::size_t start = s.output().rfind("  ", s.output().find(" steps, "));
  std::size_t end = s.output().find("\x1b[K", start);
  EXPECT_LE(end - start, 23u) << s.output().substr(start, end - start);
  s.type("\x03");
  ASSERT_TRUE(s.expect("Reduction of loop interrupted after ")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  quit(s);
  EXPECT_EQ(s.output().find("Ctrl-C to stop"), std::string::npos) << s.output();
}

// The time bound stops a reduction with its counts and the session goes on. With standard
// output redirected there is neither a status line (the first reduction runs past the
// second after which a terminal shows one) nor a continuation prompt.
TEST(TerminalFeaturesTest, TheTimeBoundStopsAReductionAndRedirectedOutputShowsNoStatus) {
  SessionOptions o = plain_output();
  o.args = {"--timeout", "1.5"};
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("a :=\n1;\n");
  ASSERT_TRUE(s.expect("\n1\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type(kEndless);
  ASSERT_TRUE(s.expect("\nReduction of loop stopped at the time limit (1.5 secs): ")) << s.output();
  ASSERT_TRUE(s.expect(" steps.\n")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@limit time 0.2;\n(lmb: x . x x) (lmb: x . x x);\n");
  ASSERT_TRUE(s.expect("Reduction of the term stopped at the time limit (0.2 secs): "))
      << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("after := + 2 3;\n");
  ASSERT_TRUE(s.expect("\n5\n")) << s.output();
  quit(s);
  EXPECT_EQ(s.output().find("Ctrl-C to stop"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find(kContinuation), std::string::npos) << s.output();
}

}  // namespace
}  // namespace mivo
