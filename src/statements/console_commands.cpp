/*
 * Runs the commands for help, for the reduction bounds and for the "= name" line, and reads the
 * numbers those bounds are given as. Help is put together from the command table, the operator
 * table and the parser's own tables of definitions, so it follows them as they change. The bounds
 * and the "= name" switch live in the session's settings, which the handlers change in place. Each
 * handler moves the parser's token past its own word first and prints its answer through the
 * output channel.
 */
#include "statements/console_commands.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lambda/listing.hpp"
#include "output/channel.hpp"
#include "statements/commands.hpp"
#include "tables/operators.hpp"

namespace mivo {

namespace {

void print_help_overview() {
  // This long literal is itself the format string, so a percent sign added to it would have to be
  // doubled.
  channel_printf(
      "Every statement ends with \";\"; a text may hold several, separated by \",\".\n"
      "In lambda mode:\n"
      "  name := term;                define name: the term is reduced, stored and printed\n"
      "  name :# term;                the same, with the term's sorts checked\n"
      "  term;                        reduce a term and print it; nothing is stored\n"
      "  name;                        show the definition of name\n"
      "Terms: lmb: x y . body (or \\x y. body), f a b, [1, 2 | rest], 42, 2.5, \"text\",\n"
      "  + a b (@help operators;), names.\n"
      "  // text;                     a comment, up to the next \";\"\n"
      "Commands:\n");
  for (const Command& command : command_table())
    channel_printf("  %-28s %s\n", command.usage, command.summary);
  channel_printf("@help command; explains one command, @help name; shows a definition.\n");
}

void print_operator_help() {
  channel_printf("Operators come before all their operands, each operand one term:\n");
  for (const OperatorFacts& op : kOperators) {
    // The form is joined first so that the operator and its operands are padded as one column: "+"
    // with two operands becomes "+ a b", filled up to 7.
    std::string form = std::string(op.text) + (op.operands == 1 ? " a" : " a b");
    channel_printf("  %-7s %-47s %s\n", form.c_str(), op.meaning, op.example);
  }
  channel_printf("A comparison gives #lmb: x y . x when it holds and #lmb: x y . y when not.\n");
}

// "@help name" for a definition: its listing and, for a typed function, its prototype first.
bool print_definition_help(Parser* p, const std::string& name) {
  EntryNumber f = search_funct_name(p->functtable, name.c_str());
  // Being in the table is not enough: an entry with neither cases nor an image counts as
  // undefined, and the name is then tried as an algebra.
  bool defined = !f.absent() && (entry_at(p->functtable, f).kind == kFunctCases ||
                                 entry_at(p->functtable, f).image.nodes != nullptr);
  Listing console(ListingForm::kConsole);
  if (defined) {
    list_function_prototype(p, entry_at(p->functtable, f), &console);
  } else if (search_algebra_name(p->algebratable, name.c_str()).absent()) {
    return false;
  }
  list_named(p, {name}, &console);
  return true;
}

}  // namespace

// "@help" [command | "operators" | name]
bool command_help(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  // Anything but a name or a command word, such as the ";" of a bare "@help;", gives the overview,
  // and that token is left for the caller.
  if (p->tok.type != TK_NAME && p->tok.type != TK_COMMAND) {
    print_help_overview();
    return true;
  }
  std::string_view asked = p->tok.text;
  if (!asked.empty() && asked.front() == '@') asked.remove_prefix(1);
  next_token(&p->tok);
  for (const Command& command : command_table()) {
    // The "@" is skipped on both sides, so "@help limit;" and "@help @limit;" find the same row.
    // Commands are tried first, then "operators", then definitions: a definition called list is
    // hidden here by the command.
    if (asked == command.word + 1) {
      channel_printf("%s\n%s", command.usage, command.details);
      return true;
    }
  }
  if (asked == "operators") {
    print_operator_help();
    return true;
  }
  std::string name(asked);
  if (print_definition_help(p, name)) return true;
  // The precision is needed because a string_view does not promise a null byte at its end. An
  // unknown name is answered with this line and still counts as success.
  channel_printf("There is no command @%.*s; @help; lists them.\n", static_cast<int>(asked.size()),
                 asked.data());
  return true;
}

namespace {

void print_limits(const ReductionLimits& limits) {
  channel_printf("* Limits: ");
  // Zero stands for no bound: 500 steps and 0 seconds print as "* Limits: 500 steps, no time bound
  // *" while the trace lines are at their default.
  if (limits.steps > 0) {
    channel_printf("%lld steps, ", static_cast<long long>(limits.steps));
  } else {
    channel_printf("no step bound, ");
  }
  if (limits.seconds > 0) {
    channel_printf("%g secs", limits.seconds);
  } else {
    channel_printf("no time bound");
  }
  if (limits.trace_lines != kDefaultTraceLines) {  // said only once it is changed
    channel_printf(", %lld trace lines", static_cast<long long>(limits.trace_lines));
  }
  channel_printf(" *\n");
}

// One clause of "@limit": "steps" count, "time" seconds or "lines" count, read into *limits;
// *seen marks the clauses read so far, so that each is given at most once.
bool read_limit_clause(Parser* p, ReductionLimits* limits, unsigned* seen) {
  const bool steps = std::strcmp(p->tok.text, "steps") == 0;
  const bool lines = std::strcmp(p->tok.text, "lines") == 0;
  // Time is what remains when the word is neither of the others, so the caller must have checked
  // that it is one of the three. In "steps 5 time 2 steps 9" *seen goes from 1 to 3, and the third
  // clause finds bit 1 set and fails. The test comes before the token moves on, since the message
  // quotes the word.
  const unsigned clause = steps ? 1u : lines ? 4u : 2u;  // its bit in *seen
  if ((*seen & clause) != 0) return fail_because(p, "@limit %s is given twice", p->tok.text);
  *seen |= clause;
  next_token(&p->tok);
  if (lines) {
    if (!read_step_bound(p->tok.text, &limits->trace_lines)) {
      return fail_because(p, "@limit lines takes a whole number of lines, 0 for all");
    }
  } else if (steps) {
    if (!read_step_bound(p->tok.text, &limits->steps)) {
      return fail_because(p, "@limit steps takes a whole number of steps, 0 for none");
    }
  } else {
    switch (read_time_bound(p->tok.text, &limits->seconds)) {
      case TimeBoundReading::kRead: break;
      case TimeBoundReading::kMalformed:
        return fail_because(p, "@limit time takes a number of seconds, 0 for none");
      case TimeBoundReading::kTooLong:
        return fail_because(p, "@limit time takes at most %.0f seconds", kMaxTimeBound);
    }
  }
  next_token(&p->tok);
  return true;
}

bool is_word(const Parser* p, const char* word) {
  return p->tok.type == TK_NAME && std::strcmp(p->tok.text, word) == 0;
}

}  // namespace

// "@limit" ["off" | {"steps" count | "time" seconds | "lines" count}]
// The bounds change only once the whole command has been read: a statement that fails keeps
// them as they were.
bool command_limit(Parser* p, CommandCall* call) {
  ReductionLimits* session_limits = &call->session->settings.limits;
  next_token(&p->tok);
  if (p->tok.type == TK_SEMI) {  // the bare command shows the bounds
    print_limits(*session_limits);
    return true;
  }
  // The clauses fill this copy, so a mistake in a later clause leaves the session's bounds alone.
  ReductionLimits limits = *session_limits;
  unsigned seen = 0;
  const bool off = is_word(p, "off");
  if (off) {  // lifts the reduction bounds; a trace's line bound is not one of them
    limits.steps = 0;
    limits.seconds = 0;
    next_token(&p->tok);
  } else {
    while (is_word(p, "steps") || is_word(p, "time") || is_word(p, "lines")) {
      if (!read_limit_clause(p, &limits, &seen)) return false;
    }
  }
  // Refuses a command with no clause read, such as "@limit fast;", and one with words left over
  // after its clauses or after "off".
  if ((!off && seen == 0) || !at_statement_end(p)) {
    return fail_because(p, "@limit takes steps N, time SECONDS, lines N or off");
  }
  *session_limits = limits;
  print_limits(limits);
  return true;
}

// Reads a whole decimal count that must take up all of text: "10x", an empty text and "-1" are
// refused, and *steps is then left as it was. Also used for the trace's line bound.
bool read_step_bound(const char* text, std::int64_t* steps) {
  char* end = nullptr;
  // strtoll does not clear errno when it succeeds, so an old error would make a good number fail;
  // after the call a nonzero value shows a number too large for long long.
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0) return false;
  *steps = n;
  return true;
}

TimeBoundReading read_time_bound(const char* text, double* seconds) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses them all
  // as malformed, before the comparison with the longest time allowed.
  if (end == text || *end != '\0' || !std::isfinite(s) || s < 0) {
    return TimeBoundReading::kMalformed;
  }
  if (s > kMaxTimeBound) return TimeBoundReading::kTooLong;
  *seconds = s;
  return TimeBoundReading::kRead;
}

// "@same"
bool command_same(Parser* p, CommandCall* call) {
  // Takes no argument: each call turns the setting over, and the line printed tells the user which
  // way it now stands.
  next_token(&p->tok);
  bool* show_same = &call->session->settings.show_same;
  *show_same = !*show_same;
  channel_printf("* 'Same' is %s *\n", *show_same ? "on" : "off");
  return true;
}

}  // namespace mivo
