// The reclaim of environment frames that nothing reaches any more.
//
// Frames lie on envs in the order they were made and are cut back only to a mark on control
// (S_MARK, S_LMBOUT), once the value above the mark is finished. A deep normal form (every
// numeral's spine) keeps its marks on control until its end, and with them every frame made
// meanwhile, though nearly all of them are out of reach within a few steps of being made: the
// pow workloads' environment frames were two thirds of their memory. So when envs has grown by
// reclaim_bytes below its top after the last reclaim, the frames made since in its current block
// (the young part) are looked at: those reachable from the current environment, the root frame
// and the closures on control, directly or through parents and entries, are moved together
// toward the block's end, in their order, and the rest is dropped. Frames only ever name older
// ones, so only frames of the young part and control can name young frames.
//
// Which frames on control can name a young frame: those above the first mark whose position lies
// beyond the young part. A frame below a mark names only frames that existed when the mark was
// left, which lie at or beyond its position (the mark invariant, which machine/invariants.cpp
// checks); so the walk down control stops there, nearly always after the frames pushed since the
// last reclaim. A mark inside the young part is a position, "this frame on top again": it moves
// to where the first reachable frame at or beyond it went, or to the young part's end.
//
// The cost is the walk: every frame pushed on control since the last reclaim, once (the pow
// workloads push one and a half per frame of envs). A reclaim that frees less than half of what
// it looked at, or that would need more than its tables hold, doubles the growth before the next
// one; a walk longer than half of what the young part holds, or a reclaim that freed less than
// twice what it walked, stops the reclaims for the rest of the reduction: a normal form whose
// spine grows many frames per frame of envs (the numeral workloads but pow) makes each walk
// longer than the last and frees too little to pay for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/machine_steps.hpp"
#include "store/env_frame.hpp"
#include "store/string_block.hpp"
#include "store/work_stack.hpp"

