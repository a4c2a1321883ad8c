#pragma once
// Completion of the word before the cursor at the console: a command after "@" at the start
// of a statement, a file name as the first word after "@fread" or "@flist", and otherwise a
// defined name, a constructor or an algebra. It only reads the tables.

#include <string>
#include <string_view>
#include <vector>

namespace mivo {

struct Completion {
  std::string word;                  // the word being completed, as typed
  std::vector<std::string> choices;  // the candidates that start with it: sorted, unique
};

// typed: the statement typed so far, up to the cursor.
Completion complete_word(std::string_view typed);

// The longest text every choice starts with (empty for no choices).
std::string common_prefix(const std::vector<std::string>& choices);

}  // namespace mivo
