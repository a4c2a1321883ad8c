#include "lambda/term_parser.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lambda/typed_body.hpp"

namespace mivo {

namespace {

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
  bool found = false;         // a name of the current group matches
  std::int32_t match = 0;     // the first match's index from the top of its group
  StackCursor cursor = stack_cursor(&p->vars);
  for (void* at = cursor.at; at != nullptr; at = scan_stack(&cursor, sizeof(char*))) {
    char* entry;
    std::memcpy(&entry, at, sizeof entry);
    if (entry == nullptr) {
      if (found) {
        *distance = group;
        *position = from_top - 1 - match;
        return true;
      }
      if (++group >= p->depth) return false;
      from_top = 0;
      continue;
    }
    if (!found && std::strcmp(entry, name) == 0) {
      found = true;
      match = from_top;
    }
    ++from_top;
  }
  return false;
}

// abstr-header -> ("lmb:" | "#lmb:" | "\\" | lambda) name {name} "."
// Opens a variable group on vars; returns the variable count as the LMB node keeps it (n for
// "lmb:", -n for "#lmb:"), or 0 when malformed.
std::int32_t parse_abstr(Parser* p) {
  bool hashed = p->tok.type == TK_HASHLMB;
  bool textbook = p->tok.text[0] != 'l' && !hashed;  // spelt "\x." or with the letter lambda
  const char* shape = textbook ? ": an abstraction is written \\x y. body or lmb: x y . body" : "";
  p->tok.flags |= TF_DOT;
  next_token(&p->tok);
  push_var(p, nullptr);
  std::int32_t n = 0;
  while (p->tok.type == TK_NAME) {
    char* name = copy_token(&p->tok);
    if (name == nullptr) return 0;
    if (p->binder_names != nullptr) p->binder_names->emplace_back(name);
    push_var(p, name);
    ++n;
    next_token(&p->tok);
  }
  if (n == 0) {
    fail_because(p, "an abstraction binds at least one variable%s", shape);
    return 0;
  }
  if (p->tok.type != TK_DOT) {
    fail_because(p, "\".\" expected after the variables%s", shape);
    return 0;
  }
  p->tok.flags &= static_cast<std::uint8_t>(~TF_DOT);
  next_token(&p->tok);
  return hashed ? -n : n;
}

// The contents of a string literal hold a doubled quote at the token's end: joins every
// pair into one quote in a single pass over the literal, then moves the rest of the text left
// once by the number of quotes dropped and zeroes the bytes freed at its end, so the buffer
// reads as if each pair's second quote had been cut out of it. The token ends at the closing
// quote, or runs to the end of the text when there is none.
void join_doubled_quotes(Token* tok) {
  char* kept = tok->text + tok->len;  // end of the contents joined so far
  char* read = kept;                  // the quote that ended them, in the text as written
  for (;;) {
    *kept++ = '"';
    read += 2;
    std::size_t run = std::strcspn(read, "\"");
    std::memmove(kept, read, run);
    kept += run;
    read += run;
    if (*read == '\0') {
      std::memset(kept, '\0', static_cast<std::size_t>(read - kept));
      tok->len = static_cast<std::int32_t>(kept - tok->text);
      tok->save = '\0';
      return;
    }
    if (read[1] != '"') break;
  }
  std::size_t rest = std::strlen(read + 1) + 1;
  std::memmove(kept + 1, read + 1, rest);
  std::memset(kept + 1 + rest, '\0', static_cast<std::size_t>(read - kept));
  *kept = '\0';
  tok->len = static_cast<std::int32_t>(kept - tok->text);
  tok->save = '"';
}

// string -> '"' {character | '""'} '"'
// The contents are taken as written up to the closing quote; a doubled quote stands for one
// quote. Without a closing quote the literal runs to the end of the text.
std::int32_t parse_string(Parser* p) {
  Token* tok = &p->tok;
  scan_token(tok, "\"", "");
  if (tok->save == '"' && tok->text[tok->len + 1] == '"') join_doubled_quotes(tok);
  char* payload = copy_token_string(tok);
  if (payload == nullptr) return kNoNode;
  std::int32_t node = push_str_node(&p->ns, payload);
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
    if (typed && !check_variable(p, height, position)) return kNoNode;
    node = push_bv_node(&p->ns, distance, position);
  } else if (is_xdigits_name(name)) {
    fail_because(p, "%s is not bound here: x0, x1, ... are kept for bound variables", name);
    return kNoNode;
  } else if (EntryNumber c = search_constr_name(p->constrtable, name); !c.absent()) {
    if (typed && !check_constructor(p, height, c.index())) return kNoNode;
    node = push_con_node(&p->ns, c.index());
  } else if (EntryNumber f = search_funct_name(p->functtable, name); !f.absent()) {
    if (f.number == p->defining) p->names_defining = true;
    if (typed && !check_function(p, height, f.number)) return kNoNode;
    node = push_fun_node(&p->ns, f.number);
  } else {
    if (typed) {
      fail_because(p, "%s is not defined: a typed body names no forward reference", name);
      return kNoNode;
    }
    char* copy = copy_token(&p->tok);
    if (copy == nullptr) return kNoNode;
    NameInsertion added = enter_funct_name(p, copy);  // a new name: it was not found
    if (added.entry.absent()) return kNoNode;
    node = push_fun_node(&p->ns, added.entry.number);
  }
  next_token(&p->tok);
  clear_head(p);
  return node;
}

