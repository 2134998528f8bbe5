// dvr-sim's own verbs on a board: one run per board, the program's runtime
// folder, card insertion that fails, and what the board does when dvr dies.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/cards_sim.h"
#include "tests/support/board_test.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using dvrtest::BoardRun;
using dvrtest::FileExists;
using dvrtest::ReadFile;
using dvrtest::RunTool;
using dvrtest::SimTool;
using dvrtest::TempDir;

namespace {

std::string LinkOf(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::read_symlink(path, ec);
  return ec ? "" : p.string();
}

const auto DvrOf = dvrtest::DvrPid;

const auto Count = dvrtest::Occurrences;

using BoardRunSim = dvrtest::BoardTest;

TEST_F(BoardRunSim, ASecondRunOnARunningBoardIsRefusedAndTouchesNothing) {
  LayOut(0);
  ASSERT_TRUE(Boot()) << run->Output();
  std::string tty1 = LinkOf(root + "/dev/ttyS1"), tty2 = LinkOf(root + "/dev/ttyS2");
  ASSERT_FALSE(tty1.empty());

  std::string out;
  EXPECT_EQ(RunTool({SimTool(), "run", root, "--seconds", "2"}, &out, 60), 3) << out;
  EXPECT_NE(out.find("a board already runs at"), std::string::npos) << out;
  EXPECT_EQ(Count(run->Output(), "[DVR]GUI up"), 1u);

  EXPECT_EQ(LinkOf(root + "/dev/ttyS1"), tty1);
  EXPECT_EQ(LinkOf(root + "/dev/ttyS2"), tty2);
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT\\n"}, &out, 30), 0) << out;
  EXPECT_EQ(out, "OK\\r\\n\n");
  EXPECT_EQ(RunTool({SimTool(), "key", root, "MENU"}, &out, 30), 0) << out;
  EXPECT_TRUE(run->WaitFor("[DVR]key MENU")) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
}

TEST_F(BoardRunSim, TheProgramsRuntimeFolderIsInsideTheBoard) {
  TempDir tmp;  // stands for the PC's /tmp
  LayOut(0);
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  bool up = Boot();
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(up) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
  for (const auto& e : fs::directory_iterator(tmp.path()))  // the test's own folders aside
    EXPECT_EQ(e.path().filename().string().rfind("dvrtest-", 0), 0u) << e.path();
  struct stat st;
  ASSERT_EQ(::stat((root + "/run/runtime").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(run->Output().find("XDG_RUNTIME_DIR"), std::string::npos) << run->Output();
}

TEST_F(BoardRunSim, ACardInsertThatFailsLeavesNothingAndABadSizeIsRefused) {
  LayOut(0);
  std::string out;
  for (const char* size : {"abc", "0", "-5", "12x", "", "99999999999"}) {
    EXPECT_EQ(RunTool({SimTool(), "card", root, "1", "insert", size}, &out, 30), 2) << size;
    EXPECT_NE(out.find("no size in MiB"), std::string::npos) << size << ": " << out;
    EXPECT_EQ(RunTool({SimTool(), "card", root, "1", "fill", size}, &out, 30), 2) << size;
  }
  EXPECT_TRUE(fs::is_empty(root + "/cards"));
  if (!sim::RealCardsAvailable()) GTEST_SKIP() << "no exFAT images here (needs root, loop devices, FUSE)";

  // Too small for an exFAT file system.
  EXPECT_NE(RunTool({SimTool(), "card", root, "1", "insert", "1"}, &out, 60), 0) << out;
  EXPECT_NE(out.find("mkfs.exfat"), std::string::npos) << out;
  EXPECT_FALSE(FileExists(root + "/cards/card1.img"));
  EXPECT_TRUE(sim::CardLoopDevice(root, 1).empty());
  // The next insert makes a whole card of the default size.
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "insert"}, &out, 60), 0) << out;
  EXPECT_EQ(fs::file_size(root + "/cards/card1.img"), uint64_t(sim::kDefaultCardMb) << 20);
  // A card of a few GB, whose image takes only what its file system wrote.
  EXPECT_EQ(fs::file_size(root + "/cards/card1.img"), uint64_t(4096) << 20);
  struct stat st;
  ASSERT_EQ(::stat((root + "/cards/card1.img").c_str(), &st), 0);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(16) << 20);
  std::string loop = sim::CardLoopDevice(root, 1);
  ASSERT_FALSE(loop.empty());
  std::string type;
  EXPECT_EQ(RunTool({"/usr/sbin/blkid", "-o", "value", "-s", "TYPE", loop}, &type, 30), 0) << type;
  EXPECT_EQ(type, "exfat\n");
}

