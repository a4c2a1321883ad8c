#include "toplevel/session.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "equiv/encoding.hpp"
#include "equiv/eta.hpp"
#include "lambda/lambda_def.hpp"
#include "lambda/listing.hpp"
#include "lambda/redefine_question.hpp"
#include "machine/machine.hpp"
#include "output/channel.hpp"
#include "output/session_log.hpp"
#include "output/terminal_text.hpp"
#include "statements/console_commands.hpp"
#include "statements/dispatcher.hpp"
#include "statements/term_commands.hpp"
#include "store/memory_reserve.hpp"
#include "tables/nearest_names.hpp"
#include "tables/tables.hpp"
#include "toplevel/check_run.hpp"
#include "toplevel/json_lines.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/reduction_watch.hpp"
#include "toplevel/result_notes.hpp"
#include "toplevel/same_definition.hpp"
#include "toplevel/statement_reader.hpp"
#include "toplevel/term_command_run.hpp"
#include "writer/writer.hpp"

namespace mivo {

namespace {

constexpr std::size_t kMaxNestedFiles = 64;

// The tighter of two step bounds, 0 standing for none.
std::int64_t tighter(std::int64_t a, std::int64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

// Says why a reduction of name stopped short of its normal form.
void report_stop(Session* s, const MachineState& m, const char* name, const ReductionWatch& watch) {
  auto beta = static_cast<long long>(m.beta);
  auto steps = static_cast<long long>(m.steps);
  ++s->failed_statements;
  const ReductionLimits& limits = s->settings.limits;
  switch (m.status) {
    case MachineStatus::kAbandoned:  // the machine has said why
      if (s->settings.errors_to_stderr) {
        std::fprintf(stderr, "Reduction of %s abandoned.\n", name);
      }
      return;
    case MachineStatus::kInterrupted:
      if (watch.timed_out()) {
        report_failure(s,
                       "\nReduction of %s stopped at the time limit (%g secs): %lld beta and %lld "
                       "steps.\n\n",
                       name, limits.seconds, beta, steps);
      } else {
        report_failure(s, "\nReduction of %s interrupted after %lld beta and %lld steps.\n\n", name,
                       beta, steps);
      }
      return;
    case MachineStatus::kStepLimit:
      if (m.step_limit != limits.steps) {  // the caller's own bound (tests, fuzzers)
        report_failure(s, "\nReduction of %s interrupted after %lld beta and %lld steps.\n\n", name,
                       beta, steps);
      } else {
        report_failure(s,
                       "\nReduction of %s stopped at the step limit: %lld beta and %lld steps.\n\n",
                       name, beta, steps);
      }
      return;
    case MachineStatus::kOutOfMemory:
      report_failure(
          s, "\nReduction of %s abandoned, memory is exhausted: %lld beta and %lld steps.\n\n",
          name, beta, steps);
      return;
    case MachineStatus::kNormalized:
    case MachineStatus::kNoImage: break;
  }
  fatal(1, "Reduction error!\n");
}

// The processor time a process has used, user and system, in seconds, and its peak resident
// memory so far in KiB.
struct ProcessorTime {
  double user;
  double system;
  long peak_kib;
};

ProcessorTime processor_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss};
}

// With MIVO_BENCH_RUSAGE set in the environment, each reduction writes the user and system
// seconds it took to standard error, so that the benchmark can tell the machine's kernel time
// from the whole process's (reading the definitions, printing the normal form, exiting), and
// the process's peak resident memory at its end, which tells whether the reduction or the
// printing that follows sets the peak.
bool reduction_usage_wanted() {
  static const bool wanted = std::getenv("MIVO_BENCH_RUSAGE") != nullptr;
  return wanted;
}

void report_reduction_usage(const ProcessorTime& before) {
  ProcessorTime after = processor_time();
  std::fprintf(stderr, "reduction rusage: user %.6f sys %.6f peak %ld KiB\n",
               after.user - before.user, after.system - before.system, after.peak_kib);
}

// The notes on what a normal form is stuck on. With -e or --strict a term statement stuck so
// counts as failed, its notes on standard error too; a definition may wait for what it names.
void note_stuck_parts(Session* s, const Image& image, bool term) {
  StuckParts parts = find_stuck_parts(image, constrtable, functtable, lambdaexptable, term);
  if (parts.empty()) return;
  std::string notes = stuck_notes_text(parts, term_names(functtable, constrtable));
  if (term && s->settings.errors_to_stderr) {
    ++s->failed_statements;
    report_failure(s, "%s", notes.c_str());
  } else {
    channel_write(notes.data(), notes.size());
  }
}

// A reduction's words for why it stopped short, for a message of the caller's own.
std::string stop_reason(const MachineState& m, const ReductionWatch& watch) {
  const char* what = "abandoned";
  switch (m.status) {
    case MachineStatus::kInterrupted:
      what = watch.timed_out() ? "stopped at the time limit" : "interrupted";
      break;
    case MachineStatus::kStepLimit: what = "stopped at the step limit"; break;
    case MachineStatus::kOutOfMemory: what = "abandoned, memory is exhausted"; break;
    case MachineStatus::kAbandoned:
    case MachineStatus::kNormalized:
    case MachineStatus::kNoImage: break;
  }
  return std::string(what) + " after " + std::to_string(m.beta) + " beta and " +
         std::to_string(m.steps) + " steps";
}

// One run of the machine on *image, within what is left of the statement's bounds. On success
// *image is the normal form (the old array freed) and the counts grow; on a stop *image stays
// as it was and the stop is reported (why null) or its reason put in *why.
bool machine_run(Session* s, Image* image, const char* name, ReductionCounts* counts,
                 std::string* why) {
  rearm_memory_reserve();
  MachineState m;
  std::int64_t bound = tighter(s->statement_step_limit, s->settings.limits.steps);
  m.step_limit = bound;
  if (bound > 0 && counts->steps > 0) {  // a further run of the same reduction: what is left
    m.step_limit = bound > counts->steps ? bound - counts->steps : 1;
  }
  write_log_so_far();  // what runs is in the log before it starts
  bool status_line = status_line_wanted();
  if (status_line) std::fflush(stdout);
  std::clock_t start = std::clock();
  Image work = *image;
  Image* result;
  {
    ReductionWatch watch(&m, s->settings.limits.seconds, status_line);
    bool usage_wanted = reduction_usage_wanted();
    ProcessorTime before = usage_wanted ? processor_time() : ProcessorTime{};
    result = normalize(&work, &m, &constrtable, &functtable, &lambdaexptable);
    if (usage_wanted) report_reduction_usage(before);
    watch.stop();
    if (watch.timed_out()) machine_interrupt = 0;  // not left for the next reduction
    if (result == nullptr) {
      give_back_free_memory();
      if (why == nullptr) {
        m.step_limit = bound;  // the bound the report names
        report_stop(s, m, name, watch);
      } else {
        *why = stop_reason(m, watch);
      }
      return false;
    }
  }
  std::clock_t stop = std::clock();
  counts->seconds += static_cast<double>(stop - start) / static_cast<double>(CLOCKS_PER_SEC);
  counts->beta += m.beta;
  counts->steps += m.steps;
  free_nodes(image->nodes);
  *image = work;
  return true;
}

// η-reduces the normal form *image. An η step can give a function by cases its constructor
// (F (lmb: x . succ n x) becomes F (succ n)): the machine then runs again on the result.
bool eta_reduce_normal_form(Session* s, Image* image, const char* name, ReductionCounts* counts,
                            std::string* why) {
  for (;;) {
    std::int64_t steps = eta_reduce(image);
    counts->eta += steps;
    if (steps == 0 || !has_case_redex(image, &functtable, &constrtable, &lambdaexptable)) {
      return true;
    }
    if (!machine_run(s, image, name, counts, why)) return false;
  }
}

// Reduces *image to its normal form, then, with eta, η-reduces it.
bool reduce_to_normal_form(Session* s, Image* image, const char* name, bool eta,
                           ReductionCounts* counts, std::string* why) {
  if (!machine_run(s, image, name, counts, why)) return false;
  return !eta || eta_reduce_normal_form(s, image, name, counts, why);
}

// The line after a result that names the value it encodes, if it encodes one.
void print_encoding(const Settings& settings, const Image* image) {
  if (!settings.encodings) return;
  std::string words = encoding_text(image_root(image), settings.eta);
  if (!words.empty()) channel_printf("encodes: %s\n", words.c_str());
}

// Reduces *image to its normal form in place and prints it with its counts; a term statement
// (no stored name) is followed by the stored definitions of the same normal form. Returns
// false when the reduction stopped short: the image is then as it was (or, after an η step
// the machine went on from, the term it went on from).
bool reduce(Session* s, Image* image, const char* name, bool term) {
  const Settings& settings = s->settings;
  ReductionCounts counts;
  if (!reduce_to_normal_form(s, image, name, settings.eta, &counts, nullptr)) {
    json_stopped(s->json, "");
    return false;
  }
  json_reduced(s->json, *image, counts);
  channel_printf("\n");
  write_exp(image_root(image), &constrtable, &functtable, 0);
  channel_printf("\n");
  print_encoding(settings, image);
  if (term && settings.show_same) print_same_definitions(image, &functtable, settings.eta);
  note_stuck_parts(s, *image, term);
  print_reduction_counts(counts, settings.eta);
  return true;
}

// Evaluates entry k of functtable: reduces its image to normal form, stores and prints it.
void evaluate(Session* s, std::int32_t k) {
  FunctEntry* entry = &entry_at(&functtable, EntryNumber{k});
  reduce(s, &entry->image, entry->name, false);
}

// Evaluates the term statement just read: reduces and prints it, then forgets it and the
// forward references it entered.
void evaluate_term(Session* s, TermStatement* term) {
  reduce(s, &term->image, "the term", true);
  free_image(&term->image);
  truncate_functs(&functtable, term->functs_before);
}

// Opens a definitions file for reading. Only a regular file is read: a directory, a device
// or a FIFO (opened without waiting for a writer) is refused with a message.
std::FILE* open_definitions_file(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    channel_printf_echo("Error:  I can't read from `%s'!\n", path);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    channel_printf_echo("Error: `%s' is not a regular file: not read!\n", path);
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, O_RDONLY);
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    channel_printf_echo("Error:  I can't read from `%s'!\n", path);
    close(fd);
  }
  return file;
}

