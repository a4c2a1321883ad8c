#pragma once
// "mivo --check FILE...": each file is checked in a fresh session of its own (a child
// process, so that files are independent and run on all processors), its output kept apart
// and printed in the order the files were given, each followed by its summary line, then
// one line for all. The exit status: 0 when everything held, 1 when a statement failed or a
// claim did not hold, 3 when nothing else went wrong but a limit stopped a reduction.

#include "statements/session_state.hpp"
#include "toplevel/options.hpp"

namespace mivo {

inline constexpr int kCheckFailed = 1;
inline constexpr int kCheckStoppedByLimit = 3;

// Checks options.files, options.jobs at a time, each in a session with these settings; returns
// the exit status.
int run_check_mode(const Options& options, const Settings& settings);

// The exit status of one checked session from its counts (after its file was read).
int check_status(const Session& session, bool file_read);

}  // namespace mivo
