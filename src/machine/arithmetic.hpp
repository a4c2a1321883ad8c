#pragma once
// The integer arithmetic of the machine's operators whose rule is not C's: division with the
// divisor's sign on the remainder, and the truncation of a real to an integer operand. Defined
// in operators.cpp, next to the operators that use them.

#include <cstdint>

namespace mivo {

// Integer division. With a and b of the same sign, or a zero, quotient and remainder are
// C's (truncated toward zero); with different signs the quotient is one less, a / b - 1, and
// the remainder a % b + b, so that the remainder always takes the divisor's sign (even when
// the division is exact: 6 by -2 is -4 remainder -2). Always a = quotient * b + remainder
// modulo 2^32: the quotient of -2147483648 by -1 wraps to -2147483648. A zero divisor is not
// usable: quotient and remainder are then 1.
struct Division {
  std::int32_t quotient;
  std::int32_t remainder;
  bool divisor_usable;
};
Division divide(std::int32_t a, std::int32_t b);
// A real truncated toward zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t truncate_real(double d);

}  // namespace mivo
