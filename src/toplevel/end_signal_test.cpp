// The end signal (SIGTERM, SIGHUP) in the middle of a text of many statements: the statements
// run before it stay, the rest of the text is not run, and the session is told so.

#include <gtest/gtest.h>

#include <string_view>

#include "lambda/parser.hpp"
#include "tables/tables.hpp"
#include "toplevel/session_test_support.hpp"

namespace mivo {
namespace {

class EndSignalTest : public session_test::SessionTest {
 protected:
  void TearDown() override {
    session_end_requested = 0;
    SessionTest::TearDown();
  }
};

TEST_F(EndSignalTest, TheRestOfACommaJoinedTextIsNotRun) {
  struct Case {
    const char* text;
    const char* kept;     // defined before the signal is seen (null: none)
    const char* dropped;  // after it: not defined
    Mode mode;            // the mode the text leaves
  };
  const Case cases[] = {
      {"a := 1, b := 2, c := 3;", "a", "b", Mode::kLambda},
      {"@def d := 4, e := 5;", "d", "e", Mode::kLambda},
      {"@env, @lambda, f := 6;", nullptr, "f", Mode::kEnvironment},
  };
  constexpr std::string_view kNote = "The session is ending: the rest of the statement is not run.";
  for (const Case& c : cases) {
    std::size_t printed = output().size();
    session_end_requested = 1;
    run(c.text);
    session_end_requested = 0;
    if (c.kept != nullptr) {
      EXPECT_NE(search_funct_name(&functtable, c.kept).number, 0) << c.text;
    }
    EXPECT_EQ(search_funct_name(&functtable, c.dropped).number, 0) << c.text;
    EXPECT_EQ(session_.mode, c.mode) << c.text;
    EXPECT_NE(output().find(kNote, printed), std::string::npos) << c.text << output();
    session_.mode = Mode::kLambda;
  }
}

}  // namespace
}  // namespace mivo
