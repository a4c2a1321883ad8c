#pragma once
// The reduction machine's state record, its control frames and its states. A control frame on
// the stack holds the 8-byte header and only the payload of its kind: 16 bytes, or 24 for the
// kinds with two payload words, or the header alone for S_APPLAST (kFrameBytes), so the deep
// stacks of large normal forms (an S_APPLAST per pending application of a numeral's spine, an
// S_MARK per finished beta) take 8 or 16 bytes a frame instead of 24.
// Invariants of MachineState while normalize runs:
// (1) control holds ControlFrames only, the S_HALT frame at the bottom; envs holds EnvFrames
//     only, root_env at the bottom; every mark on control is a position of envs.
// (2) pending counts the argument frames (S_ARG, S_ARGINT, S_ARGSTR) of the current head that
//     lie on top of control, S_MARK frames possibly among them.
// (3) depth is the number of S_LMBOUT frames on control.
// (4) Every string reference is held by exactly one holder: cur (state S_STR), an S_ARGSTR or
//     S_OPSTR frame, an environment entry, or an output STR node.
// (5) In a state that has a frame, that frame lies on top of control: its turn reads it there
//     and removes it (or, out of line, pops it into cur first).
// (6) A frame on control names only environments at or beyond the position of every mark
//     (S_MARK, S_LMBOUT) above it, which existed when the mark was left; so a deeper mark is
//     no newer than one above it. The reclaim of unreachable frames (machine/reclaim.cpp)
//     rests on it: it walks control down to the first mark beyond the frames it looks at.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "store/env_frame.hpp"
#include "store/mapped_memory.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"
#include "tables/tables.hpp"

