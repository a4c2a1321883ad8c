#include "algebras/env_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "algebras/algebra_decl.hpp"
#include "algebras/prototype.hpp"
#include "lambda/lambda_def.hpp"
#include "lambda/listing.hpp"
#include "lambda/redefine_question.hpp"
#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"

namespace mivo {
namespace {

// The outcome of a parser that returns whether it stored its statement.
DefinitionOutcome stored_if(bool stored) {
  return stored ? DefinitionOutcome::kStored : DefinitionOutcome::kFailed;
}

// What a prototype says about the first argument of a case: its type expression occupies
// prototypetable words [begin, end); when it is an applied sort, its parameter's expression
// is [begin + 1, end).
struct FirstArg {
  std::int32_t begin;
  std::int32_t end;
  bool applied;
};

// Appends type words to vect_bound at *n. A TY_ANY word fails: the prototype must give a
// concrete type; so does a full vector.
bool bind_types(Parser* p, const TypeWord* words, std::int32_t from, std::int32_t to,
                std::int32_t* n) {
  for (std::int32_t i = from; i < to; ++i) {
    if (words[i] == TY_ANY || *n >= kTypeWordCapacity) return false;
    p->vect_bound[(*n)++] = words[i];
  }
  return true;
}

// The 0-based constructor named by the current token, or kNoConstructor (the reason
// recorded).
std::int32_t constructor_of(Parser* p) {
  if (p->tok.type != TK_NAME) {
    fail_because(p, "a constructor is expected in the pattern");
    return kNoConstructor;
  }
  std::int32_t c = search_constr_name(p->constrtable, p->tok.text).index();
  if (c == kNoConstructor) fail_because(p, "no constructor named %s", p->tok.text);
  return c;
}

// Records that constructor c does not build the sort of the prototype's first argument;
// kNoConstructor, for the pattern's result.
std::int32_t not_of_first_sort(Parser* p, std::int32_t c) {
  fail_because(p, "%s does not build the sort of the prototype's first argument",
               p->constrtable->entries[c].name);
  return kNoConstructor;
}

// Records a pattern with the wrong number of variables for constructor c; kNoConstructor,
// for the pattern's result.
std::int32_t wrong_variable_count(Parser* p, std::int32_t c, std::int32_t given) {
  const ConstrEntry& e = p->constrtable->entries[c];
  fail_because(p, "%s takes %d pattern variable%s, %d given", e.name, e.arity,
               e.arity == 1 ? "" : "s", given);
  return kNoConstructor;
}

// The first argument of prototype proto. A prototype recorded for a typed lambda term has no
// argument at all, and no case can be defined against it.
bool first_arg(const Parser* p, std::int32_t proto, FirstArg* arg) {
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  arg->begin = e.args;
  arg->end = type_expr_end(p->prototypetable->words, e.args, e.result);
  arg->applied = false;
  return arg->end != kNoTypeExpr;
}

// Whether constructor c builds the first argument's sort, plainly or applied to a parameter.
// Constructors of arity-form algebras (kNoSort) build no sort.
bool of_first_sort(const Parser* p, std::int32_t c, FirstArg* arg) {
  std::int32_t sort = p->constrtable->entries[c].sort;
  std::int32_t t = p->prototypetable->words[arg->begin];
  if (sort == kNoSort) return false;
  if (sort == t) return true;
  arg->applied = sort == -t;
  return arg->applied;
}

// The argument sorts of typed constructor c, read from its description in suptypetable (its
// number, then those sorts), or nullptr when the table holds no description of c.
// Descriptions of typed constructors lie in constructor order.
const TypeWord* argument_sorts_of(const Parser* p, std::int32_t c) {
  std::int32_t pos = 0;
  for (std::int32_t k = 0; k < c; ++k) {
    const ConstrEntry& e = p->constrtable->entries[k];
    if (e.sort != kNoSort) pos += e.arity + 1;
  }
  const TypeWordTable* t = p->suptypetable;
  if (pos + 1 + p->constrtable->entries[c].arity > t->count || t->words[pos] != c) {
    return nullptr;
  }
  return t->words + pos + 1;
}

// Appends the type of the pattern variable whose declared argument sort is w.
bool bind_pattern_var(Parser* p, std::int32_t c, TypeWord w, const FirstArg& arg, std::int32_t* n) {
  const TypeWord* words = p->prototypetable->words;
  std::int32_t sort = p->constrtable->entries[c].sort;
  if (w == TY_ANY) {
    // The algebra's parameter: the prototype's parameter type.
    return arg.applied && bind_types(p, words, arg.begin + 1, arg.end, n);
  }
  if (w == sort) return bind_types(p, words, arg.begin, arg.end, n);
  const SupTable* st = p->suptable;
  if (arg.applied && w < st->count && st->entries[w].algebra == st->entries[sort].algebra) {
    // Mutual recursion: a sibling sort, applied to the same parameter.
    TypeWord applied = -w;
    return bind_types(p, &applied, 0, 1, n) && bind_types(p, words, arg.begin + 1, arg.end, n);
  }
  return bind_types(p, &w, 0, 1, n);
}

// Pushes a copy of the current name on vars; false if it cannot be copied.
bool push_name(Parser* p) {
  char* copy = copy_token(&p->tok);
  if (copy == nullptr) return false;
  push_var(p, copy);
  return true;
}

// decl -> NAME ':=' alg | NAME ':#' sorted
// Undoes a failed declaration: the algebra entry and the constructors it added go.
bool parse_algebra(Parser* p, char* name, bool sorted) {
  const std::int32_t algebras_before = p->algebratable->count;
  const std::int32_t constrs_before = p->constrtable->count;
  next_token(&p->tok);
  if (sorted ? parse_algtype(p, name) : parse_alg(p, name)) return true;
  truncate_algebras(p->algebratable, algebras_before);
  truncate_constrs(p->constrtable, constrs_before);
  return false;
}

// over -> NAME ':' ALGEBRA { '|' ALGEBRA }
// The slots cover every constructor from the lowest named to the highest, the algebras in
// between included.
DefinitionOutcome parse_over_algebras(Parser* p, char* name, bool ask_first) {
  std::int32_t lo = kTableCapacity;  // above every constructor number
  std::int32_t hi = 0;
  do {
    next_token(&p->tok);
    EntryNumber a =
        p->tok.type == TK_NAME ? search_algebra_name(p->algebratable, p->tok.text) : kAbsentEntry;
    if (a.absent()) {
      std::free(name);
      if (p->tok.type == TK_NAME) {
        fail_because(p, "no algebra named %s", p->tok.text);
      } else {
        fail_because(p, "an algebra name is expected");
      }
      return DefinitionOutcome::kFailed;
    }
    const AlgebraEntry& alg = entry_at(p->algebratable, a);
    lo = std::min(lo, alg.first);
    hi = std::max(hi, alg.first + alg.nconstr);
    next_token(&p->tok);
  } while (p->tok.type == TK_BAR);
  if (!at_statement_end(p)) {
    std::free(name);
    fail_because(p, "the statement is complete before this token");
    return DefinitionOutcome::kFailed;
  }
  // A declined redefinition fails the statement here, unlike a declined case.
  FunctionSetUp set = set_funct(p, name, hi - lo, lo, Redefinition::declaration(), ask_first);
  return set.outcome == DefinitionOutcome::kStored ? set.outcome : DefinitionOutcome::kFailed;
}

// Moves the built body into function f's slot for c. The body it replaces is released only
// now, so that a failed redefinition leaves the previous one usable.
bool store_case(Parser* p, std::int32_t f, std::int32_t c, std::int32_t root, bool typed) {
  Node* nodes = nullptr;
  std::int32_t count = build_image(&p->ns, &nodes);
  if (count == 0) return false;
  const FunctEntry& e = entry_at(p->functtable, EntryNumber{f});
  std::int32_t k = e.base + c - e.first;
  Image* slot = &p->lambdaexptable->slots[k];
  free_image(slot);
  *slot = Image{root, count, nodes};
  p->lambdaexptable->typed[k] = typed;
  note_undefined_in(p, *slot);
  return true;
}

// Enters a new function name as an undefined entry before its body is read, so that the
// entry keeps the number it gets when the name comes first (the body's forward references
// follow it). Returns false when the table has no room.
bool enter_name_first(Parser* p, const char* name) {
  if (!search_funct_name(p->functtable, name).absent()) return true;
  std::size_t size = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, name, size);
  if (!insert_funct(p->functtable, copy).entry.absent()) return true;
  std::free(copy);
  return false;
}

// case -> NAME lhs ( ':=' | ':#' ) exp
// The body is read before the function is touched: the question, the slots and the stored
// body come only once the whole statement has been read.
DefinitionOutcome parse_case(Parser* p, char* name, bool ask_first) {
  drop_node_stack(&p->ns);  // a body starts on an empty node stack
  EntryNumber f = search_funct_name(p->functtable, name);
  std::int32_t proto = f.absent() ? kNoPrototype : search_functtype(p->functtypetable, f);
  std::int32_t nvars = 0;
  std::int32_t c = parse_envlhs(p, &nvars, proto);
  const bool typed = p->tok.type == TK_COLONHASH;
  if (c != kNoConstructor && !typed && p->tok.type != TK_COLONEQ) {
    fail_because(p, "\":=\" or \":#\" expected after the pattern");
  } else if (c != kNoConstructor && typed && proto == kNoPrototype) {
    fail_because(p, "%s has no prototype: \":#\" needs one (#DEF:)", name);
  }
  if (c == kNoConstructor || (!typed && p->tok.type != TK_COLONEQ) ||
      (typed && proto == kNoPrototype)) {
    std::free(name);
    return DefinitionOutcome::kFailed;
  }
  std::int32_t height = 0;
  if (typed) {
    // The body must have the prototype's result type.
    const FunctTypeEntry& e = p->functtypetable->entries[proto];
    const TypeWordTable* pt = p->prototypetable;
    std::int32_t end = type_expr_end(pt->words, e.result, pt->count);
    if (end == kNoTypeExpr) {
      std::free(name);
      return DefinitionOutcome::kFailed;
    }
    begin_typed_body(p, pt->words + e.result, end - e.result, &height);
    p->head |= kHeadFlag;
  } else {
    begin_untyped_body(p);
  }
  next_token(&p->tok);
  const std::int32_t functs_before = p->functtable->count;
  std::int32_t root = enter_name_first(p, name) ? parse_exp(p, &height) : kNoNode;
  if (root != kNoNode && typed && height != 0) fail_because(p, "the typed body is incomplete");
  if (root != kNoNode && !at_statement_end(p))
    fail_because(p, "the body is complete before this token");
  if (root == kNoNode || (typed && height != 0) || !at_statement_end(p)) {
    std::free(name);
    truncate_functs(p->functtable, functs_before);  // the names entered for this case
    return DefinitionOutcome::kFailed;
  }
  std::int32_t g = algebra_of_constr(p->algebratable, c);
  const AlgebraEntry& a = p->algebratable->entries[g == kNoAlgebra ? 0 : g];
  FunctionSetUp set = set_funct(p, name, a.nconstr, a.first, Redefinition::case_of(c), ask_first);
  if (set.outcome != DefinitionOutcome::kStored) {
    truncate_functs(p->functtable, functs_before);
    return set.outcome;
  }
  if (nvars > 0) {
    pop_var_group(p);
    --p->depth;
    root = push_lmb_node(&p->ns, nvars, root);
  }
  return store_case(p, set.number, c, root, typed) ? DefinitionOutcome::kStored
                                                   : DefinitionOutcome::kFailed;
}

}  // namespace

