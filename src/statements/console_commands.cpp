/*
 * Answers the console commands for help, reduction bounds and the same-name line, and holds the
 * settings they change. run_console_command picks a handler by the current word; the handler reads
 * its operands token by token and, on success, leaves the token after them current, where the
 * dispatcher expects a separator. One table feeds the help texts and the list of command words.
 * The bound readers work on plain text, so they serve callers outside the parser as well.
 */
#include "statements/console_commands.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "output/channel.hpp"

namespace mivo {

ReductionLimits reduction_limits;
bool show_same = true;

namespace {

// One row of the help table. The synopsis appears both in the overview and above the details of a
// single command.
struct HelpEntry {
  const char* word;      // the command, "@" included
  const char* synopsis;  // its form
  const char* summary;   // what it does, for the overview
  const char* details;   // what it does, whole lines
};

// The order here is the order of the overview and of command_word. A row only documents a command:
// running it takes a branch in run_console_command or in the dispatcher's run_command. Each word
// must begin with "@", since command_help skips its first character.
constexpr HelpEntry kHelp[] = {
    {"@lambda", "@lambda;", "lambda mode: definitions and terms",
     "Switches to lambda mode, where a statement is a definition or a term.\n"},
    {"@env", "@env;", "environment mode: algebras and functions by cases",
     "Switches to environment mode, where algebras are declared\n"
     "(Shape := { circle : 1, rect : 2 }; or Tree :# { tree : leaf | node tree tree };),\n"
     "functions get prototypes (#DEF: size tree : int;) and are defined case by case\n"
     "(area (circle r) := * 3.14159 (* r r);).\n"},
    {"@list", "@list [name ...];", "list the definitions, or the named ones",
     "Lists the definitions of the current mode, or the named terms, functions and\n"
     "algebras. A bare name typed in lambda mode (two;) lists its definition the same way.\n"},
    {"@names", "@names;", "list the names defined",
     "Lists only the names defined in the current mode.\n"},
    {"@def", "@def name := term;", "define a name without reducing its term",
     "Defines a name in lambda mode without reducing its term, as a definitions file\n"
     "does: for terms with no normal form of their own, such as a fixed-point combinator\n"
     "(@def Y := lmb: f . (lmb: x . f (x x)) (lmb: x . f (x x));). It lists as name := term;\n"},
    {"@flist", "@flist file [name ...];", "write the definitions into a file",
     "Writes the environment and the lambda terms (or the named ones, then the lambda\n"
     "terms) into file, in the form of a definitions file.\n"},
    {"@fread", "@fread file;", "read a definitions file",
     "Reads and runs a definitions file; its definitions are stored, not reduced.\n"},
    {"@warn", "@warn;", "turn the redefinition question on or off",
     "Turns the redefinition question on or off (on at start). With it on, redefining a\n"
     "name shows the old definition and asks whether to replace it.\n"},
    {"@limit", "@limit [steps N|time S|off];", "bound every reduction, or show the bounds",
     "Bounds every later reduction: after N machine steps, or S seconds, the\n"
     "reduction is stopped with its counts and the session goes on; 0 lifts one bound and\n"
     "off lifts both. @limit; shows the bounds. The options --max-steps and --timeout\n"
     "set them at start.\n"},
    {"@same", "@same;", "turn the \"= name\" line on or off",
     "Turns on or off (on at start) the line that follows the result of a term typed on\n"
     "its own when a stored definition has the same normal form, such as = four.\n"},
    {"@help", "@help [command];", "this list, or one command explained",
     "Lists the commands, or explains one (@help limit;).\n"},
    {"@quit", "@quit;", "end the session", "Ends the session (so does Ctrl-D at the prompt).\n"},
};

void print_help_overview() {
  channel_printf(
      "Every statement ends with \";\"; a text may hold several, separated by \",\".\n"
      "In lambda mode:\n"
      "  name := term;                define name: the term is reduced, stored and printed\n"
      "  name :# term;                the same, with the term's sorts checked\n"
      "  term;                        reduce a term and print it; nothing is stored\n"
      "  name;                        show the definition of name\n"
      "Terms: lmb: x y . body, f a b, [1, 2 | rest], 42, 2.5, \"text\", + a b, names.\n"
      "  // text;                     a comment, up to the next \";\"\n"
      "Commands:\n");
  // The longest synopsis, that of "@limit", fills the 28 columns exactly; a longer one would push
  // its summary out of line.
  for (const HelpEntry& entry : kHelp)
    channel_printf("  %-28s %s\n", entry.synopsis, entry.summary);
  channel_printf("@help command; explains one command.\n");
}

// "@help" [command]
bool command_help(Parser* p) {
  next_token(&p->tok);
  // Any other token, such as the closing ";", asks for the overview and stays current for the
  // dispatcher.
  if (p->tok.type != TK_NAME && p->tok.type != TK_COMMAND) {
    print_help_overview();
    return true;
  }
  std::string_view asked = p->tok.text;
  // Dropping the "@" makes "@help limit;" and "@help @limit;" find the same row.
  if (!asked.empty() && asked.front() == '@') asked.remove_prefix(1);
  // The view carries its own length, so the comparisons below do not need the word to be
  // NUL-terminated once the parser has moved on. The message for an unknown word prints it with a
  // precision for the same reason.
  next_token(&p->tok);
  for (const HelpEntry& entry : kHelp) {
    if (asked == entry.word + 1) {
      channel_printf("%s\n%s", entry.synopsis, entry.details);
      return true;
    }
  }
  channel_printf("There is no command @%.*s; @help; lists them.\n", static_cast<int>(asked.size()),
                 asked.data());
  // An unknown topic has been answered with a message, so the statement counts as done and the
  // rest of the text is still run.
  return true;
}

// Builds one line from two halves, a bound of 0 being shown as none. With 5000 steps and no time
// set it prints "* Limits: 5000 steps, no time bound *".
void print_limits() {
  channel_printf("* Limits: ");
  if (reduction_limits.steps > 0) {
    channel_printf("%lld steps, ", static_cast<long long>(reduction_limits.steps));
  } else {
    channel_printf("no step bound, ");
  }
  if (reduction_limits.seconds > 0) {
    channel_printf("%g secs *\n", reduction_limits.seconds);
  } else {
    channel_printf("no time bound *\n");
  }
}

// "@limit" ["steps" count | "time" seconds | "off"]
bool command_limit(Parser* p) {
  // Each accepted form moves past its own operands, then all of them meet at print_limits, so
  // setting a bound also confirms both. A bare "@limit;" changes nothing and goes straight there.
  next_token(&p->tok);
  if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "off") == 0) {
    reduction_limits = ReductionLimits{};
    next_token(&p->tok);
  } else if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "steps") == 0) {
    next_token(&p->tok);
    // On bad input the old bound stays in force, and the return comes before next_token, so the
    // rejected token is still current when the dispatcher prepares the text for its error message.
    if (!read_step_bound(p->tok.text, &reduction_limits.steps)) {
      return fail_because(p, "@limit steps takes a whole number of steps, 0 for none");
    }
    next_token(&p->tok);
  } else if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "time") == 0) {
    next_token(&p->tok);
    if (!read_time_bound(p->tok.text, &reduction_limits.seconds)) {
      return fail_because(p, "@limit time takes a number of seconds, 0 for none");
    }
    next_token(&p->tok);
  } else if (p->tok.type != TK_SEMI) {
    return fail_because(p, "@limit takes steps N, time SECONDS or off");
  }
  print_limits();
  return true;
}

}  // namespace

