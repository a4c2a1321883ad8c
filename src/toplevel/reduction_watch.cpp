#include "toplevel/reduction_watch.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace mivo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStatusDelay = 1.0;                // seconds before the line shows
constexpr std::chrono::milliseconds kRefresh{250};  // between two refreshes
constexpr const char* kEraseToEnd = "\033[K";
constexpr const char* kEraseLine = "\r\033[K";

// The machine writes its counts with plain stores while this thread reads them: a relaxed
// atomic load of the aligned 64-bit word sees some recent count, which is all a status line
// needs (it never feeds back into the reduction).
std::int64_t read_count(const std::int64_t* count) {
  return __atomic_load_n(count, __ATOMIC_RELAXED);
}

// Resident memory of the process in MiB, from /proc; 0 where that is not available.
long resident_mib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long size = 0;
  long resident = 0;
  int read = std::fscanf(statm, "%ld %ld", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

void write_terminal(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

bool status_line_wanted() { return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0; }

ReductionWatch::ReductionWatch(const MachineState* m, double seconds, bool status_line)
    : m_(m), seconds_(seconds), status_line_(status_line) {
  if (seconds_ > 0 || status_line_) thread_ = std::thread([this] { watch(); });
}

ReductionWatch::~ReductionWatch() { stop(); }

void ReductionWatch::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (shown_) write_terminal(kEraseLine, std::strlen(kEraseLine));
  shown_ = false;
}

namespace {

// The time point seconds after start, or the clock's last one when that lies beyond it (the
// conversion to the clock's 64-bit nanoseconds would overflow); never before start.
Clock::time_point deadline_after(Clock::time_point start, double seconds) {
  const double room = std::chrono::duration<double>(Clock::time_point::max() - start).count();
  if (!(seconds < room)) return Clock::time_point::max();
  if (seconds <= 0) return start;
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Sleeps until the next refresh of the line or the deadline of the time bound, whichever comes
// first, and until the stop when there is neither. Every wake-up either passes the deadline
// (and the bound is then done with) or comes at a refresh a quarter of a second later than
// the last: the thread never spins, and stop() always gets the mutex.
void ReductionWatch::watch() {
  const Clock::time_point start = Clock::now();
  bool bounded = seconds_ > 0;
  const Clock::time_point deadline = bounded ? deadline_after(start, seconds_) : start;
  const Clock::time_point first_status = deadline_after(start, kStatusDelay);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    if (!status_line_ && !bounded) {
      wake_.wait(lock, [this] { return done_; });
      break;
    }
    Clock::time_point wake_at = bounded ? deadline : Clock::time_point::max();
    if (status_line_) {
      Clock::time_point refresh = shown_ ? Clock::now() + kRefresh : first_status;
      if (refresh < wake_at) wake_at = refresh;
    }
    if (wake_.wait_until(lock, wake_at, [this] { return done_; })) break;
    Clock::time_point now = Clock::now();
    if (bounded && now >= deadline) {
      timed_out_.store(true);
      if (machine_interrupt == 0) machine_interrupt = kStopByUser;
      bounded = false;  // bounded once; the line, if any, goes on until the stop
    }
    if (status_line_ && now >= first_status) {
      show_status(std::chrono::duration<double>(now - start).count());
    }
  }
}

void ReductionWatch::show_status(double elapsed) {
  char line[160];
  int length = std::snprintf(
      line, sizeof line, "\r  %lld steps, %lld beta, %ld MiB, %.1f secs  (Ctrl-C to stop)",
      static_cast<long long>(read_count(&m_->steps)), static_cast<long long>(read_count(&m_->beta)),
      resident_mib(), elapsed);
  if (length <= 0) return;
  auto shown = std::min(static_cast<std::size_t>(length), sizeof line - 1);
  // A line that wrapped could not be erased by going back to its start.
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    shown = std::min(shown, static_cast<std::size_t>(size.ws_col));  // "\r" takes no column
  }
  write_terminal(line, shown);
  write_terminal(kEraseToEnd, std::strlen(kEraseToEnd));  // the rest of a longer, older line
  shown_ = true;
}

}  // namespace mivo
