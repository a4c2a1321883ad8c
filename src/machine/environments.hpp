#pragma once
// Environments and lookup in the reduction machine, private to src/machine: cutting envs back
// to a mark, what a bound variable stands for (the BV step), and the entry and the unfolding
// of a name (the FUN step).

#include <cstdint>

#include "machine/control_frames.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

// Cuts envs back to mark when no entry holds a string: whole blocks are popped, then the top
// of the block holding mark moves to it. The effect of pop_to without its release walk.
void cut_envs(Stack* envs, char* mark);

// Cuts envs back to a mark (the position of the frame that is to be on top again).
inline void pop_env_to(MachineState* m, void* mark) {
  if (m->strings_bound) {
    pop_to(&m->envs, mark);
    return;
  }
  StackBlock* b = m->envs.current;  // never empty: the root frame lies at its bottom
  char* p = static_cast<char*>(mark);
  if (p >= b->top && p < b->end) {
    b->top = p;
    return;
  }
  cut_envs(&m->envs, p);
}

// Empties envs, releasing the strings its entries hold.
inline void clear_envs(MachineState* m) {
  if (m->strings_bound) {
    clear_stack(&m->envs);
  } else {
    drop_stack(&m->envs);
  }
}

// The entry of functs a FUN node names. An index of 0 or below wraps past count: one test.
inline const FunctEntry* fun_entry(const FunctTable* functs, const Node* n) {
  const std::uint32_t entry = static_cast<std::uint32_t>(n->right) - 1;
  if (entry >= static_cast<std::uint32_t>(functs->count)) internal_error();
  return &functs->entries[entry];
}

// The term a name defined by a lambda term unfolds to with pending arguments, or null when it
// stays a name: undefined, or an abstraction that lacks its arguments (any for "lmb:", all for
// "#lmb:").
inline const Node* unfolding(const FunctEntry* e, std::int32_t pending) {
  if (e->image.nodes == nullptr) return nullptr;
  const Node* root = image_root(&e->image);
  if (root->kind == LMB && (pending == 0 || (root->left < 0 && -root->left > pending))) {
    return nullptr;
  }
  return root;
}

// Variable lookup, the BV step of the evaluation turn: the entry that the variable bv stands for in
// env, following variables bound to variables without a step per link. Returns null when the
// variable belongs to binders being output; *frame and *position then name the frame and the
// position in it. Inline: it runs for every variable met, and a call costs more than its body.
inline const EnvEntry* lookup_variable(EnvFrame* env, const Node* bv, EnvFrame** frame,
                                       std::int32_t* position) {
  std::int32_t d = bv->left;
  std::int32_t p = bv->right;
  EnvFrame* e = env;
  for (;;) {
    for (; d > 0; --d) e = e->parent;  // the root frame is its own parent: never null
    if (static_cast<std::uint32_t>(p) >= static_cast<std::uint32_t>(e->bound)) {
      if (p < 0) internal_error();
      *frame = e;
      *position = p;
      return nullptr;
    }
    const EnvEntry* x = &env_entries(e)[p];
    if (entry_is_constant(x) || x->value.node->kind != BV) return x;
    d = x->value.node->left;
    p = x->value.node->right;
    e = x->env;
  }
}

}  // namespace mivo
