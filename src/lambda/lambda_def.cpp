#include "lambda/lambda_def.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lambda/redefine_question.hpp"
#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kFail = -1;
constexpr std::int32_t kLambdaCase = -2;  // the case number of a lambda term for warn_dblass

// Sets up the expected-type stack after ":#": the result type of the name's prototype (which
// must have no arguments), or TY_ANY when the type is still to be found. Returns false when
// the prototype takes arguments.
bool expect_type(Parser* p, std::int32_t proto, std::int32_t* height) {
  if (proto < 0) {
    p->vect_sup[0] = TY_ANY;
    *height = 1;
    return true;
  }
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  const TypeWordTable* words = p->prototypetable;
  if (e.args != e.result || e.result < 0 || e.result >= words->count) return false;
  std::int32_t len = type_expr_length(words->words + e.result, words->count - e.result);
  if (len < 0 || len > kMaxTypeHeight) return false;
  std::memcpy(p->vect_sup, words->words + e.result,
              static_cast<std::size_t>(len) * sizeof(TypeWord));
  *height = len;
  return true;
}

// The length of the type found for a typed body, from slot 0 of vect_bound, when a
// prototype without arguments can record it; -1 when a table has no room.
std::int32_t found_type_length(const Parser* p) {
  if (p->functtypetable->count >= kTableCapacity) return -1;
  std::int32_t len = type_expr_length(p->vect_bound, kTypeWordCapacity);
  if (len < 0 || p->prototypetable->count + len > kTypeWordCapacity) return -1;
  return len;
}

// Records the type found as a prototype without arguments of entry e (1-based). The room
// was checked by found_type_length.
void record_type(Parser* p, std::int32_t e, std::int32_t len) {
  TypeWordTable* words = p->prototypetable;
  FunctTypeEntry& proto = p->functtypetable->entries[p->functtypetable->count];
  proto.funct = e - 1;
  proto.args = words->count;
  proto.result = words->count;
  std::memcpy(words->words + words->count, p->vect_bound,
              static_cast<std::size_t>(len) * sizeof(TypeWord));
  words->count += len;
  ++p->functtypetable->count;
}

// Stores a new image in entry e. The old definition stays whole until this point, so a
// failed or refused redefinition keeps it usable; now its strings and nodes go.
void store_image(Parser* p, std::int32_t e, Image image) {
  FunctEntry& entry = p->functtable->entries[e - 1];
  if (entry.kind == kFunctLambda && entry.image.nodes != nullptr) free_image(&entry.image);
  entry.kind = kFunctLambda;
  entry.image = image;
}

}  // namespace

// lambda-def -> name (":=" | ":#") exp
std::int32_t parse_lexp(Parser* p, std::int32_t warn) {
  FunctTable* ft = p->functtable;
  std::int32_t count_before = ft->count;
  p->depth = 0;
  if (p->tok.type != TK_NAME) return kFail;
  char* name = copy_token(&p->tok);
  if (name == nullptr) return kFail;
  if (is_xdigits_name(name)) {
    std::free(name);
    return kFail;
  }
  if (name[0] == 'x' && name[1] != '\0') std::printf("\nDefining %s\n", name);

  std::int32_t e = insert_funct_name(ft, name);
  bool refused = false;
  if (e == 0) {
    std::free(name);
    return kFail;
  }
  if (e < 0) {
    std::free(name);
    if (warn != 0 && warn_dblass(p, e, kLambdaCase) == 0) refused = true;
    e = -e;
  }

  next_token(&p->tok);
  std::int32_t height = 0;
  std::int32_t proto = -1;
  bool typed = false;
  if (p->tok.type == TK_COLONEQ) {
    p->vect_sup[0] = TY_NONE;
  } else if (p->tok.type == TK_COLONHASH) {
    typed = true;
    proto = search_functtype(p->functtypetable, e);
    if (!expect_type(p, proto, &height)) return kFail;
    p->head |= kHeadFlag;
  } else {
    return kFail;
  }
  next_token(&p->tok);

  if (refused) {
    if (parse_exp(p, &height) < 0) return kFail;
    drop_node_stack(&p->ns);  // the term was only read; a "," may start a further statement
    return 0;
  }

  varind = e;
  std::int32_t root = parse_exp(p, &height);
  if (root < 0) return kFail;
  if (varind < 0 && p->tok.type == TK_SEMI) {
    if (warn != 0) myprintf("Definition of %s ignored.\n", ft->entries[e - 1].name);
    truncate_functs(ft, count_before);
    return kFail;
  }

  std::int32_t type_len = 0;
  if (typed) {
    if (height != 0) return kFail;
    if (proto < 0 && (type_len = found_type_length(p)) < 0) return kFail;
  }
  Node* nodes = nullptr;
  std::int32_t count = build_image(&p->ns, &nodes);
  if (nodes == nullptr) return kFail;
  if (typed && proto < 0) record_type(p, e, type_len);
  store_image(p, e, Image{root, count, nodes});
  return e;
}

}  // namespace mivo
