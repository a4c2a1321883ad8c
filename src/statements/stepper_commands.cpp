// The commands of the stepper: "@trace" (a reduction shown one step a line), "@step" (the
// same, a step at a time at the user's word, at a terminal) and "@strategy" (the strategy
// both reduce by). Their handlers are rows of the command table (statements/commands.hpp);
// the strategy is a setting of the Session, the line and step bounds are those of "@limit".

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

// The term after "@trace" or "@step", up to the ";" that must end the text, as a stepper
// term with the names its text gives its variables. The names it enters into functtable
// (forward references) are the caller's to drop once the run is over.
bool read_term(Parser* p, const char* command, Term* term) {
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

TraceBounds trace_bounds(const ReductionLimits& limits) {
  TraceBounds bounds;
  bounds.steps = limits.steps > 0 ? limits.steps : kDefaultTraceSteps;
  bounds.seconds = limits.seconds;
  bounds.lines = limits.trace_lines;
  return bounds;
}

// One answer at the step prompt: a whole line of standard input.
enum class Answer { kNext, kBack, kContinue, kGoTo, kQuit, kUnknown };

Answer read_step_answer(std::int64_t* step) {
  std::string line;
  int c = std::fgetc(stdin);
  for (; c != EOF && c != '\n' && c != '\r'; c = std::fgetc(stdin)) line += static_cast<char>(c);
  if (c == EOF) {
    std::clearerr(stdin);
    return Answer::kQuit;  // Ctrl-D, or a read cut short by Ctrl-C
  }
  if (channel_log != nullptr) std::fprintf(channel_log, "%s\n", line.c_str());  // as typed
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

// "@step" at a terminal: the line of each step, and the user's answer between two.
void step_at_terminal(StepRun* run, const TraceBounds& bounds, const RedexMark* mark) {
  bool marks = mark != nullptr;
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
    Answer answer = read_step_answer(&wanted);
    if (machine_interrupt != 0) {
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

bool trace_command(Parser* p, const Settings& settings, const char* word, bool step) {
  std::int32_t names_before = p->functtable->count;
  Term term;
  bool read = read_term(p, word, &term);
  if (read) {
    try {
      StepRun run(term, settings.trace_strategy, global_step_tables());
      const RedexMark* mark = terminal_mark();
      if (step && isatty(STDIN_FILENO) != 0 && mark != nullptr) {
        step_at_terminal(&run, trace_bounds(settings.limits), mark);
      } else {
        run_trace(&run, trace_bounds(settings.limits), mark != nullptr);
      }
    } catch (const std::bad_alloc&) {  // the terms and lines of a trace live in std containers
      channel_printf("\nTrace abandoned, memory is exhausted.\n\n");
    }
  }
  truncate_functs(p->functtable, names_before);
  return read;
}

}  // namespace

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
