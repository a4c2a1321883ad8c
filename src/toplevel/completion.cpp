/*
 * Finds what could complete the word before the cursor. complete_word cuts the unfinished
 * statement into words, and the position of the current word decides the source: directory
 * entries, command words or the names in the three tables. The helpers append their matches to one
 * shared list, which is sorted and stripped of duplicates before it is returned. common_prefix
 * then works on such a list alone.
 */
#include "toplevel/completion.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "statements/commands.hpp"
#include "tables/tables.hpp"

namespace mivo {

namespace {

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kNameStops = " \t\n\r\"()[|],;{}:";  // the lexer's separators

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps the count, so a text shorter than the prefix compares unequal instead of
  // throwing.
  return text.substr(0, prefix.size()) == prefix;
}

// The words of the statement being typed: the text after the last ";" or ",", cut at blanks.
std::vector<std::string_view> statement_words(std::string_view typed) {
  std::size_t start = typed.find_last_of(";,");
  std::string_view rest = start == std::string_view::npos ? typed : typed.substr(start + 1);
  std::vector<std::string_view> words;
  for (;;) {
    std::size_t begin = rest.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) break;
    std::size_t end = rest.find_first_of(kBlanks, begin);
    words.push_back(rest.substr(begin, end - begin));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
  }
  return words;
}

void add_commands(std::string_view word, std::vector<std::string>* choices) {
  for (const Command& command : command_table()) {
    if (starts_with(command.word, word)) choices->emplace_back(command.word);
  }
}

template <typename Table>
void add_names(const Table& table, std::string_view word, std::vector<std::string>* choices) {
  for (std::int32_t i = 0; i < table.count; ++i) {
    const char* name = table.entries[i].name;
    // An entry may have no name; a null must not reach starts_with, which would build a
    // string_view from it.
    if (name != nullptr && starts_with(name, word)) choices->emplace_back(name);
  }
}

// The entries of the directory that word names (up to its last "/") that start with the
// rest of it; a directory is offered with its "/", hidden entries only for a word naming them.
void add_files(std::string_view word, std::vector<std::string>* choices) {
  namespace fs = std::filesystem;
  std::size_t slash = word.rfind('/');
  std::string dir = slash == std::string_view::npos ? "" : std::string(word.substr(0, slash + 1));
  std::string_view stem = slash == std::string_view::npos ? word : word.substr(slash + 1);
  std::error_code error;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), error);
  // A directory that can't be opened gives no choices, and an error on the way ends the loop with
  // those found so far.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!starts_with(name, stem) || (name[0] == '.' && !starts_with(stem, "."))) continue;
    std::error_code kind_error;
    bool directory = it->is_directory(kind_error);
    // The typed directory is put back so that the choice still starts with the whole word:
    // "src/to" can give "src/toplevel/".
    choices->push_back(dir + name + (directory ? "/" : ""));
  }
}

}  // namespace

Completion complete_word(std::string_view typed) {
  Completion result;
  std::vector<std::string_view> words = statement_words(typed);
  bool fresh_word = typed.empty() || kBlanks.find(typed.back()) != std::string_view::npos ||
                    typed.back() == ';' || typed.back() == ',';
  // After a blank or separator a new, empty word begins: "@fread " gives index 1 and "", "@fread
  // de" gives index 1 and "de". Otherwise typed ends inside a word, so words is not empty and the
  // subtraction can't wrap.
  std::size_t index = fresh_word ? words.size() : words.size() - 1;
  std::string_view word = fresh_word ? std::string_view() : words.back();
  const Command* command = index == 1 ? find_command(words[0]) : nullptr;
  if (command != nullptr && command->argument == CommandArgument::kFile) {
    add_files(word, &result.choices);
  } else if (index == 0 && starts_with(word, "@")) {
    add_commands(word, &result.choices);
  } else {
    // Words were cut at blanks only, so "(fo" is reduced to "fo" here; result.word gets this
    // shorter form.
    std::size_t cut = word.find_last_of(kNameStops);
    if (cut != std::string_view::npos) word = word.substr(cut + 1);
    add_names(functtable, word, &result.choices);
    add_names(constrtable, word, &result.choices);
    add_names(algebratable, word, &result.choices);
  }
  result.word = std::string(word);
  std::sort(result.choices.begin(), result.choices.end());
  // unique drops only adjacent duplicates, hence the sort first.
  result.choices.erase(std::unique(result.choices.begin(), result.choices.end()),
                       result.choices.end());
  return result;
}

std::string common_prefix(const std::vector<std::string>& choices) {
  if (choices.empty()) return {};
  std::string prefix = choices.front();
  for (const std::string& choice : choices) {
    std::size_t n = 0;
    while (n < prefix.size() && n < choice.size() && prefix[n] == choice[n]) ++n;
    // The prefix only ever shrinks: "@flist" and "@fread" leave "@f".
    prefix.resize(n);
  }
  return prefix;
}

}  // namespace mivo
