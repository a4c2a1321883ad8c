#include "tables/tables.hpp"

#include <cstdlib>
#include <cstring>

#include "store/gc_block.hpp"

namespace mivo {

AlgebraTable algebratable;
ConstrTable constrtable;
FunctTable functtable;
LambdaExpTable lambdaexptable;
SupTable suptable;
TypeWordTable suptypetable;
FunctTypeTable functtypetable;
TypeWordTable prototypetable;
TypeWord vect_sup[kTypeWordCapacity];
TypeWord vect_bound[kTypeWordCapacity];

namespace {

// Linear search by exact name; 1-based entry number or 0.
template <typename Table>
std::int32_t search_name(const Table* t, const char* name) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    if (std::strcmp(t->entries[i].name, name) == 0) return i + 1;
  }
  return 0;
}

// Appends a zeroed entry holding name; the 1-based number, or 0 when the table is full.
template <typename Table>
std::int32_t append_name(Table* t, char* name) {
  if (t->count >= kTableCapacity) return 0;
  auto& entry = t->entries[t->count];
  entry = {};
  entry.name = name;
  return ++t->count;
}

template <typename Table>
void truncate_names(Table* t, std::int32_t count) {
  while (t->count > count) {
    --t->count;
    std::free(t->entries[t->count].name);
    t->entries[t->count].name = nullptr;
  }
}

bool is_real(const char* name) { return std::strcmp(name, "real") == 0; }

void release_strings(const Image* image) { GCimage(image); }

}  // namespace

std::int32_t search_algebra_name(const AlgebraTable* t, const char* name) {
  return search_name(t, name);
}

std::int32_t insert_algebra_name(AlgebraTable* t, char* name) {
  std::int32_t found = search_name(t, name);
  return found != 0 ? -found : append_name(t, name);
}

std::int32_t search_constr_name(const ConstrTable* t, const char* name) {
  return search_name(t, name);
}

std::int32_t insert_constr_name(ConstrTable* t, char* name) {
  std::int32_t found = search_name(t, name);
  return found != 0 ? -found : append_name(t, name);
}

std::int32_t search_funct_name(const FunctTable* t, const char* name) {
  return search_name(t, name);
}

std::int32_t insert_funct_name(FunctTable* t, char* name) {
  std::int32_t found = search_name(t, name);
  return found != 0 ? -found : append_name(t, name);
}

std::int32_t search_sup_name(const SupTable* t, const char* name) {
  std::int32_t found = search_name(t, name);
  if (found != 0) return found;
  return is_real(name) ? kRealSortNumber : 0;
}

std::int32_t insert_sup_name(SupTable* t, char* name) {
  std::int32_t found = search_name(t, name);
  if (found != 0) return found;
  if (is_real(name)) return kRealSortNumber;
  std::int32_t added = append_name(t, name);
  if (added != 0) t->entries[added - 1].algebra = -1;
  return added;
}

std::int32_t insert_indtype(TypeWordTable* t, std::int32_t a) {
  if (t->count > kTypeWordCapacity - 1) return -1;
  t->words[t->count++] = a - 1;
  return 0;
}

std::int32_t search_functtype(const FunctTypeTable* t, std::int32_t f) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    if (t->entries[i].funct == f - 1) return i;
  }
  return -1;
}

std::int32_t allocate_lambda_exp(LambdaExpTable* t, std::int32_t n) {
  if (n < 0 || t->count + n > kLambdaSlots) return -1;
  std::int32_t first = t->count;
  for (std::int32_t i = first; i < first + n; ++i) t->slots[i] = Image{0, 0, nullptr};
  t->count += n;
  return first;
}

std::int32_t case_slot(const FunctEntry* e, const LambdaExpTable* lt, std::int32_t c) {
  std::int32_t k = c - e->first;
  if (k < 0 || k >= e->nslots) return -1;
  std::int32_t slot = e->base + k;
  if (slot < 0 || slot >= lt->count || lt->slots[slot].nodes == nullptr) return -1;
  return slot;
}

void GColder(FunctTable* ft, LambdaExpTable* lt, std::int32_t negated_entry, std::int32_t c) {
  FunctEntry* e = &ft->entries[-negated_entry - 1];
  if (e->kind == kFunctLambda) {
    release_strings(&e->image);
    return;
  }
  if (c < 0) return;
  std::int32_t slot = case_slot(e, lt, c);
  if (slot >= 0 && lt->slots[slot].count != 0) release_strings(&lt->slots[slot]);
}

void truncate_algebras(AlgebraTable* t, std::int32_t count) { truncate_names(t, count); }
void truncate_constrs(ConstrTable* t, std::int32_t count) { truncate_names(t, count); }
void truncate_sups(SupTable* t, std::int32_t count) { truncate_names(t, count); }

void truncate_functs(FunctTable* t, std::int32_t count) {
  while (t->count > count) {
    FunctEntry& e = t->entries[t->count - 1];
    if (e.kind == kFunctLambda) free_image(&e.image);
    truncate_names(t, t->count - 1);
  }
}

void reset_tables() {
  truncate_algebras(&algebratable, 0);
  truncate_constrs(&constrtable, 0);
  truncate_sups(&suptable, 0);
  truncate_functs(&functtable, 0);
  for (std::int32_t i = 0; i < lambdaexptable.count; ++i) free_image(&lambdaexptable.slots[i]);
  lambdaexptable.count = 0;
  suptypetable.count = 0;
  prototypetable.count = 0;
  functtypetable.count = 0;
  std::memset(vect_sup, 0, sizeof vect_sup);
  std::memset(vect_bound, 0, sizeof vect_bound);
}

}  // namespace mivo
