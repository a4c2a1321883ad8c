// Which candidates Tab offers for the statement typed so far.

#include "toplevel/completion.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toplevel/session_test_support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using Choices = std::vector<std::string>;

// Gives each test a session with a few definitions and a temporary directory of known files as the
// working directory, since file words without a leading slash are looked up relative to it.
class CompletionTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    for (const char* text : {"twice := lmb: f x . f (f x);", "two := 2;", "@env;",
                             "Tree := { leaf : 0, node : 2 };", "@lambda;"}) {
      run(text);
    }
    std::string pattern = (fs::temp_directory_path() / "mivo_completion_XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable string, which afterwards holds
    // the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "lib");
    for (const char* file : {"lib/church.l", "lib/lists.l", "library.l", ".hidden.l"}) {
      std::ofstream(dir_ / file) << "\n";
    }
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    // Leaves the directory before it is deleted, so the process does not stay in a removed one.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
    SessionTest::TearDown();
  }

  fs::path dir_;
  fs::path old_dir_;
};

TEST_F(CompletionTest, OffersWhatTheWordBeforeTheCursorCanBecome) {
  struct Case {
    const char* typed;
    const char* word;
    Choices choices;
  };
  // The cases cover each source of candidates and the borders between them. Matching respects
  // case, so "tr" offers "true" but not "Tree". Only the word right after a file command names a
  // file: in "@flist out.l tw" the third word is completed from the tables again.
  const Case cases[] = {
      {"@l", "@l", {"@lambda", "@limit", "@list"}},
      {"@quit; @q", "@q", {"@quit"}},
      {"tw", "tw", {"twice", "two"}},
      {"x := f (twi", "twi", {"twice"}},
      {"[nod", "nod", {"node"}},
      {"@list Tr", "Tr", {"Tree"}},
      {"tr", "tr", {"true"}},
      {"@fread lib", "lib", {"lib/", "library.l"}},
      {"@fread lib/", "lib/", {"lib/church.l", "lib/lists.l"}},
      {"@flist lib/l", "lib/l", {"lib/lists.l"}},
      {"@fread .h", ".h", {".hidden.l"}},
      {"@flist out.l tw", "tw", {"twice", "two"}},
      {"@l tw", "tw", {"twice", "two"}},
      {"@fread nothing", "nothing", {}},
      {"nothing_like_it", "nothing_like_it", {}},
  };
  // The typed text is added to each message to show which case failed.
  for (const Case& c : cases) {
    Completion found = complete_word(c.typed);
    EXPECT_EQ(found.word, c.word) << c.typed;
    EXPECT_EQ(found.choices, c.choices) << c.typed;
  }
}

TEST(CommonPrefixTest, IsWhatEveryChoiceStartsWith) {
  EXPECT_EQ(common_prefix({}), "");
  EXPECT_EQ(common_prefix({"@flist", "@fread"}), "@f");
  EXPECT_EQ(common_prefix({"two", "twice"}), "tw");
  // The two differ at the fourth character, "/" against "r", so the prefix ends before the slash.
  EXPECT_EQ(common_prefix({"lib/", "library.l"}), "lib");
  EXPECT_EQ(common_prefix({"same"}), "same");
}

}  // namespace
}  // namespace mivo
