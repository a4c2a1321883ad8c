#pragma once
// --json: the session as a program reads it, one JSON object per statement and per checked
// chain link (JSON Lines) on standard output, in place of the console text, which each
// object carries as its message. Statements nest (a file read by "@fread" runs its own), so
// the records being filled form a stack; an object is written when its statement ends.
// Strings that are not valid UTF-8 are written with U+FFFD in place of each bad byte, so that
// every JSON parser reads the line.

#include <cstdint>
#include <string>

#include "statements/dispatcher.hpp"
#include "statements/term_commands.hpp"
#include "store/node.hpp"
#include "toplevel/session.hpp"

namespace mivo {

// Whether the session writes JSON Lines (set by --json before the session starts).
extern bool json_lines;

// Points the console text away from standard output, which now takes the objects alone.
void start_json_lines();

// Opens the record of a statement about to run (text as typed, before the dispatcher cuts
// it); a no-op without --json.
void json_statement_begins(const char* text);

// Closes the innermost record with how the dispatcher ended (and the kind of command terms it
// left, if any), and writes its object.
void json_statement_ends(StatementOutcome outcome, std::int32_t entry, TermCommandKind command);

// What the statement's reduction gave: its normal form and counts, or that a bound, Ctrl-C
// or memory stopped it.
void json_reduced(const Image& normal_form, const ReductionCounts& counts);
void json_stopped(const std::string& why);

// One checked link of a chain: its place ("a.l:3:7"), claim, term and whether it held.
void json_link(const std::string& place, char claim, const std::string& term, bool held,
               const std::string& why);

}  // namespace mivo