// env -> '#DEF:' prototype | NAME ( ':=' alg | ':#' sorted | ':' over | case )
DefinitionOutcome parse_env(Parser* p, bool ask_first) {
  if (p->tok.type == TK_HASHDEF) {
    next_token(&p->tok);
    return stored_if(parse_prototype(p));
  }
  if (p->tok.type != TK_NAME) {
    fail_because(p, "a statement starts with a name");
    return DefinitionOutcome::kFailed;
  }
  char* name = copy_token(&p->tok);
  if (name == nullptr) return DefinitionOutcome::kFailed;
  next_token(&p->tok);
  bool defines_function = p->tok.type != TK_COLONEQ && p->tok.type != TK_COLONHASH;
  if (defines_function && refuse_reserved_name(p, name)) {
    std::free(name);
    return DefinitionOutcome::kFailed;
  }
  switch (p->tok.type) {
    case TK_COLONEQ: return stored_if(parse_algebra(p, name, false));
    case TK_COLONHASH: return stored_if(parse_algebra(p, name, true));
    case TK_COLON: return parse_over_algebras(p, name, ask_first);
    case TK_OP:  // no pattern starts with an operator: "Nat = zero | succ Nat;" as books write
      if (std::strcmp(p->tok.text, "=") == 0) {
        std::free(name);
        fail_because(p,
                     "an algebra is declared Nat := { zero : 0, succ : 1 }; a case is written "
                     "f pattern := term");
        return DefinitionOutcome::kFailed;
      }
      return parse_case(p, name, ask_first);
    default: return parse_case(p, name, ask_first);
  }
}

