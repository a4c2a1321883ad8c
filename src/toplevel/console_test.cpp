// The console as a user at a terminal meets it: the real program runs on a pseudo-terminal,
// keys are typed into it (Ctrl-C included, which the terminal turns into a real SIGINT), and
// the tests read what it shows and what it wrote to mivo.log, which holds every statement
// text exactly as the statement reader gave it to the dispatcher.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "toplevel/console_test_support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using console_test::kWaitMs;
using console_test::make_work_dir;
using console_test::quit;
using console_test::read_file;
using console_test::Session;
using console_test::SessionOptions;

// A term whose reduction never ends and whose memory grows only with the square root of the
// time spent (each turn re-evaluates a longer chain of additions).
constexpr const char* kEndless =
    "loop := (lmb: s . s s 0) (lmb: s n . (>= n 0) (s s (+ n 1)) 0);\n";
constexpr const char* kEndlessListed =
    "loop := (lmb: x0 . x0 x0 0) (lmb: x0 x1 . >= x1 0 (x0 x0 (+ x1 1)) 0);";

// Both console readers: the line editor (when built in) and plain reading of a terminal.
class ConsoleTest : public testing::TestWithParam<bool> {
 protected:
  SessionOptions options() const {
    SessionOptions o;
    o.plain = GetParam();
    return o;
  }
};

std::string reader_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "PlainReading" : "LineEditor";
}

std::vector<bool> readers() {
#ifdef MIVO_HAVE_EDITLINE
  return {false, true};
#else
  return {true};
#endif
}

// Reads "after B beta and S steps." from the output and checks both counts are positive.
void expect_counts_after(Session& s, const std::string& name) {
  std::string head = "Reduction of " + name + " interrupted after ";
  ASSERT_TRUE(s.expect(head)) << s.output();
  ASSERT_TRUE(s.expect(" steps.")) << s.output();
  std::string line = s.output().substr(0, s.output().find(" steps.", s.output().rfind(head)));
  line = line.substr(line.rfind(head) + head.size());
  long beta = -1;
  long steps = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%ld beta and %ld", &beta, &steps), 2) << line;
  EXPECT_GT(beta, 0);
  EXPECT_GT(steps, beta);
}

