#pragma once
// The stepper's terms: a tree made for single steps, apart from the machine's graphs. Variables
// are de Bruijn indices, so that substitution never captures; each binder keeps the name it is
// shown with, so that a trace shows the user's own names. One binder is one Lam node: a header
// of several variables ("lmb: x y .") is a chain of Lam nodes, each after the first marked as
// continuing the header above it.
// Invariants:
// (1) Children lie at higher indices than their parents (a tree, built top-down); root is 0
//     for a term that has nodes.
// (2) A variable's shown name is its binder's, and no binder between the two, nor any binder
//     above a constructor or name of the same text, is shown with that name: every printed term
//     reads back to the same term.

#include <cstdint>
#include <string>
#include <vector>

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

enum class TermKind : std::uint8_t { kApp, kLam, kVar, kCon, kFun, kNum, kStr, kOp };

inline constexpr std::int32_t kNoChild = -1;  // a missing operand of an operator

inline constexpr std::uint8_t kTermInteger = 1;  // kNum: an integer (else a real)
inline constexpr std::uint8_t kTermJoined = 2;   // kLam: continues the header of the Lam above
inline constexpr std::uint8_t kTermStrict = 4;   // kLam: a binder of a "#lmb:" header

struct TermNode {
  TermKind kind;
  std::uint8_t flags;
  std::int8_t op;      // kOp: the operator code
  std::uint8_t spare;  // always 0
  // kApp: function, argument. kLam: name, body. kVar: index (0: the innermost binder).
  // kCon: constructor number. kFun: 1-based functtable entry. kNum: integer in a, or the
  // double's bits in a and b. kStr: index into strings. kOp: operands or kNoChild.
  std::int32_t a;
  std::int32_t b;
  // kLam with kTermStrict, at the head of its header: the binders of the header that are still
  // to be bound, which all need their arguments at once. 0 otherwise.
  std::int32_t c;
};

struct Term {
  std::vector<TermNode> nodes;
  std::vector<std::string> strings;  // the payloads of kStr nodes
  std::vector<std::string> names;    // the names binders are shown with, by number
  std::int32_t root = 0;
};

// The tables a term's constructors and names refer to.
struct StepTables {
  const ConstrTable* constrs;
  const FunctTable* functs;
  const LambdaExpTable* lambdas;
};

inline StepTables global_step_tables() { return {&constrtable, &functtable, &lambdaexptable}; }

double term_real(const TermNode& n);
TermNode real_node(double value);

// The term of a compiled image. names, when given, are the variables of the image's
// abstraction headers in the order the text wrote them (the order of a walk that takes a node
// before its parts, function before argument); binders past their end, or all of them without
// names, are named a, b, c, ... by depth. False when the image holds a node kind no term has.
bool term_from_image(const Node* root, const std::vector<std::string>* names,
                     const StepTables& tables, Term* out);

// Appends the image as a subterm of *to (a closed term: its variables are its own); returns
// the index of its top node. Its binders are named by depth, avoiding the tables' names.
std::int32_t append_image(Term* to, const Node* root, const StepTables& tables);

// The compiled image of a term, as the machine would have written it: consecutive "lmb:"
// binders as one abstraction, each "#lmb:" header as its own. The image owns its strings.
// False when the term has a free variable or memory is out.
bool image_from_term(const Term& term, Image* out);

// A hash that ignores the names of binders and how headers are split, and the equality it
// stands for (equal up to renaming of bound variables).
std::uint64_t alpha_hash(const Term& term);
bool alpha_equal(const Term& a, const Term& b);

// The number of nodes under and including node i.
std::int32_t subterm_size(const Term& term, std::int32_t i);

// What marks the contracted redex in a printed term.
struct RedexMark {
  const char* open;
  const char* close;
};
inline constexpr RedexMark kPlainMark{"{", "}"};  // braces never occur in a term

// Appends the term's text to *out, in the writer's layout, with the subterm at node `marked`
// (none: -1) between mark.open and mark.close. The text reads back to the same term: strings
// with their quotes doubled, operators as typed, reals with the digits that read back.
void print_term(const Term& term, const StepTables& tables, std::int32_t marked,
                const RedexMark& mark, std::string* out);

// The name a binder at depth level of an image is shown with, before any clash is avoided.
std::string depth_name(std::int32_t level);

// Whether text is the name of a constructor or of an entry of the name table.
bool is_table_name(const StepTables& tables, const std::string& text);

}  // namespace mivo
