/*
 * Duplicates text onto two shared streams that a redirect can swap, so each call looks at them
 * afresh. Echoed text differs only on the primary side, where write_for_terminal takes it.
 * Flushing covers the log and standard output, whatever the primary stream is then.
 */
#include "output/channel.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/session_log.hpp"
#include "output/terminal_text.hpp"

namespace mivo {

std::FILE* channel_primary = stdout;
std::FILE* channel_log = nullptr;

int channel_printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  // The first vfprintf uses up args, so the log pass needs its own copy.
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

void channel_write_echo(const char* text, std::size_t len) {
  if (channel_log != nullptr) std::fwrite(text, 1, len, channel_log);
  write_for_terminal(channel_primary, text, len);
}

int channel_printf_echo(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra byte is for the terminator: "abc" measures 3 and is written with size 4.
    std::vsnprintf(text.data(), text.size() + 1, format, copy);
    channel_write_echo(text.data(), text.size());
  }
  va_end(copy);
  return length;
}

namespace {

bool stdout_failed = false;

}  // namespace

void flush_output() {
  flush_log();
  // The error mark stays set, so ferror also catches a write that failed before this flush.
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
  // Needed before the exit: fflush(nullptr) alone could leave log text in the session log's
  // buffer.
  flush_output();
  std::fflush(nullptr);
  std::exit(exit_code);
}

void out_of_memory() { fatal(1, "Internal error: out of memory!\n"); }

}  // namespace mivo
