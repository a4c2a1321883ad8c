#pragma once
// What the top level does with the terms a command left (statements/term_commands.hpp): the
// comparison of "@equal", the de Bruijn text of "@debruijn".

#include <string>

#include "statements/session_state.hpp"
#include "statements/term_commands.hpp"
#include "store/node.hpp"
#include "toplevel/session.hpp"

namespace mivo {

// Reduces a term to its value: its normal form with the names of stored terms unfolded. False
// when that cannot be had within the bounds, why saying so.
bool reduce_to_value(Session* session, Image* image, ReductionCounts* counts, std::string* why);

// Reduces and reports the terms a command left, then frees them and drops the names they
// entered. A comparison that does not hold counts as a failed statement (the exit status of
// -e and --strict).
void evaluate_term_command(Session* session, TermCommand* command);

}  // namespace mivo
