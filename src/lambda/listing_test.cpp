#include "lambda/listing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lambda/redefine_question.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "testing/test_support.hpp"

namespace mivo {
namespace {

using test_support::heap_copy;
using test_support::read_stream;

// What a listing printed, on the console (channel_primary is standard output) and in the log copy.
struct ConsoleText {
  std::string console;
  std::string log;
};

// Runs fn with standard output going to a temporary file and the log copy on, or off (as
// with --no-log or a log that could not be opened) when logged is false.
ConsoleText capture_console(const std::function<void()>& fn, bool logged = true) {
  std::FILE* console = std::tmpfile();
  std::FILE* log = logged ? std::tmpfile() : nullptr;
  std::fflush(stdout);
  int saved_stdout = dup(STDOUT_FILENO);
  dup2(fileno(console), STDOUT_FILENO);
  {
    ChannelRedirect to_console(stdout, log);
    fn();
    std::fflush(stdout);
  }
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  ConsoleText text{read_stream(console), log != nullptr ? read_stream(log) : ""};
  std::fclose(console);
  if (log != nullptr) std::fclose(log);
  return text;
}

// Runs fn as "@flist" does: the output stream is a file and the log copy is off.
std::string capture_file(const std::function<void()>& fn) {
  std::FILE* file = std::tmpfile();
  {
    // A stream other than stdout makes in_listing_file() true, and the null log makes for_reader()
    // false, which together select the definitions-file form.
    ChannelRedirect into_file(file, nullptr);
    fn();
  }
  std::string text = read_stream(file);
  std::fclose(file);
  return text;
}

// One constructor as a test writes it: {"node", {"tree", "tree"}} has arity 2, taken from the
// length of args.
struct ConstrDecl {
  const char* name;
  std::vector<const char*> args;  // sort names; "P" the parameter, "real" the reals
};
struct SortDecl {
  const char* name;
  std::vector<ConstrDecl> constrs;
};

// A sort, entered (with no algebra yet) when it is new.
SortName enter_sort(const char* name) {
  // An unchanged count after the insertion means the sort was already there. The table then has no
  // use for the new copy, which is freed here; otherwise the copy stays with the table.
  std::int32_t before = suptable.count;
  char* copy = heap_copy(name);
  SortName s = insert_sup_name(&suptable, copy);
  if (suptable.count == before) std::free(copy);
  return s;
}

// Enters a sorted algebra into the tables the way its declaration does: sorts by name
// (entered on first mention), one description per constructor in suptypetable.
void declare_sorted(const char* name, const std::vector<SortDecl>& sorts) {
  std::int32_t g = insert_algebra(&algebratable, heap_copy(name)).entry.number - 1;
  algebratable.entries[g].first = constrtable.count;
  algebratable.entries[g].nconstr = 0;
  for (const SortDecl& sort : sorts) {
    SortName s = enter_sort(sort.name);
    SupEntry& entry = suptable.entries[s.number - 1];
    entry.last = static_cast<std::int32_t>(sort.constrs.size()) - 1;
    entry.start = suptypetable.count;
    entry.algebra = g;
    for (const ConstrDecl& constr : sort.constrs) {
      std::int32_t c = insert_constr(&constrtable, heap_copy(constr.name)).entry.number;
      constrtable.entries[c - 1].arity = static_cast<std::int32_t>(constr.args.size());
      constrtable.entries[c - 1].sort = s.number - 1;
      append_type_word(&suptypetable, c - 1);
      for (const char* arg : constr.args) {
        append_type_word(&suptypetable, arg[0] == 'P' ? TY_ANY : sort_word(enter_sort(arg)));
      }
      ++algebratable.entries[g].nconstr;
    }
  }
}

void declare_arities(const char* name, const std::vector<std::pair<const char*, int>>& constrs) {
  std::int32_t g = insert_algebra(&algebratable, heap_copy(name)).entry.number - 1;
  algebratable.entries[g].first = constrtable.count;
  algebratable.entries[g].nconstr = static_cast<std::int32_t>(constrs.size());
  for (const auto& [constr, arity] : constrs) {
    std::int32_t c = insert_constr(&constrtable, heap_copy(constr)).entry.number;
    constrtable.entries[c - 1].arity = arity;
    constrtable.entries[c - 1].sort = -1;
  }
}

// Tables as the prelude leaves them (the string algebra cut down to three characters), with
// user definitions built node by node.
class ListingTest : public ::testing::Test {
 public:
  void SetUp() override {
    reset_tables();
    // The order fixes the numbers tests rely on: Boole 0, Int 1, List 2, Str 3. The first algebra
    // a test declares is therefore 4, which is where list_all starts.
    declare_sorted("Boole", {{"boolean", {{"true", {}}, {"false", {}}}}});
    declare_sorted("Int", {{"int", {{"succ", {"int"}}, {"zero", {}}, {"succ-", {"int"}}}}});
    declare_sorted("List", {{"list", {{"cons", {"P", "list"}}, {"nil", {}}}}});
    declare_sorted("Str", {{"s", {{"#", {}}, {"'blank", {"s"}}, {"'!", {"s"}}}}});
    allocate_lambda_exp(&lambdaexptable, 2);
    init_node_stack(&ns, kNodesPerBlock);
    init_parser(&parser, empty);
  }
  // Releases in the reverse order of SetUp.
  void TearDown() override {
    release_parser(&parser);
    drop_node_stack(&ns);
    reset_tables();
  }

