#include "writer/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "output/channel.hpp"
#include "output/terminal_text.hpp"
#include "store/work_stack.hpp"
#include "tables/operators.hpp"
#include "writer/shortest_real.hpp"

namespace mivo {
namespace {

// Writer flags: the layout decisions carried from one printed item to the next.
// Invariant before every step: WF_BAR and WF_PAREN are never both set, and neither is set
// while WF_HEAD is clear.
enum : std::uint8_t {
  WF_OMIT_HEADER = 1,  // the header of the first abstraction met is not printed
  WF_HEAD = 2,         // the next item is at head position: no leading space
  WF_BAR = 4,          // " | " is due before the next item (a list tail other than nil)
  WF_PAREN = 8,        // " (" is due before the next item (a parenthesised application)
};

// Writer states. Every entry of `pending` is a continuation: what to do once the item being
// written is finished. The states without a node (all but WS_WRITE and WS_TAIL) come in long
// runs of one state on deep terms, a ")" a level under a numeral's spine: such a run is one
// entry with a repeat count, so that the writer's memory does not grow with the depth.
enum : std::int32_t {
  WS_END = 0,          // the run is finished
  WS_WRITE = 1,        // write (or open) the node
  WS_CLOSE = 2,        // print ")"
  WS_LEAVE = 3,        // leave one abstraction level
  WS_CLOSE_LEAVE = 4,  // print ")" and leave one abstraction level
  WS_TAIL = 5,         // the node is the tail of the list being written
  WS_CLOSE_LIST = 6,   // print " ]"
};

constexpr std::int32_t kInitialLevels = 1024;
constexpr std::uint32_t kEntriesPerBlock = 4096;  // 64 KiB: a deep term rarely crosses a block
constexpr std::size_t kOutCapacity = std::size_t{64} * 1024;

struct WriteEntry {
  std::int32_t state;   // a writer state
  std::int32_t repeat;  // further copies of the entry, taken before it goes; 0 with a node
  const Node* node;     // null for states that need no node
};

// Text waiting to go through the output channel. Everything the writer prints passes through
// it in order, so the bytes are those of an item-by-item print.
struct OutBuffer {
  std::size_t used;
  char data[kOutCapacity];
};

struct WriterState {
  std::uint8_t flags;    // the four writer flags
  Stack pending;         // WriteEntry records, blocks of kEntriesPerBlock entries
  std::int32_t state;    // what to do next
  const Node* node;      // the node the next step works on
  std::int32_t* levels;  // entry d: the first variable number bound at level d+1
  std::int32_t depth;    // abstractions open around the item being written
  const ConstrTable* constrs;
  const FunctTable* functs;
  std::int32_t capacity;  // entries allocated in levels; grows with depth
  bool for_file;          // strings are written as literals (quotes doubled)
  OutBuffer* out;
  std::int32_t blocks;       // blocks on pending's chain
  std::int32_t peak_blocks;  // the most there were at once
};

std::int32_t last_peak_blocks = 0;

// pending's chain has one block more: a push found the newest block full.
void count_new_block(WriterState* w) {
  ++w->blocks;
  if (w->blocks > w->peak_blocks) w->peak_blocks = w->blocks;
}

void flush_out(WriterState* w) {
  if (w->out->used != 0) channel_write(w->out->data, w->out->used);
  w->out->used = 0;
}

// A fatal writer error: what was printed so far goes out first, then the message.
[[noreturn]] void writer_fatal(WriterState* w, const char* message) {
  flush_out(w);
  fatal(1, message);
}

// Room for n more bytes (n at most kOutCapacity); returns the position to write at.
inline char* reserve_out(WriterState* w, std::size_t n) {
  if (kOutCapacity - w->out->used < n) flush_out(w);
  return w->out->data + w->out->used;
}

void put_long_text(WriterState* w, const char* text, std::size_t len) {
  flush_out(w);
  if (len >= kOutCapacity) {
    channel_write(text, len);
    return;
  }
  std::memcpy(w->out->data, text, len);
  w->out->used = len;
}

inline void put_text(WriterState* w, const char* text, std::size_t len) {
  OutBuffer* out = w->out;
  if (len > kOutCapacity - out->used) {
    put_long_text(w, text, len);
    return;
  }
  std::memcpy(out->data + out->used, text, len);
  out->used += len;
}

// Text the user chose (a string's characters, a name): at the console it goes through the
// channel's echo, which shows a terminal its control characters visibly, so that a normal
// form or a definition shown again cannot retitle the window or clear the screen; the log
// and files get it exact. Text without such characters takes the plain path.
void put_user_text(WriterState* w, const char* text, std::size_t len) {
  if (w->for_file || !may_hold_controls(text, len)) {
    put_text(w, text, len);
    return;
  }
  flush_out(w);
  channel_write_echo(text, len);
}

// A text fixed at compile time, so that the copy is a few moves.
template <std::size_t N>
inline void put_literal(WriterState* w, const char (&text)[N]) {
  char* at = reserve_out(w, N - 1);
  std::memcpy(at, text, N - 1);
  w->out->used += N - 1;
}

inline void put_char(WriterState* w, char c) {
  *reserve_out(w, 1) = c;
  ++w->out->used;
}

// "%ld" of value.
inline void put_number(WriterState* w, std::int64_t value) {
  char* at = reserve_out(w, 24);
  auto result = std::to_chars(at, at + 24, value);
  w->out->used = static_cast<std::size_t>(result.ptr - w->out->data);
}

// "x%ld" of a variable number.
inline void put_variable(WriterState* w, std::int64_t number) {
  char* at = reserve_out(w, 24);
  *at = 'x';
  if (number >= 0 && number < 10) {  // the common case, without a call
    at[1] = static_cast<char>('0' + number);
    w->out->used += 2;
    return;
  }
  auto result = std::to_chars(at + 1, at + 24, number);
  w->out->used = static_cast<std::size_t>(result.ptr - w->out->data);
}

// A string between double quotes; for a file, an inner quote is doubled so that the literal
// reads back as the same string.
void put_string(WriterState* w, const char* s) {
  put_char(w, '"');
  if (w->for_file) {
    while (const char* quote = std::strchr(s, '"')) {
      put_text(w, s, static_cast<std::size_t>(quote - s) + 1);
      put_char(w, '"');
      s = quote + 1;
    }
  }
  put_user_text(w, s, std::strlen(s));
  put_char(w, '"');
}

// Pushing and taking entries happen once per printed item. The common case, room in the
// newest block or more than one entry left in it, is done here on the block directly (a block
// fills downward from `end`, its top record at `top`); growing the chain and releasing an
// emptied block are left to the work stack.
inline void push_entry(WriterState* w, std::int32_t state, const Node* node) {
  StackBlock* block = w->pending.current;
  WriteEntry* e;
  if (block != nullptr && static_cast<std::size_t>(block->top - block->base) >= sizeof *e) {
    block->top -= sizeof *e;
    e = reinterpret_cast<WriteEntry*>(block->top);
  } else {
    e = static_cast<WriteEntry*>(reserve_record(&w->pending, sizeof(WriteEntry)));
    if (e == nullptr) {
      flush_out(w);
      out_of_memory();
    }
    count_new_block(w);
  }
  e->state = state;
  e->repeat = 0;
  e->node = node;
}

// Pushes a state that needs no node: one more copy of the top entry when it is that state.
inline void push_closing(WriterState* w, std::int32_t state) {
  auto* top = static_cast<WriteEntry*>(stack_top(&w->pending));
  if (top != nullptr && top->state == state && top->repeat < INT32_MAX) {
    ++top->repeat;
    return;
  }
  push_entry(w, state, nullptr);
}

// Removes the top entry, or one copy of it.
void drop_entry(WriterState* w) {
  auto* top = static_cast<WriteEntry*>(stack_top(&w->pending));
  if (top != nullptr && top->repeat != 0) {
    --top->repeat;
    return;
  }
  const StackBlock* block = w->pending.current;
  drop_record(&w->pending, sizeof(WriteEntry));
  if (w->pending.current != block) --w->blocks;
}

// Takes the next entry: its state and node become the current ones.
inline void take_next(WriterState* w) {
  StackBlock* block = w->pending.current;
  if (block == nullptr) writer_fatal(w, "Writing internal error!\n");
  auto* e = reinterpret_cast<WriteEntry*>(block->top);
  w->state = e->state;
  w->node = e->node;
  if (e->repeat != 0) {
    --e->repeat;
  } else if (static_cast<std::size_t>(block->end - block->top) > sizeof *e) {
    block->top += sizeof *e;
  } else {
    drop_record(&w->pending, sizeof(WriteEntry));
    --w->blocks;
  }
}

inline std::int32_t top_state(const WriterState* w) {
  const auto* e = static_cast<const WriteEntry*>(stack_top(&w->pending));
  return e != nullptr ? e->state : WS_END;
}

// lead_in at head position: the due " | " or " (", and head position is left.
void lead_in_head(WriterState* w) {
  w->flags = static_cast<std::uint8_t>(w->flags & ~WF_HEAD);
  if ((w->flags & WF_BAR) != 0) {
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_BAR);
    put_literal(w, " | ");
  } else if ((w->flags & WF_PAREN) != 0) {
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_PAREN);
    put_literal(w, " (");
  }
}

