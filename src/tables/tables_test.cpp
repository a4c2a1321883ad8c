/*
 * Exercises the global tables through their insert, search, truncate and allocate functions, and
 * reads their fields directly where the functions do not show enough. Names go in as malloc'ed
 * copies: a table keeps the copy it inserts, while the caller frees one that was already present
 * or was refused. Entry numbers are one-based with 0 for absent, whereas positions in entries,
 * slots and words are zero-based. Since the tables are shared by the whole program, each test
 * starts and ends with a reset.
 */
#include "tables/tables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/test_support.hpp"

namespace mivo {
namespace {

using test_support::heap_copy;

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_tables(); }
  void TearDown() override { reset_tables(); }
};

TEST_F(TablesTest, InsertReportsOneBasedNumbersAndWhetherTheNameWasThere) {
  NameInsertion first = insert_algebra(&algebratable, heap_copy("Boole"));
  EXPECT_EQ(first.entry.number, 1);
  EXPECT_FALSE(first.existed);
  char* again = heap_copy("Boole");
  NameInsertion second = insert_algebra(&algebratable, again);
  EXPECT_EQ(second.entry.number, 1);
  EXPECT_TRUE(second.existed);
  std::free(again);  // the caller keeps a name that was not inserted
  EXPECT_EQ(search_algebra_name(&algebratable, "Boole").number, 1);
  // Names are compared with their case, so this spelling is absent and gives 0.
  EXPECT_EQ(search_algebra_name(&algebratable, "boole").number, 0);
  EXPECT_EQ(insert_funct(&functtable, heap_copy("f")).entry.number, 1);
  // Number 1 is entries[0]. A function just named starts as a lambda term without an image, which
  // is how a name that is used but not yet defined looks.
  EXPECT_EQ(functtable.entries[0].kind, kFunctLambda);
  EXPECT_EQ(functtable.entries[0].image.nodes, nullptr);
  char* f = heap_copy("f");
  NameInsertion present = insert_funct(&functtable, f);
  EXPECT_EQ(present.entry.number, 1);
  EXPECT_TRUE(present.existed);
  std::free(f);  // the caller keeps a name that was not inserted
}

TEST_F(TablesTest, RealIsABuiltInSortWithoutEntry) {
  EXPECT_TRUE(search_sup_name(&suptable, "real").real);
  EXPECT_EQ(sort_word(search_sup_name(&suptable, "real")), TY_REAL);
  EXPECT_FALSE(search_sup_name(&suptable, "Real").found());
  EXPECT_FALSE(search_sup_name(&suptable, "reals").found());
  // Inserting the built-in sort adds nothing, as the count of 0 below shows, so the copy stays
  // with the caller.
  char* real = heap_copy("real");
  EXPECT_TRUE(insert_sup_name(&suptable, real).real);
  std::free(real);
  EXPECT_EQ(suptable.count, 0);
  SortName added = insert_sup_name(&suptable, heap_copy("int"));
  EXPECT_EQ(added.number, 1);
  EXPECT_FALSE(added.real);
  // The sort word is zero-based: number 1 gives word 0.
  EXPECT_EQ(sort_word(added), 0);
  char* again = heap_copy("int");
  EXPECT_EQ(insert_sup_name(&suptable, again).number, 1) << "a known sort is found";
  std::free(again);
}

// The first 255 words fill positions 0 to 254 and the next takes 255. The 257th is refused and
// leaves the count at 256.
TEST_F(TablesTest, TypeWordsStopAtCapacity) {
  for (std::int32_t i = 0; i < 255; ++i) ASSERT_TRUE(append_type_word(&suptypetable, 0));
  EXPECT_TRUE(append_type_word(&suptypetable, TY_PAREN));
  EXPECT_EQ(suptypetable.words[255], TY_PAREN);
  EXPECT_FALSE(append_type_word(&suptypetable, 0));
  EXPECT_EQ(suptypetable.count, 256);
}

