#include "output/replacement_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mivo {

namespace {

// A temporary file is "." + the target's name (cut to fit) + kTemporaryMark + six characters
// of mkostemp's, so that the next replacement of the same target recognises what a killed
// run left.
constexpr const char* kTemporaryMark = ".mivo-";
constexpr std::size_t kRandomPart = 6;  // mkostemp's "XXXXXX"

// The permissions a new file gets: 0666 less the process's umask.
mode_t new_file_mode() {
#ifdef __EMSCRIPTEN__
  return 0644;  // the module's umask starts at 0777: its files would be written mode 0
#else
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
#endif
}

bool fail(ReplacementFile* file, int error, const char* refusal = nullptr) {
  if (file->error == 0) {
    file->error = error;
    file->refusal = refusal;
  }
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) unlink(file->temporary.c_str());
  file->temporary.clear();
  if (file->lock >= 0) close(file->lock);
  file->lock = -1;
  return false;
}

// Whether the user may replace an existing target: a file they could not write themselves
// (its permissions, or a write-protected file even for the superuser) is left alone.
bool may_replace(const char* target, const struct stat& info) {
  return (info.st_mode & 0222) != 0 && access(target, W_OK) == 0;
}

// The start of the temporary names for a target called base: as long as a name may be.
std::string temporary_prefix(const std::string& base) {
  std::size_t room = NAME_MAX - 1 - std::strlen(kTemporaryMark) - kRandomPart;
  return "." + base.substr(0, room) + kTemporaryMark;
}

// Removes the temporary files of this target that a killed run left in dir: each one that
// is ours and that no live writer holds locked (a writer keeps its lock until the rename).
void remove_leftovers(const std::string& dir, const std::string& prefix) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  int dir_fd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strlen(name) != prefix.size() + kRandomPart) continue;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    bool leftover = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                    flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (leftover) unlinkat(dir_fd, name, 0);
    close(fd);
  }
  closedir(listing);
}

// Creates and locks a fresh temporary file; -1 (errno set) when it cannot. A file that
// another run's clean-up took between its creation and the lock is given up for a new one.
int create_temporary(std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string pattern = *name;
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      *name = pattern;
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Puts the rename on disk as well as the data.
void sync_directory(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // a file system that cannot sync a directory has already done what it can
  close(fd);
}

std::string directory_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool open_replacement(const char* target, ReplacementFile* file) {
  *file = ReplacementFile{};
  file->target = target;
  struct stat info {};
  mode_t mode = new_file_mode();
  if (stat(target, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return fail(file, EINVAL, "not a regular file");
    if (!may_replace(target, info)) return fail(file, EACCES, "the file is write-protected");
    mode = info.st_mode & 07777;
    char resolved[PATH_MAX];
    if (realpath(target, resolved) != nullptr) file->target = resolved;
  } else if (lstat(target, &info) == 0 && S_ISLNK(info.st_mode)) {
    return fail(file, ENOENT, "a symbolic link to a file that does not exist");
  }
  std::string dir = directory_of(file->target);
  std::string prefix = temporary_prefix(file->target.substr(dir.size()));
  remove_leftovers(dir, prefix);
  std::string temporary = dir + prefix + "XXXXXX";
  int fd = create_temporary(&temporary);
  if (fd < 0) return fail(file, errno);
  file->temporary = temporary;
  file->lock = dup(fd);  // the lock stays with it once the stream is closed
  if (file->lock < 0 || fchmod(fd, mode) != 0 || (file->stream = fdopen(fd, "w")) == nullptr) {
    int error = errno;
    close(fd);
    return fail(file, error);
  }
  return true;
}

bool commit_replacement(ReplacementFile* file) {
  if (file->stream == nullptr) return fail(file, EBADF);
  if (std::ferror(file->stream) != 0) return fail(file, errno != 0 ? errno : EIO);
  if (std::fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) return fail(file, errno);
  int closed = std::fclose(file->stream);
  file->stream = nullptr;
  if (closed != 0) return fail(file, errno);
  if (rename(file->temporary.c_str(), file->target.c_str()) != 0) return fail(file, errno);
  file->temporary.clear();
  close(file->lock);  // only now: until the rename the file is a live one, not a leftover
  file->lock = -1;
  sync_directory(directory_of(file->target));
  return true;
}

}  // namespace mivo