constexpr const char* kBlanks = " \n\r\t";

// Under a failure that was not the first statement of its text: those before it, joined to
// it by ",", have run and keep their effects; the rest of the text is not read.
constexpr const char* kEarlierStatementsStand = "\t(the statements before it in this text stand)\n";

bool only_blanks(const char* text) { return text[std::strspn(text, kBlanks)] == '\0'; }

// The text without its blanks, for comparing a declaration with its listing.
std::string without_blanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (std::strchr(kBlanks, c) == nullptr) kept += c;
  }
  return kept;
}

// The listing of what a declaration statement declares afresh, when that exists already: an
// algebra ("Name := {" or "Name :# {") or a prototype ("#DEF: name"); "" when there is none.
std::string existing_declaration(const char* text) {
  char name[256];
  int used = 0;
  std::string listing;
  auto list_into = [&](auto list_it) {
    listing = channel_text([&] {
      Listing file(ListingForm::kFile);
      list_it(&file);
    });
  };
  char none[1] = "";
  Parser p;
  init_parser(&p, none);
  if (std::sscanf(text, " #DEF: %255[^ \t\n\r(;:] %n", name, &used) == 1 && used > 0) {
    EntryNumber f = search_funct_name(&functtable, name);
    if (!f.absent() && search_functtype(&functtypetable, f) != kNoPrototype) {
      list_into(
          [&](Listing* file) { list_function_prototype(&p, entry_at(&functtable, f), file); });
    }
  } else if (std::sscanf(text, " %255[^ \t\n\r:;(] :%*1[=#] {%n", name, &used) == 1 && used > 0) {
    EntryNumber a = search_algebra_name(&algebratable, name);
    if (!a.absent()) list_into([&](Listing* file) { list_one_alg(&p, a.index(), file); });
  }
  release_parser(&p);
  return listing;
}

