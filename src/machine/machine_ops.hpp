#pragma once
// The steps of the reduction machine and the frame operations they share; private to
// src/machine. Every step takes the state first and leaves the machine in its next state
// (cur.kind). Frame pushes and pops take a fixed-size fast path inside the current block and
// fall back on the work stack's own operations at a block boundary, so the stack's block
// invariants hold exactly as with push2 and pop2.

#include <cstdint>

#include "machine/machine_state.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {

inline constexpr const char* kInternalError = "Internal error during normalization!\n";
// The same message without its line feed, as the binding and case steps print it.
inline constexpr const char* kInternalErrorNoLf = "Internal error during normalization!";

[[noreturn]] void internal_error();        // kInternalError, exit code 1
[[noreturn]] void internal_error_no_lf();  // kInternalErrorNoLf, exit code 1

// Frame kinds that a frame on control can have: 0, 3 to 8, 11 to 14 and 16.
inline constexpr std::uint32_t kFrameKinds = (1u << S_HALT) | (1u << S_MARK) | (1u << S_APPOUT) |
                                             (1u << S_ARG) | (1u << S_LMBOUT) | (1u << S_ARGINT) |
                                             (1u << S_ARGSTR) | (1u << S_OPLEFT) | (1u << S_OPNUM) |
                                             (1u << S_OPSTR) | (1u << S_OPOUT) | (1u << S_CASE);

inline bool is_frame_kind(std::int8_t kind) {
  auto k = static_cast<std::uint8_t>(kind);
  return k < kStateCount && ((kFrameKinds >> k) & 1u) != 0;
}

// Room for one frame on top of control; ends the program if memory is exhausted.
ControlFrame* push_frame_slow(Stack* control);

inline ControlFrame* push_frame(Stack* control) {
  StackBlock* b = control->current;
  if (b != nullptr && static_cast<std::size_t>(b->top - b->base) >= kFrameSize) {
    b->top -= kFrameSize;
    return reinterpret_cast<ControlFrame*>(b->top);
  }
  return push_frame_slow(control);
}

// The frame on top of control, or null when control is empty.
inline const ControlFrame* top_frame(const Stack* control) {
  return control->current != nullptr ? reinterpret_cast<const ControlFrame*>(control->current->top)
                                     : nullptr;
}

// Removes the top frame of control and copies it into frame. An empty control stack or a kind
// that no frame can have is an internal error.
inline void poppi(Stack* control, ControlFrame* frame) {
  StackBlock* b = control->current;
  if (b == nullptr) internal_error();
  *frame = *reinterpret_cast<const ControlFrame*>(b->top);
  if (static_cast<std::size_t>(b->end - b->top) > kFrameSize) {
    b->top += kFrameSize;
  } else {
    pop2(control, kFrameSize);
  }
  if (!is_frame_kind(frame->kind)) internal_error();
}

// Removes the top frame of control, which the caller has read in place (top_frame).
inline void drop_frame(Stack* control) {
  StackBlock* b = control->current;
  if (static_cast<std::size_t>(b->end - b->top) > kFrameSize) {
    b->top += kFrameSize;
  } else {
    pop2(control, kFrameSize);
  }
}

// Pops the next frame into cur: the machine goes on in the state of the frame below.
inline void pop_next(MachineState* m) { poppi(&m->control, &m->cur); }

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

// Cuts envs back to mark when no entry holds a string: whole blocks are popped, then the top
// of the block holding mark moves to it. The effect of pop_to without its release walk.
void cut_envs(Stack* envs, char* mark);

// Cuts envs back to a mark (the position of the frame that is to be on top again).
inline void pop_env_to(MachineState* m, void* mark) {
  if (m->strings_bound) {
    pop_to(&m->envs, mark);
    return;
  }
  StackBlock* b = m->envs.current;
  char* p = static_cast<char*>(mark);
  if (b != nullptr && p >= b->top && p < b->end) {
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
  m->out_index = pushnd_APP(&m->out, function, m->out_index);
}
inline void output_num(MachineState* m, bool integer, NumberValue v) {
  m->out_index = integer ? pushnd_INT(&m->out, v.integer) : pushnd_REAL(&m->out, v.real);
}

// normalize.cpp
void go_down(MachineState* m);
// Releases everything the machine holds but the input image, records status and halts the
// loop. The caller returns at once.
void abandon(MachineState* m, MachineStatus status);

// beta.cpp
void do_beta(MachineState* m);
// The BV step of go_down. Returns true when the variable stands for a closure: env and node
// are then its environment and node and the state stays S_EVAL.
bool resolve_variable(MachineState* m, const Node* bv);
void do_fenv(MachineState* m, std::int32_t table, std::int32_t index);

// constr.cpp
void do_constr(MachineState* m, std::int32_t c);

// operators.cpp
void do_delta(MachineState* m);
void do_arithmetic(MachineState* m, std::int32_t op, bool first_integer, NumberValue first);
void do_stroperator(MachineState* m, std::int32_t op, const char* first);
// A number (cur.value) or a string (cur.string) reaches the operator frame that awaits it.
void number_to_operator(MachineState* m);
void string_to_operator(MachineState* m);
// Integer quotient and remainder: ok := 1, or 0 (result 1) when the divisor is 0.
std::int32_t mod(std::int32_t a, std::int32_t b, std::int32_t* ok);
std::int32_t modres(std::int32_t a, std::int32_t b, std::int32_t* ok);
// Their auxiliaries: divisor b, and m, the dividend's neighbour toward zero.
std::int32_t nzpby(std::int32_t b, std::int32_t m, std::int32_t* ok);
std::int32_t nznby(std::int32_t b, std::int32_t m, std::int32_t* ok);
std::int32_t nzp(std::int32_t b, std::int32_t m, std::int32_t* ok);
std::int32_t nzn(std::int32_t b, std::int32_t m, std::int32_t* ok);
// A real truncated toward zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t truncate_real(double d);

// unfold.cpp
void do_upnum(MachineState* m);
void do_upstr(MachineState* m);

}  // namespace mivo
