#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/board_test.h"
#include "tests/support/test_support.h"
#include "tests/utils/startup_gpio.h"

using dvrtest::ReadFile;
using dvrtest::RunTool;

namespace {

using ServicesOnBoard = dvrtest::BoardTest;

// The times on the watchdog file's feed_ms line; none while the file is
// being rewritten.
std::vector<long long> FeedTimes(const std::string& state) {
  std::vector<long long> ms;
  size_t at = state.find("feed_ms");
  if (at == std::string::npos || state.back() != '\n') return ms;  // found, so not empty
  std::istringstream feeds(state.substr(at + 7));
  long long v;
  while (feeds >> v) ms.push_back(v);
  return ms;
}

TEST_F(ServicesOnBoard, ClockBefore2020IsSetToTheDefaultDate) {
  ::setenv("TZ", "Europe/Berlin", 1);
  LayOut(0);
  ASSERT_TRUE(Boot({"--clock", "2019-12-31 23:59:00"})) << run->Output();
  sim::ControlReply t = run->Ctl({"time"});
  EXPECT_EQ(t.text.substr(0, 17), "2021-09-01 00:00:") << t.text;
  EXPECT_EQ(run->Stop(), 0);
  // The RTC holds local time.
  EXPECT_EQ(ReadFile(root + "/run/rtc0").substr(0, 20), "2021-09-01 00:00:00\n");
  EXPECT_NE(run->Output().find("[DVR]rtc_set_time ok"), std::string::npos) << run->Output();
  EXPECT_NE(run->Output().find("[DVR]  datetime->tm_year=2021"), std::string::npos);
}

TEST_F(ServicesOnBoard, ClockFrom2020IsLeftAlone) {
  ::setenv("TZ", "Europe/Berlin", 1);
  LayOut(0);
  ASSERT_TRUE(Boot({"--clock", "2020-01-01 00:00:00"})) << run->Output();
  sim::ControlReply t = run->Ctl({"time"});
  EXPECT_EQ(t.text.substr(0, 14), "2020-01-01 00:") << t.text;
  EXPECT_EQ(run->Stop(), 0);
  EXPECT_FALSE(dvrtest::FileExists(root + "/run/rtc0"));
  EXPECT_EQ(run->Output().find("rtc_set_time"), std::string::npos);
}

TEST_F(ServicesOnBoard, GpioLinesAndWatchdogAfterStartUp) {
  LayOut(0);
  // Three times real speed: the watchdog's 3 s are one real second.
  ASSERT_TRUE(Boot({"--speed", "3"})) << run->Output();
  ASSERT_TRUE(run->WaitFor("[DVR]recheck timeout: 10")) << run->Output();
  // Until the timeout set and three feeds are in the board's watchdog file.
  std::string state;
  for (int i = 0; i < 3000 && FeedTimes(state).size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = ReadFile(root + "/run/watchdog");
  }
  // Read while the board runs: its stop is the controller's shutdown, which
  // drives line 0 low.
  for (const dvrtest::GpioLine& l : dvrtest::kStartUpGpio) {
    std::string base = root + "/sys/class/gpio/gpio" + std::to_string(l.number) + "/";
    EXPECT_EQ(ReadFile(base + "direction"), l.direction) << l.number;
    // No card: the card manager, started by the live view, says none is usable.
    EXPECT_EQ(ReadFile(base + "value"), l.number == 4 ? "1\n" : l.value) << l.number;
  }
  EXPECT_EQ(run->Stop(), 0);
  EXPECT_EQ(ReadFile(root + "/sys/class/gpio/gpio0/value"), "0\n") << "the stop's AT+SHUTDOWN";

  EXPECT_NE(state.find("armed 1\n"), std::string::npos) << state;
  EXPECT_NE(state.find("timeout 10\n"), std::string::npos) << state;
  EXPECT_NE(state.find("expired 0\n"), std::string::npos) << state;
  std::vector<long long> ms = FeedTimes(state);
  // The first entry is the timeout set; then a feed about every 3 s of virtual time.
  ASSERT_GE(ms.size(), 4u) << state;
  for (size_t i = 2; i < ms.size(); ++i) {
    EXPECT_GE(ms[i] - ms[i - 1], 2900) << state;
    EXPECT_LE(ms[i] - ms[i - 1], 4500) << state;
  }
}

}  // namespace
