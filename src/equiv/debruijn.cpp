#include "equiv/debruijn.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "store/string_block.hpp"
#include "tables/operators.hpp"
#include "writer/shortest_real.hpp"

namespace mivo {

namespace {

constexpr const char* kLambda = "\xCE\xBB";  // λ in UTF-8
constexpr std::size_t kLambdaBytes = 2;

// Where a subterm stands, which decides its parentheses.
enum class Place : std::uint8_t {
  kFree,      // the top, a body, inside parentheses: nothing needs them
  kFunction,  // applied to an argument
  kArgument,  // an argument or an operand: only atoms go without them
};

// The number of operands an operator takes.
std::int32_t operands_taken(std::int32_t op) {
  return op >= 0 && op < kOperatorCount ? operator_facts(op).operands : 2;
}

std::int32_t operands_of(const Node* n) { return (n->left != 0 ? 1 : 0) + (n->right != 0 ? 1 : 0); }

class DebruijnWriter {
 public:
  DebruijnWriter(const ConstrTable* constrs, const FunctTable* functs)
      : constrs_(constrs), functs_(functs) {
    bound_before_.push_back(0);
  }

  std::string write(const Node* root) {
    tasks_.push_back(Task{root, 0, Place::kFree, nullptr});
    while (!tasks_.empty()) {
      Task t = tasks_.back();
      tasks_.pop_back();
      if (t.node == nullptr) {
        finish(t);
        continue;
      }
      write_node(t);
    }
    return std::move(out_);
  }

 private:
  struct Task {
    const Node* node;  // null: print `text`, or close a binder when text is null
    std::int32_t binder;
    Place place;
    const char* text;
  };

  void finish(const Task& t) {
    if (t.text != nullptr) {
      out_ += t.text;
      return;
    }
    open_.pop_back();
    bound_before_.pop_back();
  }

  void token(const char* text, std::size_t length) {
    if (!out_.empty() && out_.back() != '(') out_ += ' ';
    out_.append(text, length);
  }
  void token(const std::string& text) { token(text.data(), text.size()); }

  void parenthesize() {
    token("(", 1);
    tasks_.push_back(Task{nullptr, 0, Place::kFree, ")"});
  }

  void open_binder(std::int32_t variables) {
    open_.push_back(variables);
    bound_before_.push_back(bound_before_.back() + variables);
    tasks_.push_back(Task{nullptr, 0, Place::kFree, nullptr});
  }

  void write_node(const Task& t) {
    const Node* n = t.node;
    switch (n->kind) {
      case LMB: return write_lambda(t);
      case APP:
        if (t.place == Place::kArgument) parenthesize();
        tasks_.push_back(Task{node_right(n), 0, Place::kArgument, nullptr});
        tasks_.push_back(Task{node_left(n), 0, Place::kFunction, nullptr});
        return;
      case BOP: return write_operator(t);
      case BV: return token(std::to_string(variable_index(n)));
      case CON: {
        bool known = n->left >= 0 && n->left < constrs_->count;
        return token(known ? constrs_->entries[n->left].name : "?");
      }
      case FUN: {
        bool known = n->right >= 1 && n->right <= functs_->count;
        return token(known ? entry_at(functs_, EntryNumber{n->right}).name : "?");
      }
      case NUM: return token(number_text(n));
      case STR: return token(string_text(node_string(n)));
      default: return;
    }
  }

  void write_lambda(const Task& t) {
    const Node* n = t.node;
    if (t.binder == 0) {
      if (t.place != Place::kFree) parenthesize();
      open_binder(n->left < 0 ? -n->left : n->left);
    }
    if (n->left < 0) {
      token("#" + std::string(kLambda) + std::to_string(-n->left));
      tasks_.push_back(Task{node_right(n), 0, Place::kFree, nullptr});
      return;
    }
    token(kLambda, kLambdaBytes);
    if (t.binder + 1 < n->left) {
      tasks_.push_back(Task{n, t.binder + 1, Place::kFree, nullptr});
    } else {
      tasks_.push_back(Task{node_right(n), 0, Place::kFree, nullptr});
    }
  }

