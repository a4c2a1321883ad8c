#include "algebras/algebra_decl.hpp"

#include <algorithm>
#include <cstdlib>

namespace mivo {
namespace {

bool is_parameter_name(const char* text) { return text[0] == 'P' || text[0] == 'p'; }

// Appends the algebra entry for a declaration; the new entry, or null (name released) when
// the name is taken or the table is full.
AlgebraEntry* add_algebra(Parser* p, char* name) {
  NameInsertion a = insert_algebra(p->algebratable, name);
  if (a.existed || a.entry.absent()) {
    if (a.existed) {
      fail_because(p, "the algebra %s exists already", name);
    } else {
      fail_because(p, "the algebra table is full (%d entries)", kTableCapacity);
    }
    std::free(name);
    return nullptr;
  }
  AlgebraEntry* alg = &entry_at(p->algebratable, a.entry);
  alg->nconstr = 0;
  alg->first = p->constrtable->count;
  return alg;
}

// Appends the constructor named by the current token; its entry, or null when the token is
// no name, the name is taken by any algebra, or the table is full.
ConstrEntry* add_constructor(Parser* p) {
  if (p->tok.type != TK_NAME) {
    fail_because(p, "a constructor name is expected");
    return nullptr;
  }
  char* copy = copy_token(&p->tok);
  if (copy == nullptr) return nullptr;
  NameInsertion k = insert_constr(p->constrtable, copy);
  if (k.existed || k.entry.absent()) {
    if (k.existed) {
      fail_because(p, "%s is a constructor of the algebra %s already", copy,
                   algebra_name_of(p, k.entry.index()));
    } else {
      fail_because(p, "the constructor table is full (%d entries)", kTableCapacity);
    }
    std::free(copy);
    return nullptr;
  }
  return &entry_at(p->constrtable, k.entry);
}

// Looks up (entering when new) the sort named by the current token; none (found() false)
// when the table is full or the name cannot be copied.
SortName enter_sort(Parser* p) {
  char* copy = copy_token(&p->tok);
  if (copy == nullptr) return {0, false};
  std::int32_t before = p->suptable->count;
  SortName s = insert_sup_name(p->suptable, copy);
  if (p->suptable->count == before) std::free(copy);  // the table kept it only if appended
  if (!s.found()) fail_because(p, "the sort table is full (%d entries)", kTableCapacity);
  return s;
}

bool descriptions_full(Parser* p) {
  return fail_because(p, "the constructor descriptions are full (%d type words)",
                      kTypeWordCapacity);
}

// constructor -> NAME { argsort }
// Reads the argument sorts of constructor c, from the token after its name. Returns true
// with the token that ends it ('|', ',' or '}') current, false when it fails.
bool parse_constr_args(Parser* p, ConstrEntry* c) {
  for (;;) {
    next_token(&p->tok);
    if (p->tok.type != TK_NAME) {
      std::int32_t t = p->tok.type;
      return t == TK_BAR || t == TK_COMMA || t == TK_RBRACE;
    }
    ++c->arity;
    TypeWord word = TY_ANY;  // the algebra's parameter
    if (!is_parameter_name(p->tok.text)) {
      SortName s = enter_sort(p);
      if (!s.found()) return false;
      word = sort_word(s);
    }
    if (!append_type_word(p->suptypetable, word)) return descriptions_full(p);
  }
}

// sortgroup -> NAME ':' constructor { '|' constructor }
bool parse_sort_groups(Parser* p, AlgebraEntry* alg, std::int32_t algebra) {
  if (p->tok.type != TK_LBRACE) return false;
  for (;;) {
    next_token(&p->tok);
    if (p->tok.type != TK_NAME || is_parameter_name(p->tok.text)) return false;
    SortName s = enter_sort(p);
    // "real" is the built-in sort and has no entry of its own to declare.
    if (s.real) return fail_because(p, "real is the built-in sort");
    if (!s.found()) return false;
    SupEntry* sort = &entry_at(p->suptable, EntryNumber{s.number});
    sort->last = 0;
    sort->start = p->suptypetable->count;
    sort->algebra = algebra;
    next_token(&p->tok);
    if (p->tok.type != TK_COLON) return fail_because(p, "\":\" expected after the sort name");
    std::int32_t end;
    do {
      next_token(&p->tok);
      ConstrEntry* c = add_constructor(p);
      if (c == nullptr) return false;
      c->arity = 0;
      c->sort = s.number - 1;
      TypeWord number = static_cast<TypeWord>(c - p->constrtable->entries);
      if (!append_type_word(p->suptypetable, number)) return descriptions_full(p);
      if (!parse_constr_args(p, c)) return false;
      end = p->tok.type;
      ++alg->nconstr;
      if (end == TK_BAR) ++sort->last;
    } while (end == TK_BAR);
    if (end == TK_RBRACE) {
      next_token(&p->tok);
      return true;
    }
  }
}

}  // namespace

// alg -> '{' NAME ':' INT { ',' NAME ':' INT } '}'
bool parse_alg(Parser* p, char* name) {
  AlgebraEntry* alg = add_algebra(p, name);
  if (alg == nullptr) return false;
  if (p->tok.type != TK_LBRACE) return fail_because(p, "\"{\" expected");
  for (;;) {
    next_token(&p->tok);
    ConstrEntry* c = add_constructor(p);
    if (c == nullptr) return false;
    next_token(&p->tok);
    if (p->tok.type != TK_COLON) return false;
    next_token(&p->tok);
    // The arity is written as plain decimal digits: no sign.
    if (p->tok.type != TK_INT || p->tok.text[0] == '+' || p->tok.value.integer < 0) {
      return fail_because(p, "an arity (0, 1, 2, ...) expected");
    }
    c->arity = p->tok.value.integer;
    c->sort = kNoSort;
    ++alg->nconstr;
    next_token(&p->tok);
    if (p->tok.type == TK_RBRACE) {
      next_token(&p->tok);
      return at_statement_end(p);
    }
    if (p->tok.type != TK_COMMA) return false;
  }
}

// sorted -> '{' sortgroup { ',' sortgroup } '}'
bool parse_algtype(Parser* p, char* name) {
  const std::int32_t words_before = p->suptypetable->count;
  const std::int32_t sorts_before = p->suptable->count;
  AlgebraEntry* alg = add_algebra(p, name);
  if (alg == nullptr) return false;
  // A sort that exists already is declared afresh; keep its fields to give them back.
  SupEntry saved[kTableCapacity];
  std::copy_n(p->suptable->entries, sorts_before, saved);
  std::int32_t algebra = static_cast<std::int32_t>(alg - p->algebratable->entries);
  if (parse_sort_groups(p, alg, algebra) && at_statement_end(p)) return true;
  p->suptypetable->count = words_before;
  std::copy_n(saved, sorts_before, p->suptable->entries);
  truncate_sups(p->suptable, sorts_before);
  return false;
}

}  // namespace mivo
