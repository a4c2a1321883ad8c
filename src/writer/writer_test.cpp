/*
 * Builds small and very large term graphs by hand and compares what write_exp sends to the output
 * channel with an exact expected string. The push helpers of the fixture return node numbers that
 * later helpers take as operands, so a term is built from its leaves upwards and its root comes
 * last. The finished stack becomes an image, write_exp walks it while the channel is redirected
 * into memory, and the image is freed once the text has been copied out. The name tables and the
 * node stack are set up anew for each test. The error cases damage an image or shorten a table,
 * then expect the process to exit with a message.
 */
#include "writer/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "testing/test_support.hpp"

namespace mivo {
namespace {

using test_support::heap_copy;

// The size counts the terminating NUL that c_str supplies: "abc" asks for 4 bytes, and an empty
// string still asks for 1.
char* string_block(const std::string& s) {
  char* payload = allocate_block(static_cast<std::uint32_t>(s.size() + 1));
  std::memcpy(payload, s.c_str(), s.size() + 1);
  return payload;
}

// Captures everything the channel prints while fn runs.
std::string capture(const std::function<void()>& fn) {
  // open_memstream keeps updating these two variables through their addresses, so they must
  // outlive the stream; their values can be relied on only after a flush or close.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  {
    // The inner scope ends the redirection before the stream is closed, so the channel is not left
    // pointing at a closed stream.
    ChannelRedirect into(stream, nullptr);
    fn();
  }
  // Closing flushes the stream and settles data and size, so it has to come before the string is
  // made from them. The buffer belongs to the caller from then on, hence the free after the copy.
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

// Builds terms node by node, the way the parsers do, and prints them.
class WriterTest : public ::testing::Test {
 public:
  void SetUp() override {
    reset_tables();
    // The order is part of the setup: numbers follow it from 0, so true is 0 and succ is 2, and
    // cons and nil must land on kConstrCons and kConstrNil, which the list helpers use.
    for (const char* name : {"true", "false", "succ", "zero", "succ-", "cons", "nil"}) {
      insert_constr(&constrtable, heap_copy(name));
    }
    // f, g and h get the function numbers 0, 1 and 2; tests that index a function table directly
    // depend on this.
    for (const char* name : {"f", "g", "h"}) insert_funct(&functtable, heap_copy(name));
    init_node_stack(&ns, kNodesPerBlock);
  }
  void TearDown() override {
    drop_node_stack(&ns);
    reset_tables();
  }

  // The name must be one that SetUp inserted, since the result of the search is used without a
  // check.
  std::int32_t fun(const char* name) {
    return push_fun_node(&ns, search_funct_name(&functtable, name).number);
  }
  std::int32_t con(std::int32_t c) { return push_con_node(&ns, c); }
  std::int32_t app(std::int32_t f, std::int32_t a) { return push_app_node(&ns, f, a); }
  // Two arguments are two nested applications: app(f, a, b) is ((f a) b), with the first argument
  // on the inner node.
  std::int32_t app(std::int32_t f, std::int32_t a, std::int32_t b) { return app(app(f, a), b); }
  // n is the number of variables the abstraction binds. A negative n binds as many as its absolute
  // value and changes the printed keyword to "#lmb:".
  std::int32_t lmb(std::int32_t n, std::int32_t body) { return push_lmb_node(&ns, n, body); }
  // distance counts enclosing abstractions outwards, with 0 for the nearest, and position picks a
  // variable within that one. Applications in between do not count.
  std::int32_t bv(std::int32_t distance, std::int32_t position) {
    return push_bv_node(&ns, distance, position);
  }
  std::int32_t num(std::int32_t v) { return push_int_node(&ns, v); }
  std::int32_t real(double v) { return push_real_node(&ns, v); }
  std::int32_t str(const std::string& s) { return push_str_node(&ns, string_block(s)); }
  // Operands left out are marked kNoOperand, which gives a partly applied operator. Unary
  // operators take their operand as b, with -1 passed for a.
  std::int32_t bop(std::int32_t op, std::int32_t a = kNoOperand, std::int32_t b = kNoOperand) {
    return push_bop_node(&ns, op, a, b);
  }
  // Works from the last element back, because each cons needs its tail to exist already: {1, 2}
  // with nil becomes cons 1 (cons 2 nil). With no elements the tail itself is returned.
  std::int32_t list(const std::vector<std::int32_t>& elements, std::int32_t tail) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
      tail = app(con(kConstrCons), *it, tail);
    }
    return tail;
  }
  std::int32_t nil() { return con(kConstrNil); }

