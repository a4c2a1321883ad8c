#pragma once
// What "@trace" and "@step" share between the console and the page: reading their term, and
// running it, traced to the end or a step at a time. At the console the answers at a step
// come from the terminal; the page gives its own (src/web/web_stepper.cpp).

#include <string>

#include "lambda/parser.hpp"
#include "statements/session_state.hpp"
#include "stepper/term.hpp"

namespace mivo {

// Where the answers at "@step"'s prompt come from: reads one answer, a line without its end,
// into *line (empty on the call); false when the input has ended, which stops the stepping
// as "q" does.
using StepAnswerReader = bool (*)(std::string* line);

// Reads the term after the command word (the parser's token, "@trace" or "@step"), up to the
// "," or ";" that must end it, as a stepper term with the names its text gives its variables.
// False, the reason recorded in the parser, when it does not read. The names it enters into
// functtable (forward references) are the caller's to drop once the run is over.
bool read_stepper_term(Parser* p, const char* command, Term* term);

// Runs term by the strategy and bounds of settings: with answers null traced to the end, as
// "@trace" does, else a step at a time, each answered by answers. With a terminal_mark the
// redex shows in it on the console; the log always gets the plain one.
void run_stepper(const Term& term, const Settings& settings, StepAnswerReader answers,
                 const RedexMark* terminal_mark);

}  // namespace mivo
