/*
 * Tests the simulated camera receiver at three levels: the requests it answers, the control verb
 * that changes its state, and the dvr-sim program run as a separate process. The fixture's helpers
 * build the byte record of a request, hand it to ServeReceiverRequest and pass back the result and
 * the reply bytes. Camera state is global to the process, so the fixture resets it before and
 * after its tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/sim/cameras_sim.h"
#include "tests/support/test_support.h"

namespace {

class Cameras : public ::testing::Test {
 protected:
  void SetUp() override { sim::ResetCameras(); }
  void TearDown() override { sim::ResetCameras(); }

  // The record starts with chip and channel, four cameras to a chip: camera 1 becomes chip 0,
  // channel 1. The reply overwrites the third byte, which starts at 1, so a 0 read back must come
  // from the request.
  static int Loss(int cam, uint8_t* lost) {
    uint8_t rec[3] = {uint8_t(cam / 4), uint8_t(cam % 4), 1};
    int r = 0;
    EXPECT_TRUE(sim::ServeReceiverRequest(sim::kReceiverGetVideoLoss, rec, &r));
    *lost = rec[2];
    return r;
  }
  static int Mode(int cam, uint8_t* mode, uint8_t* standard) {
    uint8_t rec[4] = {uint8_t(cam / 4), uint8_t(cam % 4), 0xEE, 0xEE};
    int r = 0;
    EXPECT_TRUE(sim::ServeReceiverRequest(sim::kReceiverGetMode, rec, &r));
    *mode = rec[2];
    *standard = rec[3];
    return r;
  }
};

TEST_F(Cameras, AnswerFromStateAndFollowChangesAtRunTime) {
  uint8_t lost = 9, mode = 0, standard = 0;
  ASSERT_EQ(Loss(0, &lost), 0);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(Mode(1, &mode, &standard), 0);
  EXPECT_EQ(mode, sim::kDefaultCameraMode);
  EXPECT_EQ(standard, 0);

  // Each change goes to a different camera, so the checks below also show that one camera's state
  // does not leak into the other's.
  sim::SetCameraSignal(1, false);
  sim::SetCameraMode(0, 0x43, 2);
  ASSERT_EQ(Loss(1, &lost), 0);
  EXPECT_EQ(lost, 1);
  ASSERT_EQ(Loss(0, &lost), 0);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(Mode(0, &mode, &standard), 0);
  EXPECT_EQ(mode, 0x43);
  EXPECT_EQ(standard, 2);
  sim::SetCameraMode(0, 0x03);  // standard kept
  ASSERT_EQ(Mode(0, &mode, &standard), 0);
  EXPECT_EQ(mode, 0x03);
  EXPECT_EQ(standard, 2);
}

TEST_F(Cameras, UnknownCameraAndOtherRequestsAreRefused) {
  uint8_t rec[4] = {0, 2, 0, 0};  // chip 0 channel 2: no such camera
  int r = 0;
  // A known request for a missing camera still returns true, as it was handled; the failure is in
  // r and errno. False means the request code itself was not recognised.
  ASSERT_TRUE(sim::ServeReceiverRequest(sim::kReceiverGetMode, rec, &r));
  EXPECT_EQ(r, -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(sim::ServeReceiverRequest(0xC0187607, rec, &r));
}

TEST_F(Cameras, InjectedFaultsFailTheNextRequestsOnly) {
  // Skips one request, then fails two with EIO: of the four calls below, the first and last
  // succeed. The fault follows the request, not the camera, and failed calls count towards the
  // total of 4.
  sim::FailReceiverRequest(sim::kReceiverGetVideoLoss, 2, EIO, 1);
  uint8_t lost = 0;
  EXPECT_EQ(Loss(0, &lost), 0);  // skipped
  EXPECT_EQ(Loss(0, &lost), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Loss(1, &lost), -1);
  EXPECT_EQ(Loss(1, &lost), 0);
  uint8_t mode, standard;
  EXPECT_EQ(Mode(0, &mode, &standard), 0);  // the other request is untouched
  EXPECT_EQ(sim::ReceiverRequestCount(sim::kReceiverGetVideoLoss), 4);
}

TEST_F(Cameras, ControlVerbParsesAndRefusesMalformedInput) {
  struct Case {
    const char *which, *what, *arg, *stdWord, *stdValue;
    bool ok;
  } cases[] = {
      {"2", "off", "", "", "", true},   {"1", "mode", "43", "", "", true}, {"1", "mode", "0x09", "std", "3", true},
      {"3", "on", "", "", "", false},   {"1", "mode", "", "", "", false},  {"1", "mode", "zz", "", "", false},
      {"1", "mode", "1FF", "", "", false}, {"1", "mode", "5", "std", "x", false}, {"1", "blink", "", "", "", false},
      {"1", "on", "5", "", "", false},
  };
  // The cases share state and run in order, so refused input must change nothing: camera 1 keeps
  // mode 0x09 and standard 3 from the third case, even after "5 std x".
  for (const Case& c : cases) {
    std::string err = sim::CameraControl(c.which, c.what, c.arg, c.stdWord, c.stdValue);
    EXPECT_EQ(err.empty(), c.ok) << c.which << " " << c.what << " " << c.arg << ": " << err;
  }
  // The verb numbers cameras from 1, GetCamera from 0.
  sim::CameraState c1 = sim::GetCamera(0), c2 = sim::GetCamera(1);
  EXPECT_EQ(c1.mode, 0x09);
  EXPECT_EQ(c1.standard, 3);
  EXPECT_FALSE(c2.signal);
}

TEST_F(Cameras, ModeSignalGivesTheBusPicture) {
  sim::CameraSignal s;
  ASSERT_TRUE(sim::ModeSignal(0x09, &s));  // NTSC
  EXPECT_EQ(s.srcWidth, 1920);
  EXPECT_EQ(s.srcHeight, 480);
  EXPECT_EQ(s.capWidthDouble, 3840);
  EXPECT_EQ(s.rate, 30);
  ASSERT_TRUE(sim::ModeSignal(0x20, &s));
  EXPECT_EQ(s.srcWidth, 2048);
  EXPECT_EQ(s.srcHeight, 2536);
  EXPECT_FALSE(sim::ModeSignal(0x01, &s));  // 720p50: not capturable
}

TEST(CameraVerb, DrivesTheRunningBoardsCameras) {
  dvrtest::TempDir dir;
  std::string board = dir / "board", out;
  ASSERT_EQ(dvrtest::RunTool({dvrtest::BuildDir() + "/dvr-sim", "init", board, "--cards", "0"}, &out), 0) << out;
  EXPECT_EQ(dvrtest::ReadFile(board + "/sys/module/viu/parameters/vi_vb_source"), "0\n");
  EXPECT_EQ(dvrtest::ReadFile(board + "/sys/module/tp2830/parameters/output"), "3\n");
  // Without a running board the verb fails and says so.
  EXPECT_NE(dvrtest::RunTool({dvrtest::BuildDir() + "/dvr-sim", "camera", board, "2", "off"}, &out), 0);
  EXPECT_NE(dvrtest::RunTool({dvrtest::BuildDir() + "/dvr-sim", "camera", board, "2"}, &out), 0);
}

}  // namespace
