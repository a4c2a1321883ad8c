/*
 * Support for tests that work on the global tables: it parses one statement at a time, loads the
 * prelude algebras, and turns the tables into text. A test usually loads the prelude, keeps a
 * dump, runs a statement through env and compares a second dump with the first.
 */
#include "algebras/env_fixture_test.hpp"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "algebras/env_parser.hpp"
#include "store/string_block.hpp"
#include "tables/prelude_text.hpp"

namespace mivo::env_test {

EnvResult run_env(const char* text, bool ask_first) {
  // The lexer cuts tokens by writing into the text, so it gets a writable copy, with the
  // terminating NUL included.
  std::vector<char> copy(text, text + std::strlen(text) + 1);
  Parser p;
  init_parser(&p, copy.data());
  next_token(&p.tok);
  DefinitionOutcome r = parse_env(&p, ask_first);
  EnvResult out{r, p.tok.type};
  release_parser(&p);
  return out;
}

DefinitionOutcome env(const char* text) {
  EnvResult r = run_env(text);
  // A definition counts as stored only if the parser stopped at the semicolon; other outcomes pass
  // through unchanged.
  if (r.result == kStored && r.token != TK_SEMI) return kFailed;
  return r.result;
}

void load_prelude_algebras() {
  reset_tables();
  // The order of the statements fixes the algebra, constructor and sort numbers that tests spell
  // out; statement 0 is not run.
  for (int i = 1; i <= 4; ++i) {
    if (env(kPreludeStatements[i]) != kStored) std::abort();
  }
  allocate_lambda_exp(&lambdaexptable, 2);
}

// Only entries below each count are written, so leftovers above it make no difference. Images
// appear as node count and address: a replaced image shows, a node changed in place does not.
std::string dump_tables() {
  std::ostringstream out;
  out << "algebras";
  for (int i = 0; i < algebratable.count; ++i) {
    const AlgebraEntry& e = algebratable.entries[i];
    out << ' ' << e.name << '/' << e.nconstr << '/' << e.first;
  }
  out << "\nconstrs";
  for (int i = 0; i < constrtable.count; ++i) {
    const ConstrEntry& e = constrtable.entries[i];
    out << ' ' << e.name << '/' << e.arity << '/' << e.sort;
  }
  out << "\nsorts";
  for (int i = 0; i < suptable.count; ++i) {
    const SupEntry& e = suptable.entries[i];
    out << ' ' << e.name << '/' << e.last << '/' << e.start << '/' << e.algebra;
  }
  out << "\nsuptypes";
  for (int i = 0; i < suptypetable.count; ++i) out << ' ' << suptypetable.words[i];
  out << "\nfuncts";
  for (int i = 0; i < functtable.count; ++i) {
    const FunctEntry& e = functtable.entries[i];
    out << ' ' << e.name << '/' << e.kind;
    if (e.kind == kFunctCases) {
      out << '/' << e.nslots << '/' << e.first << '/' << e.base;
    } else {
      out << '/' << e.image.count << '/' << static_cast<const void*>(e.image.nodes);
    }
  }
  out << "\nslots " << lambdaexptable.count;
  for (int i = 0; i < lambdaexptable.count; ++i) {
    out << ' ' << static_cast<const void*>(lambdaexptable.slots[i].nodes);
  }
  out << "\nprototypes";
  for (int i = 0; i < functtypetable.count; ++i) {
    const FunctTypeEntry& e = functtypetable.entries[i];
    out << ' ' << e.funct << '/' << e.args << '/' << e.result;
  }
  out << "\nprototype words";
  for (int i = 0; i < prototypetable.count; ++i) out << ' ' << prototypetable.words[i];
  return out.str();
}

// The name must be new to functtable, because the image of the entry is simply overwritten. The
// result is the entry's number, counted from 1.
std::int32_t add_lambda_with_string(const char* name, const char* contents) {
  std::int32_t f = insert_funct(&functtable, heap_copy(name)).entry.number;
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  char* payload = allocate_block(static_cast<std::uint32_t>(std::strlen(contents) + 1));
  std::strcpy(payload, contents);
  std::int32_t root = push_str_node(&ns, payload);
  Node* nodes = nullptr;
  std::int32_t count = build_image(&ns, &nodes);
  functtable.entries[f - 1].image = Image{root, count, nodes};
  return f;
}

}  // namespace mivo::env_test
