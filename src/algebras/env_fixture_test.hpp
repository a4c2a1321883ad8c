#pragma once
// Test support for the environment parsers: runs one statement text through parse_env on a
// fresh context, loads the prelude's algebras without the dispatcher, and prints the tables
// as text so that a test can check that a failed statement left them exactly as they were.

#include <cstdint>
#include <string>

#include "lambda/parser.hpp"

namespace mivo::env_test {

struct EnvResult {
  std::int32_t result;  // parse_env's result
  std::int32_t token;   // the class of the current token afterwards
};

// Runs the first statement of text through parse_env (warnings as given).
EnvResult run_env(const char* text, std::int32_t warn = 0);

// run_env that also requires the statement to end at ";", as the dispatcher does.
std::int32_t env(const char* text);

// Lowers the size that functtable and lambdaexptable may grow to, for the life of a test that
// needs a full table.
struct GrowingTableLimit {
  explicit GrowingTableLimit(std::int32_t limit) { growing_table_limit = limit; }
  ~GrowingTableLimit() { growing_table_limit = kMaxGrowingEntries; }
  GrowingTableLimit(const GrowingTableLimit&) = delete;
  GrowingTableLimit& operator=(const GrowingTableLimit&) = delete;
};

// Empties the tables and declares Boole, Int, List and Str as the prelude does; slots 0 and 1
// are taken, as K and O take them.
void load_prelude_algebras();

// Every table's used part as text.
std::string dump_tables();

// A std::malloc'ed copy of text, as the tables take names.
char* heap_copy(const char* text);

// A kind-0 functtable entry holding a term with one string, for the tests that a term
// replaced by cases is freed. Returns its 1-based number.
std::int32_t add_lambda_with_string(const char* name, const char* contents);

}  // namespace mivo::env_test
