// Listings of random sessions read back: a generator writes sessions of typed and untyped
// work in both modes, with forward references, prototypes defined before their mutually
// recursive cases, typed terms of every sort and comma-joined statements. Each session is
// typed into the real program, "@flist" writes its listing, a fresh run reads that file and
// lists it again, and the two files must be identical, with no statement of the listing
// failing and no question asked. The seed is fixed: a failure prints the session.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

constexpr int kSessions = 1000;
constexpr int kWorkers = 8;

// xorshift64: the same sequence on every platform and library.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 32);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
  }
};

// The sorts a typed body is generated for.
enum class Sort { kInt, kReal, kBool, kIntList, kTree };

const char* sort_text(Sort s) {
  switch (s) {
    case Sort::kInt: return "int";
    case Sort::kReal: return "real";
    case Sort::kBool: return "boolean";
    case Sort::kIntList: return "list (int)";
    case Sort::kTree: return "tree";
  }
  return "int";
}

struct Typed {  // a typed function (arguments) or a typed term (none)
  std::string name;
  std::vector<Sort> args;
  Sort result;
};

struct Variable {
  std::string name;
  Sort sort;
};

class SessionWriter {
 public:
  explicit SessionWriter(std::uint64_t seed) : r_{seed * 2654435761u + 1} {}

  std::string session() {
    text_ = "@warn;\n";  // redefinitions below are silent
    bool tree = r_.chance(60);
    if (tree) {
      text_ += "@env;\nTree :# { tree : lf | nd tree int tree };\n";
      have_tree_ = true;
    }
    for (int block = 0, blocks = 2 + r_.below(3); block < blocks; ++block) {
      if (r_.chance(50)) {
        environment_block();
      } else {
        lambda_block();
      }
    }
    return text_;
  }

  // One to three of the names the session defined (or may have: a definition can fail), for a
  // named listing; after session().
  std::string names() {
    std::vector<std::string> known = made_;
    known.insert(known.end(), term_names_.begin(), term_names_.end());
    if (have_tree_) known.emplace_back("Tree");
    std::string text;
    for (int i = 0, n = 1 + r_.below(3); i < n; ++i) text += " " + r_.pick(known);
    return text;
  }

 private:
  // An untyped term naming lambda terms defined or not (forward references).
  std::string untyped(int depth, const std::vector<std::string>& vars) {
    int choice = r_.below(depth <= 0 ? 5 : 10);
    switch (choice) {
      case 0: return std::to_string(r_.below(30) - 5);
      case 1: return r_.pick(term_names_);
      case 2: return vars.empty() ? r_.pick(term_names_) : r_.pick(vars);
      case 3: return r_.pick(std::vector<std::string>{"nil", "true", "zero", "2.5", "\"s;\"\"q\""});
      case 4: return r_.pick(term_names_);
      case 5: return "(" + untyped(depth - 1, vars) + " " + untyped(depth - 1, vars) + ")";
      case 6: return "(+ " + untyped(depth - 1, vars) + " " + untyped(depth - 1, vars) + ")";
      case 7: return "[" + untyped(depth - 1, vars) + ", " + untyped(depth - 1, vars) + "]";
      case 8: {
        std::vector<std::string> inner = vars;
        std::string v = "y" + std::to_string(vars.size());
        inner.push_back(v);
        return "(lmb: " + v + " . " + untyped(depth - 1, inner) + ")";
      }
      default: return "(" + r_.pick(term_names_) + " " + untyped(depth - 1, vars) + ")";
    }
  }

