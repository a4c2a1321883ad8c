#pragma once
// The console loop: prompts, reads statements from standard input and runs them until
// "@quit;" or the end of the input. Ctrl-C is handled here when the input is a terminal.

#include "statements/session_state.hpp"

namespace mivo {

void console_loop(Session* session);

// Ctrl-C at a terminal: stops a reduction, discards the statement being typed, or stops the
// definitions file being read.
void install_interrupt_handler();

}  // namespace mivo
