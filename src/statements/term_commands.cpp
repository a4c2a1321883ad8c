#include "statements/term_commands.hpp"

#include <cstring>
#include <utility>

#include "equiv/debruijn.hpp"
#include "lambda/lambda_def.hpp"
#include "lambda/term_parser.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"
#include "statements/commands.hpp"

namespace mivo {

namespace {

constexpr const char* kBlanks = " \t\r\n";

// The text from start up to end, without the blanks around it.
std::string trimmed(const char* start, const char* end) {
  std::string text(start, static_cast<std::size_t>(end - start));
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// exp: one untyped term from the current token on, into *image, its text into *text.
bool read_term(Parser* p, Image* image, std::string* text) {
  const char* start = p->tok.text;
  p->depth = 0;
  begin_untyped_body(p);
  std::int32_t height = 0;
  std::int32_t root = parse_exp(p, &height);
  if (root == kNoNode) return false;
  *text = trimmed(start, p->tok.text);
  Node* nodes = nullptr;
  std::int32_t count = build_image(&p->ns, &nodes);
  if (nodes == nullptr) return fail_because(p, "no memory for the term");
  *image = Image{root, count, nodes};
  return true;
}

// Hands the command's terms to the top level, which reduces them once the text is read: the
// term ends the text.
bool leave_for_reduction(Parser* p, CommandCall* call, const char* word) {
  if (p->tok.type != TK_SEMI) {
    return fail_because(p, "%s ends its text: a \";\" is due after its term", word);
  }
  call->reduce_next = true;
  call->end_text = true;
  return true;
}

// Drops what a failed command built and the names it entered.
bool drop_command(Parser* p, TermCommand* command) {
  free_image(&command->first);
  free_image(&command->second);
  for (ChainLink& link : command->links) free_image(&link.term);
  truncate_functs(p->functtable, command->functs_before);
  return false;
}

// "on", "off", or nothing (the setting turned over); false, nothing changed, for anything
// else or when the statement does not end there.
bool read_switch(Parser* p, bool* setting, const char* word) {
  next_token(&p->tok);
  bool value = !*setting;
  if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "on") == 0) {
    value = true;
    next_token(&p->tok);
  } else if (p->tok.type == TK_NAME && std::strcmp(p->tok.text, "off") == 0) {
    value = false;
    next_token(&p->tok);
  }
  if (!at_statement_end(p)) {
    return fail_because(p, "%s takes on, off or nothing (to turn it over)", word);
  }
  *setting = value;
  return true;
}

}  // namespace

// "@equal" exp "," exp
bool command_equal(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  TermCommand command;
  command.kind = TermCommandKind::kEqual;
  command.functs_before = p->functtable->count;
  if (!read_term(p, &command.first, &command.first_text)) return drop_command(p, &command);
  if (p->tok.type != TK_COMMA) {
    fail_because(p, "@equal compares two terms: @equal A, B;");
    return drop_command(p, &command);
  }
  next_token(&p->tok);
  if (!read_term(p, &command.second, &command.second_text)) return drop_command(p, &command);
  if (!leave_for_reduction(p, call, "@equal")) return drop_command(p, &command);
  call->command = std::move(command);
  return true;
}

// "@expect" exp "=>" exp
bool command_expect(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  TermCommand command;
  command.kind = TermCommandKind::kExpect;
  command.functs_before = p->functtable->count;
  if (!read_term(p, &command.first, &command.first_text)) return drop_command(p, &command);
  if (p->tok.type != TK_EXPECT) {
    fail_because(p, "@expect reads a term, \"=>\" and the normal form expected: @expect A => B;");
    return drop_command(p, &command);
  }
  next_token(&p->tok);
  if (!read_term(p, &command.second, &command.second_text)) return drop_command(p, &command);
  if (!leave_for_reduction(p, call, "@expect")) return drop_command(p, &command);
  call->command = std::move(command);
  return true;
}