namespace mivo {

// How a call of normalize ended.
enum class MachineStatus : std::int32_t {
  kNormalized = 0,  // the image now holds the normal form
  kNoImage,         // the new node array could not be allocated
  kAbandoned,       // an operator lacked its operands: the message is printed, nothing kept
  kStepLimit,       // the step bound was reached (fuzzers and tests only)
  kInterrupted,     // the user interrupted the reduction
  kOutOfMemory,     // memory ran out; the reserve let the step finish (store/memory_reserve.hpp)
};

// Machine states. The states with a frame are also the kinds of the control frames; the others
// (S_EVAL, S_BETA, S_NUM, S_STR, S_DELTA) have none. The loop's turns are in normalize.cpp.
enum : std::int8_t {
  // Frame, pushed first. Its state ends the loop.
  S_HALT = 0,
  // No frame. node: the input node to evaluate in env. Dispatches node after node (an APP
  // pushes its argument as S_ARG and goes on with its function part) until the head shows.
  S_EVAL = 1,
  // No frame. node: an LMB. Binds pending arguments into a new EnvFrame; leaves S_MARK or
  // S_LMBOUT on control and goes on with the body in S_EVAL.
  S_BETA = 2,
  // Frame {mark}. The value above it is complete: envs is cut back to mark.
  S_MARK = 3,
  // Frame {head, pending}, flags bit 2. The argument above it has been output: output
  // APP(head, out_index).
  S_APPOUT = 4,
  // Frame {env, arg}: a pending argument, a closure. Its turn, when its head is stuck, makes it
  // the S_APPOUT (or S_APPLAST) frame in place and normalizes the argument.
  S_ARG = 5,
  // Frame {mark, binders, pending}, flags bit 2. The body above it has been output: cut envs
  // back to mark and output LMB(binders, out_index).
  S_LMBOUT = 6,
  // Frame {value.integer}: a pending constant argument (the rest of an unfolded number).
  S_ARGINT = 7,
  // Frame {string}: a pending constant argument holding one reference (the rest of a string).
  S_ARGSTR = 8,
  // No frame. cur.value and flags bit 0: the number computed. Goes to an awaiting operator,
  // unfolds into a constructor, or is output.
  S_NUM = 9,
  // No frame. cur.string: the string computed, one reference held by cur. As S_NUM.
  S_STR = 10,
  // Frame {env, second_node, pending}, op, flags bits 1 and 2. The first operand above it has
  // been output (it is no value of the operator's kind): evaluate the second in env.
  S_OPLEFT = 11,
  // Frame {value, pending}, op, flags bits 0 to 2. An operator whose first operand is the
  // number value, awaiting its second ("~": no first operand).
  S_OPNUM = 12,
  // Frame {string, pending}, op, flags bits 1 and 2. An operator whose first operand is the
  // string held by the frame (null for "$"), awaiting its second.
  S_OPSTR = 13,
  // Frame {first_node, pending}, op, flags bits 1 and 2. Both operands have been output: output
  // BOP(op, first_node, out_index).
  S_OPOUT = 14,
  // No frame. node: a BOP. Checks the operands and computes or evaluates them.
  S_DELTA = 15,
  // Frame {index, pending}, flags bits 1 and 2. A function defined by cases whose first
  // argument is being evaluated above it; its turn comes when no case is entered: output the
  // function applied to the argument's normal form.
  S_CASE = 16,
  // Frame {last_head}, flags bit 2: an S_APPOUT frame whose pending count is 0, the header
  // alone. The argument of a head's last application is the common case (every application
  // of a numeral's spine), and its frame is half the size.
  S_APPLAST = 17,
};
inline constexpr std::int32_t kStateCount = 18;

// Bits of ControlFrame::flags.
inline constexpr std::uint8_t kFrameInteger = 1;    // the number (S_OPNUM, S_NUM) is an integer
inline constexpr std::uint8_t kFrameOperand = 2;    // saved operand flag
inline constexpr std::uint8_t kFrameScrutinee = 4;  // saved scrutinee flag

union NumberValue {
  std::int32_t integer;  // read when the integer flag is set
  double real;           // read when it is clear
};

// One control frame, and the current frame cur: its kind is the state, and it holds the value of
// S_NUM and S_STR, or the frame an out-of-line turn popped. pending lies in the
// header (not after the payload) so that frames pack into 8, 16 or 24 bytes; it is meaningful
// in S_APPOUT, S_LMBOUT, S_OPLEFT, S_OPNUM, S_OPSTR, S_OPOUT and S_CASE. S_APPLAST, whose
// pending count is 0, keeps its one payload word in its place. Fields a pusher does not set
// mean nothing. The kinds of 16 bytes use the first payload word only.
struct ControlFrame {
  std::int8_t kind;    // the machine state the frame stands for
  std::int8_t op;      // operator code: operator frames only
  std::uint8_t flags;  // kFrameInteger, kFrameOperand, kFrameScrutinee
  union {
    std::int32_t pending;    // MachineState::pending to restore when the frame is done
    std::int32_t last_head;  // S_APPLAST: output index of the function part
  };
  union {
    EnvFrame* env;            // S_ARG, S_OPLEFT: the environment of the closure
    void* mark;               // S_MARK, S_LMBOUT: a position of envs
    char* string;             // S_ARGSTR, S_OPSTR, state S_STR: one string reference, or null
    NumberValue value;        // S_ARGINT (integer), S_OPNUM, state S_NUM
    std::int32_t head;        // S_APPOUT: output index of the function part
    std::int32_t first_node;  // S_OPOUT: output index of the first operand
    std::int32_t index;       // S_CASE: 1-based entry of the function in functs
  };
  union {
    const Node* arg;          // S_ARG: the argument node
    const Node* second_node;  // S_OPLEFT: the second operand node
    std::int32_t binders;     // S_LMBOUT: signed binder count of the abstraction
  };
};
static_assert(sizeof(ControlFrame) == 24, "control frames pack into three words");
static_assert(offsetof(ControlFrame, kind) == 0, "a frame's kind is its first byte");

// Bytes of a frame of each kind on control; 0 for the states that have no frame.
inline constexpr std::uint32_t kHeaderFrame = offsetof(ControlFrame, env);
inline constexpr std::uint32_t kShortFrame = offsetof(ControlFrame, arg);
inline constexpr std::uint32_t kLongFrame = sizeof(ControlFrame);
static_assert(kHeaderFrame == 8, "a header frame is the header alone");
static_assert(kShortFrame == 16, "a short frame is the header and one payload word");
inline constexpr std::uint32_t kStateFrameBytes[] = {
    kShortFrame,   // S_HALT
    0,             // S_EVAL
    0,             // S_BETA
    kShortFrame,   // S_MARK
    kShortFrame,   // S_APPOUT
    kLongFrame,    // S_ARG
    kLongFrame,    // S_LMBOUT
    kShortFrame,   // S_ARGINT
    kShortFrame,   // S_ARGSTR
    0,             // S_NUM
    0,             // S_STR
    kLongFrame,    // S_OPLEFT
    kShortFrame,   // S_OPNUM
    kShortFrame,   // S_OPSTR
    kShortFrame,   // S_OPOUT
    0,             // S_DELTA
    kShortFrame,   // S_CASE
    kHeaderFrame,  // S_APPLAST
};
static_assert(std::size(kStateFrameBytes) == kStateCount, "one frame size per state");

// The same, indexed by any value of a frame's first byte (0 past the states), so that a pop
// checks the kind it reads by the size it looks up, without a range test.
inline constexpr auto kFrameBytes = [] {
  std::array<std::uint32_t, 256> bytes{};
  for (std::size_t k = 0; k < static_cast<std::size_t>(kStateCount); ++k) {
    bytes[k] = kStateFrameBytes[k];
  }
  return bytes;
}();

// Block sizes of control and envs: the pool's blocks (store/mapped_memory.hpp), mapped in huge
// pages and kept from one reduction to the next. Large blocks make crossing into a new block
// rare, and the spare block each stack keeps makes going to and fro across a boundary cost no
// allocation.
inline constexpr std::uint32_t kControlBlock = kPoolBlockBytes;
inline constexpr std::uint32_t kEnvBlock = kPoolBlockBytes;

// How far envs grows below its top after a reclaim of unreachable frames before the next one
// (machine/reclaim.cpp), at first and after a reclaim that freed most of what it looked at.
inline constexpr std::uint32_t kReclaimBytes = 256u << 10;

// Steps between two reads of machine_interrupt: the loop's check on the other turns is one
// compare with machine_next_check. Small enough that an interrupt stops even a run of steps
// that each copy a long string within a fraction of a second.
inline constexpr std::int64_t kCheckInterval = 1024;

// The BV node output last: its payload (binder distance and position) and its output index. A
// variable output with the same payload is that node again rather than a new one, so that a
// numeral's normal form f (f (... (f x))) holds one node for f instead of one a level. A BV
// node means the same under every parent, since its payload alone says which binder it names,
// and out only grows while the machine runs (nothing is popped or rewritten), so the node stays
// what it was. kNoSharedVariable, a payload no output has (distances are never negative), says
// there is none yet.
struct SharedVariable {
  std::uint64_t payload;  // bv_payload(distance, position)
  std::int32_t index;     // its output index
};

[[gnu::always_inline]] inline std::uint64_t bv_payload(std::int32_t distance,
                                                       std::int32_t position) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(distance)) << 32 |
         static_cast<std::uint32_t>(position);
}

