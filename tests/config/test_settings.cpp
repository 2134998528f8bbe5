/*
 * Runs the settings store against real files in temporary folders: what start-up makes of a
 * missing, wrong-sized or damaged file, what a save writes, and what an interrupted save leaves.
 * Expected bytes are built from literal offsets in a 348-byte block, so a moved member or a
 * changed default shows up as a difference. The usual path is to write a block, construct a
 * CSystemConfig on it and compare both the file and m_Data, because start-up mends the two alike.
 * One table of ranged fields drives the erased-page, limit and random tests.
 */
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
  // Whatever the list above does not name defaults to zero. Values are stored low byte first, so
  // language 7 becomes the bytes 07 00 00 00.
  std::string bytes(348, '\0');
  for (const Field& f : fields)
    for (int i = 0; i < f.width; ++i) bytes[size_t(f.offset + i)] = char((f.value >> (8 * i)) & 0xFF);
  return bytes;
}

// The file holds the block as it lies in memory, with no header, so these bytes can be compared
// with the file directly.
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
  // The temporary file must have been renamed into place, not copied and left behind.
  EXPECT_FALSE(dvrtest::FileExists(path + ".tmp"));
}

TEST(Settings, WrongSizedFilesAreReplacedAndAGoodOneIsKeptAsItIs) {
  struct Case {
    size_t size;
    bool kept;
  };
  // Only exactly 348 bytes count as a settings file; one byte less or more is treated like an
  // empty one.
  for (Case c : {Case{0, false}, Case{347, false}, Case{349, false}, Case{348, true}}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    std::string content(c.size, '\0');
    if (c.size >= 4) content[0] = 9;  // a language no window knows
    // The size checks keep these writes inside the string: the empty case gets neither, the
    // 347-byte and longer ones get both.
    if (c.size > 0x13C + 3) std::memcpy(&content[0x13C], "ABC", 3);
    WriteFile(path, content);
    CSystemConfig cfg(path);
    if (c.kept) {
      // The language has no range check at start-up, so a value nobody knows survives the load.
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
    // Makes the file differ from the defaults, so a start-up that replaced it instead of only
    // correcting its mode would be noticed.
    std::memcpy(&content[0x79], "s3c!", 4);
    WriteFile(path, content);
    // Set explicitly after the write, because the umask could take bits away from a mode given at
    // creation.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    CSystemConfig cfg(path);
    EXPECT_EQ(cfg.Password(), "s3c!") << std::oct << mode;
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
  // Capturing redirects the standard output of the whole process, so it starts before the thread
  // and ends after the join.
  testing::internal::CaptureStdout();
  std::thread start([&] {
    CSystemConfig cfg(path);
    bytes = Bytes(cfg.m_Data);
    done = true;
  });
  // Polls for about five seconds instead of joining at once; a start-up stuck in open would
  // otherwise hang the test rather than fail it.
  for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool blocked = !done;
  if (blocked) {  // let the blocked open go on, so that the test ends
    // Opening the write end releases a reader waiting in open. With O_NONBLOCK this call fails at
    // once if there is no reader, instead of blocking in turn.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  start.join();
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(blocked) << "start-up waits for a writer of the FIFO";
  EXPECT_EQ(bytes, GoldenDefaults());
  // Replaced like a damaged file, with one line saying so.
  struct stat st;
  // lstat looks at the path itself, so a symbolic link to a regular file would not pass.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path), GoldenDefaults());
  size_t at = log.find("is not a regular file");
  EXPECT_NE(at, std::string::npos) << log;
  // Searches again from just behind the first hit: the message must appear exactly once.
  EXPECT_EQ(log.find("is not a regular file", at + 1), std::string::npos) << log;
}

TEST(Settings, SaveConfigBoundsAndOnlyItsOwnBytes) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  CSystemConfig cfg(path);
  const std::string before = ReadFile(path);
  // A byte pointer lets the cases below name ranges that start before the block or run past its
  // end.
  char* base = reinterpret_cast<char*>(&cfg.m_Data);

  // Four different bytes make the order visible: the file must hold 04 03 02 01 at 0x28 to 0x2B,
  // and the loop checks that nothing around them changed.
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
  // A range is accepted when offset and length are not negative and their sum is at most 348: 344
  // + 4 = 348 passes, 345 + 4 = 349 does not. A length of zero is accepted even at the very end.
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
  // Written by the first case, whose 32 bytes from 0x13C reach exactly to the end of the block.
  EXPECT_EQ(ReadFile(path)[0x13C], 'Z');
}

TEST(Settings, FieldSaveOnAMissingOrDamagedFileWritesTheWholeBlock) {
  for (const char* damage : {"missing", "short"}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    CSystemConfig cfg(path);
    // Changed in memory but not part of the range saved below. Finding 2 after the reload shows
    // that the save fell back to the whole block instead of patching four bytes into a file that
    // cannot hold them.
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
  // Start-up creates the file in the folder, so it has to be unlinked before rmdir can succeed.
  CSystemConfig cfg(folder + "/vezuvoz");
  ::unlink((folder + "/vezuvoz").c_str());
  ::rmdir(folder.c_str());
  EXPECT_FALSE(cfg.SaveAllConfig());
  EXPECT_FALSE(cfg.SaveConfig(&cfg.m_Data.m_Language, 4));
}

TEST(Settings, TextFieldsAreReadWithinTheirBounds) {
  TempDir dir;
  CSystemConfig cfg(dir / "vezuvoz");
  // Fills the fields in memory after the load, which would have cut them. The readers must stop at
  // 8 and 32 bytes by themselves, or they would run on into whatever follows.
  std::memset(cfg.m_Data.m_Password, 'P', 8);      // password without its NUL
  std::memset(cfg.m_Data.m_PlateNumber, 'Q', 32);  // plate without its NUL
  EXPECT_EQ(cfg.Password(), std::string(8, 'P'));
  EXPECT_EQ(cfg.PlateNumber(), std::string(32, 'Q'));
}

// ---- a block read from an erased or damaged flash

// Every field with a range, from the settings table and the fields' readers:
// offset, width, lowest and highest value, default.
struct RangedField {
  const char* name;
  int offset, width;
  // 64 bits leave room for a step beyond a 32-bit limit without overflow.
  int64_t lo, hi, def;
};
// Arrays are represented by some of their elements, such as the first and last of the 15 mask rows
// (0xB0 + 4 * 14 = 0xE8). A test that needs the other elements has to fill them in itself. The
// time limit 86399 is 24 * 3600 - 1, the last second of a day.
const RangedField kRanged[] = {
    {"date format", 0x04, 4, 0, 2, 0},
    {"photo quality", 0x0C, 4, 0, 2, 0},
    {"overwrite", 0x10, 4, 0, 1, 0},
    {"clip length", 0x14, 4, 0, 7, 4},  // the recorder's table has 6 and 7 too
    {"codec", 0x18, 4, 0, 1, 1},
    {"record mode", 0x1C, 4, 0, 3, 1},
    {"cvbs", 0x20, 4, 0, 1, 1},
    {"resolution", 0x24, 4, 0, 6, 6},
    {"layout", 0x28, 4, 0, 5, 0},
    {"monday", 0x2C, 4, 0, 1, 0},
    {"sunday", 0x44, 4, 0, 1, 0},
    {"start 1", 0x48, 4, 0, 86399, 0},
    {"start 3", 0x50, 4, 0, 86399, 0},
    {"end 1", 0x54, 4, 0, 86399, 0},
    {"end 3", 0x5C, 4, 0, 86399, 0},
    {"frame rate 1", 0x60, 4, 0, 4, 0},
    {"frame rate 2", 0x64, 4, 0, 4, 0},
    {"quality 1", 0x68, 4, 0, 4, 2},
    {"quality 2", 0x6C, 4, 0, 4, 2},
    {"record off 1", 0x70, 4, 0, 1, 0},
    {"record off 2", 0x74, 4, 0, 1, 0},
    {"motion clip length", 0x88, 4, 0, 5, 1},
    {"mirror 1", 0x8C, 1, 0, 1, 0},
    {"mirror 2", 0x8D, 1, 0, 1, 0},
    {"flip 1", 0x8E, 1, 0, 1, 0},
    {"flip 2", 0x8F, 1, 0, 1, 0},
    {"noise reduction", 0x90, 1, 0, 1, 0},
    {"brightness", 0x94, 4, 0, 10, 5},
    {"chroma", 0x98, 4, 0, 10, 6},
    {"contrast", 0x9C, 4, 0, 10, 5},
    {"delay shutdown", 0xA0, 4, 0, 9999, 0},
    {"sensitivity", 0xA4, 4, 0, 2, 0},
    {"mask cam 1 row 0", 0xB0, 4, 0, 0xFFFFF, 0},
    {"mask cam 1 row 14", 0xB0 + 4 * 14, 4, 0, 0xFFFFF, 0},
    {"mask cam 2 row 0", 0xFC, 4, 0, 0xFFFFF, 0},
    {"mask cam 2 row 14", 0xFC + 4 * 14, 4, 0, 0xFFFFF, 0},
};

// Stores the low bytes of the value, lowest first. The cast to unsigned gives negative values
// their two's complement bytes, so -1 with width 4 becomes FF FF FF FF; higher bits that do not
// fit the width are dropped.
void Put(std::string& b, int offset, int width, int64_t v) {
  for (int i = 0; i < width; ++i) b[size_t(offset + i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}
// One byte reads unsigned, every other width as a signed 32-bit number, so erased flash gives 255
// or -1. The memcpy avoids an unaligned read and takes the host's byte order, which must be
// little-endian to match Put.
int64_t Get(const std::string& b, int offset, int width) {
  if (width == 1) return uint8_t(b[size_t(offset)]);
  int32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Loads a 348-byte file and gives the file as start-up leaves it.
std::string LoadedFile(const std::string& content, std::string* memory = nullptr) {
  TempDir dir;
  std::string path = dir / "vezuvoz";
  WriteFile(path, content);
  CSystemConfig cfg(path);
  if (memory) *memory = Bytes(cfg.m_Data);
  // Read while cfg is still alive, so the result is what the constructor wrote and owes nothing to
  // a destructor.
  return ReadFile(path);
}

TEST(Settings, AnErasedFlashPageLoadsAsDefaultsWhereAFieldHasNoMeaning) {
  const std::string erased(348, '\xFF');
  std::string memory;
  const std::string file = LoadedFile(erased, &memory);
  // What is left of the erased page: the fields where every value has a
  // meaning (language: English; the login switch; the OSD bits) and the
  // bytes nothing reads.
  std::string want = erased;
  for (const RangedField& f : kRanged) Put(want, f.offset, f.width, f.def);
  // The table names only some mask rows and weekly entries, so this line and the next clear the
  // rest. 0x2C up to 0x60 is 13 words: seven days, three start times and three end times.
  for (int w = 0; w < 15; ++w) Put(want, 0xB0 + 4 * w, 4, 0), Put(want, 0xFC + 4 * w, 4, 0);
  for (int w = 0x2C; w < 0x60; w += 4) Put(want, w, 4, 0);  // days and times
  Put(want, 0x79, 8, 0);                                    // password: not set
  want.replace(0x13C, 32, std::string(32, '\0'));         // plate: empty
  EXPECT_EQ(file, want);
  EXPECT_EQ(memory, want);
  EXPECT_EQ(Get(file, 0x1C, 4), 1) << "records from power-up";
  EXPECT_EQ(Get(file, 0x78, 1), 0xFF) << "login stays on, with an empty password";
}

TEST(Settings, AFieldAtItsLimitsIsKeptAndOneStepOutsideTakesItsDefault) {
  std::string base = GoldenDefaults();
  Put(base, 0x1C, 4, 0);  // manual mode, so that the default of each field differs from its limits
  for (const RangedField& f : kRanged) {
    // The highest and lowest values the stored field can express: 0 to 255 for a byte, the signed
    // 32-bit range otherwise.
    const int64_t typeMax = f.width == 1 ? 0xFF : 0x7FFFFFFF;
    const int64_t typeMin = f.width == 1 ? 0 : -int64_t(0x80000000);
    struct Try {
      int64_t value;
      bool kept;
    };
    std::vector<Try> tries = {{f.lo, true}, {f.hi, true}, {f.hi + 1, false}, {typeMax, false}};
    // With a lowest value of 0, a four-byte field is also tried with -1 and the most negative
    // number. A byte has nothing below 0, so it gets neither.
    if (f.lo > typeMin) tries.push_back({f.lo - 1, false}), tries.push_back({typeMin, false});
    if (f.width == 1) tries.push_back({0xFF, false});  // erased
    for (const Try& t : tries) {
      // If a field's upper limit were the type's own maximum, the step above it would wrap in Put:
      // 256 in one byte would be stored as 0 and wrongly expected to be refused.
      if (t.value > typeMax) continue;
      std::string content = base;
      Put(content, f.offset, f.width, t.value);
      std::string memory;
      const std::string file = LoadedFile(content, &memory);
      // Starts from the loaded content, so the comparison also proves that mending one field
      // leaves all the others as they were.
      std::string want = content;
      if (!t.kept) Put(want, f.offset, f.width, f.def);
      EXPECT_EQ(file, want) << f.name << " = " << t.value;
      EXPECT_EQ(memory, want) << f.name << " = " << t.value;
    }
  }
}

TEST(Settings, TextsOfALoadedBlockAreCutAndAPasswordTheKeyboardCannotTypeIsNotSet) {
  struct Case {
    int offset;
    std::string field;  // the field's bytes in the file
    std::string want;   // the field after loading
  };
  // Pads with NULs to the full field width. The text must not be longer than the field, since the
  // subtraction is unsigned and would wrap.
  auto pw = [](std::string s) { return s + std::string(8 - s.size(), '\0'); };
  auto plate = [](std::string s) { return s + std::string(32 - s.size(), '\0'); };
  // Excess length only cuts a text, but a character that is not allowed empties it altogether. For
  // plates the cut falls between characters: ten of three bytes take 30 and leave room for the
  // NUL, while eight of four bytes fill all 32, so the last one goes and 28 remain.
  const Case cases[] = {
      {0x79, pw("1aZ!"), pw("1aZ!")},
      {0x79, pw(" &\\\""), pw(" &\\\"")},                          // space, ampersand, backslash, quote
      {0x79, std::string("ab\0\xFF\xFF\xFF\xFF\xFF", 8), std::string("ab\0\xFF\xFF\xFF\xFF\xFF", 8)},  // bytes after the NUL are not read
      {0x79, "PPPPPPPP", pw("PPPP")},                                 // no NUL: the first four, which the field takes
      {0x79, pw("secret"), pw("secr")},
      {0x79, pw("ab$"), pw("")},                                      // no key types "$"
      {0x79, pw("\xE4"), pw("")},
      {0x79, pw("a\tb"), pw("")},
      {0x79, std::string(8, '\xFF'), pw("")},
      {0x13C, plate("\xE4\xBA\xAC" "A12345"), plate("\xE4\xBA\xAC" "A12345")},  // 京A12345
      {0x13C, plate("ABCDEFGHIJ"), plate("ABCDEFGHIJ")},
      {0x13C, plate("ABCDEFGHIJKL"), plate("ABCDEFGHIJ")},
      {0x13C, std::string(32, 'Q'), plate("QQQQQQQQQQ")},
      // ten characters of three bytes fit with their NUL; of four bytes only seven do
      {0x13C, plate(Repeat("\xE4\xBA\xAC", 10)), plate(Repeat("\xE4\xBA\xAC", 10))},
      {0x13C, Repeat("\xF0\x9F\x9A\x97", 8), plate(Repeat("\xF0\x9F\x9A\x97", 7))},
      {0x13C, plate("AB\xFF" "CD"), plate("")},                      // not UTF-8
      {0x13C, plate("AB\xE4\xBA"), plate("")},                       // a cut character
      {0x13C, plate("\xC0\x81"), plate("")},                         // overlong
      {0x13C, plate("AB\x01"), plate("")},
      {0x13C, std::string(32, '\xFF'), plate("")},
  };
  for (const Case& c : cases) {
    std::string content(348, '\0');
    // Both replacements are as long as the field, so the block keeps its 348 bytes and only this
    // field differs.
    content.replace(size_t(c.offset), c.field.size(), c.field);
    std::string want = content;
    want.replace(size_t(c.offset), c.want.size(), c.want);
    EXPECT_EQ(LoadedFile(content), want) << c.offset << " " << c.field;
  }
}

TEST(Settings, AnAllZeroBlockAndTheDefaultsAreKeptUntouched) {
  for (const std::string& content : {std::string(348, '\0'), GoldenDefaults()}) {
    TempDir dir;
    std::string path = dir / "vezuvoz";
    WriteFile(path, content);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    testing::internal::CaptureStdout();
    CSystemConfig cfg(path);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_EQ(Bytes(cfg.m_Data), content);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A whole-file save renames a new file into place, so the inode would change even if the bytes
    // were equal.
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
    EXPECT_EQ(log, "");
  }
}

TEST(Settings, RandomBlocksLoadInRangeKeepingEveryFieldThatWasInRange) {
  // The fixed seed repeats the same blocks in each execution, so a reported run number can be
  // reproduced.
  std::mt19937 rng(41);
  for (int run = 0; run < 200; ++run) {
    std::string content(348, '\0');
    for (char& c : content) c = char(rng());
    // Some fields in range, as a partly damaged block has them.
    for (const RangedField& f : kRanged)
      if (rng() % 2) Put(content, f.offset, f.width, f.lo + int64_t(rng() % uint32_t(f.hi - f.lo + 1)));
    // Random bytes hardly ever form a valid password, so every third run plants one. The field is
    // zeroed first to give it its NUL.
    if (run % 3 == 0) Put(content, 0x79, 8, 0), std::memcpy(&content[0x79], "k9", 2);
    std::string memory;
    const std::string file = LoadedFile(content, &memory);
    ASSERT_EQ(file.size(), 348u);
    EXPECT_EQ(memory, file) << run;
    for (const RangedField& f : kRanged) {
      int64_t was = Get(content, f.offset, f.width), now = Get(file, f.offset, f.width);
      // Each field is judged by itself: a value in range stays although its neighbours are
      // damaged, any other takes the default.
      EXPECT_EQ(now, was >= f.lo && was <= f.hi ? was : f.def) << f.name << " run " << run;
    }
    EXPECT_EQ(Get(file, 0, 4), Get(content, 0, 4)) << "language";
    EXPECT_EQ(file.substr(0x78, 1), content.substr(0x78, 1)) << "login switch";
    EXPECT_EQ(file.substr(0x84, 2), content.substr(0x84, 2)) << "OSD bits";
    if (run % 3 == 0) {
      // Three bytes are enough: the text and its NUL.
      EXPECT_EQ(file.substr(0x79, 3), std::string("k9\0", 3)) << run;
    }
    const std::string password = CfgText(file.data() + 0x79, 8);
    EXPECT_LE(password.size(), 4u);
    for (char c : password) EXPECT_NE(std::strchr(CSystemConfig::kPasswordCharacters, c), nullptr) << run;
    EXPECT_LT(::strnlen(file.data() + 0x13C, 32), 32u) << "the plate ends in its NUL";
    // The mended block is a good one: loading it again changes nothing.
    EXPECT_EQ(LoadedFile(file), file) << run;
  }
}

// Stands for a power cut between the temporary file's write and the rename.
class CutBeforeRename : public CSystemConfig {
 public:
  using CSystemConfig::CSystemConfig;
  // Off at first, so that only the save made after the test sets it is cut.
  bool cut = false;

 protected:
  void OnTemporaryWritten() override {
    // _exit runs no destructors or exit handlers, so nothing tidies up, much as in a power cut.
    // The status 9 tells this end from the child's ordinary 0.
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
  // Proves that the child stopped at the hook. With status 0 the save would have run to its end,
  // and the comparison of the files would say nothing about a cut.
  ASSERT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(ReadFile(path), old);

  // Killed at random moments while saving over and over: always 348 bytes,
  // always one of the two versions.
  std::mt19937 rng(1234);
  // Each child starts from whatever the one before it left on disk. The parent waits for the
  // killed child before it reads, so no writer is active during the checks.
  for (int run = 0; run < 20; ++run) {
    pid = ::fork();
    if (pid == 0) {
      CSystemConfig cfg(path);
      // Has no end of its own; the child leaves it only through SIGKILL. Even rounds save 5, odd
      // ones 3.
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
    // The file began with 3, so a child killed before its first save passes as well. A 4 could
    // only come from the save that was cut earlier.
    EXPECT_TRUE(lang == 3 || lang == 5) << "run " << run << " language " << lang;
  }
}

}  // namespace