TEST_F(BoardRunSim, ARecorderKilledWithTheWatchdogArmedComesBackAfterAReset) {
  LayOut(0);
  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "insert"}, &out, 60), 0) << out;
  std::string store = sim::CardStore(root, 1);
  // Ten times real speed: the watchdog's 10 s are one real second.
  Launch({"--speed", "10", "--clock", "2024-03-05 07:00:00"});
  ASSERT_TRUE(run->WaitFor("[DVR]recheck timeout: 10")) << run->Output();
  ASSERT_TRUE(GuiUp()) << run->Output();
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);

  ASSERT_TRUE(run->WaitFor("dvr-sim: watchdog reset: the board starts again")) << run->Output();
  ASSERT_TRUE(GuiUp(2)) << run->Output();
  std::string log = run->Output();
  EXPECT_NE(log.find("dvr killed by signal 9; the armed watchdog resets the board 10 s after its last feed"),
            std::string::npos)
      << log;
  pid_t again = DvrOf(root);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, dvr);
  // The same board: its serial ports, its remote, its card and its clock go on.
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT\\n"}, &out, 30), 0) << out;
  EXPECT_EQ(out, "OK\\r\\n\n");
  EXPECT_EQ(RunTool({SimTool(), "key", root, "MENU"}, &out, 30), 0) << out;
  EXPECT_TRUE(run->WaitFor("[DVR]key MENU")) << run->Output();
  EXPECT_EQ(sim::CardStore(root, 1), store);
  EXPECT_TRUE(fs::exists(root + "/sys/block/" + sim::CardBlockName(root, 1)));
  EXPECT_EQ(run->Ctl({"time"}).text.substr(0, 11), "2024-03-05 ");
  EXPECT_EQ(run->Stop(), 0);
}

// The board's clock as `dvr-sim ctl ROOT time` tells it, in seconds of
// local time; -1 when it does not answer.
int64_t BoardTime(BoardRun& run) {
  std::string text = run.Ctl({"time"}).text;
  struct tm tm = {};
  if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return -1;
  tm.tm_isdst = -1;
  return int64_t(mktime(&tm));
}

int64_t LocalSeconds(const char* text) {
  struct tm tm = {};
  strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  return int64_t(mktime(&tm));
}

// The reset comes the watchdog's 10 s after its last feed, and the recorder
// feeds it every 3 s: at least 7 s of board time after anything done just
// before the kill.
constexpr int64_t kLeastResetSeconds = 10 - 3;

// A time the recorder wrote into the RTC is where the board's clock starts
// after a watchdog reset, run on by the board time since; a new run starts
// from its --clock again.
TEST_F(BoardRunSim, AfterAResetTheBoardsClockStartsFromTheTimeTheRecorderSetInTheRtc) {
  LayOut(0);
  const double speed = 10;  // the watchdog's 10 s are one real second
  Launch({"--speed", "10", "--clock", "2024-03-05 07:00:00"});
  ASSERT_TRUE(run->WaitFor("[DVR]recheck timeout: 10")) << run->Output();
  ASSERT_TRUE(GuiUp()) << run->Output();
  std::string out;
  const auto setAt = std::chrono::steady_clock::now();  // no later than the set
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT+SETTIME=2030/06/15 12:00:00\\n"}, &out, 30), 0) << out;
  ASSERT_EQ(out, "OK\\r\\n\n");
  ASSERT_EQ(ReadFile(root + "/run/rtc0").substr(0, 20), "2030-06-15 12:00:00\n");
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  ASSERT_TRUE(run->WaitFor("dvr-sim: watchdog reset: the board starts again")) << run->Output();
  ASSERT_TRUE(GuiUp(2)) << run->Output();
  const int64_t set = LocalSeconds("2030-06-15 12:00:00");
  const int64_t now = BoardTime(*run);
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - setAt).count() * speed;
  // The reset has waited out the watchdog on the board since the set.
  EXPECT_GE(now, set + kLeastResetSeconds) << run->Ctl({"time"}).text;
  EXPECT_LE(now, set + int64_t(ran) + 2) << run->Ctl({"time"}).text;
  EXPECT_EQ(run->Stop(), 0);

  ASSERT_TRUE(Boot({"--clock", "2024-03-05 07:00:00"})) << run->Output();
  EXPECT_EQ(run->Ctl({"time"}).text.substr(0, 14), "2024-03-05 07:");
  EXPECT_EQ(run->Stop(), 0);
}

