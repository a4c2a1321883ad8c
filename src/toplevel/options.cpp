/*
 * Turns the command line into an Options value. parse_options walks the arguments once from left
 * to right, handles "--", --help and --version itself, and looks every other option up in the
 * kOptions table through find_option. The row found says whether a value is needed, and its setter
 * converts and stores that value; a setter that returns false becomes a usage error. File names
 * and statement texts are kept as pointers into argv, so argv must outlive the Options.
 */
#include "toplevel/options.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "statements/console_commands.hpp"
#include "tables/nearest_names.hpp"
#include "toplevel/memory_limit.hpp"

namespace mivo {

namespace {

// Goes to standard output for --help and to standard error after every usage error. It is not
// derived from kOptions, so a new row there needs its lines here as well.
constexpr const char* kUsage =
    "Usage: mivo [OPTION]... [FILE]...\n"
    "An interactive reduction machine for the untyped lambda calculus.\n"
    "Statements typed at the prompt end with \";\"; each definition typed there is reduced\n"
    "at once to its normal form, and so is a term typed on its own. The FILEs are\n"
    "definitions files, read after mivo.l: their definitions are stored as they are, not\n"
    "reduced.\n"
    "\n"
    "Options:\n"
    "  -e STATEMENTS     run the statements after the files and exit, without reading\n"
    "                    standard input (may be given more than once)\n"
    "  -q, --quiet       no banner, no closing lines, no message when mivo.l is missing\n"
    "  --no-log          do not write mivo.log\n"
    "  --strict          errors also go to standard error, and the exit status is 1 when\n"
    "                    a statement failed or a reduction was stopped\n"
    "  --check           check each FILE in a session of its own: its expectations\n"
    "                    (@expect A => B;) and chains (A =b> B =~> C;), one summary\n"
    "                    line per file and a total; status 0 when all held, 1 when\n"
    "                    something failed, 3 when a limit stopped a reduction\n"
    "  -j N, --jobs N    with --check, check N files at once (default: one per processor)\n"
    "  --json            one JSON object per statement and per chain link on standard\n"
    "                    output (JSON Lines), in place of the console text\n"
    "  --max-steps N     stop every reduction after N machine steps (0: no bound)\n"
    "  --timeout SECONDS stop every reduction after SECONDS seconds (0: no bound)\n"
    "  --max-memory SIZE bound the memory mivo may take (e.g. 500M, 2G; K, M, G, T are\n"
    "                    powers of 1024): a reduction that needs more is abandoned with a\n"
    "                    message; the default is three quarters of the physical memory\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n"
    "  --                end of options: every further argument is a FILE\n"
    "\n"
    "At a terminal, Ctrl-C stops a reduction or discards the statement being typed, and\n"
    "Ctrl-D at the prompt ends the session. Built with the editline library, mivo also\n"
    "lets you edit lines, recall earlier statements with the arrow keys and complete\n"
    "names with Tab.\n"
    "\n"
    "Commands at the prompt (@help; lists them, @help NAME; explains one):\n"
    "  @lambda; @env; @list; @names; @flist; @fread; @warn; @quit;\n"
    "  @def name := term;   define name without reducing its term\n"
    "  @limit steps N; @limit time SECONDS; @limit off; @limit;   bounds on reductions\n"
    "  @same;               the \"= name\" line after a term's result, off or on again\n"
    "  @help; @help NAME;   the commands, or one of them explained\n"
    "\n"
    "Files:\n"
    "  mivo.l           definitions read at start-up from the current directory\n"
    "  mivo.log         the log of every session, appended to in the current directory\n"
    "  ~/.mivo_history  the statements typed at a terminal, for recalling them\n"
    "\n"
    "Exit status: 0 at the end of the session, also at the end of the input;\n"
    "with -e or --strict, 1 when a statement failed or a reduction was stopped;\n"
    "1 after a fatal error; 2 after a wrong command line; 255 after an internal\n"
    "inconsistency.\n";

constexpr int kUsageError = 2;

// How an option with a value stores it; false when the value is not acceptable.
using SetOption = bool (*)(Options* options, const char* value);

// Setters of options without a value are handed null, because parse_options refuses an inline
// value before it calls them.
bool set_quiet(Options* o, const char*) {
  o->quiet = true;
  return true;
}
bool set_no_log(Options* o, const char*) {
  o->log = false;
  return true;
}
bool set_strict(Options* o, const char*) {
  o->strict = true;
  return true;
}
bool set_json(Options* o, const char*) {
  o->json = true;
  return true;
}
bool set_check(Options* o, const char*) {
  o->check = true;
  return true;
}
// The range check also catches numbers too large for long, which strtol clamps to its limits, and
// it keeps the cast to int exact. 0 is refused, so the default of one per processor is had only by
// leaving the option out.
bool set_jobs(Options* o, const char* value) {
  char* end = nullptr;
  long jobs = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || jobs < 1 || jobs > 4096) return false;
  o->jobs = static_cast<int>(jobs);
  return true;
}
// Appends where the other setters overwrite, so repeated -e options all count, in command-line
// order.
bool add_statements(Options* o, const char* value) {
  o->statements.push_back(value);
  return true;
}

bool set_max_steps(Options* o, const char* value) { return read_step_bound(value, &o->max_steps); }
// A bound that is too long gets a line of its own with the maximum; as the result is still false,
// the general "invalid value" message follows it.
bool set_timeout(Options* o, const char* value) {
  TimeBoundReading reading = read_time_bound(value, &o->timeout);
  if (reading == TimeBoundReading::kTooLong) {
    std::fprintf(stderr, "mivo: --timeout takes at most %.0f seconds\n", kMaxTimeBound);
  }
  return reading == TimeBoundReading::kRead;
}
// "500M" stores 500 << 20 = 524288000. A size of 0 is refused, so 0 in the field keeps meaning
// that no size was given.
bool set_max_memory(Options* o, const char* value) {
  return parse_memory_size(value, &o->max_memory);
}

// A null name means that the option has no such spelling; both find_option and unknown_option have
// to test for it.
struct OptionRow {
  const char* short_name;  // "-q", or null
  const char* long_name;   // "--quiet", or null
  bool takes_value;
  SetOption set;
};

// Spellings are matched in full, so the order of the rows does not affect the lookup. --help,
// --version and "--" have no row, as they end the parse or change its mode.
constexpr OptionRow kOptions[] = {
    {"-e", nullptr, true, add_statements},
    {"-q", "--quiet", false, set_quiet},
    {nullptr, "--no-log", false, set_no_log},
    {nullptr, "--strict", false, set_strict},
    {nullptr, "--max-steps", true, set_max_steps},
    {nullptr, "--timeout", true, set_timeout},
    {nullptr, "--max-memory", true, set_max_memory},
    {nullptr, "--check", false, set_check},
    {"-j", "--jobs", true, set_jobs},
    {nullptr, "--json", false, set_json},
};

// arg is the option as typed: with "--timeout=inf" the message shows the value too, with
// "--timeout -1" only "--timeout".
int usage_error(const char* problem, const char* arg) {
  std::fprintf(stderr, "mivo: %s `%s'\n\n%s", problem, arg, kUsage);
  return kUsageError;
}

bool same(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

// The usage error for an option no row names, with the nearest spellings there are.
int unknown_option(const char* arg) {
  // These two have no row in kOptions, so they are added by hand to be suggested as well.
  std::vector<std::string_view> known = {"--help", "--version"};
  for (const OptionRow& row : kOptions) {  // one letter from another is no hint: long ones
    if (row.long_name != nullptr) known.emplace_back(row.long_name);
  }
  std::string_view word = arg;
  // Only the name is compared: "--max-step=9" is looked up as "--max-step". Without a "=", find
  // gives npos and the whole word stays.
  word = word.substr(0, word.find('='));
  std::string hint = did_you_mean(nearest_names(word, known));
  if (!hint.empty()) hint = ": " + hint;
  std::fprintf(stderr, "mivo: unknown option `%s'%s\n\n%s", arg, hint.c_str(), kUsage);
  return kUsageError;
}

// The row an argument names, with a long option's "=value" split off into *inline_value.
const OptionRow* find_option(const char* arg, const char** inline_value) {
  *inline_value = nullptr;
  // Only arguments that start with "--" are split, so "-e=x" is an unknown option and not -e with
  // the value x.
  const char* equals = arg[1] == '-' ? std::strchr(arg, '=') : nullptr;
  std::size_t length =
      equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
  for (const OptionRow& row : kOptions) {
    if (same(row.short_name, arg)) return &row;
    // Equal lengths are required so that a mere beginning does not match: "--max-step" has 10
    // characters, "--max-steps" 11.
    if (row.long_name != nullptr && std::strlen(row.long_name) == length &&
        std::strncmp(row.long_name, arg, length) == 0) {
      // Points at an empty text for "--timeout=", not null, so the caller does not take the next
      // argument as the value.
      if (equals != nullptr) *inline_value = equals + 1;
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// Files and options may be mixed. What was stored before an error stays in *options, so the fields
// mean something only when no code is returned.
std::optional<int> parse_options(int argc, char** argv, Options* options) {
  bool in_options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument counts as a file too, since its first character is not "-". This test
    // comes before the one for "--", so a second "--" is a file name.
    if (!in_options || arg[0] != '-' || arg[1] == '\0') {
      options->files.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      in_options = false;
    } else if (std::strcmp(arg, "--help") == 0) {
      // Takes effect when it is reached: an error further left is reported first, and anything
      // further right is not looked at.
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::fputs("mivo " MIVO_VERSION "\n", stdout);
      return 0;
    } else {
      const char* value = nullptr;
      const OptionRow* row = find_option(arg, &value);
      if (row == nullptr) return unknown_option(arg);
      if (!row->takes_value && value != nullptr) {
        return usage_error("no value is taken by", arg);
      }
      if (row->takes_value && value == nullptr) {
        if (i + 1 >= argc) return usage_error("a value is needed after", arg);
        // The next argument is taken whatever it looks like, so "-e -y" runs the statement "-y";
        // the increment keeps the loop from reading it again.
        value = argv[++i];
      }
      if (!row->set(options, value)) return usage_error("invalid value for", arg);
    }
  }
  return std::nullopt;
}

}  // namespace mivo
