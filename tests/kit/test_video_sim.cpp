// The simulated video input, processing-group channel modes and OSD regions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/mpi/mpi_region.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vi.h"
#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/kit/rgn_sim.h"
#include "platform/sim/kit/vpss_sim.h"
#include "tests/mpp/mpp_test_util.h"

namespace {

// Nanoseconds in a millisecond, for sums with plat::MonotonicNs.
constexpr int64_t kMs = 1000000;

using mpptest::Dist;
QRgb Of(sim::Rgb c) { return qRgb(c.r, c.g, c.b); }

// Collects what reaches the encoder, sorted by encoder channel. Group binds group g to encoder
// channel g, so Got(g) is the stream of group g. Time comes from the base fixture's m_clock, which
// tests move by hand.
class VideoSim : public mpptest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    // With automatic pumping the frames arrive from another thread, hence the lock.
    m_sink = simkit::RegisterSink(FY_ID_VENC, 0, -1, [this](const MPP_CHN_S& dst, const simkit::FramePtr& f) {
      std::lock_guard<std::mutex> lock(m_m);
      m_got[dst.s32ChnId].push_back(f);
    });
  }
  void TearDown() override {
    // The callback holds this fixture's address, so it goes before the rest is taken down.
    simkit::RemoveSink(m_sink);
    KitFixture::TearDown();
  }
  // Capture channel `chn` set up for 1280x720 at 25 (the default camera).
  static VI_CHN_ATTR_S Attr720(unsigned capW = 2560) {
    // Cleared as a whole, so fields not named below are zero and not stack leftovers.
    VI_CHN_ATTR_S a;
    std::memset(&a, 0, sizeof a);
    // The default capture width of 2560 is twice the picture's 1280; one test passes 1280 to show
    // that this works as well.
    a.stCapRect = {0, 0, capW, 720};
    a.stDestSize = {1280, 720};
    a.enCapSel = 2;
    a.enScanMode = 1;
    a.enPixFormat = 22;
    a.s32SrcFrameRate = a.s32DstFrameRate = 25;
    a.stSrcSize = {1280, 720};
    return a;
  }
  static void UpDev() {
    VI_DEV_ATTR_S d;
    std::memset(&d, 0, sizeof d);
    d.enWorkMode = 1;
    d.enScanMode = 2;
    ASSERT_EQ(FY_MPI_VI_SetDevAttr(0, &d), 0);
    ASSERT_EQ(FY_MPI_VI_EnableDev(0), 0);
  }
  static void UpChn(int chn, const VI_CHN_ATTR_S& a) {
    // Attributes come first, since enabling a channel without them is refused.
    ASSERT_EQ(FY_MPI_VI_SetChnAttr(chn, &a), 0);
    ASSERT_EQ(FY_MPI_VI_EnableChn(chn), 0);
  }
  static VPSS_GRP_ATTR_S GrpAttr() {
    VPSS_GRP_ATTR_S g;
    std::memset(&g, 0, sizeof g);
    g.u32MaxW = 2592;
    g.u32MaxH = 2048;
    g.enPixFmt = 23;
    return g;
  }
  static MPP_CHN_S C(MOD_ID_E m, int d, int c) { return MPP_CHN_S{m, d, c}; }
  // Group g with all channels enabled and started, fed by VI(0, cam), with
  // channel 0 bound to VENC(0, g).
  static void Group(int g, int cam) {
    VPSS_GRP_ATTR_S a = GrpAttr();
    ASSERT_EQ(FY_MPI_VPSS_CreateGrp(g, &a), 0);
    for (int c = 0; c < 5; ++c) ASSERT_EQ(FY_MPI_VPSS_EnableChn(g, c), 0);
    ASSERT_EQ(FY_MPI_VPSS_StartGrp(g), 0);
    // The triple in `in` serves twice: as a destination it is the group's input, as a source it is
    // the output of channel 0.
    MPP_CHN_S vi = C(FY_ID_VI, 0, cam), in = C(FY_ID_VPSS, g, 0), out = C(FY_ID_VENC, 0, g);
    ASSERT_EQ(FY_MPI_SYS_Bind(&vi, &in), 0);
    ASSERT_EQ(FY_MPI_SYS_Bind(&in, &out), 0);
  }
  // Returns a copy made under the lock, so a test can walk the list while the pump adds to the
  // original.
  std::vector<simkit::FramePtr> Got(int chn) {
    std::lock_guard<std::mutex> lock(m_m);
    return m_got[chn];
  }

  int m_sink = 0;
  std::mutex m_m;
  // Guarded by m_m; frames are kept in order of arrival.
  std::map<int, std::vector<simkit::FramePtr>> m_got;
};

