#include "toplevel/line_reader.hpp"

#include <unistd.h>

#include <cstdio>

#ifdef MIVO_HAVE_EDITLINE
#include <histedit.h>
#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "toplevel/completion.hpp"
#endif

namespace mivo {

namespace {

// Shown at a terminal before every further line of a statement, so that a statement still
// open (a forgotten ";") shows at once. As wide as the prompts; never in the log.
constexpr const char* kContinuationPrompt = "       ... ";
// The same for a line that goes on inside a string literal, which no ";" ends.
constexpr const char* kStringContinuationPrompt = "     \"... ";

bool string_open = false;  // the statement's last line ended inside a string literal

const char* continuation_prompt() {
  return string_open ? kStringContinuationPrompt : kContinuationPrompt;
}

// Plain reading (no line editor): at a terminal, the continuation prompt is written before
// each further line of a statement. A new statement starts at each set_line_prompt.
struct PlainReader {
  bool terminal = false;  // standard input and output are terminals
  bool line_start = true;
  bool statement_start = true;
};

PlainReader plain;

void open_plain_reader() {
  plain.terminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

void start_plain_statement() {
  plain.line_start = true;
  plain.statement_start = true;
  string_open = false;
}

int plain_getc() {
  if (plain.terminal && plain.line_start && !plain.statement_start) {
    std::fputs(continuation_prompt(), stdout);
    std::fflush(stdout);
  }
  plain.statement_start = false;
  int c = std::getc(stdin);
  plain.line_start = c == '\n';
  return c;
}

}  // namespace

#ifdef MIVO_HAVE_EDITLINE

namespace {

constexpr int kHistorySize = 1000;
constexpr const char* kHistoryName = "/.mivo_history";

// A byte from 128 on that is not part of a UTF-8 character (or any such byte when the user's
// character set is not UTF-8) reaches the editor as this base plus the byte: a character
// that no decoded text can hold and that lies past the editor's key map, so the editor
// inserts it (instead of taking it for a meta key) and it turns back into its byte.
constexpr wchar_t kByteEscape = 0xDC00;

// The one editor of the console. Between two statements `next` equals the length of `line`
// and `held` is empty: the statement reader takes whole lines, so nothing typed is kept here
// when the redefinition question reads stdin.
struct LineEditor {
  EditLine* el = nullptr;
  HistoryW* history = nullptr;
  std::string history_path;  // empty: no history file (HOME unset or empty)
  bool utf8 = false;         // the user's character set is UTF-8
  std::string user_locale;   // its name, set only while the editor works
  std::string own_locale;    // the program's character classification, restored after
  const char* prompt = "";   // shown before the next line read
  std::string line;          // the edited line being handed out, as bytes
  std::size_t next = 0;
  std::wstring statement;  // the lines of the statement being typed, for the history
  std::string held;        // bytes read ahead while decoding a broken UTF-8 sequence
  bool held_end = false;   // the input ended (or a signal came) after the held bytes
  bool held_error = false;
};

LineEditor editor;

// The editor works in the user's character set, so that it shows and moves over UTF-8 text
// as the terminal does; the rest of the program keeps its own classification of bytes.
class UserLocale {
 public:
  UserLocale() {
    if (editor.utf8) std::setlocale(LC_CTYPE, editor.user_locale.c_str());
  }
  ~UserLocale() {
    if (editor.utf8) std::setlocale(LC_CTYPE, editor.own_locale.c_str());
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;
};

char* editor_prompt(EditLine*) {
  const char* shown = editor.prompt == kContinuationPrompt ? continuation_prompt() : editor.prompt;
  return const_cast<char*>(shown);
}

// The next input byte for the editor, bytes held back first. At EOF, *error tells whether a
// signal (or a read error) ended the read.
int take_byte(bool* error) {
  if (!editor.held.empty()) {
    int b = static_cast<unsigned char>(editor.held.front());
    editor.held.erase(0, 1);
    return b;
  }
  if (editor.held_end) {
    editor.held_end = false;
    *error = editor.held_error;
    return EOF;
  }
  int c = std::getc(stdin);
  if (c == EOF) *error = std::ferror(stdin) != 0;
  return c;
}

// Gives back bytes read past the lead byte of a broken sequence, to be read again.
void hold(const unsigned char* bytes, int count) {
  editor.held.insert(0, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

// Number of bytes of the UTF-8 sequence that a lead byte starts; 0 for any other byte.
int sequence_length(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The editor's character source. It reads through stdin's stdio buffer, never the file
// descriptor itself (the header's invariant). A well-formed UTF-8 sequence (shortest form,
// no surrogate) is one character when the user's set is UTF-8; every other byte is one
// character by itself. line_bytes turns the characters back into exactly these bytes. A
// read cut short by a signal is an error for the editor, which then returns at once.
int editor_getc(EditLine*, wchar_t* c) {
  bool error = false;
  int lead = take_byte(&error);
  if (lead == EOF) return error ? -1 : 0;
  *c = static_cast<wchar_t>(lead);
  if (lead < 0x80) return 1;
  *c = kByteEscape + static_cast<wchar_t>(lead);
  int n = editor.utf8 ? sequence_length(lead) : 0;
  if (n == 0) return 1;
  unsigned char bytes[4] = {static_cast<unsigned char>(lead), 0, 0, 0};
  std::uint32_t code = static_cast<std::uint32_t>(lead) & (0x7Fu >> n);
  for (int i = 1; i < n; ++i) {
    int b = take_byte(&error);
    if (b == EOF) {
      hold(bytes + 1, i - 1);
      editor.held_end = true;
      editor.held_error = error;
      return 1;
    }
    bytes[i] = static_cast<unsigned char>(b);
    if ((b & 0xC0) != 0x80) {
      hold(bytes + 1, i);
      return 1;
    }
    code = code << 6 | (static_cast<std::uint32_t>(b) & 0x3Fu);
  }
  constexpr std::uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    hold(bytes + 1, n - 1);
    return 1;
  }
  *c = static_cast<wchar_t>(code);
  return 1;
}

// Appends the bytes a character of an edited line stands for.
void line_bytes(std::string* out, wchar_t c) {
  auto code = static_cast<std::uint32_t>(c);
  auto put = [out](std::uint32_t byte) { *out += static_cast<char>(byte); };
  if (code < 0x80) {
    put(code);
  } else if (code >= kByteEscape + 0x80u && code <= kByteEscape + 0xFFu) {
    put(code - kByteEscape);
  } else if (code < 0x800) {
    put(0xC0 | code >> 6);
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | code >> 12);
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    put(0xF0 | code >> 18);
    put(0x80 | (code >> 12 & 0x3F));
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put('?');
  }
}

// Collects the lines of a statement into one history entry, joined by blanks, and enters it
// with its last line, the one holding a ";" (the statement reader's rule): the previous
// statement is one arrow-up away, however many lines it took. The history file is written
// at once, so that it survives a session that does not end normally.
void remember(const wchar_t* text, int length) {
  if (length > 0 && text[length - 1] == L'\n') --length;
  std::wstring& entry = editor.statement;
  if (!entry.empty()) entry += L' ';
  entry.append(text, static_cast<std::size_t>(length));
  if (std::wmemchr(text, L';', static_cast<std::size_t>(length)) == nullptr) return;
  if (entry.find_first_not_of(L" \t\r") != std::wstring::npos) {
    HistEventW event;
    history_w(editor.history, &event, H_ENTER, entry.c_str());
    if (!editor.history_path.empty()) {  // a failure (HOME not writable) is not reported
      history_w(editor.history, &event, H_SAVE, editor.history_path.c_str());
    }
  }
  entry.clear();
}

// Reads the next line through the editor into `line`. Returns false at the end of input or
// when a signal interrupted the reading.
bool fetch_line() {
  std::fflush(stdout);
  UserLocale user;
  int count = 0;
  const wchar_t* text = el_wgets(editor.el, &count);
  editor.prompt = kContinuationPrompt;
  editor.line.clear();
  editor.next = 0;
  // Whatever a key binding left unread goes back to stdin, for whoever reads next.
  for (std::size_t i = editor.held.size(); i > 0; --i) std::ungetc(editor.held[i - 1], stdin);
  editor.held.clear();
  if (text == nullptr || count <= 0) {
    editor.statement.clear();
    el_reset(editor.el);
    return false;
  }
  for (int i = 0; i < count; ++i) line_bytes(&editor.line, text[i]);
  if (editor.history != nullptr) remember(text, count);
  return true;
}

// The characters that stand for bytes in the editor (editor_getc's decoding, done here in the
// user's locale, which is in force while the editor runs).
std::wstring wide_from_bytes(const std::string& bytes) {
  std::wstring wide;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    wchar_t c = 0;
    std::size_t n =
        byte < 0x80 || !editor.utf8 ? 0 : std::mbrtowc(&c, &bytes[i], bytes.size() - i, &state);
    if (byte < 0x80) {
      c = static_cast<wchar_t>(byte);
      n = 1;
    } else if (n == 0 || n > bytes.size() - i) {
      c = kByteEscape + static_cast<wchar_t>(byte);
      n = 1;
      state = std::mbstate_t{};
    }
    wide += c;
    i += n;
  }
  return wide;
}

// Tab: completes the word before the cursor as far as its candidates agree (a single one
// with a blank after it, unless it is a directory); when that adds nothing, lists them.
unsigned char complete_at_cursor(EditLine* el, int) {
  const LineInfoW* info = el_wline(el);
  std::string typed;
  for (wchar_t c : editor.statement) line_bytes(&typed, c);
  if (!typed.empty()) typed += ' ';
  for (const wchar_t* c = info->buffer; c < info->cursor; ++c) line_bytes(&typed, *c);
  Completion found = complete_word(typed);
  if (found.choices.empty()) return CC_ERROR;
  std::string extra = common_prefix(found.choices).substr(found.word.size());
  if (found.choices.size() == 1 && found.choices[0].back() != '/') extra += ' ';
  if (!extra.empty()) {
    el_winsertstr(el, wide_from_bytes(extra).c_str());
    return CC_REFRESH;
  }
  std::string list = "\n";
  for (const std::string& choice : found.choices) list += choice + "  ";
  list += "\n";
  std::fwrite(list.data(), 1, list.size(), stdout);
  std::fflush(stdout);
  return CC_REDISPLAY;
}

// Finds the user's character set; the editor's UTF-8 decoding follows it.
void find_user_locale() {
  const char* own = std::setlocale(LC_CTYPE, nullptr);
  editor.own_locale = own != nullptr ? own : "C";
  const char* user = std::setlocale(LC_CTYPE, "");
  if (user != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    editor.user_locale = user;
    editor.utf8 = true;
  }
  std::setlocale(LC_CTYPE, editor.own_locale.c_str());
}

}  // namespace

bool open_line_editor() {
  if (editor.el != nullptr) return true;
  open_plain_reader();
  if (!plain.terminal) return false;
  find_user_locale();
  UserLocale user;
  editor.el = el_init("mivo", stdin, stdout, stderr);
  if (editor.el == nullptr) return false;
  editor.history = history_winit();
  if (editor.history != nullptr) {
    HistEventW event;
    history_w(editor.history, &event, H_SETSIZE, kHistorySize);
    history_w(editor.history, &event, H_SETUNIQUE, 1);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
      editor.history_path = std::string(home) + kHistoryName;
      history_w(editor.history, &event, H_LOAD, editor.history_path.c_str());
    }
    el_wset(editor.el, EL_HIST, history_w, editor.history);
  }
  el_set(editor.el, EL_EDITOR, "emacs");
  el_set(editor.el, EL_PROMPT, editor_prompt);
  el_set(editor.el, EL_GETCFN, editor_getc);
  el_set(editor.el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  // The wide form: the narrow one copies the two texts and never frees them.
  el_wset(editor.el, EL_ADDFN, L"mivo-complete", L"Complete a command, name or file name",
          complete_at_cursor);
  el_set(editor.el, EL_BIND, "^I", "mivo-complete", nullptr);
  el_source(editor.el, nullptr);  // the user's own settings, from ~/.editrc
  return true;
}

void close_line_editor() {
  if (editor.el == nullptr) return;
  {
    UserLocale user;
    el_end(editor.el);
    if (editor.history != nullptr) history_wend(editor.history);
  }
  editor = LineEditor{};
}

void set_line_prompt(const char* text) {
  editor.prompt = text;
  start_plain_statement();
}

int console_getc() {
  if (editor.el == nullptr) return plain_getc();
  if (editor.next == editor.line.size() && !fetch_line()) return EOF;
  return static_cast<unsigned char>(editor.line[editor.next++]);
}

void continue_in_string(bool open) { string_open = open; }

#else  // no line editing built in: the console reads standard input as it is

bool open_line_editor() {
  open_plain_reader();
  return false;
}
void close_line_editor() {}
void set_line_prompt(const char*) { start_plain_statement(); }
void continue_in_string(bool open) { string_open = open; }
int console_getc() { return plain_getc(); }

#endif

}  // namespace mivo
