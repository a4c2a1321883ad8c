// The commands of the stepper: "@trace" (a reduction shown one step a line), "@step" (the
// same, a step at a time at the user's word, at a terminal) and "@strategy" (the strategy
// both reduce by). Their handlers are rows of the command table (statements/commands.hpp);
// the strategy is a setting of the Session, the line and step bounds are those of "@limit".
// The page steps through the same functions with answers of its own (stepper_commands.hpp).

#include "statements/stepper_commands.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "statements/commands.hpp"
#include "statements/console_commands.hpp"
#include "stepper/trace.hpp"

namespace mivo {

namespace {

// Whether the console is a terminal that shows the redex in bold and underlined: not when
// TERM says it cannot, and without colour where NO_COLOR asks so.
const RedexMark* terminal_mark() {
  if (isatty(fileno(channel_primary)) == 0) return nullptr;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return nullptr;
  static constexpr RedexMark kNoColour{"\x1b[1;4m", "\x1b[0m"};
  return std::getenv("NO_COLOR") != nullptr ? &kNoColour : &kTerminalMark;
}

// A trace's progress on the terminal alone (never the log), as a long reduction's status line:
// "\r  S steps, B beta, T secs  (Ctrl-C to stop)", erased at the end.
void show_trace_progress(std::int64_t steps, std::int64_t beta, double seconds) {
  char line[128];
  int length =
      steps < 0
          ? std::snprintf(line, sizeof line, "\r\033[K")
          : std::snprintf(line, sizeof line,
                          "\r  %lld steps, %lld beta, %.1f secs  (Ctrl-C to stop)\033[K",
                          static_cast<long long>(steps), static_cast<long long>(beta), seconds);
  std::fflush(stdout);
  if (length > 0) {
    [[maybe_unused]] ssize_t written =
        ::write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
  }
}

TraceBounds trace_bounds(const ReductionLimits& limits) {
  TraceBounds bounds;
#ifndef __EMSCRIPTEN__  // the page shows its own status while the module works
  if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0)
    bounds.progress = show_trace_progress;
#endif
  bounds.steps = limits.steps > 0 ? limits.steps : kDefaultTraceSteps;
  bounds.seconds = limits.seconds;
  bounds.lines = limits.trace_lines;
  return bounds;
}

// One answer at the step prompt.
enum class Answer { kNext, kBack, kContinue, kGoTo, kQuit, kUnknown };

// The answer from answers; the line goes into the log as typed.
Answer read_step_answer(StepAnswerReader answers, std::int64_t* step) {
  std::string line;
  if (!answers(&line)) return Answer::kQuit;
  if (channel_log != nullptr) std::fprintf(channel_log, "%s\n", line.c_str());
  std::size_t start = line.find_first_not_of(" \t");
  std::size_t end = line.find_last_not_of(" \t");
  std::string word = start == std::string::npos ? "" : line.substr(start, end - start + 1);
  if (word.empty()) return Answer::kNext;
  if (word == "b") return Answer::kBack;
  if (word == "c") return Answer::kContinue;
  if (word == "q") return Answer::kQuit;
  char* after = nullptr;
  errno = 0;
  long long n = std::strtoll(word.c_str(), &after, 10);
  if (errno == 0 && *after == '\0' && n >= 0) {
    *step = n;
    return Answer::kGoTo;
  }
  return Answer::kUnknown;
}

// "@step": the line of each step, and the answer between two.
void step_by_answers(StepRun* run, const TraceBounds& bounds, StepAnswerReader answers,
                     const RedexMark* marks) {
  channel_printf("Enter: next step, b: back, c: to the end, a number: that step, q: stop.\n");
  for (;;) {
    if (!run->redex() || run->redex()->kind == StepKind::kMissingOperand) {
      print_trace_end(*run, run->redex() ? TraceEnd::kMissingOperand : TraceEnd::kNormalForm, 0,
                      bounds);
      return;
    }
    print_step_line(*run, marks);
    channel_printf("step> ");
    flush_output();
    std::int64_t wanted = 0;
    Answer answer = read_step_answer(answers, &wanted);
    if (machine_interrupt != 0) {  // Ctrl-C at the prompt
      machine_interrupt = 0;
      answer = Answer::kQuit;
    }
    switch (answer) {
      case Answer::kNext: run->advance(); break;
      case Answer::kBack: run->rewind_to(run->steps() > 0 ? run->steps() - 1 : 0); break;
      case Answer::kGoTo: run->rewind_to(wanted > 0 ? wanted - 1 : 0); break;
      case Answer::kContinue: run_trace(run, bounds, marks); return;
      case Answer::kQuit: print_trace_end(*run, TraceEnd::kStoppedByUser, 0, bounds); return;
      case Answer::kUnknown: channel_printf("Enter, b, c, a step number or q.\n"); break;
    }
  }
}

// A line of standard input, the terminal's answer; false at its end (Ctrl-D, or a read cut
// short by Ctrl-C).
bool read_terminal_answer(std::string* line) {
  int c = std::fgetc(stdin);
  for (; c != EOF && c != '\n' && c != '\r'; c = std::fgetc(stdin)) *line += static_cast<char>(c);
  if (c != EOF) return true;
  std::clearerr(stdin);
  return false;
}

bool trace_command(Parser* p, const Settings& settings, const char* word, bool step) {
  std::int32_t names_before = p->functtable->count;
  Term term;
  bool read = read_stepper_term(p, word, &term);
  if (read) {
    const RedexMark* mark = terminal_mark();
    bool at_terminal = step && isatty(STDIN_FILENO) != 0 && mark != nullptr;
    run_stepper(term, settings, at_terminal ? read_terminal_answer : nullptr, mark);
  }
  truncate_functs(p->functtable, names_before);
  return read;
}

}  // namespace

