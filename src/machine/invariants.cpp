#include "machine/invariants.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "store/env_frame.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

// Frames read from the top on every turn: enough to cover the turns' own reach (the pending
// arguments a beta binds, the frames a turn looks past), few enough that a deep stack costs a
// bounded amount per turn. The whole stack is walked when the step count is a power of two.
constexpr std::int32_t kFramesNearTop = 64;
// Links of the current environment's chain that are followed.
constexpr std::int32_t kChainLinks = 64;

[[noreturn]] void broken(const char* invariant) {
  std::fprintf(stderr, "machine invariant broken: %s\n", invariant);
  std::fflush(stderr);
  std::abort();
}

void require(bool holds, const char* invariant) {
  if (!holds) broken(invariant);
}

// The chain of a work stack: every block holds a record, the links agree both ways, the oldest
// is first and the newest current.
void check_blocks(const Stack* s, const char* stack) {
  require(s->first != nullptr && s->current != nullptr, stack);
  require(s->current->next == nullptr, stack);
  for (const StackBlock* b = s->current; b != nullptr; b = b->prev) {
    require(b->base <= b->top && b->top < b->end, stack);
    require(b->prev != nullptr ? b->prev->next == b : s->first == b, stack);
  }
}

// Whether p lies in the part of envs in use: from a block's top to its end.
bool in_use_on(const Stack* s, const void* p) {
  const char* q = static_cast<const char*>(p);
  for (const StackBlock* b = s->current; b != nullptr; b = b->prev) {
    if (q >= b->top && q < b->end) return true;
  }
  return false;
}

bool is_argument(std::int8_t kind) { return kind == S_ARG || kind == S_ARGINT || kind == S_ARGSTR; }

// How new a position of envs is: later blocks and, inside a block, lower addresses are newer.
// -1 for a position that lies on none of its blocks.
std::int64_t age_on(const Stack* s, const void* p) {
  const char* q = static_cast<const char*>(p);
  std::int64_t blocks = 0;
  for (const StackBlock* b = s->first; b != nullptr; b = b->next) ++blocks;
  for (const StackBlock* b = s->current; b != nullptr; b = b->prev) {
    --blocks;
    if (q >= b->top && q < b->end) return (blocks << 32) + (b->end - q);
  }
  return -1;
}

// The mark invariant, on which the reclaim of environment frames rests: a frame on control names
// only environments at or beyond the position of every mark above it, which were there when
// the mark was left; and so the marks lie in order, a deeper one no newer than one above it.
void check_marks_above(const MachineState* m, const ControlFrame* f, std::int64_t* newest) {
  if (f->kind == S_ARG || f->kind == S_OPLEFT) {
    require(age_on(&m->envs, f->env) <= *newest,
            "a closure names no environment newer than a mark above it");
  } else if (f->kind == S_MARK || f->kind == S_LMBOUT) {
    const std::int64_t age = age_on(&m->envs, f->mark);
    require(age <= *newest, "a mark is no newer than a mark above it");
    *newest = age;
  }
}

// One frame on control, of size bytes at p in block b.
void check_frame(const MachineState* m, const StackBlock* b, const char* p, std::uint32_t size) {
  const auto* f = reinterpret_cast<const ControlFrame*>(p);
  require(size != 0, "every frame on control has a frame kind");
  require(static_cast<std::size_t>(b->end - p) >= size, "a frame lies wholly inside its block");
  require(f->kind != S_HALT || (b->prev == nullptr && p + size == b->end),
          "the S_HALT frame lies at the bottom of control, and only there");
  switch (f->kind) {
    case S_ARG:
      require(f->arg != nullptr && in_use_on(&m->envs, f->env),
              "an argument frame is a closure of an environment on envs");
      break;
    case S_OPLEFT:
      require(f->second_node != nullptr && in_use_on(&m->envs, f->env),
              "an operator's second operand is a closure of an environment on envs");
      break;
    case S_MARK:
    case S_LMBOUT:
      require(in_use_on(&m->envs, f->mark), "every mark on control is a position of envs");
      require(f->kind == S_MARK || f->binders != 0, "an output abstraction has binders");
      break;
    default: break;
  }
}

