#pragma once
// The output channel: everything the system prints for the user goes through myprintf and
// myputchar, which write to the current primary stream `fptr` and, while the log is open, to
// `echo` as well. A listing into a file points `fptr` at the file and sets `echo` to null for
// the time of the listing. `fatal` is the one way the program ends on an internal error.

#include <cstdio>

namespace mivo {

extern std::FILE* fptr;  // current primary output: standard output, or a listing file
extern std::FILE* echo;  // the log stream, or null while there is no log copy

// printf-style output onto fptr and, if echo is set, onto echo. Returns the result of the
// write to fptr.
int myprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes c to echo (if set) and then to fptr.
void myputchar(int c);

// Writes len bytes to echo (if set) and fptr: the fast path for long texts.
void myputs(const char* text, std::size_t len);

// Ends a statement's output: the log gets, in one write, everything printed since the last
// call, then standard output is flushed (a failure is reported once on standard error).
void flush_output();

// Whether a write to standard output has failed during the session.
bool standard_output_failed();

// Prints message through the channel, flushes every stream and ends the program.
[[noreturn]] void fatal(int exit_code, const char* message);

// Ends the program for exhausted memory: "Internal error: out of memory!\n" and exit code 1.
[[noreturn]] void out_of_memory();

}  // namespace mivo
