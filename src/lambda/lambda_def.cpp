#include "lambda/lambda_def.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "lambda/redefine_question.hpp"
#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"
#include "tables/nearest_names.hpp"

namespace mivo {
namespace {

// Sets up the expected-type stack after ":#": the result type of the name's prototype (which
// must have no arguments), or TY_ANY when the type is still to be found. Returns false when
// the prototype takes arguments.
bool expect_type(Parser* p, std::int32_t proto, std::int32_t* height) {
  if (proto == kNoPrototype) {
    begin_typed_body(p, &TY_ANY, 1, height);
    return true;
  }
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  const TypeWordTable* words = p->prototypetable;
  if (e.args != e.result || e.result < 0 || e.result >= words->count) return false;
  std::int32_t len = type_expr_length(words->words + e.result, words->count - e.result);
  if (len == kNoTypeExpr) return false;
  begin_typed_body(p, words->words + e.result, len, height);
  return true;
}

// The length of the type found for a typed body, from slot 0 of vect_bound, when a
// prototype without arguments can record it; kNoTypeExpr when a table has no room.
std::int32_t found_type_length(const Parser* p) {
  if (p->functtypetable->count >= kTableCapacity) return kNoTypeExpr;
  std::int32_t len = type_expr_length(p->vect_bound, kTypeWordCapacity);
  if (len == kNoTypeExpr || p->prototypetable->count + len > kTypeWordCapacity) {
    return kNoTypeExpr;
  }
  return len;
}

// Records the type found as a prototype without arguments of entry e. The room was checked by
// found_type_length.
void record_type(Parser* p, EntryNumber e, std::int32_t len) {
  TypeWordTable* words = p->prototypetable;
  FunctTypeEntry& proto = p->functtypetable->entries[p->functtypetable->count];
  proto.funct = e.index();
  proto.args = words->count;
  proto.result = words->count;
  std::memcpy(words->words + words->count, p->vect_bound,
              static_cast<std::size_t>(len) * sizeof(TypeWord));
  words->count += len;
  ++p->functtypetable->count;
}

// A function by cases that a lambda term replaces loses the prototype of its arguments: the
// term is no function of those sorts, a typed body must not be checked against them, and a
// listing could not write the two so that they read back. Its type words stay unused.
void drop_arguments_prototype(Parser* p, EntryNumber e) {
  FunctTypeTable* t = p->functtypetable;
  std::int32_t proto = search_functtype(t, e);
  if (proto == kNoPrototype || t->entries[proto].args == t->entries[proto].result) return;
  std::memmove(t->entries + proto, t->entries + proto + 1,
               static_cast<std::size_t>(t->count - proto - 1) * sizeof *t->entries);
  --t->count;
}

// Stores a new image in entry e. The old definition stays whole until this point, so a
// failed or refused redefinition keeps it usable; now its strings and nodes go.
void store_image(Parser* p, EntryNumber e, Image image, bool typed) {
  FunctEntry& entry = entry_at(p->functtable, e);
  if (entry.kind == kFunctCases) drop_arguments_prototype(p, e);
  if (entry.kind == kFunctLambda && entry.image.nodes != nullptr) free_image(&entry.image);
  entry.kind = kFunctLambda;
  entry.image = image;
  entry.typed = typed;
}

bool is_undefined(const FunctEntry& e) {
  return e.kind == kFunctLambda && e.image.nodes == nullptr;
}

constexpr std::size_t kNamesInNote = 8;  // a longer note gives the count of the rest

// Prints the note line for the names of the given 0-based entries.
void print_note(const std::vector<std::int32_t>& entries, const char* where) {
  if (entries.empty()) return;
  if (where != nullptr) {
    channel_printf("Note: not yet defined after reading `%s': ", where);
  } else {
    channel_printf("Note: not yet defined: ");
  }
  for (std::size_t i = 0; i < entries.size() && i < kNamesInNote; ++i) {
    channel_printf_echo("%s%s", i == 0 ? "" : ", ", functtable.entries[entries[i]].name);
  }
  if (entries.size() > kNamesInNote) channel_printf(" and %zu more", entries.size() - kNamesInNote);
  channel_printf("\n");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries.size() && i < kNamesInNote; ++i) {
    names.emplace_back(functtable.entries[entries[i]].name);
  }
  channel_printf_echo("%s", hint_lines(names, term_names(functtable, constrtable)).c_str());
}

// The class of the token after the current one, which stays current: the text is cut again
// where it was, as the lexer's invariant wants it.
std::int32_t peek_token_type(Token* tok) {
  Token current = *tok;
  next_token(tok);
  std::int32_t type = tok->type;
  if (tok->save != '\0') tok->text[tok->len] = tok->save;
  if (current.save != '\0') current.text[current.len] = '\0';
  *tok = current;
  return type;
}

// An abstraction never follows a complete term: the parser stops in front of it.
constexpr const char* kAbstractionInside = "an abstraction inside a term goes in ( ): f (\\x. x)";

bool starts_abstraction(const Parser* p) {
  return p->tok.type == TK_LMB || p->tok.type == TK_HASHLMB;
}

}  // namespace

