#pragma once
// Function prototypes (#DEF: f type ... : type) and the case slots of functions defined by
// cases. A prototype is one functtypetable entry over its type words in prototypetable; it
// also reserves a case slot for every constructor of its first argument's algebra.
// Invariants: a failed prototype leaves prototypetable and functtypetable as they were; the
// slot range of a function only ever widens, and its bodies move with it.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Positioned on the token after "#DEF:": a function's prototype (#DEF: f type ... : type),
// or with no argument the type of a lambda term (#DEF: t : type), which a later ":#"
// definition of t is checked against. Returns false when it fails.
bool parse_prototype(Parser* p);

// Positioned on the "(" after a sort whose type word was just appended to prototypetable:
// marks that sort as applied and reads its parameter type. Leaves the closing ")" current
// (the ")" of a nested parameter it consumes itself). Returns false
// when it fails.
bool parse_param(Parser* p);

// Widens the slot range of entry f (1-based), a function by cases, to cover n constructors
// from c (just c when n is 0). Returns false, the entry unchanged, when lambdaexptable is
// full.
bool widen_case_slots(Parser* p, std::int32_t f, std::int32_t n, std::int32_t c);

// Makes entry f (1-based) a function by cases covering n constructors from c: a lambda-term
// entry gets n fresh slots and loses its term (strings and nodes freed); a function by cases
// is widened by widen_case_slots. Returns false, the entry unchanged, when lambdaexptable is
// full.
bool cover_cases(Parser* p, std::int32_t f, std::int32_t n, std::int32_t c);

}  // namespace mivo