  // A typed body of sort s, naming only what is typed by now; the variables have sorts.
  std::string typed(Sort s, int depth, const std::vector<Variable>& vars) {
    std::vector<std::string> options;
    for (const Variable& v : vars) {
      if (v.sort == s || (s == Sort::kReal && v.sort == Sort::kInt)) options.push_back(v.name);
    }
    for (const Typed& t : typed_) {
      if (t.result != s || (!t.args.empty() && depth <= 0)) continue;
      std::string call = t.name;
      for (Sort a : t.args) call += " " + typed(a, depth - 1, vars);
      options.push_back(t.args.empty() ? call : "(" + call + ")");
    }
    switch (s) {
      case Sort::kInt:
        options.push_back(std::to_string(r_.below(9)));
        if (depth > 0) {
          options.push_back("(+ " + typed(s, depth - 1, vars) + " " + typed(s, depth - 1, vars) +
                            ")");
          options.push_back("(> " + typed(Sort::kReal, depth - 1, vars) + " 1 " +
                            typed(s, depth - 1, vars) + " " + typed(s, depth - 1, vars) + ")");
        }
        break;
      case Sort::kReal:
        options.push_back("1.5");
        options.push_back(std::to_string(r_.below(5)));
        if (depth > 0) {
          options.push_back("(* " + typed(s, depth - 1, vars) + " " + typed(s, depth - 1, vars) +
                            ")");
        }
        break;
      case Sort::kBool:
        options.push_back(r_.chance(50) ? "true" : "false");
        if (depth > 0) {
          options.push_back("(< " + typed(Sort::kInt, depth - 1, vars) + " 3 true false)");
        }
        break;
      case Sort::kIntList:
        options.push_back("nil");
        if (depth > 0) {
          options.push_back("[" + typed(Sort::kInt, depth - 1, vars) + ", " +
                            typed(Sort::kInt, depth - 1, vars) + "]");
          options.push_back("(cons " + typed(Sort::kInt, depth - 1, vars) + " " +
                            typed(s, depth - 1, vars) + ")");
        }
        break;
      case Sort::kTree:
        options.push_back("lf");
        if (depth > 0) {
          options.push_back("(nd " + typed(s, depth - 1, vars) + " " +
                            typed(Sort::kInt, depth - 1, vars) + " " + typed(s, depth - 1, vars) +
                            ")");
        }
        break;
    }
    return r_.pick(options);
  }

  std::vector<Sort> sorts() {
    std::vector<Sort> all{Sort::kInt, Sort::kReal, Sort::kBool, Sort::kIntList};
    if (have_tree_) all.push_back(Sort::kTree);
    return all;
  }

  // The patterns of a first argument's sort, with the sorts of their variables.
  struct Pattern {
    std::string text;
    std::vector<Variable> vars;
  };
  std::vector<Pattern> patterns(Sort s) {
    switch (s) {
      case Sort::kInt:
        return {
            {"zero", {}}, {"(succ n)", {{"n", Sort::kInt}}}, {"(succ- n)", {{"n", Sort::kInt}}}};
      case Sort::kBool: return {{"true", {}}, {"false", {}}};
      case Sort::kIntList:
        return {{"nil", {}}, {"(cons v vs)", {{"v", Sort::kInt}, {"vs", Sort::kIntList}}}};
      case Sort::kTree:
        return {{"lf", {}},
                {"(nd l w q)", {{"l", Sort::kTree}, {"w", Sort::kInt}, {"q", Sort::kTree}}}};
      case Sort::kReal: break;
    }
    return {};
  }

