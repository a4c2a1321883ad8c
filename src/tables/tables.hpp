#pragma once
// The global name tables: algebras, constructors, sorts and their constructor descriptions,
// functions and named lambda terms, case bodies, prototypes, and the two working vectors of
// the typed parsers. There is exactly one set, living for the whole run.
// Invariants:
// (1) Entries are only appended; an entry's position is its identity everywhere else.
// (2) Names within one table are unique, and each belongs to the entry that holds it
//     (std::malloc'ed, released with std::free).
// (3) Search and insert report EntryNumbers (1-based, kAbsentEntry: not found, or no room),
//     and entry_at is the one way from such a number to its entry; everything stored is
//     0-based, except the 1-based entry number in a FUN node.
// (4) No operation writes past a table: a full table refuses the addition. functtable and
//     lambdaexptable grow as they fill (their entries move: hold indices, not pointers,
//     across an insertion); the others keep a fixed size.

#include <cassert>
#include <cstdint>

#include "store/node.hpp"

namespace mivo {

// The number of a table entry as the lookups and insertions report it and a FUN node holds
// it: 1-based, 0 for none.
struct EntryNumber {
  std::int32_t number = 0;
  constexpr bool absent() const { return number == 0; }
  constexpr std::int32_t index() const { return number - 1; }  // the entry's 0-based position
  static constexpr EntryNumber of_index(std::int32_t i) { return EntryNumber{i + 1}; }
  friend constexpr bool operator==(EntryNumber, EntryNumber) = default;
};
inline constexpr EntryNumber kAbsentEntry{0};  // a name not found, or a full table

// The entry numbered n of table t: n present and within the table.
template <typename Table>
auto& entry_at(Table* t, EntryNumber n) {
  assert(!n.absent() && n.number <= t->count);
  return t->entries[n.index()];
}

inline constexpr std::int32_t kTableCapacity = 256;  // algebras, constructors, sorts, ...
inline constexpr std::int32_t kTypeWordCapacity = 256;
inline constexpr std::int32_t kLambdaSlots = 2048;           // lambdaexptable's first allocation
inline constexpr std::int32_t kMaxGrowingEntries = 1 << 24;  // functtable and lambdaexptable

// The size functtable and lambdaexptable may grow to: kMaxGrowingEntries, lowered by tests to
// meet a full table.
extern std::int32_t growing_table_limit;

// Type words.
using TypeWord = std::int32_t;
inline constexpr TypeWord TY_REAL = 257;
inline constexpr TypeWord TY_ANY = 258;
inline constexpr TypeWord TY_PAREN = 259;

// Numbers fixed by the prelude.
inline constexpr std::int32_t kConstrTrue = 0;
inline constexpr std::int32_t kConstrFalse = 1;
inline constexpr std::int32_t kConstrSucc = 2;
inline constexpr std::int32_t kConstrZero = 3;
inline constexpr std::int32_t kConstrSuccMinus = 4;
inline constexpr std::int32_t kConstrCons = 5;
inline constexpr std::int32_t kConstrNil = 6;
inline constexpr std::int32_t kConstrEmptyString = 7;
inline constexpr std::int32_t kCharConstrOffset = 24;  // character c is constructor c - 24
inline constexpr std::int32_t kSortBoolean = 0;
inline constexpr std::int32_t kSortInt = 1;
inline constexpr std::int32_t kSortList = 2;
inline constexpr std::int32_t kSortString = 3;
inline constexpr std::int32_t kSlotTrue = 0;   // K
inline constexpr std::int32_t kSlotFalse = 1;  // O

struct AlgebraEntry {
  char* name;
  std::int32_t nconstr;  // number of constructors
  std::int32_t first;    // constructor number of the first one
};
struct AlgebraTable {
  std::int32_t count;
  AlgebraEntry entries[kTableCapacity];
};

inline constexpr std::int32_t kNoSort = -1;       // a constructor of an arity-form algebra
inline constexpr std::int32_t kNoAlgebra = -1;    // a sort no algebra declares, or no algebra
inline constexpr std::int32_t kNoPrototype = -1;  // a function without a prototype
inline constexpr std::int32_t kNoCaseSlot = -1;   // a function without a case for a constructor

struct ConstrEntry {
  char* name;
  std::int32_t arity;
  std::int32_t sort;  // sort number for a sorted algebra, kNoSort for an arity-form one
};
struct ConstrTable {
  std::int32_t count;
  ConstrEntry entries[kTableCapacity];
};

struct SupEntry {
  char* name;
  std::int32_t last;     // number of constructors of the sort, minus 1
  std::int32_t start;    // position in suptypetable of the sort's constructor descriptions
  std::int32_t algebra;  // algebra number of the declaring algebra (kNoAlgebra while undeclared)
};
struct SupTable {
  std::int32_t count;
  SupEntry entries[kTableCapacity];
};

// suptypetable and prototypetable: a count word and type words.
struct TypeWordTable {
  std::int32_t count;
  TypeWord words[kTypeWordCapacity];
};

inline constexpr std::int32_t kFunctLambda = 0;  // a lambda term, or a name not yet defined
inline constexpr std::int32_t kFunctCases = 1;   // a function defined by cases

// A functtable entry: a lambda term (kFunctLambda) or a function by cases (kFunctCases).
// Each kind has fields of its own; only the ones of the entry's kind have meaning.
struct FunctEntry {
  char* name;
  std::int32_t kind;    // kFunctLambda or kFunctCases
  Image image;          // kFunctLambda: the term (nodes null while the name is undefined)
  bool typed;           // kFunctLambda: the term was written after ":#"
  std::int32_t nslots;  // kFunctCases: number of case slots
  std::int32_t first;   // kFunctCases: the constructor number slot 0 belongs to
  std::int32_t base;    // kFunctCases: lambdaexptable slot number of slot 0
};
struct NameIndexSlot {
  std::uint32_t hash;   // of the entry's name
  std::int32_t number;  // 1-based entry number, 0 for a free slot
};
// The name index finds an entry by its name in constant time: an open-addressed table of
// slots, at most half full, probed linearly from the name's hash. It always holds what
// inserting entries 1..count in order would give, so dropping the last entries only frees
// their slots (the index is rebuilt in that order when it grows). A table assembled by hand,
// without an index, is searched linearly; an emptied one (truncate_functs to 0) owns none.
struct FunctTable {
  std::int32_t count;
  std::int32_t capacity;           // entries allocated
  FunctEntry* entries;             // std::realloc'ed; grows by doubling
  NameIndexSlot* index = nullptr;  // std::calloc'ed; index_size slots
  std::uint32_t index_size = 0;    // a power of two, or 0 without an index
};

struct LambdaExpTable {
  std::int32_t count;     // slots allocated
  std::int32_t capacity;  // slots the arrays hold
  Image* slots;           // std::realloc'ed; grows by doubling
  bool* typed;            // slot k: its case body was written after ":#"
};

struct FunctTypeEntry {
  std::int32_t funct;   // function number (0-based)
  std::int32_t args;    // position in prototypetable of the first argument's type
  std::int32_t result;  // position of the result type
};
struct FunctTypeTable {
  std::int32_t count;
  FunctTypeEntry entries[kTableCapacity];
};

// The single set of tables.
extern AlgebraTable algebratable;
extern ConstrTable constrtable;
extern FunctTable functtable;
extern LambdaExpTable lambdaexptable;
extern SupTable suptable;
extern TypeWordTable suptypetable;
extern FunctTypeTable functtypetable;
extern TypeWordTable prototypetable;
extern TypeWord vect_sup[kTypeWordCapacity];
extern TypeWord vect_bound[kTypeWordCapacity];

// Where an insertion left a name: the entry that holds it (absent: the table is full and
// nothing was appended), and whether that entry was there before. The table takes over the
// name only when it appends it; otherwise the name stays the caller's to free.
struct NameInsertion {
  EntryNumber entry;
  bool existed;
};

// Lookups (kAbsentEntry for a name not there) and insertions.
EntryNumber search_algebra_name(const AlgebraTable* t, const char* name);
NameInsertion insert_algebra(AlgebraTable* t, char* name);
EntryNumber search_constr_name(const ConstrTable* t, const char* name);
NameInsertion insert_constr(ConstrTable* t, char* name);
EntryNumber search_funct_name(const FunctTable* t, const char* name);
NameInsertion insert_funct(FunctTable* t, char* name);
// What a sort name names: the built-in sort "real", which has no entry, or the sort at a
// 1-based entry number; number 0 and not real: no sort (unknown, or on insert a full table).
struct SortName {
  std::int32_t number;
  bool real;
  bool found() const { return real || number != 0; }
};
// The type word of a sort found: TY_REAL, or the 0-based sort number.
inline TypeWord sort_word(SortName s) { return s.real ? TY_REAL : s.number - 1; }
SortName search_sup_name(const SupTable* t, const char* name);
// Finds the sort or appends it (with no algebra yet); the table keeps name only when it
// appends it.
SortName insert_sup_name(SupTable* t, char* name);
// Appends one type word; false (nothing appended) when the table holds 256 words already.
bool append_type_word(TypeWordTable* t, TypeWord word);
// The 0-based position of function f's prototype, or kNoPrototype.
std::int32_t search_functtype(const FunctTypeTable* t, EntryNumber f);
// Empties n slots from count on and returns the first; kNoCaseSlot (nothing changed) when
// the table cannot grow.
std::int32_t allocate_lambda_exp(LambdaExpTable* t, std::int32_t n);

// The case-body slot of function entry e for constructor c, or kNoCaseSlot when it has no case
// for c (outside its range, or an empty slot).
std::int32_t case_slot(const FunctEntry* e, const LambdaExpTable* lt, std::int32_t c);

// The 0-based algebra that constructor c (0-based) belongs to: the last one whose first
// constructor is not above c; kNoAlgebra when there is none.
std::int32_t algebra_of_constr(const AlgebraTable* t, std::int32_t c);

// Drops the last entries of a table down to count, releasing their names.
void truncate_algebras(AlgebraTable* t, std::int32_t count);
void truncate_constrs(ConstrTable* t, std::int32_t count);
void truncate_sups(SupTable* t, std::int32_t count);
void truncate_functs(FunctTable* t, std::int32_t count);

// Empties every table, releasing names and images (used by init and by tests).
void reset_tables();

}  // namespace mivo
