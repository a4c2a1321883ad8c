// The machine loop: normalize, the dispatch on the state and on a node, the runs of turns that
// follow each other without a choice, and the abandon path.

#include <csignal>
#include <cstdint>
#include <limits>

#include "machine/machine.hpp"
#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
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
  auto* root = static_cast<EnvFrame*>(reserve_record(&m->envs, env_frame_size(0)));
  if (root == nullptr) out_of_memory();
  *root = EnvFrame{root, 0, 0};  // its own parent, so that a lookup needs no null test
  m->root_env = root;
  m->env = root;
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

// Releases the string reference a frame (or cur, in the state of that kind) holds.
void release_frame_string(const ControlFrame* f) {
  if ((f->kind == S_ARGSTR || f->kind == S_OPSTR || f->kind == S_STR) && f->string != nullptr) {
    release_block(f->string);
  }
}

// The unwinding turns (S_APPLAST, S_APPOUT, S_MARK, S_LMBOUT) on frame f, which is cur or lies
// on control: output a node or cut envs. They push nothing on control.
inline void unwind_turn(MachineState* m, const ControlFrame* f) {
  switch (f->kind) {
    case S_APPLAST:
      output_app(m, f->last_head);
      m->pending = 0;
      restore_scrutinee(m, f);
      return;
    case S_APPOUT:
      output_app(m, f->head);
      m->pending = f->pending;
      restore_scrutinee(m, f);
      return;
    case S_MARK: pop_env_to(m, f->mark); return;
    default:  // S_LMBOUT
      m->depth -= 1;
      pop_env_to(m, f->mark);
      m->out_index = push_lmb_node(&m->out, f->binders, m->out_index);
      m->pending = f->pending;
      restore_scrutinee(m, f);
      return;
  }
}

inline bool is_unwinding(std::int8_t kind) {
  return kind == S_APPLAST || kind == S_APPOUT || kind == S_MARK || kind == S_LMBOUT;
}

// The S_ARGINT and S_ARGSTR turns: the head output last is applied to its constant argument,
// just pushed as the node at index argument.
void output_constant_argument(MachineState* m, std::int32_t argument) {
  m->pending -= 1;
  m->out_index = push_app_of_pushed(&m->out, m->out_index, argument);
  pop_next(m);
}

void op_left(MachineState* m) {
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
  std::int32_t second = m->out_index;
  std::int32_t first = kNoOperand;
  if (m->cur.op != OP_NOT) {
    output_num(m, (m->cur.flags & kFrameInteger) != 0, m->cur.value);
    first = m->out_index;
  }
  m->out_index = push_bop_node(&m->out, m->cur.op, first, second);
  restore_from(m, &m->cur);
  pop_next(m);
}

void op_str(MachineState* m) {
  std::int32_t second = m->out_index;
  std::int32_t first = kNoOperand;
  if (m->cur.string != nullptr) first = push_str_node(&m->out, m->cur.string);
  m->out_index = push_bop_node(&m->out, m->cur.op, first, second);
  restore_from(m, &m->cur);
  pop_next(m);
}

void op_out(MachineState* m) {
  m->out_index = push_bop_node(&m->out, m->cur.op, m->cur.first_node, m->out_index);
  restore_from(m, &m->cur);
  pop_next(m);
}

void case_out(MachineState* m) {
  std::int32_t argument = m->out_index;
  std::int32_t function = push_fun_node(&m->out, m->cur.index);
  m->out_index = push_app_node(&m->out, function, argument);
  m->pending = m->cur.pending;
  restore_scrutinee(m, &m->cur);
  pop_next(m);
}

// The FUN step of go_down. Returns with the state S_EVAL when the name is unfolded.
void do_fun(MachineState* m, const Node* n) {
  const FunctEntry* e = fun_entry(m->functs, n);
  if (e->kind != kFunctLambda) {
    start_case_function(m, n->right);
    return;
  }
  const Node* root = unfolding(e, m->pending);
  if (root == nullptr) {
    m->out_index = push_fun_node(&m->out, n->right);
    pop_next(m);
    return;
  }
  m->env = m->root_env;
  m->node = root;
}

}  // namespace

