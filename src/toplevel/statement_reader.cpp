#include "toplevel/statement_reader.hpp"

#include <cstring>

#include "store/memory_reserve.hpp"
#include "toplevel/line_reader.hpp"
#include "toplevel/session.hpp"

namespace mivo {

volatile std::sig_atomic_t prompt_interrupt = 0;

namespace {

int next_char(Input in) { return in.console ? console_getc() : std::getc(in.file); }

// Whether a console read ended because Ctrl-C was pressed; clears the condition. Files are
// never interrupted: their reads do not wait for the user.
bool take_prompt_interrupt(Input in) {
  if (!in.console || prompt_interrupt == 0) return false;
  prompt_interrupt = 0;
  machine_interrupt = 0;
  std::clearerr(in.file);
  return true;
}

// Reads one line (up to and including its newline, or as much as fits in room - 1 bytes)
// into dst and NUL-terminates it. A NUL byte of the input is read as a blank, so that the
// text stays one C string. Returns the number of bytes stored; 0 at end of input.
std::size_t read_line(Input in, char* dst, std::size_t room) {
  std::size_t n = 0;
  while (n + 1 < room) {
    int c = next_char(in);
    if (c == EOF) break;
    dst[n++] = c == '\0' ? ' ' : static_cast<char>(c);
    if (c == '\n') break;
  }
  dst[n] = '\0';
  return n;
}

// Skips the rest of a statement that did not fit: lines up to the one holding a ";".
void skip_statement(Input in) {
  for (;;) {
    int c = next_char(in);
    if (c == EOF) return;
    if (c == ';') {
      while (c != EOF && c != '\n') c = next_char(in);
      return;
    }
  }
}

}  // namespace

ReadResult read_statement(Input in) {
  buf[0] = '\0';
  std::size_t fill = 0;
  for (;;) {
    std::size_t room = kBufSize - fill;
    if (room <= 1) {
      skip_statement(in);
      return ReadResult::kTooLong;
    }
    std::size_t n = read_line(in, buf + fill, room);
    if (take_prompt_interrupt(in)) return ReadResult::kInterrupted;
    if (n == 0) return ReadResult::kEnd;
    if (std::memchr(buf + fill, ';', n) != nullptr) return ReadResult::kStatement;
    fill += n;
  }
}

}  // namespace mivo
