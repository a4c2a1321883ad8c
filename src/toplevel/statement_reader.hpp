#pragma once
// The statement reader: cuts the console's input or a definitions file into statement texts.
// A statement ends at the first ";" outside a string literal; a "//" comment (a statement that
// starts with "//") at its first ";" whatever it holds. The rest of that line starts the next
// statement, unless it is only blanks or a "//" comment, or the statement was a comment: then
// it stays with the statement just read. The text grows as the statement needs, as far as
// memory allows.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lambda/parser.hpp"  // session_end_requested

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

// Where a statement ends: fed one character at a time, it says which one closes the
// statement. String literals run from one '"' to the next (a doubled quote inside one reads
// as a closing and an opening quote, with the same result as the lexer's escaped quote).
struct StatementScanner {
  bool in_string = false;
  bool in_comment = false;   // the statement is a "//" comment
  bool started = false;      // a character other than a blank was seen
  bool slash_first = false;  // that character was "/" and nothing followed it yet
};

// The blanks between tokens.
inline bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns true when c ends the statement scanned so far. Inline: it runs for every byte read.
inline bool scan_statement_char(StatementScanner* scan, char c) {
  if (scan->in_comment) return c == ';';
  if (scan->in_string) {
    if (c == '"') scan->in_string = false;
    return false;
  }
  if (!scan->started) {
    if (is_blank_char(c)) return false;
    scan->started = true;
    if (c == '/') {
      scan->slash_first = true;
      return false;
    }
  } else if (scan->slash_first) {
    scan->slash_first = false;
    if (c == '/') {
      scan->in_comment = true;
      return false;
    }
  }
  if (c == '"') {
    scan->in_string = true;
    return false;
  }
  return c == ';';
}

// A growable text, NUL-terminated; a failed allocation is reported, never thrown.
struct TextBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

class StatementReader {
 public:
  explicit StatementReader(Input in) : in_(in) {}
  ~StatementReader();
  StatementReader(const StatementReader&) = delete;
  StatementReader& operator=(const StatementReader&) = delete;

  // Reads the next statement into text(). kEnd leaves in text() what was read before the
  // end; kTooLong means memory ran out: the statement was skipped up to its end;
  // kInterrupted that Ctrl-C was pressed.
  ReadResult read();

  char* text() { return text_.data != nullptr ? text_.data : empty_; }
  std::size_t length() const { return text_.size; }
  // The 1-based input line of the statement's first character other than a blank.
  std::int64_t first_line() const { return first_line_; }
  // After kEnd: the line where a string literal still open at the end began, or 0.
  std::int64_t open_string_line() const { return open_string_line_; }
  // After kEnd: the errno of a read that failed (the input did not end), or 0.
  int read_error() const { return read_error_; }
  // The part of the next statement already read with an earlier one's line: its text, up to
  // its ";" or the end of that line.
  std::size_t pending_length() const;
  const char* pending() const { return rest_.data != nullptr ? rest_.data + rest_pos_ : ""; }

 private:
  int next_char();
  int input_char();
  bool take_interrupt();
  void read_rest_of_line();
  void keep_or_hold_rest(bool comment);
  void skip_statement(StatementScanner scan, bool ended);

  Input in_;
  TextBuffer text_;
  TextBuffer rest_;  // the rest of the last line read, after the statement that ended on it
  std::size_t rest_pos_ = 0;
  std::int64_t rest_line_ = 0;  // the input line rest_ was read from
  std::int64_t line_ = 1;       // the line of the next character read from the input
  std::int64_t first_line_ = 0;
  std::int64_t open_string_line_ = 0;
  int read_error_ = 0;
  bool from_rest_ = false;  // the last character came from rest_
  char empty_[1] = {'\0'};
};

}  // namespace mivo
