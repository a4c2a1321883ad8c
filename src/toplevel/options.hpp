#pragma once
// The command line: options and the definitions files to read. The options are one table
// (options.cpp), each row a spelling, whether it takes a value, and how it sets Options.

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

struct Options {
  bool quiet = false;                   // -q: no banner, no closing block, no mivo.l message
  bool log = true;                      // --no-log clears it: no mivo.log
  bool strict = false;                  // --strict: errors to stderr too, status 1 on failure
  std::int64_t max_steps = 0;           // --max-steps: machine steps a reduction may take
  double timeout = 0;                   // --timeout: seconds a reduction may take
  std::uint64_t max_memory = 0;         // --max-memory: bytes the address space may take (0:
                                        // three quarters of the physical memory)
  bool check = false;                   // --check: each file checked in a session of its own
  bool json = false;                    // --json: JSON Lines in place of the console text
  int jobs = 0;                         // -j: files checked at once (0: one per processor)
  std::vector<const char*> statements;  // -e: statement texts run after the files
  std::vector<const char*> files;       // the definitions files, in order
};

// Reads the command line into *options. Returns nothing to go on, or the exit code to stop
// with: 0 after --help or --version, 2 after a usage error (the message and the usage text
// are then on standard error). The arguments that are not options (all of them after "--")
// are the files.
std::optional<int> parse_options(int argc, char** argv, Options* options);

}  // namespace mivo
