#pragma once
// The statement dispatcher: the single entry through which every statement text reaches the
// system. It runs commands itself and hands every other statement to the lambda parser or,
// in environment mode, to the environment parser.

#include <cstdint>

namespace mivo {

extern std::int32_t warn;  // redefinition warnings: 1 on (the initial value), 0 off

// When set, "@flist" and "@fread" only take plain names in the working directory (letters,
// digits, "_", "-" and "." not in front), so that generated input cannot reach other files.
// Set by the fuzzers; the program itself opens whatever the user names.
extern bool restrict_file_names;

inline constexpr std::int32_t kParseQuit = -2;
inline constexpr std::int32_t kParseError = -1;
inline constexpr std::int32_t kParseTerm = -4;  // a term statement, left in term_statement

// Runs the statements of a writable text. mode points at the mode flag (1 lambda, 0 env).
// Returns the 1-based functtable entry of a lambda term to evaluate (> 0), 0 for nothing to
// evaluate, -1 for an error (the text is then cut after the offending token), -2 for "@quit",
// kParseTerm for a term statement, whose compiled term the caller then owns
// (lambda/lambda_def.hpp), or another negative value passed through from the environment
// parser (-3: a redefinition declined).
std::int32_t parse(char* text, std::int32_t* mode);

// Why the last call of parse failed, where the parsers know it; "unexpected token" where
// they do not. Valid until the next call.
const char* parse_failure_reason();

// Reads and runs every statement of a definitions file. Defined by the top level: this is the
// one call from the dispatcher back up to the top level ("@fread").
void read_file_defs(const char* path);

}  // namespace mivo
