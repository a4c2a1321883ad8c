#pragma once
// A file written in full or not at all: the text goes to a temporary file in the target's
// directory, and only once every write succeeded and the data is on disk does it take the
// target's name (a rename, so a reader sees the old file or the new one, never a part).
// On any failure the target is untouched and the temporary file removed. A temporary file is
// named after its target and locked while it is written: one that a killed run left is
// removed by the next replacement of the same target.

#include <cstdio>
#include <string>

namespace mivo {

struct ReplacementFile {
  std::FILE* stream = nullptr;  // where the new contents are written
  std::string target;           // the file replaced (a symbolic link's target)
  std::string temporary;
  int lock = -1;                  // holds the temporary file's lock until the rename
  int error = 0;                  // errno of the first failure
  const char* refusal = nullptr;  // why the target was refused, where errno does not say it
};

// Creates the temporary file for target. False (error set) when it cannot be created, or
// when the target is refused (refusal set): it exists and is not a regular file, it is
// write-protected, or it is a symbolic link to nothing.
bool open_replacement(const char* target, ReplacementFile* file);

// Flushes, syncs and closes the temporary file and renames it over the target. False (error
// set, temporary file removed) if any step, or any earlier write, failed.
bool commit_replacement(ReplacementFile* file);

}  // namespace mivo
