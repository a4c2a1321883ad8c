/*
 * Sets up and tears down the state that one statement's parse shares, and guards the names it may
 * define. The variable stack owns its strings: push_var hands them over, and pop_var_group, or
 * release_parser after a failed parse, frees them. Refusals go through fail_because, whose text
 * stays in the context for the caller to report.
 */
#include "lambda/parser.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "lambda/term_parser.hpp"
#include "output/channel.hpp"

namespace mivo {

volatile std::sig_atomic_t session_end_requested = 0;

void init_parser(Parser* p, char* text) {
  init_stack(&p->vars, kVarsBlockSize);
  init_node_stack(&p->ns, kNodesPerBlock);
  p->algebratable = &algebratable;
  p->constrtable = &constrtable;
  p->functtable = &functtable;
  p->lambdaexptable = &lambdaexptable;
  p->suptable = &suptable;
  p->suptypetable = &suptypetable;
  p->prototypetable = &prototypetable;
  p->functtypetable = &functtypetable;
  p->expected = ExpectedTypes{vect_sup, kTypeWordCapacity, kUnboundedTypeWords, false};
  p->vect_bound = vect_bound;
  p->depth = 0;
  p->head = 0;
  p->defining = 0;
  p->names_defining = false;
  p->reason[0] = '\0';
  p->closed_at_end = 0;
  p->binder_names = nullptr;
  p->file_answers = nullptr;
  p->listing = nullptr;
  init_token(&p->tok, text);
  p->tok.flags = 0;  // TF_DOT clear: "." is a word character until an abstraction header
}

// Null group entries need no special case here, since free accepts null; the loop runs until the
// stack is empty, across all groups.
void release_parser(Parser* p) {
  char* name = nullptr;
  while (pop(&p->vars, &name, sizeof name) != nullptr) std::free(name);
  drop_node_stack(&p->ns);
  p->depth = 0;
  if (p->expected.words != vect_sup) std::free(p->expected.words);
  // Pointing back at the global buffer keeps a second release from freeing the heap block twice.
  p->expected.words = vect_sup;
  p->expected.capacity = kTypeWordCapacity;
}

bool fail_because(Parser* p, const char* format, ...) {
  // An empty reason is the mark for "none yet", so the buffer must start with a zero byte.
  if (p->reason[0] != '\0') return false;
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(p->reason, sizeof p->reason, format, args);
  va_end(args);
  return false;
}

const char* algebra_name_of(const Parser* p, std::int32_t c) {
  std::int32_t a = algebra_of_constr(p->algebratable, c);
  return a != kNoAlgebra ? p->algebratable->entries[a].name : "?";
}

bool refuse_reserved_name(Parser* p, const char* name) {
  // x12 is refused here, while x and x1a go on to the constructor lookup.
  if (is_xdigits_name(name)) {
    fail_because(p, "%s is kept for bound variables (x0, x1, ...) and cannot be defined", name);
    return true;
  }
  EntryNumber c = search_constr_name(p->constrtable, name);
  if (c.absent()) return false;
  fail_because(p, "%s is a constructor of the algebra %s and cannot be defined", name,
               algebra_name_of(p, c.index()));
  return true;
}

NameInsertion enter_funct_name(Parser* p, char* name) {
  NameInsertion inserted = insert_funct(p->functtable, name);
  if (inserted.existed || inserted.entry.absent()) std::free(name);
  if (inserted.entry.absent()) {
    fail_because(p, "the name table is full (%d entries)", p->functtable->count);
  }
  return inserted;
}

void push_var(Parser* p, char* name) {
  // What is pushed is the pointer itself, so a null name still makes an entry.
  if (push(&p->vars, &name, sizeof name) == nullptr) out_of_memory();
}

// With null, a, b on the stack, b and a are freed, then the null is popped and ends the loop;
// outer groups stay.
void pop_var_group(Parser* p) {
  char* name = nullptr;
  while (pop(&p->vars, &name, sizeof name) != nullptr && name != nullptr) std::free(name);
}

}  // namespace mivo
