// The watch's time bound: one that passes stops the reduction; one too far ahead for the
// clock's count (which the command line and "@limit" refuse, but the watch is handed a double)
// neither fires nor keeps its thread busy, and the watch stops at once.

#include "toplevel/reduction_watch.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <limits>
#include <thread>

namespace mivo {
namespace {

// Processor seconds the process (all its threads) has used.
double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(ReductionWatchTest, ABoundBeyondTheClockNeitherFiresNorSpins) {
  const double bounds[] = {1e9, 1e10, 1e19, 1e300, std::numeric_limits<double>::infinity()};
  for (double bound : bounds) {
    machine_interrupt = 0;
    MachineState m;
    ReductionWatch watch(&m, bound, false);
    double before = processor_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double used = processor_seconds() - before;
    auto asked = std::chrono::steady_clock::now();
    watch.stop();
    auto stopped = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(used, 0.1) << bound << ": the watch thread is busy";
    EXPECT_LT(stopped, std::chrono::seconds(1)) << bound;
    EXPECT_FALSE(watch.timed_out()) << bound;
    EXPECT_EQ(machine_interrupt, 0) << bound;
  }
}

TEST(ReductionWatchTest, ABoundThatPassesStopsTheReduction) {
  machine_interrupt = 0;
  MachineState m;
  ReductionWatch watch(&m, 0.05, false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (machine_interrupt == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  watch.stop();
  EXPECT_TRUE(watch.timed_out());
  EXPECT_EQ(machine_interrupt, kStopByUser);
  machine_interrupt = 0;
}

}  // namespace
}  // namespace mivo
