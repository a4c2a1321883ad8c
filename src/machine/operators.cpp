// The primitive operators: readiness of their operands (do_delta), numeric and string
// operations, the comparison results, and the continuation rules by which a computed value
// reaches the operator frame that awaits it.

#include "tables/operators.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

bool is_comparison(std::int32_t op) { return op >= OP_GT && op <= OP_NE; }
bool is_string_operator(std::int32_t op) { return op >= OP_STRLEN; }
bool is_integer_operator(std::int32_t op) {
  return op == OP_QUOT || op == OP_REM || (op >= OP_SHL && op <= OP_NOT);
}

NumberValue number_of(const Node* n) {
  NumberValue v;
  if (num_is_integer(n)) {
    v.integer = n->left;
  } else {
    v.real = node_real(n);
  }
  return v;
}

double to_real(bool integer, NumberValue v) {
  return integer ? static_cast<double>(v.integer) : v.real;
}

// The notice of an operator without all its operands, and how to write it: "1 + 2" and
// "(+ 1) 2" are the slips that lead here.
void report_missing_operands(std::int32_t op, bool unary) {
  channel_printf("For the moment, operators must always ");
  channel_printf("be applied to 2 arguments (1 for the not).\n");
  channel_printf("Please wait patiently: \"");
  channel_printf("we are working for you!\".\n");
  const char* text = kOperatorTexts[op];
  channel_printf("\t(%s comes before all its operands: %s%s)\n", text, text, unary ? " a" : " a b");
}

// The machine goes on with the true term (K) or the false term (O); pending arguments become
// their arguments.
void continue_with_truth(MachineState* m, bool holds) {
  const Image* term = &m->lambdas->slots[holds ? kSlotTrue : kSlotFalse];
  if (term->nodes == nullptr) internal_error();
  m->env = m->root_env;
  m->node = image_root(term);
  m->cur.kind = S_EVAL;
}

bool compare(std::int32_t op, double a, double b) {
  switch (op) {
    case OP_GT: return a > b;
    case OP_GE: return a >= b;
    case OP_EQ: return a == b;
    case OP_LE: return a <= b;
    case OP_LT: return a < b;
    case OP_NE: return a != b;
    default: internal_error();
  }
}

// A numeric operator applied to (first, the number in cur).
void apply_numeric(MachineState* m, std::int32_t op, bool first_integer, NumberValue first) {
  if (is_comparison(op)) {
    bool second_integer = (m->cur.flags & kFrameInteger) != 0;
    continue_with_truth(
        m, compare(op, to_real(first_integer, first), to_real(second_integer, m->cur.value)));
    return;
  }
  compute_arithmetic(m, op, first_integer, first);
}

std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::int32_t wrap64(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t integer_operation(std::int32_t op, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case OP_ADD: return wrap(ua + ub);
    case OP_SUB: return wrap(ua - ub);
    case OP_MUL: return wrap(ua * ub);
    case OP_QUOT:
    case OP_REM: {
      const Division division = divide(a, b);
      // Division by zero is no fatal error; the message bypasses the output channel and the log.
      if (!division.divisor_usable) std::fputs("Error Generation \n", stdout);
      return op == OP_QUOT ? division.quotient : division.remainder;
    }
    case OP_SHL: return wrap(ub << (ua & 31u));
    case OP_SHR: return b >> (ua & 31u);
    case OP_AND: return a & b;
    case OP_OR: return a | b;
    case OP_NOT: return ~b;
    default: internal_error();
  }
}

// IEEE division without relying on division by zero: a non-zero number over zero is the
// infinity of the combined sign, zero (or NaN) over zero is NaN.
double divide(double a, double b) {
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    return std::signbit(a) != std::signbit(b) ? -inf : inf;
  }
  return a / b;
}

double real_operation(std::int32_t op, double a, double b) {
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return divide(a, b);
    default: internal_error();
  }
}

// A new string block holding the n bytes at text and then the m bytes at more. When memory is
// out, the empty string stands in and the reduction is abandoned (lose_allocation).
char* new_string(const char* text, std::size_t n, const char* more = "", std::size_t m = 0) {
  if (n + m >= std::numeric_limits<std::uint32_t>::max()) internal_error();
  char* block = allocate_block(static_cast<std::uint32_t>(n + m + 1));
  if (block == nullptr) {
    lose_allocation();
    return permanent_empty_string();
  }
  std::memcpy(block, text, n);
  std::memcpy(block + n, more, m);
  block[n + m] = '\0';
  return block;
}

