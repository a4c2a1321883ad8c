#pragma once
// A session's statements: the mode, running one statement text (dispatch, generation errors,
// evaluation of a definition) and reading definitions files.

#include <cstdint>
#include <cstdio>
#include <string>

#include "lambda/parser.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"

namespace mivo {

// The buffer the prelude's statements are compiled from, of kStatementBufferSize bytes with
// the NUL (the console and each definitions file read into a statement reader of their own).
inline constexpr std::int32_t kStatementBufferSize = 262144;
extern char* statement_buffer;
extern const char* prompt;  // kLambdaPrompt or kEnvironmentPrompt
extern Mode session_mode;   // the mode the next statement is read in
extern const char* const kLambdaPrompt;
extern const char* const kEnvironmentPrompt;

// Points prompt at the prompt of session_mode.
void set_prompt();

// Whether error messages also go to standard error (set by -e and --strict).
extern bool errors_to_stderr;
// Statements that failed, and reductions stopped short, in this session.
extern std::int64_t failed_statements;

// Prints an error message through the channel, and on standard error too when errors go
// there (without the blank lines that set it apart on the console).
void report_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The counts of one reduction, which may take several runs of the machine.
struct ReductionCounts {
  std::int64_t beta = 0;
  std::int64_t steps = 0;
  std::int64_t eta = 0;
  double seconds = 0;  // processor time
};

// Reduces *image in place to its normal form (βη with eta) within the session's bounds on
// steps, time and memory, printing nothing. On a stop returns false with the reason in *why
// ("stopped at the step limit after 3 beta and 20 steps"); *image is then a term still, which
// the caller frees.
bool reduce_within_limits(Image* image, bool eta, ReductionCounts* counts, std::string* why);

// η-reduces the normal form *image, within the bounds as reduce_within_limits is (an η step
// may open a redex that the machine then reduces).
bool eta_within_limits(Image* image, ReductionCounts* counts, std::string* why);

// The counts line after a result ("\n2 beta and 14 steps in 0.00 secs\n\n"), with the η steps
// when eta is set.
void print_reduction_counts(const ReductionCounts& counts, bool eta);

// Runs one writable statement text of a definitions file or of the prelude: dispatches it,
// reports a generation error, sets the prompt from the mode and reduces a term statement;
// a definition is stored as written, not reduced. Returns how the dispatcher ended.
StatementResult run_file_statement(char* text);

// Runs one statement text as typed at the console: dispatches it, reports a generation error,
// and evaluates a term it defines (step_limit 0: no bound on machine steps; a bound is for
// the fuzzers and tests). Returns how the dispatcher ended.
StatementOutcome run_statement(char* text, std::int64_t step_limit);

// Runs the statements of a text given on the command line (-e), each as typed at the console
// but without a prompt. Returns false when one of them was "@quit".
bool run_text_statements(const char* text);

}  // namespace mivo
