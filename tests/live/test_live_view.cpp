// The live view on the offscreen platform, over a recorder with fake
// encoders and writers and fakes of the modules it reaches. Keys go through
// the board's path (hand-over, window system, application object, focus
// widget); the timer's work is driven by sending the view timer events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "main/KeyInjection.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/record_test_util.h"
#include "tests/support/test_support.h"
#include "ui/KWO_QApplication.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/Login.h"
#include "ui/live/Desktop.h"
#include "utils/Record/RecordModule.h"

namespace fs = std::filesystem;

namespace {

KWO_QApplication* App() {
  static KWO_QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_live_view";
    static char* argv[] = {name, nullptr};
    return new KWO_QApplication(argc, argv);
  }();
  return app;
}

void ProcessEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A key press through the board's path to the focus window.
void PressKey(int code) {
  ASSERT_TRUE(PostKeyPress(App(), code));
  ProcessEvents();
}

struct Calls {
  std::mutex m;
  std::vector<std::string> v;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    v.push_back(s);
  }
  int Count(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (auto& c : v) n += c == s;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m);
    v.clear();
  }
};

// A subject that tells who is attached.
class FakeSubject : public LumoraLinux::ISubject {
 public:
  void Attach(IObserver* o) override {
    LumoraLinux::ISubject::Attach(o);
    std::lock_guard<std::mutex> l(m);
    attached.push_back(o);
  }
  void Detach(IObserver* o) override {
    LumoraLinux::ISubject::Detach(o);
    std::lock_guard<std::mutex> l(m);
    attached.erase(std::remove(attached.begin(), attached.end(), o), attached.end());
  }
  bool Has(IObserver* o) {
    std::lock_guard<std::mutex> l(m);
    return std::find(attached.begin(), attached.end(), o) != attached.end();
  }
  std::string GetName() override { return "fake"; }
  std::mutex m;
  std::vector<IObserver*> attached;
};

// Only the test's own timer events reach the view: its real 100 ms timer
// would add ticks on a slow machine.
constexpr int kTestTimer = 0x7ABC;
class OwnTicksOnly : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    return e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() != kTestTimer;
  }
};

class LiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    sim::RegisterBuiltinCommands();
    m_prevClock = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2021-09-01 00:00:05"), 0});
    config = std::make_unique<CSystemConfig>(board / "mnt/config/vezuvoz");
    CSystemConfig::FillDefaults(&config->m_Data);
    config->m_Data.m_RecordMode = 1;
    config->m_Data.m_Language = 0;
    config->m_Data.m_OsdEnable = 0xFF;
    config->m_Data.m_OsdEnable2 = 1;
    config->m_Data.m_FrameRate[0] = config->m_Data.m_FrameRate[1] = 0;
    config->SaveAllConfig();
    fs::create_directories(board / "mnt/SdCard1/video");
    fs::create_directories(board / "mnt/SdCard2/video");
    fs::create_directories(board / "mnt/SdCard1/photo");
    videoFormat[0] = videoFormat[1] = -1;
  }
  void TearDown() override {
    desk.reset();
    ProcessEvents();
    plat::SetTimeSource(m_prevClock);
  }

  LiveSeams Seams() {
    LiveSeams s;
    s.config = configOverride ? configOverride : config.get();
    // Board time stands still while a start waits for its recording thread,
    // and the start waits for it: a loaded machine that runs a new thread
    // late does not leave a camera unrecorded.
    s.makeRecorder = [this] {
      rec::RecordSeams seams = rig.Seams();
      fakes::GateEncoders(seams, &clock);
      return std::make_unique<CRecordModule>(2, seams, config.get());
    };
    s.storage = &storage;
    s.startStorage = [this] {
      calls.Add("storage start");
      if (onStorageStart) onStorageStart();
    };
    s.currentDiskInfo = [this] { return currentDisk; };
    s.uart = &uart;
    s.send = [this](const char* text, int port) { calls.Add("send " + std::to_string(port) + " " + text); };
    s.startPreview = [this](int v, const std::function<void()>& whileWaiting) {
      calls.Add("preview start " + std::to_string(v));
      if (onPreviewStart) onPreviewStart();
      if (duringPreviewWait) duringPreviewWait(whileWaiting);
    };
    s.stopPreview = [this](int v) {
      // The watcher is joined here: the view must still be attached.
      calls.Add(std::string("preview stop ") + std::to_string(v) + (vi.Has(live) ? " attached" : " detached"));
    };
    s.setPreviewMode = [this](int l) { calls.Add("layout " + std::to_string(l)); };
    s.videoInput = [this]() -> LumoraLinux::ISubject* { return &vi; };
    s.videoFormat = [this](int c) { return videoFormat[c].load(); };
    s.menuOpen = [this] { return menuOpen; };
    s.updateOsd = [this](const QImage& img, int g, int slot) {
      if (onOsd) onOsd();
      calls.Add("osd " + std::to_string(g) + " " + std::to_string(slot) + " " + std::to_string(img.width()) + "x" +
                std::to_string(img.height()));
    };
    s.setGpio63 = [this](bool h) { calls.Add(std::string("gpio63 ") + (h ? "1" : "0")); };
    s.startWatchdog = [this] { calls.Add("watchdog"); };
    s.sleepMs = [this](int ms) { calls.Add("sleep " + std::to_string(ms)); };
    s.login = [this](QWidget* parent) {
      calls.Add("login");
      if (std::function<void()> f = std::exchange(duringLogin, nullptr)) f();
      return realLogin ? LiveSeams::Board().login(parent) : loginResult;
    };
    if (withMenus) {
      s.openMainMenu = [this](QWidget*) { calls.Add(std::string("main menu") + (desk->LivePictureRunning() ? " live" : "")); };
      s.openPlaybackList = [this](QWidget*) { calls.Add("playback list"); };
    }
    return s;
  }

  CDesktop& Make() {
    desk = std::make_unique<CDesktop>(nullptr, Seams());
    live = desk.get();
    desk->installEventFilter(&ownTicks);
    return *desk;
  }
  // Made, shown and focused: the live picture runs.
  CDesktop& MakeLive() {
    CDesktop& d = Make();
    d.show();
    QApplication::setActiveWindow(&d);
    d.activateWindow();
    d.setFocus(Qt::ActiveWindowFocusReason);
    ProcessEvents();
    EXPECT_TRUE(d.LivePictureRunning());
    return d;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      QTimerEvent e(kTestTimer);
      QCoreApplication::sendEvent(desk.get(), &e);
    }
  }
  void Seconds(int n) { Ticks(10 * n); }
  QLabel* L(const char* name) { return desk->Label(name); }
  QString Pic(const char* name) { return L(name)->property("picture").toString(); }
  std::string Settings() { return dvrtest::ReadFile(board / "mnt/config/vezuvoz"); }
  bool Recording(int ch) { return desk->Recorder()->m_Recording[ch].load(); }
  void StartBoth() {
    desk->Recorder()->m_ChannelMask = 3;
    ASSERT_EQ(desk->Recorder()->StartRecord(2), 1);
    ASSERT_TRUE(Recording(0) && Recording(1));
  }

  dvrtest::ScopedBoard board;
  fakes::FastClock clock{10.0};
  std::unique_ptr<CSystemConfig> config;
  fakes::Rig rig;
  FakeSubject storage, uart, vi;
  Calls calls;
  std::atomic<int> videoFormat[2];
  bool menuOpen = false;
  std::function<void()> onPreviewStart;  // the watcher's reports during the start
  // The start's wait for the cameras, with what the view runs meanwhile.
  std::function<void(const std::function<void()>&)> duringPreviewWait;
  std::function<void()> onOsd;           // before each OSD region update
  std::function<void()> onStorageStart;
  CSystemConfig* configOverride = nullptr;
  bool withMenus = false;
  int loginResult = 0;
  std::function<void()> duringLogin;  // runs once inside the next login
  bool realLogin = false;  // the product's password dialog in its own loop
  DiskInfo currentDisk{61000, 30720, DISK_FLAG_ATTEMPTED | DISK_FLAG_USABLE};
  OwnTicksOnly ownTicks;
  std::unique_ptr<CDesktop> desk;
  CDesktop* live = nullptr;  // also while it is being destroyed

 private:
  plat::TimeSource* m_prevClock = nullptr;
};

// ---------------------------------------------------------------- screen

