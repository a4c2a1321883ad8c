// Listings read back: a session defines, "@flist" writes a listing, a fresh run of the real
// program reads that file and writes the same listing again, and the two files are identical.
// Each case also names lines the first listing must hold, so that a form that is lost the same
// way twice (a real cut to fewer digits, say) is still caught.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

void write_text(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the whole text is written before
  // a command opens the file.
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the program in dir with the given arguments and standard input; returns its output.
std::string run_mivo(const fs::path& dir, const std::string& args, const std::string& input) {
  write_text(dir / "stdin.txt", input);
  // The cd makes relative names such as a.l in the arguments and statements land in dir.
  // MIVO_BINARY has to be a string literal, since it is joined to its neighbours. 2>&1 comes after
  // the redirection to stdout.txt, so error messages reach the same file and the caller can search
  // them.
  std::string command =
      "cd '" + dir.string() + "' && '" MIVO_BINARY "' " + args + " < stdin.txt > stdout.txt 2>&1";
  // The function returns a value, so a fatal ASSERT cannot be used here; after a failed run the
  // output is still returned.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(dir / "stdout.txt");
}

struct RoundTrip {
  const char* what;
  // "@flist" is appended straight after this text, so its last statement must be complete, with
  // its semicolon. It may end in either mode.
  std::string session;             // statements typed in the first run
  std::string names;               // the names after "@flist FILE", in both runs
  // Written in the listing's form, not as typed: bound variables become x0, x1 and so on. An entry
  // may span several lines, which also pins their order.
  std::vector<std::string> holds;  // lines the first listing must hold (or their start)
};

// A Church numeral's body f (f (... x)), n applications deep.
std::string church_body(int n) {
  std::string text;
  // For n = 2 this gives "f (f (", then x and two closing brackets: "f (f (x))". Each level costs
  // four characters, so n = 100000 makes 400001, well over 256 KiB (262144).
  for (int i = 0; i < n; ++i) text += "f (";
  text += "x";
  text.append(static_cast<std::size_t>(n), ')');
  return text;
}

// A thousand lambda terms and a thousand functions by cases over them.
std::string library() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "n" + std::to_string(i) + " := " + std::to_string(i) + ";\n";
  }
  text += "@env;\n";
  // Function i has one rule, as in "f7 zero := n7;". The terms were entered first, so none of
  // these bodies is a forward reference.
  for (int i = 0; i < 1000; ++i) {
    text += "f" + std::to_string(i) + " zero := n" + std::to_string(i) + ";\n";
  }
  return text + "@lambda;\n";
}

