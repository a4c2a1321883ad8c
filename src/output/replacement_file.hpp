#pragma once
// A file written in full or not at all: the text goes to a temporary file in the target's
// directory, and only once every write succeeded and the data is on disk does it take the
// target's name (a rename, so a reader sees the old file or the new one, never a part).
// On any failure the target is untouched and the temporary file removed.

#include <cstdio>
#include <string>

namespace mivo {

struct ReplacementFile {
  std::FILE* stream = nullptr;  // where the new contents are written
  std::string target;           // the file replaced (a symbolic link's target)
  std::string temporary;
  int error = 0;  // errno of the first failure
};

// Creates the temporary file for target. False (error set) when it cannot be created, or
// when target exists and is not a regular file.
bool open_replacement(const char* target, ReplacementFile* file);

// Flushes, syncs and closes the temporary file and renames it over the target. False (error
// set, temporary file removed) if any step, or any earlier write, failed.
bool commit_replacement(ReplacementFile* file);

}  // namespace mivo
