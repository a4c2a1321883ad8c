#include "lambda/term_parser.hpp"

#include <cstdlib>
#include <cstring>

#include "lambda/typed_body.hpp"

namespace mivo {

std::int32_t varind = 0;

namespace {

constexpr std::int32_t kFail = -1;
constexpr std::int32_t kFunctTableId = 0;  // the FUN node's table word: there is one table
constexpr std::uint32_t kPendingBlockSize = 1024;

// The nesting depth of parse_exp and parse_term calls in progress. Past kMaxNesting the
// statement fails instead of exhausting the native stack. A parenthesis or bracket level
// costs two, an abstraction one; ordinary terms stay far below the limit.
std::int32_t nesting = 0;

// Counts one level of nesting for the life of a parse call.
struct NestingGuard {
  NestingGuard() { ++nesting; }
  ~NestingGuard() { --nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool too_deep() const { return nesting > kMaxNesting; }
};

bool is_term_start(const Token* tok) {
  switch (tok->type) {
    case TK_NAME:
    case TK_LPAREN:
    case TK_OP:
    case TK_INT:
    case TK_REAL:
    case TK_LBRACKET:
    case TK_QUOTE: return true;
    default: return false;
  }
}

void clear_head(Parser* p) { p->head &= static_cast<std::uint8_t>(~kHeadFlag); }
void set_head(Parser* p) { p->head |= kHeadFlag; }

// Looks name up among the variables of the innermost `depth` groups on vars, innermost group
// first and, within a group, from its last name back. On success gives the number of groups
// passed and the name's position in its group (0 = the group's first name).
bool find_bound(Parser* p, const char* name, std::int32_t* distance, std::int32_t* position) {
  if (p->depth <= 0) return false;
  std::int32_t group = 0;     // groups passed so far
  std::int32_t from_top = 0;  // names of the current group passed so far
  std::int32_t found = -1;    // the match's index from the top of its group
  for (void* at = scan_stack(&p->vars, 0); at != nullptr; at = scan_stack(nullptr, sizeof(char*))) {
    char* entry;
    std::memcpy(&entry, at, sizeof entry);
    if (entry == nullptr) {
      if (found >= 0) {
        *distance = group;
        *position = from_top - 1 - found;
        return true;
      }
      if (++group >= p->depth) return false;
      from_top = 0;
      continue;
    }
    if (found < 0 && std::strcmp(entry, name) == 0) found = from_top;
    ++from_top;
  }
  return false;
}

std::int32_t parse_body(Parser* p, std::int32_t* height);
std::int32_t parse_term(Parser* p, std::int32_t* height);

// abstr-header -> ("lmb:" | "#lmb:") name {name} "."
// Opens a variable group on vars; returns the signed variable count, or 0 when malformed.
std::int32_t parse_abstr(Parser* p) {
  std::int32_t sign = p->tok.type == TK_HASHLMB ? -1 : 1;
  p->tok.flags |= TF_DOT;
  next_token(&p->tok);
  push_var(p, nullptr);
  std::int32_t n = 0;
  while (p->tok.type == TK_NAME) {
    char* name = copy_token(&p->tok);
    if (name == nullptr) return 0;
    push_var(p, name);
    ++n;
    next_token(&p->tok);
  }
  if (n == 0 || p->tok.type != TK_DOT) return 0;
  p->tok.flags &= static_cast<std::uint8_t>(~TF_DOT);
  next_token(&p->tok);
  return sign * n;
}

// rest-of-list -> "," exp rest-of-list | "|" exp "]" | "]"
// (";" stands for a missing "]", and after a "|" tail also ",".) Builds cons e (rest) for
// every further element; the pending "cons e" nodes wait on a work stack, so a long list
// needs no native stack.
std::int32_t parse_list2(Parser* p, std::int32_t* height) {
  bool typed = typed_body(p);
  Stack pending;
  init_stack(&pending, kPendingBlockSize);
  std::int32_t rest = kFail;
  for (;;) {
    std::int32_t type = p->tok.type;
    if (type == TK_COMMA) {
      set_head(p);
      if (typed && check_list_next(p, height) != 0) break;
      next_token(&p->tok);
      std::int32_t cons = pushnd_CON(&p->ns, kConstrCons);
      std::int32_t element = parse_exp(p, height);
      if (element < 0) break;
      std::int32_t app = pushnd_APP(&p->ns, cons, element);
      if (push(&pending, &app, sizeof app) == nullptr) break;
      continue;
    }
    if (type == TK_BAR) {
      set_head(p);
      next_token(&p->tok);
      std::int32_t tail = parse_exp(p, height);
      if (tail < 0) break;
      if (p->tok.type == TK_RBRACKET) {
        next_token(&p->tok);
      } else if (p->tok.type != TK_SEMI && p->tok.type != TK_COMMA) {
        break;
      }
      rest = tail;
      break;
    }
    if (type == TK_RBRACKET || type == TK_SEMI) {
      if (typed && check_list_end(p, height) != 0) break;
      rest = pushnd_CON(&p->ns, kConstrNil);
      if (type == TK_RBRACKET) next_token(&p->tok);
      break;
    }
    break;
  }
  std::int32_t app;
  while (pop(&pending, &app, sizeof app) != nullptr) {
    if (rest >= 0) rest = pushnd_APP(&p->ns, app, rest);
  }
  return rest;
}

// "(" exp ")"; a ";" or "," in place of the ")" is left unread.
std::int32_t parse_paren(Parser* p, std::int32_t* height, bool typed) {
  next_token(&p->tok);
  set_head(p);
  if (typed && check_open_paren(p, height) != 0) return kFail;
  std::int32_t inner = parse_exp(p, height);
  if (inner < 0) return kFail;
  bool closed = p->tok.type == TK_RPAREN;
  if (!closed && p->tok.type != TK_SEMI && p->tok.type != TK_COMMA) return kFail;
  if (closed) next_token(&p->tok);
  if (typed && check_close_paren(p, height) != 0) return kFail;
  if (closed) clear_head(p);
  return inner;
}

// "[" exp rest-of-list
std::int32_t parse_list(Parser* p, std::int32_t* height, bool typed) {
  if (typed && check_list_open(p, height) != 0) return kFail;
  next_token(&p->tok);
  std::int32_t cons = pushnd_CON(&p->ns, kConstrCons);
  std::int32_t element = parse_exp(p, height);
  if (element < 0) return kFail;
  std::int32_t app = pushnd_APP(&p->ns, cons, element);
  std::int32_t rest = parse_list2(p, height);
  if (rest < 0) return kFail;
  clear_head(p);
  return pushnd_APP(&p->ns, app, rest);
}

// string -> '"' {character | '""'} '"'
// The contents are taken as written up to the closing quote; a doubled quote stands for one
// quote, and the buffer is shifted left by one to drop its second half. Without a closing
// quote the literal runs to the end of the text.
std::int32_t parse_string(Parser* p) {
  Token* tok = &p->tok;
  scan_token(tok, "\"", "");
  while (tok->save == '"' && tok->text[tok->len + 1] == '"') {
    char* quote = tok->text + tok->len;
    *quote = '"';
    std::memmove(quote + 1, quote + 2, std::strlen(quote + 2) + 1);
    char* close = std::strchr(quote + 1, '"');
    if (close == nullptr) {
      tok->len = static_cast<std::int32_t>(std::strlen(tok->text));
      tok->save = '\0';
      break;
    }
    tok->len = static_cast<std::int32_t>(close - tok->text);
    tok->save = '"';
    *close = '\0';
  }
  char* payload = GCcopy_token(tok);
  if (payload == nullptr) return kFail;
  std::int32_t node = pushnd_STR(&p->ns, payload);
  // The closing quote becomes the current one-character token, so the advance steps past it.
  tok->text += tok->len;
  tok->len = 0;
  next_token(tok);
  clear_head(p);
  return node;
}

// A name: a bound variable, a constructor, a known function or lambda term, or (untyped
// only) a new forward reference. A bound name of the writer's form x<digits> is a variable
// like any other; unbound, that form is refused.
std::int32_t parse_name(Parser* p, std::int32_t* height, bool typed) {
  const char* name = p->tok.text;
  std::int32_t node;
  std::int32_t distance = 0;
  std::int32_t position = 0;
  if (find_bound(p, name, &distance, &position)) {
    if (typed && check_variable(p, height, position) != 0) return kFail;
    node = pushnd_BV(&p->ns, distance, position);
  } else if (is_xdigits_name(name)) {
    return kFail;
  } else if (std::int32_t c = search_constr_name(p->constrtable, name); c != 0) {
    if (typed && check_constructor(p, height, c - 1) != 0) return kFail;
    node = pushnd_CON(&p->ns, c - 1);
  } else if (std::int32_t f = search_funct_name(p->functtable, name); f != 0) {
    if (f == varind) varind = -varind;
    if (typed && check_function(p, height, f) != 0) return kFail;
    node = pushnd_FUN(&p->ns, kFunctTableId, f);
  } else {
    if (typed) return kFail;
    char* copy = copy_token(&p->tok);
    if (copy == nullptr) return kFail;
    std::int32_t added = insert_funct_name(p->functtable, copy);
    if (added <= 0) {
      std::free(copy);
      return kFail;
    }
    node = pushnd_FUN(&p->ns, kFunctTableId, added);
  }
  next_token(&p->tok);
  clear_head(p);
  return node;
}

// body -> (operator [term [term]] | term) {term}
// "~" and "$" take one operand, kept in the node's second operand; the others two.
std::int32_t parse_body(Parser* p, std::int32_t* height) {
  bool typed = typed_body(p);
  if (typed && check_stack(p, height) != 0) return kFail;
  std::int32_t built;
  if (p->tok.type == TK_OP) {
    std::int32_t op = p->tok.op;
    if (typed) {
      clear_head(p);
      if (check_operator(p, height, op) != 0) return kFail;
    }
    next_token(&p->tok);
    std::int32_t first = -1;
    std::int32_t second = -1;
    if (op == OP_NOT || op == OP_STRLEN) {
      if (is_term_start(&p->tok) && (second = parse_term(p, height)) < 0) return kFail;
    } else if (is_term_start(&p->tok)) {
      if ((first = parse_term(p, height)) < 0) return kFail;
      if (is_term_start(&p->tok) && (second = parse_term(p, height)) < 0) return kFail;
    }
    built = pushnd_BOP(&p->ns, op, first, second);
  } else {
    built = parse_term(p, height);
    if (built < 0) return kFail;
  }
  clear_head(p);
  while (is_term_start(&p->tok)) {
    std::int32_t argument = parse_term(p, height);
    if (argument < 0) return kFail;
    built = pushnd_APP(&p->ns, built, argument);
  }
  return built;
}

// term -> "(" exp ")" | "[" exp rest-of-list | integer | real | string | operator | name
std::int32_t parse_term(Parser* p, std::int32_t* height) {
  NestingGuard guard;
  if (guard.too_deep()) return kFail;
  bool typed = typed_body(p);
  if (typed && check_stack(p, height) != 0) return kFail;
  std::int32_t node;
  switch (p->tok.type) {
    case TK_LPAREN: return parse_paren(p, height, typed);
    case TK_LBRACKET: return parse_list(p, height, typed);
    case TK_INT:
      if (typed && check_integer(p, height) != 0) return kFail;
      node = pushnd_INT(&p->ns, p->tok.value.integer);
      break;
    case TK_REAL:
      if (typed && check_real(p, height) != 0) return kFail;
      node = pushnd_REAL(&p->ns, p->tok.value.real);
      break;
    case TK_QUOTE: return parse_string(p);
    case TK_OP:
      if (typed) return kFail;
      node = pushnd_BOP(&p->ns, p->tok.op, -1, -1);
      break;
    case TK_NAME: return parse_name(p, height, typed);
    default: return kFail;
  }
  next_token(&p->tok);
  clear_head(p);
  return node;
}

}  // namespace

bool is_xdigits_name(const char* name) {
  if (name[0] != 'x' || name[1] == '\0') return false;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// exp -> ("lmb:" | "#lmb:") name {name} "." exp | body
// The body of an abstraction starts with a fresh expected-type height of 0, so an
// abstraction in a typed body fails.
std::int32_t parse_exp(Parser* p, std::int32_t* height) {
  NestingGuard guard;
  if (guard.too_deep()) return kFail;
  if (p->tok.type != TK_LMB && p->tok.type != TK_HASHLMB) return parse_body(p, height);
  ++p->depth;
  std::int32_t binders = parse_abstr(p);
  if (binders == 0) return kFail;
  std::int32_t inner_height = 0;
  std::int32_t body = parse_exp(p, &inner_height);
  if (body < 0) return kFail;
  pop_var_group(p);
  --p->depth;
  return pushnd_LMB(&p->ns, binders, body);
}

}  // namespace mivo