  // The stack's number for the root is kept as the image's root. The caller owns the nodes and
  // must hand the image to free_image.
  Image build(std::int32_t root) {
    Image image{root, 0, nullptr};
    image.count = build_image(&ns, &image.nodes);
    return image;
  }
  // The image has to live until capture returns, as write_exp reads it inside the lambda; the text
  // is a separate copy, so the image can be freed before returning.
  std::string print(std::int32_t root, std::int32_t omit = 0) {
    Image image = build(root);
    std::string text =
        capture([&] { write_exp(image_root(&image), &constrtable, &functtable, omit); });
    free_image(&image);
    return text;
  }

  // Holds the nodes behind the numbers the helpers return. Those numbers mean something only for
  // this stack, so they cannot be carried from one test to another.
  NodeStack ns;
};

// One row of a table of printed forms: a recipe for a term and the exact text it must give.
struct PrintCase {
  const char* what;
  // A function and not a node number, so the term is built when the row is checked. It receives a
  // WriterTest&, which is why the helpers are public: a derived test class could not reach
  // protected members through a reference to the base.
  std::function<std::int32_t(WriterTest&)> build;
  const char* expected;
  std::int32_t omit = 0;
};

class WriterPrintedForms : public WriterTest {
 protected:
  // Uses EXPECT_EQ, so a failing row is reported under its description and the remaining rows
  // still run.
  void check(const std::vector<PrintCase>& cases) {
    for (const PrintCase& c : cases) {
      EXPECT_EQ(print(c.build(*this), c.omit), c.expected) << c.what;
    }
  }
};

// A variable's number is the count of variables bound by the abstractions outside its own, plus
// its position. In lmb(2, lmb(1, bv(1, 0))) the outer one takes x0 and x1, the inner one x2, and
// distance 1, position 0 leads back to x0. The count falls back when an abstraction ends, so
// siblings reuse numbers, and a header that is omitted still counts: the abstraction inside it
// starts at x1.
TEST_F(WriterPrintedForms, ConstantsAndAbstractions) {
  using T = WriterTest;
  check({
      {"constructor alone", [](T& t) { return t.con(kConstrTrue); }, "true"},
      {"function alone", [](T& t) { return t.fun("g"); }, "g"},
      {"integer", [](T& t) { return t.num(42); }, "42"},
      {"negative integer", [](T& t) { return t.num(-5); }, "-5"},
      {"smallest integer", [](T& t) { return t.num(std::numeric_limits<std::int32_t>::min()); },
       "-2147483648"},
      {"string alone", [](T& t) { return t.str("abc"); }, "\"abc\""},
      {"empty string", [](T& t) { return t.str(""); }, "\"\""},
      {"two variables, first returned", [](T& t) { return t.lmb(2, t.bv(0, 0)); },
       "lmb: x0 x1 . x0"},
      {"nested abstraction numbers on", [](T& t) { return t.lmb(2, t.lmb(1, t.bv(1, 0))); },
       "lmb: x0 x1 . lmb: x2 . x0"},
      {"siblings reuse numbers",
       [](T& t) { return t.lmb(1, t.app(t.fun("f"), t.lmb(1, t.bv(0, 0)), t.lmb(1, t.bv(0, 0)))); },
       "lmb: x0 . f (lmb: x1 . x1) (lmb: x1 . x1)"},
      {"negative count prints #lmb:", [](T& t) { return t.lmb(-2, t.bv(0, 1)); },
       "#lmb: x0 x1 . x1"},
      {"omit header keeps numbering",
       [](T& t) { return t.lmb(2, t.app(t.fun("f"), t.bv(0, 1), t.bv(0, 0))); }, "f x1 x0",
       kWriteOmitHeader},
      {"omit header only for the first abstraction",
       [](T& t) { return t.lmb(1, t.lmb(1, t.app(t.bv(1, 0), t.bv(0, 0)))); }, "lmb: x1 . x0 x1",
       kWriteOmitHeader},
      {"omit without abstraction prints all", [](T& t) { return t.app(t.fun("f"), t.num(1)); },
       "f 1", kWriteOmitHeader},
      {"abstraction as argument at the top",
       [](T& t) { return t.app(t.fun("f"), t.lmb(1, t.bv(0, 0))); }, "f (lmb: x0 . x0)"},
      {"abstraction applied to an argument",
       [](T& t) { return t.app(t.lmb(1, t.bv(0, 0)), t.fun("g")); }, "(lmb: x0 . x0) g"},
      {"abstraction applied as an argument",
       [](T& t) { return t.app(t.fun("f"), t.app(t.lmb(1, t.bv(0, 0)), t.num(2))); },
       "f ((lmb: x0 . x0) 2)"},
      {"abstraction as body after a head item",
       [](T& t) { return t.lmb(1, t.app(t.bv(0, 0), t.lmb(1, t.bv(1, 0)))); },
       "lmb: x0 . x0 (lmb: x1 . x0)"},
      {"nested applications",
       [](T& t) { return t.lmb(2, t.app(t.fun("f"), t.app(t.fun("g"), t.bv(0, 0)), t.bv(0, 1))); },
       "lmb: x0 x1 . f (g x0) x1"},
      {"application in function position is flattened",
       [](T& t) { return t.app(t.app(t.fun("f"), t.num(1)), t.num(2)); }, "f 1 2"},
      {"variable applied to a variable",
       [](T& t) { return t.lmb(1, t.app(t.bv(0, 0), t.bv(0, 0))); }, "lmb: x0 . x0 x0"},
  });
}

