#pragma once
// Checked work: an expectation ("@expect A => B") holds when A's normal form is B's, and a
// chain ("A =b> B =~> C;") holds link by link, each link a claim about the term before it and
// the term after. Every result is one line; a link that fails names where it stands
// (file:line:column in a definitions file) and why. The counts of what held make the line at
// the end of a session or of a file, and the exit status of -e, --strict and --check.

#include <cstdint>
#include <string>

#include "statements/term_commands.hpp"

namespace mivo {

// What was checked since the counts were last taken.
struct CheckCounts {
  std::int64_t expectations = 0;
  std::int64_t expectations_held = 0;
  std::int64_t links = 0;
  std::int64_t links_held = 0;
  std::int64_t stopped_by_limit = 0;  // checks that did not hold because a bound cut a
                                      // reduction short (and for nothing else)
  bool any() const { return expectations + links > 0; }
  bool all_held() const { return expectations_held == expectations && links_held == links; }
};
extern CheckCounts check_counts;

// Where the statement being run starts, for the place of a failing link: the definitions
// file and the line of its first character, or no file at the console.
struct StatementPlace {
  const char* file = nullptr;
  std::int64_t line = 0;
};
extern StatementPlace statement_place;

// Reduces and compares an expectation's two terms, and prints the one line of its outcome.
void check_expectation(TermCommand* c);

// Checks every link of the chain in chain_links after c's first term, then frees the links.
void check_chain(TermCommand* c);

// "Checked: 3 of 4 expectations held, 10 of 12 chain links held." or "" when nothing was
// checked; where names the file ("in `a.l'") or is empty.
std::string check_summary(const CheckCounts& counts, const std::string& where);

}  // namespace mivo
