// The application module's teardown, which the running program never
// performs, called directly after its start-up's first part: every service
// it brought up is released, and a second call finds nothing left to undo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "main/MainModule.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/sys_sim.h"
#include "platform/sim/kit/tde_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "tests/utils/startup_gpio.h"

namespace fs = std::filesystem;

namespace {

// Descriptors of this process open on the terminal behind a board link.
int OpenOn(const std::string& link) {
  std::string target = fs::read_symlink(link).string();
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == target) ++n;
  }
  return n;
}

bool Exported(const dvrtest::ScopedBoard& board, int line) {
  return dvrtest::FileExists(board / ("sys/class/gpio/gpio" + std::to_string(line)));
}

TEST(MainTeardown, DeInitReleasesWhatInitBroughtUpAndMayRunTwice) {
  dvrtest::ServicesBoard b;
  simkit::BoardBoot();
  simkit::Reset();
  uarttest::Pty port1(b.board, "ttyS1", false), port2(b.board, "ttyS2", false);
  MainModule m;
  m.Init();
  ASSERT_TRUE(simkit::SysReady());
  ASSERT_TRUE(simkit::VoDevice(0).enabled);
  ASSERT_TRUE(simkit::AoDevInfo(1).enabled && simkit::AoDevInfo(3).enabled);
  ASSERT_TRUE(simkit::AiDevInfo(0).chnEnabled[0]);
  ASSERT_EQ(simkit::TdeOpenCount(), 1);
  ASSERT_EQ(OpenOn(b.board / "dev/ttyS1"), 2);  // the test's end and the module's
  ASSERT_EQ(OpenOn(b.board / "dev/ttyS2"), 2);
  for (const auto& g : dvrtest::kStartUpGpio) ASSERT_TRUE(Exported(b.board, g.number)) << g.number;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    m.DeInit();
    for (int dev : {1, 3}) EXPECT_FALSE(simkit::AoDevInfo(dev).enabled) << dev;
    for (int c = 0; c < 2; ++c) EXPECT_FALSE(simkit::AiDevInfo(0).chnEnabled[c]) << c;
    for (int dev : {0, 1}) EXPECT_FALSE(simkit::VoDevice(dev).enabled) << dev;
    EXPECT_EQ(simkit::TdeOpenCount(), 0);
    EXPECT_FALSE(simkit::SysReady());
    EXPECT_FALSE(simkit::VbReady());
    EXPECT_EQ(OpenOn(b.board / "dev/ttyS1"), 1);
    EXPECT_EQ(OpenOn(b.board / "dev/ttyS2"), 1);
    // The lines start-up exported for this program go; the power lines stay.
    for (int line : {4, 61, 62, 63, 65}) EXPECT_FALSE(Exported(b.board, line)) << line;
    for (int line : {0, 2, 3}) EXPECT_TRUE(Exported(b.board, line)) << line;
  }
  // No serial reader is left: a command gets no answer.
  port2.Write("AT\n");
  EXPECT_EQ(port2.Read(1, 100), "");
  simkit::Reset();
}

}  // namespace