// The table is built on the first call and lives until the program ends. The suite registration
// below calls this during static initialisation, which a static inside a function allows whatever
// the order of other globals.
const std::vector<RoundTrip>& cases() {
  static const std::vector<RoundTrip> table = {
      {"reals keep every digit",
       "r := 0.1;\ns := + 0.1 0.2;\nt := * 1e300 10.0;\nu := -2.5e-8;\nw := 100.0;\n"
       "m := - 0.0 0.0;\n",
       "",
       {"s := 0.30000000000000004;", "t := 1e+301;", "u := -2.5e-08;", "w := 100.0;"}},
      {"infinities and NaN as the divisions that compute them",
       "big := * 1e300 1e300;\nsmall := - 0.0 big;\nnan := / 0.0 0.0;\n"
       "f := lmb: x . x (/ 1.0 0.0) (/ 0.0 0.0);\n",
       "",
       {"big := / 1.0 0.0;", "small := / -1.0 0.0;", "nan := / 0.0 0.0;",
        "f := lmb: x0 . x0 (/ 1.0 0.0) (/ 0.0 0.0);"}},
      {"the operator <> as typed", "ne := lmb: x . <> x 1;\n", "", {"ne := lmb: x0 . <> x0 1;"}},
      {"strings with quotes", "s := \"say \"\"hi\"\"\";\n", "", {"s := \"say \"\"hi\"\"\";"}},
      {"strings holding ; and line breaks, and one holding a command",
       "s := \"a;b\";\nt := \"two\nlines\";\nv := \"; @flist victim.txt;\";\n",
       "",
       {"s := \"a;b\";", "t := \"two\nlines\";", "v := \"; @flist victim.txt;\";"}},
      {"typed work: prototypes, typed cases and typed terms",
       "@env;\n#DEF: len list (int) : int;\nlen (cons x xs) :# + 1 (len xs);\nlen nil :# 0;\n"
       "#DEF: pick boolean int : int;\npick true n := n;\n@lambda;\nt :# + 1 2;\n"
       "u :# len [1, 2];\nv := 3;\n",
       "",
       {"#DEF: len list (int) : int;", "len ( cons x0 x1 ) :# + 1 (len x1);", "len nil :# 0;",
        "#DEF: pick boolean int : int;", "pick true x0 := x0;", "t :# 3;", "u :# 2;", "v := 3;"}},
      {"cases that predate their function's prototype come before it",
       "@env;\nf : List;\nf nil := 0;\n#DEF: f int : int;\nf zero :# 1;\nf (succ n) := n;\n",
       "",
       {"f nil := 0;\n#DEF: f int : int;\nf zero :# 1;"}},
      {"a named listing switches modes and has no header lines",
       "@env;\nColor := { red : 0, green : 0 };\nsw red := green;\nsw green := red;\n@lambda;\n"
       "sq := lmb: x . * x x;\nother := 1;\n",
       "sq sw Color",
       {"@lambda;", "sq := lmb: x0 . * x0 x0;", "@env;", "sw red := green;",
        " Color := { red : 0 , green : 0 }; ", "other := 1;"}},
      {"forward references",
       "a := lmb: x . b x;\nb := lmb: y . y;\nlater := never;\n",
       "",
       {"a := lmb: x0 . b x0;", "later := never;"}},
      {"a term nested far deeper than native recursion could read",
       "n := lmb: f x . " + church_body(40000) + ";\n",
       "",
       {"n := lmb: x0 x1 . x0 (x0 (x0 (x0 (x0 (x0"}},
      {"a numeral of 10^5, a statement longer than 256 KiB",
       "n := lmb: f x . " + church_body(100000) + ";\n",
       "",
       {"n := lmb: x0 x1 . x0 (x0 (x0 (x0 (x0 (x0"}},
      {"mutually recursive typed functions: every prototype before the typed cases",
       "@env;\n#DEF: ev int : boolean;\n#DEF: od int : boolean;\nev zero :# true;\n"
       "ev (succ n) :# od n;\nod zero :# false;\nod (succ n) :# ev n;\n",
       "",
       {"#DEF: od int : boolean;\nev ( succ x0 ) :# od x0;"}},
      {"typed terms whose normal forms do not show their types keep them",
       "@env;\n#DEF: one int : list (int);\none zero :# [0];\none (succ n) :# [n];\n"
       "#DEF: k int : int;\nk zero := lmb: x . x;\nk (succ n) := foo;\n@lambda;\n"
       "u :# one 0;\np :# k 0;\nq :# k 1;\nr :# + 1 2;\nc :# 5;\n"
       "@env;\n#DEF: g int : int;\ng zero :# c;\n@lambda;\n",
       "",
       {"#DEF: u : list (int);", "#DEF: p : int;", "#DEF: r : real;", "#DEF: c : int;",
        "u :# [ 0 ];", "p := lmb: x0 . x0;", "q := foo;", "r :# 3;", "c :# 5;", "g zero :# c;"}},
      {"a typed term nested far deeper than 254 levels",
       "@env;\nTree :# { tree : leaf | node tree tree };\n#DEF: mk int : tree;\n"
       "mk zero :# leaf;\nmk (succ n) :# node (mk n) leaf;\n@lambda;\nt :# mk 300;\n"
       "d :# mk 20000;\n",
       "",
       {"t :# node (node (node (node"}},
      {"forward references keep their order",
       "a := lmb: x . r x;\nm := 1;\nf := lmb: x . x;\nr := f;\n",
       "",
       {"a := lmb: x0 . r x0;\nr := f;\nf := lmb: x0 . x0;\nm := 1;"}},
      {"a term whose normal form came to name the term itself",
       "m := + 1 s;\ns := lmb: y . m;\n",
       "",
       {"m := + 1 s;\ns := lmb: x0 . + 1 s, @lambda;"}},
      {"a named listing holds the prototypes of the functions its typed bodies name",
       "@env;\n#DEF: hh int : int;\nhh zero :# 0;\n#DEF: g int : int;\ng zero :# hh 1;\n"
       "@lambda;\nw :# hh 1;\nv := 2;\n",
       "v g",
       {"#DEF: hh int : int;", "g zero :# hh 1;", "w :# hh (succ 0);"}},
      {"a named listing holds the algebras its patterns, bodies and types name",
       "@env;\nColor := { red : 0, green : 0 };\nsw red := green;\n"
       "Tree :# { tree : leaf | node tree tree };\nOther := { o : 0 };\n"
       "#DEF: size tree : int;\nsize leaf :# 1;\n#DEF: t : tree;\n@lambda;\nc := red;\n"
       "w :# node leaf leaf;\nz :# size (node leaf leaf);\n",
       "sw",
       {" Color := { red : 0 , green : 0 }; \n\n Tree :# { tree: leaf | node tree tree }; \nsw",
        "#DEF: t : tree;", "w :# node leaf leaf;"}},
      {"functions declared over algebras, with no rule yet",
       "@env;\ng : Boole | List;\nk : List;\nh : Int;\nh zero := 1;\n@lambda;\n",
       "",
       {"g : Boole | List;\nk : List;\nh zero := 1;"}},
      {"a thousand names and their case slots",
       library(),
       "",
       {"f999 zero := n999;", "n999 := 999;"}},
  };
  return table;
}