  // Prototypes first (a typed case may call a function declared after its own), then cases
  // in a random order, typed ones and untyped ones.
  void environment_block() {
    text_ += "@env;\n";
    std::vector<Typed> declared;
    for (int i = 0, n = 1 + r_.below(3); i < n; ++i) {
      Typed f{"g" + std::to_string(functions_++), {}, r_.pick(sorts())};
      std::vector<Sort> firsts{Sort::kInt, Sort::kBool, Sort::kIntList};
      if (have_tree_) firsts.push_back(Sort::kTree);
      f.args.push_back(r_.pick(firsts));
      if (r_.chance(30)) f.args.push_back(r_.pick(sorts()));
      if (r_.chance(20)) {
        // Cases that predate the prototype: only the first argument's patterns, untyped.
        text_ += f.name + " " + patterns(f.args[0])[0].text + (f.args.size() > 1 ? " p" : "") +
                 " := " + untyped(1, {}) + ";\n";
      }
      text_ += "#DEF: " + f.name;
      for (Sort a : f.args) text_ += std::string(" ") + sort_text(a);
      text_ += std::string(" : ") + sort_text(f.result) + ";\n";
      typed_.push_back(f);
      declared.push_back(f);
      made_.push_back(f.name);
    }
    std::vector<std::string> cases;
    for (const Typed& f : declared) {
      for (const Pattern& pattern : patterns(f.args[0])) {
        if (r_.chance(25)) continue;  // a missing case
        std::vector<Variable> vars = pattern.vars;
        std::string lhs = f.name + " " + pattern.text;
        if (f.args.size() > 1) {
          lhs += " p";
          vars.push_back({"p", f.args[1]});
        }
        if (r_.chance(25)) {
          std::vector<std::string> names;
          for (const Variable& v : vars) names.push_back(v.name);
          cases.push_back(lhs + " := " + untyped(2, names) + ";\n");
        } else {
          cases.push_back(lhs + " :# " + typed(f.result, 2, vars) + ";\n");
        }
      }
    }
    if (r_.chance(50)) {
      std::string f = "f" + std::to_string(functions_++);
      made_.push_back(f);
      cases.push_back(f + " zero := " + untyped(2, {}) + ";\n");
      cases.push_back(f + " (succ k) := " + untyped(2, {"k"}) + ";\n");
      if (r_.chance(50)) cases.push_back(f + " nil := " + r_.pick(term_names_) + ";\n");
    }
    if (r_.chance(30)) {
      // The type of a term declared before it is defined.
      std::string t = "t" + std::to_string(terms_++);
      cases.push_back("#DEF: " + t + " : list (int);\n");
      typed_.push_back({t, {}, Sort::kIntList});
      pending_lists_.push_back(t);
    }
    for (std::size_t i = cases.size(); i > 1; --i) {
      std::swap(cases[i - 1], cases[static_cast<std::size_t>(r_.below(static_cast<int>(i)))]);
    }
    for (const std::string& c : cases) text_ += c;
  }

  void lambda_block() {
    text_ += "@lambda;\n";
    for (const std::string& t : pending_lists_) {
      text_ += t + " :# " + typed(Sort::kIntList, 2, {}) + ";\n";
    }
    pending_lists_.clear();
    for (int i = 0, n = 2 + r_.below(5); i < n; ++i) {
      int kind = r_.below(10);
      if (kind < 4) {
        text_ += r_.pick(term_names_) + " := " + untyped(3, {}) + ";\n";
      } else if (kind < 5) {
        // Comma-joined: only the last is reduced; the others keep their forward references.
        text_ += r_.pick(term_names_) + " := " + untyped(2, {}) + ", " + r_.pick(term_names_) +
                 " := " + untyped(2, {}) + ";\n";
      } else if (kind < 6) {
        text_ += "@def " + r_.pick(term_names_) + " := " + untyped(2, {}) + ";\n";
      } else {
        Sort s = r_.pick(sorts());
        std::string t = "t" + std::to_string(terms_++);
        made_.push_back(t);
        std::string body = typed(s, 3, {});
        text_ += t + " :# " + body + ";\n";
        // Typed where its type was found; a list's or a tree's "nil"/"lf" fails, as it may.
        if (s == Sort::kInt || s == Sort::kBool) typed_.push_back({t, {}, s});
      }
    }
  }

