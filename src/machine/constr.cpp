// Constructor application: a constructor with all its arguments, as the first argument of a
// function defined by cases, enters the function's case for it.

#include <cstdint>
#include <cstdlib>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kArgumentBuffer = 8;

// The buffer of a call: a fixed one for up to 8 arguments, an allocated one above.
struct ArgumentBuffer {
  ControlFrame fixed[kArgumentBuffer];
  ControlFrame* frames;
  explicit ArgumentBuffer(std::int32_t n) : frames(fixed) {
    if (n > kArgumentBuffer) {
      frames = static_cast<ControlFrame*>(std::malloc(sizeof(ControlFrame) * std::size_t(n)));
      if (frames == nullptr) fatal(1, "Internal error: out of memory!");
    }
  }
  ~ArgumentBuffer() {
    if (frames != fixed) std::free(frames);
  }
  ArgumentBuffer(const ArgumentBuffer&) = delete;
  ArgumentBuffer& operator=(const ArgumentBuffer&) = delete;
};

bool is_argument_frame(std::int8_t kind) {
  return kind == S_ARG || kind == S_ARGINT || kind == S_ARGSTR;
}

// Pops the next frame into f, noting the mark of any S_MARK frame passed on the way.
void pop_past_marks(MachineState* m, ControlFrame* f, void** mark) {
  for (;;) {
    pop_control_frame(&m->control, f);
    if (f->kind != S_MARK) return;
    *mark = f->mark;
  }
}

void push_mark(MachineState* m, void* mark) { push_frame(&m->control, S_MARK)->mark = mark; }

// Pushes the argument frames back, the first on top; each keeps its payload and references.
void push_back(MachineState* m, const ControlFrame* frames, std::int32_t n) {
  for (std::int32_t i = n - 1; i >= 0; --i) push_frame_copy(&m->control, &frames[i]);
}

}  // namespace

void apply_constructor(MachineState* m, std::int32_t c) {
  if (c < 0 || c >= m->constrs->count) internal_error();
  const std::int32_t n = m->constrs->entries[c].arity;
  if (m->pending != n || (m->context & kFrameScrutinee) == 0) {
    m->out_index = push_con_node(&m->out, c);
    to_top_frame(m);
    return;
  }
  ArgumentBuffer buffer(n);
  void* mark = nullptr;
  for (std::int32_t i = 0; i < n; ++i) {
    pop_past_marks(m, &buffer.frames[i], &mark);
    if (!is_argument_frame(buffer.frames[i].kind)) internal_error_no_lf();
  }
  pop_past_marks(m, &m->cur, &mark);
  if (m->cur.kind != S_CASE) internal_error_no_lf();

  const FunctEntry* function = &m->functs->entries[m->cur.index - 1];
  const std::int32_t slot = case_slot(function, m->lambdas, c);
  if (slot < 0) {
    // No case for c: the result is the function applied to the constructor term, then to its
    // remaining arguments. The S_CASE frame goes back under the constructor's arguments, whose
    // environments the mark keeps until they are output; the context stays the scrutinee's.
    push_frame_copy(&m->control, &m->cur);
    if (mark != nullptr) push_mark(m, mark);
    push_back(m, buffer.frames, n);
    m->out_index = push_con_node(&m->out, c);
    to_top_frame(m);
    return;
  }
  if (mark != nullptr) {
    const ControlFrame* top = top_frame(&m->control);
    if (top->kind != S_MARK && top->kind != S_LMBOUT) push_mark(m, mark);
  }
  push_back(m, buffer.frames, n);
  m->pending = n + m->cur.pending;
  m->context = saved_context(&m->cur);
  m->env = m->root_env;
  m->node = image_root(&m->lambdas->slots[slot]);
  m->cur.kind = S_EVAL;
}

}  // namespace mivo
