/*
 * Checks several files in parallel by forking one child for each, whose output goes to a temporary
 * file and whose exit code carries the result. The parent keeps up to the allowed number of
 * children running, collects them in whatever order they end, and copies their output in the order
 * the files were given. The children's codes are then folded into one status, in which a failure
 * outranks a stop by a limit.
 */
#include "toplevel/check_mode.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/channel.hpp"
#include "tables/tables.hpp"
#include "toplevel/check_run.hpp"
#include "toplevel/json_lines.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/session.hpp"

namespace mivo {

namespace {

// One file being checked: its child process and the file its output goes to.
struct CheckedFile {
  const char* path;
  pid_t child = -1;
  std::FILE* output = nullptr;  // an unnamed temporary file
  // Starts as failed, so a file whose child could not be started counts as failed without further
  // handling.
  int status = kCheckFailed;
  bool done = false;
};

// The child's whole work: a fresh session that reads the file and says what held.
[[noreturn]] void check_in_child(const CheckedFile& file, const Settings& settings, bool json) {
  dup2(fileno(file.output), STDOUT_FILENO);
  dup2(fileno(file.output), STDERR_FILENO);
  channel_primary = stdout;
  channel_log = nullptr;
  init();
  Session session;
  session.settings = settings;
  JsonLines json_lines;
  if (json) {
    start_json_lines(&json_lines);
    session.json = &json_lines;
  }
  bool read = read_file_defs(&session, file.path);
  std::string summary = check_summary(session.checks, std::string("`") + file.path + "'");
  if (summary.empty()) summary = std::string("Checked `") + file.path + "': nothing to check.\n";
  channel_printf("%s", summary.c_str());
  // _exit does not flush stdio buffers, so the output must be flushed first. _exit is used because
  // the child must not run the exit handlers it inherited from the parent.
  std::fflush(stdout);
  _exit(check_status(session, read));
}

// False when there is no temporary file or no process. In the second case the file stays open, and
// print_output closes it later.
bool start(CheckedFile* file, const Settings& settings, bool json) {
  file->output = std::tmpfile();
  if (file->output == nullptr) return false;
  // Text still buffered at the fork would be copied into the child and written a second time, into
  // the file's output.
  std::fflush(stdout);
  std::fflush(stderr);
  file->child = fork();
  if (file->child == 0) check_in_child(*file, settings, json);
  return file->child > 0;
}

// Waits for one child to end and records its status.
void reap_one(std::vector<CheckedFile>* files) {
  int status = 0;
  pid_t ended = wait(&status);
  for (CheckedFile& f : *files) {
    // A file already done is skipped because the system may give its process number to a later
    // child.
    if (f.child != ended || f.done) continue;
    f.done = true;
    // A child ended by a signal has no exit code and counts as failed.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : kCheckFailed;
  }
}

// Copies a finished file's output onto standard output.
void print_output(CheckedFile* file) {
  // The child shares the file position with the parent, so after its writes the position is at the
  // end.
  std::rewind(file->output);
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file->output)) > 0) {
    std::fwrite(buffer, 1, n, stdout);
  }
  std::fclose(file->output);
  file->output = nullptr;
}

int processors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

// The limit status requires that limits explain every failure. With 3 expectations, 2 held, 1
// stopped and 1 failed statement, the result is kCheckStoppedByLimit; one more failed statement,
// such as a parse error, makes it kCheckFailed.
int check_status(const Session& session, bool file_read) {
  const CheckCounts& checks = session.checks;
  std::int64_t not_held =
      checks.expectations - checks.expectations_held + checks.links - checks.links_held;
  bool only_limits =
      not_held == checks.stopped_by_limit && session.failed_statements == checks.stopped_by_limit;
  if (!file_read || (session.failed_statements > 0 && !only_limits)) return kCheckFailed;
  return checks.stopped_by_limit > 0 ? kCheckStoppedByLimit : 0;
}

int run_check_mode(const Options& options, const Settings& settings) {
  std::vector<CheckedFile> files;
  for (const char* path : options.files) files.push_back(CheckedFile{path});
  const int jobs = options.jobs > 0 ? options.jobs : processors();
  std::size_t next_to_start = 0;
  std::size_t next_to_print = 0;
  int running = 0;
  while (next_to_print < files.size()) {
    while (running < jobs && next_to_start < files.size()) {
      CheckedFile& f = files[next_to_start++];
      if (start(&f, settings, options.json)) {
        ++running;
      } else {
        std::fprintf(stderr, "mivo: cannot check `%s': no process or file for it\n", f.path);
        f.done = true;
      }
    }
    // Prints only the finished files at the front. If the second file ends before the first, its
    // output waits until the first has been printed.
    while (next_to_print < files.size() && files[next_to_print].done) {
      if (files[next_to_print].output != nullptr) print_output(&files[next_to_print]);
      ++next_to_print;
    }
    // Waits only when the next file to print is still running; each child collected frees a place
    // for the next start.
    if (next_to_print < files.size() && running > 0) {
      reap_one(&files);
      --running;
    }
  }
  int passed = 0;
  int status = 0;
  for (const CheckedFile& f : files) {
    if (f.status == 0) ++passed;
    // A code other than 0 and the two named ones also counts as failure. Statuses 0, 3, 0 give 3,
    // while 3 and 1 give 1 in either order.
    if (f.status == kCheckFailed || (f.status != 0 && f.status != kCheckStoppedByLimit)) {
      status = kCheckFailed;
    } else if (f.status == kCheckStoppedByLimit && status == 0) {
      status = kCheckStoppedByLimit;
    }
  }
  // Files stopped by a limit are included in this number.
  std::size_t failed = files.size() - static_cast<std::size_t>(passed);
  if (options.json) {
    std::printf("{\"kind\":\"summary\",\"files\":%zu,\"passed\":%d,\"failed\":%zu}\n", files.size(),
                passed, failed);
  } else {
    std::printf("Checked %zu file%s: %d passed, %zu failed.\n", files.size(),
                files.size() == 1 ? "" : "s", passed, failed);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace mivo