TEST_P(ConsoleTest, CtrlCStopsAReductionAndTheSessionGoesOn) {
  Session s(options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("id := lmb: x . x;\n");
  ASSERT_TRUE(s.expect("0 beta and 4 steps in ")) << s.output();
  ASSERT_TRUE(s.prompt());

  s.type(kEndless);
  ASSERT_TRUE(s.wait_busy(500)) << s.output();
  s.type("\x03");  // the terminal sends SIGINT
  expect_counts_after(s, "loop");
  ASSERT_TRUE(s.prompt()) << s.output();

  // Once more through a name, to see that the handler stays in place.
  s.type("again := loop;\n");
  ASSERT_TRUE(s.wait_busy()) << s.output();
  s.type("\x03");
  expect_counts_after(s, "again");
  ASSERT_TRUE(s.prompt()) << s.output();

  // The interrupted entries keep their compiled terms; the earlier one is intact.
  s.type("@list;\n");
  ASSERT_TRUE(s.expect("id := lmb: x0 . x0;")) << s.output();
  ASSERT_TRUE(s.expect(kEndlessListed)) << s.output();
  ASSERT_TRUE(s.expect("again := loop;")) << s.output();
  ASSERT_TRUE(s.expect(" ... 3 in all.")) << s.output();

  s.type("seven := id 7;\n");
  ASSERT_TRUE(s.expect("\n7\n\n1 beta and 8 steps in ")) << s.output();
  s.type("@quit;\n");
  ASSERT_TRUE(s.expect("Goodbye!")) << s.output();
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << s.output();  // the sanitizers found no leak either

  std::string log = s.log();
  EXPECT_NE(log.find("\nReduction of loop interrupted after "), std::string::npos) << log;
  EXPECT_NE(log.find("@lambda; > seven := id 7;\n\n7\n\n1 beta and 8 steps"), std::string::npos)
      << log;
}

TEST_P(ConsoleTest, CtrlCAtThePromptDiscardsTheStatementBeingTyped) {
  Session s(options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("half := lmb: x .\n");  // a first line, already read: no ";" yet
  ASSERT_TRUE(s.wait_idle());
  s.type("x x");
  ASSERT_TRUE(s.wait_idle());
  s.type("\x03");
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("other := 2");  // a line not yet ended
  ASSERT_TRUE(s.wait_idle());
  s.type("\x03");
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("kept := 5;\n");
  ASSERT_TRUE(s.expect("\n5\n\n0 beta and 2 steps in ")) << s.output();
  s.type("@list;\n");
  ASSERT_TRUE(s.expect("kept := 5;\n ... 1 in all.")) << s.output();
  quit(s);

  std::string log = s.log();
  EXPECT_EQ(log.find("half"), std::string::npos) << log;
  EXPECT_EQ(log.find("other"), std::string::npos) << log;
  EXPECT_NE(log.find("@lambda; > kept := 5;\n"), std::string::npos) << log;
}

// The answer to the redefinition question is its whole line, with both readers: "yes" goes
// ahead, "yes please" does not, and nothing of either line reaches the next statement.
TEST_P(ConsoleTest, TypedAheadAnswersReachTheRedefinitionQuestion) {
  Session s(options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("k := 1;\n");
  ASSERT_TRUE(s.expect("0 beta and 2 steps")) << s.output();
  s.type("k := 2;\nn\nk := 3;\nyes\nk := 4;\nyes please\ns := 5;\n");
  ASSERT_TRUE(s.expect("Redefine k ? (y/n) @lambda; > ")) << s.output();  // declined
  ASSERT_TRUE(s.expect("Redefine k ? (y/n) ")) << s.output();
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  ASSERT_TRUE(s.expect("Redefine k ? (y/n) @lambda; > ")) << s.output();  // declined
  ASSERT_TRUE(s.expect("\n5\n")) << s.output();
  s.type("@list;\n");
  ASSERT_TRUE(s.expect("k := 3;\ns := 5;\n ... 2 in all.")) << s.output();
  quit(s);
  EXPECT_NE(s.log().find("@lambda; > s := 5;\n"), std::string::npos) << s.log();
}

// Ctrl-C or Ctrl-D while the redefinition question waits for its answer declines it: the old
// definition stays and the session goes on.
TEST_P(ConsoleTest, CtrlCOrCtrlDAtTheRedefinitionQuestionKeepsTheOldDefinition) {
  for (const char* key : {"\x03", "\x04"}) {
    SCOPED_TRACE(key[0] == '\x03' ? "Ctrl-C" : "Ctrl-D");
    Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type("k := 1;\n");
    ASSERT_TRUE(s.expect("0 beta and 2 steps")) << s.output();
    s.type("k := 2;\n");
    ASSERT_TRUE(s.expect("Redefine k ? (y/n) ")) << s.output();
    ASSERT_TRUE(s.wait_idle()) << s.output();  // blocked reading the answer
    s.type(key);
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type("@list;\n");
    ASSERT_TRUE(s.expect("k := 1;\n ... 1 in all.")) << s.output();
    quit(s);
  }
}

// Ctrl-D at an empty prompt leaves as "@quit;" does: no error line, on the screen or in the log.
TEST_P(ConsoleTest, CtrlDAtThePromptEndsTheSession) {
  Session s(options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("\x04");
  ASSERT_TRUE(s.expect("Logout")) << s.output();
  ASSERT_TRUE(s.expect("Goodbye!")) << s.output();
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(s.output().find("unexpected end of file"), std::string::npos) << s.output();
  EXPECT_EQ(s.log().find("unexpected end of file"), std::string::npos) << s.log();
}

// A line of several statements runs each in turn; each later one is shown after its prompt.
TEST_P(ConsoleTest, SeveralStatementsOnALineRunInTurn) {
  Session s(options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("a := 1; b := \"x;\"; c := 3;\n");
  ASSERT_TRUE(s.expect("\n1\n")) << s.output();
  ASSERT_TRUE(s.expect("@lambda; > b := \"x;\";")) << s.output();
  ASSERT_TRUE(s.expect("\"x;\"")) << s.output();
  ASSERT_TRUE(s.expect("@lambda; > c := 3;")) << s.output();
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  s.type("@quit;\n");
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  std::string log = s.log();
  EXPECT_NE(log.find("@lambda; > a := 1;\n\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("@lambda; > b := \"x;\";\n\n\"x;\"\n"), std::string::npos) << log;
}

// Ctrl-C while a definitions file is read stops that file with one line; what was read
// stays defined and the session goes on.
// The reading stops where it was; the mode goes back to the one the reading started in (the
// file had turned to environment mode).
TEST_P(ConsoleTest, CtrlCStopsReadingADefinitionsFile) {
  SessionOptions o = options();
  o.defs_text = "@warn;\nfirst := 1;\n@env;\n";
  for (int i = 0; i < 4000000; ++i) o.defs_text += "g nil := 1;\n";
  o.defs_text += "@lambda;\nlast := 2;\n";
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@fread defs.l;\n");
  ASSERT_TRUE(s.wait_busy()) << s.output();
  s.type("\x03");
  ASSERT_TRUE(
      s.expect("\nReading of `defs.l' interrupted: the definitions read so far are kept.\n"))
      << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@list first last;\n");
  ASSERT_TRUE(s.expect("first := 1;\nlast is a unused name!\n")) << s.output();
  quit(s);
}

INSTANTIATE_TEST_SUITE_P(Readers, ConsoleTest, testing::ValuesIn(readers()), reader_name);

#ifdef MIVO_HAVE_EDITLINE

constexpr const char* kUp = "\x1b[A";
constexpr const char* kLeft = "\x1b[D";

// A statement of several lines comes back with one arrow-up, its lines joined by blanks.
TEST(ConsoleEditorTest, ArrowUpRecallsThePreviousStatement) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("m := + 1\n");
  ASSERT_TRUE(s.wait_idle());
  s.type("  2;\n");
  ASSERT_TRUE(s.expect("\n3\n")) << s.output();
  ASSERT_TRUE(s.prompt());
  s.type("n := 40;\n");
  ASSERT_TRUE(s.expect("\n40\n")) << s.output();
  ASSERT_TRUE(s.prompt());
  s.type(std::string(kUp) + kUp + "\x05" + kLeft +
         "\x7f"
         "5\n");  // m's statement, 2 made 5
  ASSERT_TRUE(s.expect("Redefine m ? (y/n) ")) << s.output();
  s.type("y\n");
  ASSERT_TRUE(s.expect("\n6\n")) << s.output();
  quit(s);

  std::string log = s.log();
  EXPECT_NE(log.find("@lambda; > m := + 1\n  2;\n"), std::string::npos) << log;
  EXPECT_NE(log.find("@lambda; > m := + 1   5;\n"), std::string::npos) << log;
}

// Editing keys change the text that reaches the dispatcher, and only as they should.
TEST(ConsoleEditorTest, EditedLineReachesTheDispatcher) {
  Session s;
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.prompt()) << s.output();
  // Left twice, insert; Ctrl-A and Ctrl-K cut the line, Ctrl-Y pastes it back; backspace.
  s.type(std::string("x := 12") + kLeft + kLeft + "9\x01\x0b\x19" + "4\x7f" + ";\n");
  ASSERT_TRUE(s.expect("\n912\n")) << s.output();
  s.type("@quit;\n");
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(s.log().find("@lambda; > x := 912;\n"), std::string::npos) << s.log();
}

// The history outlives the session, in HOME; without a usable HOME the console still works.
TEST(ConsoleEditorTest, HistoryIsKeptInTheHomeDirectory) {
  fs::path home = make_work_dir();
  ASSERT_FALSE(home.empty());
  {
    SessionOptions o;
    o.home = home.string();
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type("first := 11;\n");
    ASSERT_TRUE(s.expect("\n11\n")) << s.output();
    s.type("@quit;\n");
    ASSERT_TRUE(WIFEXITED(s.wait_exit()));
  }
  EXPECT_NE(read_file(home / ".mivo_history").find("first"), std::string::npos);
  {
    SessionOptions o;
    o.home = home.string();
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type(std::string(kUp) + kUp + "\n");  // @quit; then first := 11;
    ASSERT_TRUE(s.expect("\n11\n")) << s.output();
    s.type("@quit;\n");
    ASSERT_TRUE(WIFEXITED(s.wait_exit()));
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);

  for (const char* unusable : {"/nonexistent/mivo-home", "/dev/null", ""}) {
    SessionOptions o;
    o.home = unusable;
    o.no_home = unusable[0] == '\0';
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    s.type("v := 2;\n");
    ASSERT_TRUE(s.expect("\n2\n")) << unusable << s.output();
    s.type("@quit;\n");
    int status = s.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << unusable;
    EXPECT_EQ(WEXITSTATUS(status), 0) << unusable;
  }
}

// Bytes beyond ASCII reach the dispatcher exactly as typed, whatever the character set:
// whole UTF-8 characters, and bytes that belong to none.
TEST(ConsoleEditorTest, TextOutsideAsciiIsPassedOnByteForByte) {
  const std::vector<std::string> texts = {
      "\xc3\xa9",          // e acute, two bytes
      "\xce\xbb x . x",    // lambda
      "\xf0\x9f\x98\x80",  // four bytes
      "\x80",              // a lone continuation byte
      "\xc0\xaf",          // an overlong slash
      "\xed\xa0\x80",      // a surrogate
      "\xe2\x82",          // a character cut short
      "\xff\xfe",          // bytes that start nothing
  };
  for (const char* lang : {"C", "C.UTF-8"}) {
    SessionOptions o;
    o.lang = lang;
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.prompt()) << s.output();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      s.type("s" + std::to_string(i) + " := \"" + texts[i] + "\";\n");
      ASSERT_TRUE(s.prompt()) << lang << " " << i << s.output();
    }
    s.type("@quit;\n");
    ASSERT_TRUE(WIFEXITED(s.wait_exit()));
    std::string log = s.log();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::string line = "@lambda; > s" + std::to_string(i) + " := \"" + texts[i] + "\";\n";
      EXPECT_NE(log.find(line), std::string::npos) << lang << " " << i;
    }
  }
}

