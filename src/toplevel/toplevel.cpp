#include "toplevel/toplevel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "output/session_log.hpp"
#include "statements/dispatcher.hpp"
#include "statements/session_state.hpp"
#include "tables/tables.hpp"
#include "toplevel/check_mode.hpp"
#include "toplevel/check_run.hpp"
#include "toplevel/console.hpp"
#include "toplevel/json_lines.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/options.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/statement_reader.hpp"

namespace mivo {

namespace {

constexpr const char* kLogName = "mivo.log";
constexpr const char* kStartupFile = "mivo.l";
constexpr const char* kSeparator = "\n\t***************\n\n";

// Prints through the channel, or only into the log when the session is quiet (-q: its opening
// and closing lines go to the log alone).
void print_session_line(bool quiet, const char* format, const char* text) {
  if (!quiet) {
    channel_printf(format, text);
  } else if (channel_log != nullptr) {
    std::fprintf(channel_log, format, text);
  }
}

void print_time(bool quiet, const char* format) {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", std::localtime(&now));
  print_session_line(quiet, format, text);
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
      "\tEnd every statement with \";\"; leave with @quit;\n"
      "\tFor help type @help; (a command explained: @help limit;).\n",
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
    open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free descriptor: fd
  }
}

// SIGHUP and SIGTERM end the session as the end of input does: a reduction stops at its next
// step, the reading of input stops, and the session closes its log with its last lines.
extern "C" void on_end_signal(int) {
  session_end_requested = 1;
  machine_interrupt = kStopByUser;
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

// The line on what a definitions file named on the command line checked, if it checked any.
void print_file_summary(const CheckCounts& before, const CheckCounts& now, const char* file) {
  CheckCounts in_file = now;
  in_file.expectations -= before.expectations;
  in_file.expectations_held -= before.expectations_held;
  in_file.links -= before.links;
  in_file.links_held -= before.links_held;
  channel_printf("%s", check_summary(in_file, std::string("`") + file + "'").c_str());
}

constexpr std::int64_t kCheckStepBound = 100000000;

// Check mode: the limits and the memory bound hold in every file's session.
int run_checks(const Options& options) {
  // A runaway term must not hold the check up: without a bound given, 10^8 steps (about a
  // second); a file's own "@limit" sets another.
  bool bounded = options.max_steps > 0 || options.timeout > 0;
  Settings settings;
  settings.limits.steps = bounded ? options.max_steps : kCheckStepBound;
  settings.limits.seconds = options.timeout;
  limit_memory(options.max_memory);
  return run_check_mode(options, settings);
}

}  // namespace

int run(int argc, char** argv) {
  open_standard_descriptors();
  Options options;
  if (std::optional<int> exit_code = parse_options(argc, argv, &options)) return *exit_code;
  if (options.check) return run_checks(options);
  const bool quiet = options.quiet;
  bool batch = !options.statements.empty();
  Session session;
  session.settings.errors_to_stderr = batch || options.strict;
  session.settings.limits.steps = options.max_steps;
  session.settings.limits.seconds = options.timeout;
  if (!limit_memory(options.max_memory)) return 2;  // it has said why
  install_signal_handlers();
  if (options.log) open_log(kLogName);
  channel_primary = stdout;
  if (!quiet) print_banner();
  print_session_line(quiet, "%s", kSeparator);
  print_time(quiet, "Login  : %s\n");
  init();
  JsonLines json;
  if (options.json) {
    start_json_lines(&json);
    session.json = &json;
  }
  if (isatty(STDIN_FILENO) != 0) install_interrupt_handler();
  if (file_exists(kStartupFile)) {
    read_file_defs(&session, kStartupFile);
  } else if (!quiet) {  // a start without one is the usual first contact, not an error
    channel_printf(
        "No `%s' here: it is optional (definitions put there are read at every start).\n",
        kStartupFile);
  }
  for (const char* file : options.files) {
    CheckCounts before = session.checks;
    if (!read_file_defs(&session, file)) ++session.failed_statements;  // it has said why
    print_file_summary(before, session.checks, file);
  }
  if (batch) {
    for (const char* text : options.statements) {
      if (!run_text_statements(&session, text)) break;
    }
  } else {
    console_loop(&session);
  }
  channel_printf("%s", check_summary(session.checks, "").c_str());
  print_time(quiet, "\nLogout : %s");
  print_session_line(quiet, "%s", kSeparator);
  if (!quiet) print_closing();
  close_log();
  flush_output();
  reset_tables();
  if (standard_output_failed()) return 1;
  return session.settings.errors_to_stderr && session.failed_statements > 0 ? 1 : 0;
}

}  // namespace mivo
