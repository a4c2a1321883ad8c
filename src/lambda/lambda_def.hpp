#pragma once
// Lambda definitions: name ":=" term, or name ":#" term (typed); and the statements of
// lambda mode that are not definitions: a term on its own, reduced but stored nowhere, and
// a bare name, which stands for its definition.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Reads one lambda definition starting at its first token. Returns the 1-based functtable
// entry of the new definition, 0 when a redefinition was refused, -1 on failure. The current
// token is left on the token after the term.
std::int32_t parse_lexp(Parser* p, std::int32_t warn);

// What a lambda-mode statement starting at the current token is: a definition (a name and
// ":=" or ":#"), a bare name (a name that is no constructor, then ";" or ","), or a term.
// The current token stays where it is.
enum class LambdaStatement { kDefinition, kBareName, kTerm };
LambdaStatement classify_lambda_statement(Parser* p);

// A term statement read by parse_term_statement: its compiled term (owned by whoever takes
// it; nodes null when there is none) and the size of functtable before the statement, so
// that the forward references the term entered can be removed once it has been reduced.
struct TermStatement {
  Image image;
  std::int32_t functs_before;
};
extern TermStatement term_statement;

// Reads a term statement into term_statement. Returns 0, or -1 on failure (nothing kept). The
// term must end the text (";"): it is reduced once the whole text has been read.
std::int32_t parse_term_statement(Parser* p);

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
