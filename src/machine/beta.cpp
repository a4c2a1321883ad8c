// Variables of the machine: the evaluation turn (go_down), beta reduction into environment
// frames, the lookup of a bound variable, and the first step of a function defined by cases
// (start_case_function).

#include <cstdint>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

// push_env_frame where the top block has no room for the frame and the word below it: the frame
// goes to the next block, or to one of its own when it is larger than a block. Out of line, so
// that the fast path stays inline in the beta turn.
[[gnu::noinline]] EnvFrame* push_env_frame_slow(Stack* envs, std::uint32_t size) {
  void* room = reserve_large_record(envs, size + sizeof(MergedBinders));
  if (room == nullptr) return nullptr;
  envs->current->top += sizeof(MergedBinders);  // the block still holds the frame
  return reinterpret_cast<EnvFrame*>(envs->current->top);
}

// Room for a frame of n entries on envs, which is never empty (the root frame lies at its
// bottom), with room left below it in its block for the MergedBinders word that the frame may
// turn out to need once its arguments are bound (merge_binders): *frame. False when memory is
// out even after the reserve (a frame larger than the reserve). A bool rather than a null frame,
// so that the path inside the block, which cannot fail, tests nothing once inlined.
[[gnu::always_inline]] inline bool push_env_frame(Stack* envs, std::int32_t n, EnvFrame** frame) {
  const std::uint32_t size = env_frame_size(n);
  StackBlock* b = envs->current;
  if (static_cast<std::size_t>(b->top - b->base) >= size + sizeof(MergedBinders)) {
    b->top -= size;
    *frame = reinterpret_cast<EnvFrame*>(b->top);
    return true;
  }
  *frame = push_env_frame_slow(envs, size);
  return *frame != nullptr;
}

// Writes the MergedBinders word of e binders before the frame on top of envs (push_env_frame
// left room for it) and marks the frame as having one.
void merge_binders(Stack* envs, EnvFrame* frame, std::int32_t e) {
  envs->current->top -= sizeof(MergedBinders);
  *reinterpret_cast<MergedBinders*>(envs->current->top) = merged_binders_word(e);
  frame->depth = ~frame->depth;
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
// Each frame is read where it lies and then removed: copying it into cur first and reading it
// back at once stalls the store-to-load forwarding of the processor. The S_ARG frames above a
// block's last frame (nearly every argument) are bound in one run, the block's top moved once.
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

void push_case(MachineState* m, std::int32_t index) {
  ControlFrame* f = push_frame(&m->control, S_CASE);
  f->flags = m->context;
  f->index = index;
  f->pending = m->pending - 1;
  m->context = kFrameScrutinee;
  m->pending = 0;
}

// Where evaluation stands within a turn: the node, its environment and the pending count, in
// locals of go_down rather than in m, where every frame store (byte stores may alias) would
// make them reloaded.
struct EvalPoint {
  const Node* node;
  EnvFrame* env;
  std::int32_t pending;
};

// The S_BETA turn on the abstraction p->node in p->env: binds pending arguments into a new
// EnvFrame, leaves S_MARK or S_LMBOUT on control and moves p to the body. False, p unchanged,
// when the frame cannot be allocated (the loop abandons at its next turn).
[[gnu::always_inline]] inline bool beta_turn(MachineState* m, EvalPoint* p) {
  const Node* lmb = p->node;
  const std::int32_t a = lmb->left;
  const std::int32_t pending = p->pending;
  std::int32_t n;
  if (a >= 0) {
    n = a < pending ? a : pending;
  } else {
    n = -a <= pending ? -a : 0;
  }
  const std::int32_t rest = a > 0 ? a - n : a + n;
  std::int32_t after = pending - n;
  void* q = m->envs.current->top;
  EnvFrame* frame;
  if (!push_env_frame(&m->envs, n, &frame)) [[unlikely]] {
    lose_allocation();  // nothing has changed yet
    return false;
  }
  bind_arguments(m, env_entries(frame), n, &q);

  // What the frame on top of control becomes. An S_MARK there is absorbed and the S_MARK pushed
  // for a fully applied abstraction would carry the same mark: the frame stays as it is. An
  // output abstraction merged with takes the leftover binders in place: its mark, pending count,
  // context flags and depth stay, and its binders come first.
  ControlFrame* top = reinterpret_cast<ControlFrame*>(m->control.current->top);
  const bool on_mark = top->kind == S_MARK;
  std::int32_t e = 0;
  if (on_mark) {
    q = top->mark;
  } else if (top->kind == S_LMBOUT && top->binders > 0 && (n > 0 || a > 0)) {
    e = top->binders;
    top->binders = e + rest;  // not 0: e > 0, and rest >= 0 when a > 0 or n > 0
    m->context = 0;
    after = 0;
  }
  if (e == 0 && rest != 0) {
    if (on_mark) drop_frame(&m->control);
    ControlFrame* f = push_frame(&m->control, S_LMBOUT);
    f->mark = q;
    f->flags = m->context;
    f->binders = rest;
    f->pending = after;
    m->context = 0;
    after = 0;
    m->depth += 1;
  } else if (e == 0 && !on_mark) {
    push_frame(&m->control, S_MARK)->mark = q;
  }
  *frame = EnvFrame{p->env, m->depth, n};
  if (e != 0) merge_binders(&m->envs, frame, e);
  p->env = frame;
  p->pending = after;
  p->node = lmb + lmb->right;  // an abstraction always has its body
  return true;
}

// The turns that follow the end of an S_EVAL turn without a choice: another S_EVAL (an unfolded
// name, an entered case), or S_ARG and then S_EVAL (the next argument of a stuck head). Each is
// counted, and taken only when the loop would take it without its check (may_turn), so that
// the reduction stops at the same turn. True when the state is S_EVAL with its turn counted.
inline bool next_eval_turn(MachineState* m) {
  if (m->cur.kind == S_ARG) {
    if (!may_turn(m)) return false;
    ++m->steps;
    do_arg(m);
  } else if (m->cur.kind != S_EVAL) {
    return false;
  }
  if (!may_turn(m)) return false;
  ++m->steps;
  return true;
}

}  // namespace

