#pragma once
// The steps of the reduction machine, declared by the file that defines them; private to
// src/machine. Every step takes the state first and leaves the machine in its next state
// (cur.kind). The operations the steps share are in control_frames.hpp (frames),
// environments.hpp (environments, variables and names) and tables/operators.hpp (the
// operators' facts and arithmetic).

#include <cstdint>

#include "machine/control_frames.hpp"
#include "machine/environments.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"
#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "tables/operators.hpp"  // the operators' facts and their arithmetic

namespace mivo {

// Output steps: push one node on out and make it the node output last.
inline void output_app(MachineState* m, std::int32_t function) {
  m->out_index = push_app_of_pushed(&m->out, function, m->out_index);
}
inline void output_num(MachineState* m, bool integer, NumberValue v) {
  m->out_index = integer ? push_int_node(&m->out, v.integer) : push_real_node(&m->out, v.real);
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
// The head of an evaluation turn other than an abstraction and a name that unfolds.
void dispatch_node(MachineState* m, const Node* n);
// Releases everything the machine holds but the input image, records status and halts the
// loop. The caller returns at once.
void abandon(MachineState* m, MachineStatus status);

// beta.cpp
// push_env_frame (turns.hpp) where the top block has no room above its floor for the frame and
// the word below it: after a reclaim (reclaim.cpp), which may move m->env, the frame goes where
// the room now is, or to the next block, or to one of its own when it is larger than a block.
// The frame is null when memory is out.
struct PushedFrame {
  EnvFrame* frame;
  void* before;  // the position of envs before the frame
};
PushedFrame push_env_frame_slow(MachineState* m, std::uint32_t size);
// A variable bound to a constant: the state S_NUM or S_STR with the value in cur (a
// reference of its own to a string), returned.
std::int8_t take_constant(MachineState* m, const EnvEntry* x);
// A FUN node naming a function by cases: output alone without arguments, otherwise an S_CASE
// frame and the evaluation of the first argument.
void start_case_function(MachineState* m, std::int32_t index);

// reclaim.cpp
// Frees the frames of envs that nothing can reach any more, among those made in its current
// block since the last reclaim, and moves the frames still reachable together; every reference
// to a moved frame follows it (*env, the frames on control, the frames themselves), and the
// marks on control keep meaning what they meant. Sets the next reclaim's bounds.
void reclaim_envs(MachineState* m, EnvFrame** env);
// The floor of envs' current block (StackBlock::floor): reclaim_bytes below its top, or its base
// once reclaims have stopped or when there is no more room. Never above the top, so that the
// fast path's room test (top - floor) holds in the block.
void set_envs_floor(MachineState* m);
// The bounds of the reclaims and the floor for a new current block of envs.
void start_reclaims(MachineState* m);

// constr.cpp
// A CON node, constructor c: with all its arguments, as the first argument of a function by
// cases, enters the function's case for it; otherwise it is output.
void apply_constructor(MachineState* m, std::int32_t c);

// operators.cpp
// The S_DELTA turn: an operator node's operands checked, then computed or evaluated.
void do_delta(MachineState* m);
// The result of an arithmetic operator on first and the number in cur, left in cur (S_NUM).
void compute_arithmetic(MachineState* m, std::int32_t op, bool first_integer, NumberValue first);
// The result of a string operator on first and the string in cur. first_held: the caller holds
// a reference to first (an S_OPSTR frame's), which a concatenation may join to in place.
void compute_string_operator(MachineState* m, std::int32_t op, char* first, bool first_held);
// A number (cur.value) or a string (cur.string) reaches the operator frame that awaits it.
void number_to_operator(MachineState* m);
void string_to_operator(MachineState* m);

// unfold.cpp
// The S_NUM and S_STR turns: the value goes to the operator that awaits it, unfolds by one
// constructor when it is applied or examined by a case, or is output.
void deliver_number(MachineState* m);
void deliver_string(MachineState* m);

}  // namespace mivo