TEST_F(VideoSim, FramesOnlyWhileDeviceAndChannelAreUpAndSetUp) {
  // ViProduce returns how many channels made a picture in this round.
  EXPECT_EQ(simkit::ViProduce(), 0);
  VI_CHN_ATTR_S a = Attr720();
  ASSERT_EQ(FY_MPI_VI_EnableChn(0), FY_ERR_VI_FAILED_NOTCONFIG);  // attributes first
  UpChn(0, a);
  EXPECT_EQ(simkit::ViProduce(), 0);  // device still down
  UpDev();
  EXPECT_EQ(simkit::ViProduce(), 1);
  simkit::FramePtr f = simkit::ViLastFrame(0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 1280);
  EXPECT_EQ(f->height, 720);
  EXPECT_EQ(f->pixelFormat, 22);
  // The count starts at 0 here: the earlier rounds that made nothing did not advance it.
  EXPECT_EQ(sim::ReadFrameCounter(f->Y(), f->width, f->width, f->height), 0);
  EXPECT_EQ(simkit::ViProduce(), 1);
  EXPECT_EQ(sim::ReadFrameCounter(simkit::ViLastFrame(0)->Y(), 1280, 1280, 720), 1);
  EXPECT_LT(Dist(simkit::FrameToImage(*f).pixel(640, 600), Of(sim::CameraColour(0))), 30);

  ASSERT_EQ(FY_MPI_VI_DisableChn(0), 0);
  EXPECT_EQ(simkit::ViProduce(), 0);
  // Disabling kept the attributes, so the channel comes back without another SetChnAttr. The zero
  // that follows is then due to the device alone.
  ASSERT_EQ(FY_MPI_VI_EnableChn(0), 0);
  ASSERT_EQ(FY_MPI_VI_DisableDev(0), 0);
  EXPECT_EQ(simkit::ViProduce(), 0);
}

TEST_F(VideoSim, PictureFollowsTheCameraAndTheChannelSetUp) {
  UpDev();
  UpChn(0, Attr720());
  UpChn(1, Attr720(1280));  // single-width capture is accepted too
  ASSERT_EQ(simkit::ViProduce(), 2);
  EXPECT_TRUE(simkit::ViChn(0).matchesCamera);
  EXPECT_TRUE(simkit::ViChn(1).matchesCamera);
  QImage cam2 = simkit::FrameToImage(*simkit::ViLastFrame(1));
  EXPECT_LT(Dist(cam2.pixel(640, 650), Of(sim::CameraColour(1))), 30);

  // The camera switches to 1080p: the 720p channel now shows garbage.
  sim::SetCameraMode(0, 0x03);
  // A mismatched channel still delivers pictures, so the count stays 2; the damage shows only in
  // their content.
  ASSERT_EQ(simkit::ViProduce(), 2);
  simkit::FramePtr f = simkit::ViLastFrame(0);
  EXPECT_FALSE(simkit::ViChn(0).matchesCamera);
  // -1 means that no counter could be read from the picture.
  EXPECT_EQ(sim::ReadFrameCounter(f->Y(), 1280, 1280, 720), -1);
  EXPECT_GT(Dist(simkit::FrameToImage(*f).pixel(640, 650), Of(sim::CameraColour(0))), 60);

  // Field skipping on a progressive input garbles it as well.
  sim::SetCameraMode(0, sim::kDefaultCameraMode);
  ASSERT_EQ(FY_MPI_VI_SetSkipMode(0, 1), 0);
  ASSERT_EQ(simkit::ViProduce(), 2);
  EXPECT_FALSE(simkit::ViChn(0).matchesCamera);
  ASSERT_EQ(FY_MPI_VI_SetSkipMode(0, 0), 0);

  // No signal: a black field.
  sim::SetCameraSignal(1, false);
  // Losing the signal does not stop the channel either.
  ASSERT_EQ(simkit::ViProduce(), 2);
  QImage black = simkit::FrameToImage(*simkit::ViLastFrame(1));
  EXPECT_LT(Dist(black.pixel(640, 360), qRgb(0, 0, 0)), 10);
  EXPECT_LT(Dist(black.pixel(10, 10), qRgb(0, 0, 0)), 10);
}

