#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <random>

#include "config/SystemConfig.h"
#include "tests/support/test_support.h"

using dvrtest::ReadFile;
using dvrtest::TempDir;
using dvrtest::WriteFile;

namespace {

// The factory defaults, written from the settings table (offset, width, value),
// not from the code.
std::string GoldenDefaults() {
  struct Field {
    int offset, width;
    uint32_t value;
  };
  const Field fields[] = {
      {0x00, 4, 7},  // language: Japanese
      {0x14, 4, 4},  // clip length index: 30 minutes
      {0x18, 4, 1},  // H.265
      {0x1C, 4, 1},  // record from power-up
      {0x20, 4, 1},  // NTSC
      {0x24, 4, 6},  // 1920x1080 at 60 Hz
      {0x68, 4, 2}, {0x6C, 4, 2},  // video quality per camera
      {0x84, 1, 0xFF}, {0x85, 1, 1},  // OSD switches
      {0x88, 4, 1},  // motion clip length index
      {0x94, 4, 5}, {0x98, 4, 6}, {0x9C, 4, 5},  // brightness, chroma, contrast
  };
  std::string bytes(348, '\0');
  for (const Field& f : fields)
    for (int i = 0; i < f.width; ++i) bytes[size_t(f.offset + i)] = char((f.value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Bytes(const SystemConfigData& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }

TEST(Settings, MissingFileGetsExactlyTheDefaultsWithOwnerOnlyMode) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  CSystemConfig cfg(path);
  EXPECT_EQ(ReadFile(path), GoldenDefaults());
  EXPECT_EQ(Bytes(cfg.m_Data), GoldenDefaults());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(cfg.Password(), "");
  EXPECT_EQ(cfg.m_Data.m_LoginEnable, 0);
  EXPECT_FALSE(dvrtest::FileExists(path + ".tmp"));
}

TEST(Settings, WrongSizedFilesAreReplacedAndAGoodOneIsKeptAsItIs) {
  struct Case {
    size_t size;
    bool kept;
  };
  for (Case c : {Case{0, false}, Case{347, false}, Case{349, false}, Case{348, true}}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    std::string content(c.size, '\0');
    if (c.size >= 4) content[0] = 9;  // a language no window knows
    if (c.size > 0x13C + 3) std::memcpy(&content[0x13C], "ABC", 3);
    WriteFile(path, content);
    CSystemConfig cfg(path);
    if (c.kept) {
      EXPECT_EQ(cfg.m_Data.m_Language, 9) << c.size;
      EXPECT_EQ(ReadFile(path), content) << c.size;
    } else {
      EXPECT_EQ(ReadFile(path), GoldenDefaults()) << c.size;
      EXPECT_EQ(cfg.m_Data.m_Language, 7) << c.size;
    }
  }
}

TEST(Settings, AnExistingFileIsOwnerOnlyAfterStartUpWhateverItsMode) {
  for (mode_t mode : {mode_t(0644), mode_t(0666), mode_t(0604), mode_t(0400), mode_t(0700), mode_t(0600)}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    std::string content = GoldenDefaults();
    std::memcpy(&content[0x79], "secret", 6);
    WriteFile(path, content);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    CSystemConfig cfg(path);
    EXPECT_EQ(cfg.Password(), "secret") << std::oct << mode;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), content) << std::oct << mode;
  }
}

TEST(Settings, AFifoInPlaceOfTheFileGivesDefaultsWithoutBlocking) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  std::atomic<bool> done{false};
  std::string bytes;
  testing::internal::CaptureStdout();
  std::thread start([&] {
    CSystemConfig cfg(path);
    bytes = Bytes(cfg.m_Data);
    done = true;
  });
  for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool blocked = !done;
  if (blocked) {  // let the blocked open go on, so that the test ends
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  start.join();
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(blocked) << "start-up waits for a writer of the FIFO";
  EXPECT_EQ(bytes, GoldenDefaults());
  // Replaced like a damaged file, with one line saying so.
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path), GoldenDefaults());
  size_t at = log.find("is not a regular file");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("is not a regular file", at + 1), std::string::npos) << log;
}

