#include "toplevel/toplevel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

#include "output/channel.hpp"
#include "output/session_log.hpp"
#include "statements/dispatcher.hpp"
#include "store/memory_reserve.hpp"
#include "tables/tables.hpp"
#include "toplevel/console.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/options.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/statement_reader.hpp"

namespace mivo {

namespace {

constexpr const char* kLogName = "mivo.log";
constexpr const char* kStartupFile = "mivo.l";
constexpr const char* kSeparator = "\n\t***************\n\n";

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

// A descriptor among 0, 1 and 2 that is closed is opened on /dev/null, so that no file the
// session opens (the log) takes its place and receives what is meant for that stream.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);  // fd was taken meanwhile: keep it
  }
}

// SIGHUP and SIGTERM end the session as the end of input does: a reduction stops at its next
// step, the reading of input stops, and the session closes its log with its last lines.
extern "C" void on_end_signal(int) {
  session_end_requested = 1;
  machine_interrupt = 1;
}

void install_signal_handlers() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported once
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for input returns
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int run(int argc, char** argv) {
  open_standard_descriptors();
  std::vector<const char*> files;
  std::uint64_t max_memory = 0;
  int done = parse_options(argc, argv, &files, &max_memory);
  if (done >= 0) return done;
  limit_memory(max_memory);
  install_signal_handlers();
  open_log(kLogName);
  fptr = stdout;
  print_banner();
  myprintf("%s", kSeparator);
  print_time("Login  : %s\n");
  init();
  if (isatty(STDIN_FILENO) != 0) install_interrupt_handler();
  read_file_defs(kStartupFile);
  for (const char* file : files) read_file_defs(file);
  console_loop();
  print_time("\nLogout : %s");
  myprintf("%s", kSeparator);
  print_closing();
  close_log();
  flush_output();
  reset_tables();
  return standard_output_failed() ? 1 : 0;
}

}  // namespace mivo
