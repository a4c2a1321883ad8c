#pragma once
// The commands whose terms the top level reduces once the text is read, as it reduces a term
// statement: "@equal A, B" compares two terms, "@debruijn TERM" prints a normal form in de
// Bruijn notation, "@fromdebruijn TERM" reads a term in that notation (the top level then
// treats it as a term statement). And the two settings of how a normal form is shown:
// "@eta" (normal forms also η-reduced) and "@encodings" (the line naming an encoded value).
// Their handlers are rows of the command table (statements/commands.hpp).

#include <cstdint>
#include <string>

#include "store/node.hpp"

namespace mivo {

enum class TermCommandKind {
  kNone,
  kEqual,     // first and second are the terms compared
  kDebruijn,  // first is the term to print
};

// The terms a command left for the top level (kNone: none), which owns them and the names
// they entered (functtable from functs_before on) once the dispatcher returns.
struct TermCommand {
  TermCommandKind kind = TermCommandKind::kNone;
  Image first{0, 0, nullptr};
  Image second{0, 0, nullptr};
  std::string first_text;  // the terms as typed, for the messages
  std::string second_text;
  std::int32_t functs_before = 0;
};
extern TermCommand term_command;

// Whether normal forms are also η-reduced, and "= name" and "@equal" work up to βη. Off at
// the start.
extern bool eta_reduction;

// Whether a result is followed by the line naming the value it encodes ("encodes: Church
// numeral 2"). On at the start.
extern bool show_encodings;

}  // namespace mivo