TEST(Settings, SaveConfigBoundsAndOnlyItsOwnBytes) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  CSystemConfig cfg(path);
  const std::string before = ReadFile(path);
  char* base = reinterpret_cast<char*>(&cfg.m_Data);

  CfgSet(cfg.m_Data.m_PreviewMode, int32_t(0x01020304));
  ASSERT_TRUE(cfg.SaveConfig(&cfg.m_Data.m_PreviewMode, 4));
  std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), 348u);
  for (size_t i = 0; i < 348; ++i) {
    if (i >= 0x28 && i < 0x2C) continue;
    ASSERT_EQ(after[i], before[i]) << "offset " << i;
  }
  EXPECT_EQ(after.substr(0x28, 4), std::string("\x04\x03\x02\x01", 4));

  struct Case {
    int offset, len;
    bool accepted;
  };
  const Case cases[] = {{0x13C, 32, true}, {344, 4, true},  {348, 0, true},  {345, 4, false},
                        {0, 349, false},   {0, -1, false},  {-1, 1, false},  {10, 0, true}};
  for (const Case& c : cases) {
    const std::string was = ReadFile(path);
    base[0x13C] = 'Z';
    EXPECT_EQ(cfg.SaveConfig(base + c.offset, c.len), c.accepted) << c.offset << "+" << c.len;
    if (!c.accepted) {
      EXPECT_EQ(ReadFile(path), was) << c.offset << "+" << c.len;
    }
  }
  EXPECT_EQ(ReadFile(path)[0x13C], 'Z');
}

TEST(Settings, FieldSaveOnAMissingOrDamagedFileWritesTheWholeBlock) {
  for (const char* damage : {"missing", "short"}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    CSystemConfig cfg(path);
    CfgSet(cfg.m_Data.m_Language, int32_t(2));
    CfgSet(cfg.m_Data.m_Overwrite, int32_t(1));
    if (std::string(damage) == "missing")
      ::unlink(path.c_str());
    else
      WriteFile(path, std::string(100, 'x'));
    ASSERT_TRUE(cfg.SaveConfig(&cfg.m_Data.m_Overwrite, 4)) << damage;
    EXPECT_EQ(ReadFile(path), Bytes(cfg.m_Data)) << damage;
    CSystemConfig again(path);
    EXPECT_EQ(again.m_Data.m_Language, 2) << damage;
  }
}

TEST(Settings, SaveFailsWhenTheFolderIsGone) {
  TempDir dir;
  std::string folder = dir / "config";
  ::mkdir(folder.c_str(), 0700);
  CSystemConfig cfg(folder + "/vezuvoz");
  ::unlink((folder + "/vezuvoz").c_str());
  ::rmdir(folder.c_str());
  EXPECT_FALSE(cfg.SaveAllConfig());
  EXPECT_FALSE(cfg.SaveConfig(&cfg.m_Data.m_Language, 4));
}

TEST(Settings, TextFieldsAreReadWithinTheirBounds) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  std::string content = GoldenDefaults();
  std::memset(&content[0x79], 'P', 8);     // password without its NUL
  std::memset(&content[0x13C], 'Q', 32);  // plate without its NUL
  WriteFile(path, content);
  CSystemConfig cfg(path);
  EXPECT_EQ(cfg.Password(), std::string(8, 'P'));
  EXPECT_EQ(cfg.PlateNumber(), std::string(32, 'Q'));
}

// Stands for a power cut between the temporary file's write and the rename.
class CutBeforeRename : public CSystemConfig {
 public:
  using CSystemConfig::CSystemConfig;
  bool cut = false;

 protected:
  void OnTemporaryWritten() override {
    if (cut) ::_exit(9);
  }
};

TEST(Settings, PowerCutDuringAWholeFileSaveLeavesOldOrNewNeverShort) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  {
    CSystemConfig cfg(path);
    CfgSet(cfg.m_Data.m_Language, int32_t(3));
    ASSERT_TRUE(cfg.SaveAllConfig());
  }
  const std::string old = ReadFile(path);

  // Cut exactly between write and rename: the old file stays whole.
  pid_t pid = ::fork();
  if (pid == 0) {
    CutBeforeRename cfg(path);
    cfg.cut = true;
    CfgSet(cfg.m_Data.m_Language, int32_t(4));
    cfg.SaveAllConfig();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(ReadFile(path), old);

  // Killed at random moments while saving over and over: always 348 bytes,
  // always one of the two versions.
  std::mt19937 rng(1234);
  for (int run = 0; run < 20; ++run) {
    pid = ::fork();
    if (pid == 0) {
      CSystemConfig cfg(path);
      for (int i = 0;; ++i) {
        CfgSet(cfg.m_Data.m_Language, int32_t(i % 2 ? 3 : 5));
        cfg.SaveAllConfig();
      }
    }
    ::usleep(useconds_t(1000 + rng() % 20000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::string now = ReadFile(path);
    ASSERT_EQ(now.size(), 348u) << "run " << run;
    int32_t lang;
    std::memcpy(&lang, now.data(), 4);
    EXPECT_TRUE(lang == 3 || lang == 5) << "run " << run << " language " << lang;
  }
}

}  // namespace