// What waits for the expression or term being read: the parse functions below call each
// other through these records on an explicit stack, not through the native stack, so that a
// term nested as deep as memory allows reads back.
enum : std::int32_t {
  K_DONE = 0,          // the expression asked for by parse_exp
  K_ABSTR = 1,         // a: the signed variable count; the body closes the abstraction
  K_OP_UNARY = 2,      // a: operator code; the term is its one operand
  K_OP_FIRST = 3,      // a: operator code; the term is its first operand
  K_OP_SECOND = 4,     // a: operator code, b: first operand; the term is the second
  K_BODY_HEAD = 5,     // the term heads a body
  K_BODY_ARG = 6,      // a: the body so far; the term is applied to it
  K_PAREN = 7,         // b: typed; the expression stands inside "(" ... ")"
  K_LIST_FIRST = 8,    // a: the cons node; the expression is a list's first element
  K_LIST_ELEMENT = 9,  // a: the cons node, b: typed; the expression is a further element
  K_LIST_TAIL = 10,    // b: typed; the expression is the tail after "|"
  K_LIST = 11,         // a: "cons e" of an element, b: typed; one per element read
};

// The next step of the loop in parse_exp.
enum class Step { kReadExp, kReadTerm, kReturn, kFailed };

struct Frame {
  std::int32_t kind;  // K_*
  std::int32_t a;
  std::int32_t b;
};

// A stack of plain records that lives in the parse's own frame while it is shallow and moves
// to the heap, doubling, when it grows deeper: ordinary terms allocate nothing.
template <typename Record, std::int32_t kLocal>
struct SmallStack {
  Record local[kLocal];
  Record* data = local;
  std::int32_t size = 0;
  std::int32_t capacity = kLocal;

  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() {
    if (data != local) std::free(data);
  }

  // False when memory is exhausted (the stack is then unchanged).
  bool push(const Record& r) {
    if (size == capacity && !grow()) return false;
    data[size++] = r;
    return true;
  }
  bool grow() {
    if (capacity > INT32_MAX / 2) return false;
    auto* bigger =
        static_cast<Record*>(std::malloc(static_cast<std::size_t>(capacity) * 2 * sizeof(Record)));
    if (bigger == nullptr) return false;
    std::memcpy(bigger, data, static_cast<std::size_t>(size) * sizeof(Record));
    if (data != local) std::free(data);
    data = bigger;
    capacity *= 2;
    return true;
  }
};

struct TermParse {
  Parser* p;
  SmallStack<Frame, 64> frames;          // what waits, innermost on top
  SmallStack<std::int32_t, 16> heights;  // expected-type heights, one per abstraction open
  std::int32_t* outer;                   // the caller's height, outside every abstraction
  std::int32_t value;                    // the node of what was read last
};

// The expected-type height the next term is checked against: the innermost open
// abstraction's, else the caller's.
std::int32_t* height_of(TermParse* t) {
  return t->heights.size > 0 ? &t->heights.data[t->heights.size - 1] : t->outer;
}

const Frame* top_frame(const TermParse* t) { return &t->frames.data[t->frames.size - 1]; }

Frame pop_frame(TermParse* t) { return t->frames.data[--t->frames.size]; }

// Fails the statement with a reason.
Step failed(Parser* p, const char* reason) {
  fail_because(p, "%s", reason);
  return Step::kFailed;
}

// Waits with frame (kind, a, b) for what `next` reads; when memory for the frames runs out
// the statement fails.
Step push_frame(TermParse* t, std::int32_t kind, std::int32_t a, std::int32_t b, Step next) {
  if (!t->frames.push(Frame{kind, a, b})) {
    return failed(t->p, "term nested too deep: out of memory");
  }
  return next;
}

// Hands the node just built to the frame that waits for it; kNoNode (reading or building it
// failed) fails the statement.
Step return_node(TermParse* t, std::int32_t node) {
  if (node == kNoNode) return Step::kFailed;
  t->value = node;
  return Step::kReturn;
}

