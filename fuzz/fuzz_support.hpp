#pragma once
// What the libFuzzer targets share: a process set up so that no generated input can reach
// the console, the standard input or any file outside one fresh working directory, a session
// state that is the same at the start of every input, and the block account checked after
// every input (once the tables are emptied, no string block and no node array is left).

#include <cstddef>
#include <cstdint>

#include "lambda/parser.hpp"
#include "statements/session_state.hpp"

namespace mivo {

// Machine steps allowed to one evaluation: enough for real programs, bounded for the fuzzer.
inline constexpr std::int64_t kFuzzStepLimit = 20000;

// Once per process: standard input and output to /dev/null, the output channel to /dev/null
// with no log, file names restricted, and a fresh temporary working directory.
void fuzz_start_up();

// The state every input starts from: empty tables and the prelude compiled, and a fresh
// session in the mode chosen, its file names restricted, which the input's statements run
// in. With refuse the redefinition question is on and answered "n", otherwise it is off (and,
// once turned on by "@warn", answered by the end of input: yes).
Session* fuzz_begin_session(Mode mode, bool refuse);

// Empties the tables and checks the block account; aborts with a message when a string
// block or a node array outlived its holder. Removes the files the input wrote.
void fuzz_end_session();

// Splits size bytes into statement texts with the statement reader and runs each as typed at
// the console.
void fuzz_run_statements(Session* session, const std::uint8_t* data, std::size_t size);

}  // namespace mivo