// Converts in base 10 and stores only after every check has passed, so *steps keeps its value on
// failure. "5000" is accepted; "12x" is refused for the leftover x, an empty text because no
// digits were read, and "-1" for its sign.
bool read_step_bound(const char* text, std::int64_t* steps) {
  char* end = nullptr;
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0) return false;
  *steps = n;
  return true;
}

// Works like read_step_bound but takes fractions, such as "0.5". errno is not needed for overflow:
// "1e999" becomes infinity, which isfinite refuses along with "inf" and "nan".
bool read_time_bound(const char* text, double* seconds) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(s) || s < 0) return false;
  *seconds = s;
  return true;
}

// Callers can count up from 0 until they get null: 0 gives "@lambda", 11 gives "@quit" and 12
// gives null.
const char* command_word(std::size_t i) { return i < std::size(kHelp) ? kHelp[i].word : nullptr; }

bool run_console_command(Parser* p) {
  const char* word = p->tok.text;
  if (std::strcmp(word, "@help") == 0) return command_help(p);
  if (std::strcmp(word, "@limit") == 0) return command_limit(p);
  if (std::strcmp(word, "@same") == 0) {
    // Moves past the command word first, so the dispatcher finds the separator when this returns.
    next_token(&p->tok);
    show_same = !show_same;
    channel_printf("* 'Same' is %s *\n", show_same ? "on" : "off");
    return true;
  }
  // The dispatcher passes on each command word it does not handle itself, so a mistyped command
  // ends here. No token has been read since, so word still names it.
  return fail_because(p, "unknown command %s", word);
}

}  // namespace mivo
