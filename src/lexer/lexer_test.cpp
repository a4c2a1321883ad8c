/*
 * Checks how statement texts are cut into tokens and classified, how numbers are valued, and how
 * the buffer is cut and mended in place. Most checks go through a helper that runs the lexer over
 * a private writable copy until the end token, then compare the collected classes and texts.
 * Others drive a token by hand to look at its fields between steps. In both, the buffer must
 * outlive the token, which points into it, and the flags must be set before the first advance.
 */
#include "lexer/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/string_block.hpp"

namespace mivo {
namespace {

// The text is a copy because the next advance moves the token and overwrites its closing NUL.
struct Lexed {
  std::int32_t type;
  std::string text;
};

// Cuts a whole text into tokens (the classes and texts), up to and including TK_END.
std::vector<Lexed> lex(std::string text, bool dot = false) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  Token tok;
  // init_token leaves flags alone, so an unset value here would make "." handling unpredictable.
  tok.flags = dot ? TF_DOT : 0;
  init_token(&tok, buffer.data());
  std::vector<Lexed> out;
  // The bound ends the loop if TK_END never comes; a text of 100 or more tokens before its end
  // would come back without TK_END.
  for (int guard = 0; guard < 100; ++guard) {
    next_token(&tok);
    // A separator has an empty text, so its character is taken from save; for TK_END this gives a
    // string of one NUL, not an empty one.
    out.push_back({tok.type, tok.len == 0 ? std::string(1, tok.save) : std::string(tok.text)});
    if (tok.type == TK_END) break;
  }
  return out;
}

std::vector<std::int32_t> types(const std::string& text, bool dot = false) {
  std::vector<std::int32_t> out;
  for (const Lexed& t : lex(text, dot)) out.push_back(t.type);
  return out;
}

TEST(Lexer, TokenClassesTable) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> types;
  };
  // Keywords need the ":" directly after them, so "lmb :" is a name and a colon. Words of one or
  // two characters never become commands, hence "@x" is a name. "+" does not separate, so "3+4" is
  // one word.
  const Case cases[] = {
      {"a := b;", {TK_NAME, TK_COLONEQ, TK_NAME, TK_SEMI, TK_END}},
      {"a:=b", {TK_NAME, TK_COLONEQ, TK_NAME, TK_END}},
      {"a : b", {TK_NAME, TK_COLON, TK_NAME, TK_END}},
      {"T :# {", {TK_NAME, TK_COLONHASH, TK_LBRACE, TK_END}},
      {"( ) [ | ] , } \"",
       {TK_LPAREN, TK_RPAREN, TK_LBRACKET, TK_BAR, TK_RBRACKET, TK_COMMA, TK_RBRACE, TK_QUOTE,
        TK_END}},
      {"lmb: #lmb: #DEF:", {TK_LMB, TK_HASHLMB, TK_HASHDEF, TK_END}},
      {"lmb :", {TK_NAME, TK_COLON, TK_END}},
      {"xlmb:", {TK_NAME, TK_COLON, TK_END}},
      {"lmb x", {TK_NAME, TK_NAME, TK_END}},
      {"@env @ @x @lambda", {TK_COMMAND, TK_NAME, TK_NAME, TK_COMMAND, TK_END}},
      {"3+4", {TK_NAME, TK_END}},
      {"3 + 4", {TK_INT, TK_OP, TK_INT, TK_END}},
      {"<> != $+ == && ^ ?", {TK_OP, TK_NAME, TK_OP, TK_NAME, TK_NAME, TK_NAME, TK_NAME, TK_END}},
      {".", {TK_DOT, TK_END}},
      {"", {TK_END}},
      {" \t\n\r ", {TK_END}},
  };
  for (const Case& c : cases) EXPECT_EQ(types(c.text), c.types) << c.text;
}

TEST(Lexer, DotSeparatesOnlyInsideAnAbstractionHeader) {
  auto plain = lex("lmb:x.y");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].text, "lmb:");
  EXPECT_EQ(plain[1].type, TK_NAME);
  EXPECT_EQ(plain[1].text, "x.y");
  EXPECT_EQ(types("x.y", true), (std::vector<std::int32_t>{TK_NAME, TK_DOT, TK_NAME, TK_END}));
}

TEST(Lexer, OperatorCodes) {
  // Only words of at most two characters are looked up as operators and the first match wins, so a
  // longer or repeated spelling in the table would fail here.
  for (std::int32_t code = 0; code < kOperatorCount; ++code) {
    std::string text = operator_facts(code).text;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Token tok{};
    init_token(&tok, buffer.data());
    next_token(&tok);
    EXPECT_EQ(tok.type, TK_OP) << text;
    EXPECT_EQ(tok.op, code) << text;
  }
}

