// What a session leaves behind when it meets signals, closed pipes, full disks and closed
// descriptors: the real program runs with pipes (or a given file) as its standard streams,
// in a fresh directory, and the tests read its output, its exit status and mivo.log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "testing/test_support.hpp"
#include "toplevel/memory_limit.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 30000;
constexpr const char* kEndless =
    "loop := (lmb: s . s s 0) (lmb: s n . (>= n 0) (s s (+ n 1)) 0);\n";

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct RunOptions {
  std::string stdout_path;           // a file for standard output instead of a pipe ("" : pipe)
  bool close_stdout = false;         // start with descriptor 1 closed
  rlim_t file_size_limit = 0;        // RLIMIT_FSIZE for the session (0: none), SIGXFSZ ignored
  const char* max_memory = nullptr;  // the argument of --max-memory, if any
};

// One run of mivo in a fresh directory, its standard input a pipe that the test writes.
class Child {
 public:
  explicit Child(const RunOptions& options = {}) {
    std::string pattern = (fs::temp_directory_path() / "mivo_durable_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    work_ = pattern;
    options_ = options;
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close_input();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const fs::path& work() const { return work_; }
  pid_t pid() const { return pid_; }

  bool start() {
    int in[2], out[2], err[2];
    if (work_.empty() || pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(err[1], 2);
      if (!options_.stdout_path.empty()) {
        int fd = open(options_.stdout_path.c_str(), O_WRONLY);
        dup2(fd, 1);
      } else {
        dup2(out[1], 1);
      }
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (options_.close_stdout) close(1);
      if (options_.file_size_limit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{options_.file_size_limit, options_.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (chdir(work_.c_str()) != 0) _exit(126);
      if (options_.max_memory != nullptr) {
        execl(MIVO_BINARY, MIVO_BINARY, "--max-memory", options_.max_memory,
              static_cast<char*>(nullptr));
      }
      execl(MIVO_BINARY, MIVO_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    // A child that ends before reading what is typed (one refusing its options) closes the
    // pipe: typing then fails with EPIPE instead of ending the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    return pid_ > 0;
  }

  void type(std::string_view text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) close_input();
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void close_output() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // Waits until the output after the last text expected holds text.
  bool expect(std::string_view text) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      std::size_t at = output_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (Clock::now() > deadline || !read_some(out_, &output_, 100)) return false;
    }
  }

  // Waits for the end; returns the exit status, or -1 after a signal or the time limit.
  int wait_exit() {
    close_input();
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    int status = 0;
    while (Clock::now() < deadline) {
      read_some(out_, &output_, 10);
      read_some(err_, &errors_, 10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (read_some(out_, &output_, 10)) {
        }
        while (read_some(err_, &errors_, 10)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  std::string log() const { return read_file(work_ / "mivo.log"); }

 private:
  static bool read_some(int fd, std::string* into, int timeout_ms) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return timeout_ms > 10;  // quiet: keep waiting
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    into->append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  fs::path work_;
  RunOptions options_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string output_, errors_;
  std::size_t matched_ = 0;
};

// "a<i> := "xx…";", a definition of some 200 characters.
std::string long_definition(int i) {
  return "a" + std::to_string(i) + " := \"" + std::string(200, 'x') + "\";\n";
}

constexpr const char* kSecondPrompt = "\n1\n\n0 beta and 2 steps in ";

// The log holds each statement and its output by the time the next prompt shows, while the
// session goes on.
TEST(DurabilityTest, TheLogIsWrittenStatementByStatement) {
  Child child;
  ASSERT_TRUE(child.start());
  child.type("a := 1;\n");
  ASSERT_TRUE(child.expect(kSecondPrompt));
  ASSERT_TRUE(child.expect("@lambda; > "));
  std::string log = child.log();
  EXPECT_NE(log.find("@lambda; > a := 1;\n\n1\n\n0 beta and 2 steps"), std::string::npos) << log;
  child.type("@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
}

// SIGHUP and SIGTERM, at the prompt or during a reduction, end the session as the end of
// input does: the closing lines on the console and in the log, and exit status 0.
TEST(DurabilityTest, HangUpAndTerminateEndTheSessionWithItsLog) {
  constexpr const char* kAtPrompt = "a := 1;\n";
  static const std::string bounded = std::string("@limit time 1000000000;\n") + kEndless;
  const char* kBoundedEndless = bounded.c_str();
  struct Case {
    int signal;
    const char* statement;
    const char* before;  // shown before the signal is sent
    const char* after;   // printed once the signal came
  };
  const Case cases[] = {
      {SIGTERM, kAtPrompt, kSecondPrompt, "Error: unexpected end of file reading `stdin'!"},
      {SIGHUP, kAtPrompt, kSecondPrompt, "Error: unexpected end of file reading `stdin'!"},
      {SIGTERM, kEndless, "@lambda; > ", "Reduction of loop interrupted after"},
      // with the longest time bound, whose watch thread runs beside the reduction
      {SIGTERM, kBoundedEndless, "* Limits: no step bound, 1e+09 secs *",
       "Reduction of loop interrupted after"},
      {SIGHUP, kBoundedEndless, "* Limits: no step bound, 1e+09 secs *",
       "Reduction of loop interrupted after"},
  };
  for (const Case& c : cases) {
    Child child;
    ASSERT_TRUE(child.start());
    child.type(c.statement);
    ASSERT_TRUE(child.expect(c.before)) << c.signal;
    if (c.statement != kAtPrompt) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid(), c.signal);
    EXPECT_EQ(child.wait_exit(), 0) << c.signal << child.output();
    EXPECT_NE(child.output().find(c.after), std::string::npos) << child.output();
    EXPECT_NE(child.output().find("Goodbye!"), std::string::npos) << child.output();
    std::string log = child.log();
    EXPECT_NE(log.find(c.after), std::string::npos) << log;
    EXPECT_NE(log.find("\nLogout : "), std::string::npos) << log;
  }
}

// Standard output that cannot be written: one message on standard error, exit status 1, and
// the log still holds the whole session.
TEST(DurabilityTest, AnUnwritableStandardOutputIsReportedOnce) {
  struct Case {
    const char* what;
    RunOptions options;
    const char* reason;
  };
  const Case cases[] = {
      {"closed pipe", {}, "(Broken pipe)"},
      {"full device", {"/dev/full", false, 0}, "(No space left on device)"},
  };
  for (const Case& c : cases) {
    Child child(c.options);
    ASSERT_TRUE(child.start());
    if (c.options.stdout_path.empty()) {
      ASSERT_TRUE(child.expect("Login  : ")) << c.what;
      child.close_output();
    }
    for (int i = 0; i < 50; ++i) child.type(long_definition(i));
    child.type("@quit;\n");
    EXPECT_EQ(child.wait_exit(), 1) << c.what;
    EXPECT_EQ(count(child.errors(), "Error: writing to standard output failed"), 1u) << c.what;
    EXPECT_NE(child.errors().find(c.reason), std::string::npos) << child.errors();
    std::string log = child.log();
    EXPECT_EQ(count(log, "@lambda; > a"), 50u) << c.what;
    EXPECT_NE(log.find("@quit;\n\nLogout : "), std::string::npos) << c.what;
  }
}

// A log write that fails (here the file-size limit) is reported once with its reason; the
// session goes on, on the console, without a log.
TEST(DurabilityTest, AFailedLogWriteIsReportedOnceAndTheSessionGoesOn) {
  Child child({"", false, 2000});
  ASSERT_TRUE(child.start());
  for (int i = 0; i < 20; ++i) child.type(long_definition(i));
  child.type("b := 2;\n@list b;\n@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_EQ(count(child.errors(),
                  "Error: writing to `mivo.log' failed (File too large): the "
                  "session goes on without a log!\n"),
            1u)
      << child.errors();
  EXPECT_NE(child.output().find("lambda term b:\nb := 2;\n"), std::string::npos);
  EXPECT_NE(child.output().find("Goodbye!"), std::string::npos);
  std::string log = child.log();
  EXPECT_LE(log.size(), 2000u);
  // The statement the limit cut is taken out again: the log ends with the last whole one.
  ASSERT_GT(count(log, "@lambda; > a"), 0u) << log;
  EXPECT_EQ(count(log, "@lambda; > a"), count(log, " steps in ")) << log;
  EXPECT_EQ(log.substr(log.size() - 7), " secs\n\n") << log;
}

// The statement being reduced is in the log before its reduction starts, so that a crash or
// a kill -9 in the middle shows what was running.
TEST(DurabilityTest, TheStatementBeingReducedIsInTheLogAlready) {
  Child child;
  ASSERT_TRUE(child.start());
  child.type(kEndless);
  ASSERT_TRUE(child.expect("@lambda; > "));
  std::string log;
  auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (log.find(kEndless) == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = child.log();
  }
  EXPECT_NE(log.find(std::string("@lambda; > ") + kEndless), std::string::npos) << log;
  EXPECT_EQ(log.find("Reduction of loop"), std::string::npos) << log;  // still running
  kill(child.pid(), SIGKILL);
}

// A mivo.log that is a symbolic link, to a file or to nothing, is refused at start-up: the
// link's target is neither written nor created.
TEST(DurabilityTest, ALogThatIsASymbolicLinkIsRefused) {
  for (bool target_exists : {true, false}) {
    Child child;
    fs::path target = child.work() / "elsewhere.txt";
    if (target_exists) std::ofstream(target) << "kept\n";
    fs::create_symlink(target, child.work() / "mivo.log");
    ASSERT_TRUE(child.start());
    child.type("a := 1;\n@quit;\n");
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.errors(), "Error: `mivo.log' is a symbolic link: no log is written!\n");
    EXPECT_NE(child.output().find(kSecondPrompt), std::string::npos);
    EXPECT_EQ(fs::exists(target), target_exists);
    if (target_exists) {
      EXPECT_EQ(read_file(target), "kept\n");
    }
  }
}

// A mivo.log that is not a regular file is refused at start-up, without waiting for it.
TEST(DurabilityTest, ALogThatIsNotARegularFileIsRefused) {
  Child child;
  fs::path log = child.work() / "mivo.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);  // a reader, so the open succeeds
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(child.start());
  child.type("a := 1;\n@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
  close(reader);
  EXPECT_EQ(child.errors(), "Error: `mivo.log' is not a regular file: no log is written!\n");
  EXPECT_NE(child.output().find(kSecondPrompt), std::string::npos);
}

// With descriptor 1 closed at start-up the log does not take its place: it holds the session
// once, without the banner, which goes to standard output only.
TEST(DurabilityTest, AClosedStandardOutputDoesNotReceiveTheLog) {
  Child child({"", true, 0});
  ASSERT_TRUE(child.start());
  child.type("a := 1;\n@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
  std::string log = child.log();
  EXPECT_EQ(count(log, "@lambda; > a := 1;"), 1u) << log;
  EXPECT_EQ(log.find("Goodbye!"), std::string::npos) << log;
}

// A listing is on disk, rename included, when "@flist" is done: the file is synced before its
// rename and its directory after it. Seen through strace, where it is installed.
TEST(DurabilityTest, AListingsRenameIsSyncedWithItsDirectory) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  Child child;  // for its directory
  // The leak checker of a sanitizer build cannot work under ptrace.
  std::string command =
      "cd '" + child.work().string() +
      "' && printf 'a := 1;\\n@flist out.l;\\n@quit;\\n' | strace -f -qq "
      "-e trace=openat,rename,fsync -o trace.txt env ASAN_OPTIONS=detect_leaks=0 " MIVO_BINARY
      " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string trace = read_file(child.work() / "trace.txt");
  std::size_t rename_at = trace.find("\"out.l\") = 0");
  ASSERT_NE(rename_at, std::string::npos) << trace;
  EXPECT_NE(trace.rfind("fsync(", rename_at), std::string::npos) << trace;  // the file
  std::size_t dir_at = trace.find("O_DIRECTORY", rename_at);
  ASSERT_NE(dir_at, std::string::npos) << trace;
  std::size_t fd_at = trace.find("= ", dir_at);
  ASSERT_NE(fd_at, std::string::npos) << trace;
  std::string fd = trace.substr(fd_at + 2, trace.find('\n', fd_at) - fd_at - 2);
  std::size_t sync_at = trace.find("fsync(" + fd + ")", dir_at);
  ASSERT_NE(sync_at, std::string::npos) << trace;
  std::string sync_line = trace.substr(sync_at, trace.find('\n', sync_at) - sync_at);
  EXPECT_EQ(sync_line.substr(sync_line.size() - 3), "= 0") << trace;
}

// The resident memory of a process, in KiB, from /proc/PID/status.
[[maybe_unused]] long resident_kib(pid_t pid) {  // unused under the sanitizers
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// --max-memory bounds a runaway reduction, which is abandoned; the memory it took goes back
// to the system, and the session goes on.
TEST(DurabilityTest, MaxMemoryBoundsAReductionAndItsMemoryIsGivenBack) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  RunOptions options;
  options.max_memory = "512M";
  Child child(options);
  ASSERT_TRUE(child.start());
  child.type("grow := (lmb: x . x x x) (lmb: x . x x x);\n");
  ASSERT_TRUE(child.expect("Reduction of grow abandoned, memory is exhausted"));
  child.type("five := 5;\n");
  ASSERT_TRUE(child.expect("\n5\n\n0 beta and 2 steps"));
  long kib = resident_kib(child.pid());
  EXPECT_GT(kib, 0);
  EXPECT_LT(kib, 64 * 1024);
  child.type("@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
#endif
}

// The least --max-memory is named when a smaller one is refused (exit status 2, nothing run);
// at that bound and above, runaway reductions of every kind of growth (nodes, strings, the
// control and environment stacks) are abandoned with the message and the session goes on.
TEST(DurabilityTest, MaxMemoryHasALeastBoundAndEveryBoundAboveItHolds) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  long least_mib = 0;
  for (const char* small : {"100", "1M", "10M", "21M"}) {
    RunOptions options;
    options.max_memory = small;
    Child child(options);
    ASSERT_TRUE(child.start());
    child.type("a := 1;\n@quit;\n");
    EXPECT_EQ(child.wait_exit(), 2) << small;
    EXPECT_EQ(child.output(), "") << small;
    const std::string prefix = "mivo: --max-memory must be at least ";
    ASSERT_EQ(child.errors().rfind(prefix, 0), 0u) << small << ": " << child.errors();
    least_mib = std::atol(child.errors().c_str() + prefix.size());
    EXPECT_NE(child.errors().find("M: the session needs that much\n"), std::string::npos);
  }
  ASSERT_GT(least_mib, 64);
  const char* runaways[] = {
      "grow := (lmb: x . x x x) (lmb: x . x x x);\n",
      "r := (lmb: va vb . (lmb: vc . va) va va vb) (lmb: vd ve vf . ve (ve (vd vd)));\n",
      "s := (lmb: x . x x) (lmb: x . $+ \"grow\" (x x));\n",
      "d := (lmb: f . f f \"ab\") (lmb: f s . f f ($+ s s));\n",
      "deep := (lmb: f . f f) (lmb: f . + 1 (f f));\n",
  };
  for (long mib : {least_mib, least_mib + 1, least_mib + 7, least_mib + 100}) {
    std::string bound = std::to_string(mib) + "M";
    RunOptions options;
    options.max_memory = bound.c_str();
    Child child(options);
    ASSERT_TRUE(child.start());
    for (const char* runaway : runaways) child.type(runaway);
    child.type("five := 5;\n@quit;\n");
    EXPECT_EQ(child.wait_exit(), 0) << bound << child.output();
    EXPECT_EQ(count(child.output(), "abandoned, memory is exhausted"), std::size(runaways))
        << bound << child.output();
    EXPECT_NE(child.output().find("\n5\n\n0 beta and 2 steps"), std::string::npos) << bound;
    EXPECT_EQ(child.errors(), "") << bound;
  }
#endif
}

// A bound above the physical memory would let the system's killer end the session: it is
// lowered to the default bound, with one line that says so, and the session runs.
TEST(DurabilityTest, MaxMemoryAboveThePhysicalMemoryIsCapped) {
#ifdef MIVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizers need an unbounded address space";
#else
  RunOptions options;
  options.max_memory = "1023T";
  Child child(options);
  ASSERT_TRUE(child.start());
  child.type("a := 1;\n");
  ASSERT_TRUE(child.expect(kSecondPrompt));
  // The soft limit of the running session: "Max address space  <soft>  <hard>  bytes".
  std::string limits = read_file("/proc/" + std::to_string(child.pid()) + "/limits");
  std::size_t at = limits.find("Max address space");
  ASSERT_NE(at, std::string::npos) << limits;
  unsigned long long soft = std::strtoull(limits.c_str() + at + 17, nullptr, 10);
  child.type("@quit;\n");
  EXPECT_EQ(child.wait_exit(), 0);
  const std::string& note = child.errors();
  const std::string head = "mivo: --max-memory is above the physical memory (";
  ASSERT_EQ(note.rfind(head, 0), 0u) << note;
  std::size_t bounded = note.find("M): bounded to ");
  ASSERT_NE(bounded, std::string::npos) << note;
  unsigned long long physical_mib = std::strtoull(note.c_str() + head.size(), nullptr, 10);
  unsigned long long bound_mib = std::strtoull(note.c_str() + bounded + 15, nullptr, 10);
  EXPECT_EQ(note.substr(note.size() - 2), "M\n") << note;
  EXPECT_EQ(count(note, "\n"), 1u) << note;
  EXPECT_LT(bound_mib, physical_mib);
  EXPECT_EQ(soft >> 20, bound_mib) << limits;
#endif
}

}  // namespace
}  // namespace mivo