  Random r_;
  std::string text_;
  bool have_tree_ = false;
  int functions_ = 0;
  int terms_ = 0;
  std::vector<Typed> typed_;
  std::vector<std::string> pending_lists_;
  std::vector<std::string> made_;  // functions and typed terms, in the order written
  const std::vector<std::string> term_names_{"a", "b", "c", "m", "r", "s", "u", "w"};
};

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the program in dir on input; returns its output, or a note when it did not end well.
std::string run_mivo(const fs::path& dir, const std::string& args, const std::string& input) {
  write_text(dir / "stdin.txt", input);
  std::string command = "cd '" + dir.string() +
                        "' && '" MIVO_BINARY "' -q --no-log --max-steps 20000 " + args +
                        " < stdin.txt > stdout.txt 2>&1";
  int status = std::system(command.c_str());
  std::string output = read_file(dir / "stdout.txt");
  if (status != 0) output += "\n[exit status " + std::to_string(status) + "]";
  return output;
}

// Whether a run that read a listing reported a failed statement or asked a question.
bool read_badly(const std::string& run) {
  return run.find("generation error") != std::string::npos ||
         run.find("Redefine") != std::string::npos || run.find("[exit status") != std::string::npos;
}

// What is wrong with one session's round trip; empty when the listing reads back to itself.
// A listing of a few names (written when they all exist) must read back as well: its named
// entries with what they need, and the lambda terms.
std::string round_trip(const fs::path& dir, const std::string& session, const std::string& names) {
  std::string first_run = run_mivo(dir, "", session + "@flist a.l;\n@flist n.l" + names + ";\n");
  if (first_run.find("[exit status") != std::string::npos) return "first run:\n" + first_run;
  if (fs::exists(dir / "n.l")) {
    std::string named_run = run_mivo(dir, "n.l", "");
    if (read_badly(named_run)) {
      return "the listing of" + names + " did not read back:\n" + named_run + "\nlisting:\n" +
             read_file(dir / "n.l");
    }
  }
  std::string second_run = run_mivo(dir, "a.l", "@flist b.l;\n");
  std::string first = read_file(dir / "a.l");
  std::string second = read_file(dir / "b.l");
  if (read_badly(second_run)) {
    return "the listing did not read back:\n" + second_run + "\nlisting:\n" + first;
  }
  if (first.empty()) return "no listing was written:\n" + first_run;
  if (first != second) return "listed again it differs:\n" + first + "\nagain:\n" + second;
  return "";
}

TEST(ListingRandomRoundTrip, ThousandSessionsListAsTheyReadBack) {
  std::string pattern = (fs::temp_directory_path() / "mivo_random_roundtrip_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path root = pattern;
  std::atomic<int> next{0};
  std::atomic<int> typed_sessions{0};
  std::atomic<int> named_listings{0};
  std::mutex failures_lock;
  std::map<int, std::string> failures;  // by session number: the first is reported
  auto worker = [&](int id) {
    fs::path dir = root / std::to_string(id);
    fs::create_directory(dir);
    for (int i = next++; i < kSessions; i = next++) {
      SessionWriter writer(static_cast<std::uint64_t>(i));
      std::string session = writer.session();
      std::string names = writer.names();
      if (session.find(":#") != std::string::npos) ++typed_sessions;
      for (const char* file : {"a.l", "b.l", "n.l"}) fs::remove(dir / file);
      std::string fault = round_trip(dir, session, names);
      if (fs::exists(dir / "n.l")) ++named_listings;
      if (fault.empty()) continue;
      std::lock_guard<std::mutex> hold(failures_lock);
      failures[i] = "session " + std::to_string(i) + ":\n" + session + "\n" + fault;
    }
  };
  std::vector<std::thread> workers;
  for (int id = 0; id < kWorkers; ++id) workers.emplace_back(worker, id);
  for (std::thread& t : workers) t.join();
  // The generator must reach what it is for: nearly every session does typed work.
  EXPECT_GT(typed_sessions.load(), kSessions / 2);
  EXPECT_GT(named_listings.load(), kSessions / 4);
  EXPECT_EQ(failures.size(), 0u) << failures.size() << " sessions failed; the first:\n"
                                 << (failures.empty() ? "" : failures.begin()->second);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace mivo
