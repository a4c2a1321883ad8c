#pragma once
// Control-frame operations of the reduction machine, private to src/machine: pushing and
// popping frames by the size of their kind, saving and restoring the context a frame keeps,
// and the S_ARG turn that turns an argument frame into its output frame. Pushes and pops take
// a fast path inside the current block and fall back on the work stack's own operations at a
// block boundary, so the stack's block invariants hold exactly as with reserve_record and
// drop_record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/machine.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {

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

// The context flags a frame saved, without its other bits.
inline std::uint8_t saved_context(const ControlFrame* f) {
  return static_cast<std::uint8_t>(f->flags & (kFrameOperand | kFrameScrutinee));
}

// Restores the scrutinee flag alone from a frame; the operand flag stays.
inline void restore_scrutinee(MachineState* m, const ControlFrame* f) {
  m->context =
      static_cast<std::uint8_t>((m->context & kFrameOperand) | (f->flags & kFrameScrutinee));
}

// Restores the context flags and pending from a frame.
inline void restore_from(MachineState* m, const ControlFrame* f) {
  m->context = saved_context(f);
  m->pending = f->pending;
}

// The output frame of a head's argument: S_APPLAST when it is the head's last pending one
// (pending 1), else S_APPOUT.
inline std::int8_t app_out_kind(std::int32_t pending) {
  return pending == 1 ? S_APPLAST : S_APPOUT;
}

// Writes the payload and the saved context of that frame, its kind already written, at f.
inline void write_app_out(ControlFrame* f, const MachineState* m, std::int32_t pending) {
  if (pending == 1) {
    f->last_head = m->out_index;
  } else {
    f->head = m->out_index;
    f->pending = pending - 1;
  }
  f->flags = m->context;
}

// Pushes that frame for a head with pending arguments.
inline void push_app_out(Stack* control, const MachineState* m, std::int32_t pending) {
  write_app_out(push_frame(control, app_out_kind(pending)), m, pending);
}

// The S_ARG turn: cur holds the argument frame popped; S_APPOUT goes on control and the
// argument is evaluated.
inline void do_arg(MachineState* m) {
  push_app_out(&m->control, m, m->pending);
  m->context = 0;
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
  b->top += kLongFrame - (pending == 1 ? kHeaderFrame : kShortFrame);
  auto* g = reinterpret_cast<ControlFrame*>(b->top);
  g->kind = app_out_kind(pending);
  write_app_out(g, m, pending);
  m->context = 0;
}

}  // namespace mivo