// body -> (operator [term [term]] | term) {term}: the arguments after the head.
Step body_arguments(TermParse* t, std::int32_t built) {
  if (!is_term_start(&t->p->tok)) return return_node(t, built);
  return push_frame(t, K_BODY_ARG, built, 0, Step::kReadTerm);
}

// The head of a body is read: head position ends, the arguments follow.
Step body_head_done(TermParse* t, std::int32_t built) {
  clear_head(t->p);
  return body_arguments(t, built);
}

// body -> (operator [term [term]] | term) {term}
// "~" and "$" take one operand, kept in the node's second operand; the others two.
Step start_body(TermParse* t) {
  Parser* p = t->p;
  std::int32_t* height = height_of(t);
  bool typed = typed_body(p);
  if (typed && !check_stack(p, height)) return Step::kFailed;
  if (p->tok.type != TK_OP) return push_frame(t, K_BODY_HEAD, 0, 0, Step::kReadTerm);
  std::int32_t op = p->tok.op;
  if (typed) {
    clear_head(p);
    if (!check_operator(p, height, op)) return Step::kFailed;
  }
  next_token(&p->tok);
  if (is_term_start(&p->tok)) {
    bool unary = operator_facts(op).operands == 1;
    return push_frame(t, unary ? K_OP_UNARY : K_OP_FIRST, op, 0, Step::kReadTerm);
  }
  return body_head_done(t, push_bop_node(&p->ns, op, kNoOperand, kNoOperand));
}

// exp -> ("lmb:" | "#lmb:") name {name} "." exp | body
// The body of an abstraction starts with a fresh expected-type height of 0, so an
// abstraction in a typed body fails.
Step start_exp(TermParse* t) {
  Parser* p = t->p;
  if (p->tok.type != TK_LMB && p->tok.type != TK_HASHLMB) return start_body(t);
  ++p->depth;
  std::int32_t binders = parse_abstr(p);
  if (binders == 0) return Step::kFailed;
  if (!t->heights.push(0)) {
    return failed(p, "term nested too deep: out of memory");
  }
  return push_frame(t, K_ABSTR, binders, 0, Step::kReadExp);
}

// term -> "(" exp ")" | "[" exp rest-of-list | integer | real | string | operator | name
Step start_term(TermParse* t) {
  Parser* p = t->p;
  std::int32_t* height = height_of(t);
  bool typed = typed_body(p);
  if (typed && !check_stack(p, height)) return Step::kFailed;
  std::int32_t node;
  switch (p->tok.type) {
    case TK_LPAREN:
      next_token(&p->tok);
      set_head(p);
      if (typed && !check_open_paren(p, height)) return Step::kFailed;
      return push_frame(t, K_PAREN, 0, typed, Step::kReadExp);
    case TK_LBRACKET:
      if (typed && !check_list_open(p, height)) return Step::kFailed;
      next_token(&p->tok);
      return push_frame(t, K_LIST_FIRST, push_con_node(&p->ns, kConstrCons), 0, Step::kReadExp);
    case TK_INT:
      if (typed && !check_integer(p, height)) return Step::kFailed;
      node = push_int_node(&p->ns, p->tok.value.integer);
      break;
    case TK_REAL:
      if (typed && !check_real(p, height)) return Step::kFailed;
      node = push_real_node(&p->ns, p->tok.value.real);
      break;
    case TK_QUOTE: return return_node(t, parse_string(p));
    case TK_OP:
      if (typed) return Step::kFailed;
      node = push_bop_node(&p->ns, p->tok.op, kNoOperand, kNoOperand);
      break;
    case TK_NAME: return return_node(t, parse_name(p, height, typed));
    case TK_SEMI:
    case TK_END: return failed(p, "a term is missing");
    default: return Step::kFailed;
  }
  next_token(&p->tok);
  clear_head(p);
  return return_node(t, node);
}

// The ")" after a parenthesised expression; a ";" or "," in its place is left unread.
Step close_paren(TermParse* t, bool typed, std::int32_t inner) {
  Parser* p = t->p;
  bool closed = p->tok.type == TK_RPAREN;
  if (!closed && p->tok.type != TK_SEMI && p->tok.type != TK_COMMA) {
    return failed(p, "missing \")\"");
  }
  if (closed) next_token(&p->tok);
  if (!closed) ++p->closed_at_end;
  if (typed && !check_close_paren(p, height_of(t))) return Step::kFailed;
  if (closed) clear_head(p);
  return return_node(t, inner);
}

// The list is complete with `rest` after its last element: cons e (rest) for every element,
// the last one first, then the whole list.
Step finish_list(TermParse* t, std::int32_t rest) {
  Parser* p = t->p;
  Frame element = pop_frame(t);
  while (top_frame(t)->kind == K_LIST) {
    rest = push_app_node(&p->ns, element.a, rest);
    element = pop_frame(t);
  }
  clear_head(p);  // element is the first one
  return return_node(t, push_app_node(&p->ns, element.a, rest));
}

