// The command line: what each option sets, and the command lines that are refused.

#include "toplevel/options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mivo {
namespace {

// What one call of parse_options gave; code is empty when the command line was accepted.
struct Parsed {
  std::optional<int> code;
  Options options;
  std::string error;  // the first line written to standard error
};

// args must outlive the result: the options point into it.
Parsed parse(std::vector<std::string>& args) {
  // parse_options starts at index 1, so the program name only fills the first place. It goes by
  // argc, so no closing null pointer is needed.
  std::vector<char*> argv{const_cast<char*>("mivo")};
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  // Descriptor 2 itself is redirected, as the parser writes to stderr directly; this copy is what
  // brings the real one back.
  int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  p.code = parse_options(static_cast<int>(argv.size()), argv.data(), &p.options);
  // Must come before descriptor 2 is restored, or text still buffered would miss the capture.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The redirected descriptor shares its file offset with capture, which therefore stands after
  // the text just written.
  std::rewind(capture);
  // Stays empty when nothing was printed. After an error only the message is read, not the usage
  // text below it.
  char line[256] = "";
  if (std::fgets(line, sizeof line, capture) != nullptr) p.error = line;
  std::fclose(capture);
  return p;
}

TEST(OptionsTest, EachOptionSetsItsField) {
  // The second -e takes "-y" as its statement, and after "--" both "-q" and "--bogus" are files.
  std::vector<std::string> args{
      "-q", "a.l",     "--no-log", "--strict", "--max-steps", "500", "--timeout=2.5",
      "-e", "x := 1;", "-e",       "-y",       "--",          "-q",  "--bogus"};
  Parsed p = parse(args);
  EXPECT_EQ(p.code, std::nullopt) << p.error;
  EXPECT_TRUE(p.options.quiet);
  EXPECT_FALSE(p.options.log);
  EXPECT_TRUE(p.options.strict);
  EXPECT_EQ(p.options.max_steps, 500);
  EXPECT_EQ(p.options.timeout, 2.5);
  using Texts = std::vector<std::string>;
  // Copied into strings so that the texts are compared and not the pointers.
  EXPECT_EQ(Texts(p.options.statements.begin(), p.options.statements.end()),
            (Texts{"x := 1;", "-y"}));
  EXPECT_EQ(Texts(p.options.files.begin(), p.options.files.end()), (Texts{"a.l", "-q", "--bogus"}));

  std::vector<std::string> few{"-", "--quiet"};
  Parsed defaults = parse(few);
  EXPECT_TRUE(defaults.options.log);
  EXPECT_FALSE(defaults.options.strict);
  EXPECT_EQ(defaults.options.max_steps, 0);
  EXPECT_EQ(defaults.options.timeout, 0);
  EXPECT_EQ(Texts(defaults.options.files.begin(), defaults.options.files.end()),
            (Texts{"-"}));  // "-" alone is a file name
}

TEST(OptionsTest, AWrongCommandLineIsRefusedWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // A value given after "=" shows up in the message, one given as a separate argument does not.
  const Case cases[] = {
      {{"-h"}, "mivo: unknown option `-h'\n"},
      {{"a.l", "--bogus"}, "mivo: unknown option `--bogus'\n"},
      {{"--strictt"}, "mivo: unknown option `--strictt': did you mean --strict?\n"},
      {{"--max-step=9"}, "mivo: unknown option `--max-step=9': did you mean --max-steps?\n"},
      {{"--time"}, "mivo: unknown option `--time'\n"},  // too far from --timeout
      {{"--max-steps"}, "mivo: a value is needed after `--max-steps'\n"},
      {{"-e"}, "mivo: a value is needed after `-e'\n"},
      {{"--max-steps", "many"}, "mivo: invalid value for `--max-steps'\n"},
      {{"--max-steps", "-3"}, "mivo: invalid value for `--max-steps'\n"},
      {{"--max-steps", "99999999999999999999"}, "mivo: invalid value for `--max-steps'\n"},
      {{"--timeout", "-1"}, "mivo: invalid value for `--timeout'\n"},
      {{"--timeout=inf"}, "mivo: invalid value for `--timeout=inf'\n"},
      {{"--quiet=yes"}, "mivo: no value is taken by `--quiet=yes'\n"},
  };
  // Copied because parse needs arguments it can point into without const.
  for (Case c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.code, 2) << c.args[0];
    EXPECT_EQ(p.error, c.error) << c.args[0];
  }
}

}  // namespace
}  // namespace mivo
