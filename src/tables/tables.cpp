#include "tables/tables.hpp"

#include <cstdlib>
#include <cstring>

#include "output/channel.hpp"

namespace mivo {

// Static storage starts zeroed, so counts and capacities are 0 and the growing arrays are null,
// which std::realloc treats as a first allocation.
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
std::int32_t growing_table_limit = kMaxGrowingEntries;

namespace {

// Linear search by exact name.
template <typename Table>
EntryNumber search_name(const Table* t, const char* name) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    if (std::strcmp(t->entries[i].name, name) == 0) return EntryNumber{i + 1};
  }
  return kAbsentEntry;
}

// Appends a zeroed entry holding name; absent when the table is full.
template <typename Table>
EntryNumber append_name(Table* t, char* name) {
  if (t->count >= kTableCapacity) return kAbsentEntry;
  auto& entry = t->entries[t->count];
  entry = {};
  entry.name = name;
  return EntryNumber{++t->count};
}

// Room for one more entry of a growing array of `capacity` records: doubles it when full.
template <typename Record>
bool grow_for_one(Record** records, std::int32_t count, std::int32_t* capacity,
                  std::int32_t first_size) {
  if (count < *capacity) return true;
  // The doubling is done in 64 bits and then cut to the limit, so it cannot overflow.
  std::int64_t wanted = *capacity == 0 ? first_size : static_cast<std::int64_t>(*capacity) * 2;
  if (wanted > growing_table_limit) wanted = growing_table_limit;
  // At the limit the cut size gives no new room: with count, capacity and limit all 256, wanted
  // falls from 512 to 256 and the insertion is refused.
  if (wanted <= count) return false;
  // The result is checked before it replaces the old pointer, because a failed realloc leaves the
  // old array valid and still in use.
  void* grown = std::realloc(*records, static_cast<std::size_t>(wanted) * sizeof(Record));
  if (grown == nullptr) return false;
  *records = static_cast<Record*>(grown);
  *capacity = static_cast<std::int32_t>(wanted);
  return true;
}

// FNV-1a, then a final mix: the multiplications carry a change of a name's last character
// only into the higher bits, and the index takes the low ones, so names that differ only at
// their end (f1, f2, ...) would cluster without the mix.
std::uint32_t name_hash(const char* name) {
  std::uint32_t hash = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  return hash ^ (hash >> 16);
}

// The index slot that holds name's entry number, or the free slot where it would go; the
// hashes compared first spare most string comparisons, each a miss in the cache.
NameIndexSlot* index_slot(const FunctTable* t, const char* name, std::uint32_t hash) {
  const std::uint32_t mask = t->index_size - 1;
  for (std::uint32_t i = hash & mask;; i = (i + 1) & mask) {
    NameIndexSlot* slot = &t->index[i];
    if (slot->number == 0) return slot;
    if (slot->hash == hash && std::strcmp(t->entries[slot->number - 1].name, name) == 0) {
      return slot;
    }
  }
}

// Room in the index for one more entry, keeping it at most half full: a larger index is
// filled again with entries 1..count in order. False when memory is out.
bool reserve_index(FunctTable* t) {
  const std::uint64_t needed = 2 * (static_cast<std::uint64_t>(t->count) + 1);
  if (t->index_size >= needed) return true;
  std::uint64_t size = t->index_size == 0 ? 2 * kTableCapacity : t->index_size;
  while (size < needed) size *= 2;
  auto* index = static_cast<NameIndexSlot*>(std::calloc(size, sizeof(NameIndexSlot)));
  if (index == nullptr) return false;
  std::free(t->index);
  t->index = index;
  t->index_size = static_cast<std::uint32_t>(size);
  for (std::int32_t number = 1; number <= t->count; ++number) {
    const char* name = t->entries[number - 1].name;
    std::uint32_t hash = name_hash(name);
    *index_slot(t, name, hash) = {hash, number};
  }
  return true;
}

