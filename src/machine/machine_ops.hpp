#pragma once
// The steps of the reduction machine and the frame operations they share; private to
// src/machine. Every step takes the state first and leaves the machine in its next state
// (cur.kind). Frame pushes and pops take a fast path, by the size of the frame's kind, inside
// the current block and fall back on the work stack's own operations at a block boundary, so
// the stack's block invariants hold exactly as with reserve_record and drop_record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {

inline constexpr const char* kInternalError = "Internal error during normalization!\n";
// The same message without its line feed, as the binding and case steps print it.
inline constexpr const char* kInternalErrorNoLf = "Internal error during normalization!";

[[noreturn]] void internal_error();        // kInternalError, exit code 1
[[noreturn]] void internal_error_no_lf();  // kInternalErrorNoLf, exit code 1

// Room for size bytes on top of control; ends the program if memory is exhausted.
ControlFrame* push_frame_slow(Stack* control, std::uint32_t size);

// Room for a frame of the given kind on top of control, its kind written. The caller writes the
// payload of that kind only: a short frame has no second payload word. Control is never empty
// while the machine runs (S_HALT lies at its bottom).
inline ControlFrame* push_frame(Stack* control, std::int8_t kind) {
  const std::uint32_t size = kFrameBytes[static_cast<std::uint8_t>(kind)];
  StackBlock* b = control->current;
  ControlFrame* f;
  if (static_cast<std::size_t>(b->top - b->base) >= size) {
    b->top -= size;
    f = reinterpret_cast<ControlFrame*>(b->top);
  } else {
    f = push_frame_slow(control, size);
  }
  f->kind = kind;
  return f;
}

// Pushes a frame held whole elsewhere (cur, or a frame popped into a local) back onto control.
inline void push_frame_copy(Stack* control, const ControlFrame* frame) {
  ControlFrame* f = push_frame(control, frame->kind);
  std::memcpy(f, frame, kFrameBytes[static_cast<std::uint8_t>(frame->kind)]);
}

// The frame on top of control, or null when control is empty.
inline const ControlFrame* top_frame(const Stack* control) {
  return control->current != nullptr ? reinterpret_cast<const ControlFrame*>(control->current->top)
                                     : nullptr;
}

// Removes size bytes, the top frame, from control.
inline void remove_frame(Stack* control, StackBlock* b, std::uint32_t size) {
  if (static_cast<std::size_t>(b->end - b->top) > size) {
    b->top += size;
  } else {
    drop_record(control, size);
  }
}

// Removes the top frame of control and copies it into frame. Control is never empty here: the
// S_HALT frame at its bottom ends the loop when popped, and no step pops past it. A kind that
// no frame can have copies 16 bytes and removes none; the state it leaves is an internal error
// in the loop's dispatch.
inline void pop_control_frame(Stack* control, ControlFrame* frame) {
  StackBlock* b = control->current;
  const char* top = b->top;
  const std::uint32_t size = kFrameBytes[static_cast<std::uint8_t>(*top)];
  if (size == kHeaderFrame) {  // may be its block's last 8 bytes: nothing past it is read
    std::memcpy(frame, top, kHeaderFrame);
  } else {
    std::memcpy(frame, top, kShortFrame);
    if (size == kLongFrame) {
      std::memcpy(reinterpret_cast<char*>(frame) + kShortFrame, top + kShortFrame,
                  kLongFrame - kShortFrame);
    }
  }
  remove_frame(control, b, size);
}

// Removes the top frame of control, which the caller has read in place (top_frame).
inline void drop_frame(Stack* control) {
  StackBlock* b = control->current;
  remove_frame(control, b, kFrameBytes[static_cast<std::uint8_t>(*b->top)]);
}

// Whether the loop would start another turn now without its check of the interrupt and the
// step bound (machine_next_check). A step that goes on into the turn that must follow it
// (S_BETA after an abstraction, S_EVAL after S_BETA or S_ARG) tests this first, so that the
// reduction stops at the same turn as if every turn went through the loop.
inline bool may_turn(const MachineState* m) { return m->steps < machine_next_check; }

// Pops the next frame into cur: the machine goes on in the state of the frame below.
inline void pop_next(MachineState* m) { pop_control_frame(&m->control, &m->cur); }

inline std::uint8_t saved_flags(const MachineState* m) {
  return static_cast<std::uint8_t>((m->operand ? kFrameOperand : 0) |
                                   (m->scrutinee ? kFrameScrutinee : 0));
}

// Restores operand, scrutinee and pending from a frame.
inline void restore_from(MachineState* m, const ControlFrame* f) {
  m->operand = (f->flags & kFrameOperand) != 0;
  m->scrutinee = (f->flags & kFrameScrutinee) != 0;
  m->pending = f->pending;
}

// The S_APPOUT frame of a head's argument, or S_APPLAST when it is the head's last pending one.
inline void push_app_out(Stack* control, const MachineState* m, std::int32_t pending) {
  ControlFrame* f;
  if (pending == 1) {
    f = push_frame(control, S_APPLAST);
    f->last_head = m->out_index;
  } else {
    f = push_frame(control, S_APPOUT);
    f->head = m->out_index;
    f->pending = pending - 1;
  }
  f->flags = saved_flags(m);
}