TEST_F(VideoSim, MirrorAndFlipMoveTheBox) {
  UpDev();
  VI_CHN_ATTR_S a = Attr720();
  a.bMirror = 1;
  a.bFlip = 1;
  UpChn(0, a);
  UpChn(1, Attr720());
  ASSERT_EQ(simkit::ViProduce(), 2);  // frame 0: box at the left edge, rows 10..35 %
  QImage plain = simkit::FrameToImage(*simkit::ViLastFrame(1));
  QImage turned = simkit::FrameToImage(*simkit::ViLastFrame(0));
  // The sample point is (80,158), as 22 % of 720 rounds down to 158 and falls within the box's
  // rows. Mirrored and flipped it becomes (1200,562).
  int bx = 1280 / 16, by = 720 * 22 / 100;
  EXPECT_GT(qGray(plain.pixel(bx, by)), 200);
  EXPECT_LT(qGray(plain.pixel(1280 - bx, by)), 200);
  EXPECT_GT(qGray(turned.pixel(1280 - bx, 720 - by)), 200);
  EXPECT_LT(qGray(turned.pixel(bx, by)), 200);
  // The counter still reads on the mirrored picture.
  EXPECT_EQ(sim::ReadFrameCounter(simkit::ViLastFrame(0)->Y(), 1280, 1280, 720), 0);
}

TEST_F(VideoSim, PumpMakesFramesAtTheChannelRateOnTheTimeSeam) {
  UpDev();
  Group(0, 0);
  VI_CHN_ATTR_S a = Attr720();
  UpChn(0, a);
  simkit::ViSetAutoPump(true);
  // Waits until the pump sleeps on the test clock; before that there is no sleeper for Step to
  // wake.
  ASSERT_TRUE(m_clock.WaitSleepAfter(0));
  int64_t t0 = plat::MonotonicNs();
  while (plat::MonotonicNs() - t0 < 1000 * kMs) ASSERT_TRUE(m_clock.Step());
  size_t n = Got(0).size();
  // At 25 a second a picture falls due every 40 ms, so 1000 ms hold 25, or 26 when both ends of
  // the span count.
  EXPECT_GE(n, 25u);
  EXPECT_LE(n, 26u);
  // Frame counters run on without gaps.
  std::vector<simkit::FramePtr> got = Got(0);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i]->seq, got[i - 1]->seq + 1);

  // Switched off, the pump leaves the clock alone.
  ASSERT_EQ(FY_MPI_VI_DisableChn(0), 0);
  // One frame period is enough to wake the pump, which then finds no channel to serve.
  m_clock.AdvanceMs(40);
  // The pump's thread leaves in real time, so poll for up to about two seconds.
  for (int i = 0; i < 2000 && m_clock.Sleepers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(m_clock.Sleepers(), 0);
  simkit::ViSetAutoPump(false);
}

// A pump that fell behind for a moment (a busy machine) makes the pictures
// it owes, on both cameras, each stamped with the time it was due; one far
// behind (the clock jumped on) starts again from now instead of bunching.
TEST_F(VideoSim, APumpBehindCatchesUpAtTheDueTimesAndALongStallStartsAgain) {
  UpDev();
  Group(0, 0);
  Group(1, 1);
  VI_CHN_ATTR_S a = Attr720();
  UpChn(0, a);
  UpChn(1, a);
  simkit::ViSetAutoPump(true);
  ASSERT_TRUE(m_clock.WaitSleepAfter(0));
  // A few normal periods first, so that the catch-up below joins an even run of frames.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(m_clock.Step());
  const size_t before[2] = {Got(0).size(), Got(1).size()};
  // Taken before the clock moves, so the wait below is met by a sleep begun after the jump and not
  // by the one in progress.
  long n = m_clock.Entries();
  m_clock.AdvanceMs(200);  // five pictures owed
  ASSERT_TRUE(m_clock.WaitSleepAfter(n));
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    std::vector<simkit::FramePtr> got = Got(g);
    // 200 ms at 40 ms a frame makes five.
    ASSERT_GE(got.size(), before[g] + 5);
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i]->seq, got[i - 1]->seq + 1) << i;
      // Time stamps are in microseconds. Checking from the start of the list includes the owed
      // pictures: had they been stamped when made, their gaps would be near 0 and not 40000.
      EXPECT_EQ(got[i]->pts - got[i - 1]->pts, 40000u) << i;
    }
  }
  const size_t at = Got(0).size();
  n = m_clock.Entries();
  // The clock's value after the coming jump, worked out beforehand because the pump runs as soon
  // as the clock moves.
  const int64_t resumed = plat::MonotonicNs() + 2000 * kMs;
  m_clock.AdvanceMs(2000);
  ASSERT_TRUE(m_clock.WaitSleepAfter(n));
  std::vector<simkit::FramePtr> got = Got(0);
  ASSERT_GT(got.size(), at);
  // 2000 ms would owe 50 pictures; at most two may appear.
  EXPECT_LE(got.size(), at + 2) << "a long stall bunches no frames";
  // Microseconds times 1000 give nanoseconds. The first picture after the stall may be at most one
  // period older than the moment of resuming.
  EXPECT_GE(int64_t(got[at]->pts) * 1000, resumed - 40 * kMs);
  // Switched off, the pump leaves at its next wake-up.
  ASSERT_EQ(FY_MPI_VI_DisableChn(0), 0);
  // One pump serves both cameras, so both channels must be off before it leaves.
  ASSERT_EQ(FY_MPI_VI_DisableChn(1), 0);
  m_clock.AdvanceMs(40);
  for (int i = 0; i < 2000 && m_clock.Sleepers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(m_clock.Sleepers(), 0);
  simkit::ViSetAutoPump(false);
}

