#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/session.hpp"
#include "toplevel/statement_reader.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

std::FILE* null_output = nullptr;
std::filesystem::path work_dir;
std::filesystem::path answers_file;  // "n" lines for the redefinition question, beside work_dir
Session input_session;               // the session of the input being run

[[noreturn]] void account_fault(const char* what, std::int64_t live) {
  std::fprintf(stderr, "block account: %lld %s still live after the tables were emptied\n",
               static_cast<long long>(live), what);
  std::abort();
}

void remove_work_dir() {
  std::error_code error;
  std::filesystem::remove_all(work_dir, error);
  std::filesystem::remove(answers_file, error);
}

}  // namespace

void fuzz_start_up() {
  if (null_output != nullptr) return;
  // The division message bypasses the channel; the redefinition question reads the standard
  // input: both go to /dev/null.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  null_output = std::fopen("/dev/null", "w");
  if (null_output == nullptr) std::abort();
  channel_primary = null_output;
  channel_log = nullptr;
  char dir_template[] = "/tmp/mivo_fuzz_XXXXXX";
  if (mkdtemp(dir_template) == nullptr || chdir(dir_template) != 0) std::abort();
  work_dir = dir_template;
  answers_file = work_dir.string() + ".answers";
  std::FILE* answers = std::fopen(answers_file.c_str(), "w");
  if (answers == nullptr) std::abort();
  for (int i = 0; i < 256; ++i) std::fputs("n\n", answers);
  std::fclose(answers);
  std::atexit(remove_work_dir);
}

Session* fuzz_begin_session(Mode mode, bool refuse) {
  // The redefinition question reads its answer from the standard input: end of input says
  // yes, the answers file says no.
  const char* answers = refuse ? answers_file.c_str() : "/dev/null";
  if (std::freopen(answers, "r", stdin) == nullptr) std::abort();
  init();
  input_session =
      Session{};  // nothing of an earlier input ("@limit", "@same", ...) reaches this one
  input_session.mode = mode;
  input_session.settings.warn = refuse;
  input_session.settings.restrict_file_names = true;
  channel_primary = null_output;
  channel_log = nullptr;
  return &input_session;
}

void fuzz_end_session() {
  reset_tables();
  if (live_string_blocks() != 0) account_fault("string blocks", live_string_blocks());
  if (live_node_arrays() != 0) account_fault("node arrays", live_node_arrays());
  if (channel_primary != null_output || channel_log != nullptr) {
    std::fprintf(stderr, "the output channel was not restored after a listing\n");
    std::abort();
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir, error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

void fuzz_run_statements(Session* session, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // fmemopen wants writable memory: the bytes are read only.
  std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (input == nullptr) return;
  StatementReader reader(Input{input, false});
  for (;;) {
    ReadResult read = reader.read();
    if (read == ReadResult::kEnd) break;  // input ended inside a statement: the console stops
    if (read == ReadResult::kTooLong) continue;
    if (run_statement(session, reader.text(), kFuzzStepLimit) == StatementOutcome::kQuit) break;
  }
  std::fclose(input);
}

}  // namespace mivo
