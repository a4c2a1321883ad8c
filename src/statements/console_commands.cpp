#include "statements/console_commands.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "lambda/listing.hpp"
#include "output/channel.hpp"
#include "statements/commands.hpp"
#include "tables/operators.hpp"

namespace mivo {

ReductionLimits reduction_limits;
bool show_same = true;

namespace {

void print_help_overview() {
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

// What each operator takes and gives, by code, with an example and its result.
struct OperatorHelp {
  const char* operands;
  const char* meaning;
  const char* example;
};
constexpr OperatorHelp kOperatorHelp[] = {
    {"a b", "sum", "+ 1 2 is 3"},
    {"a b", "difference", "- 7 2 is 5"},
    {"a b", "product", "* 2 (+ 1 2) is 6"},
    {"a b", "quotient, always a real", "/ 7 2 is 3.5"},
    {"a b", "integer quotient (reals truncated first)", "\\ 7 2 is 3"},
    {"a b", "integer remainder", "% 7 2 is 1"},
    {"a b", "a > b: a selector of two terms", "> 2 1 \"yes\" \"no\" is \"yes\""},
    {"a b", "a >= b, likewise", ">= 1 1 1 0 is 1"},
    {"a b", "a = b, as reals", "= 2 2.0 1 0 is 1"},
    {"a b", "a <= b", "<= 3 2 1 0 is 0"},
    {"a b", "a < b", "< 1 2 1 0 is 1"},
    {"a b", "a differs from b (printed !=)", "<> 1 2 1 0 is 1"},
    {"n a", "a shifted left by n bits", "<< 2 1 is 4"},
    {"n a", "a shifted right by n bits", ">> 1 8 is 4"},
    {"a b", "bitwise and", "& 6 3 is 2"},
    {"a b", "bitwise or", "! 6 3 is 7"},
    {"a", "bitwise complement", "~ 0 is -1"},
    {"s", "length of a string", "$ \"abc\" is 3"},
    {"s t", "whether two strings are equal: a selector", "$= \"a\" \"a\" 1 0 is 1"},
    {"s t", "whether s comes before t or equals it", "$< \"a\" \"b\" 1 0 is 1"},
    {"s t", "the longest prefix of s with no character of t", "$% \"ab,c\" \",\" is \"ab\""},
    {"s t", "the rest of s from its first character of t", "$\\ \"ab,c\" \",\" is \",c\""},
    {"s t", "concatenation", "$+ \"ab\" \"c\" is \"abc\""},
};
static_assert(std::size(kOperatorHelp) == kOperatorCount, "one help line per operator");

void print_operator_help() {
  channel_printf("Operators come before all their operands, each operand one term:\n");
  for (std::int32_t op = 0; op < kOperatorCount; ++op) {
    const OperatorHelp& h = kOperatorHelp[op];
    std::string form = std::string(operator_facts(op).text) + " " + h.operands;
    channel_printf("  %-7s %-47s %s\n", form.c_str(), h.meaning, h.example);
  }
  channel_printf("A comparison gives #lmb: x y . x when it holds and #lmb: x y . y when not.\n");
}

// "@help name" for a definition: its listing and, for a typed function, its prototype first.
bool print_definition_help(Parser* p, const std::string& name) {
  std::int32_t f = search_funct_name(p->functtable, name.c_str());
  bool defined = f != 0 && (p->functtable->entries[f - 1].kind == kFunctCases ||
                            p->functtable->entries[f - 1].image.nodes != nullptr);
  if (defined) {
    list_function_prototype(p, p->functtable->entries[f - 1]);
  } else if (search_algebra_name(p->algebratable, name.c_str()) == 0) {
    return false;
  }
  list_named(p, {name});
  return true;
}

}  // namespace

// "@help" [command | "operators" | name]
bool command_help(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME && p->tok.type != TK_COMMAND) {
    print_help_overview();
    return true;
  }
  std::string_view asked = p->tok.text;
  if (!asked.empty() && asked.front() == '@') asked.remove_prefix(1);
  next_token(&p->tok);
  for (const Command& command : command_table()) {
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
  channel_printf("There is no command @%.*s; @help; lists them.\n", static_cast<int>(asked.size()),
                 asked.data());
  return true;
}

namespace {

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

}  // namespace

// "@limit" ["steps" count | "time" seconds | "off"]
bool command_limit(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "off") == 0) {
    reduction_limits = ReductionLimits{};
    next_token(&p->tok);
  } else if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "steps") == 0) {
    next_token(&p->tok);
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

bool read_step_bound(const char* text, std::int64_t* steps) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0) return false;
  *steps = n;
  return true;
}

bool read_time_bound(const char* text, double* seconds) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(s) || s < 0) return false;
  *seconds = s;
  return true;
}

// "@same"
bool command_same(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  show_same = !show_same;
  channel_printf("* 'Same' is %s *\n", show_same ? "on" : "off");
  return true;
}

}  // namespace mivo
