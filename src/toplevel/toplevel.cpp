#include "toplevel/toplevel.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "output/channel.hpp"
#include "statements/console_commands.hpp"
#include "statements/dispatcher.hpp"
#include "tables/tables.hpp"
#include "toplevel/console.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/options.hpp"
#include "toplevel/prelude.hpp"

namespace mivo {

namespace {

constexpr const char* kLogName = "mivo.log";
constexpr const char* kStartupFile = "mivo.l";
constexpr const char* kSeparator = "\n\t***************\n\n";

bool quiet = false;  // -q: the session's opening and closing lines go to the log alone

// Prints through the channel, or only into the log when the session is quiet.
void print_session_line(const char* format, const char* text) {
  if (!quiet) {
    myprintf(format, text);
  } else if (echo != nullptr) {
    std::fprintf(echo, format, text);
  }
}

void print_time(const char* format) {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", std::localtime(&now));
  print_session_line(format, text);
}

bool file_exists(const char* path) { return access(path, F_OK) == 0; }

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

}  // namespace

int run(int argc, char** argv) {
  Options options;
  int done = parse_options(argc, argv, &options);
  if (done >= 0) return done;
  quiet = options.quiet;
  bool batch = !options.statements.empty();
  errors_to_stderr = batch || options.strict;
  reduction_limits.steps = options.max_steps;
  reduction_limits.seconds = options.timeout;
  limit_memory_to_physical();
  if (options.log) {
    echo = std::fopen(kLogName, "a");
    if (echo == nullptr) std::fprintf(stderr, "Error: I can't write to `%s'!\n", kLogName);
  }
  fptr = stdout;
  if (!quiet) print_banner();
  print_session_line("%s", kSeparator);
  print_time("Login  : %s\n");
  init();
  if (!quiet || file_exists(kStartupFile)) read_file_defs(kStartupFile);
  for (const char* file : options.files) {
    if (!file_exists(file)) ++failed_statements;  // read_file_defs says so
    read_file_defs(file);
  }
  if (batch) {
    for (const char* text : options.statements) {
      if (!run_text_statements(text)) break;
    }
  } else {
    console_loop();
  }
  print_time("\nLogout : %s");
  print_session_line("%s", kSeparator);
  if (!quiet) print_closing();
  if (echo != nullptr) std::fclose(echo);
  echo = nullptr;
  std::fflush(stdout);
  reset_tables();
  return errors_to_stderr && failed_statements > 0 ? 1 : 0;
}

}  // namespace mivo
