// The machine loop: normalize, the dispatch on the state and on a node, the runs of turns that
// follow each other without a choice, and the abandon path.

#include <csignal>
#include <cstdint>
#include <limits>

#include "machine/machine.hpp"
#include "machine/machine_steps.hpp"
#include "machine/turns.hpp"
#ifdef MIVO_CHECK_MACHINE
#include "machine/invariants.hpp"
#endif
#include "output/channel.hpp"
#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "store/work_stack.hpp"
#include "tables/operators.hpp"
#include "tables/tables.hpp"

namespace mivo {

volatile std::sig_atomic_t machine_interrupt = 0;
std::int64_t machine_next_check = 0;
bool allocation_lost = false;

// The memory reserve was given back: the reduction stops at its very next turn.
void stop_for_memory() {
  machine_interrupt = kStopByMemory;
  machine_next_check = 0;
}

void lose_allocation() {
  allocation_lost = true;
  stop_for_memory();
}

namespace {

void start(MachineState* m, const Image* image, const ConstrTable* constrs,
           const FunctTable* functs, const LambdaExpTable* lambdas) {
  if (image->nodes == nullptr || image->root < 0 || image->root >= image->count) internal_error();
  init_stack(&m->control, kControlBlock);
  init_stack(&m->envs, kEnvBlock);
  init_node_stack(&m->out, kNodesPerBlock);
  m->cur = ControlFrame{};
  m->cur.kind = S_EVAL;
  m->node = image_root(image);
  m->out_index = 0;
  m->last_variable = kNoSharedVariable;
  auto* root = static_cast<EnvFrame*>(reserve_record(&m->envs, env_frame_size(0)));
  if (root == nullptr) out_of_memory();
  *root = EnvFrame{root, 0, 0};  // its own parent, so that a lookup needs no null test
  m->root_env = root;
  m->env = root;
  m->reclaim_bytes = kReclaimBytes;
  start_reclaims(m);
  m->context = 0;
  m->pending = 0;
  m->depth = 0;
  m->beta = 0;
  m->steps = 0;
  m->constrs = constrs;
  m->functs = functs;
  m->lambdas = lambdas;
  m->status = MachineStatus::kNormalized;
  m->stop_at = m->step_limit > 0 ? m->step_limit : std::numeric_limits<std::int64_t>::max();
  m->strings_bound = false;
  machine_next_check = 0;  // the first turn checks
  report_reserve_release_to(stop_for_memory);
  auto* halt = static_cast<ControlFrame*>(reserve_record(&m->control, kShortFrame));
  if (halt == nullptr) out_of_memory();
  halt->kind = S_HALT;
}
// Releases the string reference a frame on control holds.
void release_frame_string(const ControlFrame* f) {
  if ((f->kind == S_ARGSTR || f->kind == S_OPSTR) && f->string != nullptr) {
    release_block(f->string);
  }
}

// The out-of-line turns of frames: each pops its frame into cur and reads it there.

// The S_ARGINT and S_ARGSTR turns: the head output last is applied to its constant argument,
// just pushed as the node at index argument.
void output_constant_argument(MachineState* m, std::int32_t argument) {
  m->pending -= 1;
  m->out_index = push_app_of_pushed(&m->out, m->out_index, argument);
  to_top_frame(m);
}

void arg_int(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);
  output_constant_argument(m, push_int_node(&m->out, m->cur.value.integer));
}

void arg_str(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);  // the frame's reference passes to the node
  output_constant_argument(m, push_str_node(&m->out, m->cur.string));
}

void op_left(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);
  ControlFrame* f = push_frame(&m->control, S_OPOUT);
  f->op = m->cur.op;
  f->flags = saved_context(&m->cur);
  f->first_node = m->out_index;
  f->pending = m->cur.pending;
  m->context &= static_cast<std::uint8_t>(~kFrameOperand);
  m->pending = 0;
  m->env = m->cur.env;
  m->node = m->cur.second_node;
  m->cur.kind = S_EVAL;
}

// An operator whose first operand is a value of the wrong kind for its second: output it.
// "~" and "$" have no first operand.
void op_num(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);
  std::int32_t second = m->out_index;
  std::int32_t first = kNoOperand;
  if (m->cur.op != OP_NOT) {
    output_num(m, (m->cur.flags & kFrameInteger) != 0, m->cur.value);
    first = m->out_index;
  }
  m->out_index = push_bop_node(&m->out, m->cur.op, first, second);
  restore_from(m, &m->cur);
  to_top_frame(m);
}

void op_str(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);  // the frame's reference passes to the node
  std::int32_t second = m->out_index;
  std::int32_t first = kNoOperand;
  if (m->cur.string != nullptr) first = push_str_node(&m->out, m->cur.string);
  m->out_index = push_bop_node(&m->out, m->cur.op, first, second);
  restore_from(m, &m->cur);
  to_top_frame(m);
}

