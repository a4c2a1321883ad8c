#pragma once
// The statement reader: cuts the console's input or a definitions file into statement texts,
// the lines up to the first one holding a ";", in the shared statement buffer.

#include <csignal>
#include <cstdio>

namespace mivo {

enum class ReadResult { kStatement, kEnd, kTooLong, kInterrupted };

// Where the statement reader takes its bytes: a definitions file, read as it is, or the
// console, whose lines may come through the line editor.
struct Input {
  std::FILE* file;  // the file, or stdin for the console
  bool console;
};

// Set by Ctrl-C at the console; a console read that it cut short is discarded.
extern volatile std::sig_atomic_t prompt_interrupt;

// Reads the next statement into buf. kEnd leaves in buf what was read before the end.
ReadResult read_statement(Input in);

}  // namespace mivo
