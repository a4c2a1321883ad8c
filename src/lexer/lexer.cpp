#include "lexer/lexer.hpp"

#include <cstdlib>
#include <cstring>

#include "store/string_block.hpp"

namespace mivo {

namespace {

constexpr const char* kBlanks = " \t\n\r";
constexpr const char* kSeparators = " \t\n\r\"()[|],;{}:";
constexpr const char* kSeparatorsWithDot = " \t\n\r\"()[|],;{}:.";
constexpr std::size_t kNumberBufferSize = 256;

// The advance common to next_token and scan_token: put back the displaced character, step
// over the current token, skip skipset and cut at the first character of stopset.
void advance(Token* tok, const char* stopset, const char* skipset) {
  if (tok->save != 0) tok->text[tok->len] = tok->save;
  if (tok->len != 0) {
    tok->text += tok->len;
  } else if (tok->save != 0) {
    tok->text += 1;
  }
  tok->text += std::strspn(tok->text, skipset);
  std::size_t span = std::strcspn(tok->text, stopset);
  tok->len = static_cast<std::int32_t>(span);
  tok->save = tok->text[span];
  tok->text[span] = '\0';
}

// Moves the cut `extra` characters further: the current token grows to include them.
void extend(Token* tok, std::int32_t extra) {
  tok->text[tok->len] = tok->save;
  tok->len += extra;
  tok->save = tok->text[tok->len];
  tok->text[tok->len] = '\0';
}

std::int32_t separator_class(char c) {
  switch (c) {
    case ';': return TK_SEMI;
    case ',': return TK_COMMA;
    case '(': return TK_LPAREN;
    case ')': return TK_RPAREN;
    case '[': return TK_LBRACKET;
    case ']': return TK_RBRACKET;
    case '|': return TK_BAR;
    case '{': return TK_LBRACE;
    case '}': return TK_RBRACE;
    case '"': return TK_QUOTE;
    case '.': return TK_DOT;
    case '\0': return TK_END;
    default: return TK_NAME;  // not reached: every separator is listed
  }
}

// A one-character separator, or ":" with its two-character forms ":=" and ":#".
void classify_separator(Token* tok) {
  if (tok->save != ':') {
    tok->type = separator_class(tok->save);
    return;
  }
  char after = tok->text[1];
  if (after == '=' || after == '#') {
    tok->text[0] = ':';
    tok->len = 2;
    tok->save = tok->text[2];
    tok->text[2] = '\0';
    tok->type = after == '=' ? TK_COLONEQ : TK_COLONHASH;
  } else {
    tok->type = TK_COLON;
  }
}

constexpr std::int32_t kNoOperator = -1;  // a word that is no operator

// The operator code a word spells, or kNoOperator.
std::int32_t operator_code(const char* word) {
  for (std::int32_t code = 0; code < kOperatorCount; ++code) {
    if (std::strcmp(word, operator_facts(code).text) == 0) return code;
  }
  return kNoOperator;
}

enum NumberState {
  kStart,
  kAfterSign,
  kIntPart,
  kLeadingDot,
  kFraction,
  kExpStart,
  kExpSign,
  kExpDigits
};
enum NumberClass { kNone, kInteger, kReal };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The class of a word by the number state machine; kNone when it is no number.
NumberClass number_class(const char* word) {
  NumberState state = kStart;
  NumberClass cls = kNone;
  for (const char* p = word; *p != '\0'; ++p) {
    char c = *p;
    bool digit = is_digit(c);
    bool sign = c == '+' || c == '-';
    bool dot = c == '.';
    bool exp = c == 'e' || c == 'E';
    switch (state) {
      case kStart:
        if (sign)
          state = kAfterSign;
        else if (digit)
          cls = kInteger, state = kIntPart;
        else if (dot)
          state = kLeadingDot;
        else
          return kNone;
        break;
      case kAfterSign:
        if (digit)
          cls = kInteger, state = kIntPart;
        else if (dot)
          state = kLeadingDot;
        else
          return kNone;
        break;
      case kIntPart:
        if (digit) break;
        if (dot)
          cls = kReal, state = kFraction;
        else if (exp)
          state = kExpStart;
        else
          return kNone;
        break;
      case kLeadingDot:
        if (digit)
          cls = kReal, state = kFraction;
        else
          return kNone;
        break;
      case kFraction:
        if (digit) break;
        if (exp)
          cls = kReal, state = kExpStart;
        else
          return kNone;
        break;
      case kExpStart:
        cls = kReal;
        if (sign)
          state = kExpSign;
        else if (digit)
          state = kExpDigits;
        else
          return kNone;
        break;
      case kExpSign:
        if (digit)
          state = kExpDigits;
        else
          return kNone;
        break;
      case kExpDigits:
        if (!digit) return kNone;
        break;
    }
  }
  return cls;
}

// The decimal conversion of the leading sign and digits, as strtol reads them, truncated to
// 32 bits (2147483648 becomes -2147483648), computed without overflow.
std::int32_t integer_value(const char* word) {
  long long value = std::strtoll(word, nullptr, 10);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
}

// Whether the current word is a number; if so, stores its value and sets its type to TK_INT
// or TK_REAL.
bool classify_number(Token* tok) {
  if (tok->len > static_cast<std::int32_t>(kNumberBufferSize) - 1) return false;
  char work[kNumberBufferSize];
  std::memcpy(work, tok->text, static_cast<std::size_t>(tok->len));
  work[tok->len] = '\0';
  switch (number_class(work)) {
    case kNone: return false;
    case kInteger:
      tok->value.integer = integer_value(work);
      tok->type = TK_INT;
      return true;
    case kReal:
      tok->value.real = std::strtod(work, nullptr);
      tok->type = TK_REAL;
      return true;
  }
  return false;
}

constexpr char kLambdaLetter[] = "\xCE\xBB";  // UTF-8 for the Greek small letter lambda

bool starts_name(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The length of the textbook spelling of "lmb:" that the word opens with: "\" directly before
// a name ("\x. x"; a "\" on its own stays the quotient) or the letter lambda, with or without
// a name after it; 0 when it opens with neither.
std::int32_t textbook_lambda_length(const Token* tok) {
  if (tok->text[0] == '\\') return tok->len >= 2 && starts_name(tok->text[1]) ? 1 : 0;
  std::int32_t letter = static_cast<std::int32_t>(sizeof kLambdaLetter - 1);
  return std::strncmp(tok->text, kLambdaLetter, sizeof kLambdaLetter - 1) == 0 ? letter : 0;
}

// A word: a number, an abstraction's "\" or lambda, an operator, a lone ".", "lmb:", "#lmb:"
// or "#DEF:" (the ":" taken into the token), a command ("@...") or a name.
// The claims a chain's link makes, by the character between "=" and ">".
constexpr const char* kLinkClaims = "abden*~";

// "=>" and the chain links "=b>" and the rest: words of their own, so that a term ends there.
bool classify_arrow(Token* tok) {
  const char* w = tok->text;
  if (tok->len == 2 && w[0] == '=' && w[1] == '>') {
    tok->type = TK_EXPECT;
    return true;
  }
  if (tok->len == 3 && w[0] == '=' && w[2] == '>' && w[1] != '\0' &&
      std::strchr(kLinkClaims, w[1]) != nullptr) {
    tok->type = TK_LINK;
    tok->op = w[1];
    return true;
  }
  return false;
}

void classify_word(Token* tok) {
  if (classify_number(tok)) return;
  if (classify_arrow(tok)) return;
  if (std::int32_t lambda = textbook_lambda_length(tok); lambda != 0) {
    extend(tok, lambda - tok->len);  // the names after it are cut as the header's own words
    tok->type = TK_LMB;
    return;
  }
  if (tok->len <= 2) {
    std::int32_t code = operator_code(tok->text);
    if (code != kNoOperator) {
      tok->type = TK_OP;
      tok->op = code;
    } else if (tok->len == 1 && tok->text[0] == '.') {
      tok->type = TK_DOT;
    } else {
      tok->type = TK_NAME;
    }
    return;
  }
  if (tok->save == ':') {
    const char* w = tok->text;
    std::int32_t keyword = std::strcmp(w, "lmb") == 0    ? TK_LMB
                           : std::strcmp(w, "#lmb") == 0 ? TK_HASHLMB
                           : std::strcmp(w, "#DEF") == 0 ? TK_HASHDEF
                                                         : TK_END;
    if (keyword != TK_END) {
      extend(tok, 1);
      tok->type = keyword;
      return;
    }
  }
  tok->type = tok->text[0] == '@' ? TK_COMMAND : TK_NAME;
}

}  // namespace

void init_token(Token* tok, char* text) {
  tok->len = 0;
  tok->save = 0;
  tok->text = text;
}

void next_token(Token* tok) {
  advance(tok, (tok->flags & TF_DOT) != 0 ? kSeparatorsWithDot : kSeparators, kBlanks);
  if (tok->len == 0) {
    classify_separator(tok);
  } else {
    classify_word(tok);
  }
}

void scan_token(Token* tok, const char* stopset, const char* skipset) {
  advance(tok, stopset, skipset);
}

char* copy_token(const Token* tok) {
  auto length = static_cast<std::size_t>(tok->len);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, tok->text, length);
  copy[length] = '\0';
  return copy;
}

char* copy_token_string(const Token* tok) {
  auto length = static_cast<std::size_t>(tok->len);
  char* copy = allocate_block(static_cast<std::uint32_t>(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, tok->text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace mivo
