#include "toplevel/memory_limit.hpp"

#include <gtest/gtest.h>

#include "store/node.hpp"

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

}  // namespace
}  // namespace mivo
