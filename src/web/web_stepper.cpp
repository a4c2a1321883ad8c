// "@step" in the page. The console steps a term at a terminal and traces it elsewhere; the
// page is a terminal for it: each line waits for the page's answer (its Next, Back, To the
// end and Stop buttons, or a line typed as at the console), which the module waits for
// through an asynchronous import as it waits for the next text. The reading, the lines and
// the messages are the console's (statements/stepper_commands.hpp), with the redex in the
// plain mark: the page shows it highlighted.

#include "web/web_stepper.hpp"

#include <emscripten/emscripten.h>

#include <cstring>
#include <string>

#include "statements/stepper_commands.hpp"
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

// The page's answer at a step; the page's input never ends.
bool read_page_answer(std::string* line) {
  char answer[kAnswerBytes];
  wait_for_step_answer(answer, sizeof answer);
  *line = answer;
  return true;
}

// The term of a text that is one "@step TERM;" statement, read as the command reads it.
// False for any other text, which the dispatcher then runs (and says what is wrong with it).
bool read_step_statement(const char* text, Term* term) {
  std::string copy(text);
  Parser p;
  init_parser(&p, copy.data());
  next_token(&p.tok);
  bool read = p.tok.type == TK_COMMAND && std::strcmp(p.tok.text, "@step") == 0 &&
              read_stepper_term(&p, "@step", term) && p.tok.type == TK_SEMI && p.closed_at_end == 0;
  release_parser(&p);
  return read;
}

}  // namespace

bool step_in_page(const Session* session, const char* text) {
  std::int32_t names_before = functtable.count;
  Term term;
  bool read = read_step_statement(text, &term);
  if (read) run_stepper(term, session->settings, read_page_answer, nullptr);
  truncate_functs(&functtable, names_before);  // the names a read entered, run or not
  return read;
}

}  // namespace mivo