// A speed asked for at run time holds until dvr ends. After a reset the
// board's clock runs on from where it stood at the last change, at the
// speed it had from then on, not as if the run's speed had held all along.
TEST_F(BoardRunSim, TheClocksSpeedChangesAtRunTimeAndAResetRunsOnFromTheChange) {
  using Steady = std::chrono::steady_clock;
  LayOut(0);
  Launch({"--speed", "10", "--clock", "2024-03-05 07:00:00"});
  ASSERT_TRUE(run->WaitFor("[DVR]recheck timeout: 10")) << run->Output();
  ASSERT_TRUE(GuiUp()) << run->Output();
  EXPECT_EQ(run->Ctl({"speed"}).text, "speed 10\n");
  for (const char* bad : {"0", "-1", "fast", "2x", "1001"}) EXPECT_EQ(run->Ctl({"speed", bad}).status, 2) << bad;
  EXPECT_EQ(run->Ctl({"speed", "1", "2"}).status, 2);
  EXPECT_EQ(run->Ctl({"speed"}).text, "speed 10\n");

  // Two seconds of the board's clock at the PC's pace (a fifth of a second
  // at the run's speed).
  ASSERT_EQ(run->Ctl({"speed", "1"}).text, "speed 1\n");
  const auto slowAt = Steady::now();
  const int64_t slowFrom = BoardTime(*run);
  ASSERT_GT(slowFrom, 0);
  while (BoardTime(*run) < slowFrom + 2 && Steady::now() - slowAt < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(std::chrono::duration<double>(Steady::now() - slowAt).count(), 0.9);

  ASSERT_EQ(run->Ctl({"speed", "10"}).text, "speed 10\n");
  const auto fastAt = Steady::now();  // no earlier than the change
  const std::string mark = ReadFile(root + "/run/clock");
  ASSERT_EQ(mark.substr(19), "\nspeed 10\n");
  const int64_t fastFrom = LocalSeconds(mark.c_str());
  EXPECT_GE(fastFrom, slowFrom + 2);
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  ASSERT_TRUE(run->WaitFor("dvr-sim: watchdog reset: the board starts again")) << run->Output();
  ASSERT_TRUE(GuiUp(2)) << run->Output();
  const int64_t now = BoardTime(*run);
  const double ran = std::chrono::duration<double>(Steady::now() - fastAt).count() * 10;
  EXPECT_GE(now, fastFrom + kLeastResetSeconds) << run->Ctl({"time"}).text;
  EXPECT_LE(now, fastFrom + int64_t(ran) + 2) << run->Ctl({"time"}).text;
  // The new dvr runs at the run's speed again.
  EXPECT_EQ(run->Ctl({"speed"}).text, "speed 10\n");
  EXPECT_EQ(run->Stop(), 0);
}

// The clips on the card in reader 1, with their sizes.
std::map<std::string, uintmax_t> Clips(const std::string& root) {
  std::map<std::string, uintmax_t> clips;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root + "/mnt/SdCard1/video", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".mp4") clips[it->path().string()] = fs::file_size(it->path(), ec);
  return clips;
}

