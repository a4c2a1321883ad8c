#pragma once
// The output channel: everything the system prints for the user goes through channel_printf,
// channel_putchar and channel_write, which write to the current primary stream `channel_primary`
// and, while the log is open, to `channel_log` as well. A listing into a file points
// `channel_primary` at the file and sets `channel_log` to null for the time of the listing
// (ChannelRedirect). `fatal` is the one way the program ends on an internal error.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mivo {

extern std::FILE* channel_primary;  // current primary output: standard output, or a listing file
extern std::FILE* channel_log;      // the log stream, or null while there is no log copy

// printf-style output onto channel_primary and, if channel_log is set, onto channel_log. Returns
// the result of the write to channel_primary.
int channel_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes c to channel_log (if set) and then to channel_primary.
void channel_putchar(int c);

// Writes len bytes to channel_log (if set) and channel_primary: the fast path for long texts.
void channel_write(const char* text, std::size_t len);

// Text the user wrote, shown again (a statement echoed, a name in a message): the log gets it
// exact, the primary stream in the visible form of output/terminal_text.hpp when it is a
// terminal.
void channel_write_echo(const char* text, std::size_t len);
int channel_printf_echo(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
  ChannelRedirect(std::FILE* primary, std::FILE* log_copy)
      : saved_primary_(channel_primary), saved_log_(channel_log) {
    channel_primary = primary;
    channel_log = log_copy;
  }
  ~ChannelRedirect() {
    channel_primary = saved_primary_;
    channel_log = saved_log_;
  }
  ChannelRedirect(const ChannelRedirect&) = delete;
  ChannelRedirect& operator=(const ChannelRedirect&) = delete;

 private:
  std::FILE* saved_primary_;
  std::FILE* saved_log_;
};

// What print writes through the channel, as text: the channel points at a memory stream (and
// no log copy) while print runs. Empty when no memory stream can be had.
template <typename Print>
std::string channel_text(Print print) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) return {};
  {
    ChannelRedirect into(memory, nullptr);
    print();
  }
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Ends the program for exhausted memory: "Internal error: out of memory!\n" and exit code 1.
[[noreturn]] void out_of_memory();

}  // namespace mivo