  // The listings the calls write into: the console's, and a listing file, which goes on from
  // one call to the next until begin_file_listing starts a new one.
  Listing* console() { return &console_; }
  Listing* file() { return &file_; }
  void begin_file_listing() { file_ = Listing(ListingForm::kFile); }
  Listing console_{ListingForm::kConsole};
  Listing file_{ListingForm::kFile};

  Image build(std::int32_t root) {
    Image image{root, 0, nullptr};
    image.count = build_image(&ns, &image.nodes);
    return image;
  }
  std::int32_t fun(const char* name) {
    std::int32_t f = search_funct_name(&functtable, name).number;
    if (f == 0) f = insert_funct(&functtable, heap_copy(name)).entry.number;
    return push_fun_node(&ns, f);
  }
  std::int32_t app(std::int32_t f, std::int32_t a) { return push_app_node(&ns, f, a); }
  std::int32_t lmb(std::int32_t n, std::int32_t body) { return push_lmb_node(&ns, n, body); }
  std::int32_t bv(std::int32_t distance, std::int32_t position) {
    return push_bv_node(&ns, distance, position);
  }
  std::int32_t str(const char* s) {
    char* payload = allocate_block(static_cast<std::uint32_t>(std::strlen(s) + 1));
    std::memcpy(payload, s, std::strlen(s) + 1);
    return push_str_node(&ns, payload);
  }

  // name := term, or a forward reference when root is negative.
  std::int32_t define_term(const char* name, std::int32_t root) {
    std::int32_t f = search_funct_name(&functtable, name).number;
    if (f == 0) f = insert_funct(&functtable, heap_copy(name)).entry.number;
    if (root >= 0) functtable.entries[f - 1].image = build(root);
    return f;
  }
  // A function by cases over the constructors of algebra g, without rules yet.
  std::int32_t define_function(const char* name, std::int32_t g) {
    std::int32_t f = search_funct_name(&functtable, name).number;
    if (f == 0) f = insert_funct(&functtable, heap_copy(name)).entry.number;
    FunctEntry& e = functtable.entries[f - 1];
    e.kind = kFunctCases;
    e.nslots = algebratable.entries[g].nconstr;
    e.first = algebratable.entries[g].first;
    e.base = allocate_lambda_exp(&lambdaexptable, e.nslots);
    return f;
  }
  void define_case(std::int32_t f, const char* constr, std::int32_t root) {
    FunctEntry& e = functtable.entries[f - 1];
    std::int32_t c = search_constr_name(&constrtable, constr).index();
    Image& slot = lambdaexptable.slots[e.base + c - e.first];
    if (slot.nodes != nullptr) free_image(&slot);
    slot = build(root);
  }

  // The user definitions most tests list: two algebras, a function over lists with both
  // cases, a function with no rule, three lambda terms (one of them a forward reference).
  void define_sample() {
    declare_sorted("Tree", {{"tree", {{"leaf", {}}, {"node", {"tree", "tree"}}}}});
    declare_arities("Pair", {{"pair", 2}, {"unit", 0}});
    std::int32_t f = define_function("f", 2);
    // f (cons x y) z := g x z;   f nil z := z;
    define_case(f, "cons", lmb(3, app(app(fun("g"), bv(0, 0)), bv(0, 2))));
    // As nil takes no arguments, the parameter of the abstraction is a further one and prints
    // after the constructor: "f nil x0 := x0".
    define_case(f, "nil", lmb(1, bv(0, 0)));
    // Three slots over Int, none filled, so h is a function that exists but has nothing to print.
    define_function("h", 1);
    define_term("a", lmb(1, bv(0, 0)));
    define_term("b", str("say \"hi\""));
  }

