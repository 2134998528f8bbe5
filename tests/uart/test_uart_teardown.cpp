#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/uart/uart_pty.h"
#include "tests/utils/services_fixture.h"
#include "utils/uart/UartModule.h"

namespace {

// Descriptors of this process open on the terminal behind a board link.
int OpenOn(const std::string& link) {
  std::string target = std::filesystem::read_symlink(link).string();
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string() == target) ++n;
  }
  return n;
}

TEST(UartTeardown, ClosesBothPortsEndsTheReaderAndMayRunTwice) {
  dvrtest::ServicesBoard b;
  uarttest::Pty port1(b.board, "ttyS1", false), port2(b.board, "ttyS2", false);
  UartModule uart("/dev/ttyS1", "/dev/ttyS2", [](int) { return true; });
  ASSERT_EQ(uart.Init(), 0);
  port2.Write("AT\n");
  ASSERT_EQ(port2.Read(4), "OK\r\n");
  EXPECT_EQ(OpenOn(b.board / "dev/ttyS1"), 2);  // the test's end and the module's
  EXPECT_EQ(OpenOn(b.board / "dev/ttyS2"), 2);

  uart.DeInit();
  EXPECT_EQ(OpenOn(b.board / "dev/ttyS1"), 1);
  EXPECT_EQ(OpenOn(b.board / "dev/ttyS2"), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(uart.Send("AT+SYSTEM_OK\r\n", 0, 1), -1);
  EXPECT_EQ(uart.Send("OK\r\n", 0, 2), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("uart fd error!"), std::string::npos);
  port2.Write("AT\n");  // no reader any more
  EXPECT_EQ(port2.Read(1, 100), "");
  uart.DeInit();

  // The ports can be brought up again afterwards.
  ASSERT_EQ(uart.Init(), 0);
  port1.Write("AT\r");
  EXPECT_EQ(port1.Read(4), "OK\r\n");
  uart.DeInit();
}

}  // namespace