bool statement_is_chain(const Token* tok) {
  // The rest of the text after the current token, which the lexer has cut off with a NUL.
  const char* rest = tok->text + tok->len + (tok->save != '\0' ? 1 : 0);
  // The statement ends at its ';' or at a ',' outside a list (a comma-joined text): looking no
  // further keeps a text of many statements linear.
  bool in_string = tok->type == TK_QUOTE;
  std::int64_t open_lists = tok->type == TK_LBRACKET ? 1 : 0;
  for (const char* c = rest; *c != '\0'; ++c) {
    if (*c == '"') {
      in_string = !in_string;  // a doubled quote inside turns it off and on again
    } else if (in_string) {
      continue;
    } else if (*c == ';' || (*c == ',' && open_lists == 0)) {
      return false;
    } else if (*c == '[' || *c == ']') {
      open_lists += *c == '[' ? 1 : -1;
    } else if (c[0] == '=' && c[1] != '\0' && c[2] == '>' &&
               std::strchr("abden*~", c[1]) != nullptr &&
               (c == rest || std::strchr(kBlanks, c[-1]) != nullptr || c[-1] == ')') &&
               (c[3] == '\0' || std::strchr(kBlanks, c[3]) != nullptr || c[3] == '(')) {
      return true;
    }
  }
  return false;
}

// chain -> exp link exp {link exp} (";" | ",")   link -> "=a>" | "=b>" | "=d>" | ...
bool parse_chain(Parser* p, TermCommand* chain) {
  const char* start = p->tok.text;
  TermCommand command;
  command.kind = TermCommandKind::kChain;
  command.functs_before = p->functtable->count;
  std::vector<ChainLink>& links = command.links;
  auto drop = [&] { return drop_command(p, &command); };
  if (!read_term(p, &command.first, &command.first_text)) return drop();
  while (p->tok.type == TK_LINK) {
    ChainLink link;
    link.claim = static_cast<Claim>(p->tok.op);
    link.offset = static_cast<std::size_t>(p->tok.text - start);
    next_token(&p->tok);
    bool read = read_term(p, &link.term, &link.text);
    links.push_back(link);
    if (!read) return drop();
  }
  if (links.empty() || (p->tok.type != TK_SEMI && p->tok.type != TK_COMMA)) {
    fail_because(p,
                 "a chain is a term and links, each a claim (=a> =b> =d> =e> =n> =*> =~>) "
                 "and a term, ended by \";\"");
    return drop();
  }
  command.second_text.assign(start, static_cast<std::size_t>(p->tok.text - start));  // for places
  *chain = std::move(command);
  return true;
}

// "@debruijn" exp
bool command_debruijn(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  TermCommand command;
  command.kind = TermCommandKind::kDebruijn;
  command.functs_before = p->functtable->count;
  if (!read_term(p, &command.first, &command.first_text)) return drop_command(p, &command);
  if (!leave_for_reduction(p, call, "@debruijn")) return drop_command(p, &command);
  call->command = std::move(command);
  return true;
}

// "@fromdebruijn" de-Bruijn-term: reduced and printed as a term statement.
bool command_fromdebruijn(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  std::int32_t functs_before = p->functtable->count;
  DebruijnRead read = read_debruijn(&p->tok, &p->ns, p->constrtable, p->functtable);
  bool read_whole = read.root != kNoTerm && leave_for_reduction(p, call, "@fromdebruijn");
  Node* nodes = nullptr;
  std::int32_t count = read_whole ? build_image(&p->ns, &nodes) : 0;
  if (!read_whole || nodes == nullptr) {
    if (read.root == kNoTerm) fail_because(p, "%s", read.reason.c_str());
    call->reduce_next = false;
    truncate_functs(p->functtable, functs_before);
    return false;
  }
  call->term = TermStatement{Image{read.root, count, nodes}, functs_before};
  return true;
}

// "@eta" ["on" | "off"]
bool command_eta(Parser* p, CommandCall* call) {
  bool* eta = &call->session->settings.eta;
  if (!read_switch(p, eta, "@eta")) return false;
  channel_printf("* 'Eta' is %s *\n", *eta ? "on" : "off");
  return true;
}

// "@encodings" ["on" | "off"]
bool command_encodings(Parser* p, CommandCall* call) {
  bool* encodings = &call->session->settings.encodings;
  if (!read_switch(p, encodings, "@encodings")) return false;
  channel_printf("* 'Encodings' is %s *\n", *encodings ? "on" : "off");
  return true;
}

}  // namespace mivo
