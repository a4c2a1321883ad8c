#pragma once
// Listings of what is defined, and the question that guards a redefinition. All output goes
// through the output channel. With the log copy on (echo set) the listing is for a reader:
// descriptive headers and counts; with it off (inside "@flist") it is a definitions file.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// All user definitions of a mode (0: algebras and functions; 1: lambda terms).
void list_all(Parser* p, std::int32_t mode, std::int32_t names_only);
// One functtable entry, given as a copy so that a caller can narrow it to one case.
void list_one(Parser* p, FunctEntry entry, std::int32_t header);
// One algebra by 0-based number.
void list_one_alg(Parser* p, std::int32_t algebra);
// e: the negated 1-based entry number of an existing name; c: the constructor of the case
// being defined, or -2 for a lambda term (256: a whole-algebra declaration). Returns 1 to go
// ahead, 0 to keep the old definition. Reads the answer from standard input.
std::int32_t warn_dblass(Parser* p, std::int32_t e, std::int32_t c);

}  // namespace mivo
