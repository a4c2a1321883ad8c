/*
 * Sends output to the primary stream and, while a log stream is set, a copy to that one too. Both
 * stream pointers are globals read afresh on each call, so swapping them redirects whatever is
 * printed next. Flushing hands over the log first, then checks standard output and remembers a
 * failure for the rest of the run.
 */
#include "output/channel.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "output/session_log.hpp"

namespace mivo {

std::FILE* channel_primary = stdout;
std::FILE* channel_log = nullptr;

int channel_printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  // The first vfprintf uses up args, so the log's pass needs its own copy.
  va_copy(copy, args);
  int written = std::vfprintf(channel_primary, format, args);
  if (channel_log != nullptr) std::vfprintf(channel_log, format, copy);
  va_end(copy);
  va_end(args);
  return written;
}

void channel_putchar(int c) {
  if (channel_log != nullptr) std::putc(c, channel_log);
  std::putc(c, channel_primary);
}

void channel_write(const char* text, std::size_t len) {
  if (channel_log != nullptr) std::fwrite(text, 1, len, channel_log);
  std::fwrite(text, 1, len, channel_primary);
}

namespace {

bool stdout_failed = false;

}  // namespace

void flush_output() {
  flush_log();
  // ferror also catches an earlier write that failed, even when this flush has nothing left to do.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    if (!stdout_failed) {
      std::fprintf(stderr, "Error: writing to standard output failed (%s)!\n",
                   std::strerror(errno));
    }
    stdout_failed = true;
  }
}

bool standard_output_failed() { return stdout_failed; }

void fatal(int exit_code, const char* message) {
  channel_printf("%s", message);
  flush_output();
  // flush_output covers only the log and standard output; this also reaches a listing file that is
  // the primary stream.
  std::fflush(nullptr);
  std::exit(exit_code);
}

void out_of_memory() { fatal(1, "Internal error: out of memory!\n"); }

}  // namespace mivo