// The editor gives the terminal back as it found it, at the end and around each reduction.
TEST(ConsoleEditorTest, TerminalSettingsAreRestored) {
  Session s;
  ASSERT_TRUE(s.started());
  // The pseudo-terminal starts cooked; reading it here could race with the editor's start.
  constexpr tcflag_t kCooked = ICANON | ECHO | ISIG;
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type(kEndless);
  ASSERT_TRUE(s.wait_busy()) << s.output();
  termios during{};
  ASSERT_EQ(tcgetattr(s.master(), &during), 0);
  EXPECT_NE(during.c_lflag & ICANON, 0u) << "cooked while the machine runs";
  EXPECT_NE(during.c_lflag & ISIG, 0u);
  s.type("\x03");
  ASSERT_TRUE(s.expect("interrupted after")) << s.output();
  ASSERT_TRUE(s.prompt()) << s.output();
  s.type("@quit;\n");
  ASSERT_TRUE(s.expect("Goodbye!")) << s.output();
  // Once the program has exited it has put back whatever it will: no time to guess.
  ASSERT_TRUE(WIFEXITED(s.wait_exit()));
  termios after{};
  ASSERT_EQ(tcgetattr(s.master(), &after), 0);
  EXPECT_EQ(after.c_lflag & kCooked, kCooked);
}