// Waits (real time, bounded) for a clip not in `before` that has grown past
// 100 kB; its name, or "".
std::string WaitNewClip(const std::string& root, const std::map<std::string, uintmax_t>& before, int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    for (const auto& c : Clips(root))
      if (!before.count(c.first) && c.second > 100000) return c.first;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// A clip recorded after `before`: the live view starts recording by itself
// on a card from power-up, however loaded the machine; no key is pressed.
std::string RecordingClip(const std::string& root, const std::map<std::string, uintmax_t>& before) {
  return WaitNewClip(root, before, 90000);
}

// Real speed (the recorder's start is not reliable on a faster board clock):
// this run waits the watchdog's 10 s in real time.
TEST_F(BoardRunSim, ARecorderKilledWhileRecordingRecordsAgainAfterTheReset) {
  LayOut(1);
  Launch();
  ASSERT_TRUE(run->WaitFor("[DVR]recheck timeout: 10")) << run->Output();
  ASSERT_TRUE(GuiUp()) << run->Output();
  std::string first = RecordingClip(root, {});
  ASSERT_FALSE(first.empty()) << run->Output();
  // Killed once the clip holds pictures: a clip cut before its first whole
  // fragment holds none and is removed at the next mount.
  for (int i = 0; i < 600 && dvrtest::ClipVideoSeconds(first) <= 2.0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GT(dvrtest::ClipVideoSeconds(first), 2.0) << run->Output();
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  // The clips as the kill left them: the restarted recorder may be recording
  // again before it says its interface is up.
  std::map<std::string, uintmax_t> before = Clips(root);
  ASSERT_TRUE(run->WaitFor("dvr-sim: watchdog reset: the board starts again", 60000)) << run->Output();
  ASSERT_TRUE(GuiUp(2)) << run->Output();
  EXPECT_TRUE(Clips(root).count(first));  // the clip the kill cut stays on the card
  std::string again = RecordingClip(root, before);
  EXPECT_FALSE(again.empty()) << run->Output();
  EXPECT_GE(Count(run->Output(), "[DVR]record thread 0 run!"), 2u) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
}

// A stop (Ctrl-C here) goes as the vehicle's ignition: AT+SHUTDOWN on port 1
// first, and the recorder stops and closes its clips before it answers
// "OK"; only then is dvr stopped. The clips end whole, with their index.
TEST_F(BoardRunSim, AStopShutsTheRecorderDownAsThePowerControllerDoesFirst) {
  ::setenv("DVR_SIM_CARDS", "dir", 1);  // the clips are read after the stop
  struct Unset {
    ~Unset() { ::unsetenv("DVR_SIM_CARDS"); }
  } unset;
  LayOut(1);
  ASSERT_TRUE(Boot()) << run->Output();
  std::string clip = RecordingClip(root, {});
  ASSERT_FALSE(clip.empty()) << run->Output();
  // Past the recorder's 2 s, within which a stopped clip is deleted.
  for (int i = 0; i < 600 && dvrtest::ClipVideoSeconds(clip) <= 4.0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t uartBefore = ReadFile(root + "/run/ttyS1.log").size();
  EXPECT_EQ(run->Stop(SIGINT), 0);
  const std::string out = run->Output();
  const size_t key = out.find("[DVR]key STOP"), exit0 = out.find("[DVR]record thread 0 exit!"),
               stop = out.find("[DVR]stop requested");
  ASSERT_NE(key, std::string::npos) << out;
  ASSERT_NE(stop, std::string::npos) << out;
  EXPECT_LT(key, stop) << out;
  EXPECT_LT(exit0, stop) << out;
  EXPECT_EQ(out.find("no \"OK\""), std::string::npos) << out;
  EXPECT_NE(ReadFile(root + "/run/ttyS1.log").find("OK\r\n", uartBefore), std::string::npos);
  const std::string stored = sim::CardStore(root, 1) + clip.substr(clip.find("/video/"));
  const dvrtest::ClipHeader h = dvrtest::ReadClipHeader(stored);
  EXPECT_TRUE(h.index) << stored << "\n" << out;
  EXPECT_GT(h.movieSec, 4.0) << stored;
}

TEST_F(BoardRunSim, ARecorderThatDiesWithoutAWatchdogStopsTheBoardAndCleansUp) {
  LayOut(0);
  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "insert"}, &out, 60), 0) << out;
  std::string loop = sim::CardLoopDevice(root, 1);
  ASSERT_EQ(::unlink((root + "/dev/watchdog").c_str()), 0);  // nothing arms it
  ASSERT_TRUE(Boot()) << run->Output();
  ASSERT_TRUE(FileExists(root + "/dev/ttyS1"));
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  EXPECT_TRUE(run->WaitFor("dvr-sim: dvr killed by signal 9 with no armed watchdog: the board stops")) << run->Output();
  EXPECT_EQ(run->Stop(), 128 + SIGKILL);
  std::error_code ec;
  EXPECT_FALSE(fs::is_symlink(root + "/dev/ttyS1", ec));
  EXPECT_FALSE(fs::is_symlink(root + "/dev/ttyS2", ec));
  EXPECT_TRUE(sim::CardLoopDevice(root, 1).empty());
  if (!loop.empty()) {  // loop names are reused at once by other boards: look for the image
    std::string list;
    RunTool({"/usr/sbin/losetup", "-a"}, &list, 30);
    EXPECT_EQ(list.find(fs::absolute(root).string() + "/cards/card1.img"), std::string::npos) << list;
  }
  // A fresh run is not refused.
  EXPECT_TRUE(Boot()) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
}

