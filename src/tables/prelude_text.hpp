#pragma once
// The text of the prelude: the algebras of truth values, integers, lists and strings, and the
// comparison results K and O. The top level compiles these statements, in this order, into
// empty tables; the constructor numbers they fix (true 0 ... "#" 7, the character c as
// c - 24: tables.hpp) are wired into the parser, the machine and the writer.

#include <cstdint>

namespace mivo {

inline constexpr std::int32_t kPreludeStatementCount = 8;
extern const char* const kPreludeStatements[kPreludeStatementCount];

}  // namespace mivo