TEST_F(LiveView, BuildsItsWidgetsArmsTheWatchdogAndStartsOnShowAndFocus) {
  CDesktop& d = Make();
  EXPECT_EQ(calls.Count("watchdog"), 1);
  EXPECT_TRUE(d.TimerRunning());
  EXPECT_EQ(CWindowBase::liveView(), &d);
  EXPECT_EQ(d.size(), QSize(800, 600));
  EXPECT_EQ(d.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen);
  struct Geo {
    const char* name;
    QRect rect;
  };
  for (const Geo& g : {Geo{"clock", {32, 20, 184, 32}}, Geo{"plate", {250, 20, 320, 32}},
                       Geo{"countdown", {0, 558, 800, 30}}, Geo{"recIcon", {32, 546, 32, 32}},
                       Geo{"recTime", {62, 548, 76, 30}}, Geo{"pipCover", {522, 386, 270, 206}},
                       Geo{"card1", {102, 0, 32, 32}}, Geo{"capacity", {0, 34, 168, 32}},
                       Geo{"cardFrame", {0, 0, 168, 62}}, Geo{"logo", {0, 0, 800, 600}}})
    EXPECT_EQ(L(g.name)->geometry(), g.rect) << g.name;
  EXPECT_EQ(Pic("recMode"), "RecModeAuto.png");
  EXPECT_FALSE(L("logo")->isHidden());
  EXPECT_FALSE(d.LivePictureRunning());

  d.show();
  ProcessEvents();
  EXPECT_EQ(calls.Count("storage start"), 1);
  EXPECT_TRUE(storage.Has(&d));
  EXPECT_TRUE(uart.Has(&d));
  QApplication::setActiveWindow(&d);
  d.setFocus(Qt::ActiveWindowFocusReason);
  ProcessEvents();
  ASSERT_TRUE(d.LivePictureRunning());
  EXPECT_EQ(calls.Count("preview start 1"), 1);
  EXPECT_EQ(calls.Count("sleep 200"), 1);
  EXPECT_TRUE(vi.Has(&d));
  EXPECT_TRUE(d.Recorder()->Initialised());
  // Power-up mode: nothing records until the watcher has told which cameras
  // have a signal and ended its first scan.
  EXPECT_FALSE(Recording(0) || Recording(1));
  videoFormat[0] = videoFormat[1] = 0x0D;
  std::thread([&] {
    d.Update(MSG_VIDEO_OK_CH1, nullptr);
    d.Update(MSG_VIDEO_OK_CH2, nullptr);
  }).join();
  ProcessEvents();
  EXPECT_EQ(d.Recorder()->m_ChannelMask.load(), 3);
  std::thread([&] { d.Update(MSG_VIDEO_READY, nullptr); }).join();
  EXPECT_TRUE(Recording(0) && Recording(1));
  EXPECT_EQ(L("format1")->text(), "720P 25FPS");
}

TEST_F(LiveView, LayoutsPlaceTheLabelsWrapBothWaysAndSaveOnlyTheirField) {
  CDesktop& d = MakeLive();
  struct Row {
    int index;
    bool cam1;
    QPoint cam1At;
    bool cam2;
    QPoint cam2At;
    QPoint format1, format2, noSignal1, noSignal2;
  };
  const Row rows[] = {
      {1, true, {320, 548}, true, {420, 548}, {100, 280}, {500, 280}, {100, 284}, {500, 284}},
      {2, true, {460, 548}, true, {730, 548}, {300, 280}, {550, 480}, {300, 284}, {560, 480}},
      {3, true, {730, 548}, true, {460, 548}, {550, 480}, {300, 280}, {560, 480}, {300, 284}},
      {4, true, {730, 548}, false, {}, {300, 280}, {800, 280}, {300, 284}, {800, 284}},
      {5, false, {}, true, {730, 548}, {800, 280}, {300, 280}, {800, 284}, {300, 284}},
      {0, true, {320, 460}, true, {420, 460}, {100, 280}, {500, 280}, {100, 284}, {500, 284}},
  };
  for (const Row& r : rows) {
    const std::string before = Settings();
    d.ChangePreviewMode(1);
    const std::string after = Settings();
    ASSERT_EQ(d.LayoutIndex(), r.index);
    EXPECT_EQ(calls.Count("layout " + std::to_string(r.index)), r.index == 0 ? 2 : 1);
    EXPECT_EQ(!L("cam1")->isHidden(), r.cam1) << r.index;
    EXPECT_EQ(!L("cam2")->isHidden(), r.cam2) << r.index;
    if (r.cam1) {
      EXPECT_EQ(L("cam1")->pos(), r.cam1At) << r.index;
    }
    if (r.cam2) {
      EXPECT_EQ(L("cam2")->pos(), r.cam2At) << r.index;
    }
    EXPECT_EQ(L("format1")->pos(), r.format1) << r.index;
    EXPECT_EQ(L("format2")->pos(), r.format2) << r.index;
    EXPECT_EQ(L("noSignal1")->pos(), r.noSignal1) << r.index;
    EXPECT_EQ(L("noSignal2")->pos(), r.noSignal2) << r.index;
    // The settings file changes in the 4 bytes at 0x28 and nowhere else.
    ASSERT_EQ(after.size(), 348u);
    int32_t stored = 0;
    std::memcpy(&stored, after.data() + 0x28, 4);
    EXPECT_EQ(stored, r.index);
    for (size_t i = 0; i < after.size(); ++i)
      if (i < 0x28 || i >= 0x2C) {
        ASSERT_EQ(before[i], after[i]) << "byte " << i;
      }
  }
  // Backwards from 0 through the keys: 5, 4, 3, 2, 1, each in the file at once.
  for (int expect : {5, 4, 3, 2, 1}) {
    PressKey(KEY_LEFT);
    int32_t stored = -1;
    std::memcpy(&stored, Settings().data() + 0x28, 4);
    EXPECT_EQ(d.LayoutIndex(), expect);
    EXPECT_EQ(stored, expect);
  }
  // Any other step reapplies the stored layout and saves nothing.
  config->m_Data.m_PreviewMode = 4;
  const std::string before = Settings();
  d.ChangePreviewMode(2);
  EXPECT_EQ(d.LayoutIndex(), 4);
  EXPECT_EQ(Settings(), before);
  // With the channel-number bit clear the CAM labels stay hidden.
  config->m_Data.m_OsdEnable = 0xFB;
  d.ChangePreviewMode(1);
  EXPECT_TRUE(L("cam1")->isHidden());
  EXPECT_TRUE(L("cam2")->isHidden());
}