// What precedes every written item: at head position the due " | " or " (", elsewhere one
// space, the common case kept inline.
inline void lead_in(WriterState* w) {
  if ((w->flags & WF_HEAD) == 0) {
    put_char(w, ' ');
  } else {
    lead_in_head(w);
  }
}

// At head position: the due " | " or " (" without leaving head position.
inline void head_separator(WriterState* w) {
  if ((w->flags & WF_BAR) != 0) {
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_BAR);
    put_literal(w, " | ");
  } else if ((w->flags & WF_PAREN) != 0) {
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_PAREN);
    put_literal(w, " (");
  }
}

void put_constr_name(WriterState* w, std::int32_t c) {
  if (c < 0 || c >= w->constrs->count || w->constrs->entries[c].name == nullptr) {
    writer_fatal(w, "Error: node writing!\n");
  }
  const char* name = w->constrs->entries[c].name;
  put_user_text(w, name, std::strlen(name));
}

void grow_levels(WriterState* w) {
  std::int64_t wanted = static_cast<std::int64_t>(w->capacity) * 2;
  if (wanted > INT32_MAX) writer_fatal(w, "Out of memory!\n");
  auto* grown = static_cast<std::int32_t*>(
      std::realloc(w->levels, static_cast<std::size_t>(wanted) * sizeof(std::int32_t)));
  if (grown == nullptr) writer_fatal(w, "Out of memory!\n");
  w->levels = grown;
  w->capacity = static_cast<std::int32_t>(wanted);
}