bool read_stepper_term(Parser* p, const char* command, Term* term) {
  next_token(&p->tok);
  p->depth = 0;
  begin_untyped_body(p);
  std::int32_t height = 0;
  std::vector<std::string> names;
  p->binder_names = &names;
  std::int32_t root = parse_exp(p, &height);
  p->binder_names = nullptr;
  if (root == kNoNode) return false;
  if (!at_statement_end(p)) return fail_because(p, "%s takes one term, then \";\"", command);
  Image image{root, 0, nullptr};
  image.count = build_image(&p->ns, &image.nodes);
  if (image.nodes == nullptr) return fail_because(p, "no memory is left for the term");
  bool read = term_from_image(image_root(&image), &names, global_step_tables(), term);
  free_image(&image);
  return read || fail_because(p, "the term cannot be stepped");
}

void run_stepper(const Term& term, const Settings& settings, StepAnswerReader answers,
                 const RedexMark* terminal_mark) {
  try {
    StepRun run(term, settings.trace_strategy, global_step_tables());
    if (answers != nullptr) {
      step_by_answers(&run, trace_bounds(settings.limits), answers, terminal_mark);
    } else {
      run_trace(&run, trace_bounds(settings.limits), terminal_mark);
    }
  } catch (const std::bad_alloc&) {  // the terms and lines of a trace live in std containers
    channel_printf("\nTrace abandoned, memory is exhausted.\n\n");
  }
}

// "@trace" term
bool command_trace(Parser* p, CommandCall* call) {
  return trace_command(p, call->session->settings, "@trace", false);
}

// "@step" term
bool command_step(Parser* p, CommandCall* call) {
  return trace_command(p, call->session->settings, "@step", true);
}

// "@strategy" [word]
bool command_strategy(Parser* p, CommandCall* call) {
  Strategy* strategy = &call->session->settings.trace_strategy;
  next_token(&p->tok);
  if (p->tok.type == TK_NAME) {
    std::optional<Strategy> chosen = strategy_of_word(p->tok.text);
    if (!chosen) {
      return fail_because(p,
                          "@strategy takes normal, applicative, by-name, by-value, head-spine, "
                          "hybrid-normal or hybrid-applicative");
    }
    *strategy = *chosen;
    next_token(&p->tok);
  } else if (p->tok.type != TK_SEMI && p->tok.type != TK_COMMA) {
    return fail_because(p, "@strategy takes the name of a strategy");
  }
  channel_printf("* Strategy: %s *\n", strategy_title(*strategy));
  return true;
}

}  // namespace mivo