TEST_F(VideoSim, UserModeChannelsScaleAutoModeFollowsTheInput) {
  UpDev();
  UpChn(0, Attr720());
  Group(0, 0);
  VPSS_CHN_MODE_S m;
  ASSERT_EQ(FY_MPI_VPSS_GetChnMode(0, 0, &m), 0);
  EXPECT_EQ(m.enChnMode, unsigned(VPSS_CHN_MODE_AUTO));
  ASSERT_EQ(simkit::ViProduce(), 1);
  ASSERT_EQ(Got(0).size(), 1u);
  EXPECT_EQ(Got(0)[0]->width, 1280);  // the input's size

  m.enChnMode = VPSS_CHN_MODE_USER;
  m.u32Width = 640;
  m.u32Height = 360;
  m.enPixelFormat = 23;
  m.u32Word14 = 12;
  ASSERT_EQ(FY_MPI_VPSS_SetChnMode(0, 0, &m), 0);
  VPSS_CHN_MODE_S back;
  ASSERT_EQ(FY_MPI_VPSS_GetChnMode(0, 0, &back), 0);
  // The word is stored and handed back unchanged.
  EXPECT_EQ(back.u32Word14, 12u);
  ASSERT_EQ(simkit::ViProduce(), 1);
  ASSERT_EQ(Got(0).size(), 2u);
  simkit::FramePtr f = Got(0)[1];
  EXPECT_EQ(f->width, 640);
  EXPECT_EQ(f->height, 360);
  EXPECT_EQ(f->pixelFormat, 23);
  // The counter survives halving to 640x360, and 1 marks this as the second picture.
  EXPECT_EQ(sim::ReadFrameCounter(f->Y(), 640, 640, 360), 1);
  // The introspection gives the same picture for any channel.
  simkit::FramePtr c2 = simkit::VpssChnFrame(0, 2);
  ASSERT_TRUE(c2);
  // Modes belong to single channels: channel 2 is still automatic and keeps the input's width.
  EXPECT_EQ(c2->width, 1280);

  m.u32Width = 4000;  // beyond the group's maximum
  // GrpAttr allows a width of 2592 at most.
  EXPECT_EQ(FY_MPI_VPSS_SetChnMode(0, 0, &m), FY_ERR_VPSS_ILLEGAL_PARAM);
  EXPECT_EQ(FY_MPI_VPSS_GetChnMode(7, 0, &m), FY_ERR_VPSS_UNEXIST);
}

TEST_F(VideoSim, BoundGroupCannotBeDestroyed) {
  Group(0, 0);
  // Stopped first, so the refusals below come from the binds and not from a running group.
  ASSERT_EQ(FY_MPI_VPSS_StopGrp(0), 0);
  EXPECT_EQ(FY_MPI_VPSS_DestroyGrp(0), FY_ERR_VPSS_BUSY);
  MPP_CHN_S vi = C(FY_ID_VI, 0, 0), in = C(FY_ID_VPSS, 0, 0), out = C(FY_ID_VENC, 0, 0);
  ASSERT_EQ(FY_MPI_SYS_UnBind(&vi, &in), 0);
  EXPECT_EQ(FY_MPI_VPSS_DestroyGrp(0), FY_ERR_VPSS_BUSY);  // still feeding the encoder
  ASSERT_EQ(FY_MPI_SYS_UnBind(&in, &out), 0);
  EXPECT_EQ(FY_MPI_VPSS_DestroyGrp(0), 0);
}