// Whether a statement of a definitions file declares again, as it is, an algebra or a
// prototype that exists: reading a file a second time ("@reload") then passes over it, as a
// declaration cannot be replaced.
bool repeats_a_declaration(const Session& s, const char* text) {
  if (s.mode != Mode::kEnvironment) return false;
  std::string listing = existing_declaration(text);
  if (listing.empty()) return false;
  std::string_view statement = text;
  statement = statement.substr(0, statement.find(';') + 1);
  std::string listed = without_blanks(listing);
  std::string mode_line = "@env;";
  if (listed.rfind(mode_line, 0) == 0) listed.erase(0, mode_line.size());
  return listed == without_blanks(statement);
}

// Notes a file read at the outermost level for "@reload", once, as it was named.
void remember_session_file(Session* s, const char* path) {
  for (const std::string& known : s->files_read) {
    if (known == path) return;
  }
  s->files_read.emplace_back(path);
}

// Says how a definitions file ended, when it did not end after a whole statement: a read
// that failed (the rest of the file is unknown), a string literal never closed, or a last
// statement without its ";".
void report_file_end(Session* s, StatementReader& reader, const char* path) {
  if (session_end_requested != 0) return;  // a signal ends the session
  if (reader.read_error() != 0) {
    ++s->failed_statements;
    report_failure(s, "Error: reading `%s' failed (%s)!\n", path,
                   std::strerror(reader.read_error()));
  } else if (reader.open_string_line() != 0) {
    channel_printf_echo("Error: the string that starts in `%s', line %ld, is not closed!\n", path,
                        static_cast<long>(reader.open_string_line()));
  } else if (!only_blanks(reader.text())) {
    channel_printf_echo("Error: extra symbols at the end of `%s'!\n", path);
  }
}

}  // namespace