// The frames on control from the top: each well-formed; the first pending frames other than
// S_MARK are arguments of the head (invariant 2); and, when the walk reaches the bottom, the
// S_LMBOUT frames number depth (invariant 3).
void check_control(const MachineState* m, bool whole) {
  check_blocks(&m->control, "control's blocks hold frames, linked both ways");
  std::int32_t arguments_left = m->pending;
  std::int32_t output_abstractions = 0;
  std::int32_t frames = 0;
  bool halted = false;
  std::int64_t newest_mark = INT64_MAX;
  for (const StackBlock* b = m->control.current; b != nullptr; b = b->prev) {
    for (const char* p = b->top; p < b->end;) {
      if (!whole && frames == kFramesNearTop) return;
      const auto* f = reinterpret_cast<const ControlFrame*>(p);
      const std::uint32_t size = kFrameBytes[static_cast<std::uint8_t>(f->kind)];
      check_frame(m, b, p, size);
      check_marks_above(m, f, &newest_mark);
      if (arguments_left > 0 && f->kind != S_MARK) {
        require(is_argument(f->kind), "the head's pending arguments lie on top of control");
        --arguments_left;
      }
      if (f->kind == S_LMBOUT) ++output_abstractions;
      halted = f->kind == S_HALT;
      ++frames;
      p += size;
    }
  }
  require(halted, "control ends in the S_HALT frame");
  require(arguments_left == 0, "the head's pending arguments lie on top of control");
  require(output_abstractions == m->depth, "depth counts the S_LMBOUT frames on control");
}

// The environment of the node being evaluated: on envs, and each frame of its chain made at an
// output depth no deeper than the machine's and no shallower than its parent's.
void check_environment(const MachineState* m) {
  check_blocks(&m->envs, "envs' blocks hold frames, linked both ways");
  const StackBlock* bottom = m->envs.first;
  require(reinterpret_cast<const char*>(m->root_env) ==
              bottom->end - static_cast<std::ptrdiff_t>(env_frame_size(0)),
          "the root frame lies at the bottom of envs");
  require(m->root_env->parent == m->root_env && m->root_env->bound == 0,
          "the root frame binds nothing and is its own parent");
  const StackBlock* top = m->envs.current;
  require(top->floor >= top->base && top->floor <= top->top,
          "envs' floor lies between the base and the top of its block");
  const EnvFrame* e = m->env;
  for (std::int32_t links = 0; links < kChainLinks && e != m->root_env; ++links) {
    require(in_use_on(&m->envs, e), "the current environment's chain lies on envs");
    require(e->bound >= 0, "an environment frame binds no negative count");
    require(frame_depth(e) <= m->depth, "no environment frame is deeper than the output");
    require(frame_depth(e->parent) <= frame_depth(e),
            "an environment frame is no shallower than its parent");
    e = e->parent;
  }
}

// The BV node an equal variable output reuses is that node of out, unchanged since it was
// pushed (out is only pushed to while the machine runs).
void check_shared_variable(const MachineState* m) {
  const SharedVariable& v = m->last_variable;
  if (v.payload == kNoSharedVariable.payload) return;
  require(v.index >= 0 && v.index < m->out.count, "the shared variable is a node of out");
  const auto* n = reinterpret_cast<const Node*>(m->out.block.base) + v.index;
  require(n->kind == BV && bv_payload(n->left, n->right) == v.payload,
          "the shared variable is the BV node of its payload");
}

bool has_frame(std::int8_t state) {
  return state >= 0 && state < kStateCount &&
         kStateFrameBytes[static_cast<std::size_t>(state)] != 0;
}

}  // namespace

void check_machine_invariants(const MachineState* m) {
  const std::int8_t state = m->cur.kind;
  if (m->status != MachineStatus::kNormalized) {  // abandoned within the turn just taken
    require(
        state == S_HALT && stack_empty(&m->control) && stack_empty(&m->envs) && m->out.count == 0,
        "an abandoned reduction holds nothing");
    return;
  }
  require(state >= 0 && state < kStateCount, "the state is a machine state");
  const auto* top = reinterpret_cast<const ControlFrame*>(m->control.current->top);
  require(!has_frame(state) || top->kind == state,
          "a state with a frame has that frame on top of control");
  require(m->pending >= 0 && m->depth >= 0, "pending and depth are counts");
  require((m->context & ~(kFrameOperand | kFrameScrutinee)) == 0,
          "the context holds the operand and scrutinee flags only");
  require(m->out.count == 0 || (m->out_index >= 0 && m->out_index < m->out.count),
          "the node output last is a node of out");
  check_shared_variable(m);
  require(m->steps >= 0 && m->beta >= 0, "the counts never go below zero");
  if (state == S_EVAL || state == S_BETA || state == S_DELTA) {
    require(m->node != nullptr, "an evaluation has its node");
    require(state != S_BETA || m->node->kind == LMB, "a beta turn is at an abstraction");
    require(state != S_DELTA || m->node->kind == BOP, "an operator turn is at an operator");
    check_environment(m);
  }
  if (state == S_STR) require(m->cur.string != nullptr, "a string state holds its string");
  const bool whole = (m->steps & (m->steps - 1)) == 0;  // at every power of two, and at 0
  check_control(m, whole);
}

}  // namespace mivo
