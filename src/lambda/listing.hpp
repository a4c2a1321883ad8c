#pragma once
// Listings of what is defined. All output goes through the output channel, in the form the
// caller names: for a reader at the console (descriptive headers, counts and notes) or as a
// definitions file ("@flist").

#include <cstdint>
#include <string>
#include <vector>

#include "lambda/parser.hpp"

namespace mivo {

enum class ListingForm {
  kConsole,  // for a reader: headers, counts, notes on names not defined
  kFile,     // a definitions file that reads back
};

// Starts a listing file: the file has no mode yet and no entry listed by name. In a file,
// every entry is preceded by the "@env;" or "@lambda;" it needs, carries no header line, and
// a function is preceded by its prototype.
void begin_file_listing();
// The entries named, each a function or lambda term, else an algebra, else reported as an
// unused name. At the console they come in the order given, each with its header; in a file
// the algebras come first (the functions over them read back only after them), and the
// closing lambda listing leaves out the terms listed here.
void list_named(Parser* p, const std::vector<std::string>& names, ListingForm form);
// All user definitions of a mode (algebras and functions, or lambda terms), or only their
// names.
void list_all(Parser* p, Mode mode, bool names_only, ListingForm form);
// One functtable entry, given as a copy so that a caller can narrow it to one case; at the
// console, with_header puts a "lambda term f:" or "function f:" line before it.
void list_one(Parser* p, FunctEntry entry, bool with_header, ListingForm form);
// One algebra by 0-based number g.
void list_one_alg(Parser* p, std::int32_t g, ListingForm form);
// The prototype line of a function ("#DEF: size tree : int;"), if it has one with arguments,
// or the declared type of a lambda term ("#DEF: xs : list (int);"), if it has one.
void list_function_prototype(Parser* p, const FunctEntry& entry, ListingForm form);
// The sorts of a typed name, "tree -> int" for a function of a tree to an int, "int" for a
// term written after ":#"; false, nothing printed, for a name without a prototype.
bool list_sort(Parser* p, const FunctEntry& entry);
// Whether lambdaexptable slot `slot` holds a case rule.
bool holds_rule(const LambdaExpTable* lt, std::int32_t slot);

}  // namespace mivo
