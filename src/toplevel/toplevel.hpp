#pragma once
// The top level: start-up, the console session and shutdown.

#include "toplevel/session.hpp"

namespace mivo {

// The whole program: start-up, console loop, shutdown. Returns the exit code.
int run(int argc, char** argv);

}  // namespace mivo
