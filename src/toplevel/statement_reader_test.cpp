/*
 * Checks how statement texts are cut from an input, using streams that live in memory. Tables of
 * inputs go through a reader in file mode until it returns something other than a statement, and
 * the texts, line numbers and leftover are compared with the expected ones. Streams with their own
 * read callbacks stand in for what a plain buffer cannot do: fail midway, or deliver more than
 * memory can hold. The memory case runs in a child process, because it lowers the address space
 * limit of the process it runs in.
 */
#include "toplevel/statement_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toplevel/memory_limit.hpp"

namespace mivo {
namespace {

struct Cut {
  std::string text;
  // The 1-based line of the first character that is not a blank, so leading empty lines count
  // towards it: "\n\na :=" gives 3.
  long line;
};

// Every statement of input as the reader cuts it, and what was left at the end of input.
std::vector<Cut> cut(const std::string& input, std::string* left) {
  // The size is passed explicitly, so a NUL inside the input reaches the reader instead of ending
  // it. Mode "r" never writes, which makes the const_cast harmless.
  std::FILE* file = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  EXPECT_NE(file, nullptr);
  std::vector<Cut> cuts;
  {
    // The reader borrows the file and does not close it; the block ends the reader's life before
    // fclose.
    StatementReader reader(Input{file, false});
    while (reader.read() == ReadResult::kStatement) {
      // The text has to be copied, since the next read() clears and refills the same buffer.
      cuts.push_back(
          {std::string(reader.text(), reader.length()), static_cast<long>(reader.first_line())});
    }
    *left = reader.text();
  }
  std::fclose(file);
  return cuts;
}

TEST(StatementReaderTest, CutsStatementsAtTheirSemicolon) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<Cut> statements;
    const char* left;
  };
  const Case cases[] = {
      {"one per line", "a := 1;\nb := 2;\n", {{"a := 1;\n", 1}, {"b := 2;\n", 2}}, ""},
      {"several on a line",
       "a := 1; b := 2;c := 3;\n",
       {{"a := 1;\n", 1}, {"b := 2;\n", 1}, {"c := 3;\n", 1}},
       ""},
      {"over lines", "\n\na :=\n  1;  \t\n", {{"\n\na :=\n  1;  \t\n", 3}}, ""},
      {"second one over lines", "a := 1; b :=\n2;\n", {{"a := 1;\n", 1}, {"b :=\n2;\n", 1}}, ""},
      {"string holding a semicolon",
       "s := \"x; y\"; t := 1;\n",
       {{"s := \"x; y\";\n", 1}, {"t := 1;\n", 1}},
       ""},
      {"doubled quote inside a string",
       "s := \"a\"\";\"; t := \"\";\n",
       {{"s := \"a\"\";\";\n", 1}, {"t := \"\";\n", 1}},
       ""},
      {"string over lines",
       "s := \"one;\ntwo;\";\nt := 1;\n",
       {{"s := \"one;\ntwo;\";\n", 1}, {"t := 1;\n", 3}},
       ""},
      {"comment ends at its semicolon, with its line",
       "// it's \"x; y := 1;\nz := 2;\n",
       {{"// it's \"x; y := 1;\n", 1}, {"z := 2;\n", 2}},
       ""},
      {"comment over lines",
       "  // a\n// b; c\nd := 1;\n",
       {{"  // a\n// b; c\n", 1}, {"d := 1;\n", 3}},
       ""},
      {"trailing comment stays with its statement",
       "@warn; // on \"; or off\n@quit;\n",
       {{"@warn; // on \"; or off\n", 1}, {"@quit;\n", 2}},
       ""},
      {"a slash alone is no comment", "/ x; y;\n", {{"/ x;\n", 1}, {"y;\n", 1}}, ""},
      {"quote after a slash", "/\"a;\";\n", {{"/\"a;\";\n", 1}}, ""},
      {"NUL reads as a blank", std::string("a\0:= 1;\n", 8), {{"a := 1;\n", 1}}, ""},
      {"no newline at the end", "a := 1; b := 2;", {{"a := 1;\n", 1}, {"b := 2;", 1}}, ""},
      {"open string at the end", "a := 1; s := \"x;\ny;\n", {{"a := 1;\n", 1}}, "s := \"x;\ny;\n"},
      {"text after the last statement", "a := 1;\n b", {{"a := 1;\n", 1}}, " b"},
  };
  for (const Case& c : cases) {
    std::string left;
    std::vector<Cut> got = cut(c.input, &left);
    // Must stop the test on a mismatch, as the loop below indexes the expected statements by the
    // position in got.
    ASSERT_EQ(got.size(), c.statements.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.statements[i].text) << c.what << " #" << i;
      EXPECT_EQ(got[i].line, c.statements[i].line) << c.what << " #" << i;
    }
    EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST(StatementReaderTest, PendingTextIsTheNextStatementOnTheSameLine) {
  std::string input = "a := 1; b := \"x;\" ; c := 3;\nd := 4;\n";
  std::FILE* file = fmemopen(input.data(), input.size(), "r");
  ASSERT_NE(file, nullptr);
  {
    StatementReader reader(Input{file, false});
    // Nothing is held before the first read, so pending() is an empty text.
    EXPECT_EQ(reader.pending_length(), 0u);
    ASSERT_EQ(reader.read(), ReadResult::kStatement);
    // The blank after the first \";\" is already skipped, and the \";\" inside the string does not
    // end the pending text.
    EXPECT_EQ(std::string(reader.pending(), reader.pending_length()), "b := \"x;\" ;");
    ASSERT_EQ(reader.read(), ReadResult::kStatement);
    EXPECT_EQ(std::string(reader.pending(), reader.pending_length()), "c := 3;");
    ASSERT_EQ(reader.read(), ReadResult::kStatement);
    // Text on the next line does not count as pending: "d := 4;" is still in the input.
    EXPECT_EQ(reader.pending_length(), 0u);
  }
  std::fclose(file);
}

// At the end of the input the reader tells where a string still open there began, from
// the input's lines or from the rest of a line read with an earlier statement.
TEST(StatementReaderTest, TheEndNamesTheLineOfAStringLeftOpen) {
  struct Case {
    std::string input;
    long open_line;
  };
  const Case cases[] = {
      {"a := 1;\nb := 2;\n", 0},
      {"a := 1;\nb := 2", 0},                    // no ";", but no string either
      {"a := \"x;\n\ny;\n", 1},                  // the string's own line
      {"a := 1;\nb := +\n 1\n  \"x\n\n", 4},     // not the statement's first line
      {"a := 1;\nc := 2; b := \"x\n\ny;\n", 2},  // after a statement on its line
      {"s := \"a\"\"b\n", 1},                    // a doubled quote reopens it
      {"s := \"a\" \"b\";\n t := \"\n", 2},
  };
  for (const Case& c : cases) {
    std::FILE* file = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
    ASSERT_NE(file, nullptr);
    {
      StatementReader reader(Input{file, false});
      ReadResult read;
      while ((read = reader.read()) == ReadResult::kStatement) {
      }
      // The loop also ends on kTooLong or kInterrupted; open_string_line() is meaningful only
      // after kEnd.
      EXPECT_EQ(read, ReadResult::kEnd) << c.input;
      EXPECT_EQ(reader.open_string_line(), c.open_line) << c.input;
      EXPECT_EQ(reader.read_error(), 0) << c.input;
    }
    std::fclose(file);
  }
}

// A read that fails is told from the end of the input, with its errno.
ssize_t fail_after_a_statement(void* cookie, char* out, std::size_t size) {
  auto* calls = static_cast<int*>(cookie);
  // Fails on each call after the first, because the reader meets the end twice: while fetching the
  // rest of the line after \";\", and again after "b :=". Both times it takes the error from
  // errno.
  if ((*calls)++ > 0) {
    errno = EIO;
    return -1;
  }
  const char text[] = "a := 1; b :=";
  std::size_t n = std::min(size, sizeof text - 1);
  std::memcpy(out, text, n);
  return static_cast<ssize_t>(n);
}

TEST(StatementReaderTest, AFailedReadIsNotTheEndOfTheInput) {
  int calls = 0;
  cookie_io_functions_t io{fail_after_a_statement, nullptr, nullptr, nullptr};
  std::FILE* file = fopencookie(&calls, "r", io);
  ASSERT_NE(file, nullptr);
  {
    StatementReader reader(Input{file, false});
    // The failure already happens inside this call, yet the complete statement is still delivered.
    ASSERT_EQ(reader.read(), ReadResult::kStatement);
    EXPECT_EQ(reader.read(), ReadResult::kEnd);
    EXPECT_EQ(reader.read_error(), EIO);
    EXPECT_STREQ(reader.text(), "b :=");
  }
  std::fclose(file);
}

// An endless stream of "a", ended after `limit` bytes by "; ok;\n".
struct Flood {
  std::size_t sent = 0;
  std::size_t limit = 0;
};

ssize_t flood_read(void* cookie, char* out, std::size_t size) {
  auto* flood = static_cast<Flood*>(cookie);
  const char tail[] = "; ok;\n";
  // sizeof counts the NUL, so the tail adds 6 bytes; once they are sent the function returns 0,
  // which is the end of the input.
  std::size_t total = flood->limit + sizeof tail - 1;
  std::size_t n = 0;
  for (; n < size && flood->sent < total; ++n, ++flood->sent) {
    out[n] = flood->sent < flood->limit ? 'a' : tail[flood->sent - flood->limit];
  }
  return static_cast<ssize_t>(n);
}

// Reads a statement of 192 MiB with 96 MiB of address space to spare: 0 when it is skipped,
// its memory is given back and the statement after it is read.
[[maybe_unused]] int read_past_memory_limit() {  // unused under the sanitizers
  // The bound is relative to what the process uses already. Exit code 3 means the setup failed, 4
  // that the reader did not behave as expected.
  if (!limit_address_space(address_space_in_use() + (std::uint64_t{96} << 20))) return 3;
  Flood flood{0, std::size_t{192} << 20};
  cookie_io_functions_t io{flood_read, nullptr, nullptr, nullptr};
  std::FILE* file = fopencookie(&flood, "r", io);
  if (file == nullptr) return 3;
  StatementReader reader(Input{file, false});
  // The buffer doubles from 256 bytes, so it would have to reach 128 MiB to go on, more than the
  // 96 to spare. The reader then frees it and reads on to the \";\".
  bool skipped = reader.read() == ReadResult::kTooLong;
  bool next = reader.read() == ReadResult::kStatement && std::strcmp(reader.text(), "ok;\n") == 0;
  // Shows that the buffer was given back: 64 MiB still held would leave at most 32 of the 96, too
  // little for these 48.
  void* room = std::malloc(std::size_t{48} << 20);
  return skipped && next && room != nullptr ? 0 : 4;
}

TEST(StatementReaderDeathTest, AStatementPastTheMemoryLimitIsSkipped) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  // The child process takes the lowered limit with it when it exits, so later tests are not
  // affected.
  EXPECT_EXIT(std::exit(read_past_memory_limit()), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace mivo
