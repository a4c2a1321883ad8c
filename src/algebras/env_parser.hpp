#pragma once
// Environment-mode statements: algebra declarations, prototypes, functions over whole
// algebras and definitions by cases. A case body is stored as an image in the function's
// case slot: one "lmb:" abstraction over the pattern's variables and the further parameters
// (no abstraction when the case binds none).
// Invariant: a case whose body fails leaves the slot's previous body in place and usable.

#include <cstdint>

#include "lambda/parser.hpp"
#include "lambda/redefine_question.hpp"

namespace mivo {

// Reads one environment statement from its first token.
DefinitionOutcome parse_env(Parser* p, bool ask_first);

inline constexpr std::int32_t kNoConstructor = -1;  // a pattern that failed

// The left side after the function name: pattern and further parameters, whose names are
// pushed on vars as one group (no group when there are none). proto is the function's
// functtypetable position or kNoPrototype. Returns the pattern's constructor number, or
// kNoConstructor when it fails, and stores the number of variables bound in *nvars.
std::int32_t parse_envlhs(Parser* p, std::int32_t* nvars, std::int32_t proto);

// The pattern: a constructor name alone, or "(" constructor name variables ")". With a
// prototype, appends the variables' types to vect_bound from *n on and advances *n.
// Returns the constructor number or kNoConstructor.
std::int32_t parse_envconstr(Parser* p, std::int32_t proto, std::int32_t* n);

// Makes `name` (taken over) a function by cases whose slots cover the constructors first to
// first + nconstr - 1, for what (a case, or a declaration over algebras), the question asked
// first with ask_first. When stored, number is the function's 1-based functtable entry.
struct FunctionSetUp {
  DefinitionOutcome outcome;
  std::int32_t number;
};
FunctionSetUp set_funct(Parser* p, char* name, std::int32_t nconstr, std::int32_t first,
                        Redefinition what, bool ask_first);

}  // namespace mivo
