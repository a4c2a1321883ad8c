#pragma once
// --json: the session as a program reads it, one JSON object per statement and per checked
// chain link (JSON Lines) on standard output, in place of the console text, which each
// object carries as its message. Statements nest (a file read by "@fread" runs its own), so
// the records being filled form a stack; an object is written when its statement ends.
// Strings that are not valid UTF-8 are written with U+FFFD in place of each bad byte, so that
// every JSON parser reads the line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "statements/dispatcher.hpp"
#include "statements/session_state.hpp"
#include "statements/term_commands.hpp"
#include "store/node.hpp"
#include "toplevel/session.hpp"

namespace mivo {

// The record of a statement still running, with the console text it prints.
struct JsonRecord {
  std::string input;
  std::string normal_form;
  ReductionCounts counts;
  bool reduced = false;
  std::string stopped;  // why a reduction stopped short, or ""
  CheckCounts checks_before;
  char* text = nullptr;  // the memory stream's buffer
  std::size_t size = 0;
  std::FILE* stream = nullptr;
  std::FILE* saved_primary = nullptr;
};

// A session's JSON Lines (Session::json, set by --json before the session's first statement):
// the real standard output, which takes the objects alone, and the records being filled.
struct JsonLines {
  std::FILE* out = nullptr;
  std::vector<JsonRecord> records;
};

// Points the console text away from standard output, which now takes the objects alone.
void start_json_lines(JsonLines* json);

// Each of these is a no-op when json is null (no --json).

// Opens the record of a statement about to run (text as typed, before the dispatcher cuts
// it), with the checks counted so far.
void json_statement_begins(JsonLines* json, const CheckCounts& checks, const char* text);

// Closes the innermost record with how the dispatcher ended (and the kind of command terms it
// left, if any), and writes its object; checks are the counts now.
void json_statement_ends(JsonLines* json, const CheckCounts& checks, StatementOutcome outcome,
                         std::int32_t entry, TermCommandKind command);

// What the statement's reduction gave: its normal form and counts, or that a bound, Ctrl-C
// or memory stopped it.
void json_reduced(JsonLines* json, const Image& normal_form, const ReductionCounts& counts);
void json_stopped(JsonLines* json, const std::string& why);

// One checked link of a chain: its place ("a.l:3:7"), claim, term and whether it held.
void json_link(JsonLines* json, const std::string& place, char claim, const std::string& term,
               bool held, const std::string& why);

}  // namespace mivo
