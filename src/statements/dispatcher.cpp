#include "statements/dispatcher.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algebras/env_parser.hpp"
#include "lambda/lambda_def.hpp"
#include "lambda/listing.hpp"
#include "lambda/parser.hpp"
#include "output/channel.hpp"
#include "output/replacement_file.hpp"
#include "output/session_log.hpp"
#include "statements/commands.hpp"
#include "statements/term_commands.hpp"
#include "tables/nearest_names.hpp"

namespace mivo {

namespace {

bool file_name_allowed(const Settings& settings, const char* name) {
  if (!settings.restrict_file_names) return true;
  if (name[0] == '\0' || name[0] == '.') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                 *c == '_' || *c == '-' || *c == '.';
    if (!plain) return false;
  }
  return true;
}

constexpr std::size_t kFileNameSize = 80;  // "@fread" names: 79 characters and a NUL

bool is_comment(const Token* tok) {
  return tok->len >= 2 && tok->text[0] == '/' && tok->text[1] == '/';
}

// Whether name is a function, a lambda term or an algebra.
bool is_listable(Parser* p, const char* name) {
  return !search_funct_name(p->functtable, name).absent() ||
         !search_algebra_name(p->algebratable, name).absent();
}

// Reads the names from the current token on.
std::vector<std::string> read_names(Parser* p) {
  std::vector<std::string> names;
  while (p->tok.type == TK_NAME) {
    names.emplace_back(p->tok.text);
    next_token(&p->tok);
  }
  return names;
}

// The listing of the names (all definitions when there are none), in the form of a
// definitions file, onto the output channel.
void write_listing(Parser* p, const std::vector<std::string>& names) {
  Listing file(ListingForm::kFile);
  if (names.empty()) {
    list_all(p, Mode::kEnvironment, false, &file);
  } else {
    list_named(p, names, &file);
  }
  list_all(p, Mode::kLambda, false, &file);
}

// Whether path names the session log, under any name or link.
bool is_the_log(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && is_log_file(info.st_dev, info.st_ino);
}

// Whether the token after a file name is a "," glued to it and to more text ("a,b.l"): the
// user meant one file name, which a name cannot hold.
bool comma_inside_file_name(const Token* tok, const char* name_end) {
  if (tok->type != TK_COMMA || tok->text != name_end) return false;
  char after = tok->text[1];
  return after != '\0' && std::strchr(" \t\n\r", after) == nullptr;
}

}  // namespace

// "@flist" name [names]: the listing written into a file, in the form of a definitions file.
// The file is replaced whole or not at all. A name given twice is listed once; when a name
// is not defined it is reported and nothing is written, for the listing would lack it.
bool command_flist(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@flist needs a file name");
  std::string target = p->tok.text;
  const char* name_end = p->tok.text + p->tok.len;
  std::vector<std::string> names;
  std::unordered_set<std::string> named;
  bool all_defined = true;
  for (next_token(&p->tok); p->tok.type == TK_NAME; next_token(&p->tok)) {
    if (!is_listable(p, p->tok.text)) {
      channel_printf_echo("%s is a unused name!\n", p->tok.text);
      all_defined = false;
    } else if (named.insert(p->tok.text).second) {
      names.emplace_back(p->tok.text);
    }
  }
  if (names.empty() && comma_inside_file_name(&p->tok, name_end)) {
    return fail_because(p, "a file name ends at \",\": no listing is written");
  }
  if (!all_defined) {
    channel_printf_echo("Error: a name is not defined: no listing is written into `%s'!\n",
                        target.c_str());
    return true;
  }
  if (!file_name_allowed(call->session->settings, target.c_str())) {
    channel_printf_echo("Error: I can't write to `%s'!\n", target.c_str());
    return true;
  }
  if (is_the_log(target.c_str())) {
    channel_printf_echo("Error: `%s' is the session log: no listing is written into it!\n",
                        target.c_str());
    return true;
  }
  ReplacementFile file;
  if (open_replacement(target.c_str(), &file)) {
    {
      ChannelRedirect into_file(file.stream, nullptr);
      errno = 0;
      write_listing(p, names);
    }
    if (commit_replacement(&file)) return true;
  }
  const char* reason = file.refusal != nullptr ? file.refusal : std::strerror(file.error);
  channel_printf_echo("Error: I can't write to `%s': %s!\n", target.c_str(), reason);
  return true;
}

namespace {

// Appends text to the file-name buffer; false (buffer emptied) if the name would not fit.
bool append_name(char* name, const char* text) {
  std::size_t used = std::strlen(name);
  std::size_t extra = std::strlen(text);
  if (used + extra > kFileNameSize - 1) {
    name[0] = '\0';
    return false;
  }
  std::memcpy(name + used, text, extra + 1);
  return true;
}

}  // namespace

