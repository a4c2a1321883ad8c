#pragma once
// Comparing two terms up to the names of their bound variables (α): whether they are the
// same term, and if not, the first position where they differ, in pre-order, with the
// subterms found there. Works on any two images, compiled or normal forms; lmb: x y . M and
// lmb: x . lmb: y . M are the same term. Nothing here recurses on the native stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "equiv/term_view.hpp"
#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// A subterm of a term, with what it needs to be printed with the variable names the whole
// term prints with: the abstraction nodes open around it.
struct Subterm {
  const Node* node = nullptr;
  std::int32_t binder = 0;        // an "lmb:" node: its first variable that belongs to the subterm
  std::vector<OpenBinder> scope;  // the abstraction nodes around it, outermost first
};

struct TermDifference {
  bool equal = true;
  std::string position;  // where they first differ: "the top", or steps: "the body, argument 2"
  Subterm first;         // the subterms there, of the first term and of the second
  Subterm second;
};

bool alpha_equal(const Node* a, const Node* b);

// The first difference of the terms at the two roots (equal: nothing else is set).
TermDifference first_difference(const Node* a, const Node* b);

// The words for a position given by the path of items from the top (TermWalker::path).
std::string position_text(const std::vector<ViewItem>& path);

// The subterm as the writer prints it within its whole term, cut to about max_chars characters
// ("..." in the middle) when longer.
std::string subterm_text(const Subterm& sub, const ConstrTable* constrs, const FunctTable* functs,
                         std::size_t max_chars);

// A whole term's text the same way.
std::string term_text(const Node* root, const ConstrTable* constrs, const FunctTable* functs,
                      std::size_t max_chars);

// text cut to about max_chars characters: its start, " ... " and its end, cut between UTF-8
// characters.
std::string shorten_text(const std::string& text, std::size_t max_chars);

}  // namespace mivo
