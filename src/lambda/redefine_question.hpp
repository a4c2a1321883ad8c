#pragma once
// The question that guards a redefinition: it shows the definition that would be replaced and
// asks the user whether to go ahead. The answer is one whole line of standard input; while a
// definitions file is read with a standard input that is not a terminal (it holds the
// statements that follow), it is a line of the terminal, or no when there is none.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Set while a definitions file is being read.
extern bool reading_definitions_file;

// e: the negated 1-based entry number of an existing name; c: the constructor of the case
// being defined, or -2 for a lambda term (256: a whole-algebra declaration). Returns 1 to go
// ahead, 0 to keep the old definition.
std::int32_t warn_dblass(Parser* p, std::int32_t e, std::int32_t c);

}  // namespace mivo