void op_out(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);
  m->out_index = push_bop_node(&m->out, m->cur.op, m->cur.first_node, m->out_index);
  restore_from(m, &m->cur);
  to_top_frame(m);
}

void case_out(MachineState* m) {
  pop_control_frame(&m->control, &m->cur);
  std::int32_t argument = m->out_index;
  std::int32_t function = push_fun_node(&m->out, m->cur.index);
  m->out_index = push_app_node(&m->out, function, argument);
  m->pending = m->cur.pending;
  restore_scrutinee(m, &m->cur);
  to_top_frame(m);
}

// A FUN node that does not unfold: a function by cases, or a name that stays itself.
void name_head(MachineState* m, const Node* n) {
  const FunctEntry* e = fun_entry(m->functs, n);
  if (e->kind != kFunctLambda) {
    start_case_function(m, n->right);
    return;
  }
  m->out_index = push_fun_node(&m->out, n->right);
  to_top_frame(m);
}

// After the turns that may copy a long string: an interrupt is seen at the next turn, so that
// a run of such turns stops as soon as a run of cheap ones.
inline void see_interrupt_soon() {
  if (machine_interrupt != 0) machine_next_check = 0;
}

// The turns the loop runs out of line, on the state cur.kind and the registers in m.
[[gnu::noinline]] void cold_turn(MachineState* m) {
  switch (m->cur.kind) {
    case S_ARGINT: arg_int(m); return;
    case S_ARGSTR: arg_str(m); return;
    case S_NUM: deliver_number(m); return;
    case S_STR:
      deliver_string(m);
      see_interrupt_soon();
      return;
    case S_OPLEFT: op_left(m); return;
    case S_OPNUM: op_num(m); return;
    case S_OPSTR:
      op_str(m);
      see_interrupt_soon();
      return;
    case S_OPOUT: op_out(m); return;
    case S_DELTA:
      do_delta(m);
      see_interrupt_soon();
      return;
    case S_CASE: case_out(m); return;
    default: internal_error();
  }
}

// The loop's check, due once steps reaches machine_next_check, on the state and registers in
// m: abandons on an interrupt or at the step bound (false), or sets the next check, never past
// the bound (true).
[[gnu::noinline]] bool check_turn(MachineState* m) {
  if (machine_interrupt != 0) {
    MachineStatus why = machine_interrupt == kStopByMemory ? MachineStatus::kOutOfMemory
                                                           : MachineStatus::kInterrupted;
    machine_interrupt = 0;
    abandon(m, why);
    return false;
  }
  if (m->steps >= m->stop_at) {
    abandon(m, MachineStatus::kStepLimit);
    return false;
  }
  machine_next_check =
      m->stop_at - m->steps > kCheckInterval ? m->steps + kCheckInterval : m->stop_at;
  return true;
}

// The one place for a per-turn hook: called after every turn (and before the first). The build
// with MIVO_CHECK_MACHINE checks the machine's invariants here, the registers and the state
// stored in m first; in any other build it is empty and compiled out.
[[gnu::always_inline]] inline void after_turn([[maybe_unused]] MachineState* m,
                                              [[maybe_unused]] const Registers& r,
                                              [[maybe_unused]] std::int8_t state) {
#ifdef MIVO_CHECK_MACHINE
  store_registers(m, r);
  m->cur.kind = state;
  check_machine_invariants(m);
#endif
}

// The machine's loop. One turn an iteration: the hook, the check of the interrupt and the step
// bound (once steps reaches machine_next_check), the count, then the turn of the state:
//
//   S_EVAL    down the spine (an S_ARG frame per application) and through variables bound to
//             closures, a step per node, to the head:
//               abstraction -> S_BETA        name that unfolds -> S_EVAL at its term
//               variable being output -> output, then the turn of the frame on top
//               constant -> S_NUM, S_STR     any other head -> out of line (dispatch_node)
//   S_BETA    binds the pending arguments, leaves S_MARK or S_LMBOUT -> S_EVAL at the body
//             (below envs' floor its push first reclaims frames nothing reaches: reclaim.cpp)
//   S_ARG     its frame becomes S_APPOUT or S_APPLAST in place -> S_EVAL at the argument
//   S_APPLAST, S_APPOUT, S_LMBOUT   output a node, drop the frame -> the frame on top
//   S_MARK    cuts envs back, drops the frame -> the frame on top
//   the rest  out of line (cold_turn): constants, values, operators, cases -> cur.kind
//   S_HALT    ends the loop
//
// A turn that ends with a frame on top returns that frame's kind: a frame stays on control
// until its own turn reads it there and removes it. The registers (node, env, pending, steps)
// live in locals; the out-of-line turns find them in m.
void run(MachineState* m) {
  Registers r;
  load_registers(m, &r);
  std::int8_t state = m->cur.kind;
  for (;;) {
    after_turn(m, r, state);
    if (turn_is_due(r.steps)) [[unlikely]] {
      if (state == S_HALT) break;
      store_registers(m, r);
      m->cur.kind = state;
      if (!check_turn(m)) return;
    }
    switch (state) {
      case S_HALT: goto halted;
      case S_EVAL: state = eval_turn(m, &r); break;
      case S_BETA: state = beta_turn(m, &r); break;
      case S_ARG: state = arg_turn(m, &r); break;
      case S_APPLAST:
      case S_APPOUT:
      case S_MARK:
      case S_LMBOUT: state = unwind_turn(m, &r); break;
      default:
        store_registers(m, r);
        m->cur.kind = state;
        cold_turn(m);
        load_registers(m, &r);
        state = m->cur.kind;
    }
    ++r.steps;
  }
halted:
  store_registers(m, r);
  m->cur.kind = S_HALT;
  drop_stack(&m->control);  // the S_HALT frame
}

}  // namespace