LambdaStatement classify_lambda_statement(Parser* p) {
  if (p->tok.type != TK_NAME) return LambdaStatement::kTerm;
  std::int32_t next = peek_token_type(&p->tok);
  if (next == TK_COLONEQ || next == TK_COLONHASH) return LambdaStatement::kDefinition;
  bool alone = next == TK_SEMI || next == TK_COMMA;
  if (alone && search_constr_name(p->constrtable, p->tok.text).absent()) {
    return LambdaStatement::kBareName;
  }
  return LambdaStatement::kTerm;
}

// term-statement -> exp ";"
bool parse_term_statement(Parser* p, TermStatement* term) {
  std::int32_t functs_before = p->functtable->count;
  p->depth = 0;
  begin_untyped_body(p);
  std::int32_t height = 0;
  std::int32_t root = parse_exp(p, &height);
  if (root != kNoNode && starts_abstraction(p)) {  // "id = \x. x", as a textbook defines
    return fail_because(p, "%s; a definition is written name := \\x. x", kAbstractionInside);
  }
  if (root == kNoNode || p->tok.type != TK_SEMI) return false;
  Node* nodes = nullptr;
  std::int32_t count = build_image(&p->ns, &nodes);
  if (nodes == nullptr) return false;
  *term = TermStatement{Image{root, count, nodes}, functs_before};
  return true;
}

void note_undefined_in(const Parser* p, const Image& image) {
  if (p->file_answers != nullptr) return;  // a definitions file: noted at its end
  std::vector<std::int32_t> undefined;
  std::unordered_set<std::int32_t> seen;  // a body may name 10^5 new names: no linear search
  for (std::int32_t i = 0; i < image.count; ++i) {
    const Node& n = image.nodes[i];
    if (n.kind != FUN || n.right < 1 || n.right > p->functtable->count) continue;
    std::int32_t entry = n.right - 1;
    if (!is_undefined(p->functtable->entries[entry])) continue;
    if (seen.insert(entry).second) undefined.push_back(entry);
  }
  print_note(undefined, nullptr);
}

void note_undefined_since(std::int32_t first, const char* where) {
  std::vector<std::int32_t> undefined;
  for (std::int32_t i = first < 0 ? 0 : first; i < functtable.count; ++i) {
    if (is_undefined(functtable.entries[i])) undefined.push_back(i);
  }
  print_note(undefined, where);
}

bool reads_as_typed_body(char* text, const TypeWord* expected, std::int32_t len,
                         std::vector<TypeWord>* found) {
  Parser q;
  init_parser(&q, text);
  std::int32_t height = 0;
  if (expected == nullptr) {
    begin_typed_body(&q, &TY_ANY, 1, &height);
  } else {
    begin_typed_body(&q, expected, len, &height);
  }
  q.head |= kHeadFlag;
  next_token(&q.tok);
  bool typed = parse_exp(&q, &height) != kNoNode && height == 0 && q.tok.type == TK_SEMI;
  if (typed && expected == nullptr) {
    std::int32_t found_len = type_expr_length(q.vect_bound, kTypeWordCapacity);
    typed = found_len != kNoTypeExpr;
    if (typed) found->assign(q.vect_bound, q.vect_bound + found_len);
  }
  release_parser(&q);
  return typed;
}

