#include "writer/shortest_real.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mivo {

namespace {

// A decimal significand and its exponent: value = d.ddd... * 10^exponent.
struct Decimal {
  bool negative;
  char digits[20];
  int count;
  int exponent;
};

// The fewest significant digits that read back to value: printf rounds correctly, so the
// first precision whose text reads back is the shortest.
Decimal shortest_decimal(double value) {
  char text[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  Decimal d{};
  const char* c = text;
  d.negative = *c == '-';
  if (d.negative) ++c;
  for (; *c != 'e'; ++c) {
    if (*c != '.') d.digits[d.count++] = *c;
  }
  d.exponent = std::atoi(c + 1);
  return d;
}

int fixed_length(const Decimal& d) {
  if (d.exponent >= d.count - 1) return d.exponent + 1;  // digits and zeros
  if (d.exponent >= 0) return d.count + 1;               // a point among the digits
  return 1 + 1 + (-d.exponent - 1) + d.count;            // "0." zeros digits
}

int scientific_length(const Decimal& d) {
  int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  int exponent_digits = magnitude >= 100 ? 3 : 2;
  return d.count + (d.count > 1 ? 1 : 0) + 2 + exponent_digits;
}

// Fixed notation with as many decimals as the digits need; an integer is written with all
// its digits exact, as printf writes it (and to_chars: "%.0f" of 2^60 is not 2^60 rounded).
char* write_fixed(const Decimal& d, double magnitude, char* out) {
  int decimals = d.count - 1 - d.exponent;
  int written =
      std::snprintf(out, kShortestRealRoom, "%.*f", decimals > 0 ? decimals : 0, magnitude);
  return out + written;
}

char* write_scientific(const Decimal& d, char* out) {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    std::memcpy(out, d.digits + 1, static_cast<std::size_t>(d.count - 1));
    out += d.count - 1;
  }
  int written = std::snprintf(out, 8, "e%c%02d", d.exponent < 0 ? '-' : '+',
                              d.exponent < 0 ? -d.exponent : d.exponent);
  return out + written;
}

}  // namespace

char* write_shortest_real(double value, char* out) {
  Decimal d = shortest_decimal(value);
  if (d.negative) *out++ = '-';
  if (fixed_length(d) <= scientific_length(d)) return write_fixed(d, std::fabs(value), out);
  return write_scientific(d, out);
}

}  // namespace mivo
