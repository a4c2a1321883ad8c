#pragma once
// The checks of a typed body (written after ":#"), run by the term parser before it pushes
// each node. The expected-type stack (Parser::expected) with a caller-owned height holds the
// type expressions still expected (the next term's on top) and the parenthesis marker
// TY_PAREN; "slot i" below counts from the top (slot 0). Each check either updates the stack
// or returns false.
// Invariants: no check reads or writes beyond the 256 words of vect_bound, or beyond the
// height in use of the expected-type stack, which grows as the body nests; a push for which
// no memory is left sets the height to kOverflowedHeight, and the next term's check fails.

#include <cstdint>

#include "lambda/parser.hpp"

namespace mivo {

// Whether the body being read is typed: its checks apply.
inline bool typed_body(const Parser* p) { return p->expected.typed; }

// The body about to be read is untyped: no check applies.
void begin_untyped_body(Parser* p);
// The body about to be read is typed and must have the type expression of len words at type
// (top first; the single word TY_ANY: a type to be found). Sets *height.
void begin_typed_body(Parser* p, const TypeWord* type, std::int32_t len, std::int32_t* height);

inline constexpr std::int32_t kNoTypeExpr = -1;  // no complete type expression
// The height after a push that found no memory: no later check passes on it.
inline constexpr std::int32_t kOverflowedHeight = -1;

// The number of words of the type expression starting at words[0] (its negative words and
// the closing non-negative one), or kNoTypeExpr when no closing word lies within limit words.
std::int32_t type_expr_length(const TypeWord* words, std::int32_t limit);
// The position just after the type expression that starts at words[from], in a table of
// `limit` words (prototypetable's), or kNoTypeExpr when its closing word is not below limit.
std::int32_t type_expr_end(const TypeWord* words, std::int32_t from, std::int32_t limit);

// The checks return true when met, false otherwise; a failed check records why where it can say
// (a type mismatch names the type expected and the one found).

// Something is still expected: the height is at least 1.
bool check_stack(Parser* p, const std::int32_t* height);
// "(": TY_PAREN goes directly under the top type expression.
bool check_open_paren(Parser* p, std::int32_t* height);
// ")" (or ";" / "," in its place): the top is TY_PAREN, which is popped.
bool check_close_paren(Parser* p, std::int32_t* height);
// "[": the top is a list type; its element type is pushed and head is set.
bool check_list_open(Parser* p, std::int32_t* height);
// "," between list elements: as check_list_open, without touching head.
bool check_list_next(Parser* p, std::int32_t* height);
// "]" (or ";" in its place): the top is a list type, which is popped.
bool check_list_end(Parser* p, std::int32_t* height);
// An integer literal: int, a real or a type to be found is expected.
bool check_integer(Parser* p, std::int32_t* height);
// A real literal: a real or a type to be found is expected.
bool check_real(Parser* p, std::int32_t* height);
// A bound variable at position `position` of its group: its type in vect_bound must match.
bool check_variable(Parser* p, std::int32_t* height, std::int32_t position);
// Constructor c (0-based): its sort must be expected; its argument types take its place.
bool check_constructor(Parser* p, std::int32_t* height, std::int32_t c);
// Function f (1-based functtable entry): its prototype's result must be expected; its
// argument types take its place.
bool check_function(Parser* p, std::int32_t* height, std::int32_t f);
// Operator code op at the head of a body: the expected type decides its operand types.
bool check_operator(Parser* p, std::int32_t* height, std::int32_t op);

}  // namespace mivo
