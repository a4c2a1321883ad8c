#include "writer/shortest_real.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace mivo {
namespace {

std::string shortest(double value) {
  char text[kShortestRealRoom];
  return std::string(text, write_shortest_real(value, text));
}

std::string library(double value) {
  char text[kShortestRealRoom];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The library's shortest text where it has one: the fixed and scientific edges, the
// exponents of one, two and three digits, subnormals and the extremes.
TEST(ShortestRealTest, WritesWhatToCharsWritesAtTheEdges) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.5,
                          3.5,
                          0.1,
                          0.3,
                          2.0 / 3.0,
                          1e-5,
                          1e-4,
                          0.001,
                          1.5e-7,
                          123456.0,
                          1e15,
                          1e16,
                          1e20,
                          1e21,
                          1e22,
                          1e23,
                          123456789012345680.0,
                          1e100,
                          1e-100,
                          9.999999999999999e22,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::denorm_min(),
                          5e-324,
                          2.2250738585072e-308,
                          4.35,
                          100000.0,
                          1000000.0,
                          0.000123,
                          314.15926535897932};
  for (double value : cases) {
    EXPECT_EQ(shortest(value), library(value)) << "value " << library(value);
  }
}

// Random bit patterns over the whole range: the same text as the library's, and it reads
// back to the same value.
TEST(ShortestRealTest, WritesWhatToCharsWritesForRandomDoubles) {
  std::mt19937_64 random(20261223);
  int compared = 0;
  while (compared < 50000) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ++compared;
    std::string text = shortest(value);
    ASSERT_EQ(text, library(value));
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace mivo
