#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::RunTool;
using dvrtest::SimTool;

namespace {

constexpr size_t kPreviewModeOffset = 0x28;  // the live view's layout in the settings block

using KeysOnBoard = dvrtest::BoardTest;

TEST_F(KeysOnBoard, RemoteKeysReachTheApplication) {
  ASSERT_TRUE(LayOut(0));
  std::string out;
  // Nobody reads the FIFO yet: a clear message, no hang.
  EXPECT_EQ(RunTool({SimTool(), "key", root, "MENU"}, &out, 10), 1);
  EXPECT_NE(out.find("no recorder reads"), std::string::npos) << out;
  EXPECT_EQ(RunTool({SimTool(), "key", root, "NOPE"}, &out, 10), 2);

  ASSERT_TRUE(Boot()) << run->Output();
  // RIGHT and LEFT step the live view's layout, kept in the settings file
  // (the fresh board's is layout 0); a key line ending at the code reached a
  // window.
  EXPECT_EQ(RunTool({SimTool(), "key", root, "RIGHT"}, &out, 10), 0) << out;
  EXPECT_TRUE(run->WaitFor("[DVR]key RIGHT (0x01100035)\n")) << run->Output();
  EXPECT_TRUE(dvrtest::WaitForSetting(root, kPreviewModeOffset, 1)) << run->Output();
  EXPECT_EQ(RunTool({SimTool(), "key", root, "LEFT", "--remote", "B"}, &out, 10), 0) << out;
  EXPECT_TRUE(dvrtest::WaitForSetting(root, kPreviewModeOffset, 0)) << run->Output();
  // The same key again within 200 ms is a held key's repeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RunTool({SimTool(), "key", root, "LEFT"}, &out, 10), 0) << out;
  EXPECT_TRUE(dvrtest::WaitForSetting(root, kPreviewModeOffset, 5)) << run->Output();
  EXPECT_EQ(RunTool({SimTool(), "key", root, "DEL", "--remote", "B"}, &out, 10), 0) << out;
  EXPECT_TRUE(run->WaitFor("[DVR]key DEL (0x0110003B)\n")) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
}

TEST_F(KeysOnBoard, NoRemoteDeviceStillStarts) {
  ASSERT_TRUE(LayOut(0));
  ASSERT_EQ(::unlink((root + "/dev/input/event0").c_str()), 0);
  ASSERT_TRUE(Boot()) << run->Output();
  EXPECT_EQ(run->Stop(), 0);
  const std::string out = run->Output();
  EXPECT_NE(out.find("open ir device failed!"), std::string::npos) << out;
  EXPECT_NE(out.find("[DVR]GUI up"), std::string::npos) << out;
  EXPECT_NE(out.find("[DVR]stop requested"), std::string::npos) << out;
}

}  // namespace
