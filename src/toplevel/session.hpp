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

// Whether error messages also go to standard error (set by -e and --strict).
extern bool errors_to_stderr;
// Statements that failed, and reductions stopped short, in this session.
extern std::int64_t failed_statements;

// Runs the dispatcher on one writable statement text, reports a generation error, and sets
// the prompt from the mode. Returns the dispatcher's result.
std::int32_t parse2(char* text);

// Runs one statement text as typed at the console: dispatches it, reports a generation error,
// and evaluates a term it defines (step_limit 0: no bound on machine steps; a bound is for
// the fuzzers and tests). Returns the dispatcher's result.
std::int32_t run_statement(char* text, std::int64_t step_limit);

// Runs the statements of a text given on the command line (-e), each as typed at the console
// but without a prompt. Returns false when one of them was "@quit".
bool run_text_statements(const char* text);

}  // namespace mivo
