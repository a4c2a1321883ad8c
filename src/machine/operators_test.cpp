/*
 * Checks the operators at two levels. The first tests call divide and truncate_real directly, with
 * expected values written out or recomputed in 64 bits. The others build a small term around an
 * operator, run it through the machine and compare the printed result, so they also pass through
 * the operator frames. The fixture turns short texts into operand nodes and can apply a comparison
 * to two free names, whose survivor tells which way it went. Together the tables fix the results
 * for mixed integers and reals, wrapping, saturation, zero divisors, and operands that cannot be
 * computed.
 */
#include "tables/operators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lexer/lexer.hpp"
#include "machine/machine_test_support.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

using machine_test::free_name;
using machine_test::normalize_and_show;
using machine_test::Outcome;
using machine_test::Terms;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// With operands of different signs the quotient is one below C's, even when the division is exact:
// -6 by 2 gives -3 - 1 = -4, and the remainder makes up for it with 0 + 2 = 2, so that -4 * 2 + 2
// = -6. A remainder can thus equal the divisor. A zero dividend stays outside that rule and gives
// 0 and 0 for either sign of the divisor.
TEST(MachineModTest, QuotientAndRemainderTable) {
  struct Case {
    std::int32_t a, b, quotient, remainder;
  } cases[] = {
      {7, 2, 3, 1},
      {-7, 2, -4, 1},
      {7, -2, -4, -1},
      {-7, -2, 3, -1},
      {-6, 2, -4, 2},
      {6, -2, -4, -2},
      {6, 3, 2, 0},
      {0, 5, 0, 0},
      {0, -5, 0, 0},
      {1, 1, 1, 0},
      // The one quotient beyond 32 bits for equal signs wraps, with remainder 0.
      {kMin, -1, kMin, 0},
      // With different signs the quotient is a / b - 1: for kMin by 1 it wraps too.
      {kMin, 1, kMax, 1},
      {kMax, -1, kMin, -1},
  };
  for (const Case& c : cases) {
    const Division d = divide(c.a, c.b);
    EXPECT_EQ(d.quotient, c.quotient) << c.a << " \\ " << c.b;
    EXPECT_EQ(d.remainder, c.remainder) << c.a << " % " << c.b;
    // Quotients that wrap count as usable too: the flag tells only of the divisor, not of
    // overflow.
    EXPECT_TRUE(d.divisor_usable) << c.a << " by " << c.b;
  }
}

// A zero divisor gives 1 for both results whatever the dividend, the extremes included, and
// divisor_usable is what tells this 1 from a computed one.
TEST(MachineModTest, DivisorZeroGivesOneAndNotOk) {
  for (std::int32_t a : {7, -7, 0, kMin, kMax}) {
    const Division d = divide(a, 0);
    EXPECT_EQ(d.quotient, 1) << a;
    EXPECT_EQ(d.remainder, 1) << a;
    EXPECT_FALSE(d.divisor_usable) << a;
  }
}

// For every a and b != 0: a = q * b + r modulo 2^32; with equal signs q and r are C's; with
// different signs q = a / b - 1 and r = a % b + b.
TEST(MachineModTest, QuotientAndRemainderFollowTheSignRule) {
  // Zero is left out on purpose of the formula below: a > 0 would class it with the negatives, so
  // 0 by 5 would be expected to give -1 and 5, where the table above wants 0 and 0.
  const std::int32_t values[] = {kMin, kMin + 1, -1000, -7, -6,   -2,       -1,  1,
                                 2,    3,        6,     7,  1000, kMax - 1, kMax};
  for (std::int32_t a : values) {
    for (std::int32_t b : values) {
      const Division d = divide(a, b);
      const std::int32_t q = d.quotient;
      const std::int32_t r = d.remainder;
      // Divided in 64 bits, since kMin / -1 is 2147483648, which overflows a 32-bit division.
      std::int64_t cq = std::int64_t{a} / b;
      std::int64_t cr = std::int64_t{a} % b;
      bool same_sign = (a > 0) == (b > 0);
      std::int64_t want_q = same_sign ? cq : cq - 1;
      std::int64_t want_r = same_sign ? cr : cr + b;
      // The cast through unsigned reduces the wide quotient modulo 2^32: for kMin by 1,
      // -2147483649 becomes kMax. The remainder needs no such cast, because it never lies further
      // from zero than the divisor.
      EXPECT_EQ(q, static_cast<std::int32_t>(static_cast<std::uint32_t>(want_q))) << a << "," << b;
      EXPECT_EQ(r, want_r) << a << "," << b;
      // Unsigned arithmetic, because the product may wrap and signed overflow is undefined. For
      // kMin by 1, kMax * 1 + 1 is 2^31, which reads back as kMin.
      std::uint32_t back = static_cast<std::uint32_t>(q) * static_cast<std::uint32_t>(b) +
                           static_cast<std::uint32_t>(r);
      EXPECT_EQ(static_cast<std::int32_t>(back), a) << a << "," << b;
    }
  }
}

