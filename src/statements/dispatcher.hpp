#pragma once
// The statement dispatcher: the single entry through which every statement text reaches the
// system. It runs commands itself and hands every other statement to the lambda parser or,
// in environment mode, to the environment parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lambda/lambda_def.hpp"
#include "lambda/parser.hpp"
#include "statements/session_state.hpp"
#include "statements/term_commands.hpp"

namespace mivo {

// How the statements of a text ended.
enum class StatementOutcome {
  kDone,         // nothing is left to do
  kEvaluate,     // the last statement stored a lambda definition: reduce `entry` now
  kTerm,         // a term statement, in the result's term: the caller reduces it and owns its
                 // compiled term
  kTermCommand,  // a command's terms, in the result's command: the caller reduces them and
                 // owns them
  kFailed,       // a statement failed: the text is cut after the offending token
  kQuit,         // "@quit"
  kDeclined,     // a case's redefinition was declined: the rest of the text is not read
  kUnknownName,  // a bare name that names nothing, said so (with --strict it counts as failed)
};
struct StatementResult {
  StatementOutcome outcome = StatementOutcome::kDone;
  std::int32_t entry = 0;  // kEvaluate: the 1-based functtable entry to reduce
  // kFailed: where the failed statement starts in its text, 0 for the text's first statement,
  // else the first token after the "," before it (the statements before that one have run
  // and keep their effects); and why it failed, where the parsers know it, else "unexpected
  // token".
  std::size_t failed_at = 0;
  std::string reason;
  TermStatement term;   // kTerm
  TermCommand command;  // kTermCommand
};

// Runs the statements of a writable text in the session's mode, which "@env" and "@lambda"
// change, with its settings.
StatementResult dispatch_statements(Session* session, char* text);

// Empties every table and compiles the prelude again ("@reset"). Defined by the top level,
// beside read_file_defs.
void reset_to_prelude();

// Reads and runs every statement of a definitions file; false when the file was not read (it
// cannot be opened, is not a regular file, is being read already, or nests too deep), which is
// then printed. Defined by the top level: this is the one call from the dispatcher back up to
// the top level ("@fread").
bool read_file_defs(Session* session, const char* path);

}  // namespace mivo
