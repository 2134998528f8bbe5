#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::ReadFile;
using dvrtest::RunTool;
using dvrtest::SimTool;

namespace {

using UartOnBoard = dvrtest::BoardTest;

TEST_F(UartOnBoard, SerialCommandsReachTheRunningRecorder) {
  ::setenv("TZ", "Europe/Berlin", 1);
  LayOut(0);
  ASSERT_TRUE(Boot({"--clock", "2024-03-05 07:08:09"})) << run->Output();
  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT+GETTIME\\n"}, &out, 30), 0) << out;
  EXPECT_EQ(out.substr(0, 24), "OK\\r\\n\n2024/03/05 07:08:") << out;
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT+SETTIME=2024/12/24 18:00:00\\n"}, &out, 30), 0) << out;
  EXPECT_EQ(out, "OK\\r\\n\n");
  EXPECT_EQ(run->Ctl({"time"}).text.substr(0, 16), "2024-12-24 18:00");
  EXPECT_EQ(ReadFile(root + "/run/rtc0").substr(0, 20), "2024-12-24 18:00:00\n");
  // The live view tells the controller it is up (a few seconds after its
  // start); from then on port 1 answers only what it is asked.
  bool up = false;
  for (int i = 0; i < 6000 && !up; ++i) {
    up = ReadFile(root + "/run/ttyS1.log").find("AT+SYSTEM_OK\r\n") != std::string::npos;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(up) << run->Output();
  // A real line end in the argument works as well; nothing answers a discarded line.
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "1", "AT+CNT_M=1\n", "--wait", "300"}, &out, 30), 0) << out;
  EXPECT_NE(out.find("no reply within 300 ms"), std::string::npos) << out;
  // A key from the controller reaches the live view: RIGHT steps its layout,
  // kept in the settings file (a fresh board's is layout 0).
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "1", "AT+KEY=RIGHT\\r"}, &out, 30), 0) << out;
  EXPECT_EQ(out, "OK\\r\\n\n");
  EXPECT_TRUE(run->WaitFor("[DVR]key RIGHT (0x01100035)\n")) << run->Output();
  EXPECT_TRUE(dvrtest::WaitForSetting(root, 0x28, 1)) << run->Output();
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "1", "AT+SHUTDOWN\\r", "--wait", "5000"}, &out, 30), 0) << out;
  EXPECT_EQ(out, "OK\\r\\n\n");
  EXPECT_EQ(ReadFile(root + "/sys/class/gpio/gpio0/value"), "0\n");
  EXPECT_TRUE(run->WaitFor("[DVR]key STOP (0x01100038)\n")) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
  EXPECT_NE(ReadFile(root + "/run/ttyS1.log").find("OK\r\nOK\r\n"), std::string::npos);
}

TEST_F(UartOnBoard, NoSerialPortsAndNoRemoteStillReachTheEventLoop) {
  LayOut(0);
  ASSERT_EQ(::unlink((root + "/dev/input/event0").c_str()), 0);
  ASSERT_TRUE(Boot({"--no-serial"})) << run->Output();
  EXPECT_EQ(run->Ctl({"ping"}).status, 0);  // the loop runs
  std::string out;
  EXPECT_NE(RunTool({SimTool(), "serial", root, "2", "AT\\n"}, &out, 30), 0);
  EXPECT_EQ(run->Stop(), 0);
  std::string log = run->Output();
  EXPECT_NE(log.find("open uart1 error!"), std::string::npos) << log;
  EXPECT_NE(log.find("open uart2 error!"), std::string::npos) << log;
  EXPECT_NE(log.find("open ir device failed!"), std::string::npos) << log;
  EXPECT_NE(log.find("[DVR]stop requested"), std::string::npos) << log;
}

}  // namespace
