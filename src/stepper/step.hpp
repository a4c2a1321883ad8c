#pragma once
// Single reduction steps on stepper terms: which redex a strategy contracts next, and the
// contraction itself, which writes the next term whole (its cost is bounded by the size of the
// term, and nothing of the term before is kept). Every walk keeps its work on an explicit stack.
// Constructors, numbers, strings, operators and names step as the machine treats them: a name
// unfolds when the machine would unfold it, a function by cases enters its case once its first
// argument shows a constructor with all its arguments, a number or string applied or examined
// unfolds by one constructor, an operator applies to operands of its kind.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stepper/term.hpp"

namespace mivo {

// The kinds of step. kMissingOperand is no step: the operator lacks an operand, and the machine
// would abandon the reduction there.
enum class StepKind : std::uint8_t { kBeta, kDelta, kCase, kOperator, kUnfold, kMissingOperand };

// The word a trace names a kind of step with.
const char* step_kind_word(StepKind kind);

// The reduction strategies. Each is defined by how it evaluates the function part of an
// application, whether it evaluates the argument before contracting, whether it goes under
// abstractions, and what it does with an application whose function part is no abstraction;
// the manual gives each in two lines.
enum class Strategy : std::uint8_t {
  kNormal,             // leftmost-outermost, to normal form: the machine's order
  kApplicative,        // leftmost-innermost, to normal form
  kByName,             // call-by-name, to weak head normal form
  kByValue,            // call-by-value, to weak normal form
  kHeadSpine,          // head spine, to head normal form
  kHybridNormal,       // head spine for the function part, then normal order
  kHybridApplicative,  // call-by-value for the function part, then applicative order
};
inline constexpr int kStrategyCount = 7;

// The word of a strategy ("normal", "by-value", ...), its name ("normal order",
// "call-by-value", ...) and the strategy of a word.
const char* strategy_word(Strategy s);
const char* strategy_title(Strategy s);
std::optional<Strategy> strategy_of_word(std::string_view word);

struct Redex {
  std::int32_t node;  // the node the step replaces
  StepKind kind;
};

// The redex the strategy contracts next, or none when the term is in the strategy's normal
// form (a kMissingOperand redex stops the reduction instead).
std::optional<Redex> next_redex(const Term& term, Strategy strategy, const StepTables& tables);

// What a contraction did besides writing the next term.
struct StepEffects {
  std::int32_t beta = 0;          // arguments bound (1 for a beta step, 0 otherwise)
  bool division_by_zero = false;  // an integer quotient or remainder by 0 (its result is 1)
};

// Writes into *next the term with the redex contracted (next is emptied first; it must not be
// term). A binder is renamed, with primes, only where the step would otherwise capture a
// variable or a name. False when the redex cannot be contracted (kMissingOperand).
bool contract(const Term& term, const Redex& redex, const StepTables& tables, Term* next,
              StepEffects* effects = nullptr);

// One step of normal order, the machine's strategy: false when term is in normal form or stops
// at an operator lacking an operand.
bool normal_order_step(const Term& term, const StepTables& tables, Term* next,
                       Redex* contracted = nullptr);

// Every beta redex of the term (an abstraction applied to its arguments, a "#lmb:" one only to
// all of them), in the order of a walk that takes a node before its parts.
std::vector<std::int32_t> beta_redexes(const Term& term);

// Whether b is, up to the names of bound variables, a contracts to by one beta step at some
// position.
bool is_one_beta_step(const Term& a, const Term& b, const StepTables& tables);

// Every eta redex of the term: an "lmb:" binder whose body applies a term, in which the binder
// does not occur, to the binder's variable.
std::vector<std::int32_t> eta_redexes(const Term& term);

// Writes into *next the term with the eta redex at node lam contracted (lmb: x . M x to M).
// False when lam is no eta redex.
bool contract_eta(const Term& term, std::int32_t lam, Term* next);

}  // namespace mivo