// Grows both arrays of the case slots to hold at least `needed` slots.
bool reserve_slots(LambdaExpTable* t, std::int32_t needed) {
  // Starting from a nonzero size is needed for the doubling to advance. With capacity 2048 and
  // 5000 slots needed, it goes through 4096 to 8192.
  std::int64_t wanted = t->capacity == 0 ? kLambdaSlots : t->capacity;
  while (wanted < needed) wanted *= 2;
  if (wanted > kMaxGrowingEntries) wanted = kMaxGrowingEntries;
  if (wanted < needed) return false;
  auto size = static_cast<std::size_t>(wanted);
  void* slots = std::realloc(t->slots, size * sizeof(Image));
  if (slots == nullptr) return false;
  t->slots = static_cast<Image*>(slots);
  void* typed = std::realloc(t->typed, size * sizeof(bool));
  if (typed == nullptr) return false;  // the slots array is larger than needed: harmless
  t->typed = static_cast<bool*>(typed);
  // Slots past count hold no rule, as they did in a table of fixed size.
  for (std::int64_t i = t->capacity; i < wanted; ++i) {
    t->slots[i] = Image{0, 0, nullptr};
    t->typed[i] = false;
  }
  // Capacity is raised only after both arrays have grown, so it never promises more slots than the
  // shorter one holds.
  t->capacity = static_cast<std::int32_t>(wanted);
  return true;
}

// Drops the case slots from count on, releasing their bodies.
void truncate_lambda_exps(LambdaExpTable* t, std::int32_t count) {
  while (t->count > count) free_image(&t->slots[--t->count]);
}

template <typename Table>
void truncate_names(Table* t, std::int32_t count) {
  while (t->count > count) {
    --t->count;
    std::free(t->entries[t->count].name);
    // The entry stays in the array past count, so its pointer is cleared once the name is freed.
    t->entries[t->count].name = nullptr;
  }
}

bool is_real(const char* name) { return std::strcmp(name, "real") == 0; }

}  // namespace

EntryNumber search_algebra_name(const AlgebraTable* t, const char* name) {
  return search_name(t, name);
}

NameInsertion insert_algebra(AlgebraTable* t, char* name) {
  EntryNumber found = search_name(t, name);
  if (!found.absent()) return {found, true};
  return {append_name(t, name), false};
}

EntryNumber search_constr_name(const ConstrTable* t, const char* name) {
  return search_name(t, name);
}

NameInsertion insert_constr(ConstrTable* t, char* name) {
  EntryNumber found = search_name(t, name);
  if (!found.absent()) return {found, true};
  return {append_name(t, name), false};
}

EntryNumber search_funct_name(const FunctTable* t, const char* name) {
  if (t->index == nullptr) return search_name(t, name);
  return EntryNumber{index_slot(t, name, name_hash(name))->number};
}

NameInsertion insert_funct(FunctTable* t, char* name) {
  if (!reserve_index(t)) {
    EntryNumber found = search_name(t, name);
    return {found, !found.absent()};
  }
  std::uint32_t hash = name_hash(name);
  NameIndexSlot* slot = index_slot(t, name, hash);
  if (slot->number != 0) return {EntryNumber{slot->number}, true};
  if (!grow_for_one(&t->entries, t->count, &t->capacity, kTableCapacity)) {
    return {kAbsentEntry, false};
  }
  FunctEntry& entry = t->entries[t->count];
  entry = {};
  entry.name = name;
  *slot = {hash, ++t->count};
  return {EntryNumber{t->count}, false};
}

SortName search_sup_name(const SupTable* t, const char* name) {
  EntryNumber found = search_name(t, name);
  if (!found.absent()) return {found.number, false};
  return {0, is_real(name)};
}

SortName insert_sup_name(SupTable* t, char* name) {
  EntryNumber found = search_name(t, name);
  if (!found.absent()) return {found.number, false};
  if (is_real(name)) return {0, true};
  EntryNumber added = append_name(t, name);
  if (!added.absent()) entry_at(t, added).algebra = kNoAlgebra;
  return {added.number, false};
}

