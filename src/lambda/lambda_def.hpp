#pragma once
// Lambda definitions: name ":=" term, or name ":#" term (typed).

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Reads one lambda definition starting at its first token. Returns the 1-based functtable
// entry of the new definition, 0 when a redefinition was refused, -1 on failure. The current
// token is left on the token after the term.
std::int32_t parse_lexp(Parser* p, std::int32_t warn);

}  // namespace mivo
