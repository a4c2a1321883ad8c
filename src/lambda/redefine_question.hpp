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

// While the outermost definitions file is read, one answer covers every case the file gives
// a function by cases: the question comes once per function, showing it whole, so that
// reading a file again asks once. The top level calls these around that file.
void begin_file_answers();
void end_file_answers();

inline constexpr std::int32_t kLambdaTermCase = -2;  // what a lambda term redefines

// Asks before entry e (1-based, an existing name) gets a new definition, if it has one to
// lose: c is the constructor of the case being defined, kLambdaTermCase for a lambda term,
// or 256 for a whole-algebra declaration. True to go ahead, false to keep the old one.
bool confirm_redefinition(Parser* p, std::int32_t e, std::int32_t c);

}  // namespace mivo