// What the PC holds of a board: its mounts (/proc/self/mountinfo entries
// under the board) and the loop devices of its card images (`losetup -a`).
struct PcHold {
  std::vector<std::string> mounts, loops;
  bool operator==(const PcHold& o) const { return mounts == o.mounts && loops == o.loops; }
};

std::ostream& operator<<(std::ostream& os, const PcHold& h) {
  os << "mounts:";
  for (const auto& m : h.mounts) os << " " << m;
  os << "; loops:";
  for (const auto& l : h.loops) os << " " << l;
  return os;
}

PcHold HeldBy(const std::string& root) {
  PcHold h;
  std::string board = fs::weakly_canonical(fs::absolute(root)).string();
  std::istringstream info(ReadFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(info, line);) {
    std::istringstream f(line);
    std::string id, parent, devno, fsRoot, point;
    f >> id >> parent >> devno >> fsRoot >> point;
    if (point.compare(0, board.size() + 1, board + "/") == 0) h.mounts.push_back(point + " " + line);
  }
  std::string list;
  RunTool({"/usr/sbin/losetup", "-a"}, &list, 30);
  std::istringstream loops(list);
  for (std::string line; std::getline(loops, line);)
    if (line.find(board + "/cards/") != std::string::npos) h.loops.push_back(line);
  std::sort(h.mounts.begin(), h.mounts.end());
  std::sort(h.loops.begin(), h.loops.end());
  return h;
}

// Waits (real time, bounded) until the card of reader 1 is mounted on the
// board's /mnt/SdCard1.
bool CardMounted(const std::string& root, int timeoutMs = 90000) {
  std::string point = fs::weakly_canonical(fs::absolute(root)).string() + "/mnt/SdCard1 ";
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    for (const std::string& m : HeldBy(root).mounts)
      if (m.compare(0, point.size(), point) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// However a run stops, the PC holds afterwards what it held of the board
// before: the card is unmounted, its image stays on its loop device as the
// card stays in its reader, and the next run mounts it again. Taken out,
// the card leaves nothing, and the board's folder can be removed.
TEST_F(BoardRunSim, AStoppedBoardLeavesNothingMountedAndTheNextRunMountsItsCardAgain) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
  LayOut(1);
  const PcHold before = HeldBy(root);
  ASSERT_TRUE(before.mounts.empty()) << before;
  ASSERT_EQ(before.loops.size(), 1u) << before;

  struct Case {
    const char* how;
    int signal;               // 0: --seconds runs out
  };
  for (const Case& c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"--seconds", 0}}) {
    // Long enough for the card to be mounted first on a slow machine.
    std::vector<std::string> options;
    if (!c.signal) options = {"--seconds", "25"};
    Launch(options);
    ASSERT_TRUE(CardMounted(root)) << c.how << ": " << HeldBy(root) << "\n" << run->Output();
    EXPECT_EQ(c.signal ? run->Stop(c.signal) : run->WaitExit(60000), 0) << c.how << "\n" << run->Output();
    EXPECT_EQ(HeldBy(root), before) << c.how;
    EXPECT_EQ(sim::CardStore(root, 1), fs::absolute(root).string() + "/cards/card1.img") << c.how;
  }

  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "remove"}, &out, 60), 0) << out;
  EXPECT_EQ(HeldBy(root), PcHold{}) << "the card is out";
  std::error_code ec;
  fs::remove_all(root, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(root));
}

// A board whose dvr-sim and dvr were killed leaves its card mounted;
// taking the card out ends that mount and frees its loop device.
TEST_F(BoardRunSim, ACardTakenOutOfAKilledBoardIsUnmounted) {
  DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
  LayOut(1);
  Launch();
  ASSERT_TRUE(CardMounted(root)) << HeldBy(root) << "\n" << run->Output();
  pid_t dvr = DvrOf(root);
  ASSERT_GT(dvr, 0);
  ASSERT_EQ(::kill(run->Pid(), SIGKILL), 0);
  run->Stop();
  ASSERT_EQ(::kill(dvr, SIGKILL), 0);
  // Gone, or a zombie that nobody reaps.
  auto gone = [dvr] {
    std::string stat = ReadFile("/proc/" + std::to_string(dvr) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
  };
  for (int i = 0; i < 500 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(gone());
  ASSERT_FALSE(HeldBy(root).mounts.empty()) << "the killed board left its card mounted";

  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "remove"}, &out, 60), 0) << out;
  EXPECT_EQ(HeldBy(root), PcHold{});
}

}  // namespace