// A plain C++ cast of a double outside the 32-bit range is undefined, so the limits, the
// infinities and NaN each need a defined result. The rows with 2147483647.5 and -2147483648.9 lie
// past a limit only by their fraction and must still land on it.
TEST(MachineTruncateTest, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double d;
    std::int32_t want;
  } cases[] = {{7.9, 7},
               {-7.5, -7},
               {-0.5, 0},
               {2147483647.5, kMax},
               {1e10, kMax},
               {-2147483648.9, kMin},
               {-1e300, kMin},
               {std::numeric_limits<double>::infinity(), kMax},
               {-std::numeric_limits<double>::infinity(), kMin},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(truncate_real(c.d), c.want) << c.d;
}

class OperatorTest : public machine_test::MachineTablesTest {
 protected:
  void SetUp() override {
    MachineTablesTest::SetUp();
    a_ = free_name("a");
    b_ = free_name("b");
    f_ = free_name("f");
  }
  // An operand: an integer, a real (with a dot), a string (in quotes), or the name f.
  std::int32_t operand(Terms& t, const std::string& text) {
    if (text == "f") return t.fun(f_);
    // The quotes must be looked for before the letters below: "hello world" holds an e and would
    // otherwise be read as a real. Two quotes alone leave the empty string.
    if (text.front() == '"') return t.str(text.substr(1, text.size() - 2).c_str());
    // A dot is not required: the e catches exponents such as 1e10, and the n catches inf and nan,
    // which std::stod also reads.
    if (text.find_first_of(".en") != std::string::npos) return t.real(std::stod(text));
    return t.num(std::stoi(text));
  }
  // op first second, applied to a and b when select is set (to see a comparison's choice).
  std::string eval(std::int32_t op, const std::string& first, const std::string& second,
                   bool select = false) {
    Terms t;
    // An empty first text means a unary operator; operand itself needs at least one character.
    std::int32_t l = first.empty() ? kNoOperand : operand(t, first);
    std::int32_t r = operand(t, second);
    std::int32_t term = t.bop(op, l, r);
    // The arguments wait as pending while the operator runs. The true term then keeps a and the
    // false term keeps b.
    if (select) term = t.apply(term, {t.fun(a_), t.fun(b_)});
    Outcome outcome = normalize_and_show(t.image(term));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(outcome.status, MachineStatus::kNormalized);
    return outcome.term;
  }
  std::int32_t a_ = 0, b_ = 0, f_ = 0;
};

// Equal operands: a comparison off by one (> for >=, < for <=) would choose the other branch.
TEST_F(OperatorTest, EqualOperandsHoldOnlyForTheNonStrictComparisons) {
  struct Case {
    std::int32_t op;
    const char* want;  // a when the comparison holds, b when not
  } cases[] = {
      {OP_GT, "b"}, {OP_LT, "b"}, {OP_NE, "b"}, {OP_GE, "a"}, {OP_LE, "a"}, {OP_EQ, "a"},
  };
  // The pair 3 and 3.0 mixes the kinds: both sides are compared as doubles, which hold every
  // 32-bit integer exactly.
  const char* const equal_pairs[][2] = {{"7", "7"}, {"2.5", "2.5"}, {"3", "3.0"}, {"-1", "-1"}};
  for (const Case& c : cases) {
    for (const auto& pair : equal_pairs) {
      EXPECT_EQ(eval(c.op, pair[0], pair[1], true), c.want)
          << operator_facts(c.op).text << " " << pair[0] << " " << pair[1];
    }
  }
}

