#pragma once
// The lambda-term parser: descent over the token stream, its pending rules kept on an
// explicit stack rather than the native one (a term may nest as deep as memory allows),
// pushing nodes on the context's node stack and resolving names (bound variable, constructor,
// function, forward reference). Each operation returns the node-stack index of what it built,
// or kNoNode for a malformed term, and prints nothing. `height` is the expected-type stack height
// of a typed body (unused in an untyped one: Parser::expected.typed false).

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

inline constexpr std::int32_t kNoNode = -1;  // a malformed term: nothing was built

// exp -> ("lmb:" | "#lmb:") name {name} "." exp | body
// Reads an expression from the current token on and returns the node-stack index of its
// root, or kNoNode. On failure vars, depth and ns are left as they are (release_parser cleans
// up).
std::int32_t parse_exp(Parser* p, std::int32_t* height);

// Whether name has the form the writer gives bound variables: "x" and one or more digits.
// Such a name is refused unless it is bound in scope.
bool is_xdigits_name(const char* name);

}  // namespace mivo
