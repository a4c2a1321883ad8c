#include "statements/dispatcher.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "algebras/env_parser.hpp"
#include "lambda/lambda_def.hpp"
#include "lambda/listing.hpp"
#include "lambda/parser.hpp"
#include "output/channel.hpp"

namespace mivo {

std::int32_t warn = 1;
bool restrict_file_names = false;

namespace {

char failure_reason[kReasonSize];  // the reason of the last call of parse

bool file_name_allowed(const char* name) {
  if (!restrict_file_names) return true;
  if (name[0] == '\0' || name[0] == '.') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                 (*c >= '0' && *c <= '9') || *c == '_' || *c == '-' || *c == '.';
    if (!plain) return false;
  }
  return true;
}

constexpr std::size_t kFileNameSize = 80;  // "@fread" names: 79 characters and a NUL

bool is_comment(const Token* tok) {
  return tok->len >= 2 && tok->text[0] == '/' && tok->text[1] == '/';
}

// Reads the names from the current token on.
std::vector<std::string> read_names(Parser* p) {
  std::vector<std::string> names;
  while (p->tok.type == TK_NAME) {
    names.emplace_back(p->tok.text);
    next_token(&p->tok);
  }
  return names;
}

// "@list" [names]: the named entries, or the full listing of the current mode.
std::int32_t command_list(Parser* p, std::int32_t mode) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) {
    list_all(p, mode, 0);
    return 0;
  }
  list_named(p, read_names(p));
  return 0;
}

// "@flist" name [names]: the listing written into a file, in the form of a definitions file.
std::int32_t command_flist(Parser* p) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@flist needs a file name");
  std::FILE* file = file_name_allowed(p->tok.text) ? std::fopen(p->tok.text, "w") : nullptr;
  if (file == nullptr) {
    myprintf("Error: I can't write to `%s'!\n", p->tok.text);
    do next_token(&p->tok);
    while (p->tok.type == TK_NAME);
    return 0;
  }
  std::FILE* saved_fptr = fptr;
  std::FILE* saved_echo = echo;
  fptr = file;
  echo = nullptr;
  begin_file_listing();
  next_token(&p->tok);
  if (p->tok.type == TK_NAME) {
    list_named(p, read_names(p));
  } else {
    list_all(p, 0, 0);
  }
  list_all(p, 1, 0);
  std::fclose(file);
  fptr = saved_fptr;
  echo = saved_echo;
  return 0;
}

// Appends text to the file-name buffer; false (buffer emptied) if the name would not fit.
bool append_name(char* name, const char* text) {
  std::size_t used = std::strlen(name);
  std::size_t extra = std::strlen(text);
  if (used + extra > kFileNameSize - 1) {
    name[0] = '\0';
    return false;
  }
  std::memcpy(name + used, text, extra + 1);
  return true;
}

// "@fread" name [":" rest]: reads and runs a definitions file. Returns 1 when the file was
// read: the statement buffer then holds the file's last statement, so the text ends here.
std::int32_t command_fread(Parser* p, bool* file_read) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@fread needs a file name");
  char name[kFileNameSize] = "";
  bool fits = append_name(name, p->tok.text);
  next_token(&p->tok);
  if (p->tok.type == TK_COLON) {
    next_token(&p->tok);
    if (fits) fits = append_name(name, ":") && append_name(name, p->tok.text);
    next_token(&p->tok);
  }
  if (!fits) myprintf("Error: too long file name in '@fread'!\n");
  if (p->tok.type != TK_SEMI) {
    myprintf("Error: @fread must be followed by ';'!\n");
    return 0;
  }
  if (name[0] != '\0') {
    if (!file_name_allowed(name)) {
      myprintf("Error:  I can't read from `%s'!\n", name);
      return 0;
    }
    read_file_defs(name);
    *file_read = true;
  }
  return 0;
}

// Runs one command word. Sets *stop when nothing more of the text may be read.
std::int32_t run_command(Parser* p, std::int32_t* mode, bool* stop) {
  const char* word = p->tok.text;
  if (std::strcmp(word, "@env") == 0) {
    next_token(&p->tok);
    *mode = 0;
    return 0;
  }
  if (std::strcmp(word, "@lambda") == 0) {
    next_token(&p->tok);
    *mode = 1;
    return 0;
  }
  if (std::strcmp(word, "@list") == 0) return command_list(p, *mode);
  if (std::strcmp(word, "@names") == 0) {
    next_token(&p->tok);
    list_all(p, *mode, 1);
    return 0;
  }
  if (std::strcmp(word, "@flist") == 0) return command_flist(p);
  if (std::strcmp(word, "@fread") == 0) return command_fread(p, stop);
  if (std::strcmp(word, "@quit") == 0) {
    *stop = true;
    return kParseQuit;
  }
  if (std::strcmp(word, "@warn") == 0) {
    next_token(&p->tok);
    warn = warn != 0 ? 0 : 1;
    myprintf("* 'Warning' is %s *\n", warn != 0 ? "on" : "off");
    return 0;
  }
  return fail_because(p, "unknown command %s", word);
}

// Leaves the text cut just after the offending token, for the caller's error message.
std::int32_t error_exit(Parser* p, std::int32_t result) {
  Token* tok = &p->tok;
  if (tok->len == 0 && tok->save != '\0') {
    tok->text[0] = tok->save;
    tok->text[1] = '\0';
    tok->save = '\0';
  }
  return result;
}

std::int32_t run_statements(Parser* p, std::int32_t* mode) {
  for (;;) {
    next_token(&p->tok);
    if (is_comment(&p->tok)) {
      scan_token(&p->tok, ";", " ");
      return 0;
    }
    std::int32_t result;
    if (p->tok.type == TK_COMMAND) {
      bool stop = false;
      result = run_command(p, mode, &stop);
      if (stop) return result;
    } else {
      // A definition that fails stores nothing; the names it entered (its own, forward
      // references in its body) go with it.
      std::int32_t names_before = p->functtable->count;
      result = *mode != 0 ? parse_lexp(p, warn) : parse_env(p, warn);
      if (result < 0) truncate_functs(p->functtable, names_before);
    }
    if (result < 0) return error_exit(p, result);
    if (p->tok.type == TK_SEMI) return result;
    if (p->tok.type != TK_COMMA) {
      fail_because(p, "a statement ends with \";\" (or \",\" before the next one)");
      return error_exit(p, kParseError);
    }
  }
}

}  // namespace

std::int32_t parse(char* text, std::int32_t* mode) {
  Parser p;
  init_parser(&p, text);
  std::int32_t result = run_statements(&p, mode);
  std::memcpy(failure_reason, p.reason, sizeof failure_reason);
  release_parser(&p);
  return result;
}

const char* parse_failure_reason() {
  return failure_reason[0] != '\0' ? failure_reason : "unexpected token";
}

}  // namespace mivo
