#pragma once
// Algebra declarations of environment mode: the arity form, name := { c : n, ... }, which
// makes an untyped algebra, and the sorted form, name :# { sort : c args | ..., ... }, which
// groups the constructors into sorts and gives every argument a sort.
// Invariant: a failed sorted declaration leaves suptable and suptypetable exactly as they were
// (sorts declared afresh get their old fields back); the caller, parse_env, removes the
// algebra and constructor entries that the failed declaration appended.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Both are positioned on the token after ":=" / ":#" and take over `name` (a heap string).
// They return true, with the token after "}" current, or false when they fail.
bool parse_alg(Parser* p, char* name);
bool parse_algtype(Parser* p, char* name);

}  // namespace mivo
