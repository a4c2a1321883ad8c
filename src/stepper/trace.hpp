#pragma once
// Traces: a reduction shown one step a line, each line the step's number, its kind and the
// whole term with the contracted redex marked; at the end the term reached, also in the
// machine's canonical names. A run keeps only the term it is at (and the first one, to step
// back by running again), so memory does not grow with the length of a trace.

#include <cstdint>
#include <optional>
#include <string>

#include "stepper/step.hpp"
#include "stepper/term.hpp"

namespace mivo {

// How a run ended, or why it stopped short.
enum class TraceEnd : std::uint8_t {
  kNormalForm,      // no redex is left for the strategy
  kRecurs,          // a term came back, equal up to the names of bound variables
  kStepLimit,       // the step bound
  kTimeLimit,       // the time bound
  kInterrupted,     // Ctrl-C
  kTooLarge,        // the term grew past kMaxTraceNodes
  kMissingOperand,  // an operator lacks an operand: the machine would abandon there
  kStoppedByUser,   // "q" at a step-by-step run
};

inline constexpr std::int64_t kDefaultTraceLines = 40;  // lines of steps a trace shows
// Past this size a trace stops: its lines would run to megabytes, and the lines kept for the
// end of a long trace to tens of them.
inline constexpr std::int64_t kMaxTraceNodes = 250000;
inline constexpr std::int64_t kDefaultTraceSteps = 10000;  // the step bound when @limit sets none

// A reduction by one strategy, one step at a time, from a first term.
class StepRun {
 public:
  StepRun(const Term& first, Strategy strategy, const StepTables& tables);

  std::int64_t steps() const { return steps_; }  // steps taken
  std::int64_t beta() const { return beta_; }    // of which beta steps
  Strategy strategy() const { return strategy_; }
  const Term& term() const { return term_; }
  // The redex of the next step; none at the strategy's normal form.
  const std::optional<Redex>& redex() const { return redex_; }

  // The line of the next step (number, kind, the term with its redex between mark's texts),
  // or at the end the line of the term reached; appended to *out without a newline.
  void line(const RedexMark& mark, std::string* out) const;

  // Takes the next step; false when there is none (the end, or a missing operand). Sets
  // division_by_zero when the step divided an integer by 0.
  bool advance(bool* division_by_zero = nullptr);

  // Back to the first term, then forward to `steps` steps (as far as the run goes).
  void rewind_to(std::int64_t steps);

 private:
  void find_redex();

  Term first_;
  Term term_;
  Term next_;
  Strategy strategy_;
  StepTables tables_;
  std::optional<Redex> redex_;
  std::int64_t steps_ = 0;
  std::int64_t beta_ = 0;
};

// Watches a run for a term that comes back: Brent's method, which keeps one earlier term and
// compares every later one with it by hash and then node by node, so that it costs one term's
// memory however long the run is, and finds a cycle within twice its length of steps.
class RecurrenceWatch {
 public:
  explicit RecurrenceWatch(const Term& first);
  // Called after each step with the term reached: the length of the cycle found, if any.
  std::optional<std::int64_t> after_step(const Term& term);

 private:
  Term saved_;
  std::uint64_t saved_hash_;
  std::int64_t power_ = 1;
  std::int64_t length_ = 0;
};

// The words the end of a strategy's run is called by: "normal form", "weak head normal form"...
const char* strategy_form(Strategy s);

// Shows how far a long trace has come while its lines are not printed: the steps and beta so
// far and the seconds since it started; called with steps < 0 once at the end to take back
// what it showed.
using TraceProgress = void (*)(std::int64_t steps, std::int64_t beta, double seconds);

struct TraceBounds {
  std::int64_t steps = 0;                   // 0: none
  double seconds = 0;                       // 0: none
  std::int64_t lines = kDefaultTraceLines;  // 0: every line
  TraceProgress progress = nullptr;         // none: nothing is shown between the lines
};

// Runs to the end and prints the trace through the output channel: the lines of the first
// half of the line bound as they come, then, when there were more, "... N steps ..." and the
// lines of the last half; then how it ended. With a terminal_mark the console shows the redex
// in it (kTerminalMark: bold, underlined and coloured), while the log gets the plain mark.
TraceEnd run_trace(StepRun* run, const TraceBounds& bounds, const RedexMark* terminal_mark);

// Prints one line (and a newline) through the channel: marked with terminal_mark on the
// console when it is given, with the plain mark in the log.
void print_step_line(const StepRun& run, const RedexMark* terminal_mark);

// Prints how a run ended: the term reached in canonical names and the counts, or why it
// stopped. cycle is the cycle's length for kRecurs.
void print_trace_end(const StepRun& run, TraceEnd end, std::int64_t cycle, const TraceBounds& b);

// The mark a terminal shows a redex with.
inline constexpr RedexMark kTerminalMark{"\x1b[1;4;36m", "\x1b[0m"};

}  // namespace mivo
