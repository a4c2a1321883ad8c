#include "toplevel/toplevel.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "tables/tables.hpp"
#include "toplevel/line_reader.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/prelude.hpp"
#include "writer/writer.hpp"

namespace mivo {

char* buf = nullptr;
const char* const promptlmb = "@lambda; > ";
const char* const promptenv = "@env;    > ";
const char* prompt = promptlmb;
std::int32_t lambda = 1;

namespace {

constexpr const char* kLogName = "mivo.log";
constexpr const char* kStartupFile = "mivo.l";
constexpr const char* kSeparator = "\n\t***************\n\n";
constexpr std::size_t kMaxNestedFiles = 64;

// The definitions files being read, outermost first, to refuse a file that reads itself.
std::vector<std::string> files_being_read;

enum class ReadResult { kStatement, kEnd, kTooLong, kInterrupted };

// Where the statement reader takes its bytes: a definitions file, read as it is, or the
// console, whose lines may come through the line editor.
struct Input {
  std::FILE* file;  // the file, or stdin for the console
  bool console;
};

int next_char(Input in) { return in.console ? console_getc() : std::getc(in.file); }

// Ctrl-C at the console: during a reduction it stops the machine at its next step; at the
// prompt it discards the statement being typed. Only installed when the input is a terminal.
volatile std::sig_atomic_t prompt_interrupt = 0;

extern "C" void on_interrupt(int) {
  machine_interrupt = 1;
  prompt_interrupt = 1;
}

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read at the prompt returns to be discarded
  sigaction(SIGINT, &action, nullptr);
}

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

// The statement reader: lines into buf until one holds a ";".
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

void print_time(const char* format) {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", std::localtime(&now));
  myprintf(format, text);
}

void print_banner() {
  std::fputs(kSeparator, stdout);
  std::fputs(
      "\tmivo -- an interactive reduction machine for the lambda calculus\n"
      "\tVersion " MIVO_VERSION
      ", December 2026\n"
      "\tNormal-order reduction to full normal form, with algebras,\n"
      "\tfunctions by cases, numbers, strings and prefix operators.\n"
      "\tWritten by the mivo developers,\n"
      "\tof the mivo working group on lambda calculus and functional programming.\n"
      "\tEnd every statement with \";\"; leave with @quit;\n",
      stdout);
}

void print_closing() {
  std::fputs("For any question or to get new release of the program contact:\n", stdout);
  std::fputs("\tthe mivo developers, at the address in the README of your copy of mivo\n", stdout);
  std::fputs("\nGoodbye!\n", stdout);
  std::fputs(kSeparator, stdout);
}

// Evaluates entry k of functtable: reduces its image to normal form, stores and prints it.
void evaluate(std::int32_t k, std::int64_t step_limit) {
  FunctEntry* entry = &functtable.entries[k - 1];
  rearm_memory_reserve();
  std::clock_t start = std::clock();
  Image work = entry->image;
  MachineState m;
  m.step_limit = step_limit;
  Image* result = normalize(&work, &m, &constrtable, &lambdaexptable);
  std::clock_t stop = std::clock();
  if (result == nullptr) {
    // What the abandoned reduction had taken goes back to the system, so that the process
    // does not stay at the size it reached.
    trim_block_pool(0);
    malloc_trim(0);
    switch (m.status) {
      case MachineStatus::kAbandoned: return;
      case MachineStatus::kInterrupted:
      case MachineStatus::kStepLimit:
        myprintf("\nReduction of %s interrupted after %ld beta and %ld steps.\n\n", entry->name,
                 static_cast<long>(m.beta), static_cast<long>(m.steps));
        return;
      case MachineStatus::kOutOfMemory:
        myprintf("\nReduction of %s abandoned, memory is exhausted: %ld beta and %ld steps.\n\n",
                 entry->name, static_cast<long>(m.beta), static_cast<long>(m.steps));
        return;
      case MachineStatus::kNormalized:
      case MachineStatus::kNoImage: break;
    }
    fatal(1, "Reduction error!\n");
  }
  free_nodes(entry->image.nodes);
  entry->image = work;
  myprintf("\n");
  write_exp(image_root(&entry->image), &constrtable, 0);
  double seconds = static_cast<double>(stop - start) / static_cast<double>(CLOCKS_PER_SEC);
  myprintf("\n\n%ld beta and %ld steps in %.2f secs\n\n", static_cast<long>(m.beta),
           static_cast<long>(m.steps), seconds);
}

void set_prompt() { prompt = lambda != 0 ? promptlmb : promptenv; }

bool only_blanks(const char* text) { return text[std::strspn(text, " \n\r\t")] == '\0'; }

// Clears a Ctrl-C that came while no statement was being read or reduced (during a file
// read, a listing or the printing of a normal form): it must not discard the next statement.
// One that comes while a statement is compiled stops its reduction at the first step.
void clear_interrupts() {
  prompt_interrupt = 0;
  machine_interrupt = 0;
}

void console_loop() {
  bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) install_interrupt_handler();
  bool editing = open_line_editor();
  const Input console{stdin, true};
  for (;;) {
    clear_interrupts();
    if (editing) {  // the editor shows the prompt; the log gets it as always
      if (echo != nullptr) std::fputs(prompt, echo);
      set_line_prompt(prompt);
    } else {
      myprintf("%s", prompt);
    }
    std::fflush(stdout);
    ReadResult read = read_statement(console);
    if (read == ReadResult::kInterrupted) {
      myprintf("\n");
      continue;
    }
    if (read == ReadResult::kTooLong) {
      myprintf("\nError: statement too long (more than %d characters): skipped!\n", kBufSize - 1);
      continue;
    }
    if (echo != nullptr) std::fputs(buf, echo);
    if (!terminal) std::fputs(buf, stdout);
    if (read == ReadResult::kEnd) {
      myprintf("\nError: unexpected end of file reading `stdin'!\n");
      break;
    }
    if (run_statement(buf, 0) == kParseQuit) break;
  }
  close_line_editor();
}

}  // namespace

