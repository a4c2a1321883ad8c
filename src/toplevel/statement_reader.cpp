#include "toplevel/statement_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/machine.hpp"
#include "toplevel/line_reader.hpp"

namespace mivo {

volatile std::sig_atomic_t prompt_interrupt = 0;

namespace {

constexpr std::size_t kFirstCapacity = 256;

// Makes room for one more character and the NUL; false when memory is exhausted.
bool reserve_one(TextBuffer* b) {
  if (b->size + 2 <= b->capacity) return true;
  std::size_t capacity = b->capacity == 0 ? kFirstCapacity : b->capacity * 2;
  if (capacity < b->capacity) return false;
  void* grown = std::realloc(b->data, capacity);
  if (grown == nullptr) return false;
  b->data = static_cast<char*>(grown);
  b->capacity = capacity;
  return true;
}

bool append_char(TextBuffer* b, char c) {
  if (!reserve_one(b)) return false;
  b->data[b->size++] = c;
  b->data[b->size] = '\0';
  return true;
}

void append_text(TextBuffer* b, const char* text, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (!append_char(b, text[i])) return;  // only blanks and comments: they may be lost
  }
}

void clear_text(TextBuffer* b) {
  b->size = 0;
  if (b->data != nullptr) b->data[0] = '\0';
}

void free_text(TextBuffer* b) {
  std::free(b->data);
  *b = TextBuffer{};
}

}  // namespace

StatementReader::~StatementReader() {
  free_text(&text_);
  free_text(&rest_);
}

// The next byte: first what is left of the last line, then the input. A NUL byte reads as a
// blank, so that the text stays one C string.
inline int StatementReader::next_char() {
  from_rest_ = rest_pos_ < rest_.size;
  if (from_rest_) return static_cast<unsigned char>(rest_.data[rest_pos_++]);
  return input_char();
}

inline int StatementReader::input_char() {
  if (session_end_requested != 0) return EOF;
  int c = in_.console ? console_getc() : getc_unlocked(in_.file);  // one thread
  if (c == '\n') ++line_;
  if (c == EOF && !in_.console && std::ferror(in_.file) != 0) read_error_ = errno;
  return c == '\0' ? ' ' : c;
}

// Whether Ctrl-C was pressed. At the console the read it cut short is discarded and the
// condition cleared; a file stops there, and the condition stays for the files that read it.
bool StatementReader::take_interrupt() {
  if (prompt_interrupt == 0) return false;
  if (!in_.console) return true;
  prompt_interrupt = 0;
  machine_interrupt = 0;
  std::clearerr(in_.file);
  return true;
}

// Reads the rest of the current input line (its newline included) into rest_, as far as
// memory allows: what does not fit stays in the input and is read after rest_.
void StatementReader::read_rest_of_line() {
  clear_text(&rest_);
  rest_pos_ = 0;
  rest_line_ = line_;
  for (;;) {
    if (!reserve_one(&rest_)) return;
    int c = input_char();
    if (c == EOF) return;
    append_char(&rest_, static_cast<char>(c));
    if (c == '\n') return;
  }
}

// After a statement's ";": blanks and a "//" comment up to the end of the line stay with the
// statement, as does the rest of the line of a comment's ";"; anything else starts the next
// statement, and the statement text gets the newline its line would have given it.
void StatementReader::keep_or_hold_rest(bool comment) {
  if (!from_rest_) read_rest_of_line();
  const char* rest = rest_.data != nullptr ? rest_.data : "";
  std::size_t p = rest_pos_;
  while (p < rest_.size && (rest[p] == ' ' || rest[p] == '\t' || rest[p] == '\r')) ++p;
  bool trailing_comment = p + 1 < rest_.size && rest[p] == '/' && rest[p + 1] == '/';
  if (comment || trailing_comment || p == rest_.size || rest[p] == '\n') {
    append_text(&text_, rest + rest_pos_, rest_.size - rest_pos_);
    rest_pos_ = rest_.size;
  } else {
    append_char(&text_, '\n');
    rest_pos_ = p;
  }
}

// Reads on to the end of a statement that memory could not hold, and gives its text back.
void StatementReader::skip_statement(StatementScanner scan, bool ended) {
  free_text(&text_);
  while (!ended) {
    int c = next_char();
    if (c == EOF || take_interrupt()) return;
    ended = scan_statement_char(&scan, static_cast<char>(c));
  }
  keep_or_hold_rest(scan.in_comment);
  free_text(&text_);
}

ReadResult StatementReader::read() {
  clear_text(&text_);
  first_line_ = 0;
  StatementScanner scan;
  std::int64_t string_line = 0;
  for (;;) {
    int c = next_char();
    std::int64_t line = from_rest_ ? rest_line_ : c == '\n' ? line_ - 1 : line_;
    if (take_interrupt()) {
      clear_text(&text_);
      clear_text(&rest_);
      rest_pos_ = 0;
      return ReadResult::kInterrupted;
    }
    if (c == EOF) {
      open_string_line_ = scan.in_string ? string_line : 0;
      return ReadResult::kEnd;
    }
    auto ch = static_cast<char>(c);
    bool was_in_string = scan.in_string;
    bool ends = scan_statement_char(&scan, ch);
    if (scan.in_string && !was_in_string) string_line = line;
    if (ch == '\n' && in_.console) continue_in_string(scan.in_string);
    if (!append_char(&text_, ch)) {
      skip_statement(scan, ends);
      return ReadResult::kTooLong;
    }
    if (first_line_ == 0 && !is_blank_char(ch)) first_line_ = line;
    if (ends) {
      keep_or_hold_rest(scan.in_comment);
      return ReadResult::kStatement;
    }
  }
}

std::size_t StatementReader::pending_length() const {
  StatementScanner scan;
  const char* rest = pending();
  std::size_t n = 0;
  while (rest[n] != '\0' && rest[n] != '\n') {
    if (scan_statement_char(&scan, rest[n++])) break;
  }
  return n;
}

}  // namespace mivo
