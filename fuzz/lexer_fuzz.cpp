// The lexer alone over arbitrary text: with "." a separator and without, and with the two
// scans of the dispatcher and the string parser mixed in. After every step the token must
// be cut where the lexer's invariant says, every advance must move on until TK_END, and once
// TK_END is reached the text must be exactly as it was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lexer/lexer.hpp"

namespace {

using mivo::Token;

enum class Pass { kPlain, kDot, kMixed };

[[noreturn]] void lexer_fault(const char* what) {
  std::fprintf(stderr, "lexer: %s\n", what);
  std::abort();
}

// The token invariant: the token is NUL-terminated at len inside the text, and save is the
// character the original text has there.
// Classes are only checked after next_token: a scan leaves the class as it was.
void check_token(const Token& tok, const std::vector<char>& text, const std::vector<char>& orig,
                 bool classified) {
  std::ptrdiff_t at = tok.text - text.data();
  if (at < 0 || tok.len < 0 || static_cast<std::size_t>(at + tok.len) >= text.size()) {
    lexer_fault("token outside the text");
  }
  std::size_t cut = static_cast<std::size_t>(at + tok.len);
  if (text[cut] != '\0') lexer_fault("token not cut at len");
  if (orig[cut] != tok.save) lexer_fault("save is not the displaced character");
  if (!classified) return;
  if (tok.type == mivo::TK_OP && tok.len > 0 &&
      (tok.op < 0 || tok.op >= mivo::kOperatorCount ||
       std::strcmp(tok.text, mivo::operator_facts(tok.op).text) != 0)) {
    lexer_fault("operator token with a wrong code");
  }
  if ((tok.type == mivo::TK_INT || tok.type == mivo::TK_REAL) && tok.len > 255) {
    lexer_fault("number longer than 255 characters");
  }
  if (tok.type == mivo::TK_COMMAND && (tok.len < 3 || tok.text[0] != '@')) {
    lexer_fault("command word without its @");
  }
}

void lex(const std::uint8_t* data, std::size_t size, Pass pass) {
  std::vector<char> orig(size + 1);
  for (std::size_t i = 0; i < size; ++i) orig[i] = data[i] == 0 ? ' ' : static_cast<char>(data[i]);
  orig[size] = '\0';
  std::vector<char> text = orig;
  Token tok{};
  tok.flags = pass == Pass::kDot ? mivo::TF_DOT : 0;
  tok.type = mivo::TK_END;
  mivo::init_token(&tok, text.data());
  std::uint32_t choice = 2166136261u;  // the mixed pass chooses its steps from the text
  std::size_t steps = 0;
  for (;;) {
    bool classified = true;
    if (pass == Pass::kMixed) {
      choice = (choice ^ static_cast<std::uint8_t>(tok.save) ^
                static_cast<std::uint32_t>(tok.text - text.data())) *
               16777619u;
      classified = choice >> 29 > 1;
      switch (choice >> 29) {
        case 0: mivo::scan_token(&tok, ";", " "); break;
        case 1: mivo::scan_token(&tok, "\"", ""); break;
        default: tok.flags = (choice & 0x100) != 0 ? mivo::TF_DOT : 0; mivo::next_token(&tok);
      }
    } else {
      mivo::next_token(&tok);
    }
    check_token(tok, text, orig, classified);
    if (++steps > 2 * size + 4) lexer_fault("the lexer does not move on");
    if (classified) {
      if (tok.type == mivo::TK_END) break;
    } else if (tok.len == 0 && tok.save == '\0') {
      break;  // a scan reached the end of the text
    }
  }
  if (std::memcmp(text.data(), orig.data(), orig.size()) != 0) {
    lexer_fault("the text is not restored at the end");
  }
  mivo::next_token(&tok);
  if (tok.type != mivo::TK_END) lexer_fault("TK_END does not stay");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lex(data, size, Pass::kPlain);
  lex(data, size, Pass::kDot);
  lex(data, size, Pass::kMixed);
  return 0;
}
