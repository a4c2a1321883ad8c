#pragma once
// A session's statements: running one statement text (dispatch, generation errors, evaluation
// of a definition) and reading definitions files. The session's state is its Session
// (statements/session_state.hpp), which every function here is handed.

#include <cstdint>
#include <cstdio>
#include <string>

#include "lambda/parser.hpp"
#include "statements/dispatcher.hpp"
#include "statements/session_state.hpp"
#include "store/node.hpp"

namespace mivo {

inline constexpr const char* kLambdaPrompt = "@lambda; > ";
inline constexpr const char* kEnvironmentPrompt = "@env;    > ";

// The prompt of a mode.
inline const char* prompt_of(Mode mode) {
  return mode == Mode::kLambda ? kLambdaPrompt : kEnvironmentPrompt;
}

// Prints an error message through the channel, and on standard error too when the session's
// errors go there (without the blank lines that set it apart on the console).
void report_failure(const Session* session, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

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
bool reduce_within_limits(Session* session, Image* image, bool eta, ReductionCounts* counts,
                          std::string* why);

// η-reduces the normal form *image, within the bounds as reduce_within_limits is (an η step
// may open a redex that the machine then reduces).
bool eta_within_limits(Session* session, Image* image, ReductionCounts* counts, std::string* why);

// The counts line after a result ("\n2 beta and 14 steps in 0.00 secs\n\n"), with the η steps
// when eta is set.
void print_reduction_counts(const ReductionCounts& counts, bool eta);

// Runs one writable statement text of a definitions file or of the prelude: dispatches it,
// reports a generation error and reduces a term statement; a definition is stored as
// written, not reduced. Returns how the dispatcher ended.
StatementResult run_file_statement(Session* session, char* text);

// Runs one statement text as typed at the console: dispatches it, reports a generation error,
// and evaluates a term it defines (step_limit 0: no bound on machine steps; a bound is for
// the fuzzers and tests). Returns how the dispatcher ended.
StatementOutcome run_statement(Session* session, char* text, std::int64_t step_limit);

// Runs the statements of a text given on the command line (-e), each as typed at the console
// but without a prompt. Returns false when one of them was "@quit".
bool run_text_statements(Session* session, const char* text);

}  // namespace mivo