// An LMB node binding n = |left| variables, numbered on from those of the enclosing level.
void wr_lambda(WriterState* w) {
  const Node* n = w->node;
  std::int32_t count = n->left < 0 ? -n->left : n->left;
  std::int32_t f = w->levels[w->depth];
  ++w->depth;
  if (w->depth >= w->capacity) grow_levels(w);
  w->levels[w->depth] = f + count;
  if ((w->flags & WF_HEAD) != 0) {
    head_separator(w);
    if (top_state(w) == WS_WRITE) {  // applied to an argument: parenthesise the abstraction
      put_char(w, '(');
      push_closing(w, WS_CLOSE_LEAVE);
    } else {
      push_closing(w, WS_LEAVE);
    }
  } else {
    put_literal(w, " (");
    push_closing(w, WS_CLOSE_LEAVE);
  }
  if ((w->flags & WF_OMIT_HEADER) != 0) {
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_OMIT_HEADER);
  } else {
    if (n->left < 0) {
      put_literal(w, "#lmb:");
    } else {
      put_literal(w, "lmb:");
    }
    for (std::int32_t i = 0; i < count; ++i) {
      put_char(w, ' ');
      put_variable(w, static_cast<std::int64_t>(f) + i);
    }
    put_literal(w, " . ");
  }
  w->flags = static_cast<std::uint8_t>(w->flags | WF_HEAD);
  w->node = node_right(n);
}

void wr_num(WriterState* w) {
  const Node* n = w->node;
  lead_in(w);
  if (num_is_integer(n)) {
    put_number(w, n->left);
  } else {
    char text[32];
    int len = std::snprintf(text, sizeof text, "%.15g", node_real(n));
    if (len < 0) len = 0;
    if (len >= static_cast<int>(sizeof text)) len = static_cast<int>(sizeof text) - 1;
    put_text(w, text, static_cast<std::size_t>(len));
    if (std::strpbrk(text, ".eE") == nullptr) put_literal(w, ".0");
  }
  take_next(w);
}

// A real in a listing file: the shortest digits that read back to the same double, with ".0"
// added where they would read as an integer. An infinity or NaN has no literal; it is written
// as the division that computes it, parenthesised as the writer parenthesises an operator.
void wr_num_for_file(WriterState* w) {
  const Node* n = w->node;
  if (num_is_integer(n)) {
    wr_num(w);
    return;
  }
  double value = node_real(n);
  if (std::isfinite(value)) {
    lead_in(w);
    char* at = reserve_out(w, kShortestRealRoom);
    char* end = write_shortest_real(value, at);
    w->out->used = static_cast<std::size_t>(end - w->out->data);
    if (std::find_if(at, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      put_literal(w, ".0");
    }
    take_next(w);
    return;
  }
  bool at_head = (w->flags & WF_HEAD) != 0;
  if (at_head) {
    head_separator(w);
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_HEAD);
  } else {
    put_literal(w, " (");
  }
  if (std::isnan(value)) {
    put_literal(w, "/ 0.0 0.0");
  } else if (value < 0) {
    put_literal(w, "/ -1.0 0.0");
  } else {
    put_literal(w, "/ 1.0 0.0");
  }
  if (!at_head) put_char(w, ')');
  take_next(w);
}