void report_failure(const Session* session, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  channel_write_echo(text.data(), text.size());  // it may show the statement's text
  if (session->settings.errors_to_stderr) {
    std::fflush(stdout);
    std::size_t blank_lines = std::strspn(text.c_str(), "\n");
    write_for_terminal(stderr, text.c_str() + blank_lines, text.size() - blank_lines);
  }
}

bool reduce_within_limits(Session* session, Image* image, bool eta, ReductionCounts* counts,
                          std::string* why) {
  return reduce_to_normal_form(session, image, "the term", eta, counts, why);
}

bool eta_within_limits(Session* session, Image* image, ReductionCounts* counts, std::string* why) {
  return eta_reduce_normal_form(session, image, "the term", counts, why);
}

void print_reduction_counts(const ReductionCounts& counts, bool eta) {
  auto beta = static_cast<long long>(counts.beta);
  auto steps = static_cast<long long>(counts.steps);
  if (eta) {
    channel_printf("\n%lld beta, %lld eta and %lld steps in %.2f secs\n\n", beta,
                   static_cast<long long>(counts.eta), steps, counts.seconds);
  } else {
    channel_printf("\n%lld beta and %lld steps in %.2f secs\n\n", beta, steps, counts.seconds);
  }
}

StatementOutcome run_statement(Session* session, char* text, std::int64_t step_limit) {
  std::int64_t outer_limit = session->statement_step_limit;
  session->statement_step_limit = step_limit;
  json_statement_begins(session->json, session->checks, text);
  StatementResult result = dispatch_statements(session, text);
  const TermCommandKind command = result.command.kind;
  bool failed = result.outcome == StatementOutcome::kFailed;
  if (failed) {
    ++session->failed_statements;
    report_failure(session, "%s <- generation error!\n", text + result.failed_at);
    report_failure(session, "\t(%s)\n", result.reason.c_str());
    if (result.failed_at > 0) report_failure(session, "%s", kEarlierStatementsStand);
  } else if (result.outcome == StatementOutcome::kTerm) {
    evaluate_term(session, &result.term);
  } else if (result.outcome == StatementOutcome::kTermCommand) {
    evaluate_term_command(session, &result.command);
  } else if (result.outcome == StatementOutcome::kEvaluate) {
    evaluate(session, result.entry);
  } else if (result.outcome == StatementOutcome::kUnknownName &&
             session->settings.errors_to_stderr) {
    ++session->failed_statements;
  }
  session->statement_step_limit = outer_limit;
  json_statement_ends(session->json, session->checks, result.outcome, result.entry, command);
  return result.outcome;
}

StatementResult run_file_statement(Session* session, char* text) {
  json_statement_begins(session->json, session->checks, text);
  StatementResult result = dispatch_statements(session, text);
  const TermCommandKind command = result.command.kind;
  if (result.outcome == StatementOutcome::kFailed) {
    ++session->failed_statements;
    report_failure(session, "%s <- generation error!\n", text + result.failed_at);
  }
  if (result.outcome == StatementOutcome::kTerm) evaluate_term(session, &result.term);
  if (result.outcome == StatementOutcome::kTermCommand) {
    evaluate_term_command(session, &result.command);
  }
  json_statement_ends(session->json, session->checks, result.outcome, result.entry, command);
  return result;
}

