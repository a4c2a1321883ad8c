#pragma once
// The built-in operators: one row of facts for each, read by the lexer (its text), the term
// parser (its operand count), the typed checks (its typing rule), the machine (its operand
// kinds, its result and the function that computes it) and the writer (its printed and listed
// texts). A new operator is a code, a row and its function.

#include <bit>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace mivo {

// The codes BOP nodes, frames and TK_OP tokens carry: a row's place in kOperators.
// clang-format off
enum : std::int32_t {
  OP_ADD = 0, OP_SUB = 1, OP_MUL = 2, OP_DIV = 3, OP_QUOT = 4, OP_REM = 5,
  OP_GT = 6, OP_GE = 7, OP_EQ = 8, OP_LE = 9, OP_LT = 10, OP_NE = 11,
  OP_SHL = 12, OP_SHR = 13, OP_AND = 14, OP_OR = 15, OP_NOT = 16,
  OP_STRLEN = 17, OP_STREQ = 18, OP_STRLE = 19, OP_STRSPAN = 20, OP_STRBRK = 21,
  OP_STRCAT = 22,
};
// clang-format on

// What the operands are once evaluated.
enum class OperandKind : std::uint8_t {
  kNumbers,   // integers or reals: computed on integers when both are integers
  kIntegers,  // integers: a real operand is truncated (truncate_real)
  kReals,     // computed on reals whatever the operands
  kStrings,
};

// What the operator gives.
enum class ResultKind : std::uint8_t {
  kNumber,  // a number (of string operands, an integer)
  kTruth,   // the true or the false term
  kString,
};

// How a typed body checks the operator against the type expected of it.
enum class TypedRule : std::uint8_t {
  kLikeExpected,  // two operands of the number type expected (a real where any type is)
  kRealPair,      // two reals; a real expected
  kBranches,      // two reals, then the true and the false term of the type expected
  kIntegerPair,   // two integers; a number expected
  kOneInteger,    // one integer; a number expected
};

// What a string operator computes: an integer (ResultKind::kNumber), a truth (kTruth: 0 or
// 1) or a new string block (kString: null when memory is out).
struct StringValue {
  std::int32_t number;
  char* string;
};

// How an operator computes: the functions its kinds call for, the others null.
struct Computation {
  std::int32_t (*on_integers)(std::int32_t a, std::int32_t b) = nullptr;  // numbers, both integers
  double (*on_reals)(double a, double b) = nullptr;                       // numbers otherwise
  bool (*holds)(double a, double b) = nullptr;                            // comparisons
  StringValue (*on_strings)(const char* a, const char* b) = nullptr;      // a null when unary
};

struct OperatorFacts {
  std::int32_t code;
  const char* text;      // as typed, and as a listing file writes it (so that it reads back)
  const char* printed;   // as a normal form prints it
  std::int8_t operands;  // 1: the operand is kept as the node's second
  OperandKind takes;
  ResultKind gives;
  TypedRule typed;
  Computation computes;
  const char* meaning;  // what it computes, as "@help operators;" says it
  const char* example;  // a term and its normal form: "+ 1 2 is 3" (a test runs each)
};

// The computations the rows name, defined in operators.cpp.
std::int32_t plus_integers(std::int32_t a, std::int32_t b);
std::int32_t minus_integers(std::int32_t a, std::int32_t b);
std::int32_t times_integers(std::int32_t a, std::int32_t b);
std::int32_t integer_quotient(std::int32_t a, std::int32_t b);
std::int32_t integer_remainder(std::int32_t a, std::int32_t b);
std::int32_t shift_left(std::int32_t a, std::int32_t b);
std::int32_t shift_right(std::int32_t a, std::int32_t b);
std::int32_t bitwise_and(std::int32_t a, std::int32_t b);
std::int32_t bitwise_or(std::int32_t a, std::int32_t b);
std::int32_t bitwise_not(std::int32_t a, std::int32_t b);
double plus_reals(double a, double b);
double minus_reals(double a, double b);
double times_reals(double a, double b);
double divide_reals(double a, double b);
bool greater(double a, double b);
bool greater_or_equal(double a, double b);
bool equal(double a, double b);
bool less_or_equal(double a, double b);
bool less(double a, double b);
bool not_equal(double a, double b);
StringValue string_length(const char* a, const char* b);
StringValue strings_equal(const char* a, const char* b);
StringValue strings_in_order(const char* a, const char* b);
StringValue string_span(const char* a, const char* b);
StringValue string_break(const char* a, const char* b);
StringValue concatenate(const char* a, const char* b);

