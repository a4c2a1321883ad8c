// The computations of the operators on values: integers wrap modulo 2^32, reals follow IEEE
// (a division by zero included), strings are new blocks.

#include "tables/operators.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "store/string_block.hpp"

namespace mivo {

namespace {

std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::int32_t wrap64(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

Division divide_noting_zero(std::int32_t a, std::int32_t b) {
  const Division division = divide(a, b);
  // Division by zero is no fatal error; the message bypasses the output channel and the log.
  if (!division.divisor_usable) std::fputs("Error Generation \n", stdout);
  return division;
}

// A new string block holding the n bytes at text and then the m bytes at more; null when
// memory is out.
char* new_string(const char* text, std::size_t n, const char* more = "", std::size_t m = 0) {
  if (n + m >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
  char* block = allocate_block(static_cast<std::uint32_t>(n + m + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text, n);
  std::memcpy(block + n, more, m);
  block[n + m] = '\0';
  return block;
}

StringValue truth(bool holds) { return {holds ? 1 : 0, nullptr}; }
StringValue string(char* block) { return {0, block}; }

}  // namespace

std::int32_t plus_integers(std::int32_t a, std::int32_t b) { return wrap(bits(a) + bits(b)); }
std::int32_t minus_integers(std::int32_t a, std::int32_t b) { return wrap(bits(a) - bits(b)); }
std::int32_t times_integers(std::int32_t a, std::int32_t b) { return wrap(bits(a) * bits(b)); }
std::int32_t integer_quotient(std::int32_t a, std::int32_t b) {
  return divide_noting_zero(a, b).quotient;
}
std::int32_t integer_remainder(std::int32_t a, std::int32_t b) {
  return divide_noting_zero(a, b).remainder;
}
std::int32_t shift_left(std::int32_t a, std::int32_t b) { return wrap(bits(b) << (bits(a) & 31u)); }
std::int32_t shift_right(std::int32_t a, std::int32_t b) { return b >> (bits(a) & 31u); }
std::int32_t bitwise_and(std::int32_t a, std::int32_t b) { return a & b; }
std::int32_t bitwise_or(std::int32_t a, std::int32_t b) { return a | b; }
std::int32_t bitwise_not(std::int32_t /*a*/, std::int32_t b) { return ~b; }

double plus_reals(double a, double b) { return a + b; }
double minus_reals(double a, double b) { return a - b; }
double times_reals(double a, double b) { return a * b; }
// IEEE division without relying on division by zero: a non-zero number over zero is the
// infinity of the combined sign, zero (or NaN) over zero is NaN.
double divide_reals(double a, double b) {
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    return std::signbit(a) != std::signbit(b) ? -inf : inf;
  }
  return a / b;
}

bool greater(double a, double b) { return a > b; }
bool greater_or_equal(double a, double b) { return a >= b; }
bool equal(double a, double b) { return a == b; }
bool less_or_equal(double a, double b) { return a <= b; }
bool less(double a, double b) { return a < b; }
bool not_equal(double a, double b) { return a != b; }

StringValue string_length(const char* /*a*/, const char* b) {
  std::size_t length = std::strlen(b);
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return {
      length > kMax ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(length),
      nullptr};
}
StringValue strings_equal(const char* a, const char* b) { return truth(std::strcmp(a, b) == 0); }
StringValue strings_in_order(const char* a, const char* b) { return truth(std::strcmp(a, b) <= 0); }
StringValue string_span(const char* a, const char* b) {
  return string(new_string(a, std::strcspn(a, b)));
}
StringValue string_break(const char* a, const char* b) {
  const char* from = std::strpbrk(a, b);
  return string(from != nullptr ? new_string(from, std::strlen(from)) : new_string("", 0));
}
StringValue concatenate(const char* a, const char* b) {
  return string(new_string(a, std::strlen(a), b, std::strlen(b)));
}

Division divide(std::int32_t a, std::int32_t b) {
  if (b == 0) return {1, 1, false};
  // In 64 bits no division traps; the one quotient beyond 32 bits wraps when stored.
  const std::int64_t quotient = std::int64_t{a} / b;
  const std::int64_t remainder = std::int64_t{a} % b;
  if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
    return {wrap64(quotient - 1), wrap64(remainder + b), true};
  }
  return {wrap64(quotient), wrap64(remainder), true};
}

std::int32_t truncate_real(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

}  // namespace mivo
