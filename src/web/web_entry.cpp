// The WebAssembly module's entry: the page's worker calls mivo_web_session once, and the
// call stays suspended in the page's console loop between statements (see web_console.cpp)
// until the session ends with "@quit".

#include <emscripten/emscripten.h>

#include "toplevel/toplevel.hpp"
#include "web/web_console.hpp"

// Runs a whole session, as the console program does with -q: the page shows a welcome line
// of its own instead of the banner, and the module has no mivo.l to miss. The arguments
// describe a session to restore from the listing the page wrote (restoring 0: a new
// session). Returns the exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int mivo_web_session(int restoring, int mode, int warn,
                                                     double max_steps, double max_seconds,
                                                     int strategy, double trace_lines) {
  mivo::restored_session = {restoring != 0, mode,     warn,       max_steps,
                            max_seconds,    strategy, trace_lines};
  char program[] = "mivo";
  char quiet[] = "-q";
  char* argv[] = {program, quiet, nullptr};
  return mivo::run(2, argv);
}
