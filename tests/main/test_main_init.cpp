// The first part of start-up: the media system, the audio devices, the 2D
// engine, the serial link and the GPIO lines come up in this order, and a
// step that fails does not keep the later ones from running.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "main/MainModule.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "tests/utils/startup_gpio.h"

namespace fs = std::filesystem;

namespace {

// The kit calls that mark each step, by the step they belong to.
std::string Step(const simkit::CallRecord& c) {
  const std::string dev = c.args.substr(0, c.args.find(' '));
  if (c.name == "FY_MPI_SYS_Init") return "media system";
  if (c.name.rfind("FY_MPI_VO_", 0) == 0) return "video output";
  if (c.name == "FY_MPI_AO_Enable" && dev == "1") return "analog output";
  if (c.name == "FY_MPI_AO_Enable" && dev == "3") return "HDMI output";
  if (c.name == "FY_MPI_AI_Enable" && dev == "0") return "audio input";
  if (c.name == "FY_TDE2_Open") return "2D engine";
  return "";
}
const std::vector<std::string> kSteps = {"media system", "video output", "analog output",
                                         "HDMI output",  "audio input",  "2D engine"};

bool OpenHere(const std::string& link) {
  const std::string target = fs::read_symlink(link).string();
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == target) ++n;
  }
  return n >= 2;  // the test's end and the module's
}

TEST(MainInit, StepsRunInOrderAndEachRunsAfterAFailedOne) {
  for (const char* failing : {"", "FY_MPI_SYS_Init", "FY_MPI_VO_Enable", "FY_MPI_AO_Enable", "FY_TDE2_Open"}) {
    SCOPED_TRACE(failing);
    dvrtest::ServicesBoard b;
    simkit::BoardBoot();
    simkit::Reset();
    uarttest::Pty port1(b.board, "ttyS1", false), port2(b.board, "ttyS2", false);
    if (*failing) simkit::FailNext(failing, -1);
    MainModule m;
    m.Init();
    // Each step's first call, in the order made.
    std::vector<std::string> seen;
    for (const simkit::CallRecord& c : simkit::Calls()) {
      const std::string k = Step(c);
      if (!k.empty() && std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
    }
    EXPECT_EQ(seen, kSteps);
    // The serial link and the GPIO lines, which come last, are up.
    EXPECT_TRUE(OpenHere(b.board / "dev/ttyS1"));
    EXPECT_TRUE(OpenHere(b.board / "dev/ttyS2"));
    for (const auto& g : dvrtest::kStartUpGpio)
      EXPECT_TRUE(dvrtest::FileExists(b.board / ("sys/class/gpio/gpio" + std::to_string(g.number)))) << g.number;
    m.DeInit();
    simkit::ClearFaults();
    simkit::Reset();
  }
}

}  // namespace
