// The out-of-line parts of evaluation: an environment frame that needs a new block, a variable
// bound to a constant, and the first step of a function defined by cases
// (start_case_function). The turns the loop runs in line are in turns.hpp.

#include <cstdint>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

void push_case(MachineState* m, std::int32_t index) {
  ControlFrame* f = push_frame(&m->control, S_CASE);
  f->flags = m->context;
  f->index = index;
  f->pending = m->pending - 1;
  m->context = kFrameScrutinee;
  m->pending = 0;
}

}  // namespace

PushedFrame push_env_frame_slow(MachineState* m, std::uint32_t size) {
  reclaim_envs(m, &m->env);
  Stack* envs = &m->envs;
  StackBlock* b = envs->current;
  void* before = b->top;
  if (static_cast<std::size_t>(b->top - b->base) >= size + sizeof(MergedBinders)) {
    b->top -= size;
    set_envs_floor(m);  // the frame may lie below the old floor: a large one
    return {reinterpret_cast<EnvFrame*>(b->top), before};
  }
  void* room = reserve_large_record(envs, size + sizeof(MergedBinders));
  if (room == nullptr) return {nullptr, before};
  envs->current->top += sizeof(MergedBinders);  // the block still holds the frame
  start_reclaims(m);
  return {reinterpret_cast<EnvFrame*>(envs->current->top), before};
}

std::int8_t take_constant(MachineState* m, const EnvEntry* x) {
  if (entry_is_string(x)) {
    m->cur.string = x->value.string;
    retain_block(m->cur.string);
    m->cur.kind = S_STR;
  } else {
    m->cur.value.integer = x->value.number;
    m->cur.flags = kFrameInteger;
    m->cur.kind = S_NUM;
  }
  return m->cur.kind;
}

void start_case_function(MachineState* m, std::int32_t index) {
  if (m->pending == 0) {
    m->out_index = push_fun_node(&m->out, index);
    to_top_frame(m);
    return;
  }
  pop_control_frame(&m->control, &m->cur);
  if (m->cur.kind == S_MARK) {
    pop_env_to(m, m->cur.mark);
    pop_control_frame(&m->control, &m->cur);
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
