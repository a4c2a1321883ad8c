#include "output/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mivo {
namespace {

TEST(TerminalTextTest, ControlCharactersAreSpelledVisibly) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text; (x . y)", "plain text; (x . y)"},
      {"two\n\tlines", "two\n\tlines"},            // newline and tab stay
      {"\x1b]0;title\a", "^[]0;title^G"},          // sets the window title
      {"\033[2J\033c", "^[[2J^[c"},                // clears, resets
      {"over\rwrite\b", "over^Mwrite^H"},          // carriage return, backspace
      {std::string("\x01\x1f\x7f", 3), "^A^_^?"},  // the ends of the range, delete
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\302\23331m", "M-^[31m"},            // the C1 CSI, in UTF-8
      {"\xc2\xa0\xc2\x80", "\xc2\xa0M-^@"},  // no-break space stays; U+0080
      {"\2332J \205", "M-^[2J M-^E"},        // C1 as single bytes
      {"\xe9t\xe9 \xff", "\xe9t\xe9 \xff"},  // Latin-1 letters stay
      {"\xc2", "\xc2"},                      // a cut character stays,
      {"\xe2\x82", "\xe2M-^B"},              // but not a byte of it that a terminal may take for C1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_controls(c.text.data(), c.text.size()), c.shown) << c.text;
  }
}

// The writer's quick test lets text past without the copy: no text that the visible form
// changes may pass it. Every text of one or two bytes, and each of them after a lead byte.
TEST(TerminalTextTest, TheQuickTestPassesNoTextTheVisibleFormChanges) {
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      for (const char* lead : {"", "\xe2", "\xf0\x9f"}) {
        std::string text = lead;
        text.push_back(static_cast<char>(a));
        if (b >= 0) text.push_back(static_cast<char>(b));
        if (visible_controls(text.data(), text.size()) != text) {
          ASSERT_TRUE(may_hold_controls(text.data(), text.size())) << a << " " << b << " " << lead;
        }
      }
    }
  }
  EXPECT_FALSE(may_hold_controls("plain (x . y)\n\t\xc3\xa9", 17));
}

}  // namespace
}  // namespace mivo