ControlFrame* push_operator(MachineState* m, std::int8_t kind, std::int32_t op) {
  ControlFrame* f = push_frame(&m->control, kind);
  f->op = static_cast<std::int8_t>(op);
  f->flags = m->context;
  f->pending = m->pending;
  return f;
}

// Evaluates the first operand l; the second, r, waits in an S_OPLEFT frame.
void evaluate_first(MachineState* m, std::int32_t op, const Node* l, const Node* r, bool operand) {
  ControlFrame* f = push_operator(m, S_OPLEFT, op);
  f->env = m->env;
  f->second_node = r;
  m->node = l;
  m->context = operand ? kFrameOperand : 0;
  m->pending = 0;
  m->cur.kind = S_EVAL;
}

// Evaluates the second operand r, after its operator frame has been pushed.
void evaluate_second(MachineState* m, const Node* r) {
  m->node = r;
  m->context = kFrameOperand;
  m->pending = 0;
  m->cur.kind = S_EVAL;
}

// Pops the operator frame that awaits a value into f, cutting envs back past an S_MARK.
void pop_operator_frame(MachineState* m, ControlFrame* f) {
  pop_control_frame(&m->control, f);
  if (f->kind == S_MARK) {
    pop_env_to(m, f->mark);
    pop_control_frame(&m->control, f);
  }
}

// The value does not suit the operator: the frame goes back unchanged and the value is output
// as its second operand.
void push_back_and_output(MachineState* m, const ControlFrame* f, bool string) {
  push_frame_copy(&m->control, f);
  m->context &= static_cast<std::uint8_t>(~kFrameOperand);
  if (string) {
    m->out_index = push_str_node(&m->out, m->cur.string);
  } else {
    output_num(m, (m->cur.flags & kFrameInteger) != 0, m->cur.value);
  }
  pop_next(m);
}

}  // namespace

void do_delta(MachineState* m) {
  const Node* bop = m->node;
  const std::int32_t op = bop->op;
  if (op < 0 || op >= kOperatorCount) internal_error();
  const Node* l = node_left(bop);
  const Node* r = node_right(bop);
  const bool unary = op == OP_NOT || op == OP_STRLEN;
  if (r == nullptr || (l == nullptr && !unary)) {
    report_missing_operands(op, unary);
    abandon(m, MachineStatus::kAbandoned);
    return;
  }
  if (is_string_operator(op)) {
    if (!unary && l->kind != STR) {
      evaluate_first(m, op, l, r, l->kind != NUM);
      return;
    }
    char* first = unary ? nullptr : node_string(l);
    if (r->kind == STR) {
      m->cur.string = node_string(r);
      retain_block(m->cur.string);
      compute_string_operator(m, op, first);  // first stays owned by the input node
      return;
    }
    ControlFrame* f = push_operator(m, S_OPSTR, op);
    f->string = first;
    if (first != nullptr) retain_block(first);
    evaluate_second(m, r);
    return;
  }
  if (!unary && l->kind != NUM) {
    evaluate_first(m, op, l, r, l->kind != STR);
    return;
  }
  NumberValue first{0};
  const bool first_integer = unary || num_is_integer(l);
  if (!unary) first = number_of(l);
  if (r->kind != NUM) {
    ControlFrame* f = push_operator(m, S_OPNUM, op);
    f->value = first;
    if (first_integer) f->flags |= kFrameInteger;
    evaluate_second(m, r);
    return;
  }
  m->cur.value = number_of(r);
  m->cur.flags = num_is_integer(r) ? kFrameInteger : 0;
  apply_numeric(m, op, first_integer, first);
}

void compute_arithmetic(MachineState* m, std::int32_t op, bool first_integer, NumberValue first) {
  bool second_integer = (m->cur.flags & kFrameInteger) != 0;
  NumberValue second = m->cur.value;
  if (is_integer_operator(op)) {
    if (!second_integer) second.integer = truncate_real(second.real);
    if (!first_integer) first.integer = truncate_real(first.real);
    first_integer = second_integer = true;
  }
  if (first_integer && second_integer && op != OP_DIV) {
    m->cur.value.integer = integer_operation(op, first.integer, second.integer);
    m->cur.flags = kFrameInteger;
  } else {
    m->cur.value.real =
        real_operation(op, to_real(first_integer, first), to_real(second_integer, second));
    m->cur.flags = 0;
  }
  m->cur.kind = S_NUM;
}

