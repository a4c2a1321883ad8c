#pragma once
// The turns the machine's loop runs in line, private to normalize.cpp: evaluation (the spine,
// the variables and the head), beta reduction, an argument's turn, and the four unwinding
// turns. Each takes the loop's registers and returns the next state. A turn that ends with the
// frame on top of control returns that frame's kind: a frame stays on control until its own
// turn reads it there and removes it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/control_frames.hpp"
#include "machine/environments.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"
#include "machine/machine_steps.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "store/work_stack.hpp"

namespace mivo {

// What the loop keeps in locals rather than in the MachineState, where every frame or node
// store (byte stores may alias anything) would make them reloaded. The turns that run out of
// line find them in m (store_registers before, load_registers after).
struct Registers {
  const Node* node;      // S_EVAL, S_BETA, S_DELTA: the input node
  EnvFrame* env;         // the environment of node; null after a variable is output
  std::int32_t pending;  // argument frames of the current head (invariant 2)
  std::int64_t steps;    // machine steps
};

[[gnu::always_inline]] inline void store_registers(MachineState* m, const Registers& r) {
  m->node = r.node;
  m->env = r.env;
  m->pending = r.pending;
  m->steps = r.steps;
}

[[gnu::always_inline]] inline void load_registers(const MachineState* m, Registers* r) {
  *r = Registers{m->node, m->env, m->pending, m->steps};
}

// Whether the loop checks the interrupt and the step bound before the next turn.
[[gnu::always_inline]] inline bool turn_is_due(std::int64_t steps) {
  return steps >= machine_next_check;
}

// The kind of the frame on top of control: the state whose turn comes next.
[[gnu::always_inline]] inline std::int8_t top_kind(const MachineState* m) {
  return *m->control.current->top;
}

// Binds entry x to the closure (env, arg). An argument that is itself a variable bound in env
// is bound to the entry it names instead (its value, with a reference of its own to a string):
// frames never change once filled and an older frame outlives a newer one, so the value is the
// same, and a chain of variables bound to variables stays one link long instead of growing
// with every beta (which made each lookup walk the whole chain).
[[gnu::always_inline]] inline void bind_closure(EnvEntry* x, EnvFrame* env, const Node* arg) {
  if (arg->kind == BV) {
    EnvFrame* e = env;
    for (std::int32_t d = arg->left; d > 0; --d) e = e->parent;  // the root is its own parent
    // A position of binders being output is past bound, a negative one wraps past it: one test.
    if (static_cast<std::uint32_t>(arg->right) < static_cast<std::uint32_t>(e->bound)) {
      *x = env_entries(e)[arg->right];  // a string here was bound once already: strings_bound
      if (entry_is_string(x)) retain_block(x->value.string);
      return;
    }
  }
  *x = EnvEntry{env, {.node = arg}};
}

// Pops argument frames into the n entries, absorbing the S_MARK frames among them into *mark.
// Each frame is read where it lies and then removed. The S_ARG frames above a block's last
// frame (nearly every argument) are bound in one run, the block's top moved once.
[[gnu::always_inline]] inline void bind_arguments(MachineState* m, EnvEntry* entries,
                                                  std::int32_t n, void** mark) {
  Stack* control = &m->control;
  for (std::int32_t i = 0; i < n;) {
    StackBlock* b = control->current;  // S_HALT, below every argument, is no argument frame
    char* top = b->top;
    const char* last = b->end - kLongFrame;
    const ControlFrame* f = reinterpret_cast<const ControlFrame*>(top);
    while (top < last && f->kind == S_ARG) {
      bind_closure(&entries[i++], f->env, f->arg);
      top += kLongFrame;
      f = reinterpret_cast<const ControlFrame*>(top);
      if (i == n) break;
    }
    b->top = top;
    if (i == n) break;
    if (f->kind == S_ARG) {  // the block's last frame: popping it may release the block
      bind_closure(&entries[i++], f->env, f->arg);
      remove_frame(control, b, kLongFrame);
      continue;
    }
    switch (f->kind) {
      case S_ARGINT: entries[i++] = EnvEntry{&number_constant, {.number = f->value.integer}}; break;
      case S_ARGSTR:  // the frame's reference passes to the entry
        entries[i++] = EnvEntry{&string_constant, {.string = f->string}};
        m->strings_bound = true;
        break;
      case S_MARK: *mark = f->mark; break;
      default: internal_error_no_lf();
    }
    remove_frame(control, b, kShortFrame);
  }
  m->beta += n;
}

// Room for a frame of n entries on envs, which is never empty (the root frame lies at its
// bottom), with room left below it in its block for the MergedBinders word that the frame may
// turn out to need once its arguments are bound (merge_binders): *frame, and *q the position of
// envs before it. Below the current block's floor the frames made since the last reclaim are
// looked at first (machine/reclaim.cpp), which may move the frames of envs and r->env with them.
// False when memory is out even after the reserve (a frame larger than the reserve). A bool
// rather than a null frame, so that the path inside the block, which cannot fail, tests nothing
// once inlined; and r->env goes through m there, so that no address of a register escapes.
[[gnu::always_inline]] inline bool push_env_frame(MachineState* m, Registers* r, std::int32_t n,
                                                  EnvFrame** frame, void** q) {
  const std::uint32_t size = env_frame_size(n);
  StackBlock* b = m->envs.current;
  if (static_cast<std::size_t>(b->top - b->floor) >= size + sizeof(MergedBinders)) {
    *q = b->top;
    b->top -= size;
    *frame = reinterpret_cast<EnvFrame*>(b->top);
    return true;
  }
  m->env = r->env;
  const PushedFrame pushed = push_env_frame_slow(m, size);
  r->env = m->env;
  *frame = pushed.frame;
  *q = pushed.before;
  return pushed.frame != nullptr;
}

// Writes the MergedBinders word of e binders before the frame on top of envs (push_env_frame
// left room for it) and marks the frame as having one.
inline void merge_binders(Stack* envs, EnvFrame* frame, std::int32_t e) {
  envs->current->top -= sizeof(MergedBinders);
  *reinterpret_cast<MergedBinders*>(envs->current->top) = merged_binders_word(e);
  frame->depth = ~frame->depth;
}

// The frame that a beta leaves on control with leftover binders rest and after pending
// arguments left, *q the envs mark of its frame. An S_MARK on top was absorbed, and the S_MARK
// pushed for a fully applied abstraction would carry the same mark: that frame stays as it is.
// An output abstraction on top takes the leftover binders in place (its mark, pending count,
// context flags and depth stay, and its binders come first): the binders merged in front of the
// new frame's own, else 0.
[[gnu::always_inline]] inline std::int32_t beta_leaves(MachineState* m, std::int32_t a,
                                                       std::int32_t n, std::int32_t rest,
                                                       std::int32_t* after, void** q) {
  ControlFrame* top = reinterpret_cast<ControlFrame*>(m->control.current->top);
  const bool on_mark = top->kind == S_MARK;
  if (on_mark) {
    *q = top->mark;
  } else if (top->kind == S_LMBOUT && top->binders > 0 && (n > 0 || a > 0)) {
    const std::int32_t e = top->binders;
    top->binders = e + rest;  // not 0: e > 0, and rest >= 0 when a > 0 or n > 0
    m->context = 0;
    *after = 0;
    return e;
  }
  if (rest != 0) {
    if (on_mark) drop_frame(&m->control);
    ControlFrame* f = push_frame(&m->control, S_LMBOUT);
    f->mark = *q;
    f->flags = m->context;
    f->binders = rest;
    f->pending = *after;
    m->context = 0;
    *after = 0;
    m->depth += 1;
  } else if (!on_mark) {
    push_frame(&m->control, S_MARK)->mark = *q;
  }
  return 0;
}

// The S_BETA turn on the abstraction r->node in r->env: binds pending arguments into a new
// EnvFrame, leaves S_MARK or S_LMBOUT on control and goes on with the body. When the frame
// cannot be allocated nothing changes (lose_allocation: the loop abandons at its next check).
[[gnu::always_inline]] inline std::int8_t beta_turn(MachineState* m, Registers* r) {
  const Node* lmb = r->node;
  const std::int32_t a = lmb->left;
  std::int32_t n;
  if (a >= 0) {
    n = a < r->pending ? a : r->pending;
  } else {
    n = -a <= r->pending ? -a : 0;
  }
  const std::int32_t rest = a > 0 ? a - n : a + n;
  std::int32_t after = r->pending - n;
  void* q;
  EnvFrame* frame;
  if (!push_env_frame(m, r, n, &frame, &q)) [[unlikely]] {
    lose_allocation();
    return S_BETA;
  }
  bind_arguments(m, env_entries(frame), n, &q);
  const std::int32_t e = beta_leaves(m, a, n, rest, &after, &q);
  *frame = EnvFrame{r->env, m->depth, n};
  if (e != 0) merge_binders(&m->envs, frame, e);
  r->env = frame;
  r->pending = after;
  r->node = lmb + lmb->right;  // an abstraction always has its body
  return S_EVAL;
}

// Pushes the arguments of the spine of applications at r->node as S_ARG frames and moves
// r->node to the spine's head: in one run while the block has room, its top kept in a local.
// Each application is a step of the evaluation turn.
[[gnu::always_inline]] inline void push_spine(MachineState* m, Registers* r) {
  const Node* n = r->node;
  StackBlock* b = m->control.current;
  std::int32_t pushed = 0;
  if (b->top - b->base >= static_cast<std::ptrdiff_t>(kLongFrame)) {
    char* top = b->top;
    const char* room = b->base + kLongFrame;
    do {
      top -= kLongFrame;
      auto* f = reinterpret_cast<ControlFrame*>(top);
      f->kind = S_ARG;
      f->env = r->env;
      f->arg = n + n->right;  // both parts of an application are always present
      ++pushed;
      n += n->left;
    } while (n->kind == APP && top >= room);
    b->top = top;
  } else {
    ControlFrame* f = push_frame(&m->control, S_ARG);
    f->env = r->env;
    f->arg = n + n->right;
    pushed = 1;
    n += n->left;
  }
  r->pending += pushed;
  r->steps += pushed;
  r->node = n;
}

// A variable of binders being output, at position of frame: output as a BV node, or as the
// BV node output last when that one has the same payload (SharedVariable).
[[gnu::always_inline]] inline std::int8_t output_variable(MachineState* m, Registers* r,
                                                          const EnvFrame* frame,
                                                          std::int32_t position) {
  std::int32_t distance = m->depth - frame->depth;
  position -= frame->bound;
  if (frame->depth < 0) {  // binders merged in front of the frame's own
    distance = m->depth - ~frame->depth;
    position += frame_offset(frame);
  }
  const std::uint64_t payload = bv_payload(distance, position);
  if (payload == m->last_variable.payload) {
    m->out_index = m->last_variable.index;
  } else {
    m->out_index = push_bv_node(&m->out, distance, position);
    m->last_variable = SharedVariable{payload, m->out_index};
  }
  r->env = nullptr;
  return top_kind(m);
}

// The head of an evaluation turn: an abstraction goes to its beta turn, a name that unfolds to
// another evaluation turn at its term.
[[gnu::always_inline]] inline std::int8_t eval_head(MachineState* m, Registers* r) {
  const Node* n = r->node;
  if (n->kind == LMB) return S_BETA;
  if (n->kind == FUN) {
    const FunctEntry* e = fun_entry(m->functs, n);
    const Node* root = e->kind == kFunctLambda ? unfolding(e, r->pending) : nullptr;
    if (root != nullptr) {
      r->node = root;
      r->env = m->root_env;
      return S_EVAL;
    }
  }
  // A constructor, a number, a string, an operator, or a name that does not unfold: out of
  // line, on the registers stored in m.
  store_registers(m, *r);
  dispatch_node(m, n);
  load_registers(m, r);
  return m->cur.kind;
}

// The S_EVAL turn: walks from r->node down the spine of applications (their arguments pushed)
// and through the variables bound to closures, a step per node after the first, to the head.
// A variable of binders being output is output; a constant becomes the state S_NUM or S_STR.
[[gnu::always_inline]] inline std::int8_t eval_turn(MachineState* m, Registers* r) {
  for (;;) {
    const Node* n = r->node;
    if (n->kind == APP) {
      push_spine(m, r);
      continue;
    }
    if (n->kind != BV) return eval_head(m, r);
    EnvFrame* frame;
    std::int32_t position;
    const EnvEntry* x = lookup_variable(r->env, n, &frame, &position);
    if (x == nullptr) return output_variable(m, r, frame, position);
    if (entry_is_constant(x)) return take_constant(m, x);
    r->env = x->env;
    r->node = x->value.node;
    ++r->steps;
  }
}

// The S_ARG turn on the frame on top: it becomes the shorter S_APPOUT or S_APPLAST frame in
// place, its payload read first, and the argument's closure is evaluated.
[[gnu::always_inline]] inline std::int8_t arg_turn(MachineState* m, Registers* r) {
  StackBlock* b = m->control.current;
  const auto* f = reinterpret_cast<const ControlFrame*>(b->top);
  r->node = f->arg;
  r->env = f->env;
  b->top = write_app_out_over(b->top, m, r->pending);
  m->context = 0;
  r->pending = 0;
  return S_EVAL;
}

// Bytes of a frame of each unwinding kind (S_APPLAST, S_APPOUT, S_MARK, S_LMBOUT), indexed by
// any value of a frame's first byte; 0 for every other kind.
inline constexpr auto kUnwindingBytes = [] {
  std::array<std::uint32_t, 256> bytes{};
  for (std::int8_t kind : {S_APPLAST, S_APPOUT, S_MARK, S_LMBOUT}) {
    bytes[static_cast<std::uint8_t>(kind)] = kFrameBytes[static_cast<std::uint8_t>(kind)];
  }
  return bytes;
}();

// An unwinding turn on frame f, on top of control: the output of a node or a cut of envs.
[[gnu::always_inline]] inline void unwind_frame(MachineState* m, Registers* r,
                                                const ControlFrame* f) {
  if (f->kind == S_APPLAST) {  // nearly every one: a numeral's spine ends in millions of them
    output_app(m, f->last_head);
    r->pending = 0;
    restore_scrutinee(m, f);
    return;
  }
  switch (f->kind) {
    case S_APPOUT:
      output_app(m, f->head);
      r->pending = f->pending;
      restore_scrutinee(m, f);
      return;
    case S_MARK: pop_env_to(m, f->mark); return;
    default:  // S_LMBOUT
      m->depth -= 1;
      pop_env_to(m, f->mark);
      m->out_index = push_lmb_node(&m->out, f->binders, m->out_index);
      r->pending = f->pending;
      restore_scrutinee(m, f);
      return;
  }
}

// A run of unwinding turns from the frame on top: finishing a large normal form takes millions of
// them in a row. The loop has counted the first; the run counts each further one and stops
// where the loop would check (turn_is_due), or at a frame of another kind.
[[gnu::always_inline]] inline std::int8_t unwind_turn(MachineState* m, Registers* r) {
  StackBlock* b = m->control.current;  // control's top lives in top until the run ends
  char* top = b->top;
  std::uint32_t size = kUnwindingBytes[static_cast<std::uint8_t>(*top)];
  for (;;) {
    unwind_frame(m, r, reinterpret_cast<const ControlFrame*>(top));
    if (b->end - top > static_cast<std::ptrdiff_t>(size)) {
      top += size;
    } else {  // the block's last frame: dropping it may release the block
      b->top = top;
      drop_record(&m->control, size);
      b = m->control.current;
      top = b->top;
    }
    size = kUnwindingBytes[static_cast<std::uint8_t>(*top)];
    if (size == 0 || turn_is_due(r->steps + 1)) {
      b->top = top;
      return *top;
    }
    ++r->steps;
  }
}

}  // namespace mivo