namespace operator_table {
using enum OperandKind;
using enum ResultKind;
using enum TypedRule;
// The typed check reads "$" as it reads the integer operators, with two integer operands, and
// "$+" as it reads "+".
// clang-format off
inline constexpr OperatorFacts kRows[] = {
  // code     text   printed n  takes      gives    typed          computes
  //  meaning, example (@help operators;)
  {OP_ADD,    "+",   "+",   2, kNumbers,  kNumber, kLikeExpected, {plus_integers, plus_reals},
   "sum", "+ 1 2 is 3"},
  {OP_SUB,    "-",   "-",   2, kNumbers,  kNumber, kLikeExpected, {minus_integers, minus_reals},
   "difference", "- 7 2 is 5"},
  {OP_MUL,    "*",   "*",   2, kNumbers,  kNumber, kLikeExpected, {times_integers, times_reals},
   "product", "* 2 (+ 1 2) is 6"},
  {OP_DIV,    "/",   "/",   2, kReals,    kNumber, kRealPair,     {.on_reals = divide_reals},
   "quotient, always a real", "/ 7 2 is 3.5"},
  {OP_QUOT,   "\\",  "\\",  2, kIntegers, kNumber, kIntegerPair,  {integer_quotient},
   "integer quotient (reals truncated first)", "\\ 7 2 is 3"},
  {OP_REM,    "%",   "%",   2, kIntegers, kNumber, kIntegerPair,  {integer_remainder},
   "integer remainder", "% 7 2 is 1"},
  {OP_GT,     ">",   ">",   2, kNumbers,  kTruth,  kBranches,     {.holds = greater},
   "a > b: a selector of two terms", "> 2 1 \"yes\" \"no\" is \"yes\""},
  {OP_GE,     ">=",  ">=",  2, kNumbers,  kTruth,  kBranches,     {.holds = greater_or_equal},
   "a >= b, likewise", ">= 1 1 1 0 is 1"},
  {OP_EQ,     "=",   "=",   2, kNumbers,  kTruth,  kBranches,     {.holds = equal},
   "a = b, as reals", "= 2 2.0 1 0 is 1"},
  {OP_LE,     "<=",  "<=",  2, kNumbers,  kTruth,  kBranches,     {.holds = less_or_equal},
   "a <= b", "<= 3 2 1 0 is 0"},
  {OP_LT,     "<",   "<",   2, kNumbers,  kTruth,  kBranches,     {.holds = less},
   "a < b", "< 1 2 1 0 is 1"},
  {OP_NE,     "<>",  "!=",  2, kNumbers,  kTruth,  kBranches,     {.holds = not_equal},
   "a differs from b (printed !=)", "<> 1 2 1 0 is 1"},
  {OP_SHL,    "<<",  "<<",  2, kIntegers, kNumber, kIntegerPair,  {shift_left},
   "b shifted left by a bits", "<< 2 1 is 4"},
  {OP_SHR,    ">>",  ">>",  2, kIntegers, kNumber, kIntegerPair,  {shift_right},
   "b shifted right by a bits", ">> 1 8 is 4"},
  {OP_AND,    "&",   "&",   2, kIntegers, kNumber, kIntegerPair,  {bitwise_and},
   "bitwise and", "& 6 3 is 2"},
  {OP_OR,     "!",   "!",   2, kIntegers, kNumber, kIntegerPair,  {bitwise_or},
   "bitwise or", "! 6 3 is 7"},
  {OP_NOT,    "~",   "~",   1, kIntegers, kNumber, kOneInteger,   {bitwise_not},
   "bitwise complement", "~ 0 is -1"},
  {OP_STRLEN, "$",   "$",   1, kStrings,  kNumber, kIntegerPair,  {.on_strings = string_length},
   "length of a string", "$ \"abc\" is 3"},
  {OP_STREQ,  "$=",  "$=",  2, kStrings,  kTruth,  kBranches,     {.on_strings = strings_equal},
   "whether two strings are equal: a selector", "$= \"a\" \"a\" 1 0 is 1"},
  {OP_STRLE,  "$<",  "$<",  2, kStrings,  kTruth,  kBranches,     {.on_strings = strings_in_order},
   "whether a comes before b or equals it", "$< \"a\" \"b\" 1 0 is 1"},
  {OP_STRSPAN, "$%", "$%",  2, kStrings,  kString, kIntegerPair,  {.on_strings = string_span},
   "the longest prefix of a with no character of b", "$% \"ab,c\" \",\" is \"ab\""},
  {OP_STRBRK, "$\\", "$\\", 2, kStrings,  kString, kIntegerPair,  {.on_strings = string_break},
   "the rest of a from its first character of b", "$\\ \"ab,c\" \",\" is \",c\""},
  {OP_STRCAT, "$+",  "$+",  2, kStrings,  kString, kLikeExpected, {.on_strings = concatenate},
   "concatenation", "$+ \"ab\" \"c\" is \"abc\""},
};
// clang-format on
}  // namespace operator_table
inline constexpr const auto& kOperators = operator_table::kRows;