#endif  // MIVO_HAVE_EDITLINE

// Runs mivo with arguments and no terminal in a fresh directory; returns its standard output
// and exit status and whether it left the directory empty.
struct RunResult {
  std::string out;
  int status = -1;
  bool left_files = true;
};

RunResult run_mivo(std::vector<std::string> args) {
  RunResult r;
  fs::path work = make_work_dir();
  if (work.empty()) return r;
  std::string out_path = (work.parent_path() / (work.filename().string() + ".out")).string();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(out, STDOUT_FILENO);
    dup2(in, STDIN_FILENO);
    std::vector<char*> argv{const_cast<char*>(MIVO_BINARY)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(MIVO_BINARY, argv.data());
    _exit(127);
  }
  waitpid(pid, &r.status, 0);
  r.out = read_file(out_path);
  r.left_files = !fs::is_empty(work);
  std::error_code ignored;
  fs::remove(out_path, ignored);
  fs::remove_all(work, ignored);
  return r;
}

// A definitions file read while standard input is a file: the redefinition question takes
// its answer from the terminal, and the statements of standard input stay whole.
TEST(ConsoleQuestionTest, InADefinitionsFileTheAnswerComesFromTheTerminal) {
  SessionOptions options;
  options.stdin_text = "a := 1;\n@fread defs.l;\n@list a;\n@quit;\n";
  options.defs_text = "a := 2;\n";
  Session s(options);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("Redefine a ? (y/n) ")) << s.output();
  ASSERT_TRUE(s.wait_idle()) << s.output();
  s.type("y\n");
  ASSERT_TRUE(s.expect("@lambda; > @list a;\nlambda term a:\na := 2;\n")) << s.output();
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ctrl-C at that question ends the question, answered no, and the session goes on with
// the statements of standard input; it does not end the program.
TEST(ConsoleQuestionTest, CtrlCAtTheTerminalsQuestionAnswersNo) {
  SessionOptions options;
  options.stdin_text = "a := 1;\n@fread defs.l;\n@list a;\n@quit;\n";
  options.defs_text = "a := 2;\nb := 3;\n";
  Session s(options);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("Redefine a ? (y/n) ")) << s.output();
  ASSERT_TRUE(s.wait_idle()) << s.output();
  s.type("\x03");
  ASSERT_TRUE(s.expect("@lambda; > @list a;\nlambda term a:\na := 1;\n")) << s.output();
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(s.log().find("@lambda; > @quit;"), std::string::npos) << s.log();
}