// A cons with both arguments prints in brackets, and a chain of them shares one pair. The chain's
// end is dropped if it is nil and otherwise follows a bar. Brackets already delimit an argument,
// so a list needs no parentheses there unless it is itself applied to something. A cons with fewer
// than two arguments prints by name, like other constructors.
TEST_F(WriterPrintedForms, Lists) {
  using T = WriterTest;
  check({
      {"list ending in nil",
       [](T& t) {
         return t.list({t.num(1), t.num(2), t.num(3)}, t.nil());
       },
       "[ 1, 2, 3 ]"},
      {"list ending in a variable", [](T& t) { return t.lmb(1, t.list({t.num(1)}, t.bv(0, 0))); },
       "lmb: x0 . [ 1 | x0 ]"},
      {"list ending in an application",
       [](T& t) {
         // The tail is a compound term yet gets no parentheses, since the bar and the closing
         // bracket delimit it.
         return t.list({t.num(1), t.num(2)}, t.app(t.fun("f"), t.num(3)));
       },
       "[ 1, 2 | f 3 ]"},
      {"list as an argument", [](T& t) { return t.app(t.fun("f"), t.list({t.num(1)}, t.nil())); },
       "f [ 1 ]"},
      {"two lists as arguments",
       [](T& t) {
         return t.app(t.fun("f"), t.list({t.num(1)}, t.nil()), t.list({t.num(2)}, t.nil()));
       },
       "f [ 1 ] [ 2 ]"},
      {"list applied to a further argument, as an argument",
       [](T& t) {
         // Here the cons has three arguments in all: the element, the tail and x0. The first two
         // form the brackets and the third follows them, so the whole needs parentheses as an
         // argument of g.
         return t.lmb(1, t.app(t.fun("g"), t.app(t.list({t.num(1)}, t.nil()), t.bv(0, 0))));
       },
       "lmb: x0 . g ([ 1 ] x0)"},
      {"list applied at the top", [](T& t) { return t.app(t.list({t.num(1)}, t.nil()), t.num(2)); },
       "[ 1 ] 2"},
      {"nested list", [](T& t) { return t.list({t.list({t.num(1)}, t.nil())}, t.nil()); },
       "[ [ 1 ] ]"},
      {"nested lists, several elements",
       [](T& t) {
         // The middle element is an empty list, which is just the nil constructor and prints as
         // "nil", not as empty brackets.
         return t.list({t.list({t.num(1), t.num(2)}, t.nil()), t.list({}, t.nil()),
                        t.list({t.num(3)}, t.fun("f"))},
                       t.nil());
       },
       "[ [ 1, 2 ], nil, [ 3 | f ] ]"},
      {"elements are not parenthesised",
       [](T& t) {
         // Commas delimit elements, so an application, an abstraction and an operator with
         // operands all stand bare here, though each would be parenthesised as an argument.
         return t.list(
             {t.app(t.fun("f"), t.num(1)), t.lmb(1, t.bv(0, 0)), t.bop(OP_ADD, t.num(1), t.num(2))},
             t.nil());
       },
       "[ f 1, lmb: x0 . x0, + 1 2 ]"},
      {"abstraction as a tail", [](T& t) { return t.list({t.num(1)}, t.lmb(1, t.bv(0, 0))); },
       "[ 1 | lmb: x0 . x0 ]"},
      {"list as the tail's head applied",
       [](T& t) { return t.list({t.num(1)}, t.app(t.list({t.num(2)}, t.fun("g")), t.num(3))); },
       "[ 1 | [ 2 | g ] 3 ]"},
      {"cons alone", [](T& t) { return t.con(kConstrCons); }, "cons"},
      {"cons with one argument",
       [](T& t) { return t.lmb(1, t.app(t.con(kConstrCons), t.bv(0, 0))); }, "lmb: x0 . cons x0"},
      {"cons with one argument as argument",
       [](T& t) { return t.lmb(1, t.app(t.fun("f"), t.app(t.con(kConstrCons), t.bv(0, 0)))); },
       "lmb: x0 . f (cons x0)"},
      {"cons with one argument as tail",
       [](T& t) { return t.lmb(1, t.list({t.num(1)}, t.app(t.con(kConstrCons), t.bv(0, 0)))); },
       "lmb: x0 . [ 1 | cons x0 ]"},
      {"cons as an argument", [](T& t) { return t.app(t.fun("f"), t.con(kConstrCons)); }, "f cons"},
      {"nil alone", [](T& t) { return t.nil(); }, "nil"},
      {"list of strings and reals",
       [](T& t) {
         return t.list({t.str("a"), t.real(2.0)}, t.nil());
       },
       "[ \"a\", 2.0 ]"},
  });
}