// The name table and the case slots grow past their first allocation; numbering is kept and
// what was stored before moves with the table.
TEST_F(TablesTest, FunctionsAndSlotsGrowAsTheyFill) {
  for (std::int32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(insert_funct(&functtable, heap_copy(("f" + std::to_string(i)).c_str())).entry.number,
              i + 1);
  }
  EXPECT_EQ(search_funct_name(&functtable, "f0").number, 1);
  EXPECT_EQ(search_funct_name(&functtable, "f999").number, 1000);
  std::int32_t first = allocate_lambda_exp(&lambdaexptable, 2000);
  // The mark is set before the second request, so it must survive any move of the table, while the
  // slots newly handed out must start unmarked.
  lambdaexptable.typed[first] = true;
  EXPECT_EQ(allocate_lambda_exp(&lambdaexptable, 2000), first + 2000);
  EXPECT_TRUE(lambdaexptable.typed[first]);
  EXPECT_FALSE(lambdaexptable.typed[first + 2000]);
  EXPECT_EQ(lambdaexptable.slots[first + 3999].nodes, nullptr);
}

// The name index through its growth and through the truncations a failed statement and a
// term statement make: every name kept is found at its number whatever probe chain it sits on,
// a name dropped is gone and enters again at the next number, and a name given again is found.
TEST_F(TablesTest, TheNameIndexFollowsInsertionsAndTruncations) {
  auto f = [](std::int32_t i) { return "f" + std::to_string(i); };
  // Looks up f0 up to f(limit - 1): the first count names must have their numbers and the rest
  // must give 0. With 5000 and 5001 it also asks for f5000, which was never inserted.
  auto expect_numbered = [&](std::int32_t count, std::int32_t limit) {
    for (std::int32_t i = 0; i < limit; ++i) {
      ASSERT_EQ(search_funct_name(&functtable, f(i).c_str()).number, i < count ? i + 1 : 0) << f(i);
    }
  };
  for (std::int32_t i = 0; i < 5000; ++i) {
    NameInsertion added = insert_funct(&functtable, heap_copy(f(i).c_str()));
    ASSERT_EQ(added.entry.number, i + 1);
    ASSERT_FALSE(added.existed);
  }
  expect_numbered(5000, 5001);
  EXPECT_EQ(search_funct_name(&functtable, "f").number, 0);
  EXPECT_EQ(search_funct_name(&functtable, "").number, 0);
  char* again = heap_copy("f4321");
  EXPECT_EQ(insert_funct(&functtable, again).entry.number, 4322);
  std::free(again);
  // The counts fall because each truncation cuts what the one before left: 4999 drops a single
  // name, 0 empties the table.
  const std::int32_t keep[] = {4999, 2500, 700, 1, 0};
  for (std::int32_t count : keep) {
    truncate_functs(&functtable, count);
    expect_numbered(count, 5000);
  }
  // After the table was emptied, f4999 gets 1 and f0 gets 2. Leftovers in the index would show
  // here as the old numbers 5000 and 1.
  EXPECT_EQ(insert_funct(&functtable, heap_copy("f4999")).entry.number, 1);
  EXPECT_EQ(insert_funct(&functtable, heap_copy("f0")).entry.number, 2);
  EXPECT_EQ(search_funct_name(&functtable, "f4999").number, 1);
  EXPECT_EQ(std::string(functtable.entries[1].name), "f0");
}

TEST_F(TablesTest, LambdaSlotsStopAtTheirLimit) {
  // A low limit and a count set by hand reach the edge without filling the table. From 2046, three
  // slots would end at 2049 and are refused with the count unchanged; two end exactly at 2048 and
  // fit. A request for none still succeeds when the table is full.
  growing_table_limit = 2048;
  lambdaexptable.count = 2046;
  EXPECT_EQ(allocate_lambda_exp(&lambdaexptable, 3), kNoCaseSlot);
  EXPECT_EQ(lambdaexptable.count, 2046);
  EXPECT_EQ(allocate_lambda_exp(&lambdaexptable, 2), 2046);
  EXPECT_EQ(lambdaexptable.count, 2048);
  EXPECT_EQ(allocate_lambda_exp(&lambdaexptable, 0), 2048);
  EXPECT_EQ(lambdaexptable.slots[2047].nodes, nullptr);
  // The limit is a global that later tests also use. The checks above are EXPECTs, which carry on
  // after a failure, so this line is reached even then.
  growing_table_limit = kMaxGrowingEntries;
}