bool run_text_statements(Session* session, const char* text) {
  if (only_blanks(text)) return true;
  std::FILE* in = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
  if (in == nullptr) {
    ++session->failed_statements;
    report_failure(session, "Error: the statements of -e cannot be read!\n");
    return true;
  }
  bool quit = false;
  StatementReader reader(Input{in, false});
  while (!quit) {
    ReadResult read = reader.read();
    if (read == ReadResult::kInterrupted) break;
    char* statement = reader.text();
    if (read == ReadResult::kTooLong) {
      ++session->failed_statements;
      report_failure(session, "Error: statement too long for the memory left in -e: skipped!\n");
      continue;
    }
    if (read == ReadResult::kEnd) {
      if (!only_blanks(statement)) {
        ++session->failed_statements;
        report_failure(session, "%s <- generation error!\n\t(no \";\" at the end of -e)\n",
                       statement);
      }
      break;
    }
    if (channel_log != nullptr) {  // the log reads as if the statement was typed
      std::size_t length = std::strlen(statement);
      bool line_ended = length > 0 && statement[length - 1] == '\n';
      std::fprintf(channel_log, "%s%s%s", prompt_of(session->mode), statement,
                   line_ended ? "" : "\n");
    }
    quit = run_statement(session, statement, 0) == StatementOutcome::kQuit;
  }
  std::fclose(in);
  return !quit;
}

void reset_to_prelude() { init(); }

bool read_file_defs(Session* session, const char* path) {
  std::vector<std::string>& files_being_read = session->files_being_read;
  std::error_code error;
  std::string canonical = std::filesystem::weakly_canonical(path, error).string();
  if (error) canonical = path;
  for (const std::string& open : files_being_read) {
    if (open == canonical) {
      channel_printf_echo("Error: `%s' is already being read: not read again!\n", path);
      return false;
    }
  }
  if (files_being_read.size() >= kMaxNestedFiles) {
    channel_printf_echo("Error: too many nested definitions files reading `%s'!\n", path);
    return false;
  }
  std::FILE* file = open_definitions_file(path);
  if (file == nullptr) return false;
  const bool outermost = files_being_read.empty();
  if (outermost) remember_session_file(session, path);
  const Mode mode_before = session->mode;
  bool read_whole = true;  // false: the reading stopped short, the mode goes back
  // While the file is read its definitions keep their notes on names not yet defined, which it
  // may define further on: one note at its end.
  files_being_read.push_back(canonical);
  StatementReader reader(Input{file, false});
  const std::int32_t names_before = functtable.count;
  for (;;) {
    ReadResult read = reader.read();
    if (read == ReadResult::kEnd) {
      report_file_end(session, reader, path);
      break;
    }
    if (read == ReadResult::kInterrupted) {
      read_whole = false;
      if (files_being_read.size() == 1) {
        channel_printf_echo(
            "\nReading of `%s' interrupted: the definitions read so far are kept.\n", path);
      }
      break;
    }
    if (read == ReadResult::kTooLong) {
      channel_printf_echo(
          "Error: statement too long for the memory left in `%s', line %ld: skipped!\n", path,
          static_cast<long>(reader.first_line()));
      continue;
    }
    char* text = reader.text();
    text += std::strspn(text, kBlanks);  // the statement as the console shows it
    if (repeats_a_declaration(*session, text)) continue;
    StatementPlace outer_place = session->place;
    session->place = StatementPlace{path, reader.first_line()};
    StatementResult result = run_file_statement(session, text);
    session->place = outer_place;
    if (result.outcome == StatementOutcome::kFailed) {
      std::size_t failed_at = result.failed_at;
      std::int64_t line = reader.first_line() + std::count(text, text + failed_at, '\n');
      channel_printf_echo("\t(%s reading `%s', line %ld)\n", result.reason.c_str(), path,
                          static_cast<long>(line));
      if (failed_at > 0) channel_printf("%s", kEarlierStatementsStand);
    }
  }
  if (!read_whole || session_end_requested != 0) session->mode = mode_before;
  if (outermost) note_undefined_since(names_before, path);
  files_being_read.pop_back();
  if (outermost) session->file_answers = FileAnswers{};  // empty whenever no file is read

  std::fclose(file);
  return true;
}

}  // namespace mivo