  // Prefix form, as the term parser reads it: an operator takes the atoms after it as its
  // operands, so one applied with fewer operands than it takes needs parentheses.
  void write_operator(const Task& t) {
    const Node* n = t.node;
    std::int32_t operands = operands_of(n);
    bool parentheses = t.place == Place::kArgument   ? operands > 0
                       : t.place == Place::kFunction ? operands < operands_taken(n->op)
                                                     : false;
    if (parentheses) parenthesize();
    token(n->op >= 0 && n->op < kOperatorCount ? operator_facts(n->op).text : "?");
    if (n->right != 0) tasks_.push_back(Task{node_right(n), 0, Place::kArgument, nullptr});
    if (n->left != 0) tasks_.push_back(Task{node_left(n), 0, Place::kArgument, nullptr});
  }

  std::int64_t variable_index(const Node* bv) const {
    auto open_count = static_cast<std::int64_t>(open_.size());
    std::int64_t distance = bv->left;
    if (distance < 0 || distance >= open_count) return -1;  // bound outside: not a closed term
    std::int64_t variables = open_[static_cast<std::size_t>(open_count - 1 - distance)];
    std::int64_t inner =
        bound_before_.back() - bound_before_[static_cast<std::size_t>(open_count - distance)];
    return inner + variables - 1 - bv->right;
  }

  static std::string number_text(const Node* n) {
    if (num_is_integer(n)) return "#" + std::to_string(n->left);
    double value = node_real(n);
    if (std::isnan(value)) return std::signbit(value) ? "#-nan" : "#nan";
    if (std::isinf(value)) return value < 0 ? "#-inf" : "#inf";
    char digits[kShortestRealRoom];
    std::string text(digits, write_shortest_real(value, digits));
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return "#" + text;
  }

  static std::string string_text(const char* s) {
    std::string text = "\"";
    for (; *s != '\0'; ++s) {
      if (*s == '"') text += '"';
      text += *s;
    }
    return text + "\"";
  }

  const ConstrTable* constrs_;
  const FunctTable* functs_;
  std::vector<Task> tasks_;
  std::vector<std::int32_t> open_;  // variables of each open abstraction, outermost first
  std::vector<std::int64_t> bound_before_;
  std::string out_;
};

// Reads de Bruijn text with an explicit stack of levels, one per open parenthesis, so that a
// term of any depth reads back.
class DebruijnReader {
 public:
  DebruijnReader(Token* tok, NodeStack* ns, const ConstrTable* constrs, FunctTable* functs)
      : tok_(tok), ns_(ns), constrs_(constrs), functs_(functs) {}

  DebruijnRead read() {
    levels_.push_back(Level{});
    for (;;) {
      if (!step()) return DebruijnRead{kNoTerm, reason_};
      if (done_ != kNoTerm) return DebruijnRead{done_, ""};
    }
  }

 private:
  // A binder group: one "lmb:" abstraction of several variables, or one "#lmb:" one.
  struct Group {
    std::int32_t variables;  // negative for "#lmb:"
  };
  // One term being read: its binders, then its head and arguments; an operator at its head
  // waits for its operands.
  struct Level {
    std::vector<Group> groups;
    bool merging = false;  // the last group is an "lmb:" one that a further λ joins
    std::int32_t head = kNoTerm;
    std::int32_t op = -1;  // an operator waiting for operands
    std::int32_t operands[2] = {kNoOperand, kNoOperand};
    std::int32_t operand_count = 0;
  };
  struct Variable {
    std::int32_t abstraction;  // which abstraction node, counted from the outermost open one
    std::int32_t position;
  };

  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  Level& level() { return levels_.back(); }
  bool body_started() { return level().head != kNoTerm || level().op >= 0; }

