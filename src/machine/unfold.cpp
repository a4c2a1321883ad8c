// Unfolding numbers and strings: a value the machine holds goes to the operator that awaits
// it, unfolds by one constructor of Int or Str when it is applied or examined by a case, or is
// output unchanged. A value with no constructor (a real, a string starting with a character
// outside 32 to 126) is output unchanged, and the loop applies whatever awaits it.

#include <cstdint>
#include <cstring>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kLastPrintable = 126;

void push_arg_int(MachineState* m, std::int32_t value) {
  ControlFrame* f = push_frame(&m->control, S_ARGINT);
  f->value.integer = value;
  m->pending += 1;
}

bool has_constructor(const MachineState* m, std::int32_t c) { return c < m->constrs->count; }

void output_number(MachineState* m) {
  output_num(m, (m->cur.flags & kFrameInteger) != 0, m->cur.value);
  to_top_frame(m);
}

void output_string(MachineState* m) {
  m->out_index = push_str_node(&m->out, m->cur.string);  // cur's reference passes to the node
  to_top_frame(m);
}

// One constructor off the integer in cur: succ, zero or succ-, the rest as an argument.
void unfold_number(MachineState* m) {
  if ((m->cur.flags & kFrameInteger) == 0) {
    output_number(m);
    return;
  }
  std::int32_t v = m->cur.value.integer;
  std::int32_t c = v > 0 ? kConstrSucc : v == 0 ? kConstrZero : kConstrSuccMinus;
  if (!has_constructor(m, c)) {
    output_number(m);
    return;
  }
  if (v > 0) {
    push_arg_int(m, v - 1);
  } else if (v < 0) {
    push_arg_int(m, v + 1);
  }
  apply_constructor(m, c);
}

// The rest of string s without its first character, taking over cur's reference: shared or cut
// in place where the block allows (rest_in_place), copied otherwise. When memory for the copy is
// out, the empty string stands in and the reduction is abandoned (lose_allocation).
char* string_rest(char* s) {
  if (char* rest = rest_in_place(s)) return rest;
  std::size_t length = std::strlen(s);
  char* rest = allocate_block(static_cast<std::uint32_t>(length));
  if (rest == nullptr) {
    lose_allocation();
    rest = permanent_empty_string();
  } else {
    std::memcpy(rest, s + 1, length);
  }
  release_block(s);
  return rest;
}

// One constructor off the string in cur: "#" for the empty string, else the constructor of its
// first character with the rest as an argument.
void unfold_string(MachineState* m) {
  char* s = m->cur.string;
  if (s[0] == '\0') {
    if (!has_constructor(m, kConstrEmptyString)) {
      output_string(m);
      return;
    }
    release_block(s);  // the constructor stands for the string: cur's reference goes
    apply_constructor(m, kConstrEmptyString);
    return;
  }
  auto first = static_cast<unsigned char>(s[0]);
  std::int32_t c = first - kCharConstrOffset;
  if (first < kFirstPrintable || first > kLastPrintable || !has_constructor(m, c)) {
    output_string(m);
    return;
  }
  ControlFrame* f = push_frame(&m->control, S_ARGSTR);
  f->string = string_rest(s);  // the reference passes to the frame
  m->pending += 1;
  apply_constructor(m, c);
}

}  // namespace

void deliver_number(MachineState* m) {
  do {
    if ((m->context & kFrameOperand) != 0 && m->pending == 0) {
      number_to_operator(m);
    } else if ((m->context & kFrameScrutinee) != 0 || m->pending > 0) {
      unfold_number(m);
    } else {
      output_number(m);
    }
  } while (m->cur.kind == S_NUM);
}

void deliver_string(MachineState* m) {
  do {
    if ((m->context & kFrameOperand) != 0 && m->pending == 0) {
      string_to_operator(m);
    } else if ((m->context & kFrameScrutinee) != 0 || m->pending > 0) {
      unfold_string(m);
    } else {
      output_string(m);
    }
  } while (m->cur.kind == S_STR);
}

}  // namespace mivo