// The S_ARG turn: cur holds the argument frame popped; S_APPOUT goes on control and the
// argument is evaluated.
inline void do_arg(MachineState* m) {
  push_app_out(&m->control, m, m->pending);
  m->operand = false;
  m->scrutinee = false;
  m->pending = 0;
  m->env = m->cur.env;
  m->node = m->cur.arg;
  m->cur.kind = S_EVAL;
}

// Whether the top frame is an S_ARG frame that is not its block's last, and the loop would take
// both its S_ARG turn and the S_EVAL turn after it without its check: the turn that ends now
// (outputting a node) may go on into them itself, the S_ARG frame read in place (arg_in_place).
inline bool arg_follows(const MachineState* m, std::int64_t steps) {
  const StackBlock* b = m->control.current;
  return *b->top == S_ARG && b->end - b->top > static_cast<std::ptrdiff_t>(kLongFrame) &&
         steps + 1 < machine_next_check;
}

// The S_ARG turn of do_arg on the top frame where it lies (arg_follows holds): the frame
// becomes the shorter S_APPOUT or S_APPLAST frame in place, its payload read first, and *node
// and *env the argument's closure. pending is the head's pending count; the caller makes it 0.
inline void arg_in_place(MachineState* m, std::int32_t pending, const Node** node, EnvFrame** env) {
  StackBlock* b = m->control.current;
  const ControlFrame* f = reinterpret_cast<const ControlFrame*>(b->top);
  *node = f->arg;
  *env = f->env;
  ControlFrame* g;
  if (pending == 1) {
    b->top += kLongFrame - kHeaderFrame;
    g = reinterpret_cast<ControlFrame*>(b->top);
    g->kind = S_APPLAST;
    g->last_head = m->out_index;
  } else {
    b->top += kLongFrame - kShortFrame;
    g = reinterpret_cast<ControlFrame*>(b->top);
    g->kind = S_APPOUT;
    g->head = m->out_index;
    g->pending = pending - 1;
  }
  g->flags = saved_flags(m);
  m->operand = false;
  m->scrutinee = false;
}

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

// Output steps: push one node on out and make it the node output last.
inline void output_app(MachineState* m, std::int32_t function) {
  m->out_index = push_app_node(&m->out, function, m->out_index);
}
inline void output_num(MachineState* m, bool integer, NumberValue v) {
  m->out_index = integer ? push_int_node(&m->out, v.integer) : push_real_node(&m->out, v.real);
}

// The entry of functs a FUN node names.
inline const FunctEntry* fun_entry(const FunctTable* functs, const Node* n) {
  const std::int32_t index = n->right;
  if (index < 1 || index > functs->count) internal_error();
  return &functs->entries[index - 1];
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

// normalize.cpp
// Asks the machine to stop at its very next turn for want of memory: registered with the
// memory reserve, which calls it when it gives the reserve back.
void stop_for_memory();
// An allocation of the machine failed even after the reserve was given back: the step it
// served completes with a stand-in (the empty string or a scratch frame) and the reduction
// must be abandoned, also when that step was its last. Stops the machine for want of memory
// and sets allocation_lost, which normalize clears when a reduction starts.
void lose_allocation();
extern bool allocation_lost;
// Dispatches one node other than APP and BV, the end of an S_EVAL turn.
void dispatch_node(MachineState* m, const Node* n);
// Releases everything the machine holds but the input image, records status and halts the
// loop. The caller returns at once.
void abandon(MachineState* m, MachineStatus status);

// beta.cpp
void go_down(MachineState* m);
void do_beta(MachineState* m);

// Variable lookup, the BV step of go_down: the entry that the variable bv stands for in env,
// following variables bound to variables without a step per link. Returns null when the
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
// The two ends of a lookup that leave S_EVAL: a variable of binders being output is output as
// a BV and the next frame popped (inline: every variable of a normal form comes this way); a
// constant becomes the state S_NUM or S_STR.
inline void output_variable(MachineState* m, const EnvFrame* frame, std::int32_t position) {
  m->out_index = push_bv_node(&m->out, m->depth - frame_depth(frame),
                              position + frame_offset(frame) - frame->bound);
  m->env = nullptr;
  pop_next(m);
}
void take_constant(MachineState* m, const EnvEntry* x);
void start_case_function(MachineState* m, std::int32_t index);

// constr.cpp
void apply_constructor(MachineState* m, std::int32_t c);

// operators.cpp
void do_delta(MachineState* m);
void compute_arithmetic(MachineState* m, std::int32_t op, bool first_integer, NumberValue first);
void compute_string_operator(MachineState* m, std::int32_t op, const char* first);
// A number (cur.value) or a string (cur.string) reaches the operator frame that awaits it.
void number_to_operator(MachineState* m);
void string_to_operator(MachineState* m);
// Integer division. With a and b of the same sign, or a zero, quotient and remainder are
// C's (truncated toward zero); with different signs the quotient is one less, a / b - 1, and
// the remainder a % b + b, so that the remainder always takes the divisor's sign (even when
// the division is exact: 6 by -2 is -4 remainder -2). Always a = quotient * b + remainder
// modulo 2^32: the quotient of -2147483648 by -1 wraps to -2147483648. A zero divisor is not
// usable: quotient and remainder are then 1.
struct Division {
  std::int32_t quotient;
  std::int32_t remainder;
  bool divisor_usable;
};
Division divide(std::int32_t a, std::int32_t b);
// A real truncated toward zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t truncate_real(double d);

// unfold.cpp
void deliver_number(MachineState* m);
void deliver_string(MachineState* m);

}  // namespace mivo