// Control characters in what is shown again of a statement (its echo, a statement in error
// from a file, a name or file name in a message) and in what the writer prints of a string or
// a name (a normal form, a listing, a definition shown before the question) reach a terminal
// visibly, so that a file cannot clear the screen or retitle the window; the log keeps them
// exact.
TEST(ConsoleEchoTest, ControlCharactersReachATerminalVisibly) {
  SessionOptions options;
  options.defs_text = "bad\033c := );\ns := \"t\033]0;x\a\";\n";
  options.stdin_text =
      "q\a := 1;\n@list no\033]0;\n@def u := w\033c;\n@fread x\033c;\nr := s;\n@list s;\n"
      "g := zz\033c;\n@quit;\n";
  options.args = {"defs.l"};
  Session s(options);
  ASSERT_TRUE(s.started());
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  const std::string& out = s.output();
  for (const char* shown :
       {"bad^[c := ) <- generation error!\n", "@lambda; > q^G := 1;\n", "no^[ is a unused name!\n",
        "@list no^[] <- generation error!\n", "Note: not yet defined: w^[c\n", "\n\"t^[]0;x^G\"\n",
        "s := \"t^[]0;x^G\";\n", "\nzz^[c\n"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  }
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  EXPECT_EQ(out.find('\a'), std::string::npos) << out;
  std::string log = s.log();
  for (const char* exact : {"bad\033c := ) <- generation error!\n", "@lambda; > q\a := 1;\n",
                            "no\033 is a unused name!\n", "Note: not yet defined: w\033c\n",
                            "I can't read from `x\033c'!\n", "\n\"t\033]0;x\a\"\n",
                            "s := \"t\033]0;x\a\";\n", "\nzz\033c\n"}) {
    EXPECT_NE(log.find(exact), std::string::npos) << exact << "\n" << log;
  }
}

TEST(ConsoleOptionsTest, HelpAndVersionOpenNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: mivo [OPTION]... [FILE]..."},
      {{"--version"}, "mivo " MIVO_VERSION},
      {{"defs.l", "--help"}, "Usage: mivo [OPTION]... [FILE]..."},
      {{"--version", "--help"}, "mivo " MIVO_VERSION},
  };
  for (const Case& c : cases) {
    RunResult r = run_mivo(c.args);
    ASSERT_TRUE(WIFEXITED(r.status)) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.args[0];
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line);
    EXPECT_FALSE(r.left_files) << c.args[0] << ": no log, no file";
  }
}

TEST(ConsoleOptionsTest, AfterDoubleDashEveryArgumentIsAFile) {
  RunResult r = run_mivo({"--", "--help"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_NE(r.out.find("Error:  I can't read from `--help'!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
  EXPECT_TRUE(r.left_files) << "a session writes its log";
}

}  // namespace
}  // namespace mivo