// "@fread" name [":" rest]: reads and runs a definitions file. Ends the text when the file
// was read: the statement buffer then holds the file's last statement. Returns false for a
// malformed command (its reason recorded).
bool command_fread(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@fread needs a file name");
  char name[kFileNameSize] = "";
  bool fits = append_name(name, p->tok.text);
  next_token(&p->tok);
  if (p->tok.type == TK_COLON) {
    next_token(&p->tok);
    if (fits) fits = append_name(name, ":") && append_name(name, p->tok.text);
    next_token(&p->tok);
  }
  if (!fits) channel_printf("Error: too long file name in '@fread'!\n");
  if (p->tok.type != TK_SEMI) {
    channel_printf("Error: @fread must be followed by ';'!\n");
    return true;
  }
  if (name[0] != '\0') {
    if (!file_name_allowed(call->session->settings, name)) {
      channel_printf_echo("Error:  I can't read from `%s'!\n", name);
      return true;
    }
    read_file_defs(call->session, name);
    call->end_text = true;
  }
  return true;
}

// "@env"
bool command_env(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  call->session->mode = Mode::kEnvironment;
  return true;
}

// "@lambda"
bool command_lambda(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  call->session->mode = Mode::kLambda;
  return true;
}

// "@list" [names]: the named entries, or the full listing of the current mode.
bool command_list(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  Listing console(ListingForm::kConsole);
  if (p->tok.type != TK_NAME) {
    list_all(p, call->session->mode, false, &console);
  } else {
    list_named(p, read_names(p), &console);
  }
  return true;
}

// "@names"
bool command_names(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  Listing console(ListingForm::kConsole);
  list_all(p, call->session->mode, true, &console);
  return true;
}

// "@quit"
bool command_quit(Parser* /*p*/, CommandCall* call) {
  call->end_text = true;
  call->quit = true;
  return true;
}

// "@warn"
bool command_warn(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  bool* warn = &call->session->settings.warn;
  *warn = !*warn;
  channel_printf("* 'Warning' is %s *\n", *warn ? "on" : "off");
  return true;
}

// "@def" definition: a lambda definition stored as it is, not reduced.
bool command_def(Parser* p, CommandCall* call) {
  if (call->session->mode != Mode::kLambda) return false;
  next_token(&p->tok);
  std::int32_t names_before = p->functtable->count;
  if (parse_lambda_definition(p, call->session->settings.warn).outcome !=
      DefinitionOutcome::kFailed)
    return true;
  truncate_functs(p->functtable, names_before);
  return false;
}

