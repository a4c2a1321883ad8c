#include "toplevel/memory_limit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "machine/machine_test_support.hpp"
#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"
#include "testing/test_support.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

using machine_test::address_space_in_use;

// A term that outgrows the address space ends the program with the out-of-memory message and
// exit code 1, not by the system's killer.
TEST(MemoryLimitDeathTest, ExhaustedMemoryIsReportedAndExitsWithOne) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  EXPECT_EXIT(
      {
        if (!limit_address_space(std::uint64_t{1} << 30)) std::exit(3);
        NodeStack ns;
        init_node_stack(&ns, kNodesPerBlock);
        for (std::int64_t i = 0; i < (std::int64_t{1} << 31); ++i) push_int_node(&ns, 0);
        std::exit(2);
      },
      ::testing::ExitedWithCode(1), "");
#endif
}

// Runs the statements in a fresh session, its address space bounded to margin bytes above what
// is in use now, and returns what the session printed (also on standard error, for a failing
// test's log). *growth, if given, is the address space taken (or given back, below 0) by the
// first statement. (Unused under the sanitizers, as is contains.)
[[maybe_unused]] std::string bounded_session(std::uint64_t margin,
                                             std::initializer_list<const char*> statements,
                                             std::int64_t* growth = nullptr) {
  init();
  Session session;
  session.settings.warn = false;
  std::FILE* out = std::tmpfile();
  channel_primary = out;
  channel_log = nullptr;
  const std::uint64_t before = address_space_in_use();
  if (!limit_address_space(before + margin)) std::exit(3);
  bool first = true;
  for (const char* statement : statements) {
    std::string text = statement;
    run_statement(&session, text.data(), 0);
    if (first && growth != nullptr) {
      *growth = static_cast<std::int64_t>(address_space_in_use() - before);
    }
    first = false;
  }
  std::string text = test_support::read_stream(out);
  std::fputs(text.c_str(), stderr);
  return text;
}

[[maybe_unused]] bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A reduction that outgrows memory is abandoned with a message, its entry keeps its compiled
// term, and the session goes on: the next definition is reduced as usual.
TEST(MemoryLimitDeathTest, ARunawayReductionIsAbandonedAndTheSessionGoesOn) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  EXPECT_EXIT(
      {
        std::string text = bounded_session(
            std::uint64_t{768} << 20,
            {"grow := (lmb: x . x x x) (lmb: x . x x x);", "five := 5;", "@list grow;"});
        bool abandoned = contains(text, "Reduction of grow abandoned, memory is exhausted");
        bool next_works = contains(text, "\n5\n\n0 beta and 2 steps");
        bool kept = contains(text, "grow := (lmb: x0 . x0 x0 x0) (lmb: x0 . x0 x0 x0);");
        std::exit(abandoned && next_works && kept ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The runaway term that has no normal form, under bounds from small to large: each time the
// reduction is abandoned with the message, whichever store meets the bound first (at the two
// largest, the output's doubling), and the next definition is reduced as usual. The memory
// goes back to the system after it.
TEST(MemoryLimitDeathTest, RunawayReductionsUnderSeveralBoundsKeepTheSession) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  for (std::uint64_t mib : {96, 400, 2100, 3900}) {
    EXPECT_EXIT(
        {
          std::int64_t growth = 0;
          std::string text = bounded_session(
              mib << 20,
              {"r := (lmb: va vb . (lmb: vc . va) va va vb) (lmb: vd ve vf . ve (ve (vd vd)));",
               "five := 5;"},
              &growth);
          bool abandoned = contains(text, "Reduction of r abandoned, memory is exhausted");
          bool next_works = contains(text, "\n5\n\n0 beta and 2 steps");
          bool given_back = growth < (std::int64_t{80} << 20);
          std::exit(abandoned && next_works && given_back ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << mib << " MiB";
  }
#endif
}

TEST(MemoryLimitTest, MemorySizesForTheCommandLine) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"1048576", true, 1048576},
      {"500M", true, 500ull << 20},
      {"2G", true, 2ull << 30},
      {"2g", true, 2ull << 30},
      {"64k", true, 64ull << 10},
      {"1T", true, 1ull << 40},
      {"0", false, 0},
      {"0G", false, 0},
      {"", false, 0},
      {"G", false, 0},
      {"-1G", false, 0},
      {" 1G", false, 0},
      {"1.5G", false, 0},
      {"1GB", false, 0},
      {"2X", false, 0},
      {"99999999999999T", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(parse_memory_size(c.text, &bytes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace mivo