namespace mivo {
namespace {

// The tables of one reclaim; a reclaim that needs more gives up (and backs off).
constexpr int kMostLive = 2048;
constexpr int kMostMarks = 1 << 15;
constexpr int kMostClosures = 1024;
// Bytes of envs a reclaim must free per byte of control it walks, or reclaims stop.
constexpr std::size_t kWalkPerFreed = 2;
// Set in a reachable frame's bound while the reclaim runs: no frame binds 2^30 entries.
constexpr std::int32_t kReachable = 1 << 30;

// A part of envs' current block, [from, to).
struct Part {
  char* from;
  char* to;
  bool holds(const void* p) const {
    return static_cast<std::uintptr_t>(static_cast<const char*>(p) - from) <
           static_cast<std::uintptr_t>(to - from);
  }
};

// What one reclaim gathers, kept out of the native stack (the browser's is small).
struct Gathered {
  EnvFrame* live[kMostLive];        // the reachable young frames, sorted oldest first for the move
  char* old_at[kMostLive];          // where live[i]'s record was
  char* new_at[kMostLive];          // where it went
  ControlFrame* marks[kMostMarks];  // the marks on control above the walk's end
  ControlFrame* closures[kMostClosures];  // the closures on control above it
  int live_count;
  int mark_count;
  int closure_count;
};
Gathered gathered;

std::size_t merged_word(const EnvFrame* f) { return f->depth < 0 ? sizeof(MergedBinders) : 0; }
char* record_of(EnvFrame* f) { return reinterpret_cast<char*>(f) - merged_word(f); }

// Marks a young frame reachable; false when the table is full.
bool reach(Part young, EnvFrame* f) {
  if (!young.holds(f) || (f->bound & kReachable) != 0) return true;
  if (gathered.live_count == kMostLive) return false;
  f->bound |= kReachable;
  gathered.live[gathered.live_count++] = f;
  return true;
}

// How a walk of control ended.
enum class Walk { kDone, kFull, kTooLong };

// Walks control from the top to the first mark at or beyond hint (or in an older block of envs,
// or to the bottom), gathering the closures and the marks above it, and sets *end to where the
// young part ends: that mark's position, or the block's end. Gives up when the tables are full,
// or when it has walked more than budget bytes. Nearly every frame walked is an S_APPLAST (every
// numeral's spine) or an S_MARK: those take a test or two.
Walk walk_control(const MachineState* m, char* hint, std::size_t budget, char** end,
                  std::size_t* walked) {
  const StackBlock* e = m->envs.current;
  const Part young_marks{e->top, hint};
  ControlFrame** marks = gathered.marks;
  ControlFrame** const marks_end = gathered.marks + kMostMarks;
  *walked = 0;
  for (StackBlock* b = m->control.current; b != nullptr; b = b->prev) {
    char* p = b->top;
    const std::size_t left = budget - *walked;
    char* const stop = b->end - p > static_cast<std::ptrdiff_t>(left) ? p + left : b->end;
    while (p < stop) {
      auto* f = reinterpret_cast<ControlFrame*>(p);
      const std::int8_t kind = f->kind;
      if (kind == S_APPLAST) {
        p += kHeaderFrame;
        continue;
      }
      if (kind == S_MARK || kind == S_LMBOUT) {
        auto* q = static_cast<char*>(f->mark);
        if (!young_marks.holds(q)) {
          *walked += static_cast<std::size_t>(p - b->top);
          gathered.mark_count = static_cast<int>(marks - gathered.marks);
          if (q >= hint && q < e->end) {
            *end = q;
            return Walk::kDone;
          }
          // A position of an older block: the young part would be the whole block, which must
          // keep a frame unless it is the first, whose bottom is the root frame.
          *end = e->end;
          return e->prev == nullptr ? Walk::kDone : Walk::kFull;
        }
        if (marks == marks_end) return Walk::kFull;
        *marks++ = f;
      } else if (kind == S_ARG || kind == S_OPLEFT) {
        if (gathered.closure_count == kMostClosures) return Walk::kFull;
        gathered.closures[gathered.closure_count++] = f;
      }
      p += kFrameBytes[static_cast<std::uint8_t>(kind)];
    }
    *walked += static_cast<std::size_t>(p - b->top);
    if (p < b->end) return Walk::kTooLong;
  }
  gathered.mark_count = static_cast<int>(marks - gathered.marks);
  *end = e->end;
  return e->prev == nullptr ? Walk::kDone : Walk::kFull;
}

// Everything the reachable frames name, reached in turn (the table grows as it is read).
bool reach_from_live(Part young) {
  for (int i = 0; i < gathered.live_count; ++i) {
    EnvFrame* f = gathered.live[i];
    if (!reach(young, f->parent)) return false;
    const EnvEntry* x = env_entries(f);
    const std::int32_t n = f->bound & ~kReachable;
    for (std::int32_t k = 0; k < n; ++k) {
      if (!entry_is_constant(&x[k]) && !reach(young, x[k].env)) return false;
    }
  }
  return true;
}

void forget_reached() {
  for (int i = 0; i < gathered.live_count; ++i) gathered.live[i]->bound &= ~kReachable;
}

// The index of the live record that holds the frame f (the records are sorted oldest first:
// by descending address).
int record_holding(const char* f) {
  int lo = 0;
  int hi = gathered.live_count;
  while (lo < hi) {  // the records before lo start after f, those from hi on at or before it
    int mid = (lo + hi) / 2;
    if (gathered.old_at[mid] > f) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Where the young frame f went; f is reachable, so it is in the table.
EnvFrame* moved_frame(EnvFrame* f) {
  int i = record_holding(reinterpret_cast<char*>(f));
  return reinterpret_cast<EnvFrame*>(gathered.new_at[i] +
                                     (reinterpret_cast<char*>(f) - gathered.old_at[i]));
}

// Releases the strings the entries of the unreachable young frames hold.
void release_unreachable(Part young) {
  char* p = young.from;
  while (p < young.to) {
    if (is_merged_binders(p)) p += sizeof(MergedBinders);
    auto* f = reinterpret_cast<EnvFrame*>(p);
    const std::int32_t n = f->bound & ~kReachable;
    if ((f->bound & kReachable) == 0) {
      EnvEntry* x = env_entries(f);
      for (std::int32_t k = 0; k < n; ++k) {
        if (entry_is_string(&x[k])) release_block(x[k].value.string);
      }
    }
    p += env_frame_size(n);
  }
}

// Moves the live records together toward end, oldest first, and returns the new top. Each
// goes no lower than it was, so no move overwrites a record yet to move.
char* move_live(char* end) {
  std::sort(gathered.live, gathered.live + gathered.live_count,
            [](const EnvFrame* a, const EnvFrame* b) { return a > b; });
  char* to = end;
  for (int i = 0; i < gathered.live_count; ++i) {
    EnvFrame* f = gathered.live[i];
    const std::size_t bytes = env_frame_size(f->bound) + merged_word(f);
    gathered.old_at[i] = record_of(f);
    to -= bytes;
    gathered.new_at[i] = to;
    std::memmove(to, gathered.old_at[i], bytes);
  }
  return to;
}

// The names a moved frame holds of young frames, moved with them.
void mend_names(Part young, EnvFrame* f) {
  if (young.holds(f->parent)) f->parent = moved_frame(f->parent);
  EnvEntry* x = env_entries(f);
  for (std::int32_t k = 0; k < f->bound; ++k) {
    if (!entry_is_constant(&x[k]) && young.holds(x[k].env)) x[k].env = moved_frame(x[k].env);
  }
}

// The next reclaim waits for twice the growth.
void back_off(MachineState* m) {
  if (m->reclaim_bytes < kEnvBlock) m->reclaim_bytes *= 2;
}

// No more reclaims in this reduction: what they free is not worth the walk, whose length only
// grows with the output (control's frames stay while envs are reclaimed).
void stop_reclaims(MachineState* m) { m->reclaim_bytes = 0; }

// Gathers the young frames reachable; false when the tables cannot hold them.
bool gather(MachineState* m, Part young, EnvFrame* env) {
  if (!reach(young, env) || !reach(young, m->root_env)) return false;
  for (int i = 0; i < gathered.closure_count; ++i) {
    if (!reach(young, gathered.closures[i]->env)) return false;
  }
  return reach_from_live(young);
}

// Every name of a moved frame on control, moved with it: the closures' environments, and the
// marks. A mark (a position: "this record on top again") goes to the new place of the nearest
// live record at or beyond it, or to the young part's end; the marks lie in order, the deepest
// the oldest, and so do the live records: one pass over both.
void mend_control(Part young) {
  for (int i = 0; i < gathered.closure_count; ++i) {
    ControlFrame* f = gathered.closures[i];
    if (young.holds(f->env)) f->env = moved_frame(f->env);
  }
  const int live = gathered.live_count;
  int next = 0;  // the live record after the nearest one at or beyond the mark at hand
  auto where = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  std::uintptr_t following = live > 0 ? where(gathered.old_at[0]) : 0;  // where it was
  char* moved_to = young.to;  // where that nearest one went, or the young part's end
  for (ControlFrame** f = gathered.marks + gathered.mark_count; f != gathered.marks;) {
    --f;
    while (following >= where((*f)->mark)) {  // never once following is 0
      moved_to = gathered.new_at[next++];
      following = next < live ? where(gathered.old_at[next]) : 0;
    }
    (*f)->mark = moved_to;
  }
}

}  // namespace

void start_reclaims(MachineState* m) {
  m->reclaimed = m->envs.current->top;
  set_envs_floor(m);
}

void set_envs_floor(MachineState* m) {
  StackBlock* b = m->envs.current;
  const std::ptrdiff_t room = b->top - b->base;
  b->floor = m->reclaim_bytes != 0 && room > static_cast<std::ptrdiff_t>(m->reclaim_bytes)
                 ? b->top - m->reclaim_bytes
                 : b->base;
}

void reclaim_envs(MachineState* m, EnvFrame** env) {
  if (m->reclaim_bytes == 0) return;
  StackBlock* b = m->envs.current;
  char* hint = m->reclaimed;
  if (!(hint >= b->top && hint <= b->end)) hint = b->top;  // a position of another block
  if (hint - b->top < static_cast<std::ptrdiff_t>(m->reclaim_bytes) / 2) return;
  gathered.live_count = 0;
  gathered.mark_count = 0;
  gathered.closure_count = 0;
  // The walk may take up to what freeing the whole young part would be worth.
  const std::size_t budget = static_cast<std::size_t>(hint - b->top) / kWalkPerFreed;
  std::size_t walked = 0;
  char* end = b->top;
  const Walk walk = walk_control(m, hint, budget, &end, &walked);
  const Part young{b->top, end};
  if (walk != Walk::kDone || !gather(m, young, *env)) {
    forget_reached();
    m->reclaimed = b->top;
    if (walk == Walk::kTooLong) {
      stop_reclaims(m);
    } else {
      back_off(m);
    }
    return;
  }
  if (m->strings_bound) release_unreachable(young);
  forget_reached();
  char* top = move_live(young.to);
  for (int i = 0; i < gathered.live_count; ++i) {
    char* at = gathered.new_at[i];
    mend_names(young, reinterpret_cast<EnvFrame*>(
                          at + (is_merged_binders(at) ? sizeof(MergedBinders) : 0)));
  }
  mend_control(young);
  if (young.holds(*env)) *env = moved_frame(*env);
  if (young.holds(m->root_env)) m->root_env = moved_frame(m->root_env);
  const auto freed = static_cast<std::size_t>(top - young.from);
  b->top = top;
  m->reclaimed = top;
  if (walked > freed / kWalkPerFreed) {
    stop_reclaims(m);
  } else if (freed < static_cast<std::size_t>(young.to - young.from) / 2) {
    back_off(m);
  } else {
    m->reclaim_bytes = kReclaimBytes;
  }
}

}  // namespace mivo
