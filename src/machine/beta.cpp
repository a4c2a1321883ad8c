// Variables of the machine: beta reduction into environment frames, the lookup of a bound
// variable, and the first step of a function defined by cases (do_fenv).

#include <cstdint>

#include "machine/machine_ops.hpp"
#include "output/channel.hpp"
#include "store/env_frame.hpp"
#include "store/gc_block.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

// Room for a frame of n entries on envs. A frame larger than a block gets a block of its own.
EnvFrame* push_env_frame(Stack* envs, std::int32_t n) {
  std::uint32_t size = env_frame_size(n);
  StackBlock* b = envs->current;
  if (b != nullptr && static_cast<std::size_t>(b->top - b->base) >= size) {
    b->top -= size;
    return reinterpret_cast<EnvFrame*>(b->top);
  }
  void* f = push2_large(envs, size);
  if (f == nullptr) out_of_memory();
  return static_cast<EnvFrame*>(f);
}

// Binds entry x to the closure (env, arg). An argument that is itself a variable bound in env
// is bound to the entry it names instead (its value, with a reference of its own to a string):
// frames never change once filled and an older frame outlives a newer one, so the value is the
// same, and a chain of variables bound to variables stays one link long instead of growing
// with every beta (which made each lookup walk the whole chain).
void bind_closure(EnvEntry* x, EnvFrame* env, const Node* arg) {
  if (arg->kind == BV) {
    EnvFrame* e = env;
    for (std::int32_t d = arg->left; d > 0 && e != nullptr; --d) e = e->parent;
    if (e != nullptr && arg->right >= 0 && arg->right < e->bound) {
      *x = env_entries(e)[arg->right];  // a string here was bound once already: strings_bound
      if (x->is_string != 0) GCinc(x->value.string);
      return;
    }
  }
  x->env = env;
  x->value.node = arg;
  x->is_string = 0;
}

// Pops argument frames into the n entries of frame, absorbing the S_MARK frames among them
// into *mark. Each frame is read where it lies and then dropped: copying it into cur first
// and reading it back at once stalls the store-to-load forwarding of the processor.
void bind_arguments(MachineState* m, EnvEntry* entries, std::int32_t n, void** mark) {
  for (std::int32_t i = 0; i < n; ++i) {
    const ControlFrame* f = top_frame(&m->control);
    if (f == nullptr) internal_error_no_lf();
    while (f->kind == S_MARK) {
      *mark = f->mark;
      drop_frame(&m->control);
      f = top_frame(&m->control);
      if (f == nullptr) internal_error_no_lf();
    }
    EnvEntry* x = &entries[i];
    switch (f->kind) {
      case S_ARG: bind_closure(x, f->env, f->arg); break;
      case S_ARGINT:
        x->env = m->const_env;
        x->value.number = f->value.integer;
        x->is_string = 0;
        break;
      case S_ARGSTR:
        x->env = m->const_env;
        x->value.string = f->string;  // the frame's reference passes to the entry
        x->is_string = 1;
        m->strings_bound = true;
        break;
      default: internal_error_no_lf();
    }
    drop_frame(&m->control);
  }
  m->beta += n;
}

void push_case(MachineState* m, std::int32_t table, std::int32_t index) {
  ControlFrame* f = push_frame(&m->control, S_CASE);
  f->flags = saved_flags(m);
  f->table = table;
  f->index = index;
  f->pending = m->pending - 1;
  m->operand = false;
  m->scrutinee = true;
  m->pending = 0;
}

}  // namespace

void do_beta(MachineState* m) {
  const Node* lmb = m->node;
  const std::int32_t a = lmb->left;
  std::int32_t n;
  if (a >= 0) {
    n = a < m->pending ? a : m->pending;
  } else {
    n = -a <= m->pending ? -a : 0;
  }
  const std::int32_t rest = a > 0 ? a - n : a + n;
  std::int32_t after = m->pending - n;
  std::int32_t e = 0;
  void* q = stack_top(&m->envs);
  EnvFrame* frame = push_env_frame(&m->envs, n);
  bind_arguments(m, env_entries(frame), n, &q);

  // The frame inherits the context flags of an output abstraction it merges with: it takes
  // that abstraction's place on control.
  std::uint8_t flags = saved_flags(m);
  const ControlFrame* top = top_frame(&m->control);
  if (top->kind == S_MARK) {
    q = top->mark;
    pop_next(m);
  } else if (top->kind == S_LMBOUT && top->binders > 0 && (n > 0 || a > 0)) {
    pop_next(m);
    m->depth -= 1;
    q = m->cur.mark;
    e = m->cur.binders;
    after = m->cur.pending;
    flags = static_cast<std::uint8_t>(m->cur.flags & (kFrameOperand | kFrameScrutinee));
  }

  const std::int32_t total = rest + e;
  if (total == 0) {
    push_frame(&m->control, S_MARK)->mark = q;
  } else {
    ControlFrame* f = push_frame(&m->control, S_LMBOUT);
    f->mark = q;
    f->flags = flags;
    f->binders = total;
    f->pending = after;
    m->operand = false;
    m->scrutinee = false;
    after = 0;
    m->depth += 1;
  }
  *frame = EnvFrame{m->env, m->depth, n, e};
  m->cur.kind = S_EVAL;
  m->env = frame;
  m->pending = after;
  m->node = node_right(lmb);
}

void output_variable(MachineState* m, const EnvFrame* frame, std::int32_t position) {
  m->out_index =
      pushnd_BV(&m->out, m->depth - frame->depth, position + frame->offset - frame->bound);
  m->env = nullptr;
  pop_next(m);
}

void take_constant(MachineState* m, const EnvEntry* x) {
  m->is_string = x->is_string != 0;
  if (m->is_string) {
    m->cur.string = x->value.string;
    GCinc(m->cur.string);
    m->cur.kind = S_STR;
  } else {
    m->cur.value.integer = x->value.number;
    m->cur.flags = kFrameInteger;
    m->cur.kind = S_NUM;
  }
}

void do_fenv(MachineState* m, std::int32_t table, std::int32_t index) {
  if (m->pending == 0) {
    m->out_index = pushnd_FUN(&m->out, table, index);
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
      push_case(m, table, index);
      m->env = m->cur.env;
      m->node = m->cur.arg;
      m->cur.kind = S_EVAL;
      return;
    case S_ARGINT:
      push_case(m, table, index);
      m->cur.flags = kFrameInteger;
      m->cur.kind = S_NUM;
      return;
    case S_ARGSTR:
      push_case(m, table, index);
      m->cur.kind = S_STR;
      return;
    default: internal_error_no_lf();
  }
}

}  // namespace mivo