  // One token: false on failure; done_ is set once the term is complete.
  bool step() {
    Token* t = tok_;
    switch (t->type) {
      case TK_LMB: next_token(t); return bind(1);
      case TK_HASHLMB: {
        next_token(t);
        if (t->type != TK_INT || t->value.integer < 1 || t->value.integer > kMaxStrictVariables) {
          return fail("#lmb: takes the number of its variables (#lmb: 2 ...)");
        }
        std::int32_t n = t->value.integer;
        next_token(t);
        return bind(-n);
      }
      case TK_LPAREN:
        next_token(t);
        if (levels_.size() >= kMaxLevels) return fail("too many parentheses open");
        levels_.push_back(Level{});
        return true;
      case TK_RPAREN: {
        if (levels_.size() == 1) return fail("a \")\" closes nothing");
        std::int32_t inner = close_level();
        if (inner == kNoTerm) return false;
        next_token(t);
        return deliver(inner);
      }
      case TK_SEMI:
      case TK_COMMA:
      case TK_END: {
        if (levels_.size() > 1) return fail("missing \")\"");
        done_ = close_level();
        return done_ != kNoTerm;
      }
      case TK_OP: {
        std::int32_t code = t->op;
        next_token(t);
        if (!body_started()) {
          level().op = code;
          if (operands_taken(code) == 0) return finish_operator();
          return true;
        }
        return deliver(push_bop_node(ns_, code, kNoOperand, kNoOperand));
      }
      case TK_INT: return index();
      case TK_QUOTE: return deliver(read_string());
      case TK_NAME: return name();
      default: return fail("a de Bruijn term has no \"" + std::string(t->text) + "\"");
    }
  }

  // Opens variables binders (negative: one "#lmb:" abstraction) in the current level.
  bool bind(std::int32_t variables) {
    Level& l = level();
    if (body_started()) return fail("a λ inside an application needs parentheses");
    std::int32_t count = variables < 0 ? -variables : variables;
    if (variables > 0 && l.merging) {
      l.groups.back().variables += 1;
    } else {
      l.groups.push_back(Group{variables});
      ++abstractions_;
    }
    l.merging = variables > 0;
    std::int32_t first = variables > 0 ? l.groups.back().variables - 1 : 0;
    for (std::int32_t k = 0; k < count; ++k) {
      scope_.push_back(Variable{abstractions_ - 1, first + k});
    }
    return true;
  }

  // Ends the current level and returns its term's index (kNoTerm: failed).
  std::int32_t close_level() {
    Level& l = level();
    if (l.op >= 0 && !finish_operator()) return kNoTerm;
    if (l.head == kNoTerm) {
      fail("a term is missing");
      return kNoTerm;
    }
    std::int32_t term = l.head;
    for (auto g = l.groups.rbegin(); g != l.groups.rend(); ++g) {
      term = push_lmb_node(ns_, g->variables, term);
      std::int32_t count = g->variables < 0 ? -g->variables : g->variables;
      scope_.resize(scope_.size() - static_cast<std::size_t>(count));
      --abstractions_;
    }
    levels_.pop_back();
    return term;
  }

  bool finish_operator() {
    Level& l = level();
    std::int32_t first = l.operands[0];
    std::int32_t second = l.operands[1];
    if (operands_taken(l.op) == 1) std::swap(first, second);  // "~" and "$" keep it second
    l.head = push_bop_node(ns_, l.op, first, second);
    l.op = -1;
    l.operand_count = 0;
    l.operands[0] = l.operands[1] = kNoOperand;
    return true;
  }

  // An atom read: an operand of the waiting operator, the head, or an argument.
  bool deliver(std::int32_t atom) {
    if (atom == kNoTerm) return false;
    Level& l = level();
    l.merging = false;
    if (l.op >= 0) {
      l.operands[l.operand_count++] = atom;
      if (l.operand_count == operands_taken(l.op)) return finish_operator();
      return true;
    }
    l.head = l.head == kNoTerm ? atom : push_app_node(ns_, l.head, atom);
    return true;
  }

  bool index() {
    const char* text = tok_->text;
    std::int32_t value = tok_->value.integer;
    bool digits = text[0] != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
    if (!digits || std::strlen(text) > 9) return fail(std::string("no index ") + text);
    auto bound = static_cast<std::int32_t>(scope_.size());
    if (value >= bound) {
      return fail("index " + std::to_string(value) + " is bound by nothing here (" +
                  std::to_string(bound) + (bound == 1 ? " variable is" : " variables are") +
                  " in scope)");
    }
    const Variable& v = scope_[static_cast<std::size_t>(bound - 1 - value)];
    next_token(tok_);
    return deliver(push_bv_node(ns_, abstractions_ - 1 - v.abstraction, v.position));
  }

