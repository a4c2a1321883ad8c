#include "lambda/parser.hpp"

#include <cstdlib>

#include "output/channel.hpp"

namespace mivo {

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
  p->vect_sup = vect_sup;
  p->vect_bound = vect_bound;
  p->depth = 0;
  p->head = 0;
  init_token(&p->tok, text);
  p->tok.flags = 0;  // TF_DOT clear: "." is a word character until an abstraction header
}

void release_parser(Parser* p) {
  char* name = nullptr;
  while (pop(&p->vars, &name, sizeof name) != nullptr) std::free(name);
  drop_node_stack(&p->ns);
  p->depth = 0;
}

void push_var(Parser* p, char* name) {
  if (push(&p->vars, &name, sizeof name) == nullptr) out_of_memory();
}

void pop_var_group(Parser* p) {
  char* name = nullptr;
  while (pop(&p->vars, &name, sizeof name) != nullptr && name != nullptr) std::free(name);
}

}  // namespace mivo
