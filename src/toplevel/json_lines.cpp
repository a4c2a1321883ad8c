/*
 * Builds one JSON object for each statement and each checked chain link and writes it as a line of
 * its own. A statement's record is pushed when it begins, filled by the reduction calls while it
 * runs, and popped and written when it ends, so begin and end calls must pair up like brackets.
 * Reduction results always land in the innermost open record. The shared state is channel_primary,
 * which each record saves and its end restores, and the running check counts, which are compared
 * with their values at the start.
 */
#include "toplevel/json_lines.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "output/channel.hpp"
#include "statements/term_commands.hpp"
#include "tables/tables.hpp"
#include "toplevel/check_run.hpp"
#include "writer/writer.hpp"

namespace mivo {

namespace {

// Blank text returns early because substr with npos as its start would throw. For "  a b;\n" the
// first kept index is 2 and the last 5, so 5 - 2 + 1 = 4 characters remain.
std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void write_object(const JsonLines& json, const nlohmann::json& object) {
  // An indent of -1 keeps the object on one line, and newlines inside strings are escaped, so a
  // line break always ends an object. The default error handler would throw on bytes that are not
  // UTF-8.
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(json.out, "%s\n", line.c_str());
  // Flushed per object, so a program reading through a pipe gets each one as soon as it is
  // written.
  std::fflush(json.out);
}

// What a statement was, from how the dispatcher ended and what it said.
const char* kind_of(const std::string& input, StatementOutcome outcome, TermCommandKind command) {
  std::string text = trimmed(input);
  switch (outcome) {
    case StatementOutcome::kEvaluate: return "definition";
    case StatementOutcome::kTerm: return text.rfind('@', 0) == 0 ? "command" : "term";
    case StatementOutcome::kTermCommand:
      return command == TermCommandKind::kExpect  ? "expectation"
             : command == TermCommandKind::kChain ? "chain"
                                                  : "command";
    default: break;
  }
  // Other outcomes, a failure among them, leave only the text to judge by. The order matters: "//
  // a := 1" is a comment and "@def d := 4" a command, though both contain ":=".
  if (text.rfind("//", 0) == 0) return "comment";
  if (text.rfind("@expect", 0) == 0) return "expectation";
  if (text.rfind('@', 0) == 0) return "command";
  if (text.find(":=") != std::string::npos || text.find(":#") != std::string::npos) {
    return "definition";
  }
  return "term";
}

const char* outcome_of(const JsonRecord& r, const CheckCounts& checks, StatementOutcome outcome,
                       const char* kind) {
  // A failure takes precedence over a recorded stop, and a stop over the check counts.
  if (outcome == StatementOutcome::kFailed) return "failed";
  if (!r.stopped.empty()) return "stopped by a limit";
  if (std::strcmp(kind, "expectation") == 0 || std::strcmp(kind, "chain") == 0) {
    // The counts run over the whole session, so only their growth belongs to this statement. Going
    // from 2 held of 3 to 3 held of 4 gives 1 == 1, "held", despite the earlier miss.
    bool held =
        checks.expectations_held - r.checks_before.expectations_held ==
            checks.expectations - r.checks_before.expectations &&
        checks.links_held - r.checks_before.links_held == checks.links - r.checks_before.links;
    return held ? "held" : "did not hold";
  }
  return "done";
}

}  // namespace

void start_json_lines(JsonLines* json) {
  json->out = stdout;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink != nullptr) channel_primary = sink;
}

void json_statement_begins(JsonLines* json, const CheckCounts& checks, const char* text) {
  if (json == nullptr || json->out == nullptr) return;
  JsonRecord r;
  r.input = text;
  r.checks_before = checks;
  r.stream = open_memstream(&r.text, &r.size);
  // For a nested statement this is the enclosing statement's channel, so ending in reverse order
  // leads back to the outermost one.
  r.saved_primary = channel_primary;
  if (r.stream != nullptr) channel_primary = r.stream;
  json->records.push_back(std::move(r));
}

void json_statement_ends(JsonLines* json, const CheckCounts& checks, StatementOutcome outcome,
                         std::int32_t entry, TermCommandKind command) {
  if (json == nullptr || json->records.empty()) return;
  JsonRecord r = std::move(json->records.back());
  json->records.pop_back();
  channel_primary = r.saved_primary;
  std::string message;
  if (r.stream != nullptr) {
    std::fclose(r.stream);
    message.assign(r.text, r.size);
    std::free(r.text);
  }
  const char* kind = kind_of(r.input, outcome, command);
  nlohmann::json object;
  object["input"] = trimmed(r.input);
  object["kind"] = kind;
  // Entry numbers start at 1 and run up to the table's count; anything outside that range gets a
  // null name.
  if (outcome == StatementOutcome::kEvaluate && entry >= 1 && entry <= functtable.count) {
    object["name"] = entry_at(&functtable, EntryNumber{entry}).name;
  } else {
    object["name"] = nullptr;
  }
  object["normal_form"] = r.reduced ? nlohmann::json(r.normal_form) : nlohmann::json(nullptr);
  if (r.reduced || !r.stopped.empty()) {
    object["beta"] = r.counts.beta;
    object["steps"] = r.counts.steps;
    object["seconds"] = r.counts.seconds;
  } else {
    object["beta"] = object["steps"] = object["seconds"] = nullptr;
  }
  object["outcome"] = outcome_of(r, checks, outcome, kind);
  object["message"] = trimmed(message);
  write_object(*json, object);
}

void json_reduced(JsonLines* json, const Image& normal_form, const ReductionCounts& counts) {
  if (json == nullptr || json->records.empty()) return;
  JsonRecord& r = json->records.back();
  r.normal_form =
      channel_text([&] { write_exp(image_root(&normal_form), &constrtable, &functtable, 0); });
  r.counts = counts;
  r.reduced = true;
}

void json_stopped(JsonLines* json, const std::string& why) {
  if (json == nullptr || json->records.empty()) return;
  // An empty string means "not stopped" to the code that ends the statement, so a stop without a
  // reason still needs some text.
  json->records.back().stopped = why.empty() ? "stopped" : why;
}

void json_link(JsonLines* json, const std::string& place, char claim, const std::string& term,
               bool held, const std::string& why) {
  if (json == nullptr || json->out == nullptr) return;
  nlohmann::json object;
  // A claim of 'b' with the term "x" gives "=b> x". The link is written at once, without touching
  // the open records, so it precedes the object of the statement still running.
  object["input"] = std::string("=") + claim + "> " + term;
  object["kind"] = "link";
  object["name"] = nullptr;
  object["place"] = place;
  object["claim"] = std::string("=") + claim + ">";
  object["normal_form"] = nullptr;
  object["beta"] = object["steps"] = object["seconds"] = nullptr;
  object["outcome"] = held ? "held" : "did not hold";
  object["message"] = why;
  write_object(*json, object);
}

}  // namespace mivo
