#pragma once
// Checked work: an expectation ("@expect A => B") holds when A's normal form is B's, and a
// chain ("A =b> B =~> C;") holds link by link, each link a claim about the term before it and
// the term after. Every result is one line; a link that fails names where it stands
// (file:line:column in a definitions file) and why. The counts of what held make the line at
// the end of a session or of a file, and the exit status of -e, --strict and --check.

#include <cstdint>
#include <string>

#include "statements/session_state.hpp"
#include "statements/term_commands.hpp"

namespace mivo {

// Reduces and compares an expectation's two terms, and prints the one line of its outcome.
void check_expectation(Session* session, TermCommand* c);

// Checks every link of the chain c, each a claim about the term before it, then frees the
// links.
void check_chain(Session* session, TermCommand* c);

// "Checked: 3 of 4 expectations held, 10 of 12 chain links held." or "" when nothing was
// checked; where names the file ("in `a.l'") or is empty.
std::string check_summary(const CheckCounts& counts, const std::string& where);

}  // namespace mivo