// lambda-def -> name (":=" | ":#") exp
// The redefinition question comes only once ":=" or ":#" shows that the statement defines
// the name; nothing is stored before the whole statement has been read.
LambdaDefinition parse_lambda_definition(Parser* p, bool ask_first) {
  constexpr LambdaDefinition kFailed{DefinitionOutcome::kFailed, 0};
  FunctTable* ft = p->functtable;
  std::int32_t count_before = ft->count;
  p->depth = 0;
  if (p->tok.type != TK_NAME) {
    fail_because(p, "a definition starts with a name");
    return kFailed;
  }
  if (refuse_reserved_name(p, p->tok.text)) return kFailed;
  char* name = copy_token(&p->tok);
  if (name == nullptr) return kFailed;
  if (name[0] == 'x' && name[1] != '\0') channel_printf("\nDefining %s\n", name);

  // Only ":=" or ":#" makes the statement a definition: nothing is entered before it.
  next_token(&p->tok);
  bool typed = p->tok.type == TK_COLONHASH;
  if (!typed && p->tok.type != TK_COLONEQ) {
    std::free(name);
    fail_because(p, "\":=\" or \":#\" expected after the name");
    return kFailed;
  }
  NameInsertion inserted = enter_funct_name(p, name);
  if (inserted.entry.absent()) return kFailed;
  const EntryNumber e = inserted.entry;
  bool existing = inserted.existed;
  std::int32_t height = 0;
  std::int32_t proto = kNoPrototype;
  if (typed) {
    proto = search_functtype(p->functtypetable, e);
    if (!expect_type(p, proto, &height)) {
      fail_because(p, "the prototype of %s takes arguments: define it by cases",
                   entry_at(ft, e).name);
      return kFailed;
    }
    p->head |= kHeadFlag;
  } else {
    begin_untyped_body(p);
  }
  bool refused = existing && ask_first && !confirm_redefinition(p, e, Redefinition::lambda_term());
  next_token(&p->tok);

  if (refused) {
    if (parse_exp(p, &height) == kNoNode) return kFailed;
    drop_node_stack(&p->ns);  // the term was only read; a "," may start a further statement
    truncate_functs(ft, count_before);  // and the names it entered go with it
    return {DefinitionOutcome::kDeclined, 0};
  }

  p->defining = e.number;
  p->names_defining = false;
  std::int32_t root = parse_exp(p, &height);
  p->defining = 0;
  if (root == kNoNode) return kFailed;
  if (!at_statement_end(p)) {
    fail_because(p, "the term is complete before this token%s%s", starts_abstraction(p) ? ": " : "",
                 starts_abstraction(p) ? kAbstractionInside : "");
    return kFailed;
  }
  if (p->names_defining && p->tok.type == TK_SEMI) {
    if (ask_first) channel_printf("Definition of %s ignored.\n", entry_at(ft, e).name);
    fail_because(p,
                 "%s refers to itself: recursion is a function by cases (environment mode) or "
                 "a fixed-point combinator stored with @def (manual: RECURSION)",
                 entry_at(ft, e).name);
    truncate_functs(ft, count_before);
    return kFailed;
  }

  std::int32_t type_len = 0;
  if (typed) {
    if (height != 0) {
      fail_because(p, "the typed term is incomplete");
      return kFailed;
    }
    if (proto == kNoPrototype && (type_len = found_type_length(p)) == kNoTypeExpr) {
      fail_because(p, "the prototype table is full (%d entries, %d type words)", kTableCapacity,
                   kTypeWordCapacity);
      return kFailed;
    }
  }
  Node* nodes = nullptr;
  std::int32_t count = build_image(&p->ns, &nodes);
  if (nodes == nullptr) return kFailed;
  if (typed && proto == kNoPrototype) record_type(p, e, type_len);
  store_image(p, e, Image{root, count, nodes}, typed);
  note_undefined_in(p, entry_at(ft, e).image);
  return {DefinitionOutcome::kStored, e.number};
}

}  // namespace mivo
