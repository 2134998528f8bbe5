// dvr-sim's verbs that need no running board: its arguments, the settings by
// field name, and a card's files copied out read-only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/SystemConfig.h"
#include "platform/sim/cards_sim.h"
#include "platform/storage.h"
#include "tests/support/board_run.h"
#include "tests/support/facility.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using dvrtest::FileExists;
using dvrtest::NewSimBoard;
using dvrtest::ReadFile;
using dvrtest::RunTool;
using dvrtest::SimTool;
using dvrtest::TempDir;
using dvrtest::WriteFile;

namespace {

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Runs dvr-sim as a program of its own, with its path put before the arguments. The exit status
// goes to *status, which must not be null, and the printed text is returned.
std::string Sim(std::vector<std::string> args, int* status) {
  args.insert(args.begin(), SimTool());
  std::string out;
  *status = RunTool(args, &out, 60);
  return out;
}

// The loop devices whose backing file lies under `folder`.
std::vector<std::string> LoopsUnder(const std::string& folder) {
  // With an error code the iterator does not throw when /sys/block cannot be opened: the loop then
  // has no entries and the list stays empty.
  std::vector<std::string> loops;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/sys/block", ec)) {
    std::string backing = ReadFile((e.path() / "loop/backing_file").string());
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    if (backing.rfind(folder, 0) == 0) loops.push_back(e.path().filename().string());
  }
  return loops;
}

