/*
 * Runs a reduction step by step, prints it within a bound on lines, and reports how it ended. The
 * main loop tests the stop conditions, renders the line of the coming step, contracts its redex,
 * and then gives the new term to the recurrence check. Lines past the first half of the bound go
 * into a short queue that is printed after the loop. A line has to be rendered before its step is
 * taken, because the run holds one current term and the step replaces it.
 */
#include "stepper/trace.hpp"

#include <chrono>
#include <cstdio>
#include <deque>
#include <utility>

#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "writer/writer.hpp"

namespace mivo {

StepRun::StepRun(const Term& first, Strategy strategy, const StepTables& tables)
    : first_(first), term_(first), strategy_(strategy), tables_(tables) {
  find_redex();
}

// redex_ names a node of term_, so whatever replaces term_ must call this before redex_ is used
// again.
void StepRun::find_redex() { redex_ = next_redex(term_, strategy_, tables_); }

void StepRun::line(const RedexMark& mark, std::string* out) const {
  char head[48];
  // The number shown is that of the step about to be taken, hence the + 1. The end line takes no
  // step and repeats the last number: after 30 steps both the last beta line and the end line show
  // 30.
  if (redex_) {
    std::snprintf(head, sizeof head, "%4lld %-8s ", static_cast<long long>(steps_) + 1,
                  step_kind_word(redex_->kind));
    *out += head;
    print_term(term_, tables_, redex_->node, mark, out);
    return;
  }
  std::snprintf(head, sizeof head, "%4lld %-8s ", static_cast<long long>(steps_), "end");
  *out += head;
  print_term(term_, tables_, -1, mark, out);
}

// On a false return *division_by_zero is left untouched, so the caller must set it beforehand.
bool StepRun::advance(bool* division_by_zero) {
  if (!redex_ || redex_->kind == StepKind::kMissingOperand) return false;
  StepEffects effects;
  // contract reads term_ while it builds next_, so the two must be separate terms; the swap then
  // makes the result current and leaves the old term as the next step's buffer.
  if (!contract(term_, *redex_, tables_, &next_, &effects)) return false;
  std::swap(term_, next_);
  ++steps_;
  beta_ += effects.beta;
  if (division_by_zero != nullptr) *division_by_zero = effects.division_by_zero;
  find_redex();
  return true;
}

// Costs as much as running the steps again. If the run ends before reaching the requested count,
// it stays at its last term.
void StepRun::rewind_to(std::int64_t steps) {
  term_ = first_;
  steps_ = 0;
  beta_ = 0;
  find_redex();
  while (steps_ < steps && advance()) {
  }
}

RecurrenceWatch::RecurrenceWatch(const Term& first)
    : saved_(first), saved_hash_(alpha_hash(first)) {}

std::optional<std::int64_t> RecurrenceWatch::after_step(const Term& term) {
  ++length_;
  std::uint64_t hash = alpha_hash(term);
  // The hash cheaply rules out most terms; alpha_equal then confirms, since different terms can
  // share a hash.
  if (hash == saved_hash_ && alpha_equal(term, saved_)) return length_;
  // The saved term moves forward after 1, 2, 4, ... steps, so it eventually lies on the cycle with
  // enough room to go round it. For A B A B: B is saved after step 1, A differs at step 2, and B
  // matches at step 3 with length_ 2. Saving must follow the comparison, or a term would match
  // itself.
  if (length_ == power_) {
    saved_ = term;
    saved_hash_ = hash;
    power_ *= 2;
    length_ = 0;
  }
  return std::nullopt;
}

const char* strategy_form(Strategy s) {
  switch (s) {
    case Strategy::kByName: return "weak head normal form";
    case Strategy::kByValue: return "weak normal form";
    case Strategy::kHeadSpine: return "head normal form";
    case Strategy::kNormal:
    case Strategy::kApplicative:
    case Strategy::kHybridNormal:
    case Strategy::kHybridApplicative: return "normal form";
  }
  return "normal form";
}

namespace {

// A line as the console and the log get it.
struct ShownLine {
  std::string console;
  std::string log;
};

// Renders the text at once, so it can outlive the term. Without a terminal mark console stays
// empty, and print_shown must be given the same terminal_mark.
ShownLine shown_line(const StepRun& run, const RedexMark* terminal_mark) {
  ShownLine shown;
  run.line(kPlainMark, &shown.log);
  shown.log += '\n';
  if (terminal_mark != nullptr) {
    run.line(*terminal_mark, &shown.console);
    shown.console += '\n';
  }
  return shown;
}

void print_shown(const ShownLine& shown, const RedexMark* terminal_mark) {
  if (terminal_mark == nullptr) {
    channel_write(shown.log.data(), shown.log.size());
    return;
  }
  if (channel_log != nullptr) std::fwrite(shown.log.data(), 1, shown.log.size(), channel_log);
  std::fwrite(shown.console.data(), 1, shown.console.size(), channel_primary);
}

const char* steps_word(std::int64_t n) { return n == 1 ? "step" : "steps"; }

// Calls a trace's progress a few times a second once it has run a second unseen.
class ProgressReports {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressReports(TraceProgress progress, Clock::time_point start)
      : progress_(progress), start_(start), next_(start + std::chrono::seconds(1)) {}
  void after_step(const StepRun& run) {
    // The clock is read at every 256th step at most, which keeps the cost per step low.
    if (progress_ == nullptr || run.steps() % 256 != 0) return;
    Clock::time_point now = Clock::now();
    if (now < next_) return;
    progress_(run.steps(), run.beta(), std::chrono::duration<double>(now - start_).count());
    next_ = now + std::chrono::milliseconds(250);
    shown_ = true;
  }
  void end() {
    // The closing call with -1 is made only if something was reported, so a short trace leaves the
    // progress display alone.
    if (shown_) progress_(-1, 0, 0);
  }

