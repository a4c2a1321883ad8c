#pragma once
// Terms in de Bruijn notation, written and read back. A variable is the number of binders
// between it and its own, counted from 0 (λ λ 1 (1 0) is lmb: f x . f (f x)); "λ" binds one
// variable, "#λN" is a "#lmb:" abstraction of N variables (indices count its variables one
// by one, the last one innermost). Names, constructors and strings are written as in terms,
// numbers with a "#" before them (#5, #-2, #2.5, #inf, #nan) so that they are not taken for
// indices, operators in prefix form as typed. In ASCII "lmb:" stands for "λ" and "#lmb: N"
// for "#λN". Application and parentheses work as in terms: a λ extends as far as it can and
// needs parentheses as an argument or applied.
// Invariant: the text written for a term reads back to the same term up to the names of its
// bound variables, and the term read from a text written so is written as that text.

#include <cstdint>
#include <string>

#include "lexer/lexer.hpp"
#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// The de Bruijn text of the term at root (a closed term, as every stored term is).
std::string debruijn_text(const Node* root, const ConstrTable* constrs, const FunctTable* functs);

inline constexpr std::int32_t kNoTerm = -1;

struct DebruijnRead {
  std::int32_t root = kNoTerm;  // the node-stack index of the term, or kNoTerm on failure
  std::string reason;           // why it failed
};

// Reads a de Bruijn term from the current token on, pushing its nodes on ns, up to the ";" or
// "," that ends it (left as the current token). Names that are neither constructors nor in
// functs are entered into functs as names not yet defined, as in a term; the caller drops
// them when it drops the term. On failure the nodes pushed stay on ns for the caller to drop.
DebruijnRead read_debruijn(Token* tok, NodeStack* ns, const ConstrTable* constrs,
                           FunctTable* functs);

}  // namespace mivo