// The parameter is a row index into cases(), so the number in a failing test's name is the row's
// position, counted from 0.
class ListingRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ListingRoundTrip, ReadsBackToTheSameListing) {
  const RoundTrip& c = cases()[GetParam()];
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. A new
  // directory for each test lets the fixed file names repeat without clashing, even when tests run
  // in parallel.
  std::string pattern = (fs::temp_directory_path() / "mivo_roundtrip_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  // The leading space belongs to the names: "sq sw Color" gives "@flist a.l sq sw Color;", and no
  // names give "@flist a.l;".
  std::string names = c.names.empty() ? "" : " " + c.names;
  run_mivo(dir, "", c.session + "@flist a.l" + names + ";\n");
  // This is a new process whose only typed statement is the "@flist", so what the session defined
  // can reach b.l only through a.l.
  std::string reread = run_mivo(dir, "a.l", "@flist b.l" + names + ";\n");
  std::string first = read_file(dir / "a.l");
  EXPECT_EQ(reread.find("generation error"), std::string::npos) << c.what << "\n" << reread;
  // The program asks this when a statement would replace an existing definition, so a listing must
  // not define the same thing twice. The question would also take its answer from standard input,
  // using up the "@flist" line.
  EXPECT_EQ(reread.find("Redefine"), std::string::npos) << c.what << "\n" << reread;
  EXPECT_EQ(read_file(dir / "b.l"), first) << c.what;
  // Both runs work in dir, so the file would appear here whether the string's text ran when typed
  // or when read back.
  EXPECT_FALSE(fs::exists(dir / "victim.txt")) << "a string ran as a command: " << c.what;
  for (const std::string& line : c.holds) {
    // The leading line break ties the match to the start of a line, so the tail of a longer line
    // does not count; an entry therefore cannot match the file's very first line. The end is left
    // open, which lets a deep term be checked by its first few levels.
    EXPECT_NE(first.find("\n" + line), std::string::npos) << c.what << ": " << line << "\n"
                                                          << first;
  }
  // Console headers such as "Defined functions:" end in a colon. The search covers the whole text,
  // so a new row whose string holds a colon before a line break would fail here too.
  EXPECT_EQ(first.find(":\n"), std::string::npos) << "no header line: " << first;
  // With an error code remove_all reports a failure instead of throwing, so a cleanup problem does
  // not fail the test. The EXPECT checks above do not return early, so the directory is removed
  // after a mismatch as well.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The end of the range is exclusive, so the indexes run from 0 to size - 1 and a new row is picked
// up without a change here.
INSTANTIATE_TEST_SUITE_P(Sessions, ListingRoundTrip,
                         ::testing::Range<std::size_t>(0, cases().size()));

}  // namespace
}  // namespace mivo
