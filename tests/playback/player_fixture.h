/*
 * Gives the player window tests a running simulated kit, helpers to make clips and photos on its
 * card, and colour checks for what is drawn. The kit is started once per suite, while language,
 * OSD setting and the two day folders are reset before each test. A test writes media with Clip
 * and Photo, passes the returned board paths to Open, and then follows the window with WaitState,
 * Tick, Text and Visible. These work on the window stored by Open, so Open has to come first.
 */
#pragma once
// The player window tests' board: the simulated kit brought up as start-up
// does, clips and photos of the simulated cameras on card 1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSlider>
#include <QTimerEvent>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "tests/video_player/clip_maker.h"
#include "ui/playback/PlayerWindow.h"

namespace fs = std::filesystem;

namespace playertest {

using Clock = std::chrono::steady_clock;

// Polls on the calling thread and handles Qt events between tries, so the awaited change may
// itself depend on events. The last call after the deadline covers a condition that came true
// during the final sleep.
template <class F>
inline bool WaitFor(F f, int seconds = 30) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (f()) return true;
    dvrtest::ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

// Sum of the differences of the three channels: 0 for equal colours, 765 between black and white.
inline int Dist(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
inline QRgb Cam(int c) {
  sim::Rgb k = sim::CameraColour(c);
  return qRgb(k.r, k.g, k.b);
}
// Most of a rectangle of the display shows camera c's colour.
inline bool Shows(const QImage& img, const QRect& r, int c) {
  // Samples a grid that starts 8 pixels in. A 320 by 240 area gives 8 by 8 points, 64 in all, of
  // which at least 33 must match. An area too small for a single point counts as not shown.
  int near = 0, all = 0;
  for (int y = r.top() + 8; y < r.bottom(); y += r.height() / 8)
    for (int x = r.left() + 8; x < r.right(); x += r.width() / 8, ++all) near += Dist(img.pixel(x, y), Cam(c)) < 60;
  return all > 0 && near * 2 > all;
}

// The window as drawn: is the selection frame's dark green at (x, y)?
inline bool Green(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  return qAlpha(c) == 255 && std::abs(qRed(c)) + std::abs(qGreen(c) - 128) + std::abs(qBlue(c)) < 40;
}

class PlayerWindow : public ::testing::Test {
 protected:
  // The board comes first, because everything after it may use paths under its root; the
  // configuration is loaded before the media system and the video output start.
  static void SetUpTestSuite() {
    s_board = new dvrtest::ScopedBoard;
    dvrtest::UiApp();
    sim::RegisterBuiltinCommands();
    simkit::BoardBoot();
    simkit::Reset();
    CSystemConfig::GetInstance()->LoadConfig();
    MppModuleManager* m = MppModuleManager::GetInstance();
    ASSERT_EQ(m->InitSystem(), 0);
    ASSERT_EQ(m->InitVo(), 0);
    // The sound drains in real time on the board's clock, which paces the
    // reader as on the board.
    simkit::AdecSetOutput([](const MPP_CHN_S&, const int16_t*, size_t n, int rate, int, bool block) {
      // Sleeps for as long as the samples last: 8000 samples at 16000 per second take half a
      // second. The widening to 64 bits comes before the multiplication, which would overflow 32
      // bits.
      if (block && rate > 0) plat::SleepNs(int64_t(n) * 1000000000 / rate);
      return 0;
    });
  }
  static void TearDownTestSuite() {
    simkit::AdecSetOutput(nullptr);
    delete s_board;
  }
  void SetUp() override {
    // Configuration and card are shared by the whole suite, so what one test changed or recorded
    // must not reach the next.
    CSystemConfig::GetInstance()->m_Data.m_Language = 0;
    CSystemConfig::GetInstance()->m_Data.m_OsdEnable = 0xFF;
    fs::remove_all(plat::Path(kDay));
    fs::remove_all(plat::Path(kPhotoDay));
    fs::create_directories(plat::Path(kDay));
    fs::create_directories(plat::Path(kPhotoDay));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    // Closing a window with WA_DeleteOnClose only schedules its deletion; this carries it out
    // before the next test begins.
    dvrtest::FlushDeletes();
  }

  static constexpr const char* kDay = "/mnt/SdCard1/video/20240101";
  static constexpr const char* kPhotoDay = "/mnt/SdCard1/photo/20240101";

  // Returns the board path, as the player expects it, while the file itself is written to the
  // mapped place under the root. The length is given in frames: 3 seconds at 10 per second make
  // 30.
  static std::string Clip(const std::string& name, int camera, int seconds, int fps = 10) {
    cliptest::ClipParams p;
    p.camera = camera;
    p.fps = fps;
    p.frames = seconds * fps;
    p.width = 320;
    p.height = 240;
    std::string board = std::string(kDay) + "/" + name;
    EXPECT_TRUE(cliptest::WriteRecorderClip(plat::Path(board), p)) << board;
    return board;
  }
  static std::string Photo(const std::string& name, int camera, uint32_t counter) {
    std::string jpeg = dvrtest::CameraPhoto(camera, counter);
    std::string board = std::string(kPhotoDay) + "/" + name;
    EXPECT_TRUE(dvrtest::WriteFile(plat::Path(board), jpeg));
    return board;
  }

  // Opens the player as the playback list does, on `path` among `entries`.
  CPlayerWindow* Open(const std::vector<std::string>& entries, const std::string& path) {
    auto* w = new CPlayerWindow(nullptr);
    // The window deletes itself when closed, so the test does not own it; m_win is a QPointer and
    // turns null at that moment.
    w->setAttribute(Qt::WA_DeleteOnClose);
    m_win = w;
    EXPECT_TRUE(dvrtest::ShowActive(w));
    w->groupPairs(entries);
    w->selectPair(CPlayerWindow::kByPath, path);
    return w;
  }
  QString Text(const char* name) { return m_win->findChild<QLabel*>(name)->text(); }
  // Asks whether the widget itself was hidden, which does not depend on its parents being on
  // screen as isVisible would.
  bool Visible(const char* name) { return !m_win->findChild<QWidget*>(name)->isHidden(); }
  // Delivers one event of the window's own timer directly, so a test can take a single step
  // without waiting for the interval.
  void Tick() {
    QTimerEvent t(m_win->timerId());
    QCoreApplication::sendEvent(m_win, &t);
  }
  bool WaitState(int s) { return WaitFor([&] { return m_win->player().GetState() == s; }); }

  static inline dvrtest::ScopedBoard* s_board = nullptr;
  QPointer<CPlayerWindow> m_win;
};


}  // namespace playertest