// An operator node carries up to two operands itself, while further arguments come from
// application nodes around it. Both ways print alike: bop(OP_ADD, 1, 2) and bop(OP_ADD, 1) applied
// to 2 both give "+ 1 2". As an argument an operator is parenthesised if it has an operand or is
// applied, and stands bare otherwise.
TEST_F(WriterPrintedForms, Operators) {
  using T = WriterTest;
  check({
      {"operator with two operands", [](T& t) { return t.bop(OP_ADD, t.num(1), t.num(2)); },
       "+ 1 2"},
      {"the same as an argument",
       [](T& t) { return t.app(t.fun("f"), t.bop(OP_ADD, t.num(1), t.num(2))); }, "f (+ 1 2)"},
      {"operator without operands as an argument",
       [](T& t) { return t.app(t.fun("f"), t.bop(OP_ADD)); }, "f +"},
      {"operator alone", [](T& t) { return t.bop(OP_MUL); }, "*"},
      {"operator with one of two operands", [](T& t) { return t.bop(OP_SUB, t.num(1)); }, "- 1"},
      {"unary operator keeps its operand on the right",
       [](T& t) { return t.bop(OP_NOT, -1, t.num(3)); }, "~ 3"},
      {"unary operator as an argument",
       [](T& t) { return t.app(t.fun("f"), t.bop(OP_STRLEN, -1, t.str("ab"))); }, "f ($ \"ab\")"},
      {"unary operator without operand as an argument",
       [](T& t) { return t.app(t.fun("f"), t.bop(OP_NOT)); }, "f ~"},
      {"compound operands are parenthesised",
       [](T& t) {
         return t.bop(OP_ADD, t.app(t.fun("f"), t.num(1)), t.bop(OP_MUL, t.num(2), t.num(3)));
       },
       "+ (f 1) (* 2 3)"},
      {"operator applied to an argument",
       [](T& t) { return t.app(t.bop(OP_ADD, t.num(1)), t.num(2)); }, "+ 1 2"},
      {"operator as function part of an argument",
       [](T& t) { return t.app(t.fun("f"), t.app(t.bop(OP_ADD), t.num(2))); }, "f (+ 2)"},
      {"operator as a list tail", [](T& t) { return t.list({t.num(1)}, t.bop(OP_ADD)); },
       "[ 1 | + ]"},
      {"abstraction as an operand",
       [](T& t) { return t.bop(OP_EQ, t.lmb(1, t.bv(0, 0)), t.num(1)); }, "= (lmb: x0 . x0) 1"},
      {"code 11 prints !=", [](T& t) { return t.bop(OP_NE, t.num(1), t.num(2)); }, "!= 1 2"},
      {"code 4 prints one backslash", [](T& t) { return t.bop(OP_QUOT, t.num(7), t.num(2)); },
       "\\ 7 2"},
  });
}

