// Traces: the line bound, loop detection and stepping back, on terms built as images.

#include "stepper/trace.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine_test_support.hpp"
#include "output/channel.hpp"
#include "testing/test_support.hpp"

namespace mivo {
namespace {

using machine_test::Terms;

class TraceTest : public machine_test::MachineTablesTest {
 protected:
  // The lines a trace of the image prints.
  std::vector<std::string> trace_lines(const Image& image, const TraceBounds& bounds,
                                       Strategy strategy = Strategy::kNormal,
                                       TraceEnd* end = nullptr) {
    Term term;
    EXPECT_TRUE(term_from_image(image_root(&image), nullptr, global_step_tables(), &term));
    StepRun run(term, strategy, global_step_tables());
    std::FILE* out = std::tmpfile();
    TraceEnd ended;
    {
      ChannelRedirect into(out, nullptr);
      ended = run_trace(&run, bounds, nullptr);
    }
    if (end != nullptr) *end = ended;
    std::istringstream text(test_support::read_stream(out));
    std::fclose(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
};

// (lmb: x . x) ((lmb: x . x) ... a): n beta steps, one a line.
Image identities(Terms* t, int n) {
  std::int32_t term = t->fun(machine_test::free_name("a"));
  for (int i = 0; i < n; ++i) term = t->app(t->lmb(1, t->bv(0, 0)), term);
  return t->image(term);
}

TEST_F(TraceTest, ALongTraceShowsItsFirstAndLastLines) {
  Terms t;
  Image image = identities(&t, 30);
  TraceBounds bounds;
  bounds.lines = 10;
  std::vector<std::string> lines = trace_lines(image, bounds);
  // 5 lines, the elision, 5 lines, the end line, the normal form between blank lines, counts.
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0].substr(0, 14), "   1 beta     ");
  EXPECT_EQ(lines[4].substr(0, 14), "   5 beta     ");
  EXPECT_EQ(lines[5], "... 20 steps ...");
  EXPECT_EQ(lines[6].substr(0, 14), "  26 beta     ");
  EXPECT_EQ(lines[10].substr(0, 14), "  30 beta     ");
  EXPECT_EQ(lines[11], "  30 end      a");
  EXPECT_EQ(lines.back(), "30 beta and 30 steps: normal form by normal order");

  bounds.lines = 0;  // every line
  EXPECT_EQ(trace_lines(image, bounds).size(), 30u + 5u);
  bounds.lines = 30;  // exactly as many as there are: nothing is left out
  std::vector<std::string> all = trace_lines(image, bounds);
  EXPECT_EQ(all.size(), 30u + 5u);
  EXPECT_EQ(all[15].substr(0, 14), "  16 beta     ");
  free_image(&image);
}

TEST_F(TraceTest, SaysWhenATermRecursAndWhenItOnlyGrows) {
  // Omega, a cycle of two steps, and (lmb: x . x x x) (lmb: x . x x x), which grows.
  Terms t1;
  std::int32_t w1 = t1.lmb(1, t1.app(t1.bv(0, 0), t1.bv(0, 0)));
  std::int32_t w2 = t1.lmb(1, t1.app(t1.bv(0, 0), t1.bv(0, 0)));
  Image omega = t1.image(t1.app(w1, w2));
  Terms t2;
  auto half = [&t2] {
    return t2.lmb(1, t2.app(t2.lmb(1, t2.bv(0, 0)), t2.app(t2.bv(0, 0), t2.bv(0, 0))));
  };
  std::int32_t h1 = half();
  std::int32_t h2 = half();
  Image two_steps = t2.image(t2.app(h1, h2));
  Terms t3;
  auto triple = [&t3] { return t3.lmb(1, t3.app(t3.app(t3.bv(0, 0), t3.bv(0, 0)), t3.bv(0, 0))); };
  std::int32_t g1 = triple();
  std::int32_t g2 = triple();
  Image grows = t3.image(t3.app(g1, g2));
  TraceBounds bounds;
  bounds.steps = 50;
  TraceEnd end;
  std::vector<std::string> lines = trace_lines(omega, bounds, Strategy::kNormal, &end);
  EXPECT_EQ(end, TraceEnd::kRecurs);
  EXPECT_EQ(lines.back(), "no normal form: the term recurs after 1 step under this strategy");
  lines = trace_lines(two_steps, bounds, Strategy::kNormal, &end);
  EXPECT_EQ(end, TraceEnd::kRecurs);
  EXPECT_EQ(lines.back(), "no normal form: the term recurs after 2 steps under this strategy");
  lines = trace_lines(grows, bounds, Strategy::kNormal, &end);
  EXPECT_EQ(end, TraceEnd::kStepLimit);
  EXPECT_EQ(lines.back(), "Trace stopped at the step limit: 50 beta and 50 steps.");
  for (Image* image : {&omega, &two_steps, &grows}) free_image(image);
}

TEST_F(TraceTest, SteppingBackReproducesTheEarlierLines) {
  Terms t;
  // (lmb: f x . f (f x)) (lmb: y . y) a: redexes at the top, in the function part, inside
  std::int32_t two = t.lmb(2, t.app(t.bv(0, 0), t.app(t.bv(0, 0), t.bv(0, 1))));
  Image image = t.image(t.apply(two, {t.lmb(1, t.bv(0, 0)), t.fun(machine_test::free_name("a"))}));
  Term term;
  ASSERT_TRUE(term_from_image(image_root(&image), nullptr, global_step_tables(), &term));
  StepRun run(term, Strategy::kNormal, global_step_tables());
  std::vector<std::string> lines;
  for (;;) {
    lines.emplace_back();
    run.line(kPlainMark, &lines.back());
    if (!run.advance()) break;
  }
  ASSERT_EQ(lines.size(), 5u);  // four steps and the end
  for (std::int64_t back : {3, 0, 2, 4, 1}) {
    run.rewind_to(back);
    std::string line;
    run.line(kPlainMark, &line);
    EXPECT_EQ(line, lines[static_cast<std::size_t>(back)]);
  }
  // The stored name a keeps its name: binders shown by depth avoid it.
  EXPECT_EQ(lines[0], "   1 beta     {(lmb: a' b . a' (a' b)) (lmb: a' . a')} a");
  free_image(&image);
}

}  // namespace
}  // namespace mivo