void do_beta(MachineState* m) {
  EvalPoint p{m->node, m->env, m->pending};
  if (!beta_turn(m, &p)) return;
  m->cur.kind = S_EVAL;
  m->node = p.node;
  m->env = p.env;
  m->pending = p.pending;
}

// S_EVAL turns: dispatches nodes while the state stays S_EVAL, counting one step per node (the
// loop has counted the first), and goes on into the turns that follow without a choice
// (next_eval_turn). The point of evaluation and the step count live in locals, written back
// at the end of each turn.
void go_down(MachineState* m) {
  EvalPoint p{m->node, m->env, m->pending};
  std::int64_t steps = m->steps;
  const auto leave = [&] {
    m->node = p.node;
    m->env = p.env;
    m->pending = p.pending;
    m->steps = steps;
  };
  const auto resume = [&] {
    p = EvalPoint{m->node, m->env, m->pending};
    steps = m->steps;
  };
  for (;;) {
    const Node* n = p.node;
    if (n->kind == APP) {
      // A spine of applications (both parts always present): its argument frames go onto
      // control in one run while the block has room, its top kept in a local.
      StackBlock* b = m->control.current;
      if (b->top - b->base >= static_cast<std::ptrdiff_t>(kLongFrame)) {
        char* top = b->top;
        const char* room = b->base + kLongFrame;
        std::int32_t pushed = 0;
        for (;;) {
          top -= kLongFrame;
          auto* f = reinterpret_cast<ControlFrame*>(top);
          f->kind = S_ARG;
          f->env = p.env;
          f->arg = n + n->right;
          ++pushed;
          n += n->left;
          if (n->kind != APP || top < room) break;
        }
        b->top = top;
        p.pending += pushed;
        steps += pushed;
        p.node = n;
        continue;
      }
      ControlFrame* f = push_frame(&m->control, S_ARG);
      f->env = p.env;
      f->arg = n + n->right;
      ++p.pending;
      ++steps;
      p.node = n + n->left;
      continue;
    }
    if (n->kind == BV) {
      // Variables come before the other kinds: they are the most frequent node after APP.
      EnvFrame* frame;
      std::int32_t position;
      const EnvEntry* x = lookup_variable(p.env, n, &frame, &position);
      if (x != nullptr && !entry_is_constant(x)) {
        p.env = x->env;
        p.node = x->value.node;
        ++steps;
        continue;
      }
      if (x == nullptr && arg_follows(m, steps)) {
        // A stuck head's variable, and its next argument: the S_ARG turn and the S_EVAL turn of
        // the argument follow without a choice.
        m->out_index = push_bv_node(&m->out, m->depth - frame_depth(frame),
                                    position + frame_offset(frame) - frame->bound);
        arg_in_place(m, p.pending, &p.node, &p.env);
        p.pending = 0;
        steps += 2;
        continue;
      }
      leave();
      if (x == nullptr) {
        output_variable(m, frame, position);
      } else {
        take_constant(m, x);
      }
      return;
    }
    if (n->kind == LMB) {
      // The S_BETA turn, and the S_EVAL turn of the body after it, follow at once.
      if (steps >= machine_next_check) {
        leave();
        m->cur.kind = S_BETA;
        return;
      }
      ++steps;
      if (!beta_turn(m, &p) || steps >= machine_next_check) {
        leave();
        return;
      }
      ++steps;
      continue;
    }
    if (n->kind == FUN) {
      // A name that unfolds: the next S_EVAL turn, at its term, follows without a choice.
      const FunctEntry* e = fun_entry(m->functs, n);
      const Node* root = e->kind == kFunctLambda ? unfolding(e, p.pending) : nullptr;
      if (root != nullptr) {
        p.node = root;
        p.env = m->root_env;
        if (steps >= machine_next_check) {
          leave();
          return;
        }
        ++steps;
        continue;
      }
    }
    leave();
    dispatch_node(m, n);
    if (!next_eval_turn(m)) return;
    resume();
  }
}

void take_constant(MachineState* m, const EnvEntry* x) {
  if (entry_is_string(x)) {
    m->cur.string = x->value.string;
    retain_block(m->cur.string);
    m->cur.kind = S_STR;
  } else {
    m->cur.value.integer = x->value.number;
    m->cur.flags = kFrameInteger;
    m->cur.kind = S_NUM;
  }
}

void start_case_function(MachineState* m, std::int32_t index) {
  if (m->pending == 0) {
    m->out_index = push_fun_node(&m->out, index);
    pop_next(m);
    return;
  }
  pop_next(m);
  if (m->cur.kind == S_MARK) {
    pop_env_to(m, m->cur.mark);
    pop_next(m);
  }
  switch (m->cur.kind) {
    case S_ARG:
      push_case(m, index);
      m->env = m->cur.env;
      m->node = m->cur.arg;
      m->cur.kind = S_EVAL;
      return;
    case S_ARGINT:
      push_case(m, index);
      m->cur.flags = kFrameInteger;
      m->cur.kind = S_NUM;
      return;
    case S_ARGSTR:
      push_case(m, index);
      m->cur.kind = S_STR;
      return;
    default: internal_error_no_lf();
  }
}

}  // namespace mivo