// lhs -> pattern { NAME }
std::int32_t parse_envlhs(Parser* p, std::int32_t* nvars, std::int32_t proto) {
  push_var(p, nullptr);
  ++p->depth;
  std::int32_t n = 0;  // next free position of vect_bound
  std::int32_t c = parse_envconstr(p, proto, &n);
  if (c == kNoConstructor) return kNoConstructor;
  std::int32_t count = p->constrtable->entries[c].arity;
  // With a prototype, each further parameter takes the next argument type after the first.
  const TypeWord* words = p->prototypetable->words;
  std::int32_t pos = 0;
  std::int32_t result = 0;
  if (proto != kNoPrototype) {
    const FunctTypeEntry& e = p->functtypetable->entries[proto];
    pos = type_expr_end(words, e.args, e.result);
    result = e.result;
  }
  // A parameter past the prototype's arguments is only counted: the left side fails once
  // all its parameters are read, at the token after them.
  bool too_many = false;
  while (p->tok.type == TK_NAME) {
    if (proto != kNoPrototype && !too_many) {
      std::int32_t end = pos < result ? type_expr_end(words, pos, result) : kNoTypeExpr;
      if (end == kNoTypeExpr) {
        too_many = true;
      } else {
        if (!bind_types(p, words, pos, end, &n)) return kNoConstructor;
        pos = end;
      }
    }
    if (!push_name(p)) return kNoConstructor;
    ++count;
    next_token(&p->tok);
  }
  if (too_many) {
    fail_because(p, "more parameters than the prototype gives");
    return kNoConstructor;
  }
  if (proto != kNoPrototype && pos != result) {
    fail_because(p, "fewer parameters than the prototype gives");
    return kNoConstructor;
  }
  if (count == 0) {
    pop_var_group(p);
    --p->depth;
  }
  *nvars = count;
  return c;
}