TEST_F(VideoSim, RegionsAreBurntIntoTheirChannelOnceUpdated) {
  UpDev();
  UpChn(0, Attr720());
  UpChn(1, Attr720());
  Group(0, 0);
  Group(2, 1);
  // The region is 100 by 40 pixels.
  RGN_ATTR_S ra{OVERLAY_RGN, RGN_PIXEL_FORMAT_ARGB_8888, 0, 100, 40, 0};
  ASSERT_EQ(FY_MPI_RGN_Create(5, &ra), 0);
  EXPECT_EQ(FY_MPI_RGN_Create(5, &ra), FY_ERR_RGN_EXIST);
  EXPECT_EQ(FY_MPI_RGN_Create(RGN_HANDLE(-1), &ra), FY_ERR_RGN_ILLEGAL_PARAM);
  // Together with -1 above this probes both sides of the handle range; 1024 is already too large.
  EXPECT_EQ(FY_MPI_RGN_Create(1024, &ra), FY_ERR_RGN_ILLEGAL_PARAM);
  MPP_CHN_S g0 = C(FY_ID_VPSS, 0, 0);
  RGN_CHN_ATTR_S d;
  ASSERT_EQ(FY_MPI_RGN_GetDisplayAttr(5, &g0, &d), 0);  // before the attach: a blank record
  // Placed at (200,100), the region covers columns 200 to 299 and rows 100 to 139.
  d = RGN_CHN_ATTR_S{1, 0, 200, 100, 255, 255, 0};
  ASSERT_EQ(FY_MPI_RGN_AttachToChn(5, &g0, &d), 0);
  EXPECT_EQ(FY_MPI_RGN_AttachToChn(5, &g0, &d), FY_ERR_RGN_EXIST);

  RGN_CANVAS_INFO_S info;
  ASSERT_EQ(FY_MPI_RGN_GetCanvasInfo(5, &info), 0);
  ASSERT_NE(info.pVirtAddr, nullptr);
  // 100 pixels of 4 bytes each.
  EXPECT_EQ(info.u32Stride, 400u);
  EXPECT_EQ(simkit::Translate(info.u32PhyAddr, 100 * 40 * 4), info.pVirtAddr);
  uint32_t* px = static_cast<uint32_t*>(info.pVirtAddr);
  for (int i = 0; i < 100 * 40; ++i) px[i] = 0xFFFF0000u;  // opaque red

  // Fetches the channel's picture afresh on each call, so a changed display attribute shows
  // without producing another frame.
  auto at = [](int x, int y) {
    std::vector<simkit::FramePtr> none;
    simkit::FramePtr f = simkit::VpssChnFrame(0, 0);
    return simkit::FrameToImage(*f).pixel(x, y);
  };
  ASSERT_EQ(simkit::ViProduce(), 2);
  EXPECT_GT(Dist(at(250, 120), qRgb(255, 0, 0)), 100);  // drawn, not yet shown
  ASSERT_EQ(FY_MPI_RGN_UpdateCanvas(5), 0);
  ASSERT_EQ(simkit::ViProduce(), 2);
  // (250,120) is inside the region, (250,80) is 20 rows above it.
  EXPECT_LT(Dist(at(250, 120), qRgb(255, 0, 0)), 40);
  EXPECT_LT(Dist(at(250, 80), Of(sim::CameraColour(0))), 40);  // above it the camera
  // The channel's own stream carries it; the other camera's does not.
  EXPECT_LT(Dist(simkit::FrameToImage(*Got(0).back()).pixel(210, 105), qRgb(255, 0, 0)), 40);
  // Group 2 is fed by the second camera and has no region attached.
  EXPECT_GT(Dist(simkit::FrameToImage(*Got(2).back()).pixel(210, 105), qRgb(255, 0, 0)), 100);

  d.bShow = 0;
  ASSERT_EQ(FY_MPI_RGN_SetDisplayAttr(5, &g0, &d), 0);
  EXPECT_GT(Dist(at(250, 120), qRgb(255, 0, 0)), 100);
  // A region can be destroyed while still attached; no detach is needed first.
  ASSERT_EQ(FY_MPI_RGN_Destroy(5), 0);
  EXPECT_TRUE(simkit::RgnHandles().empty());
  EXPECT_EQ(FY_MPI_RGN_GetCanvasInfo(5, &info), FY_ERR_RGN_UNEXIST);
}

}  // namespace
