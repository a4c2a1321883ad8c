#include "statements/commands.hpp"

namespace mivo {

namespace {

constexpr Command kCommands[] = {
    {"@lambda", command_lambda, "@lambda;", "lambda mode: definitions and terms",
     "Switches to lambda mode, where a statement is a definition or a term.\n"},
    {"@env", command_env, "@env;", "environment mode: algebras and functions by cases",
     "Switches to environment mode, where algebras are declared\n"
     "(Shape := { circle : 1, rect : 2 }; or Tree :# { tree : leaf | node tree tree };),\n"
     "functions get prototypes (#DEF: size tree : int;) and are defined case by case\n"
     "(area (circle r) := * 3.14159 (* r r);).\n"},
    {"@list", command_list, "@list [name ...];", "list the definitions, or the named ones",
     "Lists the definitions of the current mode, or the named terms, functions and\n"
     "algebras. A bare name typed in lambda mode (two;) lists its definition the same way.\n"},
    {"@names", command_names, "@names;", "list the names defined",
     "Lists only the names defined in the current mode.\n"},
    {"@def", command_def, "@def name := term;", "define a name without reducing its term",
     "Defines a name in lambda mode without reducing its term, as a definitions file\n"
     "does: for terms with no normal form of their own, such as a fixed-point combinator\n"
     "(@def Y := lmb: f . (lmb: x . f (x x)) (lmb: x . f (x x));). It lists as name := term;\n"},
    {"@flist", command_flist, "@flist file [name ...];", "write the definitions into a file",
     "Writes the environment and the lambda terms (or the named ones, then the lambda\n"
     "terms) into file, in the form of a definitions file.\n",
     CommandArgument::kFile},
    {"@fread", command_fread, "@fread file;", "read a definitions file",
     "Reads and runs a definitions file; its definitions are stored, not reduced.\n",
     CommandArgument::kFile},
    {"@reload", command_reload, "@reload;", "read again every definitions file read so far",
     "Reads again, in the same order, every definitions file read so far (named on the\n"
     "command line, mivo.l, @fread), replacing their definitions without the redefinition\n"
     "question, and says how many definitions changed. A definition taken out of a file\n"
     "stays until @forget removes it; the mode stays as it was.\n"},
    {"@forget", command_forget, "@forget name ...;", "remove definitions",
     "Removes the named lambda terms and functions by cases; a definition that uses one\n"
     "then names it as a forward reference. Algebras and typed names stay (@reset;).\n"},
    {"@reset", command_reset, "@reset;", "start afresh, with only the prelude",
     "Removes every definition, algebra and prototype and goes back to lambda mode, as\n"
     "at start without files; the settings (@limit, @warn, @same) stay.\n"},
    {"@sort", command_sort, "@sort name ...;", "the sorts of typed names",
     "Shows the sorts a typed name was given: size : tree -> int for a function with\n"
     "the prototype #DEF: size tree : int;, n : int for a term n :# ...;\n"},
    {"@warn", command_warn, "@warn;", "turn the redefinition question on or off",
     "Turns the redefinition question on or off (on at start). With it on, redefining a\n"
     "name shows the old definition and asks whether to replace it.\n"},
    {"@limit", command_limit, "@limit [steps N|time S|off];",
     "bound every reduction, or show the bounds",
     "Bounds every later reduction: after N machine steps, or S seconds, the\n"
     "reduction is stopped with its counts and the session goes on; 0 lifts one bound and\n"
     "off lifts both. @limit; shows the bounds. The options --max-steps and --timeout\n"
     "set them at start.\n"},
    {"@same", command_same, "@same;", "turn the \"= name\" line on or off",
     "Turns on or off (on at start) the line that follows the result of a term typed on\n"
     "its own when a stored definition has the same normal form, such as = four.\n"},
    {"@help", command_help, "@help [what];", "this list; a command, operators, a name",
     "Lists the commands, or explains one (@help limit;); @help operators; lists every\n"
     "operator with an example, and @help name; shows a definition (a typed function's\n"
     "prototype first).\n"},
    {"@quit", command_quit, "@quit;", "end the session",
     "Ends the session (so does Ctrl-D at the prompt).\n"},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view word) {
  for (const Command& command : kCommands) {
    if (word == command.word) return &command;
  }
  return nullptr;
}

}  // namespace mivo
