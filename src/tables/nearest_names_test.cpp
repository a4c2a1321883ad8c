#include "tables/nearest_names.hpp"

#include <gtest/gtest.h>

namespace mivo {
namespace {

TEST(NearestNamesTest, OffersOnlyTheNearestOfTheCloseNames) {
  const std::vector<std::string_view> known = {"length", "lenght2", "list", "last",
                                               "map",    "append",  "@list"};
  struct Case {
    const char* word;
    std::vector<std::string> expected;
  } cases[] = {
      {"lenght", {"length", "lenght2"}},  // a swap is one edit, and so is an extra letter
      {"lengthh", {"length"}},            // only the nearest: lenght2 is two edits away
      {"lst", {"list", "last"}},          // one deletion each; the candidates' order breaks ties
      {"mapp", {"map"}},
      {"map", {}},      // the word itself is not offered
      {"xyz", {}},      // nothing close
      {"ap", {"map"}},  // short words: one edit at most
      {"a", {}},        // never a name as far as the word is long
      {"appendix", {"append"}},
      {"@lis", {"@list"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_names(c.word, known), c.expected) << c.word;
  }
}

TEST(NearestNamesTest, TheHintReadsAsOneParenthesis) {
  EXPECT_EQ(did_you_mean({}), "");
  EXPECT_EQ(did_you_mean({"length"}), "did you mean length?");
  EXPECT_EQ(did_you_mean({"list", "last", "lost"}), "did you mean list, last or lost?");
}

TEST(NearestNamesTest, HintLinesNameTheWordOnlyWhenThereAreSeveral) {
  const std::vector<std::string_view> known = {"length", "map"};
  EXPECT_EQ(hint_lines({"lenght"}, known), "\t(did you mean length?)\n");
  EXPECT_EQ(hint_lines({"lenght", "zzz", "mapp"}, known),
            "\t(lenght: did you mean length?)\n\t(mapp: did you mean map?)\n");
  EXPECT_EQ(hint_lines({"zzz"}, known), "");
}

TEST(NearestNamesTest, AtMostTheNumberAsked) {
  const std::vector<std::string_view> known = {"aa", "ab", "ac", "ad"};
  EXPECT_EQ(nearest_names("a", known, 3).size(), 0u);
  EXPECT_EQ(nearest_names("ae", known, 2), (std::vector<std::string>{"aa", "ab"}));
  EXPECT_EQ(nearest_names("ae", known), (std::vector<std::string>{"aa", "ab", "ac"}));
}

}  // namespace
}  // namespace mivo
