#pragma once
// Lambda definitions: name ":=" term, or name ":#" term (typed); and the statements of
// lambda mode that are not definitions: a term on its own, reduced but stored nowhere, and
// a bare name, which stands for its definition.

#include <cstdint>
#include <vector>

#include "lambda/parser.hpp"

namespace mivo {

// How a lambda definition ended; when stored, entry is its 1-based functtable entry.
struct LambdaDefinition {
  DefinitionOutcome outcome;
  std::int32_t entry;
  bool operator==(const LambdaDefinition&) const = default;
};
// Reads one lambda definition starting at its first token; the current token is left on the
// token after the term. With ask_first, replacing a definition asks the user first.
LambdaDefinition parse_lambda_definition(Parser* p, bool ask_first);

// Whether text (a term ended by ";") reads as a typed body, as after "t :#": against the
// type expression of `len` words at expected, or, with expected null, with its type to be
// found, which is then put in *found. Nothing is stored; the tables are only read.
bool reads_as_typed_body(char* text, const TypeWord* expected, std::int32_t len,
                         std::vector<TypeWord>* found);

// What a lambda-mode statement starting at the current token is: a definition (a name and
// ":=" or ":#"), a bare name (a name that is no constructor, then ";" or ","), or a term.
// The current token stays where it is.
enum class LambdaStatement { kDefinition, kBareName, kTerm };
LambdaStatement classify_lambda_statement(Parser* p);

// A term statement read by parse_term_statement: its compiled term (owned by whoever takes
// it; nodes null when there is none) and the size of functtable before the statement, so
// that the forward references the term entered can be removed once it has been reduced.
struct TermStatement {
  Image image{0, 0, nullptr};
  std::int32_t functs_before = 0;
};

// Reads a term statement into *term; false on failure (nothing kept). The term must end the
// text (";"): it is reduced once the whole text has been read.
bool parse_term_statement(Parser* p, TermStatement* term);

// A definition whose body names undefined names (forward references) still succeeds; a
// note says which, so that a typo shows at once. While a definitions file is read
// (Parser::file_answers set), whose later statements may define them, the definitions print
// nothing, and the reader of the file calls note_undefined_since at its end.

// "Note: not yet defined: a, b" for the undefined names image refers to (none: nothing).
void note_undefined_in(const Parser* p, const Image& image);

// "Note: not yet defined after reading `where': a, b" for the names entered at functtable
// entries from `first` (0-based) on that are still undefined (none: nothing).
void note_undefined_since(std::int32_t first, const char* where);

}  // namespace mivo
