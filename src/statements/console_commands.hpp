#pragma once
// The commands that tune the console rather than the definitions: "@help" (the commands
// explained), "@limit" (bounds on every reduction) and "@same" (whether a term's result is
// matched against the stored definitions). The settings live here; the top level reads them.
// Their handlers are rows of the command table (statements/commands.hpp).

#include <cstdint>

namespace mivo {

// Bounds on every reduction; 0 is no bound. Set by "@limit" and the command line.
struct ReductionLimits {
  std::int64_t steps = 0;  // machine steps
  double seconds = 0;      // wall-clock seconds
};
extern ReductionLimits reduction_limits;

// A whole text as a count of steps or as seconds, both at least 0; false (nothing stored)
// for anything else. "@limit" and the command line read their bounds so.
bool read_step_bound(const char* text, std::int64_t* steps);
bool read_time_bound(const char* text, double* seconds);

// Whether the result of a term statement is followed by the names of the stored definitions
// with the same normal form ("= four"). On at the start.
extern bool show_same;

}  // namespace mivo
