/*
 * Collects new contents in a hidden file beside the target and renames it into place on commit.
 * open_replacement supplies the stream, the caller writes to it, and commit_replacement finishes
 * the job. Failures on either side go through fail, which closes the stream and leaves the struct
 * without a temporary name.
 */
#include "output/replacement_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace mivo {

namespace {

// The permissions a new file gets: 0666 less the process's umask.
mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is put back at once. A umask of 022 gives mode
  // 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool fail(ReplacementFile* file, int error) {
  // The first error wins: a commit after a failed open reports the open's error, not EBADF.
  if (file->error == 0) file->error = error;
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) unlink(file->temporary.c_str());
  file->temporary.clear();
  return false;
}

}  // namespace

bool open_replacement(const char* target, ReplacementFile* file) {
  *file = ReplacementFile{};
  file->target = target;
  struct stat info {};
  mode_t mode = new_file_mode();
  if (stat(target, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return fail(file, EINVAL);
    mode = info.st_mode & 07777;
    char resolved[PATH_MAX];
    // Renaming onto a symbolic link would replace the link itself, so the file it leads to becomes
    // the target.
    if (realpath(target, resolved) != nullptr) file->target = resolved;
  }
  std::string::size_type slash = file->target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : file->target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? file->target : file->target.substr(slash + 1);
  // For "out/list.l" this gives "out/.list.l.XXXXXX". Staying in the same directory keeps the
  // rename within one file system.
  std::string temporary = dir + "." + base + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(file, errno);
  file->temporary = temporary;
  // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly.
  if (fchmod(fd, mode) != 0 || (file->stream = fdopen(fd, "w")) == nullptr) {
    // Saved first because close may change errno.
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
  // Cleared before the check so that fail does not close the stream a second time.
  file->stream = nullptr;
  if (closed != 0) return fail(file, errno);
  if (rename(file->temporary.c_str(), file->target.c_str()) != 0) return fail(file, errno);
  file->temporary.clear();
  return true;
}

}  // namespace mivo
