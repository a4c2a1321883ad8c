#pragma once
// A watch over one reduction, kept by a second thread while the machine runs: it stops the
// reduction when its time bound has passed (through machine_interrupt, as Ctrl-C does) and,
// at a terminal, shows a status line once the reduction has run about a second (steps, beta,
// memory in use, time), refreshed a few times a second. The line goes to the terminal alone,
// never through the output channel, so the log and redirected output never hold it.
// Invariant: while a watch exists its thread may read the machine's counts; destroying the
// watch stops the thread and erases the line before the result is printed.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine/machine.hpp"

namespace mivo {

class ReductionWatch {
 public:
  // seconds: the time bound (0: none); status_line: show the line (standard output is a
  // terminal). Starts no thread when there is nothing to do.
  ReductionWatch(const MachineState* m, double seconds, bool status_line);
  ~ReductionWatch();
  ReductionWatch(const ReductionWatch&) = delete;
  ReductionWatch& operator=(const ReductionWatch&) = delete;

  // Stops the thread and erases the status line; the destructor does it too.
  void stop();

  // Whether the time bound stopped the reduction.
  bool timed_out() const { return timed_out_.load(); }

 private:
  void watch();
  void show_status(double elapsed);

  const MachineState* m_;
  double seconds_;
  bool status_line_;
  bool shown_ = false;  // the line is on the screen
  std::atomic<bool> timed_out_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;  // guarded by mutex_
  std::thread thread_;
};

// Whether reductions should show the status line: standard output is a terminal.
bool status_line_wanted();

}  // namespace mivo
