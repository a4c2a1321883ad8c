// The console loop of the WebAssembly build. Between statements the module waits for the
// page through an asynchronous import (the module is built with Asyncify, see web/web.cmake),
// so the worker's event loop gets the page's messages while the session waits.
// The page's text is queued on standard input: the statement reader cuts it into statements
// as it cuts a console's redirected input. A read of standard input during a statement (the
// redefinition question) takes what is left of the text; when nothing is left, the worker
// waits there for the page's answer, as the console waits for the terminal.

#include "web/web_console.hpp"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "output/channel.hpp"
#include "statements/console_commands.hpp"
#include "statements/dispatcher.hpp"
#include "toplevel/completion.hpp"
#include "toplevel/console.hpp"
#include "toplevel/session.hpp"
#include "toplevel/statement_reader.hpp"
#include "web/web_stepper.hpp"

namespace mivo {

RestoredSession restored_session = {false, 1, 1, 0, 0, 0, -1};

namespace {

// The bodies of the EM_JS blocks below are JavaScript, which the C++ formatter would break.
// clang-format off

// Waits until the page queues its next text on standard input. pending is what was read of
// a statement before the last text ended: the page puts it back into its input line.
EM_ASYNC_JS(void, wait_for_input, (const char* pending), {
  await Module.waitForInput(UTF8ToString(pending));
});

// Hands the listing at kSessionListing to the page, with the mode, the warning flag, the
// reduction bounds and what "@strategy" and "@limit lines" set. The page gets it at once,
// also while the next statement of the same text is being reduced.
EM_JS(void, hand_listing_to_page, (int mode, int warn_on, double max_steps, double max_seconds,
                                   int strategy, double trace_lines), {
  Module.handListing({mode: mode, warn: warn_on, maxSteps: max_steps, maxSeconds: max_seconds,
                      strategy: strategy, traceLines: trace_lines});
});

// While on, a read of standard input with nothing queued ends the input instead of waiting
// for the page: the statement reader then hands the rest of a statement back to the page.
EM_JS(void, set_reading_statements, (int on), { Module.setReadingStatements(on !== 0); });

// Hands what was written so far to the page (so that a statement's echo shows while the
// statement is being reduced) and tells it what the output that follows is, so that it can
// show the parts of the transcript apart: 0 the echo of a statement, 1 what the statement printed, 2 the prompt.
EM_JS(void, mark_output, (int part), { Module.markOutput(part); });

// Tells the page's worker that a restored session has read its listing: what it printed up
// to here (its banner and start-up) was shown and logged by the session it replaces.
EM_JS(void, report_session_restored, (), { Module.sessionRestored(); });
// clang-format on

enum OutputPart { kEcho = 0, kPrinted = 1, kPrompt = 2 };

void print_prompt(const Session& session) {
  flush_output();
  mark_output(kPrompt);
  channel_printf("%s", prompt_of(session.mode));
}

// The session's definitions, in a definitions file the page keeps (and hands back to restore).
void list_session(Session* session) {
  char command[64];
  std::snprintf(command, sizeof command, "@flist %s;", kSessionListing);
  run_file_statement(session, command);
  const Settings& settings = session->settings;
  hand_listing_to_page(session->mode == Mode::kLambda ? 1 : 0, settings.warn ? 1 : 0,
                       static_cast<double>(settings.limits.steps), settings.limits.seconds,
                       static_cast<int>(settings.trace_strategy),
                       static_cast<double>(settings.limits.trace_lines));
}

// Reads the listing of the session being restored. The page already showed and logged what
// the listed statements printed, so none of it goes into the log again. Standard input reads
// as ended meanwhile: a question here would wait for an answer to a text nobody sees.
void restore_session(Session* session) {
  {
    ChannelRedirect without_log(channel_primary, nullptr);
    set_reading_statements(1);
    read_file_defs(session, kSessionListing);
    set_reading_statements(0);
  }
  session->mode = restored_session.mode != 0 ? Mode::kLambda : Mode::kEnvironment;
  Settings& settings = session->settings;
  settings.warn = restored_session.warn != 0;
  settings.limits.steps = static_cast<std::int64_t>(restored_session.max_steps);
  settings.limits.seconds = restored_session.max_seconds;
  if (restored_session.strategy > 0 && restored_session.strategy < kStrategyCount) {
    settings.trace_strategy = static_cast<Strategy>(restored_session.strategy);
  }
  if (restored_session.trace_lines >= 0) {
    settings.limits.trace_lines = static_cast<std::int64_t>(restored_session.trace_lines);
  }
  flush_output();
  report_session_restored();
}

// Runs the statements of the page's text queued on standard input, each followed by the
// next prompt, and at the end of the text waits for the next one. Returns false after
// "@quit". A text is cut by a reader of its own: nothing of one text is kept for the next.
bool run_page_text(Session* session) {
  StatementReader reader(Input{stdin, false});
  for (;;) {
    set_reading_statements(1);
    ReadResult read = reader.read();
    set_reading_statements(0);
    if (read == ReadResult::kEnd) {
      flush_output();
      wait_for_input(reader.text());
      std::clearerr(stdin);
      return true;
    }
    if (read == ReadResult::kTooLong) {
      channel_printf("\nError: statement too long for the memory left: skipped!\n");
    } else {
      char* text = reader.text();
      if (channel_log != nullptr) std::fputs(text, channel_log);
      flush_output();
      mark_output(kEcho);
      std::fputs(text, stdout);
      std::fflush(stdout);
      mark_output(kPrinted);
      // "@step" waits for the page at every step, as at a terminal.
      if (!step_in_page(session, text) &&
          run_statement(session, text, 0) == StatementOutcome::kQuit) {
        return false;
      }
      list_session(session);
    }
    print_prompt(*session);
  }
}

}  // namespace

// The page has no Ctrl-C: its Stop ends the worker (web/app.js).
void install_interrupt_handler() {}

void console_loop(Session* session) {
  if (restored_session.restoring) restore_session(session);
  list_session(session);
  print_prompt(*session);
  while (run_page_text(session)) {
  }
}

}  // namespace mivo

// The choices of Tab completion for the statement typed up to the cursor, as the console
// offers them: the word being completed, then one choice a line. The page calls it while the
// session waits for input; the text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mivo_web_complete(const char* typed) {
  static std::string choices;
  mivo::Completion completion = mivo::complete_word(typed);
  choices = completion.word;
  for (const std::string& choice : completion.choices) choices += "\n" + choice;
  return choices.c_str();
}