TEST_F(TablesTest, FullNameTablesRefuseAdditions) {
  for (std::int32_t i = 0; i < kTableCapacity; ++i) {
    ASSERT_EQ(
        insert_constr(&constrtable, heap_copy(("c" + std::to_string(i)).c_str())).entry.number,
        i + 1);
  }
  char* extra = heap_copy("one_more");
  EXPECT_EQ(insert_constr(&constrtable, extra).entry.number, 0);
  std::free(extra);
  EXPECT_EQ(constrtable.count, kTableCapacity);
  truncate_constrs(&constrtable, 10);
  EXPECT_EQ(constrtable.count, 10);
  // c10 was the eleventh name, so it is the first one that cutting to 10 drops.
  EXPECT_EQ(search_constr_name(&constrtable, "c10").number, 0);
}

// The search takes a one-based function number but returns a zero-based position, so a miss has to
// be -1 and not 0.
TEST_F(TablesTest, PrototypeSearchIsOneBased) {
  functtypetable.entries[0] = {0, 0, 1};
  functtypetable.count = 1;
  EXPECT_EQ(search_functtype(&functtypetable, EntryNumber{1}), 0);
  EXPECT_EQ(search_functtype(&functtypetable, kAbsentEntry), -1);
}

// A constructor's slot is base + (constructor - first). Here constructors 3 to 5 have slots, so 5
// lands on base + 2; 4 is in range but its slot is empty, and 6 and 2 fall just outside.
TEST_F(TablesTest, CaseSlotLooksUpTheConstructorsRange) {
  FunctEntry e{};
  e.kind = kFunctCases;
  e.first = 3;
  e.nslots = 3;
  e.base = allocate_lambda_exp(&lambdaexptable, 3);
  lambdaexptable.slots[e.base + 2] = Image{0, 1, static_cast<Node*>(std::calloc(1, sizeof(Node)))};
  lambdaexptable.slots[e.base + 2].nodes->kind = CON;
  EXPECT_EQ(case_slot(&e, &lambdaexptable, 5), e.base + 2);
  EXPECT_EQ(case_slot(&e, &lambdaexptable, 4), -1) << "an empty slot is no case";
  EXPECT_EQ(case_slot(&e, &lambdaexptable, 6), -1);
  EXPECT_EQ(case_slot(&e, &lambdaexptable, 2), -1);
}

// The slots of functions by cases lie side by side: a constructor one past a function's range
// must not reach the first case of the function whose slots come next.
TEST_F(TablesTest, CaseSlotStopsAtTheEndOfItsOwnSlots) {
  FunctEntry f{};
  f.kind = kFunctCases;
  f.first = 0;
  f.nslots = 2;
  f.base = allocate_lambda_exp(&lambdaexptable, 2);
  FunctEntry g{};
  g.kind = kFunctCases;
  g.first = 2;
  g.nslots = 1;
  g.base = allocate_lambda_exp(&lambdaexptable, 1);
  // The test proves something only when the two ranges touch, so it stops here if they do not.
  ASSERT_EQ(g.base, f.base + f.nslots);
  // Every slot is filled, so that a refusal below can come only from the range check and not from
  // an empty slot.
  for (std::int32_t slot = f.base; slot < g.base + g.nslots; ++slot) {
    lambdaexptable.slots[slot] = Image{0, 1, static_cast<Node*>(std::calloc(1, sizeof(Node)))};
    lambdaexptable.slots[slot].nodes->kind = CON;
  }
  // Without the range check, constructor 2 asked of f would reach g.base, and constructor 1 asked
  // of g would reach f's last slot.
  struct Case {
    const FunctEntry* function;
    std::int32_t constr;
    std::int32_t slot;
  } cases[] = {
      {&f, 0, f.base}, {&f, 1, f.base + 1},  {&f, 2, kNoCaseSlot}, {&f, -1, kNoCaseSlot},
      {&g, 2, g.base}, {&g, 1, kNoCaseSlot}, {&g, 3, kNoCaseSlot},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(case_slot(c.function, &lambdaexptable, c.constr), c.slot)
        << (c.function == &f ? "f" : "g") << " of constructor " << c.constr;
  }
}

}  // namespace
}  // namespace mivo