 private:
  TraceProgress progress_;
  Clock::time_point start_;
  Clock::time_point next_;
  bool shown_ = false;
};

}  // namespace

void print_step_line(const StepRun& run, const RedexMark* terminal_mark) {
  print_shown(shown_line(run, terminal_mark), terminal_mark);
}

// cycle is read only for kRecurs, and b only for kTimeLimit.
void print_trace_end(const StepRun& run, TraceEnd end, std::int64_t cycle, const TraceBounds& b) {
  auto beta = static_cast<long long>(run.beta());
  auto steps = static_cast<long long>(run.steps());
  switch (end) {
    case TraceEnd::kNormalForm: {
      print_step_line(run, nullptr);
      Image image;
      channel_printf("\n");
      if (image_from_term(run.term(), &image)) {
        write_exp(image_root(&image), &constrtable, &functtable, 0);
        free_image(&image);
      }
      channel_printf("\n\n%lld beta and %lld %s: %s by %s\n\n", beta, steps,
                     steps_word(run.steps()), strategy_form(run.strategy()),
                     strategy_title(run.strategy()));
      return;
    }
    case TraceEnd::kRecurs:
      channel_printf("no normal form: the term recurs after %lld %s under this strategy\n",
                     static_cast<long long>(cycle), steps_word(cycle));
      return;
    case TraceEnd::kStepLimit:
      channel_printf("Trace stopped at the step limit: %lld beta and %lld %s.\n", beta, steps,
                     steps_word(run.steps()));
      return;
    case TraceEnd::kTimeLimit:
      channel_printf("Trace stopped at the time limit (%g secs): %lld beta and %lld %s.\n",
                     b.seconds, beta, steps, steps_word(run.steps()));
      return;
    case TraceEnd::kInterrupted:
      channel_printf("Trace interrupted after %lld beta and %lld %s.\n", beta, steps,
                     steps_word(run.steps()));
      return;
    case TraceEnd::kTooLarge:
      channel_printf(
          "Trace stopped: the term has grown past %lld nodes after %lld beta and %lld %s.\n",
          static_cast<long long>(kMaxTraceNodes), beta, steps, steps_word(run.steps()));
      return;
    case TraceEnd::kMissingOperand:
      print_step_line(run, nullptr);
      channel_printf(
          "For the moment, operators must always be applied to 2 arguments (1 for the not).\n"
          "Please wait patiently: \"we are working for you!\".\n");
      channel_printf("Trace abandoned after %lld beta and %lld %s.\n", beta, steps,
                     steps_word(run.steps()));
      return;
    case TraceEnd::kStoppedByUser:
      channel_printf("Trace stopped after %lld beta and %lld %s.\n", beta, steps,
                     steps_word(run.steps()));
      return;
  }
}

TraceEnd run_trace(StepRun* run, const TraceBounds& bounds, const RedexMark* terminal_mark) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  RecurrenceWatch watch(run->term());
  ProgressReports progress(bounds.progress, start);
  // An odd bound gives its extra line to the head: 5 lines split into 3 and 2. With 0 the head has
  // no practical limit and the tail stays unused.
  const std::int64_t head_lines = bounds.lines == 0 ? INT64_MAX : (bounds.lines + 1) / 2;
  const auto tail_lines = static_cast<std::size_t>(bounds.lines == 0 ? 0 : bounds.lines / 2);
  std::deque<ShownLine> tail;
  std::int64_t cycle = 0;
  TraceEnd end = TraceEnd::kNormalForm;
  for (;;) {
    // The normal form is tested before the limits, so a run that reaches it exactly at the step
    // limit counts as finished.
    if (!run->redex()) break;
    if (run->redex()->kind == StepKind::kMissingOperand) {
      end = TraceEnd::kMissingOperand;
      break;
    }
    if (bounds.steps > 0 && run->steps() >= bounds.steps) {
      end = TraceEnd::kStepLimit;
      break;
    }
    if (machine_interrupt != 0) {
      // Clearing the flag uses up the interrupt, so it does not also stop the next run.
      machine_interrupt = 0;
      end = TraceEnd::kInterrupted;
      break;
    }
    // Checked every 32 steps, so a run can pass the time limit by up to 31 steps and the length of
    // the step in progress.
    if (bounds.seconds > 0 && run->steps() % 32 == 0 &&
        std::chrono::duration<double>(Clock::now() - start).count() > bounds.seconds) {
      end = TraceEnd::kTimeLimit;
      break;
    }
    if (run->term().nodes.size() > static_cast<std::size_t>(kMaxTraceNodes)) {
      end = TraceEnd::kTooLarge;
      break;
    }
    if (run->steps() < head_lines) {
      print_step_line(*run, terminal_mark);
    } else {
      if (tail_lines > 0) {
        tail.push_back(shown_line(*run, terminal_mark));
        // Dropping the oldest line keeps the queue at the last tail_lines steps, whatever the
        // length of the run.
        if (tail.size() > tail_lines) tail.pop_front();
      }
      progress.after_step(*run);
    }
    bool division_by_zero = false;
    run->advance(&division_by_zero);
    if (division_by_zero) std::fputs("Error Generation \n", stdout);
    if (std::optional<std::int64_t> length = watch.after_step(run->term())) {
      end = TraceEnd::kRecurs;
      cycle = *length;
      break;
    }
  }
  // Takes the progress display back before the remaining lines are printed.
  progress.end();
  // With a bound of 10 and 30 steps, 5 head and 5 tail lines are shown and 20 skipped. With 8
  // steps the tail holds 3, nothing is skipped, and the elision line is left out.
  std::int64_t shown = std::min(run->steps(), head_lines) + static_cast<std::int64_t>(tail.size());
  if (run->steps() > shown) {
    std::int64_t skipped = run->steps() - shown;
    channel_printf("... %lld %s ...\n", static_cast<long long>(skipped), steps_word(skipped));
  }
  for (const ShownLine& line : tail) print_shown(line, terminal_mark);
  print_trace_end(*run, end, cycle, bounds);
  return end;
}

}  // namespace mivo
