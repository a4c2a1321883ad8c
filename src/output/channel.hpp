#pragma once
// The output channel: everything the system prints for the user goes through myprintf,
// myputchar and myputs, which write to the current primary stream `fptr` and, while the log
// is open, to `echo` as well. A listing into a file points `fptr` at the file and sets `echo`
// to null for the time of the listing (ChannelRedirect). `fatal` is the one way the program
// ends on an internal error.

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

// Points the channel at another primary stream and log copy while it lives (a listing file:
// the file, and no log copy), and puts the ones before back on every way out of the scope.
class ChannelRedirect {
 public:
  ChannelRedirect(std::FILE* primary, std::FILE* log_copy) : saved_fptr_(fptr), saved_echo_(echo) {
    fptr = primary;
    echo = log_copy;
  }
  ~ChannelRedirect() {
    fptr = saved_fptr_;
    echo = saved_echo_;
  }
  ChannelRedirect(const ChannelRedirect&) = delete;
  ChannelRedirect& operator=(const ChannelRedirect&) = delete;

 private:
  std::FILE* saved_fptr_;
  std::FILE* saved_echo_;
};

// Ends the program for exhausted memory: "Internal error: out of memory!\n" and exit code 1.
[[noreturn]] void out_of_memory();

}  // namespace mivo
