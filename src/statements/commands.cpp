/*
 * Holds the command table and the two ways to reach it: the whole table in order, or one row by
 * its word. The rows are constants built at compile time, and nothing here changes or copies them,
 * so both functions hand out views of the same static storage. A row joins a word to its handler
 * by function pointer; this code never calls the handler, it only makes it available to whoever
 * looked the row up. The order of the rows matters to a caller that walks the table, but not to a
 * lookup, as long as no word occurs twice.
 */
#include "statements/commands.hpp"

namespace mivo {

namespace {

// The fields are given by position: word, handler, usage, summary, details, and last the argument
// kind, which is kName when left out; only @flist and @fread set it to kFile. The usage may take
// at most 28 bytes, the width of its column in the help overview, and that of @limit fills it
// exactly, so a longer form there would push its summary out of line. Letters outside ASCII, such
// as α in the summary of @equal, do no harm to the columns because the summary comes last and is
// not padded.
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
     "off lifts both. @limit steps N time S; sets both. @limit; shows the bounds. The\n"
     "options --max-steps and --timeout set them at start. The steps and seconds bound\n"
     "@trace and @step too (without a step bound a trace stops after 10000 steps);\n"
     "lines N bounds the lines of a trace (40 at start, 0 for every line): a longer one\n"
     "shows its first and last lines.\n"},
    {"@same", command_same, "@same;", "turn the \"= name\" line on or off",
     "Turns on or off (on at start) the line that follows the result of a term typed on\n"
     "its own when a stored definition has the same normal form, such as = four.\n"},
    {"@equal", command_equal, "@equal A, B;", "compare two terms: α, β, βη, or where they differ",
     "Compares two terms and says in one line the strongest that holds: the same term\n"
     "but for the names of bound variables (α), the same normal form (β, with the counts\n"
     "of both reductions), the same normal form once η-reduced (βη, with @eta on), or\n"
     "different, with the first position where the normal forms differ and the two\n"
     "subterms there. Names of stored terms count as their definitions. Both reductions\n"
     "obey @limit; a term without a normal form within it gives \"Cannot tell\". With\n"
     "-e or --strict a comparison that does not hold makes the exit status 1.\n"
     "  @equal lmb: a b . a, lmb: x y . x;      Equal up to α: ...\n"
     "  @equal add two two, four;               Equal up to β: ...\n"},
    {"@expect", command_expect, "@expect A => B;", "check that A's normal form is B",
     "Holds when the normal form of A is B's, up to the names of bound variables (and up\n"
     "to η with @eta on); one line says so, or shows both normal forms and where they\n"
     "first differ. A reduction stopped by a limit does not hold. The session's last line\n"
     "counts the expectations that held; with -e, --strict or --check one that did not\n"
     "makes the exit status 1.\n"
     "  @expect add two two => four;            Expectation held: ...\n"},
    {"@debruijn", command_debruijn, "@debruijn term;", "print a normal form in de Bruijn notation",
     "Reduces the term and prints its normal form with de Bruijn indices: a variable is the\n"
     "number of λ between it and its own, from 0; #λN is a #lmb: of N variables; numbers\n"
     "are written #5, #-2, #2.5 so as not to be taken for indices; names, constructors,\n"
     "strings and operators as in terms. @fromdebruijn reads the text back.\n"
     "  @debruijn lmb: f x . f (f x);           λ λ 1 (1 0)\n"},
    {"@fromdebruijn", command_fromdebruijn, "@fromdebruijn term;",
     "type a term in de Bruijn notation",
     "Reads a term in de Bruijn notation (as @debruijn prints it; lmb: may stand for λ and\n"
     "#lmb: N for #λN) and reduces and prints it as a term typed on its own.\n"
     "  @fromdebruijn λ λ 1 (1 0);              lmb: x0 x1 . x0 (x0 x1)\n"},
    {"@eta", command_eta, "@eta [on|off];", "η-reduce normal forms too, or not",
     "Turns η on or off (off at start), or over with no word. With η on, normal forms are\n"
     "also η-reduced (lmb: x . f x is f, never where x is in f, never a #lmb:), the η steps\n"
     "are counted beside beta and steps, and \"= name\" and @equal work up to βη.\n"
     "  @eta on; lmb: f x . f x;                lmb: x0 . x0, 1 eta step\n"},
    {"@encodings", command_encodings, "@encodings [on|off];",
     "name the value a result encodes, or not",
     "Turns on or off (on at start), or over with no word, the line after a result that\n"
     "names what it encodes: a Church numeral, a Church boolean (false is also 0), a Church\n"
     "pair of such values, a list of two Church pairs or more ending in false, or a list of\n"
     "cons and nil holding such values. Numbers, strings and true and false count inside.\n"
     "  lmb: f x . f (f x);                     encodes: Church numeral 2\n"},
    {"@trace", command_trace, "@trace term;", "show a reduction step by step",
     "Reduces the term by the strategy of @strategy, one line a step: its number, its\n"
     "kind (beta, delta, case, operator, unfold) and the term, the redex it contracts in\n"
     "braces (bold and underlined at a terminal). Then the term reached, in the names\n"
     "normal forms are printed with, and the counts. A term that comes back is reported.\n"},
    {"@step", command_step, "@step term;", "reduce a term a step at a time",
     "As @trace, one step at a time at a terminal: Enter takes the next step, b goes back\n"
     "one, c runs to the end, a number goes to that step, q stops. Elsewhere as @trace.\n"},
    {"@strategy", command_strategy, "@strategy [name];", "choose the strategy of @trace",
     "Chooses the strategy @trace and @step reduce by, or shows it: normal (the\n"
     "machine's, at start), applicative, by-name, by-value, head-spine, hybrid-normal or\n"
     "hybrid-applicative. The manual defines each.\n"},
    {"@help", command_help, "@help [what];", "this list; a command, operators, a name",
     "Lists the commands, or explains one (@help limit;); @help operators; lists every\n"
     "operator with an example, and @help name; shows a definition (a typed function's\n"
     "prototype first).\n"},
    {"@quit", command_quit, "@quit;", "end the session",
     "Ends the session (so does Ctrl-D at the prompt).\n"},
};

}  // namespace

// The array converts to a span that takes its length from the type, so a new row is seen by every
// caller without a count to update. The span owns nothing, but the table lives as long as the
// program, so a caller may keep the span or the address of a row. Callers rely on more than the
// words: command_help prints usage and details straight from the rows, and it skips the first
// character of each word, so a word must begin with "@".
std::span<const Command> command_table() { return kCommands; }

// Goes through the rows from the top and stops at the first match; with the word in two rows the
// lower one could never be found. The pointer returned leads into the static table, so it stays
// valid and the caller must not free it. A null result is the ordinary answer for an unknown word,
// not an error reported here: the caller has to test for it before it uses run or any text of the
// row.
const Command* find_command(std::string_view word) {
  // The loop variable has to be a reference. With a copy of the row, the address returned below
  // would be that of a local variable, dead once the function returns, and not that of the row in
  // the table.
  for (const Command& command : kCommands) {
    // Compares the whole word, byte by byte: "@lis" and "@lists" both miss "@list", and so does
    // "@LIST", as there is no matching by prefix and no folding of case. Since word is a
    // string_view with its own length, it need not end in a null byte and may point into the
    // middle of a longer text.
    if (word == command.word) return &command;
  }
  // An empty word, a lone "@" and a word without its "@" also end here, because each row's word is
  // "@" followed by at least one letter.
  return nullptr;
}

}  // namespace mivo
