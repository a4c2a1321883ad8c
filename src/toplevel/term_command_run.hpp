#pragma once
// What the top level does with the terms a command left (statements/term_commands.hpp): the
// comparison of "@equal", the de Bruijn text of "@debruijn".

namespace mivo {

// Reduces and reports the terms in term_command, then frees them and drops the names they
// entered. A comparison that does not hold counts as a failed statement (the exit status of
// -e and --strict).
void evaluate_term_command();

}  // namespace mivo