void dispatch_node(MachineState* m, const Node* n) {
  switch (n->kind) {
    case CON: apply_constructor(m, n->left); return;
    case FUN: name_head(m, n); return;
    case NUM:
      m->cur.flags = n->flags & kNumIsInteger;
      if (num_is_integer(n)) {
        m->cur.value.integer = n->left;
      } else {
        m->cur.value.real = node_real(n);
      }
      m->cur.kind = S_NUM;
      return;
    case BOP: m->cur.kind = S_DELTA; return;
    case STR:
      m->cur.string = node_string(n);
      retain_block(m->cur.string);
      m->cur.kind = S_STR;
      return;
    default: internal_error();
  }
}

void internal_error() { fatal(1, kInternalError); }
void internal_error_no_lf() { fatal(1, kInternalErrorNoLf); }

void cut_envs(Stack* envs, char* mark) {
  for (StackBlock* b = envs->current; b != nullptr; b = envs->current) {
    if (mark >= b->top && mark < b->end) {
      b->top = mark;
      return;
    }
    drop_record(envs, static_cast<std::uint32_t>(b->end - b->top));
  }
}

namespace {

// The stand-in for a frame that cannot be pushed: the step writes it and completes, and the
// loop abandons at its next turn (lose_allocation). abandon releases the string it may hold.
ControlFrame scratch_frame;

}  // namespace

ControlFrame* push_frame_slow(Stack* control, std::uint32_t size) {
  void* f = reserve_record(control, size);
  if (f != nullptr) return static_cast<ControlFrame*>(f);
  lose_allocation();
  release_frame_string(&scratch_frame);
  scratch_frame = ControlFrame{};
  return &scratch_frame;
}

void abandon(MachineState* m, MachineStatus status) {
  if (m->cur.kind == S_STR) release_block(m->cur.string);
  release_frame_string(&scratch_frame);
  scratch_frame = ControlFrame{};
  for (StackBlock* b = m->control.current; b != nullptr; b = b->prev) {
    for (char* p = b->top; p < b->end; p += kFrameBytes[static_cast<std::uint8_t>(*p)]) {
      release_frame_string(reinterpret_cast<const ControlFrame*>(p));
    }
  }
  drop_stack(&m->control);
  clear_envs(m);
  drop_node_stack(&m->out);
  m->last_variable = kNoSharedVariable;
  m->status = status;
  m->cur.kind = S_HALT;
}

// The output of a finished run as the image's new term; null (status kNoImage) when the node
// array cannot be made.
Image* take_normal_form(Image* image, MachineState* m) {
  Node* nodes = nullptr;
  std::int32_t count = build_image(&m->out, &nodes);
  m->last_variable = kNoSharedVariable;  // out is empty again: its nodes are the image's
  clear_envs(m);
  if (nodes == nullptr) {
    drop_node_stack(&m->out);
    m->status = MachineStatus::kNoImage;
    return nullptr;
  }
  release_image_strings(image);
  image->root = m->out_index;
  image->count = count;
  image->nodes = nodes;
  return image;
}

Image* normalize(Image* image, MachineState* m, const ConstrTable* constrs,
                 const FunctTable* functs, const LambdaExpTable* lambdas) {
  allocation_lost = false;
  reset_block_peak();
  start(m, image, constrs, functs, lambdas);
  run(m);
  if (allocation_lost && m->status == MachineStatus::kNormalized) {
    machine_interrupt = 0;  // the last step completed with a stand-in
    abandon(m, MachineStatus::kOutOfMemory);
  }
  Image* result = m->status == MachineStatus::kNormalized ? take_normal_form(image, m) : nullptr;
  settle_block_pool();  // every block of control and envs is back in the pool by now
  return result;
}

}  // namespace mivo
