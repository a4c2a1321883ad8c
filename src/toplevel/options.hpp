#pragma once
// The command line: options and the definitions files to read.

#include <cstdint>
#include <vector>

namespace mivo {

// Handles --help and --version; returns -1 to go on, or the exit code. --max-memory sets
// *max_memory (left alone without it). The other arguments (all of them after "--") are the
// definitions files, in order.
int parse_options(int argc, char** argv, std::vector<const char*>* files,
                  std::uint64_t* max_memory);

}  // namespace mivo