// A loop device that was detached while its last user let go leaves within
// moments; true once none backs a file under `folder`.
bool NoLoopsUnder(const std::string& folder) {
  // 250 tries with 20 ms between them: about 5 seconds before the device counts as left behind.
  for (int i = 0; i < 250; ++i) {
    if (LoopsUnder(folder).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool MountedUnder(const std::string& folder) {
  for (const plat::MountEntry& m : plat::ReadMounts())
    if (m.mountPoint.rfind(folder, 0) == 0) return true;
  return false;
}

// In a folder of its own for as long as it lives (a stray "--seconds"
// folder would show up there).
class InFolder {
 public:
  // The old folder is read in the initializer, before the body changes to the new one. The
  // destructor changes back in its body, and members are destroyed only after that, so the
  // temporary folder is no longer the current one when its TempDir goes.
  InFolder() : m_old(fs::current_path()) { fs::current_path(m_dir.path()); }
  ~InFolder() { fs::current_path(m_old); }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  fs::path m_old;
};

TEST(SimArguments, AFolderThatLooksLikeAnOptionIsRefusedBeforeAnythingIsMade) {
  InFolder here;
  // Each case has an option where the board folder belongs. Taken as a relative path, it would
  // make a folder of that name in the current directory, which is why the test runs inside an
  // empty one.
  const std::vector<std::vector<std::string>> cases = {
      {"init", "--seconds"},           {"init", "-b", "--cards", "1"}, {"run", "--seconds", "10"},
      {"run", "--seconds", "10", "--check"}, {"settings", "--seconds"},    {"export", "-b", "1", "out"},
      {"card", "--cards", "1", "insert"},
  };
  for (const auto& c : cases) {
    int status = 0;
    std::string out = Sim(c, &status);
    EXPECT_EQ(status, 2) << c[0] << " " << c[1] << ": " << out;
    EXPECT_TRUE(Has(out, "is no board folder")) << out;
  }
  EXPECT_TRUE(fs::is_empty(here.dir().path()));
  // The cases with --cards could have attached card images as well, so loop devices are looked for
  // besides files.
  EXPECT_TRUE(LoopsUnder(here.dir().path()).empty());
}

TEST(SimArguments, RunOptionsAreCheckedBeforeTheBoardIsTouched) {
  TempDir dir;
  const std::string root = dir / "board";  // not laid out: the check needs none
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case bad[] = {
      {{"--seconds"}, "--seconds needs a value"},
      {{"--seconds", "abc"}, "expected a number of seconds"},
      {{"--seconds", "0"}, "expected a number of seconds"},
      {{"--seconds", "-3"}, "expected a number of seconds"},
      {{"--seconds", "10x"}, "expected a number of seconds"},
      {{"--speed", "0"}, "--speed 0: expected a factor"},
      {{"--speed", "2000"}, "expected a factor"},
      {{"--clock", "yesterday"}, "expected 'YYYY-MM-DD HH:MM:SS'"},
      {{"--no-serial", "--bogus"}, "unknown run option --bogus"},
      {{"10"}, "unknown run option 10"},
  };
  for (const Case& c : bad) {
    // A bad option must be refused in the same way with and without --check; without it, a missed
    // error would go on to start a board.
    for (bool check : {true, false}) {
      std::vector<std::string> args = {"run", root};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (check) args.push_back("--check");
      int status = 0;
      std::string out = Sim(args, &status);
      EXPECT_EQ(status, 2) << c.says << ": " << out;
      EXPECT_TRUE(Has(out, c.says)) << out;
    }
  }
  // The good counterpart of the cases above: a fraction of a second, a factor and a full date all
  // pass, and --check ends with 0 without creating the root.
  int status = 0;
  std::string out = Sim({"run", root, "--seconds", "2.5", "--speed", "4", "--clock", "2025-01-02 03:04:05",
                         "--no-serial", "--check"},
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_FALSE(fs::exists(root));
}

// --- settings ---

std::string Bytes(const SystemConfigData& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }

// Expected files are built from dvr's own defaults, so a test names only the fields it changes and
// compares all the other bytes along with them.
SystemConfigData Defaults() {
  SystemConfigData d;
  CSystemConfig::FillDefaults(&d);
  return d;
}

// The value shown for each field: "  NAME  VALUE  RANGE  MEANING".
std::map<std::string, std::string> Shown(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, value;
    // Reading by words keeps only the first word of a value: a text shown as "ABC 123" would be
    // stored as "ABC with its opening quote. Lines that do not start with two blanks and m_ are
    // headings or notes and are passed over.
    if (line.rfind("  m_", 0) == 0 && words >> name >> value) values[name] = value;
  }
  return values;
}

TEST(SimSettings, AFreshBoardShowsDvrsDefaultsAndASetWritesThemWithTheChangedFieldsOnly) {
  TempDir dir;
  const std::string root = NewSimBoard(dir);
  const std::string file = root + "/mnt/config/vezuvoz";
  int status = 0;
  std::string out = Sim({"settings", root}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "does not exist yet")) << out;
  auto shown = Shown(out);
  EXPECT_EQ(shown["m_Compress"], "1");
  EXPECT_EQ(shown["m_VideoClipTime"], "4");
  EXPECT_EQ(shown["m_RecordMode"], "1");
  EXPECT_EQ(shown["m_Overwrite"], "0");
  EXPECT_EQ(shown["m_VideoQuality"], "2,2");
  EXPECT_EQ(shown["m_OsdEnable"], "0xFF");
  EXPECT_EQ(shown["m_Password"], "\"\"");
  // Fails when a field is added to or dropped from the listing, which the checks of single names
  // above would not notice.
  EXPECT_EQ(shown.size(), 31u) << out;
  EXPECT_FALSE(FileExists(file)) << "showing writes nothing";

  // 1-minute H.264 clips.
  out = Sim({"settings", root, "m_VideoClipTime=0", "m_Compress=0"}, &status);
  ASSERT_EQ(status, 0) << out;
  // The file did not exist, so the set has to write a whole structure: the defaults with these two
  // fields changed. Comparing all bytes also catches a change to any other field.
  SystemConfigData want = Defaults();
  want.m_VideoClipTime = 0;
  want.m_Compress = 0;
  EXPECT_EQ(ReadFile(file), Bytes(want));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so the file
  // must be readable and writable by its owner and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(Has(out, "m_VideoClipTime   0 (was 4)")) << out;
  // dvr's own loader takes it as it stands.
  CSystemConfig loaded(file);
  EXPECT_EQ(loaded.m_Data.m_VideoClipTime, 0);
  EXPECT_EQ(loaded.m_Data.m_Compress, 0);

  // One element, a whole array, a text and bits.
  out = Sim({"settings", root, "m_FrameRate[1]=2", "m_Mirror=1,0", "m_PlateNumber=ABC 123", "m_OsdEnable=0x7f"},
            &status);
  ASSERT_EQ(status, 0) << out;
  // The expectation is carried on from the first set, not started afresh, so the comparison also
  // proves that m_VideoClipTime and m_Compress kept their values.
  want.m_FrameRate[1] = 2;
  want.m_Mirror[0] = 1;
  // Copies the 7 characters without a terminator; the rest of the field keeps its default bytes,
  // and the file must match those too.
  std::memcpy(want.m_PlateNumber, "ABC 123", 7);
  want.m_OsdEnable = 0x7F;
  EXPECT_EQ(ReadFile(file), Bytes(want));
  shown = Shown(Sim({"settings", root}, &status));
  // Only element 1 was set, so the 0 before the comma is the untouched default.
  EXPECT_EQ(shown["m_FrameRate"], "0,2");
  EXPECT_EQ(shown["m_VideoClipTime"], "0");
}

TEST(SimSettings, AnUnknownFieldOrABadValueIsRefusedWithTheRangeAndChangesNothing) {
  TempDir dir;
  const std::string root = NewSimBoard(dir);
  const std::string file = root + "/mnt/config/vezuvoz";
  int status = 0;
  // The comma expression runs the tool first and then yields the status it stored. The extra
  // parentheses keep the macro from taking the comma as its own separator.
  ASSERT_EQ((Sim({"settings", root, "m_Language=1"}, &status), status), 0);
  // The valid set above created the file, so there are real bytes to compare against after each
  // refusal.
  const std::string before = ReadFile(file);
  struct Case {
    std::vector<std::string> set;
    const char* says;
  };
  // Some cases put a good setting before the bad one. The good one must not be written either: a
  // set applies as a whole or not at all.
  const Case cases[] = {
      {{"m_Foo=1"}, "no field m_Foo"},
      {{"m_Compress=0", "m_recordmode=1"}, "no field m_recordmode"},
      {{"m_VideoClipTime=8"}, "m_VideoClipTime: 8 is out of range (0 to 7)"},
      {{"m_Compress=0", "m_RecordMode=-1"}, "m_RecordMode: -1 is out of range (0 to 3)"},
      {{"m_DelayShutdown=10000"}, "(0 to 9999)"},
      {{"m_OsdEnable=0x100"}, "(0x0 to 0xFF)"},
      {{"m_MdMask[3]=0x100000"}, "(0x0 to 0xFFFFF)"},
      {{"m_Compress=abc"}, "\"abc\" is not a number"},
      {{"m_Compress="}, "\"\" is not a number"},
      {{"m_Compress=010x"}, "is not a number"},
      {{"m_Compress"}, "is not NAME=VALUE"},
      {{"m_FrameRate=1"}, "m_FrameRate takes 2 values"},
      {{"m_FrameRate=1,2,3"}, "m_FrameRate takes 2 values"},
      {{"m_FrameRate[2]=1"}, "m_FrameRate has elements 0 to 1"},
      {{"m_Compress[0]=1"}, "m_Compress is not an array"},
      {{"m_Password=12345"}, "at most 4 characters"},
      {{"m_PlateNumber=ABCDEFGHIJK"}, "at most 10 characters, printable UTF-8"},
      {{"m_PlateNumber=AB\xFF"}, "at most 10 characters, printable UTF-8"},
      {{"m_Password=ab$"}, "at most 4 characters of 0123456789abc"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"settings", root};
    args.insert(args.end(), c.set.begin(), c.set.end());
    std::string out = Sim(args, &status);
    EXPECT_EQ(status, 2) << c.says << ": " << out;
    EXPECT_TRUE(Has(out, c.says)) << out;
    EXPECT_TRUE(Has(out, "nothing changed")) << out;
    EXPECT_EQ(ReadFile(file), before) << c.says;
  }
  std::string out = Sim({"settings", dir / "nowhere", "m_Compress=0"}, &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_TRUE(Has(out, "is not a board")) << out;
  // A refused set must not lay out the folder it was pointed at.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(SimSettings, ADamagedFileIsShownAndReplacedAsDvrWouldAndARunningBoardIsNotChanged) {
  TempDir dir;
  const std::string root = NewSimBoard(dir);
  const std::string file = root + "/mnt/config/vezuvoz";
  SystemConfigData other = Defaults();
  other.m_Language = 2;
  // One byte short of the full 348. The language is set to 2 so that the two outcomes differ:
  // showing 2 would mean the short file was used, showing 7 means it was passed over for the
  // defaults.
  ASSERT_TRUE(WriteFile(file, Bytes(other).substr(0, 347)));
  int status = 0;
  std::string out = Sim({"settings", root}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Has(out, "is 347 bytes, not 348")) << out;
  EXPECT_EQ(Shown(out)["m_Language"], "7") << "dvr would start from its defaults";
  out = Sim({"settings", root, "m_Compress=0"}, &status);
  ASSERT_EQ(status, 0) << out;
  // Built from the defaults and not from the damaged content, so the language 2 must be gone from
  // the rewritten file as well.
  SystemConfigData want = Defaults();
  want.m_Compress = 0;
  EXPECT_EQ(ReadFile(file), Bytes(want));

  // The board's run lock held, as a running dvr-sim holds it.
  int lock = ::open((root + "/run/dvr-sim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // An flock belongs to the open file, so the tool's own open of the same path meets it as a
  // foreign lock. O_CLOEXEC above keeps the descriptor out of the programs the test starts.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  out = Sim({"settings", root, "m_Compress=1"}, &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_TRUE(Has(out, "a board runs at")) << out;
  // Still the bytes of the earlier set, with m_Compress at 0, although the refused call asked for
  // 1.
  EXPECT_EQ(ReadFile(file), Bytes(want));
  out = Sim({"settings", root}, &status);
  EXPECT_EQ(status, 0) << "showing works on a running board: " << out;
  ::close(lock);
}

// --- export ---

// The files a test puts on a card (path under the card, bytes).
const std::map<std::string, std::string> kCardFiles = {
    {"video/20250101/20250101_120000_1.mp4", std::string(300000, 'v')},
    {"video/20250102/20250102_080000_2.mp4", "clip of day two"},
    {"photo/20250101/20250101_120005_1.jpg", "photo"},
};

// Lays out the same content for folder cards and mounted images. A failed ASSERT leaves only this
// function, so the calling test goes on to its own checks.
void PutFiles(const std::string& top) {
  for (const auto& [path, bytes] : kCardFiles) {
    fs::create_directories((fs::path(top) / path).parent_path());
    ASSERT_TRUE(WriteFile(top + "/" + path, bytes));
  }
  // Not a recording or photo: stays on the card.
  ASSERT_TRUE(WriteFile(top + "/fill-1.bin", "filler"));
  // Lies under video but outside a day folder, so it shows that the place of a file counts and not
  // just its top folder.
  ASSERT_TRUE(WriteFile(top + "/video/notes.txt", "not in a day folder"));
}

// Every regular file under a folder, by path under it.
std::map<std::string, std::string> FilesUnder(const std::string& top) {
  // Keys are relative to the folder, so the result can be compared with kCardFiles as a whole;
  // equality then means nothing missing, nothing extra and the same bytes.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.is_regular_file()) files[fs::relative(e.path(), top).string()] = ReadFile(e.path().string());
  return files;
}

TEST(SimExport, AFolderCardsRecordingsAndPhotosAreListedAndCopiedWithTheirTimes) {
  TempDir dir;
  ::setenv("DVR_SIM_CARDS", "dir", 1);
  // The variable is set only around this call, so other tests' boards are not made with folder
  // cards.
  const std::string root = NewSimBoard(dir, 1);
  ::unsetenv("DVR_SIM_CARDS");
  const std::string card = root + "/cards/card1.d";
  ASSERT_TRUE(fs::is_directory(card));
  PutFiles(card);
  const std::string clip = card + "/video/20250101/20250101_120000_1.mp4";
  // 30 hours back, so that a copy stamped with the time of copying cannot pass for one that kept
  // the clip's time.
  const auto old = fs::last_write_time(clip) - std::chrono::hours(30);
  fs::last_write_time(clip, old);

  int status = 0;
  std::string out = Sim({"export", root, "1", "--list"}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "2 clips and 1 photo")) << out;
  // The two blanks behind the path make sure the listed name ends there.
  for (const auto& [path, bytes] : kCardFiles) EXPECT_TRUE(Has(out, "  " + path + "  ")) << out;
  EXPECT_FALSE(Has(out, "fill-1.bin")) << out;

  const std::string dest = dir / "copied";
  out = Sim({"export", root, "1", dest}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "copied 2 clips and 1 photo")) << out;
  EXPECT_EQ(FilesUnder(dest), kCardFiles);
  EXPECT_EQ(fs::last_write_time(dest + "/video/20250101/20250101_120000_1.mp4"), old);
  // Again: the files are replaced, nothing is added.
  out = Sim({"export", root, "1", dest}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(FilesUnder(dest), kCardFiles);
  // Exporting copies; what it leaves out must also still be on the card.
  EXPECT_TRUE(fs::exists(card + "/fill-1.bin"));
}

TEST(SimExport, NoCardABadReaderOrAFolderInTheBoardsCardsIsRefused) {
  TempDir dir;
  const std::string root = NewSimBoard(dir, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The statuses tell two kinds of refusal apart: 1 where the card or the board is not there, 2
  // where the argument itself is unusable, such as reader 3 or a target inside the board's cards.
  const Case cases[] = {
      {{"export", root, "1", "--list"}, 1, "no card 1 on the board at"},
      {{"export", root, "2", dir / "out"}, 1, "no card 2 on the board at"},
      {{"export", root, "3", dir / "out"}, 2, "no card reader 3"},
      {{"export", root, "1", "-x"}, 2, "is no folder to copy to"},
      {{"export", root, "1", root + "/mnt/SdCard1/x"}, 2, "lies in the board's cards"},
      {{"export", root, "1", root + "/cards"}, 2, "lies in the board's cards"},
      {{"export", dir / "nowhere", "1", dir / "out"}, 1, "is not a board"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::string out = Sim(c.args, &status);
    EXPECT_EQ(status, c.status) << c.says << ": " << out;
    EXPECT_TRUE(Has(out, c.says)) << out;
  }
  // Several cases name this folder as their target, and a refusal must come before the target is
  // created.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Writes the test's files onto an exFAT card on its loop device.
void PutFilesOnImage(const std::string& loop, const TempDir& dir) {
  // The mount point lies beside the board's own card folders, so the board's mount points stay
  // untouched.
  const std::string mnt = dir / "rw";
  fs::create_directories(mnt);
  std::string out;
  ASSERT_EQ(sim::RealRun({"mount.exfat-fuse", loop, mnt}, &out), 0) << out;
  PutFiles(mnt);
  // The unmount has to come before the caller reads the image: only then are all written files in
  // it, and the bytes can serve as a reference.
  EXPECT_EQ(sim::RealRun({"umount", mnt}, &out), 0) << out;
}

TEST(SimExport, AnImageIsReadOnlyInTheReaderAndTakenOutAndNoLoopOrMountIsLeft) {
  // Needs rights and kernel features that many machines lack; the condition is checked before
  // anything is created.
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices and FUSE (exFAT card images)");
  TempDir dir;
  const std::string root = NewSimBoard(dir, 0);
  int status = 0;
  std::string out = Sim({"card", root, "1", "insert", "64"}, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string image = root + "/cards/card1.img", loop = sim::CardLoopDevice(root, 1);
  PutFilesOnImage(loop, dir);
  // Taken once, before the first export, and compared after each pass, so even a changed access
  // time or mount flag in the image would show.
  const std::string bytes = ReadFile(image);

  // The first pass exports while the reader holds the card and the second after its removal, when
  // only the image file is left.
  for (const char* state : {"in the reader", "taken out"}) {
    SCOPED_TRACE(state);
    // The first letter of the state gives each pass a folder of its own, copied-i and copied-t, so
    // the second cannot pass on files left by the first.
    const std::string dest = dir / (std::string("copied-") + state[0]);
    out = Sim({"export", root, "1", dest}, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, "copied 2 clips and 1 photo")) << out;
    EXPECT_EQ(FilesUnder(dest), kCardFiles);
    out = Sim({"export", root, "1", "--list"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, "card 1 (" + image + "): 2 clips and 1 photo")) << out;
    EXPECT_EQ(ReadFile(image), bytes) << "not a byte of the card changed";
    EXPECT_FALSE(MountedUnder(root));
    EXPECT_TRUE(fs::is_empty(root + "/mnt/SdCard1"));
    // Only after the pass in the reader: one loop device is still expected there. The card is then
    // removed, and the wait makes sure the device is gone before the next pass counts what is
    // left.
    if (state[0] == 'i') {
      EXPECT_EQ(LoopsUnder(root).size(), 1u) << "the reader's own loop only";
      ASSERT_EQ((Sim({"card", root, "1", "remove"}, &status), status), 0);
      ASSERT_TRUE(NoLoopsUnder(root));
    }
  }
  EXPECT_TRUE(NoLoopsUnder(root));
  // No entry with "-read." in its name may remain in the run folder once the exports have ended.
  for (const auto& e : fs::directory_iterator(root + "/run"))
    EXPECT_EQ(e.path().filename().string().find("-read."), std::string::npos) << e.path();
  // The loop devices it used are as writable for the board's next card as before.
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ((Sim({"card", root, "1", "insert"}, &status), status), 0);
    const std::string next = sim::CardLoopDevice(root, 1);
    // Dropping the 5 characters of "/dev/" turns /dev/loop3 into loop3, the name used under
    // /sys/block. The file reads 0 for a writable device; a read-only setting left from an export
    // would show as 1.
    EXPECT_EQ(ReadFile("/sys/block/" + next.substr(5) + "/ro"), "0\n") << next;
    ASSERT_EQ((Sim({"card", root, "1", "remove"}, &status), status), 0);
    ASSERT_TRUE(NoLoopsUnder(root));
  }
}

TEST(SimExport, ACardImageThatIsNotExfatIsRefusedAndLeavesNoLoopOrMount) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices and FUSE (exFAT card images)");
  TempDir dir;
  const std::string root = NewSimBoard(dir, 0);
  const std::string image = root + "/cards/card1.img";
  // 8 << 20 is 8388608 bytes, all zero: a file of plausible size without any file system in it.
  ASSERT_TRUE(WriteFile(image, std::string(8 << 20, '\0')));
  int status = 0;
  std::string out = Sim({"export", root, "1", dir / "out"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_TRUE(Has(out, "card 1 (" + image + ") holds no exFAT file system")) << out;
  EXPECT_FALSE(fs::exists(dir / "out"));
  // The image has to be looked into before it can be refused, so this error path needs the same
  // check for leftovers as a successful export.
  EXPECT_FALSE(MountedUnder(root));
  EXPECT_TRUE(NoLoopsUnder(root));
  for (const auto& e : fs::directory_iterator(root + "/run"))
    EXPECT_EQ(e.path().filename().string().find("-read."), std::string::npos) << e.path();
}

}  // namespace
