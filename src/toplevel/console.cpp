#include "toplevel/console.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "output/terminal_text.hpp"
#include "statements/dispatcher.hpp"
#include "toplevel/json_lines.hpp"
#include "toplevel/line_reader.hpp"
#include "toplevel/session.hpp"
#include "toplevel/statement_reader.hpp"

namespace mivo {

namespace {

// Ctrl-C at the console: during a reduction it stops the machine at its next step; at the
// prompt it discards the statement being typed. Only installed when the input is a terminal.
extern "C" void on_interrupt(int) {
  machine_interrupt = kStopByUser;
  prompt_interrupt = 1;
}

// Clears a Ctrl-C that came while no statement was being read or reduced (during a file
// read, a listing or the printing of a normal form): it must not discard the next statement.
// One that comes while a statement is compiled stops its reduction at the first step.
void clear_interrupts() {
  prompt_interrupt = 0;
  machine_interrupt = 0;
}

bool nothing_typed(const char* text) { return text[std::strspn(text, " \t\r\n")] == '\0'; }

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read at the prompt returns to be discarded
  sigaction(SIGINT, &action, nullptr);
}

void console_loop(Session* session) {
  bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) install_interrupt_handler();
  bool editing = open_line_editor();
  StatementReader console(Input{stdin, true});
  for (;;) {
    flush_output();  // all the last statement printed is in the log before the next prompt
    clear_interrupts();
    std::size_t typed_ahead = console.pending_length();
    const char* prompt = prompt_of(session->mode);
    set_line_prompt(prompt);            // the first line read shows it; later ones continue
    if (editing && typed_ahead == 0) {  // the editor shows the prompt; the log gets it as always
      if (channel_log != nullptr) std::fputs(prompt, channel_log);
    } else {
      channel_printf("%s", prompt);
    }
    // A line of several statements was typed once: each later one is shown after its prompt.
    if (terminal && typed_ahead > 0) {
      write_for_terminal(stdout, console.pending(), typed_ahead);
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    ReadResult read = console.read();
    if (read == ReadResult::kInterrupted) {
      channel_printf("\n");
      continue;
    }
    if (read == ReadResult::kTooLong) {
      channel_printf("\nError: statement too long for the memory left: skipped!\n");
      continue;
    }
    char* text = console.text();
    if (channel_log != nullptr) std::fputs(text, channel_log);
    if (!terminal && session->json == nullptr) write_for_terminal(stdout, text, console.length());
    if (read == ReadResult::kEnd && terminal && nothing_typed(text)) {
      channel_printf("\n");  // Ctrl-D at an empty prompt leaves as "@quit;" does
      break;
    }
    if (read == ReadResult::kEnd) {
      channel_printf("\nError: unexpected end of file reading `stdin'!\n");
      break;
    }
    if (run_statement(session, text, 0) == StatementOutcome::kQuit) break;
  }
  close_line_editor();
}

}  // namespace mivo