void dispatch_node(MachineState* m, const Node* n) {
  switch (n->kind) {
    case LMB: m->cur.kind = S_BETA; return;
    case CON: apply_constructor(m, n->left); return;
    case FUN: do_fun(m, n); return;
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

namespace {

// Runs of S_APPLAST, S_APPOUT, S_MARK and S_LMBOUT turns, each of which outputs a node or cuts
// envs and pops the next frame: finishing a large normal form pops millions of them in a row. The
// run goes on here a turn at a time, each counted and checked as the loop would, without the loop's
// jump table; the frames after cur's are read where they lie and dropped, and only the frame that
// ends the run is copied into cur.
void unwind(MachineState* m) {
  unwind_turn(m, &m->cur);
  std::int64_t steps = m->steps;
  StackBlock* b = m->control.current;  // control's top lives in top until the run ends
  char* top = b->top;
  for (;;) {
    const auto* f = reinterpret_cast<const ControlFrame*>(top);
    if (!is_unwinding(f->kind) || steps >= machine_next_check) break;
    ++steps;
    unwind_turn(m, f);
    const std::uint32_t size = kFrameBytes[static_cast<std::uint8_t>(f->kind)];
    if (b->end - top > static_cast<std::ptrdiff_t>(size)) {
      top += size;
    } else {  // the block's last frame: dropping it may release the block
      b->top = top;
      drop_record(&m->control, size);
      b = m->control.current;
      top = b->top;
    }
  }
  b->top = top;
  m->steps = steps;
  if (arg_follows(m, m->steps)) {  // the next argument of the head just output
    arg_in_place(m, m->pending, &m->node, &m->env);
    m->pending = 0;
    m->steps += 2;
    m->cur.kind = S_EVAL;
    go_down(m);
    return;
  }
  pop_next(m);
}

// The loop's check, due once steps reaches machine_next_check: abandons on an interrupt or at
// the step bound (false), or sets the next check, never past the bound (true).
bool check_turn(MachineState* m) {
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

// After the turns that may copy a long string: an interrupt is seen at the next turn, so that
// a run of such turns stops as soon as a run of cheap ones.
inline void see_interrupt_soon() {
  if (machine_interrupt != 0) machine_next_check = 0;
}

void run(MachineState* m) {
  while (m->cur.kind != S_HALT) {
    if (m->steps >= machine_next_check && !check_turn(m)) [[unlikely]]
      return;
    ++m->steps;
    switch (m->cur.kind) {
      case S_EVAL: go_down(m); break;
      case S_BETA: do_beta(m); break;
      case S_MARK:
      case S_APPLAST:
      case S_APPOUT:
      case S_LMBOUT: unwind(m); break;
      case S_ARG:
        do_arg(m);
        if (may_turn(m)) {
          ++m->steps;
          go_down(m);
        }
        break;
      case S_ARGINT:
        output_constant_argument(m, push_int_node(&m->out, m->cur.value.integer));
        break;
      case S_ARGSTR: output_constant_argument(m, push_str_node(&m->out, m->cur.string)); break;
      case S_NUM: deliver_number(m); break;
      case S_STR:
        deliver_string(m);
        see_interrupt_soon();
        break;
      case S_OPLEFT: op_left(m); break;
      case S_OPNUM: op_num(m); break;
      case S_OPSTR:
        op_str(m);
        see_interrupt_soon();
        break;
      case S_OPOUT: op_out(m); break;
      case S_DELTA:
        do_delta(m);
        see_interrupt_soon();
        break;
      case S_CASE: case_out(m); break;
      default: internal_error();
    }
  }
}

}  // namespace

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
  release_frame_string(&m->cur);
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
  m->status = status;
  m->cur.kind = S_HALT;
}

// The output of a finished run as the image's new term; null (status kNoImage) when the node
// array cannot be made.
Image* take_normal_form(Image* image, MachineState* m) {
  Node* nodes = nullptr;
  std::int32_t count = build_image(&m->out, &nodes);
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
  start(m, image, constrs, functs, lambdas);
  run(m);
  if (allocation_lost && m->status == MachineStatus::kNormalized) {
    machine_interrupt = 0;  // the last step completed with a stand-in
    abandon(m, MachineStatus::kOutOfMemory);
  }
  return m->status == MachineStatus::kNormalized ? take_normal_form(image, m) : nullptr;
}

}  // namespace mivo
