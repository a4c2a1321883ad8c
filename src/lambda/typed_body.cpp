#include "lambda/typed_body.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "tables/operators.hpp"

namespace mivo {
namespace {

constexpr TypeWord kListWord = -kSortList;  // first word of a list type

// A word of the stack matches a word of a type when they are equal, or when a real is
// expected and the type is int: an integer serves where a real is wanted.
bool word_matches(TypeWord expected, TypeWord actual) {
  return expected == actual || (expected == TY_REAL && actual == kSortInt);
}

std::size_t word_bytes(std::int32_t n) { return static_cast<std::size_t>(n) * sizeof(TypeWord); }

// Slot i of the stack at height h (0 is the top).
TypeWord slot(const Parser* p, std::int32_t h, std::int32_t i) {
  return p->expected.words[h - 1 - i];
}

// The length of the type expression from slot `from` down, or kNoTypeExpr when the stack
// holds no complete one there.
std::int32_t length_at(const Parser* p, std::int32_t height, std::int32_t from) {
  for (std::int32_t i = from; i < height; ++i) {
    if (slot(p, height, i) >= 0) return i - from + 1;
  }
  return kNoTypeExpr;
}

// Length of the top type expression, or kNoTypeExpr when the stack holds none.
std::int32_t top_length(const Parser* p, std::int32_t height) {
  return height > 0 ? length_at(p, height, 0) : kNoTypeExpr;
}

// Copies k words from slot `from` down into out, top first (at most kTypeWordCapacity).
bool copy_slots(const Parser* p, std::int32_t height, std::int32_t from, std::int32_t k,
                TypeWord* out) {
  if (k < 0 || k > kTypeWordCapacity || from + k > height) return false;
  for (std::int32_t i = 0; i < k; ++i) out[i] = slot(p, height, from + i);
  return true;
}

// Makes room for `needed` words; false when the limit or memory refuses.
bool reserve_words(Parser* p, std::int32_t needed) {
  ExpectedTypes& e = p->expected;
  if (needed > e.limit) return false;
  if (needed <= e.capacity) return true;
  std::int32_t capacity = e.capacity;
  while (capacity < needed) capacity = capacity > e.limit / 2 ? e.limit : capacity * 2;
  auto* words = static_cast<TypeWord*>(std::malloc(word_bytes(capacity)));
  if (words == nullptr) return false;
  std::memcpy(words, e.words, word_bytes(e.capacity));
  if (e.words != vect_sup) std::free(e.words);
  e.words = words;
  e.capacity = capacity;
  return true;
}

// Removes the top type expression.
bool pop_top(Parser* p, std::int32_t* height) {
  std::int32_t k = top_length(p, *height);
  if (k == kNoTypeExpr) return false;
  *height -= k;
  return true;
}

// Pushes k words, words[0] becoming the new top (words must not lie in the stack). A push
// with no room left sets the height to kOverflowedHeight and still counts as met: the next
// term's stack check is the one that fails.
bool push_words(Parser* p, std::int32_t* height, const TypeWord* words, std::int32_t k) {
  if (*height == kOverflowedHeight || k < 0) return false;
  if (!reserve_words(p, *height + k)) {
    *height = kOverflowedHeight;
    return true;
  }
  TypeWord* top = p->expected.words + *height + k - 1;
  for (std::int32_t i = 0; i < k; ++i) top[-i] = words[i];
  *height += k;
  return true;
}

// Replaces the top type expression by k words.
bool replace_top(Parser* p, std::int32_t* height, const TypeWord* words, std::int32_t k) {
  return pop_top(p, height) && push_words(p, height, words, k);
}

// Whether an expression matches the top, word by word up to the top's closing word.
bool top_matches(const Parser* p, std::int32_t height, const TypeWord* type, std::int32_t len) {
  std::int32_t k = top_length(p, height);
  if (k == kNoTypeExpr) return false;
  for (std::int32_t i = 0; i < k; ++i) {
    if (i >= len || !word_matches(slot(p, height, i), type[i])) return false;
  }
  return true;
}

// The element type of the list type on top: its position is slot 1, its length the result
// (kNoTypeExpr when the top is no list type).
std::int32_t list_element_length(const Parser* p, std::int32_t height) {
  if (height < 2 || slot(p, height, 0) != kListWord) return kNoTypeExpr;
  return length_at(p, height, 1);
}

// Appends one type expression to out (at *n), failing if out would overflow.
bool append_words(TypeWord* out, std::int32_t* n, const TypeWord* words, std::int32_t k) {
  if (*n + k > kTypeWordCapacity) return false;
  std::memcpy(out + *n, words, word_bytes(k));
  *n += k;
  return true;
}

// The position in suptypetable of constructor c's description: the descriptions of the
// typed constructors lie in constructor order, each its number and one word per argument.
std::int32_t description_start(const Parser* p, std::int32_t c) {
  std::int32_t pos = 0;
  for (std::int32_t i = 0; i < c; ++i) {
    const ConstrEntry& e = p->constrtable->entries[i];
    if (e.sort != kNoSort) pos += e.arity + 1;
  }
  return pos;
}

bool same_algebra(const Parser* p, TypeWord w, std::int32_t s) {
  const SupTable* t = p->suptable;
  return w >= 0 && w < t->count && s >= 0 && s < t->count &&
         t->entries[w].algebra == t->entries[s].algebra;
}

// The argument types of constructor c for an applied sort -s P on top: the parameter gives
// P, a sort of the same algebra gives that sort applied to P, anything else stands alone.
bool applied_arguments(const Parser* p, const TypeWord* args, std::int32_t arity, std::int32_t s,
                       const TypeWord* param, std::int32_t param_len, TypeWord* out,
                       std::int32_t* n) {
  for (std::int32_t i = 0; i < arity; ++i) {
    TypeWord w = args[i];
    if (w == TY_ANY) {
      if (!append_words(out, n, param, param_len)) return false;
    } else if (w == s || same_algebra(p, w, s)) {
      if (w == 0) return false;  // sort 0 cannot be marked as applied
      TypeWord applied = -w;
      if (!append_words(out, n, &applied, 1) || !append_words(out, n, param, param_len)) {
        return false;
      }
    } else if (!append_words(out, n, &w, 1)) {
      return false;
    }
  }
  return true;
}

// A type expression as it is written: a sort name, "real", or an applied sort followed by its
// parameter in parentheses.
std::string type_text(const Parser* p, const TypeWord* words, std::int32_t len) {
  std::string text;
  std::int32_t open = 0;
  for (std::int32_t i = 0; i < len; ++i) {
    TypeWord w = words[i];
    TypeWord sort = w < 0 ? -w : w;
    if (i > 0) {
      text += " (";
      ++open;
    }
    if (sort == TY_REAL) {
      text += "real";
    } else if (sort == TY_ANY) {
      text += "a type to be found";
    } else if (sort < p->suptable->count) {
      text += p->suptable->entries[sort].name;
    } else {
      text += "?";
    }
    if (w >= 0) break;
  }
  text.append(static_cast<std::size_t>(open), ')');
  return text;
}

// The type expected on top of the stack, as text.
std::string expected_text(const Parser* p, std::int32_t height) {
  TypeWord top[kTypeWordCapacity];
  std::int32_t k = top_length(p, height);
  if (k == kNoTypeExpr || !copy_slots(p, height, 0, k, top)) return "nothing";
  return type_text(p, top, k);
}

// Records a type mismatch between what is expected on top and what was found.
bool mismatch(Parser* p, std::int32_t height, const std::string& found) {
  fail_because(p, "type mismatch: expected %s, found %s", expected_text(p, height).c_str(),
               found.c_str());
  return false;
}

// Records that an operator cannot give the type expected.
bool operator_mismatch(Parser* p, std::int32_t height, std::int32_t op) {
  return mismatch(p, height, std::string("the operator ") + operator_facts(op).text);
}

}  // namespace

std::int32_t type_expr_length(const TypeWord* words, std::int32_t limit) {
  if (limit > kTypeWordCapacity) limit = kTypeWordCapacity;
  for (std::int32_t i = 0; i < limit; ++i) {
    if (words[i] >= 0) return i + 1;
  }
  return kNoTypeExpr;
}

std::int32_t type_expr_end(const TypeWord* words, std::int32_t from, std::int32_t limit) {
  for (std::int32_t i = from; i < limit; ++i) {
    if (words[i] >= 0) return i + 1;
  }
  return kNoTypeExpr;
}

void begin_untyped_body(Parser* p) { p->expected.typed = false; }

void begin_typed_body(Parser* p, const TypeWord* type, std::int32_t len, std::int32_t* height) {
  p->expected.typed = true;
  *height = 0;
  push_words(p, height, type, len);
}

bool check_stack(Parser* p, const std::int32_t* height) {
  if (*height >= 1) return true;
  if (*height == kOverflowedHeight) {
    fail_because(p, "the typed body nests too deep: no memory left for its types");
  } else {
    fail_because(p, "the typed body has more terms than its type takes");
  }
  return false;
}

bool check_open_paren(Parser* p, std::int32_t* height) {
  std::int32_t k = top_length(p, *height);
  if (k == kNoTypeExpr) return false;
  if (!reserve_words(p, *height + 1)) {
    *height = kOverflowedHeight;
    return true;
  }
  // The top expression moves up one word; the marker takes its old bottom place.
  TypeWord* bottom = p->expected.words + *height - k;
  std::memmove(bottom + 1, bottom, word_bytes(k));
  *bottom = TY_PAREN;
  *height += 1;
  return true;
}

bool check_close_paren(Parser* p, std::int32_t* height) {
  if (*height < 1 || slot(p, *height, 0) != TY_PAREN) return false;
  return pop_top(p, height);
}

bool check_list_open(Parser* p, std::int32_t* height) {
  if (!check_list_next(p, height)) return false;
  p->head |= kHeadFlag;
  return true;
}

bool check_list_next(Parser* p, std::int32_t* height) {
  std::int32_t k = list_element_length(p, *height);
  TypeWord element[kTypeWordCapacity];
  if (k != kNoTypeExpr) {
    return copy_slots(p, *height, 1, k, element) && push_words(p, height, element, k);
  }
  if (*height >= 1 && slot(p, *height, 0) == TY_ANY) {
    fail_because(p, "the type of a list cannot be found from it");
    return false;
  }
  return mismatch(p, *height, "a list");
}

bool check_list_end(Parser* p, std::int32_t* height) {
  if (list_element_length(p, *height) == kNoTypeExpr) return false;
  return pop_top(p, height);
}

bool check_integer(Parser* p, std::int32_t* height) {
  if (*height < 1) return false;
  TypeWord t = slot(p, *height, 0);
  if (t != kSortInt && t != TY_REAL && t != TY_ANY) return mismatch(p, *height, "int");
  if (t == TY_ANY) p->vect_bound[0] = kSortInt;
  return pop_top(p, height);
}

bool check_real(Parser* p, std::int32_t* height) {
  if (*height < 1) return false;
  TypeWord t = slot(p, *height, 0);
  if (t != TY_REAL && t != TY_ANY) return mismatch(p, *height, "real");
  if (t == TY_ANY) p->vect_bound[0] = TY_REAL;
  return pop_top(p, height);
}

bool check_variable(Parser* p, std::int32_t* height, std::int32_t position) {
  if (*height < 1 || slot(p, *height, 0) == TY_ANY || position < 0) return false;
  std::int32_t offset = 0;
  for (std::int32_t i = 0; i < position; ++i) {
    std::int32_t k = type_expr_length(p->vect_bound + offset, kTypeWordCapacity - offset);
    if (k == kNoTypeExpr) return false;
    offset += k;
  }
  std::int32_t len = type_expr_length(p->vect_bound + offset, kTypeWordCapacity - offset);
  if (len == kNoTypeExpr) return false;
  if (!top_matches(p, *height, p->vect_bound + offset, len)) {
    return mismatch(p, *height, type_text(p, p->vect_bound + offset, len));
  }
  return pop_top(p, height);
}

bool check_constructor(Parser* p, std::int32_t* height, std::int32_t c) {
  if (*height < 1 || c < 0 || c >= p->constrtable->count) return false;
  const ConstrEntry& con = p->constrtable->entries[c];
  std::int32_t arity = con.arity;
  std::int32_t s = con.sort;
  // A constructor of an algebra declared with arities has no sort to check against.
  if (s < 0 || arity < 0) {
    fail_because(p, "%s has no sort: its algebra is declared with arities", con.name);
    return false;
  }
  if (arity != 0 && (p->head & kHeadFlag) == 0) {
    fail_because(p, "%s takes arguments: write (%s ...)", con.name, con.name);
    return false;
  }
  std::int32_t start = description_start(p, c);
  if (start + arity >= p->suptypetable->count) return false;
  const TypeWord* args = p->suptypetable->words + start + 1;

  TypeWord out[kTypeWordCapacity];
  std::int32_t n = 0;
  TypeWord t = slot(p, *height, 0);
  if (t >= 0) {
    if (t == TY_ANY) {
      p->vect_bound[0] = s;
    } else if (t != s) {
      return mismatch(p, *height, type_text(p, &s, 1));
    }
    for (std::int32_t i = 0; i < arity; ++i) {
      if (args[i] == TY_ANY || !append_words(out, &n, args + i, 1)) return false;
    }
  } else {
    if (t != -s) return mismatch(p, *height, type_text(p, &s, 1));
    std::int32_t param_len = length_at(p, *height, 1);
    TypeWord param[kTypeWordCapacity];
    if (param_len == kNoTypeExpr || !copy_slots(p, *height, 1, param_len, param)) return false;
    if (!applied_arguments(p, args, arity, s, param, param_len, out, &n)) return false;
  }
  return replace_top(p, height, out, n);
}

bool check_function(Parser* p, std::int32_t* height, std::int32_t f) {
  if (*height < 1) return false;
  std::int32_t proto = search_functtype(p->functtypetable, EntryNumber{f});
  if (proto == kNoPrototype) {
    fail_because(p, "%s has no type: a typed body names only typed functions",
                 entry_at(p->functtable, EntryNumber{f}).name);
    return false;
  }
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  const TypeWordTable* words = p->prototypetable;
  if (e.args < 0 || e.args > e.result || e.result >= words->count) return false;
  const TypeWord* result = words->words + e.result;
  std::int32_t len = type_expr_length(result, words->count - e.result);
  if (len == kNoTypeExpr) return false;
  if (slot(p, *height, 0) == TY_ANY) {
    std::memcpy(p->vect_bound, result, word_bytes(len));
  } else if (!top_matches(p, *height, result, len)) {
    return mismatch(p, *height, type_text(p, result, len));
  }
  if (!pop_top(p, height)) return false;
  std::int32_t nargs = e.result - e.args;
  if (nargs == 0) return true;
  if ((p->head & kHeadFlag) == 0) {
    const char* name = entry_at(p->functtable, EntryNumber{f}).name;
    fail_because(p, "%s takes arguments: write (%s ...)", name, name);
    return false;
  }
  return push_words(p, height, words->words + e.args, nargs);
}

bool check_operator(Parser* p, std::int32_t* height, std::int32_t op) {
  std::int32_t k = top_length(p, *height);
  if (k == kNoTypeExpr) return false;
  TypeWord t = slot(p, *height, 0);
  bool numeric = t == kSortInt || t == TY_REAL || t == TY_ANY;
  TypeWord operands[kTypeWordCapacity];
  std::int32_t n = 0;
  switch (operator_facts(op).typed) {
    case TypedRule::kLikeExpected: {
      if (!numeric) return operator_mismatch(p, *height, op);
      TypeWord w = t == TY_ANY ? TY_REAL : t;
      if (t == TY_ANY) p->vect_bound[0] = TY_REAL;
      operands[n++] = w;
      operands[n++] = w;
      return replace_top(p, height, operands, n);
    }
    case TypedRule::kRealPair:
      if (t != TY_REAL && t != TY_ANY) return operator_mismatch(p, *height, op);
      if (t == TY_ANY) p->vect_bound[0] = TY_REAL;
      operands[n++] = TY_REAL;
      operands[n++] = TY_REAL;
      return replace_top(p, height, operands, n);
    case TypedRule::kBranches:
      // Two real operands, then two branches of the expected type: T stays below them.
      operands[n++] = TY_REAL;
      operands[n++] = TY_REAL;
      if (k > kTypeWordCapacity - n || !copy_slots(p, *height, 0, k, operands + n)) return false;
      n += k;
      return push_words(p, height, operands, n);
    case TypedRule::kIntegerPair:
      if (!numeric) return operator_mismatch(p, *height, op);
      if (t == TY_ANY) p->vect_bound[0] = kSortInt;
      operands[n++] = kSortInt;
      operands[n++] = kSortInt;
      return replace_top(p, height, operands, n);
    case TypedRule::kOneInteger:
      if (!numeric) return operator_mismatch(p, *height, op);
      if (t == TY_ANY) p->vect_bound[0] = kSortInt;
      operands[n++] = kSortInt;
      return replace_top(p, height, operands, n);
  }
  return false;
}

}  // namespace mivo
