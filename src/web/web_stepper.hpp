#pragma once
// "@step" in the page's console: the page answers at every step, as a terminal's user does.

#include "statements/session_state.hpp"

namespace mivo {

// Runs text when it is one "@step TERM;" statement that reads: a step at a time, each
// waiting for the page's answer, by the session's strategy and bounds. False for any other
// text, which is left to the dispatcher.
bool step_in_page(const Session* session, const char* text);

}  // namespace mivo
