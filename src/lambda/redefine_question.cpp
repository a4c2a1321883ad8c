#include "lambda/redefine_question.hpp"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "lambda/listing.hpp"
#include "output/channel.hpp"

namespace mivo {

namespace {

// The answer is the whole line: "y" or "yes" in any case, blanks around it allowed, means
// yes; anything else, and the end of input (Ctrl-D) or a read broken off by Ctrl-C, means
// no. Nothing of the line is left for the next statement, and the input stays usable.
bool read_answer(std::FILE* in) {
  char answer[4] = "";
  std::size_t n = 0;
  bool fits = true;
  bool after_word = false;
  // Typed ahead while the line editor had the terminal in its raw mode, a line ends with a
  // carriage return.
  bool terminal = isatty(fileno(in)) != 0;
  int c = std::fgetc(in);
  for (; c != EOF && c != '\n' && !(terminal && c == '\r'); c = std::fgetc(in)) {
    if (c == ' ' || c == '\t' || c == '\r') {
      after_word = n > 0;
    } else if (after_word || n == sizeof answer - 1) {
      fits = false;
    } else {
      answer[n++] = static_cast<char>(std::tolower(c));
    }
  }
  if (c == EOF) std::clearerr(in);
  answer[n] = '\0';
  return fits && (std::strcmp(answer, "y") == 0 || std::strcmp(answer, "yes") == 0);
}

volatile std::sig_atomic_t answer_broken_off = 0;

// The read returns, cut short: the answer is no.
extern "C" void break_off_answer(int) { answer_broken_off = 1; }

// While the question waits on the terminal for a session whose Ctrl-C has no handler of
// its own (its standard input is not the terminal), Ctrl-C ends the question, not the
// program. A SIGINT that is ignored stays ignored.
class InterruptEndsQuestion {
 public:
  InterruptEndsQuestion() {
    struct sigaction action {};
    action.sa_handler = break_off_answer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read must return
    installed_ = sigaction(SIGINT, nullptr, &saved_) == 0 && saved_.sa_handler == SIG_DFL &&
                 sigaction(SIGINT, &action, nullptr) == 0;
  }
  ~InterruptEndsQuestion() {
    if (installed_) sigaction(SIGINT, &saved_, nullptr);
  }
  InterruptEndsQuestion(const InterruptEndsQuestion&) = delete;
  InterruptEndsQuestion& operator=(const InterruptEndsQuestion&) = delete;

 private:
  struct sigaction saved_ {};
  bool installed_ = false;
};

}  // namespace

namespace {

const bool* file_answer(const FileAnswers& answers, std::int32_t e) {
  for (const auto& [entry, answer] : answers.by_entry) {
    if (entry == e) return &answer;
  }
  return nullptr;
}

// Shows the definition that would go and asks; true to go ahead.
bool ask(Parser* p, const FunctEntry& shown) {
  channel_printf("\nDefinition already exists:\n");
  Listing console(ListingForm::kConsole);
  list_one(p, shown, false, &console);
  channel_printf("Redefine %s ? (y/n) ", shown.name);
  std::fflush(channel_primary);
  if (p->file_answers == nullptr || isatty(STDIN_FILENO) != 0) return read_answer(stdin);
  // The standard input holds the statements that follow the file: the answer comes from
  // the terminal, or is no.
  std::FILE* terminal = std::fopen("/dev/tty", "r+");
  if (terminal == nullptr) {
    channel_printf(
        "no terminal to answer: %s keeps its definition (@warn turns the question off)\n",
        shown.name);
    return false;
  }
  if (isatty(STDOUT_FILENO) == 0) {
    std::fprintf(terminal, "Redefine %s ? (y/n) ", shown.name);
    std::fflush(terminal);
  }
  bool answer = false;
  {
    InterruptEndsQuestion interrupt;
    answer_broken_off = 0;
    answer = read_answer(terminal);
    if (answer_broken_off != 0) std::fputc('\n', terminal);  // Ctrl-C left the line open
  }
  std::fclose(terminal);
  return answer;
}

}  // namespace

bool confirm_redefinition(Parser* p, EntryNumber e, Redefinition what) {
  if (e.number < 1 || e.number > p->functtable->count) return true;
  FunctEntry copy = entry_at(p->functtable, e);
  const bool a_case = what.kind == Redefinition::Kind::kCase;
  const std::int32_t c = what.constr;
  bool existing;
  if (copy.kind == kFunctLambda) {
    existing = copy.image.nodes != nullptr;  // a forward reference is replaced silently
  } else if (what.kind == Redefinition::Kind::kLambdaTerm) {
    existing = true;
  } else {  // a declaration over algebras keeps every case; a case replaces its own
    existing = a_case && c >= copy.first && c < copy.first + copy.nslots &&
               holds_rule(p->lambdaexptable, copy.base + c - copy.first);
  }
  if (!existing) return true;
  bool per_function = p->file_answers != nullptr && copy.kind == kFunctCases && a_case;
  if (per_function) {  // one question for the whole function, which it shows whole
    if (const bool* known = file_answer(*p->file_answers, e.number)) return *known;
    bool answer = ask(p, copy);
    p->file_answers->by_entry.emplace_back(e.number, answer);
    return answer;
  }
  if (copy.kind == kFunctCases && a_case) {  // show only the rule being replaced
    copy.base += c - copy.first;
    copy.nslots = 1;
    copy.first = c;
  }
  return ask(p, copy);
}

}  // namespace mivo
