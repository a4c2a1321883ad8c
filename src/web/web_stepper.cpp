// "@step" in the page. The console steps a term at a terminal and traces it elsewhere; the
// page is a terminal for it: each line waits for the page's answer (its Next, Back, To the
// end and Stop buttons, or a line typed as at the console), which the module waits for
// through an asynchronous import as it waits for the next text. The lines and messages are
// the console's, with the redex in the plain mark: the page shows it highlighted.

#include "web/web_stepper.hpp"

#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"
#include "statements/console_commands.hpp"
#include "statements/session_state.hpp"
#include "stepper/trace.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

// clang-format off
// Waits for the page's answer at a step and writes it into answer, a line without its end.
EM_ASYNC_JS(void, wait_for_step_answer, (char* answer, int size), {
  stringToUTF8(await Module.waitForStepAnswer(), answer, size);
});
// clang-format on

constexpr int kAnswerBytes = 4096;

// The term of a text that is one "@step TERM;" statement, read as the command reads it.
// False for any other text, which the dispatcher then runs (and says what is wrong with it);
// the names a failed read entered into functtable are dropped.
bool read_step_statement(const char* text, Term* term) {
  std::string copy(text);
  std::int32_t names_before = functtable.count;
  Parser p;
  init_parser(&p, copy.data());
  next_token(&p.tok);
  bool read = false;
  if (p.tok.type == TK_COMMAND && std::strcmp(p.tok.text, "@step") == 0) {
    next_token(&p.tok);
    p.depth = 0;
    begin_untyped_body(&p);
    std::int32_t height = 0;
    std::vector<std::string> names;
    p.binder_names = &names;
    std::int32_t root = parse_exp(&p, &height);
    p.binder_names = nullptr;
    if (root != kNoNode && p.tok.type == TK_SEMI && p.closed_at_end == 0) {
      Image image{root, 0, nullptr};
      image.count = build_image(&p.ns, &image.nodes);
      if (image.nodes != nullptr) {
        read = term_from_image(image_root(&image), &names, global_step_tables(), term);
        free_image(&image);
      }
    }
  }
  release_parser(&p);
  if (!read) truncate_functs(&functtable, names_before);
  return read;
}

// The answers of the console's step prompt.
enum class Answer { kNext, kBack, kContinue, kGoTo, kQuit, kUnknown };

Answer read_answer(std::int64_t* step) {
  char line[kAnswerBytes];
  wait_for_step_answer(line, sizeof line);
  if (channel_log != nullptr) std::fprintf(channel_log, "%s\n", line);  // as typed
  std::string word(line);
  std::size_t start = word.find_first_not_of(" \t");
  std::size_t end = word.find_last_not_of(" \t");
  word = start == std::string::npos ? "" : word.substr(start, end - start + 1);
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

TraceBounds trace_bounds(const ReductionLimits& limits) {
  TraceBounds bounds;
  bounds.steps = limits.steps > 0 ? limits.steps : kDefaultTraceSteps;
  bounds.seconds = limits.seconds;
  bounds.lines = limits.trace_lines;
  return bounds;
}

void step_run(StepRun* run, const TraceBounds& bounds) {
  channel_printf("Enter: next step, b: back, c: to the end, a number: that step, q: stop.\n");
  for (;;) {
    if (!run->redex() || run->redex()->kind == StepKind::kMissingOperand) {
      print_trace_end(*run, run->redex() ? TraceEnd::kMissingOperand : TraceEnd::kNormalForm, 0,
                      bounds);
      return;
    }
    print_step_line(*run, false);
    channel_printf("step> ");
    flush_output();
    std::int64_t wanted = 0;
    switch (read_answer(&wanted)) {
      case Answer::kNext: run->advance(); break;
      case Answer::kBack: run->rewind_to(run->steps() > 0 ? run->steps() - 1 : 0); break;
      case Answer::kGoTo: run->rewind_to(wanted > 0 ? wanted - 1 : 0); break;
      case Answer::kContinue: run_trace(run, bounds, false); return;
      case Answer::kQuit: print_trace_end(*run, TraceEnd::kStoppedByUser, 0, bounds); return;
      case Answer::kUnknown: channel_printf("Enter, b, c, a step number or q.\n"); break;
    }
  }
}

}  // namespace

bool step_in_page(const Session* session, const char* text) {
  std::int32_t names_before = functtable.count;
  Term term;
  if (!read_step_statement(text, &term)) return false;
  try {
    StepRun run(term, session->settings.trace_strategy, global_step_tables());
    step_run(&run, trace_bounds(session->settings.limits));
  } catch (const std::bad_alloc&) {  // the terms and lines of a trace live in std containers
    channel_printf("\nTrace abandoned, memory is exhausted.\n\n");
  }
  truncate_functs(&functtable, names_before);
  return true;
}

}  // namespace mivo
