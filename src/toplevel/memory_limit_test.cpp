#include "toplevel/memory_limit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/machine_test_support.hpp"
#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

using machine_test::address_space_in_use;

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

// The runaway term that has no normal form, under bounds from small to large: each time the
// reduction is abandoned with the message, whichever store meets the bound first (at the two
// largest, the output's doubling), and the next definition is reduced as usual. The memory
// goes back to the system after it.
TEST(MemoryLimitDeathTest, RunawayReductionsUnderSeveralBoundsKeepTheSession) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  for (std::uint64_t mib : {96, 400, 2100, 3900}) {
    EXPECT_EXIT(
        {
          init();
          warn = 0;
          std::FILE* out = std::tmpfile();
          fptr = out;
          echo = nullptr;
          const std::uint64_t before = address_space_in_use();
          if (!limit_address_space(before + (mib << 20))) std::exit(3);
          char runaway[] =
              "r := (lmb: va vb . (lmb: vc . va) va va vb) (lmb: vd ve vf . ve (ve (vd vd)));";
          run_statement(runaway, 0);
          const bool given_back = address_space_in_use() < before + (std::uint64_t{80} << 20);
          char five[] = "five := 5;";
          run_statement(five, 0);
          std::fflush(out);
          std::rewind(out);
          std::string text;
          for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
          bool abandoned = text.find("Reduction of r abandoned, memory is exhausted") != std::string::npos;
          bool next_works = text.find("\n5\n\n0 beta and 2 steps") != std::string::npos;
          std::fputs(text.c_str(), stderr);
          std::exit(abandoned && next_works && given_back ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << mib << " MiB";
  }
#endif
}

}  // namespace
}  // namespace mivo