TEST_F(WriterTest, EveryOperatorText) {
  // Indexed by operator code, so the order must follow the codes; the assertion below catches a
  // differing count but not a swapped pair.
  const char* texts[] = {"+",  "-",  "*", "/", "\\", "%", ">",  ">=", "=",  "<=",  "<", "!=",
                         "<<", ">>", "&", "!", "~",  "$", "$=", "$<", "$%", "$\\", "$+"};
  static_assert(std::size(texts) == kOperatorCount);
  // Each operator is printed without operands as an argument of f, so its text appears without
  // parentheses.
  for (std::int32_t op = 0; op < kOperatorCount; ++op) {
    EXPECT_EQ(print(app(fun("f"), bop(op))), std::string("f ") + texts[op]) << op;
  }
}

TEST_F(WriterTest, Reals) {
  struct RealCase {
    double value;
    const char* expected;
  };
  // The expected texts are those of 15 significant digits, with ".0" added when there is neither a
  // point nor an exponent. Thus 1e14 is written out and gets ".0", while 1e15 switches to "1e+15",
  // and 123456789012345678 is rounded. Infinities and NaNs get the ".0" too; this is the form
  // without kWriteForFile.
  const RealCase cases[] = {
      {2.0, "2.0"},
      {3.0, "3.0"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {1e20, "1e+20"},
      {1e100, "1e+100"},
      {1e-7, "1e-07"},
      {123456789012345678.0, "1.23456789012346e+17"},
      {100000000000000.0, "100000000000000.0"},
      {1e15, "1e+15"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::infinity(), "inf.0"},
      {-std::numeric_limits<double>::infinity(), "-inf.0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan.0"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan.0"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(print(real(c.value)), c.expected) << c.expected;
  // A negative real as an argument takes no parentheses.
  EXPECT_EQ(print(app(fun("f"), real(2.0), real(-1.5))), "f 2.0 -1.5");
}

TEST_F(WriterTest, StringsPrintAsTheyAreOrAsFileLiterals) {
  // The value holds four quotes. Printed plainly they stay as they are between the two delimiters;
  // for a file they become eight, which makes ten quotes in the whole output.
  const std::string quoted = "say \"hi\" \"\"";
  EXPECT_EQ(print(str(quoted)), "\"say \"hi\" \"\"\"");
  EXPECT_EQ(print(str(quoted), kWriteForFile), "\"say \"\"hi\"\" \"\"\"\"\"");
  EXPECT_EQ(print(str("\""), kWriteForFile), "\"\"\"\"");
  EXPECT_EQ(print(str("plain"), kWriteForFile), "\"plain\"");
  // The two omit bits work together; with no abstraction in the term, the header bit changes
  // nothing.
  EXPECT_EQ(print(app(fun("f"), str("a\"b")), kWriteForFile | kWriteOmitHeader), "f \"a\"\"b\"");
}

TEST_F(WriterTest, LongStringsPassTheBufferInOrder) {
  // Quotes stand at index 0 and at each multiple of 997, 201 of them, so the doubled form has
  // 200201 characters. The argument 1 after the string shows that later text does not overtake it.
  std::string big(200000, 'a');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = '"';
  std::string doubled;
  for (char c : big) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  EXPECT_EQ(print(app(fun("f"), str(big), num(1))), "f \"" + big + "\" 1");
  EXPECT_EQ(print(app(fun("f"), str(big), num(1)), kWriteForFile), "f \"" + doubled + "\" 1");
}

TEST_F(WriterTest, DeepNestingOfAbstractions) {
  // The abstractions bind 5001 variables, because the innermost has two and the others one.
  // Distance kDepth - 1 therefore reaches x0, and position 1 of the innermost is x5000.
  constexpr std::int32_t kDepth = 5000;
  // The innermost body applies the outermost variable to the innermost one.
  std::int32_t body = app(bv(kDepth - 1, 0), bv(0, 1));
  // The loop wraps from the inside out, so i == 0 is the innermost abstraction.
  for (std::int32_t i = 0; i < kDepth; ++i) body = lmb(i == 0 ? 2 : 1, body);
  std::string expected;
  for (std::int32_t i = 0; i < kDepth - 1; ++i) expected += "lmb: x" + std::to_string(i) + " . ";
  expected += "lmb: x" + std::to_string(kDepth - 1) + " x" + std::to_string(kDepth) + " . ";
  expected += "x0 x" + std::to_string(kDepth);
  EXPECT_EQ(print(body), expected);
}

TEST_F(WriterTest, DeepNestingOfArgumentAbstractions) {
  // f (lmb: x0 . f (lmb: x1 . ... x0 ...)) closes every parenthesis and level it opened.
  constexpr std::int32_t kDepth = 3000;
  // The variable lies under all kDepth abstractions once the loop is done, so this distance names
  // the outermost one, x0.
  std::int32_t term = bv(kDepth - 1, 0);
  for (std::int32_t i = 0; i < kDepth; ++i) term = app(fun("f"), lmb(1, term));
  std::string expected;
  for (std::int32_t i = 0; i < kDepth; ++i) expected += "f (lmb: x" + std::to_string(i) + " . ";
  expected += "x0" + std::string(kDepth, ')');
  EXPECT_EQ(print(term), expected);
}

TEST_F(WriterTest, LongApplicationSpine) {
  // The applications nest on the function side: f lies a million nodes below the root but is
  // printed first. A writer that called itself for each node would need a stack frame for each of
  // them.
  constexpr std::int32_t kLength = 1000000;
  std::int32_t term = fun("f");
  for (std::int32_t i = 0; i < kLength; ++i) term = app(term, num(i % 10));
  std::string expected = "f";
  // One character for f, then a space and a digit for each argument.
  expected.reserve(2 * kLength + 1);
  for (std::int32_t i = 0; i < kLength; ++i) {
    expected += ' ';
    expected += static_cast<char>('0' + i % 10);
  }
  EXPECT_EQ(print(term), expected);
}

TEST_F(WriterTest, DeepArgumentNestingAndLongList) {
  constexpr std::int32_t kDepth = 200000;
  std::int32_t term = num(0);
  for (std::int32_t i = 0; i < kDepth; ++i) term = app(fun("g"), term);
  std::string expected;
  // The outermost application is not an argument and has no parentheses, so kDepth applications
  // give kDepth - 1 pairs.
  for (std::int32_t i = 0; i < kDepth - 1; ++i) expected += "g (";
  expected += "g 0" + std::string(kDepth - 1, ')');
  // The peak checked next is that of the latest write_exp, so it has to be read before anything
  // else is printed.
  EXPECT_EQ(print(term), expected);
  // The ")" due at each level are one pending entry, not one a level.
  EXPECT_EQ(last_write_peak_blocks(), 1);

  std::vector<std::int32_t> elements;
  for (std::int32_t i = 0; i < kDepth; ++i) elements.push_back(num(i % 10));
  // The nesting is now in the tail of each cons, which must come out as one flat pair of brackets
  // with 200000 elements.
  std::int32_t l = list(elements, nil());
  std::string listed = "[ ";
  for (std::int32_t i = 0; i < kDepth; ++i) {
    if (i != 0) listed += ", ";
    listed += static_cast<char>('0' + i % 10);
  }
  listed += " ]";
  EXPECT_EQ(print(l), listed);
}

// Pending ")" and level exits come in runs, one entry with a count: a run is broken by an entry
// of another kind and resumed after it, and a list standing as an argument takes back one ")"
// of the run it lies in.
TEST_F(WriterPrintedForms, RunsOfClosingEntries) {
  check({
      {"a list at the bottom of a run of parentheses",
       [](WriterTest& t) {
         // The list adds no parenthesis of its own: three applications of g give two pairs, and
         // both close after the bracket.
         std::int32_t l = t.list({t.num(1), t.num(2)}, t.nil());
         return t.app(t.fun("g"), t.app(t.fun("g"), t.app(t.fun("g"), l)));
       },
       "g (g (g [ 1, 2 ]))"},
      {"a list as the first of two arguments inside a run",
       [](WriterTest& t) {
         // The list is followed by another argument, so the closing parentheses around it must
         // wait until 3 is printed.
         std::int32_t l = t.list({t.num(1)}, t.nil());
         return t.app(t.fun("g"), t.app(t.fun("g"), t.app(t.fun("f"), l, t.num(3))));
       },
       "g (g (f [ 1 ] 3))"},
      {"abstractions and applications as arguments, alternating",
       [](WriterTest& t) {
         // Distance 1 from inside this abstraction reaches the outer one, hence x0 beside its own
         // x1. After x1 the inner level ends, two parentheses close, the outer level ends and the
         // last one closes.
         std::int32_t inner = t.lmb(1, t.app(t.fun("g"), t.bv(1, 0), t.bv(0, 0)));
         return t.app(t.fun("f"), t.lmb(1, t.app(t.fun("f"), t.app(t.fun("g"), inner))));
       },
       "f (lmb: x0 . f (g (lmb: x1 . g x0 x1)))"},
      {"a run of list ends inside a run of parentheses",
       [](WriterTest& t) {
         // The element g 1 is an application but stands bare between brackets; both list ends then
         // come before the parentheses of the outer applications.
         std::int32_t inner = t.list({t.app(t.fun("g"), t.num(1))}, t.nil());
         std::int32_t outer = t.list({inner}, t.nil());
         return t.app(t.fun("g"), t.app(t.fun("g"), outer));
       },
       "g (g [ [ g 1 ] ])"},
  });
}

TEST_F(WriterTest, DeepRunsBrokenByALevelExitTakeOneBlock) {
  // g (g (... (lmb: x0 . g (g (... x0))))): two runs of ")" with a level exit between them.
  constexpr std::int32_t kDepth = 10000;
  // Distance 0 stays right through all the wrapping, since the kDepth applications of g around the
  // variable are not abstractions.
  std::int32_t term = bv(0, 0);
  for (std::int32_t i = 0; i < kDepth; ++i) term = app(fun("g"), term);
  term = lmb(1, term);
  for (std::int32_t i = 0; i < kDepth; ++i) term = app(fun("g"), term);
  std::string chain = "g ";
  for (std::int32_t i = 1; i < kDepth; ++i) chain += "(g ";
  // Each chain of g opens kDepth - 1 parentheses and the abstraction one more, which makes 2 *
  // kDepth - 1, or 19999, to close after x0.
  std::string expected = chain + "(lmb: x0 . " + chain + "x0" + std::string(2 * kDepth - 1, ')');
  EXPECT_EQ(print(term), expected);
  EXPECT_EQ(last_write_peak_blocks(), 1);
}

TEST_F(WriterTest, OutputReachesBothStreams) {
  Image image = build(app(fun("f"), num(1)));
  char* log_data = nullptr;
  std::size_t log_size = 0;
  std::FILE* log = open_memstream(&log_data, &log_size);
  std::string text = capture([&] {
    // The log is set inside the captured function because capture starts its redirection with a
    // null second stream.
    channel_log = log;
    // The marks on both sides go through channel_printf, so the text of write_exp must reach each
    // stream between them and not late from a buffer.
    channel_printf("<");
    write_exp(image_root(&image), &constrtable, &functtable, 0);
    channel_printf(">");
    // Cleared before the log is closed below, so that later output is not sent to a closed stream.
    channel_log = nullptr;
  });
  std::fclose(log);
  EXPECT_EQ(text, "<f 1>");
  EXPECT_EQ(std::string(log_data, log_size), "<f 1>");
  std::free(log_data);
  free_image(&image);
}

// The names come from the tables handed in, not from the global ones: a second pair of
// tables, numbered alike, prints its own names.
TEST_F(WriterTest, NamesComeFromTheTablesHandedIn) {
  Image image = build(app(fun("g"), con(2), app(fun("h"), con(0))));
  // Copying the table copies its entries as well, so the new names below leave the global table as
  // it was; the last check of this test relies on that.
  auto local_constrs = std::make_unique<ConstrTable>(constrtable);
  // The name field is a plain char*, so a literal needs the cast. A literal must be neither
  // written to nor freed, and these local tables are used for reading names only.
  local_constrs->entries[0].name = const_cast<char*>("yes");
  local_constrs->entries[2].name = const_cast<char*>("next");
  // A function table holds a pointer to its entries, so a copy of the struct would share them with
  // the global table. The entries are copied into a vector, which must outlive local_functs.
  std::vector<FunctEntry> local_entries(functtable.entries, functtable.entries + functtable.count);
  local_entries[1].name = const_cast<char*>("second");
  local_entries[2].name = const_cast<char*>("third");
  FunctTable local_functs{functtable.count, functtable.count, local_entries.data()};
  EXPECT_EQ(capture([&] { write_exp(image_root(&image), local_constrs.get(), &local_functs, 0); }),
            "second next (third yes)");
  EXPECT_EQ(capture([&] { write_exp(image_root(&image), &constrtable, &functtable, 0); }),
            "g succ (h true)");
  free_image(&image);
}

using WriterDeathTest = WriterTest;

// The failing item comes after what was printed before it, which is flushed first.
TEST_F(WriterDeathTest, BadNodeKind) {
  Image image = build(app(fun("f"), num(1)));
  for (std::int32_t i = 0; i < image.count; ++i) {
    // Changing the finished image gives the writer a kind it must reject. The argument 1 is the
    // node hit, so f has been handled by then.
    if (image.nodes[i].kind == NUM) image.nodes[i].kind = 5;
  }
  // The statement runs in a child process, so pointing the channel at stderr does not affect this
  // one. stderr is also what the pattern is matched against; "fError" shows that not even the
  // space before the argument was printed.
  EXPECT_EXIT(
      {
        channel_primary = stderr;
        write_exp(image_root(&image), &constrtable, &functtable, 0);
      },
      ::testing::ExitedWithCode(1), "^fError: node writing!\n$");
  free_image(&image);
}

TEST_F(WriterDeathTest, BadOperatorCode) {
  Image image = build(app(fun("g"), bop(OP_ADD, num(1))));
  for (std::int32_t i = 0; i < image.count; ++i) {
    // kOperatorCount is the first number past the valid codes 0 to kOperatorCount - 1. The code is
    // checked before the space and the opening parenthesis are printed, as the expected "gError"
    // shows.
    if (image.nodes[i].kind == BOP) image.nodes[i].op = kOperatorCount;
  }
  EXPECT_EXIT(
      {
        channel_primary = stderr;
        write_exp(image_root(&image), &constrtable, &functtable, 0);
      },
      ::testing::ExitedWithCode(1), "^gError: operator writing!\n$");
  free_image(&image);
}

// The function number is checked against the table handed in: past its end is an error even
// where the global table has that entry.
TEST_F(WriterDeathTest, FunctionPastTheTableHandedIn) {
  Image image = build(app(fun("f"), fun("g")));
  // The table claims one entry and shares the global array, so f, number 0, still prints, while g,
  // number 1, is past the end although its entry exists in memory.
  FunctTable first_only{1, 1, functtable.entries};
  EXPECT_EXIT(
      {
        channel_primary = stderr;
        write_exp(image_root(&image), &constrtable, &first_only, 0);
      },
      ::testing::ExitedWithCode(1), "^fError: node writing!\n$");
  free_image(&image);
}

}  // namespace
}  // namespace mivo
