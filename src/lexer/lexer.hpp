#pragma once
// The lexer cuts one writable, NUL-terminated statement text into tokens in place, one token
// at a time. Invariant after each step: the current token text is NUL-terminated at offset
// `len` from `text`, and `save` holds the character that the NUL displaced (0 when the token
// runs to the end of the text). The next advance puts it back. A one-character separator has
// len 0: text points at it, the buffer holds NUL there and save holds the separator.

#include <cstdint>

#include "tables/operators.hpp"  // the codes of TK_OP tokens

namespace mivo {

enum : std::int32_t {
  TK_END = 0,
  TK_COLONEQ = 1,
  TK_SEMI = 2,
  TK_COMMA = 3,
  TK_LPAREN = 4,
  TK_RPAREN = 5,
  TK_LMB = 6,
  TK_HASHLMB = 7,
  TK_DOT = 8,
  TK_LBRACKET = 9,
  TK_BAR = 10,
  TK_RBRACKET = 11,
  TK_INT = 12,
  TK_REAL = 13,
  TK_OP = 14,
  TK_COMMAND = 15,
  TK_NAME = 16,
  TK_COLON = 17,
  TK_LBRACE = 18,
  TK_RBRACE = 19,
  TK_COLONHASH = 20,
  TK_HASHDEF = 21,
  TK_QUOTE = 22,
  TK_EXPECT = 23,  // "=>" of "@expect A => B"
  TK_LINK = 24,    // a chain's claim: "=a>", "=b>", "=d>", "=e>", "=n>", "=*>" or "=~>"; op
                   // holds the character between "=" and ">"
};

inline constexpr std::uint8_t TF_DOT = 1;  // "." is a separator (inside an abstraction header)

union TokenValue {
  std::int32_t integer;  // TK_INT
  double real;           // TK_REAL
};

struct Token {
  std::int32_t len;    // length of the current token text; 0 for a separator or the end
  char save;           // the character the NUL after the token replaced
  char* text;          // first character of the token inside the statement buffer
  std::int32_t type;   // token class
  std::int32_t op;     // operator code when type is TK_OP
  std::uint8_t flags;  // TF_DOT
  TokenValue value;    // number value for TK_INT and TK_REAL
};

// Starts on a statement text; does not touch flags.
void init_token(Token* tok, char* text);

// Puts back the displaced character, steps over the current token and cuts and classifies
// the next one. Once TK_END is reached it stays there.
void next_token(Token* tok);

// The same advance with caller-given sets: skip the characters of skipset, then cut at the
// first character of stopset (or the end). Does not classify.
void scan_token(Token* tok, const char* stopset, const char* skipset);

// A std::malloc'ed copy of the current token text (len + 1 bytes), or null.
char* copy_token(const Token* tok);

// The same as a reference-counted block (refs 1), or null.
char* copy_token_string(const Token* tok);

}  // namespace mivo
