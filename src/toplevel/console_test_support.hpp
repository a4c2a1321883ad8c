#pragma once
// A session of the real program on a pseudo-terminal, for the console tests: keys are typed
// into the terminal (Ctrl-C included, which the terminal turns into a real SIGINT), and the
// tests read what the program shows and what it wrote to mivo.log. Only the *_test.cpp files
// include it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/test_support.hpp"

namespace mivo::console_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr int kWaitMs = 30000;  // generous: the sanitizer build is slow on a busy machine

using test_support::read_file;

inline fs::path make_work_dir() {
  std::string pattern = (fs::temp_directory_path() / "mivo_console_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

struct SessionOptions {
  bool plain = false;            // standard output is a pipe: no line editor, plain reading
  std::string lang = "C";        // LANG of the session
  std::string home;              // HOME; empty: the work directory
  bool no_home = false;          // HOME not set at all
  unsigned short columns = 200;  // width of the terminal
  std::vector<std::string> args;
  std::string stdin_text;  // if set: standard input is a file holding it (the terminal stays)
  std::string defs_text;   // if set: written to defs.l in the work directory
  std::vector<std::pair<std::string, std::string>> env;  // further variables, set last
};

// One run of mivo with a pseudo-terminal as its standard input (and, unless plain, as its
// standard output). It runs in a fresh directory, which is also its HOME.
class Session {
 public:
  explicit Session(SessionOptions options = {}) : work_(make_work_dir()) {
    if (work_.empty()) return;
    int out_pipe[2] = {-1, -1};
    if (options.plain && pipe(out_pipe) != 0) return;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = options.columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (options.plain) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(out_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
      }
      if (chdir(work_.c_str()) != 0) _exit(126);
      if (!options.defs_text.empty()) std::ofstream("defs.l") << options.defs_text;
      if (!options.stdin_text.empty()) {
        std::ofstream("stdin.txt") << options.stdin_text;
        int in = open("stdin.txt", O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(126);
        close(in);
      }
      std::string home = options.home.empty() ? work_.string() : options.home;
      setenv("HOME", home.c_str(), 1);
      if (options.no_home) unsetenv("HOME");
      setenv("TERM", "xterm", 1);
      setenv("LANG", options.lang.c_str(), 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      unsetenv("EDITRC");
      for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(MIVO_BINARY)};
      for (std::string& a : options.args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(MIVO_BINARY, argv.data());
      _exit(127);
    }
    if (options.plain) {
      close(out_pipe[1]);
      output_fd_ = out_pipe[0];
    } else {
      output_fd_ = master_;
    }
  }

  ~Session() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0 && output_fd_ != master_) close(output_fd_);
    if (master_ >= 0) close(master_);
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return pid_ > 0; }
  const fs::path& work() const { return work_; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  // Waits until the output not yet matched holds text, and moves past it.
  bool expect(std::string_view text, int timeout_ms = kWaitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::size_t at = output_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
  }

  // The output not yet matched, once the program has been quiet for a moment.
  std::string rest(int quiet_ms = 300) {
    while (read_some(quiet_ms)) {
    }
    return output_.substr(matched_);
  }

  void type(std::string_view keys) {
    while (!keys.empty()) {
      ssize_t n = write(master_, keys.data(), keys.size());
      if (n <= 0) return;
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Waits for the program to end; returns its wait status, or -1 if it does not end.
  int wait_exit(int timeout_ms = kWaitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      read_some(20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (read_some(50)) {
        }
        return status;
      }
    }
    return -1;
  }

  // Waits for the next prompt and until the program sleeps in its read: the line editor
  // has then put the terminal in its own mode, so that editing keys reach it as keys.
  bool prompt() { return expect("@lambda; > ") && wait_idle(); }

  // Waits until the program has spent cpu_ms more processor time than when it was last
  // idle: it is reducing, not waiting for input.
  bool wait_busy(int cpu_ms = 200) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    long start = cpu_ticks();
    long ticks = cpu_ms * sysconf(_SC_CLK_TCK) / 1000;
    while (Clock::now() < deadline) {
      read_some(10);
      if (cpu_ticks() - start >= ticks) return true;
    }
    return false;
  }

  // Waits until the program sleeps waiting for input (seen a few times in a row), so that
  // what was typed has been read.
  bool wait_idle() {
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    int seen = 0;
    while (Clock::now() < deadline && seen < 3) {
      read_some(10);
      seen = proc_stat().state == 'S' ? seen + 1 : 0;
    }
    return seen == 3;
  }

  std::string log() const { return read_file(work_ / "mivo.log"); }
  const std::string& output() const { return output_; }

 private:
  // Reads what is there within timeout_ms; false when nothing came. The terminal's echo is
  // drained too when the output goes to a pipe, so that the program never blocks on it.
  bool read_some(int timeout_ms) {
    pollfd fds[2] = {{output_fd_, POLLIN, 0}, {master_, POLLIN, 0}};
    nfds_t count = output_fd_ == master_ ? 1 : 2;
    if (poll(fds, count, timeout_ms) <= 0) return false;
    bool got = false;
    char chunk[4096];
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      ssize_t n = read(output_fd_, chunk, sizeof chunk);
      for (ssize_t i = 0; i < n; ++i) {  // the terminal ends lines with "\r\n"; a pipe not
        if (chunk[i] != '\r') output_ += chunk[i];
      }
      got = n > 0;
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      ssize_t n = read(master_, chunk, sizeof chunk);
      got = got || n > 0;
    }
    return got;
  }

  struct ProcStat {
    char state = '?';
    long ticks = 0;  // user and system time
  };

  ProcStat proc_stat() const {
    std::string text = read_file("/proc/" + std::to_string(pid_) + "/stat");
    ProcStat st;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return st;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 3) st.state = field[0];
      if (i == 14) user = std::atol(field.c_str());
      if (i == 15) system = std::atol(field.c_str());
    }
    st.ticks = user + system;
    return st;
  }

  long cpu_ticks() const { return proc_stat().ticks; }

  fs::path work_;
  pid_t pid_ = -1;
  int master_ = -1;
  int output_fd_ = -1;
  bool exited_ = false;
  std::string output_;
  std::size_t matched_ = 0;
};

// Ends the session with @quit and checks that the program exits with status 0.
inline void quit(Session& s) {
  s.type("@quit;\n");
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << s.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << s.output();
}

}  // namespace mivo::console_test
