#pragma once
// A session's statements: the mode, running one statement text (dispatch, generation errors,
// evaluation of a definition) and reading definitions files.

#include <cstdint>
#include <cstdio>

namespace mivo {

inline constexpr std::int32_t kBufSize = 262144;  // the prelude's buffer, NUL included

// The buffer the prelude's statements are compiled from (the console and each definitions
// file read into a statement reader of their own).
extern char* buf;
extern const char* prompt;   // promptlmb or promptenv
extern std::int32_t lambda;  // mode flag: 1 lambda mode, 0 environment mode
extern const char* const promptlmb;
extern const char* const promptenv;

// Runs the dispatcher on one writable statement text, reports a generation error, and sets
// the prompt from the mode. Returns the dispatcher's result.
std::int32_t parse2(char* text);

// Runs one statement text as typed at the console: dispatches it, reports a generation error,
// and evaluates a term it defines (step_limit 0: no bound on machine steps; a bound is for
// the fuzzers and tests). Returns the dispatcher's result.
std::int32_t run_statement(char* text, std::int64_t step_limit);

}  // namespace mivo
