/*
 * The display output code is driven against the simulated kit and judged by the state and the call
 * log the kit keeps. The two table tests call free functions directly, without the fixture; the
 * others build a VoModule on the kit that SetUp prepares. There vo_startDev comes first with a
 * sync code, which decides the screen size, and the channel starts then place their windows on
 * that screen. Layer 0 carries the main picture and layer 2 the picture-in-picture.
 */
#include "mpp/mpp_vo.h"

#include "mpp/mpp_Manager.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/mpp/mpp_fixture.h"
#include "tests/support/kit_up.h"

namespace {

TEST(VoTables, SyncCodes) {
  struct {
    int sync, w, h, rate;
  } known[] = {{0, 720, 576, 25},    {1, 720, 480, 30},    {4, 1920, 1080, 24},  {7, 1280, 720, 50},
               {8, 1280, 720, 60},   {11, 1920, 1080, 50}, {12, 1920, 1080, 60}, {13, 720, 576, 50},
               {15, 640, 480, 60},   {17, 800, 600, 60},   {18, 1024, 768, 60},  {21, 1366, 768, 60},
               {22, 1440, 900, 60},  {23, 1280, 800, 60},  {24, 1680, 1050, 60}, {27, 1920, 1200, 60},
               {28, 2560, 1440, 30}, {32, 3840, 2160, 30}, {35, 4096, 2160, 30}, {36, 800, 1280, 60},
               {37, 720, 576, 25}};
  for (const auto& k : known) {
    int w = 0, h = 0, r = 0;
    EXPECT_EQ(vo_getWH(k.sync, &w, &h, &r), 0) << k.sync;
    EXPECT_EQ(w, k.w) << k.sync;
    EXPECT_EQ(h, k.h) << k.sync;
    EXPECT_EQ(r, k.rate) << k.sync;
  }
  // A refused code returns -1, logs a line and leaves the caller's width alone, which the odd
  // start value -7 makes visible. Height and rate may be null on this path.
  for (int sync : {2, 3, 16, 19, 25, 30, 31, 33, 38, 99, -1}) {
    testing::internal::CaptureStdout();
    int w = -7;
    EXPECT_EQ(vo_getWH(sync, &w, nullptr, nullptr), -1) << sync;
    EXPECT_EQ(w, -7);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vo enIntfSync not support!"), std::string::npos);
  }
}

struct RectCase {
  int W, H, mode;
  std::vector<RECT_S> rects;
};

TEST(VoTables, WindowRectanglesPerLayoutMode) {
  // Mode 4 on 1280x800 shows the rounding: a third of the width is 426, but the small windows are
  // 416 wide, a multiple of 16, and the big one is twice that, 832. Three columns take 1248, and
  // half of the 32 left over gives the first x of 16. At 1920x1080 the thirds come out even and
  // there is no margin.
  const RectCase cases[] = {
      {1920, 1080, 0, {{0, 0, 1920, 1080}}},
      {1920, 1080, 4,
       {{0, 0, 1280, 720}, {1280, 0, 640, 360}, {1280, 360, 640, 360}, {0, 720, 640, 360}, {640, 720, 640, 360},
        {1280, 720, 640, 360}}},
      {1920, 1080, 5,
       {{0, 0, 1440, 810}, {1440, 0, 480, 270}, {1440, 270, 480, 270}, {1440, 540, 480, 270}, {0, 810, 480, 270},
        {480, 810, 480, 270}, {960, 810, 480, 270}, {1440, 810, 480, 270}}},
      {1920, 1080, 6, {{0, 0, 960, 1080}, {960, 0, 960, 1080}}},
      {1920, 1080, 10, {{0, 270, 960, 540}, {960, 270, 960, 540}}},
      {1280, 800, 0, {{0, 0, 1280, 800}}},
      {1280, 800, 4,
       {{16, 0, 832, 532}, {848, 0, 416, 266}, {848, 266, 416, 266}, {16, 532, 416, 266}, {432, 532, 416, 266},
        {848, 532, 416, 266}}},
      {1280, 800, 5,
       {{0, 0, 960, 600}, {960, 0, 320, 200}, {960, 200, 320, 200}, {960, 400, 320, 200}, {0, 600, 320, 200},
        {320, 600, 320, 200}, {640, 600, 320, 200}, {960, 600, 320, 200}}},
      {1280, 800, 6, {{0, 0, 640, 800}, {640, 0, 640, 800}}},
      {1280, 800, 10, {{0, 200, 640, 400}, {640, 200, 640, 400}}},
  };
  for (const auto& c : cases) {
    SIZE_S size{uint32_t(c.W), uint32_t(c.H)};
    EXPECT_EQ(vo_windowCount(c.mode), int(c.rects.size()));
    for (size_t i = 0; i < c.rects.size(); ++i) {
      RECT_S r{-1, -1, 0, 0};
      ASSERT_EQ(vo_getWndRect(int(i), c.mode, &size, &r), 0);
      const RECT_S& e = c.rects[i];
      EXPECT_TRUE(r.s32X == e.s32X && r.s32Y == e.s32Y && r.u32Width == e.u32Width && r.u32Height == e.u32Height)
          << c.W << "x" << c.H << " mode " << c.mode << " window " << i << ": " << r.s32X << "," << r.s32Y << " "
          << r.u32Width << "x" << r.u32Height;
    }
    // A window index past the end returns 0 as well and writes nothing, so the result alone does
    // not say that a rectangle was filled in. The valid range comes from vo_windowCount.
    RECT_S untouched{7, 7, 7, 7};
    EXPECT_EQ(vo_getWndRect(int(c.rects.size()), c.mode, &size, &untouched), 0);  // no such window
    EXPECT_EQ(untouched.s32X, 7);
  }
  SIZE_S size{1920, 1080};
  RECT_S r;
  EXPECT_EQ(vo_getWndRect(0, 9, &size, &r), 0);
  // The error code has its top bit set and is negative as an int, hence the cast before comparing.
  EXPECT_EQ(uint32_t(vo_getWndRect(0, 0, nullptr, &r)), 0xA00F8006u);
  EXPECT_EQ(uint32_t(vo_getWndRect(0, 0, &size, nullptr)), 0xA00F8006u);
}

class Vo : public MppTest {
 protected:
  void SetUp() override {
    MppTest::SetUp();
    dvrtest::KitSysUp(dvrtest::OnePool(2));
  }
};

TEST_F(Vo, PictureInPictureGeometry) {
  // The inset is about a third of the screen each way, close to the lower right corner. For
  // 1920x1080 it ends at 1254 + 640 = 1894 and 690 + 360 = 1050, leaving 26 and 30 pixels. For
  // 1280x800 the width is 424, not 426, and the gaps are 16 and 22.
  struct {
    int sync, w, h, x, y;
  } cases[] = {{12, 640, 360, 1254, 690}, {23, 424, 266, 840, 512}};
  for (const auto& c : cases) {
    // The kit is reset for each sync code, so the set-up has to be run again by hand before a new
    // VoModule starts its device.
    simkit::Reset();
    SetUp();
    VoModule vo;
    ASSERT_EQ(vo.vo_startDev(1, c.sync), 0);
    EXPECT_EQ(vo.PipWidth(), c.w);
    EXPECT_EQ(vo.PipHeight(), c.h);
    EXPECT_EQ(vo.PipX(), c.x);
    EXPECT_EQ(vo.PipY(), c.y);
    simkit::VoLayerInfo pip = simkit::VoLayer(2);
    EXPECT_TRUE(pip.enabled);
    EXPECT_EQ(pip.attr.stDispRect.s32X, c.x);
    EXPECT_EQ(pip.attr.stDispRect.s32Y, c.y);
    EXPECT_EQ(pip.attr.stImageSize.u32Width, uint32_t(c.w));
    EXPECT_TRUE(simkit::VoLayer(0).compressed);
  }
}

TEST_F(Vo, ChannelsStartInTheirWindowsAndStop) {
  VoModule vo;
  ASSERT_EQ(vo.vo_startDev(1, 12), 0);
  ASSERT_EQ(vo.vo_startAllChn(1, 10, 0), 0);
  EXPECT_EQ(simkit::VoChannel(0, 1).attr.stRect.s32X, 960);
  EXPECT_EQ(simkit::VoChannel(0, 1).frameRate, 60);
  EXPECT_TRUE(simkit::VoChannel(2, 0).enabled);  // the picture-in-picture channel comes along
  EXPECT_EQ(simkit::VoChannel(2, 0).attr.stRect.s32X, 1254);
  EXPECT_EQ(vo.vo_stopAllChn(1, 10), 0);
  EXPECT_FALSE(simkit::VoChannel(0, 0).enabled);
  EXPECT_FALSE(simkit::VoChannel(0, 1).enabled);

  // Mode 0 with channel 1: only channel 1, full size.
  ASSERT_EQ(vo.vo_startAllChn(1, 0, 1), 0);
  // With a single window the last argument picks the channel that fills the screen, so channel 0
  // must stay off.
  EXPECT_FALSE(simkit::VoChannel(0, 0).enabled);
  EXPECT_TRUE(simkit::VoChannel(0, 1).enabled);
  EXPECT_EQ(simkit::VoChannel(0, 1).attr.stRect.u32Width, 1920u);
  EXPECT_EQ(vo.vo_stopAllChn(1, 10), 0);  // covers every layout
  EXPECT_FALSE(simkit::VoChannel(0, 1).enabled);
  testing::internal::CaptureStdout();
  // Mode 9 has no windows. The rectangle lookup lets it pass with 0, but starting channels with it
  // is an error.
  EXPECT_EQ(vo.vo_startAllChn(1, 9, 0), -1);
  EXPECT_NE(Output().find("SAMPLE_COMM_VO_StartChn failed!"), std::string::npos);
}

TEST_F(Vo, AFailureHalfWayClosesTheAttributeBatch) {
  VoModule vo;
  ASSERT_EQ(vo.vo_startDev(1, 12), 0);
  simkit::FailNext("FY_MPI_VO_EnableChn", FY_ERR_VO_BUSY, 1, 1);  // the second channel
  testing::internal::CaptureStdout();
  EXPECT_EQ(vo.vo_startChn(0, 10, 0), -1);
  Output();
  EXPECT_FALSE(simkit::VoLayer(0).batchOpen);
  // Exactly one end call is wanted: none would leave the batch open on the layer.
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VO_SetAttrEnd"), 1);
  // The next layout starts cleanly.
  EXPECT_EQ(vo.vo_startChn(0, 10, 0), 0);
  EXPECT_TRUE(simkit::VoChannel(0, 1).enabled);

  // Here the very first attribute call fails, so the batch has to be closed even when no channel
  // was set up.
  simkit::FailNext("FY_MPI_VO_SetChnAttr", FY_ERR_VO_ILLEGAL_PARAM, 1, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(vo.vo_startChn(2, 0, 0), -1);
  EXPECT_NE(Output().find("vo_startChn("), std::string::npos);
  EXPECT_FALSE(simkit::VoLayer(2).batchOpen);
}

TEST_F(Vo, APictureInPictureStartFailureIsReported) {
  VoModule vo;
  simkit::FailNext("FY_MPI_VO_EnableVideoLayer", FY_ERR_VO_NOT_PERM, 1, 1);  // layer 2
  testing::internal::CaptureStdout();
  // The result is the inset's error although the main layer is up, so a nonzero return does not
  // mean that nothing was started.
  EXPECT_EQ(vo.vo_startDev(1, 12), FY_ERR_VO_NOT_PERM);
  EXPECT_NE(Output().find("SAMPLE_COMM_VO_StartLayer failed!"), std::string::npos);
  EXPECT_TRUE(simkit::VoLayer(0).enabled);  // the main layer still runs
  EXPECT_FALSE(simkit::VoLayer(2).enabled);
}

TEST_F(Vo, DeviceStartFailuresReturnTheCode) {
  VoModule vo;
  simkit::FailNext("FY_MPI_VO_Enable", FY_ERR_VO_BUSY);
  testing::internal::CaptureStdout();
  EXPECT_EQ(vo.vo_startDev(1, 12), FY_ERR_VO_BUSY);
  EXPECT_NE(Output().find("SAMPLE_COMM_VO_StartDev failed!"), std::string::npos);
  // A device that did not come up must not have its layers configured.
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VO_SetVideoLayerAttr"), 0);
  testing::internal::CaptureStdout();
  EXPECT_NE(vo.vo_startDev(1, 2), 0);  // a sync code the kit refuses
  Output();
}

}  // namespace
