// A term typed on its own is reduced and printed and leaves the session as it found it: no
// name, no string block, no node array more than before, whether its reduction ends, is
// stopped by a bound, or its text fails.

#include <gtest/gtest.h>

#include <cstring>

#include "statements/console_commands.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "toplevel/session.hpp"
#include "toplevel/session_test_support.hpp"

namespace mivo {
namespace {

class TermStatementTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    run("s := \"kept\";");
    run("pair := lmb: x y f . f x y;");
  }
};

TEST_F(TermStatementTest, LeavesNoNameStringOrNodeArrayBehind) {
  struct Case {
    const char* text;
    const char* printed;  // a line of what it prints
  };
  const Case cases[] = {
      {"$+ s \" and new\";", "\n\"kept and new\"\n"},
      {"pair \"a\" unknown_name;", "\nlmb: x0 . x0 \"a\" unknown_name\n"},
      {"(lmb: x . x x) (lmb: x . $+ \"grow\" (x x));", "stopped at the step limit"},
      {"(lmb: x . \"lost\" ) );", "<- generation error!"},
      {"s;", "s := \"kept\";"},
  };
  session_.settings.limits.steps = 5000;
  for (const Case& c : cases) {
    std::int32_t names = functtable.count;
    std::int64_t blocks = live_string_blocks();
    std::int64_t arrays = live_node_arrays();
    std::int64_t failed = session_.failed_statements;
    run(c.text);
    EXPECT_NE(output().find(c.printed), std::string::npos) << c.text << "\n" << output();
    EXPECT_EQ(functtable.count, names) << c.text;
    EXPECT_EQ(live_string_blocks(), blocks) << c.text;
    EXPECT_EQ(live_node_arrays(), arrays) << c.text;
    bool fails = std::strstr(c.printed, "step limit") || std::strstr(c.printed, "error");
    EXPECT_EQ(session_.failed_statements, failed + (fails ? 1 : 0)) << c.text;
  }
}

}  // namespace
}  // namespace mivo