// From the view's first showing on (the logo gone, the cards being
// mounted, the live picture's start waiting for the cameras) the camera
// labels stand where the stored layout puts them, never on top of each
// other in the corner before the first layout.
TEST_F(LiveView, TheCameraLabelsStandByTheStoredLayoutBeforeTheFirstLayout) {
  struct Case {
    int layout;
    bool cam1;
    QPoint cam1At;
    bool cam2;
    QPoint cam2At;
  } cases[] = {{0, true, {320, 460}, true, {420, 460}},
               {2, true, {460, 548}, true, {730, 548}},
               {5, false, {}, true, {730, 548}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    config->m_Data.m_PreviewMode = c.layout;
    auto check = [&](const char* when) {
      EXPECT_EQ(!L("cam1")->isHidden(), c.cam1) << when;
      EXPECT_EQ(!L("cam2")->isHidden(), c.cam2) << when;
      if (c.cam1) {
        EXPECT_EQ(L("cam1")->pos(), c.cam1At) << when;
      }
      if (c.cam2) {
        EXPECT_EQ(L("cam2")->pos(), c.cam2At) << when;
      }
    };
    bool waited = false;
    duringPreviewWait = [&](const std::function<void()>&) {
      waited = true;
      check("while the live picture starts");
      desk->grab().toImage().save(QString::fromStdString(dvrtest::BuildDir() + "/tests/live/live_starting_layout_" +
                                                         std::to_string(c.layout) + ".png"));
    };
    Make();
    check("built");
    desk->show();
    QApplication::setActiveWindow(desk.get());
    desk->activateWindow();
    desk->setFocus(Qt::ActiveWindowFocusReason);
    ProcessEvents();
    EXPECT_TRUE(waited);
    check("live");
    duringPreviewWait = nullptr;
    desk.reset();
    ProcessEvents();
  }
}

TEST(LiveViewTexts, ClockFormats) {
  struct tm t {};
  t.tm_year = 121;
  t.tm_mon = 8;
  t.tm_mday = 1;
  t.tm_sec = 5;
  struct Case {
    int format;
    const char* text;
  };
  for (const Case& c : {Case{0, "09/01/2021 00:00:05"}, Case{1, "01/09/2021 00:00:05"}, Case{2, "2021/09/01 00:00:05"},
                        Case{3, "2021/09/01 00:00:05"}, Case{-1, "2021/09/01 00:00:05"}})
    EXPECT_EQ(CDesktop::ClockText(c.format, t).toStdString(), c.text) << c.format;
}

TEST(LiveViewTexts, EveryLanguageKoreanIncluded) {
  struct Case {
    int language;
    const char *motion, *caption, *notice;
  };
  const Case cases[] = {
      {0, "MOTION DETECTION...", "SHUTDOWN COUNTDOWN", "DISK FULL\uFF01"},
      {1, "移动侦测中...", "关机倒计时", "磁盘满！"},
      {2, "DÉTECTION DE MOUVEMENT...", "COMPTE À REBOURS D'ARRÊT", "DISQUE PLEIN!"},
      {3, "¡DETECCIÓN DE MOVIMIENTO...", "CUENTA REGRESIVA DE APAGADO", "DISCO LLENO!"},
      {4, "BEWEGUNGSERKENNUNG...", "COUNTDOWN ZUM HERUNTERFAHREN", "FESTPLATTE VOLL！"},
      {5, "DETEKCJA RUCHU...", "ODLICZANIE DO WYŁĄCZENIA", "DYSK JEST PEŁNY！"},
      {6, "움직임 감지...", "종료 카운트다운", "디스크 꽉 참!"},
      {7, "動体検知...", "シャットダウン\u3000カウントダウン", "ディスクいっぱい！"},
      {9, "MOTION DETECTION...", "SHUTDOWN COUNTDOWN", "DISK FULL\uFF01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDesktop::MotionText(c.language).toStdString(), c.motion) << c.language;
    EXPECT_EQ(CDesktop::CountdownCaption(c.language).toStdString(), c.caption) << c.language;
    EXPECT_EQ(CDesktop::NoticeText(c.language).toStdString(), c.notice) << c.language;
  }
}

TEST(LiveViewTexts, FormatNames) {
  struct Case {
    std::vector<int> modes;
    const char* text;
  };
  const Case cases[] = {
      {{0x02, 0x42}, "1080P 30FPS"}, {{0x03, 0x43}, "1080P 25FPS"}, {{0x04, 0x0C}, "720P 30FPS"},
      {{0x05, 0x0D}, "720P 25FPS"},  {{0x08}, "CVBS PAL"},          {{0x09}, "CVBS NTSC"},
      {{0x20, 0x60}, "3MP 18FPS"},   {{0x21, 0x61}, "5MP 12FPS"},   {{0x22, 0x62, 0x68}, "4MP 15FPS"},
      {{0x23, 0x63}, "3MP 20FPS"},   {{0x24, 0x64}, "4MP 12FPS"},   {{0x2C, 0x66, 0x6C}, "4MP 30FPS"},
      {{0x2D, 0x67, 0x6D}, "4MP 25FPS"}, {{0x2E, 0x6E}, "5MP 20FPS"}, {{0x6F}, "8MP 15FPS"},
      {{0x70}, "8MP 12FPS"},         {{0x26, 0x00, -1, 0x71}, ""},
  };
  for (const Case& c : cases)
    for (int m : c.modes) EXPECT_EQ(CDesktop::VideoFormatText(m).toStdString(), c.text) << std::hex << m;
}

TEST_F(LiveView, OneSecondTickClockLogoAndSystemOk) {
  config->m_Data.m_DateFormat = 1;
  CDesktop& d = MakeLive();
  calls.Clear();
  Ticks(9);
  EXPECT_EQ(L("clock")->text(), "");  // nine of ten ticks do nothing
  Ticks(1);
  EXPECT_EQ(L("clock")->text().left(11), "01/09/2021 ");
  EXPECT_FALSE(L("clock")->isHidden());
  // The clock goes into the four time-stamp regions every second.
  for (int g : {0, 1, 2, 3}) EXPECT_EQ(calls.Count("osd " + std::to_string(g) + " 0 184x32"), 1) << g;
  Ticks(19);
  EXPECT_FALSE(L("logo")->isHidden());
  EXPECT_EQ(calls.Count("send 1 AT+SYSTEM_OK\r\n"), 0);
  Ticks(1);  // the 30th
  EXPECT_TRUE(L("logo")->isHidden());
  EXPECT_EQ(calls.Count("send 1 AT+SYSTEM_OK\r\n"), 1);
  Seconds(5);
  EXPECT_EQ(calls.Count("send 1 AT+SYSTEM_OK\r\n"), 1);
  EXPECT_EQ(d.TickCount(), 80);
  // Clock hidden on screen (bit 0) but still burnt (bit 1).
  config->m_Data.m_OsdEnable = 0xFE;
  calls.Clear();
  Seconds(1);
  EXPECT_TRUE(L("clock")->isHidden());
  EXPECT_EQ(calls.Count("osd 0 0 184x32"), 1);
}

// The live picture's start holds the GUI thread for seconds while it waits
// for the cameras: the clock goes on meanwhile, second by second.
TEST_F(LiveView, TheClockGoesOnWhileTheLivePictureStarts) {
  std::vector<std::string> shown;
  duringPreviewWait = [&](const std::function<void()>& whileWaiting) {
    ASSERT_TRUE(whileWaiting);
    const int64_t from = sim::ParseLocalTime("2021-09-01 00:00:05");
    for (int i = 0; i < 6; ++i) {
      clock.SetNow(plat::WallTime{from + i / 2, 0});
      whileWaiting();
      shown.push_back(L("clock")->text().toStdString());
    }
  };
  MakeLive();
  EXPECT_EQ(shown, (std::vector<std::string>{"09/01/2021 00:00:05", "09/01/2021 00:00:05", "09/01/2021 00:00:06",
                                             "09/01/2021 00:00:06", "09/01/2021 00:00:07", "09/01/2021 00:00:07"}));
}

TEST_F(LiveView, RecordIconAndGpio63BlinkTogetherWhileRecording) {
  CDesktop& d = MakeLive();
  d.Recorder()->StopAllRecord();
  calls.Clear();
  Seconds(1);
  EXPECT_EQ(calls.Count("gpio63 0"), 1);
  EXPECT_TRUE(L("recIcon")->isHidden());
  EXPECT_TRUE(L("recTime")->isHidden());
  StartBoth();
  for (int s = 0; s < 4; ++s) {
    calls.Clear();
    Seconds(1);
    const bool shown = !L("recIcon")->isHidden();
    EXPECT_EQ(shown, s % 2 == 0) << s;
    EXPECT_EQ(calls.Count(shown ? "gpio63 1" : "gpio63 0"), 1) << s;
    EXPECT_FALSE(L("recTime")->isHidden());
    EXPECT_TRUE(L("recTime")->text().startsWith("00:00:"));
  }
  // The camera icons follow the recording flags.
  EXPECT_EQ(Pic("camera1"), "camera1_y.png");
  EXPECT_EQ(Pic("camera2"), "camera2_y.png");
  // Bit 5 clear: no record icon, time or snapshot icon.
  config->m_Data.m_OsdEnable = 0xDF;
  for (int s = 0; s < 2; ++s) {
    Seconds(1);
    EXPECT_TRUE(L("recIcon")->isHidden());
    EXPECT_TRUE(L("recTime")->isHidden());
  }
  d.Recorder()->StopAllRecord();
  Seconds(2);
  EXPECT_EQ(Pic("camera1"), "camera1_n.png");
  EXPECT_EQ(Pic("camera2"), "camera2_n.png");
}

TEST_F(LiveView, RecordTimeReadsHoursMinutesSeconds) {
  CDesktop& d = MakeLive();
  StartBoth();
  struct Case {
    int seconds;
    const char* text;
  };
  for (const Case& c : {Case{3 * 3600 + 2 * 60 + 5, "03:02:05"}, Case{59, "00:00:59"}, Case{3600, "01:00:00"},
                        Case{10 * 3600 + 59 * 60 + 1, "10:59:01"}}) {
    rig.ReportSeconds(0, c.seconds);
    rig.ReportSeconds(1, c.seconds / 2);  // the longer of the two is shown
    Seconds(1);
    EXPECT_EQ(L("recTime")->text().toStdString(), c.text);
    EXPECT_FALSE(L("recTime")->isHidden()) << c.text;
  }
  rig.ReportSeconds(0, -1);
  rig.ReportSeconds(1, -1);
  d.Recorder()->StopAllRecord();
}

// In the motion mode a running recording blinks GPIO 63 alone: no record
// icon, no record time, no motion label.
TEST_F(LiveView, MotionRecordingBlinksGpio63WithoutIconTimeOrLabel) {
  config->m_Data.m_RecordMode = 3;
  config->m_Data.m_VideoClipTimeMd = 5;  // 30 minutes: no clip ends during the test
  CDesktop& d = MakeLive();
  ASSERT_TRUE(d.MotionArmed());
  StartBoth();
  std::vector<std::string> gpio;
  for (int s = 0; s < 4; ++s) {
    calls.Clear();
    Seconds(1);
    ASSERT_TRUE(Recording(0)) << s;
    gpio.push_back(calls.Count("gpio63 1") == 1 ? "1" : calls.Count("gpio63 0") == 1 ? "0" : "?");
    EXPECT_TRUE(L("recIcon")->isHidden()) << s;
    EXPECT_TRUE(L("recTime")->isHidden()) << s;
    EXPECT_TRUE(L("motion")->isHidden()) << s;
  }
  EXPECT_EQ(gpio, (std::vector<std::string>{"1", "0", "1", "0"}));
  d.Recorder()->StopAllRecord();
}

TEST_F(LiveView, RecordModeIconFollowsTheModeWhenTheFocusReturns) {
  CDesktop& d = MakeLive();
  struct Case {
    int mode;
    const char* picture;
  };
  for (const Case& c : {Case{1, "RecModeAuto.png"}, Case{2, "RecModeTime.png"}, Case{3, "RecModeMotion.png"},
                        Case{0, "RecModeManual.png"}, Case{9, "RecModeManual.png"}}) {
    config->m_Data.m_RecordMode = c.mode;
    d.clearFocus();
    d.setFocus(Qt::ActiveWindowFocusReason);
    ProcessEvents();
    EXPECT_EQ(Pic("recMode").toStdString(), c.picture) << c.mode;
  }
}

TEST_F(LiveView, NoDiskFullNoticeWithOtherOsdOff) {
  config->m_Data.m_OsdEnable = 0xDF;  // bit 5 clear
  CDesktop& d = MakeLive();
  StartBoth();
  d.Update(MSG_DISK1_FULL, nullptr);
  ProcessEvents();
  EXPECT_FALSE(Recording(0) || Recording(1));  // the card is full all the same
  for (int s = 0; s < 3; ++s) {
    EXPECT_TRUE(d.findChild<QWidget*>("notice")->isHidden()) << s;
    Seconds(1);
  }
}

// SNAP on a usable card burns the channel names and the plate into the
// photo groups before the photo is asked for; without a card nothing burns.
TEST_F(LiveView, SnapBurnsNamesAndPlateBeforeThePhoto) {
  std::strcpy(config->m_Data.m_PlateNumber, "AB-123");
  rig.jpeg->Stream();
  CDesktop& d = MakeLive();
  d.Recorder()->StopAllRecord();
  const fs::path day = board / "mnt/SdCard1/photo/20210901";
  fs::remove_all(day);
  std::vector<std::string> burnt;  // "slot group", and whether a photo was asked for by then
  onOsd = [&] {
    burnt.push_back(d.Recorder()->PhotoRequested(0) || d.Recorder()->PhotoRequested(1) || fs::exists(day)
                        ? "after"
                        : "before");
  };
  calls.Clear();
  PressKey(KEY_SNAP);
  onOsd = nullptr;
  for (int g : {0, 1, 2, 3}) {
    EXPECT_EQ(calls.Count("osd " + std::to_string(g) + " 1 80x32"), 1) << g;
    EXPECT_EQ(calls.Count("osd " + std::to_string(g) + " 2 320x32"), 1) << g;
  }
  EXPECT_EQ(burnt, std::vector<std::string>(8, "before"));
  EXPECT_TRUE(rectest::WaitFor([&] {
    std::error_code ec;
    fs::directory_iterator it(day, ec), end;
    return !ec && std::distance(it, end) == 2;
  }));
  // No usable card: no burn and no photo.
  currentDisk = DiskInfo{-1, 0, 0};
  Seconds(2);
  calls.Clear();
  PressKey(KEY_SNAP);
  EXPECT_EQ(calls.Count("osd 0 1 80x32") + calls.Count("osd 0 2 320x32"), 0);
}

// ---------------------------------------------------------------- notifications

// The watcher reports the cameras while the preview is still being built
// (the start waits seconds, a loaded machine longer): the view hears those
// reports, so the power-up start finds its cameras.
TEST_F(LiveView, SignalReportsDuringThePreviewStartReachTheRecorder) {
  videoFormat[0] = videoFormat[1] = 0x0D;
  onPreviewStart = [&] {
    std::thread([&] {
      vi.Notify(MSG_VIDEO_OK_CH1, nullptr);
      vi.Notify(MSG_VIDEO_OK_CH2, nullptr);
      vi.Notify(MSG_VIDEO_READY, nullptr);
    }).join();
  };
  CDesktop& d = MakeLive();
  EXPECT_EQ(d.Recorder()->m_ChannelMask.load(), 3);
  EXPECT_TRUE(Recording(0) && Recording(1));
  EXPECT_EQ(L("format1")->text(), "720P 25FPS");
}

TEST_F(LiveView, CardNotificationsSetIconsTextsAndTheFirstAutoRecord) {
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  auto ready = [&](int card, DiskInfo info) { d.Update(card == 1 ? MSG_DISK1_READY : MSG_DISK2_READY, &info); };

  d.Update(MSG_DISK1_MOUNTING, nullptr);
  EXPECT_EQ(L("capacity")->text(), "Loading...");
  EXPECT_FALSE(L("capacity")->isHidden());
  EXPECT_EQ(Pic("card1"), "sdcard1_y.png");
  d.Update(MSG_DISK2_MOUNT_FAILED, nullptr);
  EXPECT_EQ(L("capacity")->text(), "Plase Format Disk2!");
  EXPECT_EQ(Pic("card2"), "sdcard2_n.png");

  // A size no card has: nothing but the common part, no auto-record call.
  r->SetAutoRecord(7);
  ready(1, {2048000, 1000, 5});
  EXPECT_EQ(L("capacity")->text(), "Plase Format Disk2!");
  EXPECT_TRUE(L("cardFrame")->isHidden());
  EXPECT_EQ(r->AutoRecordDelay(), 7);

  ready(1, {61000, 30720, 5});
  EXPECT_EQ(L("capacity")->text(), "30.0GB/59.6GB");
  EXPECT_TRUE(L("card1")->isHidden());
  EXPECT_FALSE(L("card2")->isHidden());
  EXPECT_FALSE(L("cardFrame")->isHidden());
  EXPECT_EQ(Pic("cardFrame"), "sdcard1_frame.png");
  EXPECT_EQ(r->AutoRecordDelay(), 30);  // the first ready card's call
  // The ready notices the card manager repeats do not call again...
  r->SetAutoRecord(7);
  ready(2, {30000, 100, 5});
  EXPECT_EQ(Pic("cardFrame"), "sdcard2_frame.png");
  EXPECT_EQ(L("capacity")->text(), "0.1GB/29.3GB");
  EXPECT_EQ(r->AutoRecordDelay(), 7);
  // ...until a card has been removed.
  d.Update(MSG_DISK2_REMOVED, nullptr);
  EXPECT_TRUE(L("capacity")->isHidden());
  EXPECT_TRUE(L("cardFrame")->isHidden());
  EXPECT_EQ(Pic("card2"), "sdcard2_n.png");
  ready(1, {61000, 30720, 5});
  EXPECT_EQ(r->AutoRecordDelay(), 30);

  // The common part: bit 5 hides the status bar, bit 4 the camera notices.
  config->m_Data.m_OsdEnable = 0xCF;
  d.Update(MSG_DISK_REFRESH, nullptr);
  EXPECT_TRUE(d.findChild<QWidget*>("statusBar")->isHidden());
  EXPECT_TRUE(L("noSignal1")->isHidden());
  d.Update(MSG_TYPE(22), nullptr);  // no name: the common part only
  EXPECT_TRUE(d.findChild<QWidget*>("statusBar")->isHidden());
}

TEST_F(LiveView, CardStateCodesTable) {
  CDesktop& d = MakeLive();
  struct Row {
    MSG_TYPE code;
    const char* capacity;  // nullptr: hidden
    const char* icon;
    const char* picture;
  };
  const Row rows[] = {
      {MSG_DISK1_MOUNTING, "Loading...", "card1", "sdcard1_y.png"},
      {MSG_DISK1_MOUNT_FAILED, "Plase Format Disk1!", "card1", "sdcard1_n.png"},
      {MSG_DISK1_REMOVED, nullptr, "card1", "sdcard1_n.png"},
      {MSG_DISK2_MOUNTING, "Loading...", "card2", "sdcard2_y.png"},
      {MSG_DISK2_MOUNT_FAILED, "Plase Format Disk2!", "card2", "sdcard2_n.png"},
      {MSG_DISK2_REMOVED, nullptr, "card2", "sdcard2_n.png"},
  };
  for (const Row& r : rows) {
    L("card1")->hide();
    L("card2")->hide();
    d.Update(r.code, nullptr);
    EXPECT_EQ(L("capacity")->isHidden(), r.capacity == nullptr) << r.code;
    if (r.capacity) {
      EXPECT_EQ(L("capacity")->text(), r.capacity) << r.code;
    }
    EXPECT_FALSE(L(r.icon)->isHidden()) << r.code;
    EXPECT_EQ(Pic(r.icon), r.picture) << r.code;
  }
}

TEST_F(LiveView, RemovingTheOtherCardKeepsRecordingRemovingTheRecordedOneStops) {
  CDesktop& d = MakeLive();
  DiskInfo info{61000, 30720, 5};
  d.Update(MSG_DISK1_READY, &info);
  StartBoth();
  d.Update(MSG_DISK2_REMOVED, nullptr);
  EXPECT_TRUE(Recording(0) && Recording(1));
  // Card 1 still shows as the card in use, with its capacity.
  EXPECT_FALSE(L("cardFrame")->isHidden());
  EXPECT_EQ(Pic("cardFrame"), "sdcard1_frame.png");
  EXPECT_EQ(L("capacity")->text(), "30.0GB/59.6GB");
  EXPECT_FALSE(L("capacity")->isHidden());
  EXPECT_EQ(Pic("card2"), "sdcard2_n.png");
  EXPECT_FALSE(L("card2")->isHidden());
  d.Update(MSG_DISK1_REMOVED, nullptr);
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_TRUE(L("cardFrame")->isHidden());
  EXPECT_TRUE(L("capacity")->isHidden());
  EXPECT_EQ(Pic("card1"), "sdcard1_n.png");
  EXPECT_FALSE(L("card1")->isHidden());
}

// A card found unusable while in use (it cannot be written): the notice of
// a card that cannot be used, no longer shown as the card in use, its
// recording stopped as at its removal, and the next ready card starts the
// recording again. The other card's notice changes nothing of this one's.
TEST_F(LiveView, CardInUseThatCannotBeWrittenStopsItsRecordingAndIsNoLongerShownInUse) {
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  DiskInfo info{61000, 30720, 5};
  d.Update(MSG_DISK1_READY, &info);
  StartBoth();
  r->SetAutoRecord(7);
  d.Update(MSG_DISK2_MOUNT_FAILED, nullptr);
  EXPECT_TRUE(Recording(0) && Recording(1));
  EXPECT_FALSE(L("cardFrame")->isHidden());
  info = {30000, 20000, 5};
  d.Update(MSG_DISK2_READY, &info);
  EXPECT_EQ(r->AutoRecordDelay(), 7);

  d.Update(MSG_DISK1_READY, &info);
  d.Update(MSG_DISK1_MOUNT_FAILED, nullptr);
  EXPECT_EQ(L("capacity")->text(), "Plase Format Disk1!");
  EXPECT_FALSE(L("capacity")->isHidden());
  EXPECT_EQ(Pic("card1"), "sdcard1_n.png");
  EXPECT_FALSE(L("card1")->isHidden());
  EXPECT_TRUE(L("cardFrame")->isHidden());
  EXPECT_FALSE(Recording(0) || Recording(1));
  d.Update(MSG_DISK2_READY, &info);
  EXPECT_EQ(r->AutoRecordDelay(), 30);
  EXPECT_EQ(Pic("cardFrame"), "sdcard2_frame.png");
}

TEST_F(LiveView, CardFullShowsTheNoticeWhicheverCameraRecordsAndStops) {
  CDesktop& d = MakeLive();
  d.Recorder()->StopAllRecord();
  d.Update(MSG_DISK1_FULL, nullptr);
  EXPECT_TRUE(d.findChild<QWidget*>("notice")->isHidden());  // nothing recorded
  d.Recorder()->m_ChannelMask = 2;
  ASSERT_EQ(d.Recorder()->StartRecord(1), 1);  // camera 2 only
  d.Update(MSG_DISK2_FULL, nullptr);
  EXPECT_FALSE(d.findChild<QWidget*>("notice")->isHidden());
  EXPECT_EQ(L("noticeText")->text(), QString::fromUtf8("DISK FULL！"));
  EXPECT_FALSE(Recording(1));
  // Shown for two to three seconds.
  Seconds(2);
  EXPECT_FALSE(d.findChild<QWidget*>("notice")->isHidden());
  Seconds(1);
  EXPECT_TRUE(d.findChild<QWidget*>("notice")->isHidden());
}

TEST_F(LiveView, CardSwitchRestartsOnlyARunningRecording) {
  CDesktop& d = MakeLive();
  d.Recorder()->StopAllRecord();
  const int opens = rig.journal.Get().size();
  d.Update(MSG_DISK_SWITCHED, nullptr);
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_EQ(int(rig.journal.Get().size()), opens);
  StartBoth();
  const std::string first = d.Recorder()->LastStartedFile(0);
  rig.storage->SetPath("/mnt/SdCard2");
  d.Update(MSG_DISK_SWITCHED, nullptr);
  EXPECT_TRUE(Recording(0) && Recording(1));
  EXPECT_EQ(d.Recorder()->LastStartedFile(0).rfind("/mnt/SdCard2/", 0), 0u) << first;
}

// Power-up mode: the card events that stop the recording (the card went,
// filled up, is switched) leave it to come back by itself once a card can
// take clips; only the user's STOP keeps it off, until REC.
TEST_F(LiveView, PowerUpRecordingComesBackAfterCardEventsButNotAfterStop) {
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  std::thread([&] {
    d.Update(MSG_VIDEO_OK_CH1, nullptr);
    d.Update(MSG_VIDEO_OK_CH2, nullptr);
    d.Update(MSG_VIDEO_READY, nullptr);
  }).join();
  ProcessEvents();
  ASSERT_TRUE(Recording(0) && Recording(1));
  auto both = [&] { return Recording(0) && Recording(1); };
  auto onCard = [&](const char* mp) { return r->LastStartedFile(0).rfind(std::string(mp) + "/", 0) == 0; };
  DiskInfo info{61000, 30720, 5};
  struct Case {
    const char* what;
    MSG_TYPE code;
    std::function<void()> before, back;
    const char* card;  // where the recording goes on
  };
  const Case cases[] = {
      {"card 1 pulled and put back", MSG_DISK1_REMOVED, [&] { rig.storage->SetPath(""); },
       [&] {
         rig.storage->SetPath("/mnt/SdCard1");
         d.Update(MSG_DISK1_READY, &info);
       },
       "/mnt/SdCard1"},
      {"card 1 pulled while card 2 is usable", MSG_DISK1_REMOVED, [&] { rig.storage->SetPath("/mnt/SdCard2"); }, [] {},
       "/mnt/SdCard2"},
      {"card 2 full, then room again", MSG_DISK2_FULL, [&] { rig.storage->SetRoom(false); },
       [&] {
         rig.storage->SetRoom(true);
         d.Update(MSG_DISK2_READY, &info);
       },
       "/mnt/SdCard2"},
      {"switched to card 1", MSG_DISK_SWITCHED, [&] { rig.storage->SetPath("/mnt/SdCard1"); }, [] {},
       "/mnt/SdCard1"},
  };
  for (const Case& c : cases) {
    c.before();
    d.Update(c.code, nullptr);
    if (c.code != MSG_DISK_SWITCHED) {
      EXPECT_FALSE(Recording(0) || Recording(1)) << c.what;
    }
    c.back();
    EXPECT_TRUE(rectest::WaitFor(both)) << c.what;
    EXPECT_TRUE(onCard(c.card)) << c.what << ": " << r->LastStartedFile(0);
  }

  PressKey(KEY_STOP);
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_FALSE(r->AutoResume());
  rig.storage->SetPath("");
  d.Update(MSG_DISK1_REMOVED, nullptr);
  rig.storage->SetPath("/mnt/SdCard1");
  d.Update(MSG_DISK1_READY, &info);
  EXPECT_FALSE(r->AutoResume());
  PressKey(KEY_REC);
  EXPECT_TRUE(both());
  EXPECT_TRUE(r->AutoResume());
}

TEST_F(LiveView, CameraSignalsSetNoticesBitsAndThePipCover) {
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  videoFormat[0] = 0x43;
  videoFormat[1] = 0x26;  // not in the table: an empty label
  d.Update(MSG_VIDEO_OK_CH1, nullptr);
  d.Update(MSG_VIDEO_OK_CH2, nullptr);
  EXPECT_EQ(L("format1")->text(), "1080P 25FPS");
  EXPECT_FALSE(L("format1")->isHidden());
  EXPECT_EQ(L("format2")->text(), "");
  EXPECT_EQ(d.VideoPresent(), 3);
  EXPECT_EQ(r->m_ChannelMask.load(), 3);
  // Five to six seconds, one counter for both.
  Seconds(5);
  EXPECT_FALSE(L("format1")->isHidden());
  Seconds(1);
  EXPECT_TRUE(L("format1")->isHidden());
  EXPECT_TRUE(L("format2")->isHidden());

  config->m_Data.m_PreviewMode = 2;
  d.ChangePreviewMode(2);
  d.Update(MSG_VIDEO_LOSS_CH1, nullptr);
  EXPECT_FALSE(L("noSignal1")->isHidden());
  EXPECT_EQ(d.VideoPresent(), 2);
  EXPECT_EQ(r->m_ChannelMask.load(), 2);
  EXPECT_FALSE(L("pipCover")->isHidden());  // at once, whichever camera
  Seconds(1);
  EXPECT_TRUE(L("pipCover")->isHidden());  // camera 2, in the window, has a signal
  d.Update(MSG_VIDEO_LOSS_CH2, nullptr);
  Seconds(1);
  EXPECT_FALSE(L("pipCover")->isHidden());
  EXPECT_EQ(r->m_ChannelMask.load(), 0);
}

TEST_F(LiveView, RecordStartBurnsChannelNamesAndPlate) {
  std::strcpy(config->m_Data.m_PlateNumber, "AB-123");
  CDesktop& d = MakeLive();
  calls.Clear();
  d.Update(MSG_RECORD_STARTED, nullptr);
  for (int g : {0, 1, 2, 3}) {
    EXPECT_EQ(calls.Count("osd " + std::to_string(g) + " 1 80x32"), 1) << g;
    EXPECT_EQ(calls.Count("osd " + std::to_string(g) + " 2 320x32"), 1) << g;
  }
  EXPECT_EQ(L("plate")->text(), "AB-123");
  // Bits clear: no burns; a stopped live picture burns nothing either.
  config->m_Data.m_OsdEnable = 0xF7;
  config->m_Data.m_OsdEnable2 = 0;
  calls.Clear();
  d.Update(MSG_RECORD_STARTED, nullptr);
  EXPECT_EQ(calls.v.size(), 0u);
}

TEST_F(LiveView, PlateIsReadWithinItsField) {
  // The field fills all 32 bytes, without a NUL, and what lies after the
  // block is not text's end either: nothing past the field is shown.
  alignas(CSystemConfig) static unsigned char store[sizeof(CSystemConfig)];
  std::memset(store, 'Q', sizeof store);
  configOverride = new (store) CSystemConfig(board / "mnt/config/vezuvoz");
  configOverride->m_Data = config->m_Data;
  std::memset(configOverride->m_Data.m_PlateNumber, 'P', sizeof configOverride->m_Data.m_PlateNumber);
  MakeLive();
  EXPECT_EQ(L("plate")->text(), QString(32, 'P'));
  desk.reset();
  configOverride->~CSystemConfig();
}

TEST_F(LiveView, UpdateFromAnotherThreadIsQueuedExceptTheCodesActedOnAtOnce) {
  CDesktop& d = MakeLive();
  d.Recorder()->SetAutoRecord(7);
  std::thread([&] {
    d.Update(MSG_DISK1_MOUNTING, nullptr);
    d.Update(MSG_VIDEO_READY, nullptr);
    d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  }).join();
  // 18 and 30 acted in the notifier's thread; 2 waits for the GUI thread.
  EXPECT_EQ(d.Recorder()->AutoRecordDelay(), 30);
  EXPECT_TRUE(d.CountdownActive());
  EXPECT_NE(L("capacity")->text(), "Loading...");
  ProcessEvents();
  EXPECT_EQ(L("capacity")->text(), "Loading...");
  std::thread([&] { d.Update(MSG_SHUTDOWN_DELAY_CANCEL, nullptr); }).join();
  EXPECT_FALSE(d.CountdownActive());
}

// ---------------------------------------------------------------- countdown

TEST_F(LiveView, CountdownFromFiveEndsInPowerOffOnce) {
  config->m_Data.m_DelayShutdown = 5;
  CDesktop& d = MakeLive();
  StartBoth();
  Seconds(3);
  calls.Clear();
  d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  const QString caption = CDesktop::CountdownCaption(0);
  for (int n : {4, 3, 2, 1, 0}) {
    Seconds(1);
    EXPECT_EQ(L("countdown")->text(), caption + " " + QString::number(n));
    EXPECT_FALSE(L("countdown")->isHidden());
    EXPECT_TRUE(d.TimerRunning());
  }
  EXPECT_EQ(calls.Count("send 1 AT+PWOER_OFF\r\n"), 0);
  Seconds(1);
  EXPECT_FALSE(d.TimerRunning());
  EXPECT_TRUE(d.CountdownEnded());
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_EQ(calls.Count("send 1 AT+PWOER_OFF\r\n"), 1);
}

TEST_F(LiveView, CountdownFromZeroAndWithAMenuOpen) {
  config->m_Data.m_DelayShutdown = 0;
  CDesktop& d = MakeLive();
  d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  Seconds(1);
  EXPECT_EQ(calls.Count("send 1 AT+PWOER_OFF\r\n"), 1);
  EXPECT_FALSE(d.TimerRunning());

  // A fresh view with the main menu open and a count of 2: the line goes on
  // every step and twice in the last one.
  desk.reset();
  config->m_Data.m_DelayShutdown = 2;
  CDesktop& m = MakeLive();
  menuOpen = true;
  // With the menu open and nothing asked for, the controller is told nothing.
  calls.Clear();
  Seconds(5);
  EXPECT_EQ(calls.Count("send 1 AT+PWOER_OFF\r\n"), 0);
  m.Update(MSG_SHUTDOWN_DELAY, nullptr);
  std::vector<int> perTick;
  for (int s = 0; s < 3; ++s) {
    calls.Clear();
    Seconds(1);
    perTick.push_back(calls.Count("send 1 AT+PWOER_OFF\r\n"));
  }
  EXPECT_EQ(perTick, (std::vector<int>{1, 1, 2}));

  // A count cancelled with the menu open stops the line at the next tick.
  desk.reset();
  menuOpen = false;
  CDesktop& c = MakeLive();
  menuOpen = true;
  c.Update(MSG_SHUTDOWN_DELAY, nullptr);
  Seconds(1);
  c.Update(MSG_SHUTDOWN_DELAY_CANCEL, nullptr);
  calls.Clear();
  Seconds(3);
  EXPECT_EQ(calls.Count("send 1 AT+PWOER_OFF\r\n"), 0);
}

TEST_F(LiveView, CancelBeforeTheEndHidesAndStartsAgainFromTheSetting) {
  config->m_Data.m_DelayShutdown = 5;
  CDesktop& d = MakeLive();
  d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  Seconds(2);
  EXPECT_EQ(L("countdown")->text(), CDesktop::CountdownCaption(0) + " 3");
  d.Update(MSG_SHUTDOWN_DELAY_CANCEL, nullptr);
  Seconds(1);
  EXPECT_TRUE(L("countdown")->isHidden());
  d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  Seconds(1);
  EXPECT_EQ(L("countdown")->text(), CDesktop::CountdownCaption(0) + " 4");
}

TEST_F(LiveView, CancelAfterTheEndRestartsTimerAndRecording) {
  config->m_Data.m_DelayShutdown = 0;
  CDesktop& d = MakeLive();
  StartBoth();
  d.Update(MSG_SHUTDOWN_DELAY, nullptr);
  Seconds(1);
  ASSERT_TRUE(d.CountdownEnded());
  ASSERT_FALSE(Recording(0) || Recording(1));
  // The ignition comes back: the serial reader's thread cancels.
  std::thread([&] { d.Update(MSG_SHUTDOWN_DELAY_CANCEL, nullptr); }).join();
  ProcessEvents();
  EXPECT_TRUE(d.TimerRunning());
  EXPECT_FALSE(d.CountdownEnded());
  EXPECT_TRUE(rectest::WaitFor([&] { return Recording(0) && Recording(1); }));
  calls.Clear();
  Seconds(1);
  EXPECT_TRUE(L("countdown")->isHidden());
  EXPECT_EQ(calls.Count("osd 0 0 184x32"), 1);  // the clock is burnt again
}

// The controller's shutdown stops the recording and closes the clips in the
// serial thread, before the link answers and the power goes, whatever window
// has the focus: the STOP key that comes with it then goes to that window.
TEST_F(LiveView, ShutdownStopsTheRecordingUnderADialogBeforeTheReply) {
  struct Mode {
    const char* name;
    int recordMode;
  };
  for (const Mode m : {Mode{"power-up", 1}, Mode{"motion", 3}}) {
    SCOPED_TRACE(m.name);
    config->m_Data.m_RecordMode = m.recordMode;
    CDesktop& d = MakeLive();
    CRecordModule* r = d.Recorder();
    StartBoth();
    // Long enough to be kept: clips of 2 s or less are deleted by the stop.
    ASSERT_TRUE(rectest::WaitFor([&] { return r->GetRecordTime(0) >= 3 && r->GetRecordTime(1) >= 3; }));
    const std::string clips[2] = {r->LastStartedFile(0), r->LastStartedFile(1)};
    {
      QDialog dialog(&d);
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      dialog.activateWindow();
      dialog.setFocus(Qt::ActiveWindowFocusReason);
      ProcessEvents();
      ASSERT_FALSE(d.hasFocus());
      PressKey(KEY_STOP);
      ASSERT_TRUE(Recording(0) && Recording(1));

      std::thread([&] { uart.Notify(MSG_SHUTDOWN, nullptr); }).join();
      EXPECT_FALSE(Recording(0) || Recording(1));
      for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(rig.journal.Count("close " + std::to_string(ch) + " " + clips[ch]), 1) << ch;
        // The fake writer's closing record: frames of video and audio, then milliseconds.
        int video = 0, audio = 0, ms = 0;
        EXPECT_EQ(std::sscanf(dvrtest::ReadFile(board / clips[ch]).c_str(), "%d %d %d", &video, &audio, &ms), 3)
            << clips[ch];
        EXPECT_GT(video, 0) << clips[ch];
      }
      EXPECT_TRUE(rig.storage->OpenClips().empty());
      // Nothing starts again: neither the power-up arming nor the detection.
      EXPECT_FALSE(r->Armed());
      if (m.recordMode == 3) {
        EXPECT_EQ(r->AutoRecordDelay(), -1);
        EXPECT_FALSE(d.MotionArmed());
      }
    }
    desk.reset();
    ProcessEvents();
  }

  // With the live picture stopped by a menu the recorder is not running: the
  // shutdown finds nothing to stop.
  withMenus = true;
  config->m_Data.m_RecordMode = 1;
  CDesktop& d = MakeLive();
  StartBoth();
  PressKey(KEY_MENU);
  ASSERT_FALSE(d.Recorder()->Initialised());
  std::thread([&] { uart.Notify(MSG_SHUTDOWN, nullptr); }).join();
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_TRUE(rig.storage->OpenClips().empty());
}

// ---------------------------------------------------------------- keys

TEST_F(LiveView, KeyTable) {
  // The photo thread lives while JPEG pictures come, as they do on the board.
  rig.jpeg->Stream();
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  r->m_ChannelMask = 3;
  r->StopAllRecord();
  for (int key : {KEY_REC, KEY_OK}) {
    PressKey(key);
    EXPECT_TRUE(Recording(0) && Recording(1)) << std::hex << key;
    PressKey(KEY_STOP);
    EXPECT_FALSE(Recording(0) || Recording(1)) << std::hex << key;
  }
  // REC while recording leaves the recording alone.
  PressKey(KEY_REC);
  const std::string clip = r->LastStartedFile(0);
  PressKey(KEY_REC);
  EXPECT_EQ(r->LastStartedFile(0), clip);
  EXPECT_TRUE(Recording(0));

  for (int key : {KEY_SNAP, KEY_UP}) {
    Seconds(2);
    EXPECT_TRUE(L("snapIcon")->isHidden());
    fs::remove_all(board / "mnt/SdCard1/photo/20210901");
    PressKey(key);
    EXPECT_TRUE(fs::is_directory(board / "mnt/SdCard1/photo/20210901")) << std::hex << key;
    // Both cameras' photos are taken from the next pictures.
    EXPECT_TRUE(rectest::WaitFor([&] {
      std::error_code ec;
      fs::directory_iterator it(board / "mnt/SdCard1/photo/20210901", ec), end;
      return !ec && std::distance(it, end) == 2;
    })) << std::hex << key;
    Seconds(1);
    EXPECT_FALSE(L("snapIcon")->isHidden());
    Seconds(1);
    EXPECT_TRUE(L("snapIcon")->isHidden());
  }
  // Without a usable card: no photo, the icon all the same.
  currentDisk = DiskInfo{-1, 0, 0};
  fs::remove_all(board / "mnt/SdCard1/photo/20210901");
  calls.Clear();
  PressKey(KEY_SNAP);
  EXPECT_FALSE(fs::exists(board / "mnt/SdCard1/photo/20210901"));
  Seconds(1);
  EXPECT_FALSE(L("snapIcon")->isHidden());

  PressKey(KEY_RIGHT);
  EXPECT_EQ(d.LayoutIndex(), 1);
  PressKey(KEY_LEFT);
  EXPECT_EQ(d.LayoutIndex(), 0);

  // DOWN, ESC and DEL do nothing and never close the view; MENU and PLAY
  // have nothing to open yet.
  for (int key : {int(KEY_DOWN), int(KEY_ESC), int(KEY_DEL), int(KEY_MENU), int(KEY_PLAY), 0x01100099}) {
    PressKey(key);
    EXPECT_TRUE(d.isVisible()) << std::hex << key;
    EXPECT_TRUE(d.LivePictureRunning()) << std::hex << key;
    EXPECT_TRUE(Recording(0)) << std::hex << key;
    EXPECT_EQ(d.LayoutIndex(), 0);
  }
  EXPECT_EQ(calls.Count("login"), 0);
}

TEST_F(LiveView, MotionModeKeysArmAndDisarmAndTheLabelBlinks) {
  config->m_Data.m_RecordMode = 3;
  CDesktop& d = MakeLive();
  CRecordModule* r = d.Recorder();
  PressKey(KEY_STOP);
  EXPECT_EQ(r->AutoRecordDelay(), -1);
  EXPECT_FALSE(d.MotionArmed());
  Seconds(1);
  EXPECT_TRUE(L("motion")->isHidden());
  PressKey(KEY_REC);
  EXPECT_EQ(r->AutoRecordDelay(), 0);
  EXPECT_TRUE(r->Armed());
  EXPECT_TRUE(d.MotionArmed());
  std::vector<bool> shown;
  for (int s = 0; s < 4; ++s) {
    Seconds(1);
    shown.push_back(!L("motion")->isHidden());
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(L("motion")->text(), "MOTION DETECTION...");
  PressKey(KEY_STOP);
  Seconds(1);
  EXPECT_TRUE(L("motion")->isHidden());
}

TEST_F(LiveView, MenuAndPlaybackAskTheLoginAndStopTheLivePicture) {
  withMenus = true;
  config->m_Data.m_LoginEnable = 1;
  CDesktop& d = MakeLive();
  StartBoth();
  loginResult = 0;
  PressKey(KEY_MENU);
  EXPECT_EQ(calls.Count("login"), 1);
  EXPECT_EQ(calls.Count("main menu"), 0);
  EXPECT_TRUE(d.LivePictureRunning());
  EXPECT_TRUE(Recording(0));

  loginResult = 1;
  PressKey(KEY_MENU);
  EXPECT_EQ(calls.Count("login"), 2);
  EXPECT_EQ(calls.Count("main menu"), 1);  // opened after the live picture stopped
  EXPECT_FALSE(d.LivePictureRunning());
  EXPECT_FALSE(Recording(0) || Recording(1));
  EXPECT_EQ(calls.Count("preview stop 1 attached"), 1);
  EXPECT_FALSE(vi.Has(&d));

  // While a menu is open: nothing.
  menuOpen = true;
  PressKey(KEY_PLAY);
  EXPECT_EQ(calls.Count("login"), 2);
  EXPECT_EQ(calls.Count("playback list"), 0);
  // Closing the menu gives the focus back: everything starts again.
  menuOpen = false;
  d.clearFocus();
  d.setFocus(Qt::ActiveWindowFocusReason);
  ProcessEvents();
  EXPECT_TRUE(d.LivePictureRunning());
  EXPECT_TRUE(rectest::WaitFor([&] { return Recording(0); }));

  config->m_Data.m_LoginEnable = 0;
  PressKey(KEY_PLAY);
  EXPECT_EQ(calls.Count("login"), 2);
  EXPECT_EQ(calls.Count("playback list"), 1);
  EXPECT_FALSE(d.LivePictureRunning());
}

// A key that came behind the password reaches the live view while the
// dialog's loop is still returning, and opens the other window, through a
// login of its own: the first one then opens nothing more.
TEST_F(LiveView, AWindowOpenedDuringTheLoginIsTheOnlyOne) {
  withMenus = true;
  config->m_Data.m_LoginEnable = 1;
  loginResult = 1;
  CDesktop& d = MakeLive();
  StartBoth();
  for (bool menuFirst : {true, false}) {
    SCOPED_TRACE(menuFirst ? "MENU, then PLAY behind its password" : "PLAY, then MENU behind its password");
    menuOpen = false;
    // The view has the focus again: its live picture runs.
    d.clearFocus();
    d.setFocus(Qt::ActiveWindowFocusReason);
    ProcessEvents();
    ASSERT_TRUE(d.LivePictureRunning());
    {
      std::lock_guard<std::mutex> l(calls.m);
      calls.v.clear();
    }
    duringLogin = [&] {
      PressKey(menuFirst ? KEY_PLAY : KEY_MENU);
      menuOpen = true;  // as the window that opened marks it
    };
    PressKey(menuFirst ? KEY_MENU : KEY_PLAY);
    EXPECT_EQ(calls.Count("login"), 2);
    EXPECT_EQ(calls.Count("playback list") + calls.Count("main menu"), 1);
    EXPECT_EQ(calls.Count(menuFirst ? "playback list" : "main menu"), 1);
    EXPECT_FALSE(d.LivePictureRunning());
  }
}

// The password dialog itself, run in its own loop by MENU and PLAY: two ESC
// reject it and nothing opens, nor after a wrong password; the right one
// lets the list open once the live picture has stopped.
TEST_F(LiveView, MenuAndPlayRunThePasswordDialogInItsOwnLoop) {
  withMenus = true;
  realLogin = true;
  config->m_Data.m_LoginEnable = 1;
  SystemConfigData& shared = CSystemConfig::GetInstance()->m_Data;
  std::memset(shared.m_Password, 0, sizeof shared.m_Password);
  std::memcpy(shared.m_Password, "1234", 4);
  CLogin::ForgetFailures();
  CDesktop& d = MakeLive();
  StartBoth();
  // A dialog left open would hold the test in its loop: a bound ends it.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* l = qobject_cast<CLogin*>(w)) {
        ADD_FAILURE() << "the password dialog is still open";
        l->done(0);
      }
  });
  guard.start(20000);
  // The dialog's keys go out once it holds the focus, from inside its loop
  // (its own keyboard is tested with the dialog: the entry is put into the
  // field here).
  std::function<void(QString, std::vector<int>)> typeInDialog = [&](QString entry, std::vector<int> keys) {
    QWidget* focus = QApplication::focusWidget();
    CLogin* login = focus ? qobject_cast<CLogin*>(focus->window()) : nullptr;
    if (!login || QGuiApplication::focusWindow() != login->windowHandle()) {
      QTimer::singleShot(10, App(), [&typeInDialog, entry, keys] { typeInDialog(entry, keys); });
      return;
    }
    if (!entry.isEmpty()) login->passwordEdit()->setText(entry);
    for (int k : keys) EXPECT_TRUE(PostKeyPress(App(), k));
  };
  auto press = [&](int key, QString entry, std::vector<int> inDialog) {
    // The live view has the keys again (offscreen hands back no activation).
    QApplication::setActiveWindow(&d);
    d.activateWindow();
    d.setFocus(Qt::ActiveWindowFocusReason);
    ProcessEvents();
    QTimer::singleShot(0, App(), [&typeInDialog, entry, inDialog] { typeInDialog(entry, inDialog); });
    PressKey(key);  // returns when the dialog's loop has ended
  };
  press(KEY_MENU, "", {KEY_ESC, KEY_ESC});
  EXPECT_EQ(calls.Count("login"), 1);
  EXPECT_EQ(calls.Count("main menu"), 0);
  EXPECT_TRUE(d.LivePictureRunning());
  EXPECT_TRUE(Recording(0) && Recording(1));
  // A wrong entry keeps the dialog open; the right one, then LOGIN.
  press(KEY_PLAY, "4321", {KEY_DOWN, KEY_OK, KEY_ESC, KEY_ESC});
  EXPECT_EQ(calls.Count("login"), 2);
  EXPECT_EQ(calls.Count("playback list"), 0);
  EXPECT_TRUE(d.LivePictureRunning());
  CLogin::ForgetFailures();
  press(KEY_PLAY, "1234", {KEY_DOWN, KEY_OK});
  EXPECT_EQ(calls.Count("login"), 3);
  EXPECT_EQ(calls.Count("playback list"), 1);
  EXPECT_FALSE(d.LivePictureRunning());
  EXPECT_FALSE(Recording(0) || Recording(1));
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<CLogin*>(w), nullptr);
}

