#pragma once
// Listings of what is defined. All output goes through the output channel, in the form the
// caller names: for a reader at the console (descriptive headers, counts and notes) or as a
// definitions file ("@flist").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lambda/parser.hpp"

namespace mivo {

enum class ListingForm {
  kConsole,  // for a reader: headers, counts, notes on names not defined
  kFile,     // a definitions file that reads back
};

// How a lambda term with a type goes into a listing file. Written "t :# N;" its normal form N
// must find that type again by itself; when it cannot (a list, whose element type is not
// found; an int where the type is real) or when a typed body elsewhere in the file names t,
// which may be read first, the type is declared before, "#DEF: t : T;", and the term is
// written "t :# N;" if N reads as a body of that type, else "t := N;" (an abstraction or an
// untyped name in N): the name keeps its type either way.
struct TermForm {
  bool declare;     // "#DEF: t : T;" comes first
  bool typed_line;  // ":#" rather than ":="
};

// A listing being written: its form and, for a definitions file, what the file has written
// so far: the mode its statements are read in, the entries listed by name, which the closing
// lambda listing leaves out, and the names in the order reading the file back enters them.
// Entries are listed in that order wherever the listing may choose (a body's forward
// reference enters a name before its own definition does), so that the file read back holds
// its names in the order of the file, and lists as it is. A file is one Listing from its
// first call below to its last; a fresh one has no mode yet and no entry listed by name. In a
// file, every entry is preceded by the "@env;" or "@lambda;" it needs, carries no header
// line, and a function is preceded by its prototype.
struct Listing {
  explicit Listing(ListingForm listing_form) : form(listing_form) {}

  ListingForm form;
  std::optional<Mode> mode;  // none before the first statement
  std::vector<std::string> named;
  std::vector<bool> entered;              // by 0-based entry: read back, the name exists
  std::vector<std::int32_t> entry_order;  // the entries entered, in that order
  std::vector<bool> declared;             // a term's type is written already (#DEF: t : T;)
  std::optional<std::vector<bool>> named_by_typed;  // terms named in a typed body
  std::vector<std::optional<TermForm>> forms;       // by 0-based entry, once found
};

// Each call below writes into the listing it is handed.
// The entries named, each a function or lambda term, else an algebra, else reported as an
// unused name. At the console they come in the order given, each with its header; in a file
// the algebras come first (the functions over them read back only after them), and the
// closing lambda listing leaves out the terms listed here.
void list_named(Parser* p, const std::vector<std::string>& names, Listing* listing);
// All user definitions of a mode (algebras and functions, or lambda terms), or only their
// names.
void list_all(Parser* p, Mode mode, bool names_only, Listing* listing);
// One functtable entry, given as a copy so that a caller can narrow it to one case; at the
// console, with_header puts a "lambda term f:" or "function f:" line before it.
void list_one(Parser* p, FunctEntry entry, bool with_header, Listing* listing);
// One algebra by 0-based number g.
void list_one_alg(Parser* p, std::int32_t g, Listing* listing);
// The prototype line of a function ("#DEF: size tree : int;"), if it has one with arguments,
// or the declared type of a lambda term ("#DEF: xs : list (int);"), if it has one.
void list_function_prototype(Parser* p, const FunctEntry& entry, Listing* listing);
// The sorts of a typed name, "tree -> int" for a function of a tree to an int, "int" for a
// term written after ":#"; false, nothing printed, for a name without a prototype.
bool list_sort(Parser* p, const FunctEntry& entry);
// Whether lambdaexptable slot `slot` holds a case rule.
bool holds_rule(const LambdaExpTable* lt, std::int32_t slot);

}  // namespace mivo
