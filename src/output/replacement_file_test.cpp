/*
 * Exercises the open, write and commit sequence against real files in a fresh directory for each
 * test. The cases cover a successful replacement through a link, targets that are refused at open,
 * and a write that fails midway. Besides the contents, the tests count directory entries, which
 * shows whether a temporary file was left behind.
 */
#include "output/replacement_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mivo {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
