#include "lambda/listing.hpp"

#include <cstdio>

#include "output/channel.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kFirstUserAlgebra = 4;  // 0 to 3 are the prelude's

// The log copy is on: the listing is for a reader (descriptive headers, counts).
bool for_reader() { return echo != nullptr; }

// Inside a listing file strings are written as literals that read back unchanged.
std::int32_t file_bits() { return fptr != stdout ? kWriteForFile : 0; }

void list_lambda(Parser* p, const FunctEntry& entry, std::int32_t header) {
  if (header != 0) myprintf("lambda term %s:\n", entry.name);
  if (entry.image.nodes != nullptr) {
    myprintf("%s := ", entry.name);
    write_exp(image_root(&entry.image), p->constrtable, file_bits());
    myprintf(";\n");
  } else if (for_reader()) {
    myprintf("%s is not defined!\n", entry.name);
  }
}

// One case line: f ( c x0 x1 ) x2 := body;  The pattern variables and the further parameters
// are those of the abstraction that wraps the body, so the writer omits its header. That
// wrapper always has a positive count: a root written with "#lmb:" is the body itself and is
// printed whole.
void list_case(Parser* p, const FunctEntry& entry, const ConstrEntry& constr, const Image& rule) {
  myprintf("%s", entry.name);
  if (constr.arity > 0) {
    myprintf(" ( %s", constr.name);
    for (std::int32_t i = 0; i < constr.arity; ++i) myprintf(" x%d", i);
    myprintf(" )");
  } else {
    myprintf(" %s", constr.name);
  }
  const Node* root = image_root(&rule);
  bool wrapped = root->kind == LMB && root->left > 0;
  if (wrapped) {
    for (std::int32_t i = constr.arity; i < root->left; ++i) myprintf(" x%d", i);
  }
  myprintf(" := ");
  write_exp(root, p->constrtable, (wrapped ? kWriteOmitHeader : 0) | file_bits());
  myprintf(";\n");
}

void list_function(Parser* p, const FunctEntry& entry, std::int32_t header) {
  if (header != 0) myprintf("function %s:\n", entry.name);
  bool printed = false;
  for (std::int32_t i = 0; i < entry.nslots; ++i) {
    std::int32_t c = entry.first + i;
    if (!holds_rule(p->lambdaexptable, entry.base + i)) continue;
    if (c < 0 || c >= p->constrtable->count) continue;
    list_case(p, entry, p->constrtable->entries[c], p->lambdaexptable->slots[entry.base + i]);
    printed = true;
  }
  if (!printed && for_reader()) myprintf("%s is not defined!\n", entry.name);
}

// The argument sorts of one constructor description, advancing *pos past them.
void list_arguments(Parser* p, const ConstrEntry& constr, std::int32_t* pos) {
  const TypeWordTable* words = p->suptypetable;
  for (std::int32_t i = 0; i < constr.arity && *pos < words->count; ++i) {
    TypeWord w = words->words[(*pos)++];
    if (w == TY_ANY) {
      myprintf("P ");
    } else if (w == TY_REAL) {
      myprintf("real ");
    } else if (w >= 0 && w < p->suptable->count) {
      myprintf("%s ", p->suptable->entries[w].name);
    }
  }
}

// The sorted form: every sort of the algebra (consecutive from the first one found) with its
// constructor descriptions in the order of their records.
void list_sorted(Parser* p, const AlgebraEntry& algebra, std::int32_t g, std::int32_t s) {
  const SupTable* sorts = p->suptable;
  const TypeWordTable* words = p->suptypetable;
  myprintf("\n %s :# {", algebra.name);
  for (const char* sort_sep = ""; s < sorts->count && sorts->entries[s].algebra == g;
       ++s, sort_sep = ",") {
    const SupEntry& sort = sorts->entries[s];
    myprintf("%s %s:", sort_sep, sort.name);
    std::int32_t pos = sort.start;
    for (std::int32_t k = 0; k <= sort.last && pos < words->count; ++k) {
      TypeWord c = words->words[pos++];
      if (c < 0 || c >= p->constrtable->count) break;
      const ConstrEntry& constr = p->constrtable->entries[c];
      myprintf("%s %s ", k == 0 ? "" : "|", constr.name);
      list_arguments(p, constr, &pos);
    }
  }
}

}  // namespace

bool holds_rule(const LambdaExpTable* lt, std::int32_t slot) {
  return slot >= 0 && slot < lt->count && lt->slots[slot].nodes != nullptr &&
         lt->slots[slot].count != 0;
}

void list_all(Parser* p, std::int32_t mode, std::int32_t names_only) {
  bool reader = for_reader();
  if (mode == 0) {
    myprintf("%s\n", reader ? "User defined algebras:" : "@env;");
    std::int32_t algebras = 0;
    for (std::int32_t g = kFirstUserAlgebra; g < p->algebratable->count; ++g) {
      list_one_alg(p, g);
      ++algebras;
    }
    if (reader) myprintf("... %d in all.\n", algebras);
  }
  if (reader) {
    myprintf("%s\n", mode == 0 ? "Defined functions:" : "Defined lambda terms:");
  } else {
    myprintf("%s\n", mode == 0 ? "@env;" : "@lambda;");
  }
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < p->functtable->count; ++i) {
    const FunctEntry& entry = p->functtable->entries[i];
    if (entry.kind == mode) continue;  // mode 0 lists functions (kind 1), mode 1 terms (kind 0)
    if (names_only != 0) {
      myprintf("%s%s", listed != 0 ? ", " : "", entry.name);
    } else {
      list_one(p, entry, 0);
    }
    ++listed;
  }
  if (reader) {
    myprintf(" ... %d in all.\n", listed);
  } else {
    myprintf("\n");
  }
}

void list_one(Parser* p, FunctEntry entry, std::int32_t header) {
  if (entry.kind == kFunctLambda) {
    list_lambda(p, entry, header);
  } else {
    list_function(p, entry, header);
  }
}

void list_one_alg(Parser* p, std::int32_t g) {
  if (g < 0 || g >= p->algebratable->count) return;
  const AlgebraEntry& algebra = p->algebratable->entries[g];
  const SupTable* sorts = p->suptable;
  std::int32_t s = 0;
  while (s < sorts->count && sorts->entries[s].algebra != g) ++s;
  if (s < sorts->count) {
    list_sorted(p, algebra, g, s);
  } else {
    myprintf("\n %s := {", algebra.name);
    for (std::int32_t i = 0; i < algebra.nconstr; ++i) {
      std::int32_t c = algebra.first + i;
      if (c < 0 || c >= p->constrtable->count) break;
      const ConstrEntry& constr = p->constrtable->entries[c];
      myprintf("%s %s : %d ", i == 0 ? "" : ",", constr.name, constr.arity);
    }
  }
  myprintf("}; \n");
}

}  // namespace mivo