std::int32_t run_statement(char* text, std::int64_t step_limit) {
  std::int32_t result = parse(text, &lambda);
  if (result == kParseError) myprintf("%s <- generation error!\n", text);
  set_prompt();
  if (result == kParseError) {
    myprintf("\t(unexpected token)\n");
  } else if (result > 0) {
    evaluate(result, step_limit);
  }
  return result;
}

std::int32_t parse2(char* text) {
  std::int32_t result = parse(text, &lambda);
  if (result == kParseError) myprintf("%s <- generation error!\n", text);
  set_prompt();
  return result;
}

void read_file_defs(const char* path) {
  std::error_code error;
  std::string canonical = std::filesystem::weakly_canonical(path, error).string();
  if (error) canonical = path;
  for (const std::string& open : files_being_read) {
    if (open == canonical) {
      myprintf("Error: `%s' is already being read: not read again!\n", path);
      return;
    }
  }
  if (files_being_read.size() >= kMaxNestedFiles) {
    myprintf("Error: too many nested definitions files reading `%s'!\n", path);
    return;
  }
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    myprintf("Error:  I can't read from `%s'!\n", path);
    return;
  }
  files_being_read.push_back(canonical);
  for (;;) {
    ReadResult read = read_statement(Input{file, false});
    if (read == ReadResult::kEnd) {
      if (!only_blanks(buf)) myprintf("Error: extra symbols at the end of `%s'!\n", path);
      break;
    }
    if (read == ReadResult::kTooLong) {
      myprintf("Error: statement too long (more than %d characters) in `%s': skipped!\n",
               kBufSize - 1, path);
      continue;
    }
    if (parse2(buf) == kParseError) myprintf("\t(unexpected token reading `%s')\n", path);
  }
  files_being_read.pop_back();
  std::fclose(file);
}

namespace {

constexpr const char* kUsage =
    "Usage: mivo [OPTION]... [FILE]...\n"
    "An interactive reduction machine for the untyped lambda calculus.\n"
    "Statements typed at the prompt end with \";\"; each definition typed there is reduced\n"
    "at once to its normal form. The FILEs are definitions files, read after mivo.l: their\n"
    "definitions are stored as they are, not reduced.\n"
    "\n"
    "Options:\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "  --           end of options: every further argument is a FILE\n"
    "\n"
    "At a terminal, Ctrl-C stops a reduction or discards the statement being typed, and\n"
    "Ctrl-D at the prompt ends the session. Built with the editline library, mivo also\n"
    "lets you edit lines and recall earlier statements with the arrow keys.\n"
    "\n"
    "Files:\n"
    "  mivo.l           definitions read at start-up from the current directory\n"
    "  mivo.log         the log of every session, appended to in the current directory\n"
    "  ~/.mivo_history  the statements typed at a terminal, for recalling them\n"
    "\n"
    "Exit status: 0 at the end of the session, also at the end of the input;\n"
    "1 after a fatal error; 255 after an internal inconsistency.\n";

// Handles --help and --version; returns -1 to go on, or the exit code. The other arguments
// (all of them after "--") are the definitions files, in order.
int parse_options(int argc, char** argv, std::vector<const char*>* files) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && std::strcmp(argv[i], "--version") == 0) {
      std::fputs("mivo " MIVO_VERSION "\n", stdout);
      return 0;
    } else {
      files->push_back(argv[i]);
    }
  }
  return -1;
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<const char*> files;
  int done = parse_options(argc, argv, &files);
  if (done >= 0) return done;
  limit_memory_to_physical();
  echo = std::fopen(kLogName, "a");
  if (echo == nullptr) std::fprintf(stderr, "Error: I can't write to `%s'!\n", kLogName);
  fptr = stdout;
  print_banner();
  myprintf("%s", kSeparator);
  print_time("Login  : %s\n");
  init();
  read_file_defs(kStartupFile);
  for (const char* file : files) read_file_defs(file);
  console_loop();
  print_time("\nLogout : %s");
  myprintf("%s", kSeparator);
  print_closing();
  if (echo != nullptr) std::fclose(echo);
  echo = nullptr;
  std::fflush(stdout);
  reset_tables();
  return 0;
}

}  // namespace mivo
