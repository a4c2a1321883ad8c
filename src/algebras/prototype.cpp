#include "algebras/prototype.hpp"

#include <algorithm>
#include <cstdlib>

namespace mivo {
namespace {

// The sort named by the current token; none (found() false) when it names no declared sort.
SortName declared_sort(const Parser* p) {
  if (p->tok.type != TK_NAME) return {0, false};
  SortName s = search_sup_name(p->suptable, p->tok.text);
  if (s.real || s.number == 0) return s;
  // A sort only ever named as a constructor argument belongs to no algebra.
  return entry_at(p->suptable, EntryNumber{s.number}).algebra == kNoAlgebra ? SortName{0, false}
                                                                            : s;
}

// Records that the current token names no declared sort.
bool no_sort(Parser* p) {
  if (p->tok.type != TK_NAME) return fail_because(p, "a sort name is expected");
  return fail_because(p, "no sort named %s", p->tok.text);
}

bool words_full(Parser* p) {
  return fail_because(p, "the prototype type words are full (%d words)", kTypeWordCapacity);
}

// type -> NAME [ '(' type ')' ]
// Appends the type expression from the current sort name on and reads past it. Returns false
// when it fails.
bool parse_type(Parser* p) {
  SortName s = declared_sort(p);
  if (!s.found()) return no_sort(p);
  if (!append_type_word(p->prototypetable, sort_word(s))) return words_full(p);
  next_token(&p->tok);
  if (p->tok.type == TK_LPAREN) {
    if (!parse_param(p)) return false;
    if (p->tok.type != TK_RPAREN) return fail_because(p, "missing \")\" after the parameter");
    next_token(&p->tok);
  }
  return true;
}

// prototype -> NAME type { type } ':' type, after "#DEF:" (the name read)
// Appends the argument and result types of the entry proto (not yet counted); returns the
// algebra of the first argument's sort, or kNoAlgebra when it fails.
std::int32_t parse_types(Parser* p, FunctTypeEntry* proto) {
  proto->args = p->prototypetable->count;
  // The cases of a function follow the algebra of its first argument; "real" has none.
  SortName first = declared_sort(p);
  if (first.real) {
    fail_because(p, "the first argument cannot be real: the cases follow its algebra");
    return kNoAlgebra;
  }
  if (!parse_type(p)) return kNoAlgebra;
  while (p->tok.type == TK_NAME) {
    if (!parse_type(p)) return kNoAlgebra;
  }
  if (p->tok.type != TK_COLON) {
    fail_because(p, "\":\" and the result type expected");
    return kNoAlgebra;
  }
  next_token(&p->tok);
  proto->result = p->prototypetable->count;
  if (!parse_type(p)) return kNoAlgebra;
  return entry_at(p->suptable, EntryNumber{first.number}).algebra;
}

// term-type -> NAME ':' type, after "#DEF:"
// The type of a lambda term, declared before its definition (as a listing file writes a term
// whose normal form does not show its type): the prototype has no argument, the entry stays
// a lambda term, and a later ":#" body is checked against it. Positioned on the ":".
bool parse_term_type(Parser* p, std::int32_t f, std::int32_t words_before) {
  const FunctEntry& e = entry_at(p->functtable, EntryNumber{f});
  if (e.kind != kFunctLambda) {
    return fail_because(p, "%s is a function by cases: its prototype names its arguments", e.name);
  }
  FunctTypeTable* tt = p->functtypetable;
  FunctTypeEntry* proto = &tt->entries[tt->count];
  proto->funct = f - 1;
  proto->args = p->prototypetable->count;
  proto->result = proto->args;
  next_token(&p->tok);
  if (!parse_type(p) || !at_statement_end(p)) {
    p->prototypetable->count = words_before;
    return false;
  }
  ++tt->count;
  return true;
}

}  // namespace

bool parse_prototype(Parser* p) {
  FunctTable* ft = p->functtable;
  FunctTypeTable* tt = p->functtypetable;
  const std::int32_t words_before = p->prototypetable->count;
  const std::int32_t functs_before = ft->count;
  if (p->tok.type != TK_NAME) return fail_because(p, "#DEF: is followed by the function's name");
  if (tt->count >= kTableCapacity) {
    return fail_because(p, "the prototype table is full (%d entries)", kTableCapacity);
  }
  if (refuse_reserved_name(p, p->tok.text)) return false;
  EntryNumber found = search_funct_name(ft, p->tok.text);
  if (!found.absent() && search_functtype(tt, found) != kNoPrototype) {
    return fail_because(p, "%s has a prototype already", p->tok.text);
  }
  if (found.absent()) {
    char* copy = copy_token(&p->tok);
    if (copy == nullptr) return false;
    found = enter_funct_name(p, copy).entry;  // a new name: it was not found
    if (found.absent()) return false;
  }
  const std::int32_t f = found.number;
  next_token(&p->tok);
  if (p->tok.type == TK_COLON) return parse_term_type(p, f, words_before);
  FunctTypeEntry* proto = &tt->entries[tt->count];
  proto->funct = found.index();
  std::int32_t algebra = parse_types(p, proto);
  if (algebra == kNoAlgebra || !at_statement_end(p)) {
    // The name entered above goes with the statement (the dispatcher rolls it back).
    p->prototypetable->count = words_before;
    return false;
  }
  ++tt->count;
  const AlgebraEntry& a = p->algebratable->entries[algebra];
  if (!cover_cases(p, f, a.nconstr, a.first)) {
    // No room for the case slots: the statement leaves no trace.
    --tt->count;
    p->prototypetable->count = words_before;
    truncate_functs(ft, functs_before);
    return fail_because(p, "no room for the case slots (%d in use)", p->lambdaexptable->count);
  }
  return true;
}

// param -> '(' type ')'
bool parse_param(Parser* p) {
  TypeWordTable* t = p->prototypetable;
  if (t->count == 0) return false;
  TypeWord* last = &t->words[t->count - 1];
  // The built-in sort takes no parameter; -257 would be no type word.
  if (*last == TY_REAL) return fail_because(p, "real takes no parameter");
  *last = -*last;  // sort 0 stays 0: it cannot be marked as applied
  next_token(&p->tok);
  SortName s = declared_sort(p);
  if (!s.found()) return no_sort(p);
  if (!append_type_word(t, sort_word(s))) return words_full(p);
  next_token(&p->tok);
  if (p->tok.type == TK_LPAREN) {
    if (!parse_param(p)) return false;
    if (p->tok.type != TK_RPAREN) return fail_because(p, "missing \")\" after the parameter");
    next_token(&p->tok);
  }
  return true;
}

bool widen_case_slots(Parser* p, std::int32_t f, std::int32_t n, std::int32_t c) {
  FunctEntry* e = &entry_at(p->functtable, EntryNumber{f});
  LambdaExpTable* lt = p->lambdaexptable;
  const std::int32_t old_n = e->nslots;
  const std::int32_t old_first = e->first;
  const std::int32_t old_base = e->base;
  const std::int32_t hi = n == 0 ? c + 1 : c + n;
  if (c >= old_first && hi <= old_first + old_n) return true;
  const std::int32_t lo = std::min(c, old_first);
  const std::int32_t size = std::max(hi, old_first + old_n) - lo;
  std::int32_t base;
  if (old_base + old_n == lt->count) {
    // The function's slots are the last ones allocated: extend the block in place.
    if (allocate_lambda_exp(lt, size - old_n) == kNoCaseSlot) return false;
    base = old_base;
  } else {
    base = allocate_lambda_exp(lt, size);
    if (base == kNoCaseSlot) return false;
  }
  e->nslots = size;
  e->first = lo;
  e->base = base;
  if (lo == old_first && base == old_base) return true;
  // Downward, so that bodies moving up within an extended block are read before overwritten.
  for (std::int32_t k = old_n - 1; k >= 0; --k) {
    lt->slots[base + (old_first - lo) + k] = lt->slots[old_base + k];
    lt->typed[base + (old_first - lo) + k] = lt->typed[old_base + k];
    lt->slots[old_base + k] = Image{0, 0, nullptr};
    lt->typed[old_base + k] = false;
  }
  return true;
}

bool cover_cases(Parser* p, std::int32_t f, std::int32_t n, std::int32_t c) {
  FunctEntry* e = &entry_at(p->functtable, EntryNumber{f});
  if (e->kind == kFunctCases) return widen_case_slots(p, f, n, c);
  std::int32_t base = allocate_lambda_exp(p->lambdaexptable, n);
  if (base == kNoCaseSlot) return false;
  free_image(&e->image);  // a lambda term under the name is replaced by the cases
  e->nslots = n;
  e->first = c;
  e->base = base;
  e->kind = kFunctCases;
  return true;
}

}  // namespace mivo
