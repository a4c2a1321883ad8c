#pragma once
// Lambda definitions: name ":=" term, or name ":#" term (typed).

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Reads one lambda definition starting at its first token. Returns the 1-based functtable
// entry of the new definition, 0 when a redefinition was refused, -1 on failure. The current
// token is left on the token after the term.
std::int32_t parse_lexp(Parser* p, std::int32_t warn);

// A definition whose body names undefined names (forward references) still succeeds; a
// note says which, so that a typo shows at once. While quiet_undefined_notes is positive (a
// definitions file is being read, whose later statements may define them) the definitions
// print nothing, and the reader of the file calls note_undefined_since at its end.
extern std::int32_t quiet_undefined_notes;

// "Note: not yet defined: a, b" for the undefined names image refers to (none: nothing).
void note_undefined_in(const Parser* p, const Image& image);

// "Note: not yet defined after reading `where': a, b" for the names entered at functtable
// entries from `first` (0-based) on that are still undefined (none: nothing).
void note_undefined_since(std::int32_t first, const char* where);

}  // namespace mivo
