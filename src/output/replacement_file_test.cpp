#include "output/replacement_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/test_support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Each test starts with a directory holding only list.l, with known contents and mode 0640, a mode
// unlike the usual default for new files, so that a lost mode shows up.
class ReplacementFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mivo_replace_XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "list.l") << "old contents\n";
    chmod((dir_ / "list.l").c_str(), 0640);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(ReplacementFileTest, ReplacesTheTargetThroughALinkAndKeepsItsMode) {
  // The link text is relative, so it resolves within the test directory.
  fs::create_symlink("list.l", dir_ / "link.l");
  ReplacementFile file;
  ASSERT_TRUE(open_replacement((dir_ / "link.l").c_str(), &file));
  std::fputs("new contents\n", file.stream);
  EXPECT_EQ(read_file(dir_ / "list.l"), "old contents\n");  // untouched until the commit
  ASSERT_TRUE(commit_replacement(&file));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.l"));
  EXPECT_EQ(read_file(dir_ / "list.l"), "new contents\n");
  EXPECT_EQ(fs::status(dir_ / "list.l").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Just list.l and link.l: the temporary file has become list.l.
  EXPECT_EQ(entries(), 2u);
}

TEST_F(ReplacementFileTest, RefusesWhatIsNotARegularFile) {
  ReplacementFile file;
  for (const char* target : {"/dev/full", "/dev/null"}) {
    EXPECT_FALSE(open_replacement(target, &file)) << target;
    EXPECT_EQ(file.error, EINVAL) << target;
  }
  // A directory exists but is not a regular file; the next target fails because its parent
  // directory does not exist.
  EXPECT_FALSE(open_replacement(dir_.c_str(), &file));
  EXPECT_FALSE(open_replacement((dir_ / "none" / "x.l").c_str(), &file));
  EXPECT_EQ(file.error, ENOENT);
}

// A file the user could not write is not replaced behind its back, whatever the directory
// allows; one they could write is, whatever its other permissions.
TEST_F(ReplacementFileTest, AWriteProtectedFileIsRefused) {
  struct Case {
    mode_t mode;
    bool replaced;
  };
  for (Case c : {Case{0444, false}, Case{0400, false}, Case{0000, false}, Case{0200, true}}) {
    fs::path target = dir_ / "list.l";
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    ReplacementFile file;
    bool opened = open_replacement(target.c_str(), &file);
    EXPECT_EQ(opened, c.replaced) << std::oct << c.mode;
    if (opened) {
      std::fputs("new contents\n", file.stream);
      EXPECT_TRUE(commit_replacement(&file));
    } else {
      EXPECT_EQ(file.error, EACCES);
      EXPECT_STREQ(file.refusal, "the file is write-protected");
    }
    chmod(target.c_str(), 0600);
    EXPECT_EQ(read_file(target), c.replaced ? "new contents\n" : "old contents\n");
    EXPECT_EQ(entries(), 1u) << std::oct << c.mode;
    std::ofstream(target) << "old contents\n";
  }
}

// A symbolic link to nothing is refused: neither replaced by a file nor followed to create
// its target wherever it points.
TEST_F(ReplacementFileTest, ASymbolicLinkToNothingIsRefused) {
  fs::create_symlink("missing.l", dir_ / "link.l");
  ReplacementFile file;
  EXPECT_FALSE(open_replacement((dir_ / "link.l").c_str(), &file));
  EXPECT_STREQ(file.refusal, "a symbolic link to a file that does not exist");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.l"));
  EXPECT_FALSE(fs::exists(dir_ / "missing.l"));
  EXPECT_EQ(entries(), 2u);
}

// Names up to the longest a directory takes work: the temporary name is cut to fit.
TEST_F(ReplacementFileTest, NamesAsLongAsTheSystemAllowsAreWritten) {
  for (std::size_t length : {200u, 250u, 255u}) {
    fs::path target = dir_ / std::string(length, 'n');
    for (const char* contents : {"first\n", "second\n"}) {  // created, then replaced
      ReplacementFile file;
      ASSERT_TRUE(open_replacement(target.c_str(), &file)) << length << std::strerror(file.error);
      std::fputs(contents, file.stream);
      ASSERT_TRUE(commit_replacement(&file)) << length << std::strerror(file.error);
      EXPECT_EQ(read_file(target), contents) << length;
    }
    fs::remove(target);
    EXPECT_EQ(entries(), 1u) << length;
  }
}

// The temporary files a killed run left for a target are removed by the next replacement of
// that target; one still being written (its writer holds the lock), another target's, and
// other files are not.
TEST_F(ReplacementFileTest, LeftoversOfAKilledRunAreRemovedByTheNextReplacement) {
  const char* left = ".list.l.mivo-a1B2c3";
  const char* live = ".list.l.mivo-x9Y8z7";
  const char* kept[] = {live, ".other.l.mivo-a1B2c3", ".list.l.mivo-toolong", "list.l.mivo-a1B2c3"};
  std::ofstream(dir_ / left) << "half a listing";
  for (const char* name : kept) std::ofstream(dir_ / name) << "someone's";
  int writer = open((dir_ / live).c_str(), O_RDONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);  // a live writer of the same target
  ReplacementFile file;
  ASSERT_TRUE(open_replacement((dir_ / "list.l").c_str(), &file));
  std::fputs("new contents\n", file.stream);
  ASSERT_TRUE(commit_replacement(&file));
  close(writer);
  EXPECT_FALSE(fs::exists(dir_ / left));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(read_file(dir_ / "list.l"), "new contents\n");
  EXPECT_EQ(entries(), 5u);
}

// What a writer killed half-way leaves is found by the next replacement, as it names it.
TEST_F(ReplacementFileTest, TheFileOfAKilledWriterIsRemovedByTheNextOne) {
  fs::path target = dir_ / "list.l";
  pid_t writer = fork();
  if (writer == 0) {
    ReplacementFile file;
    if (!open_replacement(target.c_str(), &file)) _exit(1);
    std::fputs("half a listing", file.stream);
    std::fflush(file.stream);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(entries(), 2u);  // the target and the killed writer's temporary file
  ReplacementFile file;
  ASSERT_TRUE(open_replacement(target.c_str(), &file));
  std::fputs("new contents\n", file.stream);
  ASSERT_TRUE(commit_replacement(&file));
  EXPECT_EQ(read_file(target), "new contents\n");
  EXPECT_EQ(entries(), 1u);
}

// A replacement being written is not a leftover to another one of the same target.
TEST_F(ReplacementFileTest, TwoReplacementsOfOneTargetDoNotTakeEachOthersFile) {
  ReplacementFile first;
  ReplacementFile second;
  ASSERT_TRUE(open_replacement((dir_ / "list.l").c_str(), &first));
  ASSERT_TRUE(open_replacement((dir_ / "list.l").c_str(), &second));
  std::fputs("first\n", first.stream);
  std::fputs("second\n", second.stream);
  EXPECT_TRUE(commit_replacement(&first));
  EXPECT_EQ(read_file(dir_ / "list.l"), "first\n");
  EXPECT_TRUE(commit_replacement(&second));
  EXPECT_EQ(read_file(dir_ / "list.l"), "second\n");
  EXPECT_EQ(entries(), 1u);
}

// Writes a listing of 26 KB into target under a file-size limit of 4 KiB: 0 when the commit
// fails with EFBIG.
int replace_past_the_size_limit(const fs::path& target) {
  // The default action of SIGXFSZ ends the process; with it ignored, the write returns EFBIG
  // instead.
  signal(SIGXFSZ, SIG_IGN);
  // The hard limit is lowered too, and an unprivileged process cannot raise it again, so this must
  // run in a process of its own.
  rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  ReplacementFile file;
  if (!open_replacement(target.c_str(), &file)) return 3;
  // 1000 lines of 26 bytes make 26000 bytes, well past 4096. The results of fputs are ignored
  // because the commit has to notice the failure.
  for (int i = 0; i < 1000; ++i) std::fputs("a line of the new listing\n", file.stream);
  return !commit_replacement(&file) && file.error == EFBIG ? 0 : 4;
}

// A write that fails (the file-size limit stands for a full disk) leaves the target as it
// was and no temporary file behind.
TEST_F(ReplacementFileTest, AFailedWriteLeavesTheTargetUntouched) {
  fs::path target = dir_ / "list.l";
  // EXPECT_EXIT runs the statement in a child process, so the limit and the ignored signal do not
  // reach the checks below. Exit code 3 means the open failed, 4 that the commit did not fail as
  // expected.
  EXPECT_EXIT(std::exit(replace_past_the_size_limit(target)), testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(target), "old contents\n");
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace mivo
