#include "toplevel/memory_limit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

// A term that outgrows the address space ends the program with the out-of-memory message and
// exit code 1, not by the system's killer.
TEST(MemoryLimitDeathTest, ExhaustedMemoryIsReportedAndExitsWithOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  EXPECT_EXIT(
      {
        if (!limit_address_space(std::uint64_t{1} << 30)) std::exit(3);
        NodeStack ns;
        init_node_stack(&ns, kNodesPerBlock);
        for (std::int64_t i = 0; i < (std::int64_t{1} << 31); ++i) pushnd_INT(&ns, 0);
        std::exit(2);
      },
      ::testing::ExitedWithCode(1), "");
#endif
}

// A reduction that outgrows memory is abandoned with a message, its entry keeps its compiled
// term, and the session goes on: the next definition is reduced as usual.
TEST(MemoryLimitDeathTest, ARunawayReductionIsAbandonedAndTheSessionGoesOn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  EXPECT_EXIT(
      {
        init();
        warn = 0;
        std::FILE* out = std::tmpfile();
        fptr = out;
        echo = nullptr;
        if (!limit_address_space(address_space_in_use() + (std::uint64_t{768} << 20))) std::exit(3);
        char grow[] = "grow := (lmb: x . x x x) (lmb: x . x x x);";
        run_statement(grow, 0);
        char five[] = "five := 5;";
        run_statement(five, 0);
        char list[] = "@list grow;";
        run_statement(list, 0);
        std::fflush(out);
        std::rewind(out);
        std::string text;
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
        bool abandoned = text.find("Reduction of grow abandoned, memory is exhausted") != std::string::npos;
        bool next_works = text.find("\n5\n\n0 beta and 2 steps") != std::string::npos;
        bool kept = text.find("grow := (lmb: x0 . x0 x0 x0) (lmb: x0 . x0 x0 x0);") != std::string::npos;
        std::fputs(text.c_str(), stderr);
        std::exit(abandoned && next_works && kept ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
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
    if (c.valid) EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace mivo
