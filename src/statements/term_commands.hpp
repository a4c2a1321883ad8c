#pragma once
// The commands whose terms the top level reduces once the text is read, as it reduces a term
// statement: "@equal A, B" compares two terms, "@debruijn TERM" prints a normal form in de
// Bruijn notation, "@fromdebruijn TERM" reads a term in that notation (the top level then
// treats it as a term statement). And the two settings of how a normal form is shown:
// "@eta" (normal forms also η-reduced) and "@encodings" (the line naming an encoded value).
// Their handlers are rows of the command table (statements/commands.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lambda/parser.hpp"
#include "lexer/lexer.hpp"
#include "store/node.hpp"

namespace mivo {

enum class TermCommandKind {
  kNone,
  kEqual,     // first and second are the terms compared
  kDebruijn,  // first is the term to print
  kExpect,    // "@expect A => B": first and second are A and B
  kChain,     // a chain of claims: first is its first term, then its links
};

// A chain's claim, by the character its link spells between "=" and ">".
enum class Claim : char {
  kAlpha = 'a',       // =a> equal up to the names of bound variables
  kBeta = 'b',        // =b> exactly one β step, at any position
  kDelta = 'd',       // =d> one or more defined names unfolded, nothing else
  kEta = 'e',         // =e> one η step
  kNormalStep = 'n',  // =n> exactly one normal-order step
  kMany = '*',        // =*> any number of steps: the same normal form
  kNormalForm = '~',  // =~> the right side is the normal form of the left
};

// One link of a chain: its claim and the term it leads to.
struct ChainLink {
  Claim claim = Claim::kAlpha;
  Image term{0, 0, nullptr};
  std::string text;        // the term as typed
  std::size_t offset = 0;  // where the claim stands, in bytes from the chain's first term
};

// The terms a command left for the top level (kNone: none), which owns them and the names
// they entered (functtable from functs_before on) once the dispatcher returns them in its
// StatementResult.
struct TermCommand {
  TermCommandKind kind = TermCommandKind::kNone;
  Image first{0, 0, nullptr};
  Image second{0, 0, nullptr};
  std::string first_text;  // the terms as typed, for the messages
  std::string second_text;
  std::int32_t functs_before = 0;
  std::vector<ChainLink> links;  // kChain: the links after first
};

// Whether the statement from the current token on is a chain: a link word ("=b>", ...) stands
// in it before its ";", outside string literals.
bool statement_is_chain(const Token* tok);

// Reads a chain from the current token into *chain, for the top level. False, nothing left,
// when it is malformed (the reason recorded).
bool parse_chain(Parser* p, TermCommand* chain);

}  // namespace mivo
