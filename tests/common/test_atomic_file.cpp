// Whole-file replacement (the settings and OSD files): the new bytes and
// mode or, when a step fails, the old file as it was; no temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomicfile.h"
#include "tests/support/facility.h"
#include "tests/support/test_support.h"

using dvrtest::FileExists;
using dvrtest::ReadFile;
using dvrtest::TempDir;
using dvrtest::WriteFile;

namespace {

bool Replace(const std::string& path, const std::string& data, mode_t mode = 0600) {
  return atomicfile::Replace(path, data.data(), data.size(), mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The exit status of fn run in a child process, or -1 when it did not exit.
template <class F>
int InChild(F fn) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    const int rc = fn();
    std::fflush(nullptr);
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AtomicFile, TheFolderSyncedIsTheFilesOwn) {
  const struct {
    const char* path;
    const char* folder;
  } kCases[] = {
      {"/mnt/config/vezuvoz", "/mnt/config"},
      {"/vezuvoz", "/"},  // directly under the root
      {"//vezuvoz", "/"},
      {"config/vezuvoz", "config"},
      {"vezuvoz", "."},
  };
  for (const auto& c : kCases) EXPECT_EQ(atomicfile::FolderOf(c.path), c.folder) << c.path;
}

TEST(AtomicFile, TheFileHoldsExactlyTheNewBytesWithTheModeAskedFor) {
  TempDir dir;
  const std::string path = dir / "vezuvoz";
  ASSERT_TRUE(WriteFile(path, std::string(1000, 'o')));
  // A temporary file a power cut left, readable by everyone.
  ASSERT_TRUE(WriteFile(path + ".tmp", "left over"));
  ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0666), 0);
  const mode_t umask = ::umask(077);
  EXPECT_TRUE(Replace(path, "new", 0644));
  ::umask(umask);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_FALSE(FileExists(path + ".tmp"));

  EXPECT_TRUE(Replace(path, "", 0600));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(ModeOf(path), 0600u);

  // A name without a folder lies in the working folder.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(Replace("OsdXml", "<OsdXml/>"));
  std::filesystem::current_path(here);
  EXPECT_EQ(ReadFile(dir / "OsdXml"), "<OsdXml/>");
  EXPECT_FALSE(FileExists(dir / "OsdXml.tmp"));
}

// Between the temporary file's sync and the rename (where a power cut keeps
// the old file): the new bytes are whole in the temporary file beside it.
TEST(AtomicFile, BeforeTheRenameTheOldFileStandsAndTheNewOneIsWholeBesideIt) {
  TempDir dir;
  const std::string path = dir / "vezuvoz";
  ASSERT_TRUE(WriteFile(path, "old"));
  const std::string data(5000, 'n');
  std::string atRename, besideAtRename;
  mode_t modeAtRename = 0;
  EXPECT_TRUE(atomicfile::Replace(path, data.data(), data.size(), 0600, [&] {
    atRename = ReadFile(path);
    besideAtRename = ReadFile(path + ".tmp");
    modeAtRename = ModeOf(path + ".tmp");
  }));
  EXPECT_EQ(atRename, "old");
  EXPECT_EQ(besideAtRename, data);
  EXPECT_EQ(modeAtRename, 0600u);
  EXPECT_EQ(ReadFile(path), data);
}

TEST(AtomicFile, AReplaceThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "vezuvoz";
  const std::string big(1 << 20, 'b');
  ASSERT_TRUE(WriteFile(path, "old"));

  // The temporary file cannot be made: a folder stands in its place.
  ASSERT_TRUE(std::filesystem::create_directory(path + ".tmp"));
  EXPECT_FALSE(Replace(path, "new"));
  EXPECT_EQ(ReadFile(path), "old");
  std::filesystem::remove(path + ".tmp");

  // The write stops part of the way (the file size limit: EFBIG).
  EXPECT_EQ(InChild([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              struct rlimit limit = {4096, 4096};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              return Replace(path, big) ? 0 : 1;
            }),
            1);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_FALSE(FileExists(path + ".tmp"));

  // A folder cannot be replaced by a file: the rename fails.
  const std::string folder = dir / "folder";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(WriteFile(folder + "/inside", "x"));
  EXPECT_FALSE(Replace(folder, "new"));
  EXPECT_EQ(ReadFile(folder + "/inside"), "x");
  EXPECT_FALSE(FileExists(folder + ".tmp"));

  // A folder that is not there.
  EXPECT_FALSE(Replace(dir / "missing/vezuvoz", "new"));
}

// A file directly under the root: the folder synced after the rename is
// "/", not the working folder. The process runs with the board's root as
// its root and its working folder outside it, in /proc, where a sync fails.
TEST(AtomicFile, AFileDirectlyUnderTheRootSyncsTheRoot) {
  DVR_REQUIRE_FACILITY(::geteuid() == 0, "root (chroot)");
  TempDir board;
  TempDir logs;
  const std::string log = logs / "out";
  EXPECT_EQ(InChild([&] {
              int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 2;
              if (::chdir("/proc") != 0 || ::chroot(board.path().c_str()) != 0) return 3;
              return Replace("/vezuvoz", "new") ? 0 : 1;
            }),
            0)
      << ReadFile(log);
  EXPECT_EQ(ReadFile(board / "vezuvoz"), "new");
  EXPECT_FALSE(FileExists(board / "vezuvoz.tmp"));
  EXPECT_EQ(ReadFile(log), "") << "a failed step was logged";
}

}  // namespace
