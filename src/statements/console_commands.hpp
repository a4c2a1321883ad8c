#pragma once
// The commands that tune the console rather than the definitions: "@help" (the commands
// explained), "@limit" (bounds on every reduction) and "@same" (whether a term's result is
// matched against the stored definitions). The settings they change are the Session's.
// Their handlers are rows of the command table (statements/commands.hpp).

#include <cstdint>

#include "statements/session_state.hpp"

namespace mivo {

// The longest time bound, in seconds (about 31 years): its deadline stays far inside the
// range of the clock's 64-bit count of nanoseconds, which a bound of 10^10 s passes.
inline constexpr double kMaxTimeBound = 1e9;

// A whole text as a count of steps, at least 0; false (nothing stored) for anything else.
// "@limit" and the command line read their step bounds so.
bool read_step_bound(const char* text, std::int64_t* steps);

// A whole text as seconds, from 0 to kMaxTimeBound: read and stored, or not a number of
// seconds, or a number beyond the longest bound (nothing stored in either case).
enum class TimeBoundReading { kRead, kMalformed, kTooLong };
TimeBoundReading read_time_bound(const char* text, double* seconds);

}  // namespace mivo
