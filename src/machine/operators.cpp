// The primitive operators: readiness of their operands (do_delta), numeric and string
// operations, the comparison results, and the continuation rules by which a computed value
// reaches the operator frame that awaits it.

#include "tables/operators.hpp"

#include <cstdint>
#include <cstring>

#include "machine/machine_steps.hpp"
#include "output/channel.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"

namespace mivo {
namespace {

bool is_string_operator(std::int32_t op) { return operator_in<kStringOperators>(op); }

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
  const char* text = operator_facts(op).text;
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

// A numeric operator applied to (first, the number in cur).
void apply_numeric(MachineState* m, std::int32_t op, bool first_integer, NumberValue first) {
  if (operator_in<kNumberComparisons>(op)) {
    bool second_integer = (m->cur.flags & kFrameInteger) != 0;
    continue_with_truth(m,
                        operator_facts(op).computes.holds(to_real(first_integer, first),
                                                          to_real(second_integer, m->cur.value)));
    return;
  }
  compute_arithmetic(m, op, first_integer, first);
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
  to_top_frame(m);
}

}  // namespace

void do_delta(MachineState* m) {
  const Node* bop = m->node;
  const std::int32_t op = bop->op;
  if (op < 0 || op >= kOperatorCount) internal_error();
  const Node* l = node_left(bop);
  const Node* r = node_right(bop);
  const bool unary = operator_in<kUnaryOperators>(op);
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
      compute_string_operator(m, op, first, false);  // first stays owned by the input node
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
  const Computation& f = operator_facts(op).computes;
  bool second_integer = (m->cur.flags & kFrameInteger) != 0;
  NumberValue second = m->cur.value;
  if (operator_in<kIntegerOperators>(op)) {
    if (!second_integer) second.integer = truncate_real(second.real);
    if (!first_integer) first.integer = truncate_real(first.real);
    first_integer = second_integer = true;
  }
  if (first_integer && second_integer && !operator_in<kRealOperators>(op)) {
    m->cur.value.integer = f.on_integers(first.integer, second.integer);
    m->cur.flags = kFrameInteger;
  } else {
    m->cur.value.real = f.on_reals(to_real(first_integer, first), to_real(second_integer, second));
    m->cur.flags = 0;
  }
  m->cur.kind = S_NUM;
}

void compute_string_operator(MachineState* m, std::int32_t op, char* first, bool first_held) {
  char* second = m->cur.string;
  if (first == nullptr && !operator_in<kUnaryOperators>(op)) internal_error();
  StringValue result{0, nullptr};
  if (op == OP_STRCAT) {
    // Not the table's function: a concatenation may take over a block it is given alone.
    result.string = join_strings(first, first_held, second);
  } else {
    result = operator_facts(op).computes.on_strings(first, second);
    release_block(second);
  }
  if (operator_in<kStringResults>(op)) {
    if (result.string == nullptr) {  // memory is out: the empty string stands in
      lose_allocation();
      result.string = permanent_empty_string();
    }
    m->cur.string = result.string;
    m->cur.kind = S_STR;
  } else if (operator_in<kTruthResults>(op)) {
    continue_with_truth(m, result.number != 0);
  } else {
    m->cur.value.integer = result.number;
    m->cur.flags = kFrameInteger;
    m->cur.kind = S_NUM;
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
      compute_string_operator(m, f.op, f.string, true);
      if (f.string != nullptr) release_block(f.string);
      return;
    default: internal_error();
  }
}

}  // namespace mivo
