#pragma once
// Test support: the prelude's typed algebras as the typed parsers see them, entered straight
// into empty tables: boolean (sort 0), int (1) and list (2), their constructors in the
// prelude's numbering (true 0 ... nil 6) and their descriptions. For the tests of the term
// parser's typed checks and of typed definitions, which need no dispatcher.

#include <cstdint>
#include <initializer_list>

#include "tables/tables.hpp"
#include "testing/test_support.hpp"

namespace mivo::test_support {

// A constructor entry with its arity and sort (-1: none).
inline void add_constructor(const char* name, std::int32_t arity, std::int32_t sort) {
  ConstrEntry& entry = entry_at(&constrtable, insert_constr(&constrtable, heap_copy(name)).entry);
  entry.arity = arity;
  entry.sort = sort;
}

// A sort entry: its algebra, the position of its descriptions in suptypetable, and the
// number of its constructors less one.
inline void add_sort(const char* name, std::int32_t algebra, std::int32_t start,
                     std::int32_t last) {
  SupEntry& entry =
      entry_at(&suptable, EntryNumber{insert_sup_name(&suptable, heap_copy(name)).number});
  entry.algebra = algebra;
  entry.start = start;
  entry.last = last;
}

inline void set_up_prelude_types() {
  add_constructor("true", 0, kSortBoolean);
  add_constructor("false", 0, kSortBoolean);
  add_constructor("succ", 1, kSortInt);
  add_constructor("zero", 0, kSortInt);
  add_constructor("succ-", 1, kSortInt);
  add_constructor("cons", 2, kSortList);
  add_constructor("nil", 0, kSortList);
  add_sort("boolean", kSortBoolean, 0, 1);
  add_sort("int", kSortInt, 2, 2);
  add_sort("list", kSortList, 7, 1);
  for (TypeWord w : {0, 1, 2, 1, 3, 4, 1, 5, TY_ANY, 2, 6}) {
    suptypetable.words[suptypetable.count++] = w;
  }
}

}  // namespace mivo::test_support