  // A string literal, read as the term parser reads one: a doubled quote stands for one.
  std::int32_t read_string() {
    Token* tok = tok_;
    scan_token(tok, "\"", "");
    while (tok->save == '"' && tok->text[tok->len + 1] == '"') {
      char* quote = tok->text + tok->len;
      *quote = '"';
      std::memmove(quote + 1, quote + 2, std::strlen(quote + 2) + 1);
      char* close = std::strchr(quote + 1, '"');
      if (close == nullptr) {
        tok->len = static_cast<std::int32_t>(std::strlen(tok->text));
        tok->save = '\0';
        break;
      }
      tok->len = static_cast<std::int32_t>(close - tok->text);
      tok->save = '"';
      *close = '\0';
    }
    char* payload = copy_token_string(tok);
    if (payload == nullptr) {
      fail("no memory for the string");
      return kNoTerm;
    }
    std::int32_t node = push_str_node(ns_, payload);
    tok->text += tok->len;
    tok->len = 0;
    next_token(tok);
    return node;
  }

  bool name() {
    const char* text = tok_->text;
    std::size_t length = std::strlen(text);
    if (text[0] == '#' && std::strncmp(text + 1, kLambda, kLambdaBytes) == 0) {
      return strict_lambda(text + 1 + kLambdaBytes);
    }
    if (text[0] == '#' && text[1] != '\0') return number(text + 1);
    EntryNumber c = search_constr_name(constrs_, text);
    if (!c.absent()) {
      next_token(tok_);
      return deliver(push_con_node(ns_, c.index()));
    }
    if (text[0] == 'x' && text[1] != '\0' && std::strspn(text + 1, "0123456789") == length - 1) {
      return fail(std::string(text) + " is no name here: x0, x1, ... are kept for bound variables");
    }
    EntryNumber f = search_funct_name(functs_, text);
    if (f.absent()) {
      char* copy = copy_token(tok_);
      if (copy == nullptr) return fail("no memory for the name");
      NameInsertion entered = insert_funct(functs_, copy);
      if (entered.entry.absent()) {
        std::free(copy);
        return fail("the table of names is full");
      }
      f = entered.entry;
    }
    next_token(tok_);
    return deliver(push_fun_node(ns_, f.number));
  }

  bool strict_lambda(const char* digits) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(digits, &end, 10);
    if (digits[0] < '0' || digits[0] > '9' || *end != '\0' || errno != 0 || n < 1 ||
        n > kMaxStrictVariables) {
      return fail("#λ takes the number of its variables, as in #λ2");
    }
    next_token(tok_);
    return bind(-static_cast<std::int32_t>(n));
  }

  // A number after its "#": an integer, or a real (with ".", an exponent, inf or nan).
  bool number(const char* text) {
    char* end = nullptr;
    errno = 0;
    bool integer = std::strspn(text + (text[0] == '-'), "0123456789") ==
                       std::strlen(text + (text[0] == '-')) &&
                   text[text[0] == '-'] != '\0';
    if (integer) {
      long long value = std::strtoll(text, &end, 10);
      if (errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return fail(std::string("#") + text + " is not a 32-bit integer");
      }
      next_token(tok_);
      return deliver(push_int_node(ns_, static_cast<std::int32_t>(value)));
    }
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return fail(std::string("#") + text + " is no number");
    next_token(tok_);
    return deliver(push_real_node(ns_, value));
  }

  static constexpr std::size_t kMaxLevels = std::size_t{1} << 26;
  // A "#lmb:" of more variables than its text could name is refused before room is taken for
  // them.
  static constexpr std::int32_t kMaxStrictVariables = 65536;

  Token* tok_;
  NodeStack* ns_;
  const ConstrTable* constrs_;
  FunctTable* functs_;
  std::vector<Level> levels_;
  std::vector<Variable> scope_;    // the variables in scope, the innermost last
  std::int32_t abstractions_ = 0;  // abstraction nodes open
  std::int32_t done_ = kNoTerm;
  std::string reason_;
};

}  // namespace

std::string debruijn_text(const Node* root, const ConstrTable* constrs, const FunctTable* functs) {
  return DebruijnWriter(constrs, functs).write(root);
}

DebruijnRead read_debruijn(Token* tok, NodeStack* ns, const ConstrTable* constrs,
                           FunctTable* functs) {
  return DebruijnReader(tok, ns, constrs, functs).read();
}

}  // namespace mivo
