#pragma once
// The state of one session that lasts from one statement text to the next: its mode, the
// settings the console's commands change, the files it has read and is reading, and its
// counts. The top level owns the one Session of a run (toplevel.cpp: run; a checked file's
// child process makes its own) and passes it down: the dispatcher takes it with every text and
// hands it to every command (CommandCall::session), and the top level's functions take it as
// their first argument. A new piece of such state is a member here, with its starting value:
// a fresh Session is a session as it starts.

#include <cstdint>
#include <string>
#include <vector>

#include "lambda/parser.hpp"
#include "lambda/redefine_question.hpp"
#include "stepper/step.hpp"
#include "stepper/trace.hpp"

namespace mivo {

struct JsonLines;  // toplevel/json_lines.hpp

// Bounds on every reduction; 0 is no bound. Set by "@limit" and the command line.
struct ReductionLimits {
  std::int64_t steps = 0;                         // machine steps
  double seconds = 0;                             // wall-clock seconds
  std::int64_t trace_lines = kDefaultTraceLines;  // lines of steps a trace shows, 0: all
};

// What the console's commands set, and the command line at the start. "@reset" keeps them.
struct Settings {
  bool warn = true;        // "@warn": redefining a name asks first
  ReductionLimits limits;  // "@limit", --max-steps, --timeout
  bool show_same = true;   // "@same": a term's result is followed by the stored definitions
                           // with the same normal form ("= four")
  bool eta = false;        // "@eta": normal forms are also η-reduced, and "= name" and "@equal"
                           // work up to βη
  bool encodings = true;   // "@encodings": a result is followed by the line naming the value
                           // it encodes ("encodes: Church numeral 2")
  Strategy trace_strategy = Strategy::kNormal;  // "@strategy": how "@trace" and "@step" reduce
  bool errors_to_stderr = false;                // -e, --strict: error messages go to standard
                                                // error too
  // The fuzzers' setting: "@flist" and "@fread" only take plain names in the working directory
  // (letters, digits, "_", "-" and "." not in front), so that generated input cannot reach
  // other files. The program itself opens whatever the user names.
  bool restrict_file_names = false;
};

// What was checked ("@expect", chains) since the counts were last taken.
struct CheckCounts {
  std::int64_t expectations = 0;
  std::int64_t expectations_held = 0;
  std::int64_t links = 0;
  std::int64_t links_held = 0;
  std::int64_t stopped_by_limit = 0;  // checks that did not hold because a bound cut a
                                      // reduction short (and for nothing else)
  bool any() const { return expectations + links > 0; }
  bool all_held() const { return expectations_held == expectations && links_held == links; }
};

// Where the statement being run starts, for the place of a failing link: the definitions
// file and the line of its first character, or no file at the console.
struct StatementPlace {
  const char* file = nullptr;
  std::int64_t line = 0;
};

struct Session {
  Mode mode = Mode::kLambda;  // the mode the next statement is read in
  Settings settings;
  // The definitions files read at the outermost level so far (named on the command line,
  // mivo.l, "@fread" at the prompt), each once, in the order first read: what "@reload" reads
  // again. "@reset" empties it.
  std::vector<std::string> files_read;
  // The definitions files being read, outermost first (their canonical paths, to refuse a
  // file that reads itself), and the answers given to the redefinition question while they
  // are (the dispatcher's parser points at them then).
  std::vector<std::string> files_being_read;
  FileAnswers file_answers;
  // The step bound of the statement being run (0: none), which also holds for the terms of a
  // definitions file that the statement reads.
  std::int64_t statement_step_limit = 0;
  StatementPlace place;                // of the statement being run
  std::int64_t failed_statements = 0;  // and reductions stopped short
  CheckCounts checks;
  JsonLines* json = nullptr;  // --json: the records of the statements running; null without
};

}  // namespace mivo