inline constexpr SharedVariable kNoSharedVariable{~std::uint64_t{0}, 0};

// The state of one call of normalize. normalize sets every field but step_limit, which the
// caller may set first (its default, 0, means no bound). The machine keeps two node positions
// apart: node, the input node being evaluated, and out_index, the output index of the node
// output last. beta and steps are 64-bit: a 32-bit count overflows within seconds. While
// strings_bound is clear no frame on envs holds a reference, so envs is cut back without the
// release walk.
struct MachineState {
  ControlFrame cur;               // cur.kind: the state (kept in a local while the loop runs)
  EnvFrame* env;                  // the current environment, or null after a BV is output
  const Node* node;               // S_EVAL, S_BETA, S_DELTA: the input node
  std::int32_t out_index;         // output index (push index on out) of the node output last
  SharedVariable last_variable;   // the BV node output last, which an equal one reuses
  EnvFrame* root_env;             // the frame that binds nothing, at the bottom of envs
  Stack control;                  // ControlFrames, kControlBlock-byte blocks
  Stack envs;                     // EnvFrames, kEnvBlock-byte blocks
  NodeStack out;                  // the normal form under construction, one growing block
  std::uint8_t context;           // kFrameOperand: an operator frame awaits the value being
                                  // computed; kFrameScrutinee: the value is the first
                                  // argument of a function by cases. Frames save it as is.
  std::int32_t pending;           // argument frames of the current head
  std::int32_t depth;             // abstractions being output around the output position
  std::int64_t beta;              // arguments bound by beta reduction
  std::int64_t steps;             // machine steps
  const ConstrTable* constrs;     // the constructors
  const FunctTable* functs;       // the names, with their terms and cases
  const LambdaExpTable* lambdas;  // the case terms and the truth values
  MachineStatus status;           // how the call ended
  std::int64_t step_limit = 0;    // abandon once steps reaches it; 0: no bound
  std::int64_t stop_at;           // step_limit, or the largest count when there is no bound
  bool strings_bound;             // an environment entry has held a string in this call
  char* reclaimed;                // envs' top after the last reclaim (machine/reclaim.cpp)
  std::uint32_t reclaim_bytes;    // how far envs grows below that before the next reclaim
};

}  // namespace mivo
