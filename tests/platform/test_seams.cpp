/*
 * Checks the plat:: calls a program makes for paths, commands, time and devices against the sim::
 * counterparts that answer them. Tests that touch files hold a ScopedBoard, act through a board
 * path such as /sys/class/gpio, and then look at the matching file under the board's root.
 * Command, device and control handlers are registered with sim:: first and then reached by the
 * plain plat:: call or by a control request. The manual clock test swaps the process-wide time
 * source, so it has to put the earlier one back before its clock goes out of scope.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/devices.h"
#include "platform/paths.h"
#include "platform/sim/board_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/control.h"
#include "platform/sim/devices_sim.h"
#include "tests/support/test_support.h"

using dvrtest::FileExists;
using dvrtest::ReadFile;
using dvrtest::ScopedBoard;
using dvrtest::WriteFile;

namespace {

TEST(Paths, BoardPathsAreMappedIntoTheRootOnce) {
  ScopedBoard board;
  EXPECT_EQ(plat::Path("/mnt/config/vezuvoz"), board.root() + "/mnt/config/vezuvoz");
  // The inner call already returns a path under the root; mapping it again must give it back as it
  // is, or the root would stand in it twice.
  EXPECT_EQ(plat::Path(plat::Path("/dev/fb0")), board.root() + "/dev/fb0");
  EXPECT_EQ(plat::Path("relative/file"), "relative/file");
}

TEST(Board, LayoutHasTheBoardsFolders) {
  ScopedBoard board;
  for (const char* p : {"dev/input/event0", "mnt/config", "mnt/SdCard1", "mnt/SdCard2", "sys/class/gpio/export",
                        "sys/block", "sys/module", "kwo/app/res", "kwo/app/font/wqy-microhei.ttc", "tmp"})
    EXPECT_TRUE(FileExists(board / p)) << p;
}

TEST(Commands, BoardCounterpartsNeverTouchThePC) {
  ScopedBoard board;
  sim::RegisterBuiltinCommands();
  sim::ClearCommandLog();
  // A leftover file makes the mount visible: a fresh tmpfs is empty, so the file must be gone
  // while the folder itself stays.
  WriteFile(board / "tmp/stale", "x");
  EXPECT_EQ(plat::System("umount /tmp"), 0);
  EXPECT_EQ(plat::System("mount -t tmpfs -o size=128k none /tmp"), 0);
  EXPECT_FALSE(FileExists(board / "tmp/stale"));
  EXPECT_TRUE(FileExists(board / "tmp"));

  EXPECT_EQ(plat::System("echo 4 > /sys/class/gpio/export"), 0);
  // The export has to create the pin's folder with its files, because the next two writes go into
  // it.
  EXPECT_EQ(ReadFile(board / "sys/class/gpio/gpio4/direction"), "in\n");
  EXPECT_EQ(plat::System("echo out > /sys/class/gpio/gpio4/direction"), 0);
  EXPECT_EQ(plat::System("echo 1 > /sys/class/gpio/gpio4/value"), 0);
  EXPECT_EQ(ReadFile(board / "sys/class/gpio/gpio4/value"), "1\n");
  // Pin 4 stays exported until the unexport below, so a second export fails as it does in the
  // kernel's own sysfs.
  EXPECT_NE(plat::System("echo 4 > /sys/class/gpio/export"), 0);  // busy
  EXPECT_NE(plat::System("echo 1 > /sys/class/gpio/gpio9/value"), 0);  // not exported
  EXPECT_EQ(plat::System("echo 4 > /sys/class/gpio/unexport"), 0);
  EXPECT_FALSE(FileExists(board / "sys/class/gpio/gpio4"));

  EXPECT_NE(plat::System("rm -rf /"), 0);  // no counterpart: not run
  EXPECT_EQ(plat::Exec({"no-such-program", "x"}), 127);
  std::vector<std::string> log = sim::CommandLog();
  // Guards the two reads that follow. The log was cleared at the start, so entry 0 is the first
  // umount; refused commands are logged too, with an Exec's words joined by blanks.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "umount /tmp");
  EXPECT_EQ(log.back(), "no-such-program x");
}

// The board's "reboot" stops the recorder and leaves the mark on which
// dvr-sim run starts it again.
TEST(Commands, RebootLeavesTheRestartMark) {
  ScopedBoard board;
  sim::RegisterBuiltinCommands();
  EXPECT_FALSE(FileExists(board / "run/reboot"));
  EXPECT_EQ(plat::System("reboot"), 0);
  EXPECT_TRUE(sim::RebootRequested());
  EXPECT_TRUE(FileExists(board / "run/reboot"));
}

TEST(Commands, PopenGivesTheCounterpartsOutputAndStatus) {
  ScopedBoard board;
  sim::RegisterShellCommand("say (\\w+)", [](const std::smatch& m, std::string* out) {
    if (out) *out = m[1].str() + "\n";
    // A wait status, not an exit code: exit code 3 sits in the second byte, giving 768, and Pclose
    // must hand back exactly that.
    return 3 << 8;
  });
  FILE* f = plat::Popen("say hello", "r");
  ASSERT_NE(f, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "hello\n");
  EXPECT_EQ(plat::Pclose(f), 3 << 8);
}

TEST(Clock, ManualClockWakesSleepersOnlyWhenAdvanced) {
  sim::ManualClock clock(1700000000);
  plat::TimeSource* prev = plat::SetTimeSource(&clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    plat::SleepS(3);
    woke = true;
  });
  // The sleeper must be inside its sleep before time moves. Had it started after the 2999 ms step,
  // its 3 s would count from there and the join below would never return.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(2999);
  // Real time, so that a sleeper woken too early gets the chance to set the flag before it is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke);
  clock.AdvanceMs(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(plat::WallSeconds(), 1700000003);
  timeval tv{1800000000, 5};
  EXPECT_EQ(plat::SetTimeOfDay(&tv), 0);
  EXPECT_EQ(plat::WallSeconds(), 1800000000);
  int64_t mono = plat::MonotonicNs();
  clock.AdvanceMs(1);
  EXPECT_EQ(plat::MonotonicNs() - mono, 1000000);  // setting the wall clock leaves it alone
  plat::SetTimeSource(prev == &plat::DefaultTimeSource() ? nullptr : prev);
}

TEST(Clock, VirtualClockRunsFastAndIsSetWithoutThePC) {
  // At 50 times real speed one virtual second takes about 20 ms; the 0.5 s limit below leaves room
  // for a busy machine.
  sim::VirtualClock clock(50.0);
  int64_t t0 = clock.MonotonicNs();
  auto r0 = std::chrono::steady_clock::now();
  clock.SleepNs(1000000000LL);  // one virtual second
  double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  EXPECT_LT(real, 0.5);
  EXPECT_GE(clock.MonotonicNs() - t0, 1000000000LL);
  ASSERT_EQ(clock.SetNow({946684800, 0}), 0);
  // The clock runs on after being set, and 2 virtual seconds pass in 40 ms of real time, hence the
  // tolerance.
  EXPECT_NEAR(double(clock.Now().sec), 946684800.0, 2.0);
  EXPECT_GT(time(nullptr), 1600000000);  // the PC's clock is where it was
  EXPECT_EQ(sim::ParseLocalTime("2019-12-31 23:59"), sim::ParseLocalTime("2019-12-31 23:59:00"));
  EXPECT_EQ(sim::ParseLocalTime("garbage"), -1);
}

// Answers every ioctl with 77 and remembers the request code, so a test can see both directions of
// a call. The argument must point to an int.
class FakeDevice : public sim::DeviceEmulator {
 public:
  int Ioctl(int, unsigned long request, void* arg) override {
    last = request;
    *static_cast<int*>(arg) = 77;
    return 0;
  }
  unsigned long last = 0;
};

TEST(Devices, EmulatedNodesAnswerIoctlsAndExistOnlyWithTheirNode) {
  ScopedBoard board;
  auto dev = std::make_shared<FakeDevice>();
  sim::RegisterDevice("/dev/fake", dev);
  // The registration alone is not enough: the open fails until a file stands at dev/fake under the
  // board's root.
  EXPECT_LT(plat::Open("/dev/fake", O_RDWR), 0);  // no node on this board
  WriteFile(board / "dev/fake", "");
  int fd = plat::Open("/dev/fake", O_RDWR);
  ASSERT_GE(fd, 0);
  int value = 0;
  EXPECT_EQ(plat::Ioctl(fd, 0xC0047604, &value), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(dev->last, 0xC0047604ul);
  EXPECT_EQ(plat::Close(fd), 0);
  sim::RegisterDevice("/dev/fake", nullptr);
}

TEST(Control, RequestsReachTheRegisteredVerb) {
  ScopedBoard board;
  sim::RegisterControl("echo", [](const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += "[" + a + "]";
    return sim::ControlReply{0, s};
  });
  EXPECT_EQ(sim::ControlRequest(board.root(), {"echo", "a"}).status, -1);  // nothing serves yet
  ASSERT_TRUE(sim::StartControlServer(board.root()));
  // The argument with a blank must arrive as one word; split on the way, the reply would read
  // [a][b][c].
  sim::ControlReply r = sim::ControlRequest(board.root(), {"echo", "a b", "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text, "[a b][c]");
  EXPECT_EQ(sim::ControlRequest(board.root(), {"nonsense"}).status, 2);
  sim::StopControlServer();
}

}  // namespace