bool append_type_word(TypeWordTable* t, TypeWord word) {
  if (t->count >= kTypeWordCapacity) return false;
  t->words[t->count++] = word;
  return true;
}

std::int32_t search_functtype(const FunctTypeTable* t, EntryNumber f) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    if (t->entries[i].funct == f.index()) return i;
  }
  return kNoPrototype;
}

std::int32_t allocate_lambda_exp(LambdaExpTable* t, std::int32_t n) {
  // Comparing n with the room left avoids overflow in count + n. With a limit of 2048 and 2040
  // slots used, 8 are granted and 9 refused.
  if (n < 0 || n > growing_table_limit - t->count) return kNoCaseSlot;
  if (t->count + n > t->capacity && !reserve_slots(t, t->count + n)) return kNoCaseSlot;
  std::int32_t first = t->count;
  // Slots that were used before a truncation can be handed out again, so both arrays are reset
  // here and not only when they grow.
  for (std::int32_t i = first; i < first + n; ++i) {
    t->slots[i] = Image{0, 0, nullptr};
    t->typed[i] = false;
  }
  t->count += n;
  return first;
}

std::int32_t case_slot(const FunctEntry* e, const LambdaExpTable* lt, std::int32_t c) {
  // For first 2, nslots 3 and base 10, constructor 3 gives k = 1 and slot 11, while constructor 5
  // gives k = 3 and has no case.
  std::int32_t k = c - e->first;
  if (k < 0 || k >= e->nslots) return kNoCaseSlot;
  std::int32_t slot = e->base + k;
  // A slot may be allocated before its body is stored; null nodes count as no case.
  if (slot < 0 || slot >= lt->count || lt->slots[slot].nodes == nullptr) return kNoCaseSlot;
  return slot;
}

std::int32_t algebra_of_constr(const AlgebraTable* t, std::int32_t c) {
  std::int32_t found = kNoAlgebra;
  for (std::int32_t i = 0; i < t->count; ++i) {
    // Later matches replace earlier ones, which relies on first rising with the entry number. With
    // firsts 0, 2, 5 and 7, constructor 4 gives algebra 1. There is no upper bound: a number
    // beyond the last constructor also gives the last algebra.
    if (t->entries[i].first <= c) found = i;
  }
  return found;
}

void truncate_algebras(AlgebraTable* t, std::int32_t count) { truncate_names(t, count); }
void truncate_constrs(ConstrTable* t, std::int32_t count) { truncate_names(t, count); }
void truncate_sups(SupTable* t, std::int32_t count) { truncate_names(t, count); }

void truncate_functs(FunctTable* t, std::int32_t count) {
  while (t->count > count) {
    FunctEntry& e = t->entries[t->count - 1];
    if (e.kind == kFunctLambda) free_image(&e.image);
    // The last entry inserted: its slot is freed with no other entry to move back.
    if (t->index != nullptr) *index_slot(t, e.name, name_hash(e.name)) = {0, 0};
    truncate_names(t, t->count - 1);
  }
  if (t->count == 0) {  // an empty table owns no index: a table of a test is freed by its entries
    std::free(t->index);
    t->index = nullptr;
    t->index_size = 0;
  }
}

void reset_tables() {
  // The first allocation of the growing tables is made here, so that the prelude and the
  // tests may fill the first slots directly.
  if (lambdaexptable.capacity == 0 && !reserve_slots(&lambdaexptable, kLambdaSlots)) {
    out_of_memory();
  }
  truncate_algebras(&algebratable, 0);
  truncate_constrs(&constrtable, 0);
  truncate_sups(&suptable, 0);
  truncate_functs(&functtable, 0);
  truncate_lambda_exps(&lambdaexptable, 0);
  // These three tables hold plain numbers and own nothing, so setting count to zero empties them.
  suptypetable.count = 0;
  prototypetable.count = 0;
  functtypetable.count = 0;
  std::memset(vect_sup, 0, sizeof vect_sup);
  std::memset(vect_bound, 0, sizeof vect_bound);
}

}  // namespace mivo