TEST(Lexer, NumbersTable) {
  struct Case {
    const char* word;
    std::int32_t type;
    double value;
  };
  // "1e" stays an integer because the class turns real only on the character after the "e"; "1e+"
  // has one and is real. Integers keep their low 32 bits: -2147483649 becomes 2147483647. The
  // value in rows of other classes is not compared.
  const Case cases[] = {
      {"5", TK_INT, 5},
      {"-5", TK_INT, -5},
      {"+5", TK_INT, 5},
      {"1e", TK_INT, 1},
      {"7E", TK_INT, 7},
      {"5.", TK_REAL, 5.0},
      {".5", TK_REAL, 0.5},
      {"-.5", TK_REAL, -0.5},
      {"1.5e3", TK_REAL, 1500.0},
      {"1e3", TK_REAL, 1000.0},
      {"1e-3", TK_REAL, 0.001},
      {"1.5e", TK_REAL, 1.5},
      {"1e+", TK_REAL, 1.0},
      {"1e-", TK_REAL, 1.0},
      {"+", TK_OP, 0},
      {"-", TK_OP, 0},
      {".", TK_DOT, 0},
      {"+.", TK_NAME, 0},
      {"1.2.3", TK_NAME, 0},
      {"0x10", TK_NAME, 0},
      {"e5", TK_NAME, 0},
      {"5e5e", TK_NAME, 0},
      {"2147483648", TK_INT, -2147483648.0},
      {"-2147483649", TK_INT, 2147483647.0},
  };
  for (const Case& c : cases) {
    std::string text = c.word;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Token tok{};
    init_token(&tok, buffer.data());
    next_token(&tok);
    EXPECT_EQ(tok.type, c.type) << c.word;
    if (c.type == TK_INT) {
      EXPECT_EQ(tok.value.integer, static_cast<std::int32_t>(c.value)) << c.word;
    }
    if (c.type == TK_REAL) {
      EXPECT_DOUBLE_EQ(tok.value.real, c.value) << c.word;
    }
  }
}

TEST(Lexer, LongDigitWordIsAName) {
  // The work buffer has 256 bytes with its NUL, so 255 digits are the longest number.
  EXPECT_EQ(types(std::string(255, '1'))[0], TK_INT);
  EXPECT_EQ(types(std::string(256, '1'))[0], TK_NAME);
}

TEST(Lexer, CutsInPlaceAndRestoresTheText) {
  char text[] = "ab(cd";
  Token tok{};
  init_token(&tok, text);
  next_token(&tok);
  EXPECT_STREQ(tok.text, "ab");
  EXPECT_EQ(tok.save, '(');
  next_token(&tok);
  EXPECT_EQ(tok.type, TK_LPAREN);
  EXPECT_EQ(tok.len, 0);
  // The "(" was put back and then cut again at the same place, as a token of length 0.
  EXPECT_EQ(tok.text, text + 2);
  next_token(&tok);
  EXPECT_STREQ(tok.text, "cd");
  EXPECT_EQ(std::string(text, 2), "ab");
  EXPECT_EQ(text[2], '(') << "the separator is put back";
  next_token(&tok);
  EXPECT_EQ(tok.type, TK_END);
  // With len and save both 0 the advance does not move, so the end repeats.
  next_token(&tok);
  EXPECT_EQ(tok.type, TK_END);
}

TEST(Lexer, FinalSeparatorThenEnd) {
  EXPECT_EQ(types("a;"), (std::vector<std::int32_t>{TK_NAME, TK_SEMI, TK_END}));
}

TEST(Lexer, ScanTokenTakesStringContentsAsWritten) {
  char text[] = "\" a; b\"c";
  Token tok{};
  init_token(&tok, text);
  next_token(&tok);
  ASSERT_EQ(tok.type, TK_QUOTE);
  // The empty skipset keeps the leading blank, and the closing quote stays in save for the next
  // advance.
  scan_token(&tok, "\"", "");
  EXPECT_STREQ(tok.text, " a; b");
  char* copy = copy_token_string(&tok);
  EXPECT_STREQ(copy, " a; b");
  EXPECT_EQ(block_refs(copy), 1);
  // The two copies come from different allocators, so each needs its own release: release_block
  // here, std::free for copy_token.
  release_block(copy);
  char* plain = copy_token(&tok);
  EXPECT_STREQ(plain, " a; b");
  std::free(plain);
}

TEST(Lexer, HighBytesAndControlCharactersAreWordCharacters) {
  auto tokens = lex("\xc3\xa9t\x01x ;");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].type, TK_NAME);
  EXPECT_EQ(tokens[0].text, "\xc3\xa9t\x01x");
}

}  // namespace
}  // namespace mivo