// An operator in prefix form: its text, then its operands as arguments.
void wr_binop(WriterState* w) {
  const Node* n = w->node;
  if (n->op < 0 || n->op >= kOperatorCount) writer_fatal(w, "Error: operator writing!\n");
  const Node* first = node_left(n);
  const Node* second = node_right(n);
  const OperatorFacts& op = operator_facts(n->op);
  bool unary = op.operands == 1;
  if ((w->flags & WF_HEAD) != 0) {
    head_separator(w);
    w->flags = static_cast<std::uint8_t>(w->flags & ~WF_HEAD);
  } else if ((unary && second != nullptr) || first != nullptr) {
    put_literal(w, " (");
    push_closing(w, WS_CLOSE);
  } else {
    put_char(w, ' ');
  }
  // A listing file writes the operator as typed ("<>" rather than the printed "!="), so that
  // it reads back.
  const char* text = w->for_file ? op.text : op.printed;
  put_text(w, text, std::strlen(text));
  if (unary && second != nullptr) {
    w->node = second;
  } else if (first != nullptr) {
    if (second != nullptr) push_entry(w, WS_WRITE, second);
    w->node = first;
  } else {
    take_next(w);
  }
}

// Constructor kConstrCons at head position; the entries of its arguments, if any, are on top
// of pending, the first argument on top. With two arguments it prints in list form, ended by
// kConstrNil: the writer tests the numbers the prelude fixes, not the names.
void wr_cons(WriterState* w) {
  take_next(w);
  if (w->state != WS_WRITE || top_state(w) != WS_WRITE) {
    lead_in(w);  // fewer than two arguments: an ordinary constructor
    put_constr_name(w, kConstrCons);
    return;
  }
  const Node* element = w->node;
  take_next(w);
  const Node* tail = w->node;
  bool open = true;
  switch (top_state(w)) {
    case WS_CLOSE:  // the list stood as an argument: it is never parenthesised
      if ((w->flags & WF_PAREN) != 0) {
        drop_entry(w);
        w->flags = static_cast<std::uint8_t>(w->flags & ~WF_PAREN);
      }
      w->flags = static_cast<std::uint8_t>(w->flags & ~WF_HEAD);
      break;
    case WS_CLOSE_LIST:  // the tail of the list being written goes on with its elements
      put_literal(w, ", ");
      if ((w->flags & WF_BAR) == 0) writer_fatal(w, "Error: list writing!\n");
      w->flags = static_cast<std::uint8_t>(w->flags & ~WF_BAR);
      open = false;
      break;
    default: break;
  }
  if (open) {
    lead_in(w);
    put_literal(w, "[ ");
    push_closing(w, WS_CLOSE_LIST);
  }
  w->flags = static_cast<std::uint8_t>(w->flags | WF_HEAD);
  push_entry(w, WS_TAIL, tail);
  w->node = element;
}

// One WS_WRITE step on the current node.
inline void do_write(WriterState* w) {
  const Node* n = w->node;
  if (n == nullptr) writer_fatal(w, "Error: node writing!\n");
  switch (n->kind) {
    case APP:
      if ((w->flags & WF_HEAD) == 0) {  // an application as an argument
        push_closing(w, WS_CLOSE);
        w->flags = static_cast<std::uint8_t>(w->flags | WF_HEAD | WF_PAREN);
      }
      push_entry(w, WS_WRITE, node_right(n));
      w->node = node_left(n);
      break;
    case LMB: wr_lambda(w); break;
    case BV: {
      std::int64_t level = static_cast<std::int64_t>(w->depth) - n->left - 1;
      if (level < 0 || level >= w->depth) writer_fatal(w, "Error: node writing!\n");
      lead_in(w);
      put_variable(w, static_cast<std::int64_t>(w->levels[level]) + n->right);
      take_next(w);
      break;
    }
    case CON:
      if ((w->flags & WF_HEAD) != 0 && n->left == kConstrCons) {
        wr_cons(w);
      } else {
        lead_in(w);
        put_constr_name(w, n->left);
        take_next(w);
      }
      break;
    case FUN: {
      const FunctTable* functs = w->functs;
      if (n->right < 1 || n->right > functs->count ||
          entry_at(functs, EntryNumber{n->right}).name == nullptr) {
        writer_fatal(w, "Error: node writing!\n");
      }
      lead_in(w);
      const char* name = entry_at(functs, EntryNumber{n->right}).name;
      put_user_text(w, name, std::strlen(name));
      take_next(w);
      break;
    }
    case NUM:
      if (w->for_file) {
        wr_num_for_file(w);
      } else {
        wr_num(w);
      }
      break;
    case BOP: wr_binop(w); break;
    case STR:
      lead_in(w);
      put_string(w, node_string(n));
      take_next(w);
      break;
    default: writer_fatal(w, "Error: node writing!\n");
  }
}