// Integer operators truncate real operands before they compute: -7.5 % 2 becomes -7 by 2, with
// remainder -1 + 2 = 1, and ~2.5 becomes ~2 = -3. Shifts take the count first and use it modulo
// 32, so a count of 33 shifts 1 to 2. A right shift keeps the sign: -8 by 1 is -4.
TEST_F(OperatorTest, ArithmeticOnIntegersAndReals) {
  struct Case {
    std::int32_t op;
    // An r at the end of want marks a real result, so 6 / 2 must give 3r and not the integer 3.
    const char *first, *second, *want;
  } cases[] = {
      {OP_ADD, "1", "2", "3"},    {OP_ADD, "1", "2.5", "3.5r"},  {OP_SUB, "5", "7", "-2"},
      {OP_MUL, "3", "4", "12"},   {OP_MUL, "1.5", "2", "3r"},    {OP_DIV, "7", "2", "3.5r"},
      {OP_DIV, "6", "2", "3r"},   {OP_QUOT, "7.9", "2", "3"},    {OP_REM, "-7.5", "2", "1"},
      {OP_QUOT, "-7", "2", "-4"}, {OP_REM, "7", "-2", "-1"},     {OP_SHL, "2", "1", "4"},
      {OP_SHL, "33", "1", "2"},   {OP_SHR, "1", "-8", "-4"},     {OP_SHR, "31", "-1", "-1"},
      {OP_OR, "12", "3", "15"},   {OP_AND, "12", "10", "8"},     {OP_NOT, "", "0", "-1"},
      {OP_NOT, "", "2.5", "-3"},  {OP_AND, "12.9", "10.2", "8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.op, c.first, c.second), c.want)
        << operator_facts(c.op).text << " " << c.first << " " << c.second;
  }
}

// Integer results wrap modulo 2^32, as 65536 * 65536 = 2^32 gives 0, while a real given to an
// integer operator saturates first: 1e10 becomes 2147483647, whose complement is -2147483648. The
// operator / works on reals even for two integers, so 1 / 0 is infinite and the sign of a zero
// divisor counts.
TEST_F(OperatorTest, IntegerOverflowWrapsAndRealsSaturate) {
  struct Case {
    std::int32_t op;
    const char *first, *second, *want;
  } cases[] = {
      {OP_ADD, "2147483647", "1", "-2147483648"},
      {OP_SUB, "-2147483648", "1", "2147483647"},
      {OP_MUL, "65536", "65536", "0"},
      {OP_MUL, "-2147483648", "-1", "-2147483648"},
      {OP_QUOT, "-2147483648", "-1", "-2147483648"},
      {OP_REM, "-2147483648", "-1", "0"},
      {OP_SHL, "31", "1", "-2147483648"},
      {OP_SHL, "1", "-2147483648", "0"},
      {OP_NOT, "", "1e10", "-2147483648"},
      {OP_AND, "-1e10", "-1", "-2147483648"},
      {OP_OR, "0", "1e300", "2147483647"},
      {OP_DIV, "1.0", "0.0", "infr"},
      {OP_DIV, "-1.0", "0.0", "-infr"},
      {OP_DIV, "1.0", "-0.0", "-infr"},
      {OP_DIV, "1", "0", "infr"},
      {OP_DIV, "0.0", "0.0", "nanr"},
      {OP_DIV, "0", "0", "nanr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.op, c.first, c.second), c.want)
        << operator_facts(c.op).text << " " << c.first << " " << c.second;
  }
}

// The NaNs are computed inside the term, so they reach their operators as values from earlier
// turns and not as literal nodes.
TEST_F(OperatorTest, NaNFromRealOperationsGoesOnQuietly) {
  Terms t;
  std::int32_t nan1 = t.bop(OP_DIV, t.real(0.0), t.real(0.0));
  std::int32_t nan2 = t.bop(OP_DIV, t.real(0.0), t.real(0.0));
  std::int32_t eq = t.apply(t.bop(OP_EQ, nan1, nan2), {t.fun(a_), t.fun(b_)});
  std::int32_t nan3 = t.bop(OP_DIV, t.real(0.0), t.real(0.0));
  // An and with -1 keeps every bit, so the result shows the truncated operand itself.
  std::int32_t truncated = t.bop(OP_AND, nan3, t.num(-1));
  Outcome r = normalize_and_show(t.image(t.apply(t.fun(f_), {eq, truncated})));
  EXPECT_EQ(r.term, "(f b 0)") << "NaN equals nothing, and truncates to 0";
}

TEST_F(OperatorTest, DivisionByZeroReportsOnStandardOutputAndGivesOne) {
  for (std::int32_t op : {OP_QUOT, OP_REM}) {
    for (const char* dividend : {"7", "-7", "0"}) {
      // Each division gets a capture of its own, begun before eval and ended before the result is
      // compared, so the notice must appear exactly once per division. The status check in eval
      // also holds here: a zero divisor does not abandon the run.
      testing::internal::CaptureStdout();
      std::string result = eval(op, dividend, "0");
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Generation \n");
      EXPECT_EQ(result, "1") << operator_facts(op).text << " " << dividend << " 0";
    }
  }
}

TEST_F(OperatorTest, ComparisonsSelectTheFirstOrSecondArgument) {
  struct Case {
    std::int32_t op;
    const char *first, *second, *want;
  } cases[] = {
      {OP_GT, "2", "1", "a"},   {OP_GT, "1", "2", "b"},   {OP_GE, "2", "2", "a"},
      {OP_EQ, "1", "1.0", "a"}, {OP_NE, "1", "1.0", "b"}, {OP_LE, "2.5", "2", "b"},
      {OP_LT, "-1", "0", "a"},  {OP_NE, "1", "2", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.op, c.first, c.second, true), c.want)
        << operator_facts(c.op).text << " " << c.first << " " << c.second;
  }
}

// The OP_STRSPAN and OP_STRBRK rows cut the same text at the first character found in the second
// operand: "hello" comes before the space and " world" starts at it. When no character is found,
// OP_STRBRK gives the empty string.
TEST_F(OperatorTest, StringOperators) {
  struct Case {
    std::int32_t op;
    const char *first, *second, *want;
    // Set only for the operators that answer with a truth term; a string or number result is
    // compared as it stands, without arguments.
    bool select;
  } cases[] = {
      {OP_STRLEN, "", "\"abc\"", "3", false},
      {OP_STRLEN, "", "\"\"", "0", false},
      {OP_STREQ, "\"ab\"", "\"ab\"", "a", true},
      {OP_STREQ, "\"ab\"", "\"abc\"", "b", true},
      {OP_STRLE, "\"a\"", "\"a\"", "a", true},
      {OP_STRLE, "\"b\"", "\"a\"", "b", true},
      {OP_STRLE, "\"a\"", "\"b\"", "a", true},
      {OP_STRSPAN, "\"hello world\"", "\" \"", "\"hello\"", false},
      {OP_STRBRK, "\"hello world\"", "\" \"", "\" world\"", false},
      {OP_STRBRK, "\"abc\"", "\"x\"", "\"\"", false},
      {OP_STRCAT, "\"ab\"", "\"cd\"", "\"abcd\"", false},
      {OP_STRCAT, "\"\"", "\"\"", "\"\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.op, c.first, c.second, c.select), c.want)
        << operator_facts(c.op).text << " " << c.first << " " << c.second;
  }
}

// The operator stays in the result as [op first second], with _ for the first operand a unary
// operator lacks. For + 1 "a", do_delta keeps 1 in an S_OPNUM frame, string_to_operator puts that
// frame back and outputs "a", and op_num then outputs 1 and joins the two. A comparison left this
// way chooses no branch.
TEST_F(OperatorTest, OperandsOfTheWrongKindStayInTheResult) {
  struct Case {
    std::int32_t op;
    const char *first, *second, *want;
  } cases[] = {
      {OP_ADD, "\"a\"", "1", "[+ \"a\" 1]"},
      {OP_ADD, "1", "\"a\"", "[+ 1 \"a\"]"},
      {OP_STRCAT, "1", "\"a\"", "[$+ 1 \"a\"]"},
      {OP_STRCAT, "\"a\"", "1", "[$+ \"a\" 1]"},
      {OP_STRLEN, "", "5", "[$ _ 5]"},
      {OP_NOT, "", "\"a\"", "[~ _ \"a\"]"},
      {OP_ADD, "f", "1", "[+ f 1]"},
      {OP_ADD, "1", "f", "[+ 1 f]"},
      {OP_STRCAT, "f", "\"a\"", "[$+ f \"a\"]"},
      {OP_STRCAT, "\"a\"", "f", "[$+ \"a\" f]"},
      {OP_NOT, "", "f", "[~ _ f]"},
      {OP_STRLEN, "", "f", "[$ _ f]"},
      {OP_GT, "1", "f", "[> 1 f]"},
      {OP_STREQ, "f", "f", "[$= f f]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.op, c.first, c.second), c.want)
        << operator_facts(c.op).text << " " << c.first << " " << c.second;
  }
}

// Operands that are themselves computed pass through the continuation rules. In $+ (+ 1 2) "x" the
// 3 meets an S_OPLEFT frame, which becomes S_OPNUM although the operator wants strings; the
// mismatch shows only when "x" arrives, and both values are then output. A number applied to an
// argument is unfolded by one: 3 applied to f is shown as (succ 2 f).
TEST_F(OperatorTest, ComputedOperandsReachTheirOperator) {
  struct Case {
    // Both the label in failure messages and the key that picks the term below, so it must match
    // its branch character for character. A new row needs a branch before the final else, which
    // builds the term of the last row.
    const char* what;
    const char* want;
  } cases[] = {
      {"+ (+ 1 2) f", "[+ 3 f]"},
      {"$+ ($+ \"a\" \"b\") 1", "[$+ \"ab\" 1]"},
      {"+ ($+ \"a\" \"b\") 1", "[+ \"ab\" 1]"},
      {"$+ (+ 1 2) \"x\"", "[$+ 3 \"x\"]"},
      {"(lmb: x . + x 1) 2", "3"},
      {"+ ((lmb: x . x) 2) 1", "3"},
      {"+ 1 (lmb: x . x)", "[+ 1 lmb1.v0.0]"},
      {"f (* 2 (+ 1 2))", "(f 6)"},
      {"(+ 1 2) f", "(succ 2 f)"},
      {"$ \"ab\" f", "(succ 1 f)"},
      {"$+ \"a\" ($+ \"b\" \"c\")", "\"abc\""},
  };
  for (const auto& c : cases) {
    Terms t;
    std::string what = c.what;
    std::int32_t term;
    if (what == "+ (+ 1 2) f") {
      term = t.bop(OP_ADD, t.bop(OP_ADD, t.num(1), t.num(2)), t.fun(f_));
    } else if (what == "$+ ($+ \"a\" \"b\") 1") {
      term = t.bop(OP_STRCAT, t.bop(OP_STRCAT, t.str("a"), t.str("b")), t.num(1));
    } else if (what == "+ ($+ \"a\" \"b\") 1") {
      term = t.bop(OP_ADD, t.bop(OP_STRCAT, t.str("a"), t.str("b")), t.num(1));
    } else if (what == "$+ (+ 1 2) \"x\"") {
      term = t.bop(OP_STRCAT, t.bop(OP_ADD, t.num(1), t.num(2)), t.str("x"));
    } else if (what == "(lmb: x . + x 1) 2") {
      term = t.app(t.lmb(1, t.bop(OP_ADD, t.bv(0, 0), t.num(1))), t.num(2));
    } else if (what == "+ ((lmb: x . x) 2) 1") {
      // The first operand is the value of an abstraction's body; pop_operator_frame drops an
      // S_MARK lying above the operator's frame, and cuts envs back, before it hands over the
      // value.
      term = t.bop(OP_ADD, t.app(t.lmb(1, t.bv(0, 0)), t.num(2)), t.num(1));
    } else if (what == "+ 1 (lmb: x . x)") {
      term = t.bop(OP_ADD, t.num(1), t.lmb(1, t.bv(0, 0)));
    } else if (what == "f (* 2 (+ 1 2))") {
      term = t.app(t.fun(f_), t.bop(OP_MUL, t.num(2), t.bop(OP_ADD, t.num(1), t.num(2))));
    } else if (what == "(+ 1 2) f") {
      term = t.app(t.bop(OP_ADD, t.num(1), t.num(2)), t.fun(f_));
    } else if (what == "$ \"ab\" f") {
      // The -1 takes the place of the first operand, which a unary operator does not have.
      term = t.app(t.bop(OP_STRLEN, -1, t.str("ab")), t.fun(f_));
    } else {
      // Here the second operand is the computed one: "a" waits in an S_OPSTR frame with a
      // reference of its own until "bc" arrives, and string_to_operator then joins them.
      term = t.bop(OP_STRCAT, t.str("a"), t.bop(OP_STRCAT, t.str("b"), t.str("c")));
    }
    Outcome r = normalize_and_show(t.image(term));
    EXPECT_EQ(r.term, c.want) << c.what;
  }
}

}  // namespace
}  // namespace mivo
