#include "output/channel.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "output/session_log.hpp"

namespace mivo {

std::FILE* fptr = stdout;
std::FILE* echo = nullptr;

int myprintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  int written = std::vfprintf(fptr, format, args);
  if (echo != nullptr) std::vfprintf(echo, format, copy);
  va_end(copy);
  va_end(args);
  return written;
}

void myputchar(int c) {
  if (echo != nullptr) std::putc(c, echo);
  std::putc(c, fptr);
}

void myputs(const char* text, std::size_t len) {
  if (echo != nullptr) std::fwrite(text, 1, len, echo);
  std::fwrite(text, 1, len, fptr);
}

namespace {

bool stdout_failed = false;

}  // namespace

void flush_output() {
  flush_log();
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
  myprintf("%s", message);
  flush_output();
  std::fflush(nullptr);
  std::exit(exit_code);
}

void out_of_memory() { fatal(1, "Internal error: out of memory!\n"); }

}  // namespace mivo
