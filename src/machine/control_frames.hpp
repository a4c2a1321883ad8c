#pragma once
// Control-frame operations of the reduction machine, private to src/machine: pushing and
// popping frames by the size of their kind, saving and restoring the context a frame keeps,
// and the output frame of an argument. Pushes and pops take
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

// The machine goes on with the turn of the frame on top of control, which reads it there and
// removes it.
inline void to_top_frame(MachineState* m) { m->cur.kind = *m->control.current->top; }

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

// Writes that frame, its kind, payload and the saved context, to end where a frame of kLongFrame
// bytes at top ends: the S_ARG frame it stands for, or the room a push made for it. Returns the
// frame's position.
inline char* write_app_out_over(char* top, const MachineState* m, std::int32_t pending) {
  ControlFrame* f;
  if (pending == 1) {
    f = reinterpret_cast<ControlFrame*>(top + kLongFrame - kHeaderFrame);
    f->kind = S_APPLAST;
    f->last_head = m->out_index;
  } else {
    f = reinterpret_cast<ControlFrame*>(top + kLongFrame - kShortFrame);
    f->kind = S_APPOUT;
    f->head = m->out_index;
    f->pending = pending - 1;
  }
  f->flags = m->context;
  return reinterpret_cast<char*>(f);
}

// Pushes that frame for a head with pending arguments.
inline void push_app_out(Stack* control, const MachineState* m, std::int32_t pending) {
  ControlFrame* f = push_frame(control, app_out_kind(pending));
  write_app_out_over(
      reinterpret_cast<char*>(f) + kFrameBytes[static_cast<std::uint8_t>(f->kind)] - kLongFrame, m,
      pending);
}

}  // namespace mivo
