#include "toplevel/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "lambda/redefine_question.hpp"
#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "store/memory_reserve.hpp"
#include "tables/tables.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/statement_reader.hpp"
#include "writer/writer.hpp"

namespace mivo {

char* buf = nullptr;
const char* const promptlmb = "@lambda; > ";
const char* const promptenv = "@env;    > ";
const char* prompt = promptlmb;
std::int32_t lambda = 1;

namespace {

constexpr std::size_t kMaxNestedFiles = 64;

// The definitions files being read, outermost first, to refuse a file that reads itself.
std::vector<std::string> files_being_read;

// Evaluates entry k of functtable: reduces its image to normal form, stores and prints it.
void evaluate(std::int32_t k, std::int64_t step_limit) {
  FunctEntry* entry = &functtable.entries[k - 1];
  rearm_memory_reserve();
  std::clock_t start = std::clock();
  Image work = entry->image;
  MachineState m;
  m.step_limit = step_limit;
  Image* result = normalize(&work, &m, &constrtable, &lambdaexptable);
  std::clock_t stop = std::clock();
  if (result == nullptr) {
    give_back_free_memory();
    switch (m.status) {
      case MachineStatus::kAbandoned: return;
      case MachineStatus::kInterrupted:
      case MachineStatus::kStepLimit:
        myprintf("\nReduction of %s interrupted after %lld beta and %lld steps.\n\n", entry->name,
                 static_cast<long long>(m.beta), static_cast<long long>(m.steps));
        return;
      case MachineStatus::kOutOfMemory:
        myprintf("\nReduction of %s abandoned, memory is exhausted: %lld beta and %lld steps.\n\n",
                 entry->name, static_cast<long long>(m.beta), static_cast<long long>(m.steps));
        return;
      case MachineStatus::kNormalized:
      case MachineStatus::kNoImage: break;
    }
    fatal(1, "Reduction error!\n");
  }
  free_nodes(entry->image.nodes);
  entry->image = work;
  myprintf("\n");
  write_exp(image_root(&entry->image), &constrtable, 0);
  double seconds = static_cast<double>(stop - start) / static_cast<double>(CLOCKS_PER_SEC);
  myprintf("\n\n%lld beta and %lld steps in %.2f secs\n\n", static_cast<long long>(m.beta),
           static_cast<long long>(m.steps), seconds);
}

// Opens a definitions file for reading. Only a regular file is read: a directory, a device
// or a FIFO (opened without waiting for a writer) is refused with a message.
std::FILE* open_definitions_file(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    myprintf("Error:  I can't read from `%s'!\n", path);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    myprintf("Error: `%s' is not a regular file: not read!\n", path);
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, O_RDONLY);
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    myprintf("Error:  I can't read from `%s'!\n", path);
    close(fd);
  }
  return file;
}

void set_prompt() { prompt = lambda != 0 ? promptlmb : promptenv; }

constexpr const char* kBlanks = " \n\r\t";

bool only_blanks(const char* text) { return text[std::strspn(text, kBlanks)] == '\0'; }

}  // namespace

std::int32_t run_statement(char* text, std::int64_t step_limit) {
  std::int32_t result = parse(text, &lambda);
  if (result == kParseError) myprintf("%s <- generation error!\n", text);
  set_prompt();
  if (result == kParseError) {
    myprintf("\t(unexpected token)\n");
  } else if (result > 0) {
    evaluate(result, step_limit);
  }
  return result;
}

std::int32_t parse2(char* text) {
  std::int32_t result = parse(text, &lambda);
  if (result == kParseError) myprintf("%s <- generation error!\n", text);
  set_prompt();
  return result;
}

void read_file_defs(const char* path) {
  std::error_code error;
  std::string canonical = std::filesystem::weakly_canonical(path, error).string();
  if (error) canonical = path;
  for (const std::string& open : files_being_read) {
    if (open == canonical) {
      myprintf("Error: `%s' is already being read: not read again!\n", path);
      return;
    }
  }
  if (files_being_read.size() >= kMaxNestedFiles) {
    myprintf("Error: too many nested definitions files reading `%s'!\n", path);
    return;
  }
  std::FILE* file = open_definitions_file(path);
  if (file == nullptr) return;
  files_being_read.push_back(canonical);
  bool was_reading = reading_definitions_file;
  reading_definitions_file = true;
  StatementReader reader(Input{file, false});
  for (;;) {
    ReadResult read = reader.read();
    if (read == ReadResult::kEnd) {
      bool cut_short = session_end_requested != 0;
      if (!cut_short && !only_blanks(reader.text())) myprintf("Error: extra symbols at the end of `%s'!\n", path);
      break;
    }
    if (read == ReadResult::kInterrupted) {
      if (files_being_read.size() == 1) {
        myprintf("\nReading of `%s' interrupted: the definitions read so far are kept.\n", path);
      }
      break;
    }
    if (read == ReadResult::kTooLong) {
      myprintf("Error: statement too long for the memory left in `%s', line %ld: skipped!\n",
               path, static_cast<long>(reader.first_line()));
      continue;
    }
    char* text = reader.text();
    text += std::strspn(text, kBlanks);  // the statement as the console shows it
    if (parse2(text) == kParseError) {
      myprintf("\t(unexpected token reading `%s', line %ld)\n", path,
               static_cast<long>(reader.first_line()));
    }
  }
  reading_definitions_file = was_reading;
  files_being_read.pop_back();
  std::fclose(file);
}

}  // namespace mivo
