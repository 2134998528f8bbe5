// The whole program on the simulated board: the live view comes up over both
// cameras, records by itself in the power-up mode, and answers the remote's
// keys, the cards' removal and the power controller's delayed shutdown.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_test.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using dvrtest::Eventually;
using dvrtest::ReadFile;
using dvrtest::RunTool;
using dvrtest::SimTool;

namespace {

std::vector<std::string> Clips(const std::string& root, int card, int cam) {
  return dvrtest::CardFiles(root, card, "video", "_" + std::to_string(cam) + ".mp4");
}
const auto Files = dvrtest::CardFiles;
const auto Size = dvrtest::FileSize;
const auto Dist = dvrtest::ColourDist;
const auto Cam = dvrtest::CameraRgb;

class LiveBoard : public dvrtest::BoardTest {
 protected:
  // The camera window's colour at two spots of the 1920x1080 display: one
  // in the upper band (outside the half-height windows of layout 0), one in
  // the lower middle (inside every side-by-side window).
  bool Layout0(const QImage& img) {
    return !img.isNull() && Dist(img.pixel(480, 700), Cam(0)) < 60 && Dist(img.pixel(1440, 700), Cam(1)) < 60 &&
           Dist(img.pixel(480, 220), qRgb(0, 0, 0)) < 30;
  }
  bool Layout1(const QImage& img) {
    return !img.isNull() && Dist(img.pixel(480, 220), Cam(0)) < 60 && Dist(img.pixel(1440, 220), Cam(1)) < 60;
  }
  std::string Serial1() { return ReadFile(root + "/run/ttyS1.log"); }
  bool MenuShown(const QImage& img) {
    auto at = [&](int x, int y) { return img.isNull() ? QRgb(0) : img.pixel(dvrtest::UiPoint(x, y)); };
    return Dist(at(120, 110), qRgb(0, 162, 223)) < 20 && Dist(at(690, 315), qRgb(250, 0, 130)) < 20;
  }
  // Each camera's newest clip on the card grows, or a newer one with data
  // appears (the two cameras' clips are not created at the same instant).
  bool BothGrowing(int card, bool report = true) {
    std::string newest[2];
    uintmax_t size[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
      auto l = Clips(root, card, c + 1);
      if (!l.empty()) newest[c] = l.back(), size[c] = Size(l.back());
    }
    auto grown = [&](int c) {
      auto l = Clips(root, card, c + 1);
      return !l.empty() && Size(l.back()) > (l.back() == newest[c] ? size[c] : 0);
    };
    if (Eventually([&] { return grown(0) && grown(1); }, 20000)) return true;
    for (int c = 0; report && c < 2; ++c) {
      auto l = Clips(root, card, c + 1);
      std::printf("camera %d: newest clip %s, %ju bytes (was %s, %ju bytes)\n", c + 1,
                  l.empty() ? "none" : l.back().c_str(), l.empty() ? uintmax_t(0) : Size(l.back()),
                  newest[c].empty() ? "none" : newest[c].c_str(), size[c]);
    }
    return false;
  }
};

TEST_F(LiveBoard, RecordsByItselfAndAnswersKeysCardsAndShutdown) {
  ASSERT_TRUE(StartBoard(2, "live_board")) << run->Output();

  // The third second after the event loop began: the controller is told.
  ASSERT_TRUE(Eventually([&] { return Serial1().find("AT+SYSTEM_OK\r\n") != std::string::npos; })) << Serial1();

  // Power-up recording starts by itself: both cameras into card 1.
  ASSERT_TRUE(Eventually([&] { return !Clips(root, 1, 1).empty() && !Clips(root, 1, 2).empty(); }, 90000))
      << run->Output();
  ASSERT_TRUE(BothGrowing(1)) << run->Output();
  EXPECT_TRUE(Clips(root, 2, 1).empty());

  // Layout 0 with both cameras, then RIGHT gives layout 1.
  ASSERT_TRUE(Eventually([&] { return Layout0(Screenshot("layout0")); }, 20000));
  Key("RIGHT");
  EXPECT_TRUE(Eventually([&] { return Layout1(Screenshot("layout1")); }, 20000));
  Key("LEFT");
  EXPECT_TRUE(Eventually([&] { return Layout0(Screenshot("layout0_again")); }, 20000));

  // SNAP: one photo per camera on card 1.
  Key("SNAP");
  EXPECT_TRUE(Eventually([&] { return Files(root, 1, "photo", ".jpg").size() >= 2; }, 30000)) << run->Output();

  // STOP ends recording: each camera's newest clip is closed (or, two
  // seconds long or less, deleted). REC starts a new one.
  auto stopped = [&](int cam) {
    auto l = Clips(root, 1, cam);
    return l.empty() || dvrtest::ClipClosed(l.back());
  };
  Key("STOP");
  ASSERT_TRUE(Eventually([&] { return stopped(1) && stopped(2); })) << run->Output();
  Key("REC");
  ASSERT_TRUE(Eventually([&] { return !stopped(1) && !stopped(2); })) << run->Output();
  ASSERT_TRUE(BothGrowing(1)) << run->Output();
  const size_t before = Clips(root, 1, 1).size();

  // Removing card 2 leaves the recording on card 1 alone.
  std::string out;
  ASSERT_EQ(RunTool({SimTool(), "card", root, "2", "remove"}, &out), 0) << out;
  // The live view's card 2 icon turns from blue to grey.
  ASSERT_TRUE(Eventually([&] {
    QImage img = Screenshot("card2_removed");
    return !img.isNull() && Dist(img.pixel(1800, 66), qRgb(128, 128, 128)) < 30;
  }, 20000)) << run->Output();
  EXPECT_TRUE(BothGrowing(1)) << run->Output();
  Screenshot("card1_alone");

  // Removing card 1 closes its clips; back in, they all play.
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "remove"}, &out), 0) << out;
  ASSERT_TRUE(Eventually([&] { return Clips(root, 1, 1).empty(); })) << run->Output();
  // Clips named from this second on were opened after the re-insertion.
  const sim::ControlReply clock = run->Ctl({"time"});
  ASSERT_EQ(clock.status, 0) << clock.text;
  std::string insertedAt;  // "YYYYMMDD_HHMMSS", as the clips are named
  for (char ch : clock.text)
    if (std::isdigit(static_cast<unsigned char>(ch))) insertedAt += ch;
  ASSERT_EQ(insertedAt.size(), 14u) << clock.text;
  insertedAt.insert(8, "_");
  ASSERT_EQ(RunTool({SimTool(), "card", root, "1", "insert"}, &out), 0) << out;
  ASSERT_TRUE(Eventually([&] { return Clips(root, 1, 1).size() >= before; })) << run->Output();
  // Only the clips that were closed: the recording starts again on the card,
  // and its new clips may hold no fragment yet.
  std::vector<std::string> all = Clips(root, 1, 1), cam2 = Clips(root, 1, 2);
  all.insert(all.end(), cam2.begin(), cam2.end());
  for (const std::string& clip : all) {
    const std::string name = std::filesystem::path(clip).filename().string();
    if (name.substr(0, insertedAt.size()) >= insertedAt && !dvrtest::ClipClosed(clip)) continue;
    dvrtest::ProbeResult p = dvrtest::ProbeMp4(clip);
    EXPECT_TRUE(p.opened) << clip << ": " << p.error;
    EXPECT_GT(p.videoFrames, 0) << clip;
    EXPECT_EQ(p.decodeErrors, 0) << clip;
  }

  // The controller's delayed shutdown (no delay set): recording stops and
  // the power-off line goes out; the cancel brings the recording back.
  // Back in, the card is recorded to again by itself: no key is pressed.
  ASSERT_TRUE(BothGrowing(1)) << run->Output();
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "1", "AT+SHUTDOWN_DELAY\r\n", "--wait", "200"}, &out), 0) << out;
  ASSERT_TRUE(Eventually([&] { return Serial1().find("AT+PWOER_OFF\r\n") != std::string::npos; }))
      << Serial1() << run->Output();
  Screenshot("countdown");
  const size_t clipsAtEnd = Clips(root, 1, 1).size();
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "1", "AT+SHUTDOWN_DELAY_CANCEL\r\n", "--wait", "200"}, &out), 0)
      << out;
  ASSERT_TRUE(run->WaitFor("restart", 20000)) << run->Output();
  EXPECT_TRUE(Eventually([&] { return Clips(root, 1, 1).size() > clipsAtEnd; })) << run->Output();
  EXPECT_TRUE(BothGrowing(1)) << run->Output();

  // A serial key the recorder answered "OK" to acts, however long the GUI
  // thread held it: MENU on port 2 right after the ESC that starts the live
  // picture again (its start waits 3 s for the cameras) opens the main menu.
  Key("MENU");
  ASSERT_TRUE(Eventually([&] { return MenuShown(Screenshot("menu")); }, 20000)) << run->Output();
  Key("ESC");
  ASSERT_EQ(RunTool({SimTool(), "serial", root, "2", "AT+KEY=MENU\n", "--wait", "200"}, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
  EXPECT_TRUE(Eventually([&] { return MenuShown(Screenshot("menu_by_serial")); }, 30000)) << run->Output();
  Key("ESC");
  EXPECT_TRUE(BothGrowing(1)) << run->Output();

  // A camera cut shows its no-signal picture (its text looked at by the
  // developer): camera 2's window goes dark, camera 1's stays.
  ASSERT_EQ(RunTool({SimTool(), "camera", root, "2", "off"}, &out), 0) << out;
  EXPECT_TRUE(Eventually([&] {
    QImage img = Screenshot("camera2_cut");
    return !img.isNull() && Dist(img.pixel(1440, 700), qRgb(0, 0, 0)) < 30 && Dist(img.pixel(480, 700), Cam(0)) < 60;
  }, 20000));
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace
