// The command table: every row well formed, and a word found only as it is spelled.

#include "statements/commands.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace mivo {
namespace {

// A new row must keep these: the dispatcher and completion find a command by its word, and
// "@help" prints the usage in a column of 28 and the details as whole lines.
TEST(CommandTableTest, EveryRowIsWellFormed) {
  std::set<std::string_view> words;
  for (const Command& command : command_table()) {
    std::string_view word = command.word;
    SCOPED_TRACE(std::string(word));
    EXPECT_GE(word.size(), 2u);
    EXPECT_EQ(word.front(), '@');
    EXPECT_TRUE(words.insert(word).second) << "the word is in two rows";
    EXPECT_NE(command.run, nullptr);
    std::string_view usage = command.usage;
    EXPECT_EQ(usage.substr(0, word.size()), word);
    EXPECT_EQ(usage.back(), ';');
    EXPECT_LE(usage.size(), 28u);
    EXPECT_FALSE(std::string_view(command.summary).empty());
    std::string_view details = command.details;
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back(), '\n');
  }
}

TEST(CommandTableTest, FindsAWordOnlyAsItIsSpelled) {
  for (const Command& command : command_table()) {
    EXPECT_EQ(find_command(command.word), &command) << command.word;
  }
  for (const char* word : {"@lis", "@lists", "list", "@LIST", "@", ""}) {
    EXPECT_EQ(find_command(word), nullptr) << word;
  }
}

}  // namespace
}  // namespace mivo
