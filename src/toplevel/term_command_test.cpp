// The commands that leave terms for the top level, run in a session: "@equal" within the
// bounds and counted as failed when it does not hold, and the de Bruijn commands as inverses
// of each other on random normal forms typed as text.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "statements/console_commands.hpp"
#include "toplevel/session.hpp"
#include "toplevel/session_test_support.hpp"

namespace mivo {
namespace {

class TermCommandTest : public session_test::SessionTest {
 protected:
  // What the statement printed.
  std::string run_and_read(const std::string& text) {
    std::size_t before = output().size();
    run(text.c_str());
    return output().substr(before);
  }

  // The result line of a term statement or "@debruijn": the first line after the empty one.
  std::string result_of(const std::string& text) {
    std::string printed = run_and_read(text);
    if (printed.rfind('\n', 0) != 0) return "(no result) " + printed;
    return printed.substr(1, printed.find('\n', 1) - 1);
  }
};

TEST_F(TermCommandTest, EqualObeysTheBoundsAndCountsWhatDoesNotHoldAsFailed) {
  run("@def omega := (lmb: x . x x) (lmb: x . x x);");
  std::int64_t failed = session_.failed_statements;
  EXPECT_NE(run_and_read("@equal lmb: a . a, lmb: b . b;").find("Equal up to α"),
            std::string::npos);
  EXPECT_EQ(session_.failed_statements, failed);

  session_.settings.limits.seconds = 0.2;
  std::string stopped = run_and_read("@equal (lmb: x . x x) (lmb: x . x x), a;");
  EXPECT_NE(stopped.find("Cannot tell: (lmb: x . x x) (lmb: x . x x) has no normal form within "
                         "the limits (stopped at the time limit after "),
            std::string::npos)
      << stopped;
  EXPECT_EQ(session_.failed_statements, failed + 1);

  session_.settings.limits = ReductionLimits{1000, 0};
  stopped = run_and_read("@equal a, omega;");  // the stored term unfolds within the bound too
  EXPECT_NE(stopped.find("Cannot tell: omega has no normal form within the limits (stopped at "
                         "the step limit after "),
            std::string::npos)
      << stopped;
  EXPECT_EQ(session_.failed_statements, failed + 2);

  EXPECT_NE(run_and_read("@equal a, b;").find("Different: the normal forms differ at the top"),
            std::string::npos);
  EXPECT_EQ(session_.failed_statements, failed + 3);
}

// Random β-normal forms with free names: abstractions of one to three variables whose body
// is an application of a variable or a name to such forms.
class RandomNormalForms {
 public:
  explicit RandomNormalForms(unsigned seed) : random_(seed) {}

  std::string term(int depth) {
    bound_ = 0;
    return form(depth, true);
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string form(int depth, bool top) {
    if (depth > 0 && pick(3) == 0) {
      int variables = 1 + pick(3);
      std::string text = "lmb:";
      for (int k = 0; k < variables; ++k) text += " v" + std::to_string(bound_ + k);
      bound_ += variables;
      text += " . " + application(depth - 1);
      bound_ -= variables;
      return top ? text : "(" + text + ")";
    }
    std::string text = application(depth);
    return top || text.find(' ') == std::string::npos ? text : "(" + text + ")";
  }

  std::string application(int depth) {
    const char* names[] = {"f", "g", "h"};
    std::string text =
        bound_ > 0 && pick(3) != 0 ? "v" + std::to_string(pick(bound_)) : names[pick(3)];
    int arguments = depth > 0 ? pick(3) : 0;
    for (int k = 0; k < arguments; ++k) text += " " + form(depth - 1, false);
    return text;
  }

  std::mt19937 random_;
  int bound_ = 0;
};

TEST_F(TermCommandTest, DebruijnCommandsAreInversesOnRandomNormalForms) {
  RandomNormalForms random(23);
  for (int k = 0; k < 1200; ++k) {
    std::string typed = random.term(1 + k % 5);
    std::string named = result_of("(" + typed + ");");  // a bare name would be listed
    std::string debruijn = result_of("@debruijn " + typed + ";");
    ASSERT_EQ(result_of("@fromdebruijn " + debruijn + ";"), named) << typed << "\n" << debruijn;
    ASSERT_EQ(result_of("@debruijn " + named + ";"), debruijn) << typed << "\n" << named;
  }
}

}  // namespace
}  // namespace mivo
