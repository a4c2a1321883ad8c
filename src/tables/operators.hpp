#pragma once
// The built-in operators: their codes, which BOP nodes carry and the lexer, the typed checks,
// the machine and the writer share, and the text each is written as.

#include <cstdint>

namespace mivo {

// clang-format off
enum : std::int32_t {
  OP_ADD = 0, OP_SUB = 1, OP_MUL = 2, OP_DIV = 3, OP_QUOT = 4, OP_REM = 5,
  OP_GT = 6, OP_GE = 7, OP_EQ = 8, OP_LE = 9, OP_LT = 10, OP_NE = 11,
  OP_SHL = 12, OP_SHR = 13, OP_AND = 14, OP_OR = 15, OP_NOT = 16,
  OP_STRLEN = 17, OP_STREQ = 18, OP_STRLE = 19, OP_STRSPAN = 20, OP_STRBRK = 21,
  OP_STRCAT = 22,
};
// clang-format on
inline constexpr std::int32_t kOperatorCount = 23;

// The input text of each operator, by code.
extern const char* const kOperatorTexts[kOperatorCount];

}  // namespace mivo
