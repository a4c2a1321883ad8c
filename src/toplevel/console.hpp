#pragma once
// The console loop: prompts, reads statements from standard input and runs them until
// "@quit;" or the end of the input. Ctrl-C is handled here when the input is a terminal.

namespace mivo {

void console_loop();

}  // namespace mivo