// rest-of-list -> "," exp rest-of-list | "|" exp "]" | "]"
// (";" stands for a missing "]", and after a "|" tail also ",".) The top frame is the
// K_LIST of the element just read.
Step rest_of_list(TermParse* t) {
  Parser* p = t->p;
  bool typed = top_frame(t)->b != 0;
  std::int32_t* height = height_of(t);
  std::int32_t type = p->tok.type;
  if (type == TK_COMMA) {
    set_head(p);
    if (typed && !check_list_next(p, height)) return Step::kFailed;
    next_token(&p->tok);
    return push_frame(t, K_LIST_ELEMENT, push_con_node(&p->ns, kConstrCons), typed, Step::kReadExp);
  }
  if (type == TK_BAR) {
    set_head(p);
    next_token(&p->tok);
    return push_frame(t, K_LIST_TAIL, 0, typed, Step::kReadExp);
  }
  if (type == TK_RBRACKET || type == TK_SEMI) {
    if (typed && !check_list_end(p, height)) return Step::kFailed;
    std::int32_t nil = push_con_node(&p->ns, kConstrNil);
    if (type == TK_RBRACKET) next_token(&p->tok);
    if (type == TK_SEMI) ++p->closed_at_end;
    return finish_list(t, nil);
  }
  return failed(p, "missing \"]\"");
}

// An element is read: "cons e" waits as a K_LIST frame for the rest of the list. The first
// element's typed flag is taken afresh, as the rest of the list is checked from here on.
Step list_element_done(TermParse* t, const Frame& f, std::int32_t element) {
  Parser* p = t->p;
  std::int32_t app = push_app_node(&p->ns, f.a, element);
  std::int32_t typed = f.kind == K_LIST_FIRST ? typed_body(p) : f.b;
  Step next = push_frame(t, K_LIST, app, typed, Step::kReturn);
  return next == Step::kFailed ? next : rest_of_list(t);
}

// The tail after "|" is read: "]" closes the list (";" or "," stand for it, unread).
Step list_tail_done(TermParse* t, std::int32_t tail) {
  Parser* p = t->p;
  if (p->tok.type == TK_RBRACKET) {
    next_token(&p->tok);
  } else if (p->tok.type != TK_SEMI && p->tok.type != TK_COMMA) {
    return failed(p, "missing \"]\" after the tail");
  } else {
    ++p->closed_at_end;
  }
  return finish_list(t, tail);
}

// Takes the top frame with the value just read and goes on with what it was waiting for.
Step resume(TermParse* t) {
  Parser* p = t->p;
  Frame f = pop_frame(t);
  std::int32_t v = t->value;
  switch (f.kind) {
    case K_ABSTR:
      pop_var_group(p);
      --p->depth;
      --t->heights.size;
      return return_node(t, push_lmb_node(&p->ns, f.a, v));
    case K_OP_UNARY: return body_head_done(t, push_bop_node(&p->ns, f.a, kNoOperand, v));
    case K_OP_FIRST:
      if (is_term_start(&p->tok)) return push_frame(t, K_OP_SECOND, f.a, v, Step::kReadTerm);
      return body_head_done(t, push_bop_node(&p->ns, f.a, v, kNoOperand));
    case K_OP_SECOND: return body_head_done(t, push_bop_node(&p->ns, f.a, f.b, v));
    case K_BODY_HEAD: return body_head_done(t, v);
    case K_BODY_ARG: return body_arguments(t, push_app_node(&p->ns, f.a, v));
    case K_PAREN: return close_paren(t, f.b != 0, v);
    case K_LIST_FIRST:
    case K_LIST_ELEMENT: return list_element_done(t, f, v);
    case K_LIST_TAIL: return list_tail_done(t, v);
    case K_DONE:
    case K_LIST: break;
  }
  return Step::kFailed;
}

}  // namespace

bool is_xdigits_name(const char* name) {
  if (name[0] != 'x' || name[1] == '\0') return false;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

std::int32_t parse_exp(Parser* p, std::int32_t* height) {
  TermParse t;
  t.p = p;
  t.outer = height;
  t.value = kNoNode;
  Step step = push_frame(&t, K_DONE, 0, 0, Step::kReadExp);
  while (step != Step::kFailed && !(step == Step::kReturn && top_frame(&t)->kind == K_DONE)) {
    switch (step) {
      case Step::kReadExp: step = start_exp(&t); break;
      case Step::kReadTerm: step = start_term(&t); break;
      case Step::kReturn: step = resume(&t); break;
      case Step::kFailed: break;
    }
  }
  return step == Step::kFailed ? kNoNode : t.value;
}

}  // namespace mivo
