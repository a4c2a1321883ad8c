#pragma once
// The term writer: prints a term graph in the term syntax through the output channel,
// iteratively (an explicit stack of continuations, no recursion). No newline before or after.

#include <cstdint>

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

inline constexpr std::int32_t kWriteOmitHeader = 1;  // omit bit 0
inline constexpr std::int32_t kWriteForFile = 2;     // omit bit 1: the form of a listing file

// root: the top node of the term (inside an image); omit bit 0: do not print the header of
// the first abstraction met (a case body whose pattern variables are already printed);
// omit bit 1: the text goes into a definitions file and must read back to the same term: a
// double quote inside a string is written doubled, operators as they are typed ("<>"), reals
// with the shortest digits that read back to the same double, an infinity or NaN as the
// division that computes it. The constructor and function names come from constrs and functs.
void write_exp(const Node* root, const ConstrTable* constrs, const FunctTable* functs,
               std::int32_t omit);

// The most blocks of pending entries (64 KiB each) the last write_exp held at once: the
// writer's memory beyond its output buffer and one int32 per open abstraction level.
std::int32_t last_write_peak_blocks();

}  // namespace mivo