// pattern -> NAME | '(' NAME { NAME } ')'
std::int32_t parse_envconstr(Parser* p, std::int32_t proto, std::int32_t* n) {
  const bool typed = proto != kNoPrototype;
  FirstArg arg{};
  if (typed && !first_arg(p, proto, &arg)) return kNoConstructor;
  if (p->tok.type == TK_NAME) {
    std::int32_t c = constructor_of(p);
    if (c == kNoConstructor) return kNoConstructor;
    if (typed && !of_first_sort(p, c, &arg)) return not_of_first_sort(p, c);
    next_token(&p->tok);
    return p->constrtable->entries[c].arity == 0 ? c : wrong_variable_count(p, c, 0);
  }
  if (p->tok.type != TK_LPAREN) {
    fail_because(p, "a pattern is a constructor, or one in ( )");
    return kNoConstructor;
  }
  next_token(&p->tok);
  std::int32_t c = constructor_of(p);
  if (c == kNoConstructor) return kNoConstructor;
  // Inside "(" the sort is checked with the token after the constructor's name read.
  next_token(&p->tok);
  if (typed && !of_first_sort(p, c, &arg)) return not_of_first_sort(p, c);
  const std::int32_t arity = p->constrtable->entries[c].arity;
  const TypeWord* argument_sorts = typed ? argument_sorts_of(p, c) : nullptr;
  if (typed && argument_sorts == nullptr) return kNoConstructor;
  std::int32_t count = 0;
  while (p->tok.type == TK_NAME) {
    if (typed) {
      if (count >= arity) return wrong_variable_count(p, c, count + 1);
      if (!bind_pattern_var(p, c, argument_sorts[count], arg, n)) return kNoConstructor;
    }
    if (!push_name(p)) return kNoConstructor;
    ++count;
    next_token(&p->tok);
  }
  if (p->tok.type != TK_RPAREN) {
    fail_because(p, "missing \")\" after the pattern");
    return kNoConstructor;
  }
  next_token(&p->tok);
  return count == arity ? c : wrong_variable_count(p, c, count);
}

FunctionSetUp set_funct(Parser* p, char* name, std::int32_t nconstr, std::int32_t first,
                        Redefinition what, bool ask_first) {
  constexpr FunctionSetUp kFailed{DefinitionOutcome::kFailed, 0};
  FunctTable* ft = p->functtable;
  const std::int32_t functs_before = ft->count;
  NameInsertion inserted = enter_funct_name(p, name);
  if (inserted.entry.absent()) return kFailed;
  std::int32_t f = inserted.entry.number;
  if (inserted.existed && ask_first && !confirm_redefinition(p, inserted.entry, what)) {
    return {DefinitionOutcome::kDeclined, 0};
  }
  // The definition being replaced releases its strings where it is dropped: a lambda term
  // in cover_cases, a case body in store_case once the new body is built.
  if (!cover_cases(p, f, nconstr, first)) {
    truncate_functs(ft, functs_before);  // removes the entry only if it was created here
    fail_because(p, "no room for the case slots (%d in use)", p->lambdaexptable->count);
    return kFailed;
  }
  return {DefinitionOutcome::kStored, f};
}

}  // namespace mivo