// The GUI thread blocks in the card manager's start and the preview's:
// what the view has drawn is on the screen before each, the logo at power-up
// and the live panel when a menu was left, not a blank or the closed window.
TEST_F(LiveView, WhatTheViewDrewIsOnTheScreenBeforeEachWait) {
  withMenus = true;
  // The window's picture on the screen against the view rendered now (the
  // screen keeps no alpha: both without it).
  auto onScreen = [this] {
    const QImage shown = desk->screen()->grabWindow(desk->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage drawn(desk->size(), QImage::Format_RGB32);
    drawn.fill(Qt::black);
    desk->render(&drawn);
    if (shown.isNull()) return false;
    int differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) differ += shown.pixel(x, y) != drawn.pixel(x, y);
    return differ == 0;
  };
  std::vector<std::string> seen;
  onStorageStart = [&] { seen.push_back(std::string("storage ") + (onScreen() ? "drawn" : "stale")); };
  onPreviewStart = [&] { seen.push_back(std::string("preview ") + (onScreen() ? "drawn" : "stale")); };
  CDesktop& d = MakeLive();
  EXPECT_FALSE(L("logo")->isHidden());
  Seconds(3);  // the logo goes: the panel is what shows from now on
  ASSERT_TRUE(L("logo")->isHidden());
  PressKey(KEY_MENU);
  ASSERT_EQ(calls.Count("main menu"), 1);
  ProcessEvents();  // the view repaints without its panel under the menu
  d.clearFocus();
  d.setFocus(Qt::ActiveWindowFocusReason);
  ProcessEvents();
  ASSERT_TRUE(d.LivePictureRunning());
  EXPECT_EQ(seen, (std::vector<std::string>{"storage drawn", "preview drawn", "preview drawn"}));
}

TEST_F(LiveView, DestructorStopsTheLivePictureBeforeDetaching) {
  CDesktop& d = MakeLive();
  CDesktop* raw = &d;
  desk.reset();
  EXPECT_EQ(calls.Count("preview stop 1 attached"), 1);
  EXPECT_FALSE(vi.Has(raw));
  EXPECT_FALSE(uart.Has(raw));
  EXPECT_FALSE(storage.Has(raw));
  EXPECT_EQ(CWindowBase::liveView(), nullptr);
}

}  // namespace