// Bit f says whether the flag set f keeps the invariant, so that the test before every step is
// one shift.
constexpr std::uint16_t consistent_flag_sets() {
  std::uint16_t sets = 0;
  for (unsigned f = 0; f < 16; ++f) {
    bool bar = (f & WF_BAR) != 0;
    bool paren = (f & WF_PAREN) != 0;
    bool head = (f & WF_HEAD) != 0;
    if (!(bar && paren) && (head || !(bar || paren)))
      sets = static_cast<std::uint16_t>(sets | 1u << f);
  }
  return sets;
}
constexpr std::uint16_t kConsistentFlagSets = consistent_flag_sets();

inline bool flags_consistent(std::uint8_t flags) {
  return flags < 16 && ((kConsistentFlagSets >> flags) & 1u) != 0;
}

// The writer loop: runs steps until the WS_END entry pushed first is taken.
void wr_exp(WriterState* w) {
  push_entry(w, WS_END, nullptr);
  while (w->state != WS_END) {
    if (!flags_consistent(w->flags)) {
      writer_fatal(w, "Internal state consistency error during writing!\n");
    }
    if (w->state == WS_WRITE) {  // most steps: tested first, without the jump table
      do_write(w);
      continue;
    }
    switch (w->state) {
      case WS_WRITE: do_write(w); break;
      case WS_CLOSE:
        put_char(w, ')');
        take_next(w);
        break;
      case WS_LEAVE:
        --w->depth;
        take_next(w);
        break;
      case WS_CLOSE_LEAVE:
        put_char(w, ')');
        --w->depth;
        take_next(w);
        break;
      case WS_CLOSE_LIST:
        put_literal(w, " ]");
        take_next(w);
        break;
      case WS_TAIL:
        if (w->node->kind == CON && w->node->left == kConstrNil) {
          take_next(w);  // the list's WS_CLOSE_LIST
          w->flags = static_cast<std::uint8_t>(w->flags & ~WF_HEAD);
        } else {  // any other tail is written as a term after " | "
          w->flags = static_cast<std::uint8_t>(w->flags | WF_HEAD | WF_BAR);
          w->state = WS_WRITE;
        }
        break;
      default: writer_fatal(w, "Writing internal error!\n");
    }
  }
}

}  // namespace

void write_exp(const Node* root, const ConstrTable* constrs, const FunctTable* functs,
               std::int32_t omit) {
  static OutBuffer out;  // the writer runs once at a time; 64 KiB kept off the machine stack
  out.used = 0;
  WriterState w;
  w.levels = static_cast<std::int32_t*>(
      std::malloc(static_cast<std::size_t>(kInitialLevels) * sizeof(std::int32_t)));
  if (w.levels == nullptr) fatal(1, "Out of memory!\n");
  w.capacity = kInitialLevels;
  w.flags =
      static_cast<std::uint8_t>(((omit & kWriteOmitHeader) != 0 ? WF_OMIT_HEADER : 0) | WF_HEAD);
  init_stack(&w.pending, kEntriesPerBlock * sizeof(WriteEntry));
  w.state = WS_WRITE;
  w.node = root;
  w.depth = 0;
  w.levels[0] = 0;
  w.constrs = constrs;
  w.functs = functs;
  w.for_file = (omit & kWriteForFile) != 0;
  w.out = &out;
  w.blocks = 0;
  w.peak_blocks = 0;
  wr_exp(&w);
  flush_out(&w);
  std::free(w.levels);
  last_peak_blocks = w.peak_blocks;
}

std::int32_t last_write_peak_blocks() { return last_peak_blocks; }

}  // namespace mivo
