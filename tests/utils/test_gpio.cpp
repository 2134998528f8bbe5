/*
 * Checks the GPIO handling of CSystemUtils against an emulated board, both by the sysfs files it
 * leaves and by the shell commands it runs. The files show the final state; the command log shows
 * what they cannot, such as a skipped export or the order of writes. ServicesBoard comes first in
 * each test, so that the calls meet a prepared board.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/commands.h"
#include "tests/utils/services_fixture.h"
#include "tests/utils/startup_gpio.h"
#include "utils/systemUtils/SystemUtils.h"

namespace {

using dvrtest::FileExists;
using dvrtest::ReadFile;

std::string Gpio(const dvrtest::ScopedBoard& board, int line, const char* file) {
  return ReadFile(board / ("sys/class/gpio/gpio" + std::to_string(line) + "/" + file));
}

// Matches the whole command text, so a change in spacing counts as a different command.
bool Ran(const std::string& cmd) {
  auto log = sim::CommandLog();
  return std::find(log.begin(), log.end(), cmd) != log.end();
}

TEST(Gpio, InitExportsTheLinesAndSetsTheirLevels) {
  dvrtest::ServicesBoard b;
  // Line 61 and line 4 (high) were exported before start-up.
  ASSERT_EQ(plat::System("echo 61 > /sys/class/gpio/export"), 0);
  ASSERT_EQ(plat::System("echo 4 > /sys/class/gpio/export"), 0);
  ASSERT_EQ(plat::System("echo 1 > /sys/class/gpio/gpio4/value"), 0);
  // Without this, the exports made above would be found by Ran and the two EXPECT_FALSE checks
  // would fail.
  sim::ClearCommandLog();

  CSystemUtils gpio;
  gpio.InitGpio();
  for (const dvrtest::GpioLine& l : dvrtest::kStartUpGpio) {
    EXPECT_EQ(Gpio(b.board, l.number, "direction"), l.direction) << l.number;
    EXPECT_EQ(Gpio(b.board, l.number, "value"), l.value) << l.number;
  }
  EXPECT_FALSE(Ran("echo 61 > /sys/class/gpio/export"));
  EXPECT_FALSE(Ran("echo 4 > /sys/class/gpio/export"));
  EXPECT_TRUE(Ran("echo 62 > /sys/class/gpio/export"));
  // Levels are set after the directions, 0, 2, 3 last.
  auto log = sim::CommandLog();
  // Guards the unsigned log.size() - 3 below from wrapping round on a short log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "echo 1 > /sys/class/gpio/gpio0/value");
  EXPECT_EQ(log.back(), "echo 1 > /sys/class/gpio/gpio3/value");
}

TEST(Gpio, SettersAndUnexport) {
  dvrtest::ServicesBoard b;
  CSystemUtils gpio;
  gpio.InitGpio();
  struct Setter {
    void (CSystemUtils::*set)(bool);
    int line;
  } setters[] = {{&CSystemUtils::SetGpio0, 0},   {&CSystemUtils::SetGpio2, 2},  {&CSystemUtils::SetGpio3, 3},
                 {&CSystemUtils::SetGpio4, 4},   {&CSystemUtils::SetGpio63, 63}, {&CSystemUtils::SetGpio65, 65}};
  for (const Setter& s : setters) {
    (gpio.*s.set)(true);
    EXPECT_EQ(Gpio(b.board, s.line, "value"), "1\n") << s.line;
    (gpio.*s.set)(false);
    EXPECT_EQ(Gpio(b.board, s.line, "value"), "0\n") << s.line;
  }
  gpio.UnInitGpio();
  for (int line : {4, 61, 62, 63, 65}) EXPECT_FALSE(FileExists(b.board / ("sys/class/gpio/gpio" + std::to_string(line))));
  for (int line : {0, 2, 3}) EXPECT_TRUE(FileExists(b.board / ("sys/class/gpio/gpio" + std::to_string(line))));
}

}  // namespace
