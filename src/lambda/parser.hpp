#pragma once
// The parser context of one statement text: the current token, the variable scopes and the
// node stack of the term under construction, and the system's tables. The dispatcher makes
// one for every text; every parser of the text receives a pointer to it.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

inline constexpr std::uint32_t kVarsBlockSize = 256;
inline constexpr std::int32_t kUnboundedTypeWords = INT32_MAX / 2;  // ExpectedTypes::limit
inline constexpr std::size_t kReasonSize = 200;
inline constexpr std::uint8_t kHeadFlag = 1;  // bit 0 of head

struct FileAnswers;  // lambda/redefine_question.hpp
struct Listing;      // lambda/listing.hpp

// What a statement that is not a command defines: algebras and functions by cases in
// environment mode ("@env"), lambda terms in lambda mode ("@lambda", the mode at start).
enum class Mode { kEnvironment, kLambda };

// How a definition or declaration statement ended: stored; failed, the tables as they were
// (the reason recorded where the parser knows it); or declined at the redefinition question,
// the old definition kept.
enum class DefinitionOutcome { kStored, kFailed, kDeclined };

// The expected-type stack of a typed body, kept by lambda/typed_body.hpp. Its words in use
// lie in push order, the top type expression's first word last, so that a push or a pop
// moves only the words it adds or takes, however deep the body nests. It starts in the
// global vect_sup and moves to a heap block that doubles as the body needs; release_parser
// frees that block.
struct ExpectedTypes {
  TypeWord* words;        // vect_sup, or the heap block
  std::int32_t capacity;  // words allocated
  std::int32_t limit;     // the most words it may grow to: memory is the bound (tests set less)
  bool typed;             // the body being read was written after ":#"
};

// Set by a signal that ends the session (SIGTERM, SIGHUP): every read of input then meets its
// end, and a text of several statements stops before its next one.
extern volatile std::sig_atomic_t session_end_requested;

struct Parser {
  Token tok;
  std::int32_t depth;  // variable groups (binders) open while a term is parsed
  std::uint8_t head;   // bit 0: the next term stands at the head of an expression
  Stack vars;          // char* names of bound variables; each group starts with a null entry
  NodeStack ns;        // nodes of the term under construction
  // The lambda definition whose body is being read: its 1-based functtable entry (0: none),
  // and whether the body has named that entry (a definition may not end its text so).
  std::int32_t defining;
  bool names_defining;
  AlgebraTable* algebratable;
  ConstrTable* constrtable;
  FunctTable* functtable;
  LambdaExpTable* lambdaexptable;
  SupTable* suptable;
  TypeWordTable* suptypetable;
  TypeWordTable* prototypetable;
  FunctTypeTable* functtypetable;
  ExpectedTypes expected;
  TypeWord* vect_bound;
  char reason[kReasonSize];    // why the statement failed, where a parser knows; empty if not
  std::int32_t closed_at_end;  // "(" and "[" still open at the end of a statement, closed there
  // When set, every abstraction header read appends its variables' names, in the order of
  // the text: the stepper shows a term with them.
  std::vector<std::string>* binder_names;
  // While a definitions file is read: the answers given to the redefinition question in it
  // (asked once per function by cases, answered from the terminal), and the definitions keep
  // their notes on names not yet defined for the file's end. Null for a text of the console.
  FileAnswers* file_answers;
  Listing* listing;  // the listing being written, for the length of a listing call; else null
};

// Records why the statement fails, unless a reason is recorded already: the first failure
// found is the innermost and most precise one. Returns false, for `return fail_because(...)`
// in a parser that returns whether it succeeded.
bool fail_because(Parser* p, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The current token ends a statement: ";" or the "," before a further one. A definition
// checks it before it stores anything, so that a statement that fails changes nothing.
inline bool at_statement_end(const Parser* p) {
  return p->tok.type == TK_SEMI || p->tok.type == TK_COMMA;
}

// Sets up a context on a text with the global tables: empty stacks, depth 0, TF_DOT clear.
void init_parser(Parser* p, char* text);

// Releases what a context still holds after its statements (variable names left by a failed
// parse, nodes of a term that was never built, with their strings).
void release_parser(Parser* p);

// The name of the algebra constructor c (0-based) belongs to, for messages.
const char* algebra_name_of(const Parser* p, std::int32_t c);

// Refuses a name that cannot be defined, recording why: one of the writer's variable names
// x0, x1, ... (reserved for bound variables) or a constructor's name (every use of it would
// mean the constructor). Returns true when refused.
bool refuse_reserved_name(Parser* p, const char* name);

// Enters a name in the function table: the table takes it over when it appends it, and it is
// freed otherwise. A full table gives number 0, its reason recorded.
NameInsertion enter_funct_name(Parser* p, char* name);

// Pushes a variable name (taking it over) or a group's null entry on vars.
void push_var(Parser* p, char* name);
// Pops vars down to and including the innermost group's null entry, freeing the names.
void pop_var_group(Parser* p);

}  // namespace mivo
