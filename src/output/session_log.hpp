#pragma once
// The session log: everything the output channel prints goes, through `channel_log`, into a memory
// buffer that reaches the log file in one write per statement (the file opened for appending,
// so that two sessions in one directory interleave whole statements). A write that fails is
// reported once on standard error and the session goes on without a log: `channel_log` then stays
// set, its text discarded, so that nothing else the session prints changes. The part of the
// statement that did reach the file is cut off again, so the log ends with a whole statement.

#include <sys/types.h>

namespace mivo {

// Opens `name` for appending and points `channel_log` at the log. A file that cannot be opened
// (the message gives the reason), a symbolic link, or a file that is not a regular file (a
// FIFO, a device: opened without blocking to find out), is refused with a message on
// standard error, and `channel_log` stays null.
bool open_log(const char* name);

// Writes what was printed since the last call to the log file: a statement is complete.
void flush_log();

// Writes what was printed so far of a statement that goes on (before its reduction starts,
// so that a crash or a kill shows what was running); a later failure cuts it off again.
void write_log_so_far();

// Flushes and closes the log; `channel_log` becomes null.
void close_log();

// Whether the file with this device and inode number is the open log.
bool is_log_file(dev_t device, ino_t inode);

}  // namespace mivo