inline constexpr std::int32_t kOperatorCount = static_cast<std::int32_t>(std::size(kOperators));

constexpr bool rows_in_code_order() {
  for (std::int32_t code = 0; code < kOperatorCount; ++code) {
    if (kOperators[code].code != code) return false;
  }
  return true;
}
static_assert(rows_in_code_order(), "a row's place in kOperators is its code");

// Whether no two rows are spelled alike (the lexer would only ever find the first).
constexpr bool texts_distinct() {
  for (std::int32_t code = 0; code < kOperatorCount; ++code) {
    for (std::int32_t other = 0; other < code; ++other) {
      if (std::string_view(kOperators[code].text) == kOperators[other].text) return false;
    }
  }
  return true;
}
static_assert(texts_distinct(), "two operator rows have the same text");

// The codes whose rows hold, as the bits of a mask: the machine tests a code's kinds by one
// shift rather than a load of its row.
template <typename Test>
constexpr std::uint32_t codes_where(Test holds) {
  std::uint32_t mask = 0;
  for (std::int32_t code = 0; code < kOperatorCount; ++code) {
    if (holds(kOperators[code])) mask |= 1u << code;
  }
  return mask;
}
static_assert(kOperatorCount <= 32, "the operator masks are 32 bits wide");
inline constexpr std::uint32_t kUnaryOperators =
    codes_where([](const OperatorFacts& f) { return f.operands == 1; });
inline constexpr std::uint32_t kStringOperators =
    codes_where([](const OperatorFacts& f) { return f.takes == OperandKind::kStrings; });
inline constexpr std::uint32_t kIntegerOperators =
    codes_where([](const OperatorFacts& f) { return f.takes == OperandKind::kIntegers; });
inline constexpr std::uint32_t kRealOperators =
    codes_where([](const OperatorFacts& f) { return f.takes == OperandKind::kReals; });
inline constexpr std::uint32_t kStringResults =
    codes_where([](const OperatorFacts& f) { return f.gives == ResultKind::kString; });
inline constexpr std::uint32_t kTruthResults =
    codes_where([](const OperatorFacts& f) { return f.gives == ResultKind::kTruth; });
inline constexpr std::uint32_t kNumberComparisons = codes_where([](const OperatorFacts& f) {
  return f.takes != OperandKind::kStrings && f.gives == ResultKind::kTruth;
});
// Whether op's bit is set in kMask (0 <= op < kOperatorCount). Consecutive codes are tested
// as a range, which costs the machine no more than a comparison written by hand.
template <std::uint32_t kMask>
constexpr bool operator_in(std::int32_t op) {
  constexpr int kLow = std::countr_zero(kMask);
  constexpr std::uint32_t kRange = kMask >> kLow;
  if constexpr ((kRange & (kRange + 1)) == 0) {
    return static_cast<std::uint32_t>(op - kLow) < static_cast<std::uint32_t>(std::popcount(kMask));
  } else {
    return ((kMask >> static_cast<std::uint32_t>(op)) & 1u) != 0;
  }
}

// The facts of an operator code (0 <= op < kOperatorCount).
constexpr const OperatorFacts& operator_facts(std::int32_t op) { return kOperators[op]; }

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