namespace {

using enum StatementOutcome;

// How a statement ended, with the entry to reduce for kEvaluate.
StatementResult ended(StatementOutcome outcome, std::int32_t entry = 0) {
  StatementResult result;
  result.outcome = outcome;
  result.entry = entry;
  return result;
}

// Runs one command word through the command table. Sets *stop when nothing more of the text
// may be read.
StatementResult run_command(Parser* p, Session* session, bool* stop) {
  const Command* command = find_command(p->tok.text);
  if (command == nullptr) {
    std::vector<std::string_view> words;
    for (const Command& known : command_table()) words.emplace_back(known.word);
    std::string hint = did_you_mean(nearest_names(p->tok.text, words));
    if (!hint.empty()) hint = ": " + hint;
    fail_because(p, "unknown command %s%s", p->tok.text, hint.c_str());
    return ended(kFailed);
  }
  CommandCall call;
  call.session = session;
  bool ran = command->run(p, &call);
  *stop = call.end_text;
  if (call.quit) return ended(kQuit);
  if (ran && call.reduce_next) {
    StatementResult result;
    if (call.command.kind != TermCommandKind::kNone) {
      result.outcome = kTermCommand;
      result.command = std::move(call.command);
    } else {
      result.outcome = kTerm;
      result.term = call.term;
    }
    return result;
  }
  return ended(ran ? kDone : kFailed);
}

// A statement of lambda mode: a definition, a bare name (listed as "@list" lists it) or a
// term, reduced once the text has been read.
StatementResult run_lambda_statement(Parser* p, const Settings& settings) {
  StatementResult result;
  if (statement_is_chain(&p->tok)) {
    result.outcome = parse_chain(p, &result.command) ? kTermCommand : kFailed;
    return result;
  }
  switch (classify_lambda_statement(p)) {
    case LambdaStatement::kDefinition: {
      LambdaDefinition defined = parse_lambda_definition(p, settings.warn);
      switch (defined.outcome) {
        case DefinitionOutcome::kStored: return ended(kEvaluate, defined.entry);
        case DefinitionOutcome::kDeclined: return ended(kDone);  // the statements after it are read
        case DefinitionOutcome::kFailed: return ended(kFailed);
      }
      return ended(kFailed);
    }
    case LambdaStatement::kBareName: {
      bool known = is_listable(p, p->tok.text);
      Listing console(ListingForm::kConsole);
      list_named(p, {p->tok.text}, &console);
      next_token(&p->tok);
      return ended(known ? kDone : kUnknownName);
    }
    case LambdaStatement::kTerm:
      result.outcome = parse_term_statement(p, &result.term) ? kTerm : kFailed;
      return result;
  }
  return ended(kFailed);
}

// An environment statement: a declined case redefinition ends the text.
StatementResult run_env_statement(Parser* p, const Settings& settings) {
  switch (parse_env(p, settings.warn)) {
    case DefinitionOutcome::kStored: return ended(kDone);
    case DefinitionOutcome::kDeclined: return ended(kDeclined);
    case DefinitionOutcome::kFailed: return ended(kFailed);
  }
  return ended(kFailed);
}

// Leaves the text cut just after the offending token, for the caller's error message.
StatementResult cut_after_offending_token(Parser* p, StatementResult result) {
  Token* tok = &p->tok;
  if (tok->len == 0 && tok->save != '\0') {
    tok->text[0] = tok->save;
    tok->text[1] = '\0';
    tok->save = '\0';
  }
  return result;
}

// A result that ends the text before its ";".
bool ends_text(StatementOutcome outcome) {
  return outcome == StatementOutcome::kFailed || outcome == StatementOutcome::kDeclined;
}

// A bracket left open is closed at the end of its statement; the note keeps a slip such as
// "(lmb: x . x 3;" from passing unseen.
void report_closed_brackets(std::int32_t count) {
  channel_printf("Note: %d open bracket%s closed at the end of the statement.\n", count,
                 count == 1 ? "" : "s");
}

// The session is ending (a signal) in the middle of a text of many statements: the ones run so
// far stay, the rest is not run, and nothing is left to reduce.
StatementResult stop_for_session_end() {
  channel_printf("\nThe session is ending: the rest of the statement is not run.\n");
  return ended(kDone);
}

// A text of statements joined by "," runs them one by one: each keeps its effect before the
// next one is read. A failure ends the text there; *failed_at is then where the failed
// statement starts, so that it is shown on its own.
StatementResult run_statements(Parser* p, Session* session, std::size_t* failed_at) {
  const char* text = p->tok.text;
  bool first = true;
  for (;; first = false) {
    next_token(&p->tok);
    *failed_at = first ? 0 : static_cast<std::size_t>(p->tok.text - text);
    if (is_comment(&p->tok)) {
      scan_token(&p->tok, ";", " ");
      return ended(kDone);
    }
    StatementResult result;
    if (p->tok.type == TK_COMMAND) {
      bool stop = false;
      result = run_command(p, session, &stop);
      if (stop) return result;
    } else {
      // A definition that fails stores nothing; the names it entered (its own, forward
      // references in its body) go with it.
      std::int32_t names_before = p->functtable->count;
      result = session->mode == Mode::kLambda ? run_lambda_statement(p, session->settings)
                                              : run_env_statement(p, session->settings);
      if (result.outcome == StatementOutcome::kTerm) return result;         // reduced next
      if (result.outcome == StatementOutcome::kTermCommand) return result;  // a chain
      if (ends_text(result.outcome)) truncate_functs(p->functtable, names_before);
    }
    if (ends_text(result.outcome)) return cut_after_offending_token(p, result);
    if (p->tok.type == TK_SEMI) return result;
    if (p->tok.type != TK_COMMA) {
      fail_because(p, "a statement ends with \";\" (or \",\" before the next one)");
      return cut_after_offending_token(p, ended(kFailed));
    }
    if (session_end_requested != 0) return stop_for_session_end();
  }
}

}  // namespace

StatementResult dispatch_statements(Session* session, char* text) {
  Parser p;
  init_parser(&p, text);
  if (!session->files_being_read.empty()) p.file_answers = &session->file_answers;
  std::size_t failed_at = 0;
  StatementResult result = run_statements(&p, session, &failed_at);
  if (p.closed_at_end > 0 && !ends_text(result.outcome)) report_closed_brackets(p.closed_at_end);
  if (result.outcome == StatementOutcome::kFailed) {
    result.failed_at = failed_at;
    result.reason = p.reason[0] != '\0' ? p.reason : "unexpected token";
  }
  release_parser(&p);
  return result;
}

}  // namespace mivo