  char empty[1] = "";
  Parser parser;
  NodeStack ns;
};

TEST_F(ListingTest, AlgebrasListVerbatim) {
  declare_sorted("Tree", {{"tree", {{"leaf", {}}, {"node", {"tree", "tree"}}}}});
  declare_sorted("Rose", {{"rose", {{"branch", {"wood"}}}},
                          {"wood", {{"bare", {}}, {"grow", {"rose", "wood", "real", "P"}}}}});
  declare_arities("Pair", {{"pair", 2}, {"unit", 0}});
  struct AlgCase {
    std::int32_t algebra;
    const char* expected;
  };
  const AlgCase cases[] = {
      {4, "\n Tree :# { tree: leaf | node tree tree }; \n"},
      {5, "\n Rose :# { rose: branch wood , wood: bare | grow rose wood real P }; \n"},
      {6, "\n Pair := { pair : 2 , unit : 0 }; \n"},
      {2, "\n List :# { list: cons P list | nil }; \n"},
      {1, "\n Int :# { int: succ int | zero | succ- int }; \n"},
  };
  for (const AlgCase& c : cases) {
    // A listing file that is not yet in environment mode switches to it first.
    begin_file_listing();
    EXPECT_EQ(capture_file([&] { list_one_alg(&parser, c.algebra, file()); }),
              std::string("@env;\n") + c.expected);
    ConsoleText text = capture_console([&] { list_one_alg(&parser, c.algebra, console()); });
    EXPECT_EQ(text.console, c.expected);
    EXPECT_EQ(text.log, c.expected);
  }
}

TEST_F(ListingTest, EnvironmentForReader) {
  define_sample();
  ConsoleText text =
      capture_console([&] { list_all(&parser, Mode::kEnvironment, false, console()); });
  EXPECT_EQ(text.console,
            "User defined algebras:\n"
            "\n Tree :# { tree: leaf | node tree tree }; \n"
            "\n Pair := { pair : 2 , unit : 0 }; \n"
            "... 2 in all.\n"
            "Defined functions:\n"
            "f ( cons x0 x1 ) x2 := g x0 x2;\n"
            "f nil x0 := x0;\n"
            "h is not defined!\n"
            " ... 2 in all.\n");
  EXPECT_EQ(text.log, text.console);
}

TEST_F(ListingTest, EnvironmentAsDefinitionsFile) {
  define_sample();
  EXPECT_EQ(capture_file([&] { list_all(&parser, Mode::kEnvironment, false, file()); }),
            "@env;\n"
            "\n Tree :# { tree: leaf | node tree tree }; \n"
            "\n Pair := { pair : 2 , unit : 0 }; \n"
            "@env;\n"
            "f ( cons x0 x1 ) x2 := g x0 x2;\n"
            "f nil x0 := x0;\n"
            "h : Int;\n"
            "\n");
}

TEST_F(ListingTest, NoUserAlgebras) {
  ConsoleText text =
      capture_console([&] { list_all(&parser, Mode::kEnvironment, false, console()); });
  EXPECT_EQ(text.console,
            "User defined algebras:\n"
            "... 0 in all.\n"
            "Defined functions:\n"
            " ... 0 in all.\n");
}

TEST_F(ListingTest, LambdaTerms) {
  define_sample();
  define_term("c", -1);  // only referred to
  ConsoleText text = capture_console([&] { list_all(&parser, Mode::kLambda, false, console()); });
  EXPECT_EQ(text.console,
            "Defined lambda terms:\n"
            "g is not defined!\n"
            "a := lmb: x0 . x0;\n"
            "b := \"say \"hi\"\";\n"
            "c is not defined!\n"
            " ... 4 in all.\n");
  EXPECT_EQ(text.log, text.console);
  // In a file the string reads back as written, and undefined names leave no line.
  EXPECT_EQ(capture_file([&] { list_all(&parser, Mode::kLambda, false, file()); }),
            "@lambda;\n"
            "a := lmb: x0 . x0;\n"
            "b := \"say \"\"hi\"\"\";\n"
            "\n");
}

// The console form is the caller's choice, not a guess from the streams: without a log copy
// the console shows the headers, counts and notes it shows with one.
TEST_F(ListingTest, ConsoleListingsReadTheSameWithoutTheLog) {
  define_sample();
  const std::function<void()> listings[] = {
      [&] { list_all(&parser, Mode::kLambda, false, console()); },
      [&] { list_all(&parser, Mode::kEnvironment, false, console()); },
      [&] { list_all(&parser, Mode::kLambda, true, console()); },
      [&] {
        list_named(&parser, {"f", "Tree", "a", "h", "nothing"}, console());
      },
  };
  for (std::size_t i = 0; i < std::size(listings); ++i) {
    ConsoleText logged = capture_console(listings[i]);
    ConsoleText unlogged = capture_console(listings[i], false);
    EXPECT_EQ(unlogged.console, logged.console) << "listing " << i;
    EXPECT_EQ(logged.log, logged.console) << "listing " << i;
    EXPECT_EQ(unlogged.log, "") << "listing " << i;
  }
  // The notes on names that are not defined are the console's, logged or not.
  EXPECT_NE(capture_console(listings[3], false).console.find("h is not defined!"),
            std::string::npos);
}

TEST_F(ListingTest, NamesOnly) {
  define_sample();
  EXPECT_EQ(capture_console([&] { list_all(&parser, Mode::kLambda, true, console()); }).console,
            "Defined lambda terms:\ng, a, b ... 3 in all.\n");
  EXPECT_EQ(
      capture_console([&] { list_all(&parser, Mode::kEnvironment, true, console()); }).console,
      "User defined algebras:\n"
      "\n Tree :# { tree: leaf | node tree tree }; \n"
      "\n Pair := { pair : 2 , unit : 0 }; \n"
      "... 2 in all.\n"
      "Defined functions:\n"
      "f, h ... 2 in all.\n");
  EXPECT_EQ(capture_file([&] { list_all(&parser, Mode::kLambda, true, file()); }),
            "@lambda;\ng, a, b\n");
}

TEST_F(ListingTest, OneEntryWithHeader) {
  define_sample();
  std::int32_t c = define_term("c", -1);
  auto entry = [](const char* name) {
    return functtable.entries[search_funct_name(&functtable, name).index()];
  };
  EXPECT_EQ(capture_console([&] { list_one(&parser, entry("a"), true, console()); }).console,
            "lambda term a:\na := lmb: x0 . x0;\n");
  EXPECT_EQ(capture_console([&] { list_one(&parser, entry("f"), true, console()); }).console,
            "function f:\nf ( cons x0 x1 ) x2 := g x0 x2;\nf nil x0 := x0;\n");
  EXPECT_EQ(capture_console([&] {
              list_one(&parser, functtable.entries[c - 1], true, console());
            }).console,
            "lambda term c:\nc is not defined!\n");
  // A file holds no header line: it would not read back.
  EXPECT_EQ(capture_file([&] { list_one(&parser, functtable.entries[c - 1], true, file()); }), "");
  begin_file_listing();
  EXPECT_EQ(capture_file([&] { list_one(&parser, entry("a"), true, file()); }),
            "@lambda;\na := lmb: x0 . x0;\n");
  EXPECT_EQ(capture_console([&] { list_one(&parser, entry("h"), false, console()); }).console,
            "h is not defined!\n");
  EXPECT_EQ(capture_file([&] { list_one(&parser, entry("h"), false, file()); }), "");
}

TEST_F(ListingTest, CaseLines) {
  std::int32_t k = define_function("k", 0);
  std::int32_t m = define_function("m", 2);
  struct LineCase {
    std::int32_t function;
    const char* constr;
    std::function<std::int32_t(ListingTest&)> body;
    const char* expected;
  };
  using T = ListingTest;
  const LineCase cases[] = {
      {k, "true", [](T& t) { return push_int_node(&t.ns, 1); }, "k true := 1;\n"},
      {k, "false", [](T& t) { return t.lmb(2, t.app(t.bv(0, 1), t.bv(0, 0))); },
       "k false x0 x1 := x1 x0;\n"},
      {m, "cons", [](T& t) { return t.lmb(2, t.lmb(1, t.app(t.bv(1, 0), t.bv(0, 0)))); },
       "m ( cons x0 x1 ) := lmb: x2 . x0 x2;\n"},
      {m, "nil", [](T& t) { return t.lmb(-2, t.bv(0, 0)); }, "m nil := #lmb: x0 x1 . x0;\n"},
      {m, "cons", [](T& t) { return t.lmb(2, t.str("\"")); }, "m ( cons x0 x1 ) := \"\"\"\";\n"},
  };
  for (const LineCase& c : cases) {
    std::int32_t root = c.body(*this);
    define_case(c.function, c.constr, root);
    FunctEntry entry = functtable.entries[c.function - 1];
    entry.first = search_constr_name(&constrtable, c.constr).index();  // narrowed to the one case
    entry.base += entry.first - functtable.entries[c.function - 1].first;
    entry.nslots = 1;
    begin_file_listing();
    EXPECT_EQ(capture_file([&] { list_one(&parser, entry, false, file()); }),
              std::string("@env;\n") + c.expected)
        << c.expected;
  }
}

// Replaces standard input by a file holding input while fn runs; returns what fn left unread.
std::string with_stdin(const std::string& input, const std::function<void()>& fn) {
  // A named file is used because freopen below takes a path.
  char path[] = "/tmp/listing_test_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  EXPECT_NE(std::freopen(path, "r", stdin), nullptr);
  fn();
  std::string rest;
  // Reading through the same stream also returns characters that are already in its buffer but
  // that fn did not consume.
  for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) rest += static_cast<char>(c);
  // Later reads of standard input meet end of file instead of the temporary file, which is removed
  // next.
  std::freopen("/dev/null", "r", stdin);
  unlink(path);
  return rest;
}

TEST_F(ListingTest, RedefinitionAnswers) {
  define_sample();
  std::int32_t a = search_funct_name(&functtable, "a").number;
  struct AnswerCase {
    const char* input;
    bool go_ahead;
    const char* rest;
  };
  const AnswerCase cases[] = {
      {"y\nnext;", true, "next;"},
      {"yes\nnext;", true, "next;"},
      {" YeS \t\r\n", true, ""},
      {"Y", true, ""},
      {"n\n", false, ""},
      {"no\nnext", false, "next"},
      {"yes please\nnext", false, "next"},
      {"y y\n", false, ""},
      {"yess\n", false, ""},
      {"\nnext", false, "next"},
      {"", false, ""},
      {"x", false, ""},
  };
  for (const AnswerCase& c : cases) {
    bool result = !c.go_ahead;
    std::string printed;
    std::string rest = with_stdin(c.input, [&] {
      printed = capture_console([&] {
                  result =
                      confirm_redefinition(&parser, EntryNumber{a}, Redefinition::lambda_term());
                }).console;
    });
    EXPECT_EQ(result, c.go_ahead) << c.input;
    EXPECT_EQ(rest, c.rest) << c.input;
    EXPECT_EQ(printed, "\nDefinition already exists:\na := lmb: x0 . x0;\nRedefine a ? (y/n) ");
  }
}

TEST_F(ListingTest, RedefinitionAsksOnlyWhenSomethingIsReplaced) {
  define_sample();
  std::int32_t f = search_funct_name(&functtable, "f").number;
  std::int32_t h = search_funct_name(&functtable, "h").number;
  std::int32_t g = search_funct_name(&functtable, "g").number;  // a forward reference
  std::int32_t k = define_function("k", 0);  // over Boole: its rule is for constructor 0
  define_case(k, "true", push_int_node(&ns, 1));
  struct AskCase {
    const char* what;
    std::int32_t entry;
    Redefinition redefinition;
    const char* printed;  // empty: no question, nothing read
  };
  using R = Redefinition;
  const AskCase cases[] = {
      {"forward reference", g, R::lambda_term(), ""},
      {"case past the last slot", f, R::case_of(kConstrNil + 1), ""},
      {"case before the first slot", f, R::case_of(kConstrSuccMinus), ""},
      {"whole-algebra declaration", f, R::declaration(), ""},
      {"declaration over a rule for constructor 0", k, R::declaration(), ""},
      {"the rule for constructor 0", k, R::case_of(kConstrTrue),
       "\nDefinition already exists:\nk true := 1;\nRedefine k ? (y/n) "},
      {"function without that rule", h, R::case_of(3), ""},
      {"existing case, narrowed", f, R::case_of(kConstrNil),
       "\nDefinition already exists:\nf nil x0 := x0;\nRedefine f ? (y/n) "},
      {"lambda term over a function", f, R::lambda_term(),
       "\nDefinition already exists:\nf ( cons x0 x1 ) x2 := g x0 x2;\nf nil x0 := x0;\n"
       "Redefine f ? (y/n) "},
  };
  for (const AskCase& c : cases) {
    bool result = false;
    std::string printed;
    std::string rest = with_stdin("n\nrest", [&] {
      printed = capture_console([&] {
                  result = confirm_redefinition(&parser, EntryNumber{c.entry}, c.redefinition);
                }).console;
    });
    EXPECT_EQ(printed, c.printed) << c.what;
    bool asked = c.printed[0] != '\0';
    EXPECT_EQ(result, !asked) << c.what;
    EXPECT_EQ(rest, asked ? "rest" : "n\nrest") << c.what;
  }
}

}  // namespace
}  // namespace mivo
