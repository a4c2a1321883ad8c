#include "output/session_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/channel.hpp"

namespace mivo {

namespace {

// A statement that prints more than this is written out in pieces of this size.
constexpr std::size_t kMaxHeld = std::size_t{1} << 20;

struct SessionLog {
  int fd = -1;            // the log file; -1 when none is open or a write failed
  const char* name = "";  // for the message
  dev_t device = 0;
  ino_t inode = 0;
  char* held = nullptr;  // text printed since the last write
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Where the statement being written began in the file and where its last piece ended; -1
  // while none of it is written, or once another session's text came between its pieces.
  off_t statement_start = -1;
  off_t statement_end = -1;
  bool statement_whole = true;  // its pieces so far lie one after the other
};

SessionLog session_log;

// Takes the part of the statement already written back out of the file, so that the log
// ends with the last whole statement. Only when nothing of another session's came between
// or after its pieces: their text is never cut.
void cut_back_statement() {
  if (session_log.statement_start < 0 || !session_log.statement_whole) return;
  struct stat info {};
  if (fstat(session_log.fd, &info) != 0 || info.st_size != session_log.statement_end) return;
  // A file that refuses this too keeps the piece: there is nothing better to do with it.
  int refused = ftruncate(session_log.fd, session_log.statement_start);
  (void)refused;
}

// Gives up the log after a failed write: one message, then the text is discarded.
void fail_log(int error) {
  std::fprintf(stderr, "Error: writing to `%s' failed (%s): the session goes on without a log!\n",
               session_log.name, std::strerror(error));
  cut_back_statement();
  close(session_log.fd);
  session_log.fd = -1;
}

// Notes where a piece of n bytes just written went: appended, it ends at the file offset.
void note_piece(ssize_t n) {
  off_t end = lseek(session_log.fd, 0, SEEK_CUR);
  off_t start = end - n;
  if (end < 0) {
    session_log.statement_whole = false;
  } else if (session_log.statement_start < 0) {
    session_log.statement_start = start;
  } else if (start != session_log.statement_end) {
    session_log.statement_whole = false;
  }
  session_log.statement_end = end;
}

void write_out(const char* text, std::size_t len) {
  while (len > 0 && session_log.fd >= 0) {
    ssize_t n = write(session_log.fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail_log(n < 0 ? errno : ENOSPC);
      return;
    }
    note_piece(n);
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void write_held() {
  write_out(session_log.held, session_log.size);
  session_log.size = 0;
}

// Keeps len more bytes for the next write; false when memory is exhausted.
bool hold(const char* text, std::size_t len) {
  std::size_t need = session_log.size + len;
  if (need > session_log.capacity) {
    std::size_t capacity = need < 4096 ? 4096 : need * 2;
    void* grown = std::realloc(session_log.held, capacity);
    if (grown == nullptr) return false;
    session_log.held = static_cast<char*>(grown);
    session_log.capacity = capacity;
  }
  std::memcpy(session_log.held + session_log.size, text, len);
  session_log.size = need;
  return true;
}

// The write function of the `channel_log` stream.
ssize_t log_stream_write(void*, const char* text, std::size_t len) {
  if (session_log.fd < 0) return static_cast<ssize_t>(len);
  if (!hold(text, len)) {
    write_held();
    write_out(text, len);
  } else if (session_log.size >= kMaxHeld) {
    write_held();
  }
  return static_cast<ssize_t>(len);
}

}  // namespace

bool open_log(const char* name) {
  // Not through a symbolic link: one planted in a shared directory would take every
  // session's log wherever it points.
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP) {
    std::fprintf(stderr, "Error: `%s' is a symbolic link: no log is written!\n", name);
    return false;
  }
  if (fd < 0) {
    std::fprintf(stderr, "Error: I can't write to `%s' (%s)!\n", name, std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "Error: `%s' is not a regular file: no log is written!\n", name);
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  cookie_io_functions_t io{nullptr, log_stream_write, nullptr, nullptr};
  std::FILE* stream = fopencookie(nullptr, "w", io);
  if (stream == nullptr) {
    std::fprintf(stderr, "Error: I can't write to `%s' (%s)!\n", name, std::strerror(errno));
    close(fd);
    return false;
  }
  session_log = SessionLog{};
  session_log.fd = fd;
  session_log.name = name;
  session_log.device = info.st_dev;
  session_log.inode = info.st_ino;
  channel_log = stream;
  return true;
}

void write_log_so_far() {
  if (channel_log == nullptr) return;
  std::fflush(channel_log);
  write_held();
}

void flush_log() {
  write_log_so_far();
  session_log.statement_start = -1;  // a whole statement: a later failure leaves it
  session_log.statement_end = -1;
  session_log.statement_whole = true;
}

void close_log() {
  flush_log();
  if (channel_log != nullptr) std::fclose(channel_log);
  channel_log = nullptr;
  if (session_log.fd >= 0) close(session_log.fd);
  std::free(session_log.held);
  session_log = SessionLog{};
}

bool is_log_file(dev_t device, ino_t inode) {
  return session_log.fd >= 0 && session_log.device == device && session_log.inode == inode;
}

}  // namespace mivo
