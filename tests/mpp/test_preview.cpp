/*
 * Cameras, processing groups, display windows and text regions are run together on the simulated
 * kit, and the tests look at binds, logged calls and composed pictures. Cameras sets both inputs
 * to a format, Start builds the groups and binds on top of them, and AttachOsdRegions then puts
 * the text regions on the groups. Camera c, counted from 0, owns groups 2c and 2c + 1: the even
 * one takes the input, the odd one is fed by the even one. The Tde tests add the 2D engine, which
 * stretches images into those regions. Stop comes before the inputs are released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include <set>
#include <tuple>

#include "mpp/mpp_preview.h"
#include "mpp/mpp_tde.h"
#include "mpp/mpp_viChn.h"
#include "mpp/mpp_vo.h"
#include "platform/mpi/mpi_region.h"
#include "platform/mpi/mpi_tde.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/kit/rgn_sim.h"
#include "platform/sim/kit/tde_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "platform/sim/kit/vpss_sim.h"
#include "tests/mpp/mpp_test_util.h"

namespace {

using mpptest::Cam;
using mpptest::Dist;
using Bind = std::tuple<int, int, int, int, int, int>;
// The source end comes first and the destination second, each as module, device, channel, in the
// same order as the kit's bind table is read below.
Bind B(MOD_ID_E a, int ad, int ac, MOD_ID_E b, int bd, int bc) { return Bind{int(a), ad, ac, int(b), bd, bc}; }
std::set<Bind> Binds() {
  std::set<Bind> out;
  for (const auto& b : simkit::BindTable())
    out.insert(Bind{int(b.first.enModId), b.first.s32DevId, b.first.s32ChnId, int(b.second.enModId),
                    b.second.s32DevId, b.second.s32ChnId});
  return out;
}
// Binds other than the write-back's (group 64).
std::set<Bind> PreviewBinds() {
  std::set<Bind> out;
  // A bind is dropped when group 64 is on either end of it, so both the write-back's feed and its
  // output disappear.
  for (const Bind& b : Binds())
    if (!(std::get<0>(b) == FY_ID_VPSS && std::get<1>(b) == 64) && !(std::get<3>(b) == FY_ID_VPSS && std::get<4>(b) == 64))
      out.insert(b);
  return out;
}

class Preview : public mpptest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    ASSERT_EQ(m_vo.vo_startDev(1, 12), 0);  // 1920x1080
    // The preview reaches the display only through these three callbacks. Clearing m_haveVo makes
    // the display look absent without touching the real VoModule.
    m_preview.SetVoOps(PreviewModule::VoOps{
        [this] { return m_haveVo; }, [this](int hd, int mode, int chn) { return m_vo.vo_startAllChn(hd, mode, chn); },
        [this](int hd, int mode) { return m_vo.vo_stopAllChn(hd, mode); }});
    m_vi.SetReceiverFd(-1);  // channels set up by hand below, no watcher
    ASSERT_EQ(m_vi.InitViChn(2), 0);
  }
  void TearDown() override {
    // Undone in the reverse order of use: the preview is bound to the inputs, so it goes first.
    // Tests that have already called Stop rely on a second call being harmless.
    m_preview.Stop();
    m_vi.DeinitViChn();
    KitFixture::TearDown();
  }
  // Both cameras' channels set up for their format, as the watcher does.
  void Cameras(uint8_t mode) {
    int cls = 0, rate = 0;
    ASSERT_TRUE(VIChanel::LookupMode(mode, &cls, &rate));
    for (int c = 0; c < 2; ++c) {
      // The simulated camera gets its format before the channel is set up for it. A test may
      // change format while the channels are running, so each is disabled before its attributes
      // are set and enabled again after.
      sim::SetCameraMode(c, mode);
      m_vi.DisableViChn(c);
      ASSERT_EQ(m_vi.SetViChnAttr(c, cls, rate), 0);
      ASSERT_EQ(m_vi.EnableViChn(c), 0);
    }
  }
  void Frames(int n = 2) {
    // Each call must deliver two frames, one for each of the channels that Cameras enabled; fewer
    // would leave a window showing old content.
    for (int i = 0; i < n; ++i) ASSERT_EQ(simkit::ViProduce(), 2);
  }

  VoModule m_vo;
  bool m_haveVo = true;
  VIChanel m_vi;
  PreviewModule m_preview;
};

TEST_F(Preview, StartBuildsTheTopologyAndStopLeavesNothing) {
  Cameras(0x05);
  ASSERT_EQ(m_preview.Start(&m_vi), 0);
  m_preview.AttachOsdRegions();
  std::set<Bind> want = {
      B(FY_ID_VI, 0, 0, FY_ID_VPSS, 0, 0),   B(FY_ID_VPSS, 0, 2, FY_ID_VPSS, 1, 0),
      B(FY_ID_VI, 0, 1, FY_ID_VPSS, 2, 0),   B(FY_ID_VPSS, 2, 2, FY_ID_VPSS, 3, 0),
      B(FY_ID_VPSS, 0, 3, FY_ID_VO, 0, 0),   B(FY_ID_VPSS, 2, 3, FY_ID_VO, 0, 1),
  };
  EXPECT_EQ(PreviewBinds(), want);
  for (int g = 0; g < 4; ++g) {
    simkit::VpssGroupInfo gi = simkit::VpssGroup(g);
    EXPECT_TRUE(gi.created && gi.started) << g;
    // The group limits stay at 2592x2048 while channel 0 follows the camera, here 1280x720.
    EXPECT_EQ(gi.attr.u32MaxW, 2592u);
    EXPECT_EQ(gi.attr.u32MaxH, 2048u);
    EXPECT_EQ(gi.attr.enPixFmt, 23u);
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(gi.enabled[c]);
    VPSS_CHN_MODE_S m0 = simkit::VpssChnMode(g, 0), m2 = simkit::VpssChnMode(g, 2);
    EXPECT_EQ(m0.enChnMode, 1u);
    EXPECT_EQ(m0.u32Width, 1280u);
    EXPECT_EQ(m0.u32Height, 720u);
    EXPECT_EQ(m0.enPixelFormat, 23u);
    // Even groups take the camera directly and odd groups take channel 2 of the even one, and
    // these two settings differ accordingly: 12 and 0 for even groups, 0 and 15 for odd ones.
    EXPECT_EQ(m0.u32Word14, g % 2 ? 0u : 12u);
    EXPECT_EQ(m0.u32Word5, g % 2 ? 15u : 0u);
    EXPECT_EQ(m2.enPixelFormat, 22u);
    EXPECT_EQ(simkit::VpssChnMode(g, 1).enChnMode, 0u);  // the kit's own
  }
  // Four groups with three regions each.
  EXPECT_EQ(simkit::RgnHandles().size(), 12u);
  EXPECT_TRUE(m_preview.DisplayBound());

  EXPECT_EQ(m_preview.Stop(), 0);
  EXPECT_TRUE(PreviewBinds().empty());
  for (int g = 0; g < 4; ++g) EXPECT_FALSE(simkit::VpssGroup(g).created);
  EXPECT_TRUE(simkit::RgnHandles().empty());
  EXPECT_EQ(m_preview.OsdHandle(0, 0, 0), -1);
  // A second stop touches nothing that is gone; only hiding the
  // picture-in-picture tries both of its sources again, as every hide does.
  simkit::ClearCalls();
  // The log was cleared just before, so the counts below belong to the second stop alone.
  EXPECT_EQ(m_preview.Stop(), 0);
  int otherUnbinds = 0;
  for (const auto& call : simkit::Calls())
    if (call.name == "FY_MPI_SYS_UnBind" && call.args.find("-> 15/2/0") == std::string::npos) ++otherUnbinds;
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VPSS_DestroyGrp") + simkit::CountCalls("FY_MPI_RGN_Destroy") + otherUnbinds, 0);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_SYS_UnBind"), 2);
  // And the next start works.
  EXPECT_EQ(m_preview.Start(&m_vi), 0);
}

TEST_F(Preview, StartThatFailsHalfWayLeavesNoGroupOrBind) {
  Cameras(0x05);
  // The skip lets that many calls succeed first, so the failure lands on the third group creation,
  // the fourth group start and the third bind. Each time something already exists that Start has
  // to take back by itself.
  struct Fault {
    const char* call;
    int skip;
  } faults[] = {{"FY_MPI_VPSS_CreateGrp", 2}, {"FY_MPI_VPSS_StartGrp", 3}, {"FY_MPI_SYS_Bind", 2}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.call);
    simkit::FailNext(f.call, FY_ERR_VPSS_BUSY, 1, f.skip);
    EXPECT_NE(m_preview.Start(&m_vi), 0);
    EXPECT_TRUE(PreviewBinds().empty());
    for (int g = 0; g < 4; ++g) EXPECT_FALSE(simkit::VpssGroup(g).created) << g;
    EXPECT_TRUE(simkit::RgnHandles().empty());
    // A clean start straight after shows what the state checks might miss: a leftover group or
    // bind would make it fail.
    ASSERT_EQ(m_preview.Start(&m_vi), 0);  // no "exists" afterwards
    ASSERT_EQ(m_preview.Stop(), 0);
  }
}

TEST_F(Preview, StopAfterADisplayFailureStillUndoesTheGroups) {
  Cameras(0x05);
  m_haveVo = false;
  // A missing display is treated differently from a failed group or bind: Start reports -1 but
  // keeps the groups, so the caller still owes a Stop.
  EXPECT_EQ(m_preview.Start(&m_vi), -1);  // "get vodev failed!"
  EXPECT_TRUE(simkit::VpssGroup(0).created);  // the recorder can still use them
  EXPECT_EQ(m_preview.SetPreviewMode(1), -1);
  m_preview.Stop();
  EXPECT_TRUE(PreviewBinds().empty());
  EXPECT_FALSE(simkit::VpssGroup(3).created);
}

struct RegionCase {
  uint8_t mode;
  int slot;
  unsigned w, h;
  int x, y;
};

TEST_F(Preview, OsdRegionsHaveTheirSizeAndPlaceForTheCamera) {
  // Positions and sizes are scaled from an 800x600 layout, cut to whole pixels and raised to even.
  // Slot 2 starts at x 168: for 1280 wide the factor is 1.6, giving 268.8 and so 268; for 1920
  // wide it is 2.4, giving 403.2, then 403, then 404.
  const RegionCase cases[] = {
      {0x05, 0, 294, 38, 52, 24},    {0x05, 1, 128, 38, 1152, 670}, {0x05, 2, 512, 38, 268, 28},
      {0x03, 0, 442, 58, 76, 36},    {0x03, 1, 192, 58, 1728, 1004}, {0x03, 2, 768, 58, 404, 44},
  };
  for (uint8_t mode : {uint8_t(0x05), uint8_t(0x03)}) {
    Cameras(mode);
    ASSERT_EQ(m_preview.Start(&m_vi), 0);
    m_preview.AttachOsdRegions();
    for (const RegionCase& c : cases) {
      if (c.mode != mode) continue;
      for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " group " << g << " slot " << c.slot);
        int h = m_preview.OsdHandle(g, 0, c.slot);
        // This holds for the second format too, so the Stop at the end of the first round must
        // have released its handles for the numbering to begin at 0 again.
        EXPECT_EQ(h, g * 3 + c.slot);  // numbered in creation order
        simkit::RgnInfo r = simkit::Rgn(RGN_HANDLE(h));
        EXPECT_EQ(r.attr.u32Width, c.w);
        EXPECT_EQ(r.attr.u32Height, c.h);
        EXPECT_EQ(r.attr.enPixelFmt, 10u);
        ASSERT_EQ(r.attached.size(), 1u);
        EXPECT_EQ(r.attached[0].first.enModId, FY_ID_VPSS);
        EXPECT_EQ(r.attached[0].first.s32DevId, g);
        EXPECT_EQ(r.attached[0].first.s32ChnId, 0);
        EXPECT_EQ(r.attached[0].second.s32X, c.x);
        EXPECT_EQ(r.attached[0].second.s32Y, c.y);
        EXPECT_EQ(r.attached[0].second.bShow, 1u);
        EXPECT_EQ(r.attached[0].second.u32FgAlpha, 255u);
      }
    }
    ASSERT_EQ(m_preview.Stop(), 0);
  }
}

TEST_F(Preview, UnsetRegionHandlesNeverReachTheKit) {
  Cameras(0x05);
  // Group 0 takes handles 0 to 2 and group 1 gets 3 before the fifth creation fails. Group 1 then
  // gives up its remaining slots, and group 2 carries on with 4. Start still succeeds, because
  // missing text does not stop the picture.
  simkit::FailNext("FY_MPI_RGN_Create", FY_ERR_RGN_NOMEM, 1, 4);  // group 1, slot 1
  ASSERT_EQ(m_preview.Start(&m_vi), 0);
  EXPECT_EQ(m_preview.OsdHandle(1, 0, 0), 3);
  EXPECT_EQ(m_preview.OsdHandle(1, 0, 1), -1);
  EXPECT_EQ(m_preview.OsdHandle(1, 0, 2), -1);
  EXPECT_EQ(m_preview.OsdHandle(2, 0, 0), 4);
  m_preview.AttachOsdRegions();
  m_preview.Stop();
  for (const auto& call : simkit::Calls())
    if (call.name.rfind("FY_MPI_RGN_", 0) == 0) {
      // 4294967295 is what an unset handle of -1 becomes as an unsigned 32-bit argument.
      EXPECT_EQ(call.args.find("4294967295"), std::string::npos) << call.name;
    }
  // Twelve regions less the two that group 1 never got.
  EXPECT_EQ(simkit::CountCalls("FY_MPI_RGN_AttachToChn"), 10);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_RGN_Destroy"), 10);
}

struct LayoutCase {
  int layout;
  // Camera expected at the sample points (-1 = background): left half,
  // right half, middle of the top band, picture-in-picture.
  int left, right, top, pip;
};

TEST_F(Preview, LayoutsShowEachCameraWhereItBelongs) {
  Cameras(0x05);
  ASSERT_EQ(m_preview.Start(&m_vi), 0);
  // Cameras count from 0 here. Layout 0 shows both in half-height windows with black above and
  // below, and layout 1 in full-height halves. Layouts 2 and 3 fill the screen with one camera and
  // inset the other, while 4 and 5 show one camera alone.
  const LayoutCase cases[] = {
      {0, 0, 1, -1, -1}, {1, 0, 1, 0, -1}, {2, 0, 0, 0, 1},
      {3, 1, 1, 1, 0},   {4, 0, 0, 0, 0},  {5, 1, 1, 1, 1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_EQ(m_preview.SetPreviewMode(c.layout), 0);
    Frames();
    QImage hd = simkit::ComposeDisplay(0);
    ASSERT_EQ(hd.width(), 1920);
    // Rows at 75 % of each window, clear of the counter band and the box.
    auto expect = [&](int x, int y, int cam, const char* where) {
      QRgb want = cam < 0 ? qRgb(0, 0, 0) : Cam(cam);
      EXPECT_LT(Dist(hd.pixel(x, y), want), 40) << where << " at " << x << "," << y;
    };
    // The windows of layout 0 start at y 270 and are 540 high, so the row is 270 + 405 = 675. In
    // the other layouts they cover the full height and the row is 810.
    int rowY = c.layout == 0 ? 270 + 540 * 3 / 4 : 1080 * 3 / 4;
    expect(480, rowY, c.left, "left");
    // The inset starts at x 1254, so x 1240 still shows the main picture in layouts 2 and 3.
    expect(1440 - 200, rowY, c.right, "right");  // away from the picture-in-picture
    expect(960 - 300, 100, c.top, "top band");
    // In layouts 4 and 5 this same point must show the full-screen camera, which proves that the
    // inset no longer covers it.
    if (c.pip >= 0) expect(1254 + 320, 690 + 300, c.pip, "picture-in-picture");
    if (c.layout != 2 && c.layout != 3) {
      MPP_CHN_S pip{FY_ID_VO, 2, 0}, src;
      EXPECT_FALSE(simkit::SourceOf(pip, &src));  // nothing feeds the hidden window
      EXPECT_FALSE(simkit::VoChannel(2, 0).shown);
    }
  }
  // Layout 2 then 4: the window is hidden and no camera is bound to it.
  ASSERT_EQ(m_preview.SetPreviewMode(2), 0);
  ASSERT_EQ(m_preview.SetPreviewMode(4), 0);
  MPP_CHN_S pip{FY_ID_VO, 2, 0}, src;
  EXPECT_FALSE(simkit::SourceOf(pip, &src));
  // Layout 7 stops the windows and starts none.
  EXPECT_EQ(m_preview.SetPreviewMode(7), 0);
  EXPECT_FALSE(simkit::VoChannel(0, 0).enabled);
  EXPECT_FALSE(simkit::VoChannel(0, 1).enabled);
}

// Hiding the picture-in-picture unbinds both possible sources from it,
// whichever feeds it; the one that was not bound only logs its failure.
TEST_F(Preview, HidingThePictureInPictureUnbindsBothCamerasAndOnlyLogsFailures) {
  Cameras(0x05);
  ASSERT_EQ(m_preview.Start(&m_vi), 0);
  struct Case {
    int show, hide;
    bool firstBound;  // camera 1's group feeds the window
  };
  // Layout 2 insets the second camera, which comes from group 2, and layout 3 the first, from
  // group 0. Both are paired with a switch to a full-screen layout and to a split one.
  for (const Case& c : {Case{2, 4, false}, Case{3, 5, true}, Case{3, 0, true}, Case{2, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.show) + " then " + std::to_string(c.hide));
    ASSERT_EQ(m_preview.SetPreviewMode(c.show), 0);
    // Clearing after the inset is shown leaves only the calls made by hiding it.
    simkit::ClearCalls();
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_preview.SetPreviewMode(c.hide), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<simkit::CallRecord> unbinds;
    for (const auto& call : simkit::Calls())
      if (call.name == "FY_MPI_SYS_UnBind" && call.args.find("-> 15/2/0") != std::string::npos) unbinds.push_back(call);
    ASSERT_EQ(unbinds.size(), 2u);
    // The order is fixed, group 0 before group 2, each from its channel 1. The result checks below
    // depend on it.
    EXPECT_EQ(unbinds[0].args, "7/0/1 -> 15/2/0");
    EXPECT_EQ(unbinds[1].args, "7/2/1 -> 15/2/0");
    EXPECT_EQ(unbinds[0].result == 0, c.firstBound);
    EXPECT_EQ(unbinds[1].result == 0, !c.firstBound);
    char failed[64];
    // Picks the unbind that had nothing to undo: with group 0 bound that is the second one. Its
    // code must appear in the log even though the switch itself returned 0.
    std::snprintf(failed, sizeof failed, "failed with %#x!\n", unsigned(unbinds[c.firstBound ? 1 : 0].result));
    EXPECT_NE(out.find(failed), std::string::npos) << out;
    // The current source is not looked up first; both unbinds are simply tried.
    EXPECT_EQ(simkit::CountCalls("FY_MPI_SYS_GetBindbyDest"), 0);
    MPP_CHN_S pip{FY_ID_VO, 2, 0}, src;
    EXPECT_FALSE(simkit::SourceOf(pip, &src));
    EXPECT_FALSE(simkit::VoChannel(2, 0).shown);
  }
}

class Tde : public Preview {
 protected:
  void SetUp() override {
    Preview::SetUp();
    // The 1920x1080 format gives regions larger than the test images, so each update has to
    // stretch.
    Cameras(0x03);
    ASSERT_EQ(m_preview.Start(&m_vi), 0);
    m_preview.AttachOsdRegions();
    ASSERT_EQ(m_tde.Init(), 0);
  }
  void TearDown() override {
    // The engine is closed while the regions it draws into still exist.
    m_tde.Deinit();
    Preview::TearDown();
  }
  TdeManager m_tde;
};

TEST_F(Tde, PictureIsStretchedOntoTheRegionAndBurntIntoTheGroup) {
  QImage red(184, 32, QImage::Format_ARGB32);
  red.fill(qRgb(255, 0, 0));
  int h = m_preview.OsdHandle(2, 0, 0);  // camera 2's time stamp, 442x58 at (76, 36)
  ASSERT_EQ(m_tde.UpdateOsdRegion(red, h), 0);
  QImage shown = simkit::RgnContent(RGN_HANDLE(h));
  ASSERT_EQ(shown.size(), QSize(442, 58));
  // The last pixel of the region is red only if the 184x32 image was stretched over all of it and
  // not copied into a corner.
  EXPECT_EQ(shown.pixel(441, 57), qRgb(255, 0, 0));
  // The text reaches a group's picture with the next frame, so one is produced after the update.
  Frames(1);
  QImage pic = simkit::FrameToImage(*simkit::VpssChnFrame(2, 0));
  // Near the top left, the middle and near the bottom right of the region, which covers x 76 to
  // 517 and y 36 to 93.
  for (QPoint p : {QPoint(78, 38), QPoint(76 + 221, 36 + 29), QPoint(76 + 440, 36 + 56)})
    EXPECT_LT(Dist(pic.pixel(p), qRgb(255, 0, 0)), 40) << p.x() << "," << p.y();
  EXPECT_LT(Dist(pic.pixel(76 + 221, 36 + 70), Cam(1)), 40);  // below it the camera
  // Camera 1's groups do not carry it.
  QImage other = simkit::FrameToImage(*simkit::VpssChnFrame(0, 0));
  EXPECT_GT(Dist(other.pixel(76 + 221, 36 + 29), qRgb(255, 0, 0)), 100);
}

TEST_F(Tde, AnyImageFormatIsTakenAsStraightArgbWithItsOwnStride) {
  // 183 pixels of three bytes make 549, and QImage pads each line to a multiple of four. Code that
  // assumed width times pixel size would read the lines shifted.
  QImage rgb(183, 31, QImage::Format_RGB888);  // lines padded to 552 bytes
  rgb.fill(QColor(0, 200, 0));
  int h = m_preview.OsdHandle(0, 0, 1);
  ASSERT_EQ(m_tde.UpdateOsdRegion(rgb, h), 0);
  QImage shown = simkit::RgnContent(RGN_HANDLE(h));
  for (QPoint p : {QPoint(0, 0), QPoint(100, 30), QPoint(191, 57)}) EXPECT_EQ(shown.pixel(p), qRgb(0, 200, 0));
  QImage half(80, 32, QImage::Format_ARGB32_Premultiplied);
  half.fill(QColor(255, 0, 0, 128));
  ASSERT_EQ(m_tde.UpdateOsdRegion(half, h), 0);
  QRgb p = simkit::RgnContent(RGN_HANDLE(h)).pixel(10, 10);
  EXPECT_NEAR(qAlpha(p), 128, 2);
  // In the premultiplied image the stored red is about 128. Taking those bytes as they are would
  // show half the red, so the colour must be converted back before the copy.
  EXPECT_NEAR(qRed(p), 255, 3);  // not darkened by premultiplication
}

TEST_F(Tde, RefusalsLeaveTheRegionAsItWas) {
  int h = m_preview.OsdHandle(0, 0, 0);
  QImage red(184, 32, QImage::Format_ARGB32);
  red.fill(qRgb(255, 0, 0));
  ASSERT_EQ(m_tde.UpdateOsdRegion(red, h), 0);
  uint32_t updates = simkit::Rgn(RGN_HANDLE(h)).updates;

  QImage big(500, 500, QImage::Format_ARGB32);  // 1,000,000 bytes
  big.fill(qRgb(0, 0, 255));
  EXPECT_EQ(m_tde.UpdateOsdRegion(big, h), -1);
  // The image fits this time and the engine's resize is what fails, after a job was begun. That
  // job must be ended once and not left open.
  simkit::FailNext("FY_TDE2_QuickResize", FY_ERR_TDE_INVALID_PARA);
  simkit::ClearCalls();
  QImage blue(184, 32, QImage::Format_ARGB32);
  blue.fill(qRgb(0, 0, 255));
  EXPECT_EQ(m_tde.UpdateOsdRegion(blue, h), -1);  // not success
  EXPECT_EQ(simkit::CountCalls("FY_TDE2_EndJob"), 1);
  EXPECT_EQ(simkit::TdeJobsOpen(), 0);
  EXPECT_EQ(simkit::RgnContent(RGN_HANDLE(h)).pixel(10, 10), qRgb(255, 0, 0));
  // Whether a failed update still pushes the canvas is left open; only the red content above is
  // required to stay.
  EXPECT_GE(simkit::Rgn(RGN_HANDLE(h)).updates, updates);

  // A canvas query failure still ends the job and tries the update.
  simkit::FailNext("FY_MPI_RGN_GetCanvasInfo", FY_ERR_RGN_UNEXIST);
  simkit::ClearCalls();
  EXPECT_EQ(m_tde.UpdateOsdRegion(blue, h), -1);
  EXPECT_EQ(simkit::CountCalls("FY_TDE2_EndJob"), 1);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_RGN_UpdateCanvas"), 1);
  EXPECT_EQ(simkit::RgnContent(RGN_HANDLE(h)).pixel(10, 10), qRgb(255, 0, 0));

  TdeManager closed;
  testing::internal::CaptureStdout();
  EXPECT_EQ(closed.UpdateOsdRegion(blue, h), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("TDE NOT OPEN!"), std::string::npos);
}

TEST(OsdGeometry, InterfaceRectanglesScaleAndRoundUpToEven) {
  PreviewModule::Rect r = PreviewModule::OsdRect(0, 1.6f, 1.2f);
  EXPECT_EQ(r.w, 294);
  EXPECT_EQ(r.h, 38);
  EXPECT_EQ(r.x, 52);
  EXPECT_EQ(r.y, 24);
  // The factors for a 1920x1080 picture, 2.4 and 1.8.
  r = PreviewModule::OsdRect(1, 1920 / 800.0f, 1080 / 600.0f);
  EXPECT_EQ(r.x, 1728);
  EXPECT_EQ(r.y, 1004);
  r = PreviewModule::OsdRect(2, 1.0f, 1.0f);
  EXPECT_EQ(r.w, 320);
  EXPECT_EQ(r.x, 168);
  // There are three slots, 0 to 2; any other index gives an empty rectangle.
  EXPECT_EQ(PreviewModule::OsdRect(3, 1, 1).w, 0);
}

}  // namespace
