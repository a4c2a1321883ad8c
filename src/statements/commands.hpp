#pragma once
// The one table of commands: a row holds everything the system knows of a command (its word,
// the function that runs it, its usage and its help texts). The dispatcher runs a command
// through it, "@help" prints it and completion offers its words. A new command is a row in
// commands.cpp and the handler that row names, declared below under the file defining it.

#include <span>
#include <string_view>

#include "lambda/lambda_def.hpp"
#include "lambda/parser.hpp"
#include "statements/session_state.hpp"
#include "statements/term_commands.hpp"

namespace mivo {

// What a handler is handed besides the parser, and what it reports back beyond success.
struct CommandCall {
  Session* session = nullptr;  // its mode ("@env" and "@lambda" change it), settings and files
  bool end_text = false;       // set when nothing more of the text may be read
  bool quit = false;           // set by "@quit": the session ends
  bool reduce_next = false;    // the command left terms to reduce once the text is read: in
                               // command (statements/term_commands.hpp) or, kind kNone, in term
  TermCommand command;
  TermStatement term;
};

// Runs a command, the parser's token being its word: reads its arguments and leaves the token
// after them (the dispatcher then expects "," or ";"). False fails the statement, the reason
// recorded in the parser where one is known.
using CommandHandler = bool (*)(Parser* p, CommandCall* call);

// How completion continues after the command word.
enum class CommandArgument {
  kName,  // the names of the tables
  kFile,  // a file name first
};

struct Command {
  const char* word;  // "@" included
  CommandHandler run;
  const char* usage;    // its form, as "@help" shows it
  const char* summary;  // what it does, one line of the overview
  const char* details;  // what it does, whole lines, each ending with "\n"
  CommandArgument argument = CommandArgument::kName;
};

// Every command, in the order "@help" lists them.
std::span<const Command> command_table();

// The command whose word ("@" included) is word, or null.
const Command* find_command(std::string_view word);

// The handlers, by the file that defines each.

// dispatcher.cpp: modes, listings, files, definitions
bool command_env(Parser* p, CommandCall* call);
bool command_lambda(Parser* p, CommandCall* call);
bool command_list(Parser* p, CommandCall* call);
bool command_names(Parser* p, CommandCall* call);
bool command_def(Parser* p, CommandCall* call);
bool command_flist(Parser* p, CommandCall* call);
bool command_fread(Parser* p, CommandCall* call);
bool command_warn(Parser* p, CommandCall* call);
bool command_quit(Parser* p, CommandCall* call);

// session_commands.cpp: the session's definitions as a whole
bool command_reload(Parser* p, CommandCall* call);
bool command_forget(Parser* p, CommandCall* call);
bool command_reset(Parser* p, CommandCall* call);
bool command_sort(Parser* p, CommandCall* call);

// console_commands.cpp: the console's own settings and help
bool command_limit(Parser* p, CommandCall* call);
bool command_same(Parser* p, CommandCall* call);
bool command_help(Parser* p, CommandCall* call);

// term_commands.cpp: comparing terms, de Bruijn notation, η, encoded values, expectations
bool command_equal(Parser* p, CommandCall* call);
bool command_expect(Parser* p, CommandCall* call);
bool command_debruijn(Parser* p, CommandCall* call);
bool command_fromdebruijn(Parser* p, CommandCall* call);
bool command_eta(Parser* p, CommandCall* call);
bool command_encodings(Parser* p, CommandCall* call);

// stepper_commands.cpp: reductions shown step by step
bool command_trace(Parser* p, CommandCall* call);
bool command_step(Parser* p, CommandCall* call);
bool command_strategy(Parser* p, CommandCall* call);

}  // namespace mivo