void compute_string_operator(MachineState* m, std::int32_t op, const char* first) {
  char* second = m->cur.string;
  if (op != OP_STRLEN && first == nullptr) internal_error();
  switch (op) {
    case OP_STRLEN: {
      std::size_t length = std::strlen(second);
      release_block(second);
      m->cur.value.integer = length > static_cast<std::size_t>(INT32_MAX)
                                 ? INT32_MAX
                                 : static_cast<std::int32_t>(length);
      m->cur.flags = kFrameInteger;
      m->cur.kind = S_NUM;
      return;
    }
    case OP_STREQ: {
      bool equal = std::strcmp(first, second) == 0;
      release_block(second);
      continue_with_truth(m, equal);
      return;
    }
    case OP_STRLE: {
      bool before = std::strcmp(first, second) <= 0;
      release_block(second);
      continue_with_truth(m, before);
      return;
    }
    case OP_STRSPAN: {
      char* result = new_string(first, std::strcspn(first, second));
      release_block(second);
      m->cur.string = result;
      m->cur.kind = S_STR;
      return;
    }
    case OP_STRBRK: {
      const char* from = std::strpbrk(first, second);
      char* result = from != nullptr ? new_string(from, std::strlen(from)) : new_string("", 0);
      release_block(second);
      m->cur.string = result;
      m->cur.kind = S_STR;
      return;
    }
    case OP_STRCAT: {
      char* result = new_string(first, std::strlen(first), second, std::strlen(second));
      release_block(second);
      m->cur.string = result;
      m->cur.kind = S_STR;
      return;
    }
    default: internal_error();
  }
}

void number_to_operator(MachineState* m) {
  ControlFrame f;
  pop_operator_frame(m, &f);
  switch (f.kind) {
    case S_OPLEFT: {
      ControlFrame* g = push_frame(&m->control, S_OPNUM);
      g->op = f.op;
      g->flags = static_cast<std::uint8_t>((f.flags & (kFrameOperand | kFrameScrutinee)) |
                                           (m->cur.flags & kFrameInteger));
      g->value = m->cur.value;
      g->pending = f.pending;
      m->env = f.env;
      m->node = f.second_node;
      m->cur.kind = S_EVAL;
      return;
    }
    case S_OPNUM:
      if (is_string_operator(f.op)) {
        push_back_and_output(m, &f, false);
        return;
      }
      restore_from(m, &f);
      apply_numeric(m, f.op, (f.flags & kFrameInteger) != 0, f.value);
      return;
    case S_OPSTR: push_back_and_output(m, &f, false); return;
    default: internal_error();
  }
}

void string_to_operator(MachineState* m) {
  ControlFrame f;
  pop_operator_frame(m, &f);
  switch (f.kind) {
    case S_OPLEFT: {
      ControlFrame* g = push_frame(&m->control, S_OPSTR);
      g->op = f.op;
      g->flags = static_cast<std::uint8_t>(f.flags & (kFrameOperand | kFrameScrutinee));
      g->string = m->cur.string;  // the reference passes to the frame
      g->pending = f.pending;
      m->env = f.env;
      m->node = f.second_node;
      m->cur.kind = S_EVAL;
      return;
    }
    case S_OPNUM: push_back_and_output(m, &f, true); return;
    case S_OPSTR:
      if (!is_string_operator(f.op)) {
        push_back_and_output(m, &f, true);
        return;
      }
      restore_from(m, &f);
      compute_string_operator(m, f.op, f.string);
      if (f.string != nullptr) release_block(f.string);
      return;
    default: internal_error();
  }
}

Division divide(std::int32_t a, std::int32_t b) {
  if (b == 0) return {1, 1, false};
  // In 64 bits no division traps; the one quotient beyond 32 bits wraps when stored.
  const std::int64_t quotient = std::int64_t{a} / b;
  const std::int64_t remainder = std::int64_t{a} % b;
  if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
    return {wrap64(quotient - 1), wrap64(remainder + b), true};
  }
  return {wrap64(quotient), wrap64(remainder), true};
}

std::int32_t truncate_real(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

}  // namespace mivo
