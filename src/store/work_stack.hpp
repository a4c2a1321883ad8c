#pragma once
// Work stacks: last-in-first-out stores of byte records built from a chain of equal-sized
// blocks, allocated as the stack grows and freed as soon as they empty.
// Invariants:
// (1) A record lies wholly inside one block and never moves while it is on the stack.
// (2) Every block on the chain holds at least one record; an empty stack owns no memory.
// (3) A block fills downward: its records lie contiguous from `top` to `end`, the newest at top.
// (4) A non-empty stack keeps at most one emptied block of block_size bytes off the chain, the
//     spare, so that pushes and pops that go to and fro across a block boundary do not
//     allocate and free a block each time; it is freed when the stack empties.

#include <cstddef>
#include <cstdint>

namespace mivo {

struct StackBlock {
  StackBlock* next;  // the newer block, or null
  StackBlock* prev;  // the older block, or null
  char* end;         // one past the last byte of the block's memory
  char* base;        // first byte of the block's memory
  char* top;         // lowest byte in use; == end for a fresh block
  char* floor;       // base, or higher where the stack's owner wants its own pushes to stop
                     // and look at the stack first (the machine's envs); never below base
};

struct Stack {
  std::uint32_t block_size;  // bytes per block, and the largest record push accepts
  StackBlock* first;         // the oldest block; null exactly when the stack is empty
  StackBlock* current;       // the newest block, holding the top record
  StackBlock* spare;         // an emptied block kept for the next push, or null
};

// Makes the stack empty with that block size; allocates nothing. Returns the stack.
Stack* init_stack(Stack* s, std::uint32_t block_size);

// Copies length bytes from source onto the top. Returns the record, or null when the record
// is longer than block_size or memory is exhausted (the stack is then unchanged).
void* push(Stack* s, const void* source, std::uint32_t length);

// Reserves length bytes on the top without writing them; failures as for push.
void* reserve_record(Stack* s, std::uint32_t length);

// As reserve_record, but a record longer than block_size gets a block of its own, sized to fit.
// For the callers that cannot split a record (an environment frame of many entries).
void* reserve_large_record(Stack* s, std::uint32_t length);

// Copies the top length bytes to destination and removes them. Returns destination, or null
// when the stack is empty or its top block holds fewer than length bytes (stack unchanged).
void* pop(Stack* s, void* destination, std::uint32_t length);

// Removes the top length bytes. Returns the new top position, or null when the stack is now
// empty (although the pop succeeded) or on failure.
void* drop_record(Stack* s, std::uint32_t length);

// The top record's position without popping, or null if the stack is empty.
inline void* stack_top(const Stack* s) { return s->current != nullptr ? s->current->top : nullptr; }

inline bool stack_empty(const Stack* s) { return s->first == nullptr; }

// A walk over a stack's records from the top toward the bottom: the block walked (null past
// the bottom) and the position in it. Each walk keeps its own cursor, so walks may nest; the
// stack must not change while a cursor over it is in use.
struct StackCursor {
  const StackBlock* block;
  char* at;
};

// A cursor at the top record of s; its position is null when s is empty.
inline StackCursor stack_cursor(const Stack* s) {
  return {s->current, s->current != nullptr ? s->current->top : nullptr};
}

// Moves the cursor step bytes toward the bottom, into the older block's top record when it
// passes the end of its block. Returns the position reached, or null past the bottom.
void* scan_stack(StackCursor* cursor, std::uint32_t step);

// Empties a stack of environment frames, releasing the string references their entries hold.
void clear_stack(Stack* s);

// Cuts a stack of environment frames back so that the record at mark is on top, releasing the
// string references of the frames removed. A null mark empties the stack. Returns the mark, or
// null when the stack ended up empty.
void* pop_to(Stack* s, void* mark);

// Frees every block of a stack whose records need no release (anything but environment
// frames). The stack is empty afterwards.
void drop_stack(Stack* s);

}  // namespace mivo
