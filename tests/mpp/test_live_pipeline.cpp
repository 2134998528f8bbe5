// The whole live-video path on the simulated board: bring-up, watcher,
// preview, layouts, OSD canvases and a camera cut, on a fast virtual clock.
// Writes PNGs under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <chrono>
#include <thread>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_preview.h"
#include "mpp/mpp_tde.h"
#include "mpp/mpp_viChn.h"
#include "platform/clock.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/control.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "platform/sim/kit/vpss_sim.h"
#include "tests/mpp/mpp_test_util.h"
#include "tests/support/test_support.h"

namespace {

using mpptest::Cam;
using mpptest::Dist;

// Waits (real time, bounded) until `cond` holds.
template <class Cond>
bool Eventually(Cond cond, int seconds = 20) {
  // The deadline runs on the real steady clock, not on the simulated one installed with
  // plat::SetTimeSource, so a stalled pipeline fails after `seconds` of wall time instead of
  // hanging the test.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Keeps the codes in arrival order, repeats included, so that the test can check how often one
// came. The test thread polls Count while codes may still be coming in, so Update and Count take
// the same lock.
class Codes : public IObserver {
 public:
  void Update(MSG_TYPE msg, void*) override {
    std::lock_guard<std::mutex> lock(m);
    codes.push_back(int(msg));
  }
  std::string GetName() override { return "Codes"; }
  int Count(int code) {
    std::lock_guard<std::mutex> lock(m);
    return int(std::count(codes.begin(), codes.end(), code));
  }
  std::mutex m;
  std::vector<int> codes;
};

// A label as the live view renders it: text on a translucent band.
QImage Label(const QString& text, int w, int h, QColor band) {
  // The format is premultiplied, so fill stores the band's colour scaled by its alpha: red 200 at
  // alpha 200 becomes 200 * 200 / 255, about 157. The time-stamp check further down puts its limit
  // for red, 150, just under that.
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(band);
  QPainter p(&img);
  p.setPen(Qt::white);
  QFont f;
  // Sizing in pixels ties the text to the label and not to the screen's DPI: a label 32 high gets
  // 16-pixel text.
  f.setPixelSize(h / 2);
  p.setFont(f);
  p.drawText(img.rect(), Qt::AlignCenter, text);
  return img;
}

TEST(LivePipeline, LayoutOneWithOsdThenCameraTwoCut) {
  // QGuiApplication takes argc by reference and goes on using both, so they must live at least as
  // long as `app`; static storage ensures that.
  static int argc = 1;
  static char arg0[] = "test";
  static char* argv[] = {arg0, nullptr};
  // Qt picks its platform plugin while the application object is constructed, so this has to come
  // first. The application itself is needed for the fonts that Label draws with.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  dvrtest::ScopedBoard board;
  sim::VirtualClock clock(4.0);
  plat::TimeSource* prevClock = plat::SetTimeSource(&clock);
  simkit::BoardBoot();
  simkit::Reset();
  simkit::ViSetAutoPump(true);
  sim::ResetCameras();
  sim::RegisterCameraControls();
  // The dvr-sim call further down is given this same board root, which is how it gets to the
  // cameras registered here.
  ASSERT_TRUE(sim::StartControlServer(board.root()));

  CSystemConfig cfg(board / "mnt/config/vezuvoz");
  cfg.m_Data.m_Resolution = 6;  // 1920x1080
  {
    // The inner block ends the observer, the TDE helper and the manager before the kit is reset
    // and the clock put back. `cfg` stays outside it because the manager is given a pointer to it.
    MppModuleManager m(&cfg);
    ASSERT_EQ(m.InitSystem(), 0);
    ASSERT_EQ(m.InitVo(), 0);
    TdeManager tde;
    ASSERT_EQ(tde.Init(), 0);
    Codes codes;
    // Attached before the preview starts, because the exact counts below would be wrong if an
    // early code were missed.
    m.GetViChanel()->Attach(&codes);

    ASSERT_EQ(m.StartPreview(1), 0);
    ASSERT_EQ(m.SetPreviewMode(1), 0);
    PreviewModule* p = m.GetPreviewModule();
    EXPECT_EQ(p->GetViChnAttr(0).width, 1280);  // the default cameras
    EXPECT_EQ(p->GetViChnAttr(1).height, 720);
    // Groups 0 and 1 carry camera 1's labels, 2 and 3 camera 2's; within a group, region 0 is the
    // time stamp, 1 the camera name and 2 the third text.
    for (int g = 0; g < 4; ++g) {
      QString cam = g < 2 ? "CAM1" : "CAM2";
      ASSERT_EQ(tde.UpdateOsdRegion(Label("2026-12-16 03:40", 184, 32, QColor(200, 0, 0, 200)),
                                    p->OsdHandle(g, 0, 0)), 0);
      ASSERT_EQ(tde.UpdateOsdRegion(Label(cam, 80, 32, QColor(0, 120, 0, 200)), p->OsdHandle(g, 0, 1)), 0);
      ASSERT_EQ(tde.UpdateOsdRegion(Label("AB-123-CD", 320, 32, QColor(0, 0, 160, 200)), p->OsdHandle(g, 0, 2)), 0);
    }
    // Frames keep coming on the clock; both windows show their camera.
    uint32_t seen = simkit::VoChannel(0, 1).frames;
    ASSERT_TRUE(Eventually([&] { return simkit::VoChannel(0, 1).frames > seen + 5; }));
    QImage hd = simkit::ComposeDisplay(0);
    ASSERT_EQ(hd.size(), QSize(1920, 1080));
    // x = 480 and x = 1440 are the middles of the left and right halves of the 1920-wide screen.
    // Dist adds up three channel differences, so 40 is the limit for all of them together.
    EXPECT_LT(Dist(hd.pixel(480, 810), Cam(0)), 40);
    EXPECT_LT(Dist(hd.pixel(1440, 810), Cam(1)), 40);
    std::string out = dvrtest::BuildDir() + "/live_layout1.png";
    EXPECT_TRUE(hd.save(QString::fromStdString(out), "PNG"));

    // The recording pictures carry the OSD regions.
    simkit::FramePtr rec0 = simkit::VpssChnFrame(0, 0), rec1 = simkit::VpssChnFrame(2, 0);
    ASSERT_TRUE(rec0 && rec1);
    // Two 1280-wide pictures with a 16-pixel gap, so the second starts at x = 1296.
    QImage both(2560 + 16, 720, QImage::Format_RGB32);
    both.fill(Qt::gray);
    simkit::DrawFrame(*rec0, &both, QRect(0, 0, 1280, 720));
    simkit::DrawFrame(*rec1, &both, QRect(1296, 0, 1280, 720));
    EXPECT_TRUE(both.save(QString::fromStdString(dvrtest::BuildDir() + "/live_layout1_recording.png"), "PNG"));
    QRgb stamp = both.pixel(52 + 4, 24 + 4);  // time-stamp band of camera 1
    EXPECT_GT(qRed(stamp), 150);
    EXPECT_LT(qBlue(stamp), 90);
    QRgb name = both.pixel(1296 + 1152 + 4, 670 + 4);  // channel-name band of camera 2
    EXPECT_GT(qGreen(name), qRed(name));

    // Once the watcher has settled, camera 2 is cut through the board's
    // control verb.
    ASSERT_TRUE(Eventually([&] { return codes.Count(MSG_VIDEO_READY) == 1; }));
    EXPECT_EQ(codes.Count(MSG_VIDEO_OK_CH2), 1);
    std::string reply;
    // The tool counts cameras from 1: its "2" is Cam(1) and the right-hand window here.
    ASSERT_EQ(dvrtest::RunTool({dvrtest::BuildDir() + "/dvr-sim", "camera", board.root(), "2", "off"}, &reply), 0)
        << reply;
    ASSERT_TRUE(Eventually([&] { return codes.Count(MSG_VIDEO_LOSS_CH2) >= 1; }));
    // Polled apart from the loss code, since the code and the black window need not come at the
    // same moment.
    ASSERT_TRUE(Eventually([&] {
      QImage img = simkit::ComposeDisplay(0);
      return Dist(img.pixel(1440, 810), qRgb(0, 0, 0)) < 20;
    }));
    hd = simkit::ComposeDisplay(0);
    EXPECT_LT(Dist(hd.pixel(480, 810), Cam(0)), 40);  // camera 1 unaffected
    EXPECT_TRUE(hd.save(QString::fromStdString(dvrtest::BuildDir() + "/live_layout1_cam2_cut.png"), "PNG"));
    EXPECT_EQ(codes.Count(MSG_VIDEO_FORMAT_CHANGED), 2);
    // Still the 1 seen before the cut: losing the camera must not report it as fine again.
    EXPECT_EQ(codes.Count(MSG_VIDEO_OK_CH2), 1);

    EXPECT_EQ(m.StopPreview(1), 0);
    m.GetViChanel()->Detach(&codes);
    for (const auto& b : simkit::BindTable()) {
      EXPECT_TRUE(b.first.enModId == FY_ID_VO || b.second.s32DevId == 64 || b.first.s32DevId == 64)
          << b.first.enModId << " " << b.first.s32DevId;  // only the write-back is left
    }
    // Stopping a preview that is already stopped also returns 0.
    EXPECT_EQ(m.StopPreview(1), 0);
  }
  // The server stops first so that no camera request comes in during the resets; the earlier time
  // source goes back before `clock`, a local, ends.
  sim::StopControlServer();
  simkit::Reset();
  sim::ResetCameras();
  plat::SetTimeSource(prevClock);
}

}  // namespace
