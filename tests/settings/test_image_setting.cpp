// The image settings over the live picture, driven by the remote's keys on
// the board as start-up leaves it: the picture sliders act on the receiver
// and the composed display at once, the ten fields are written in their
// order only after a change, mirror and flip show when the preview starts
// again, and a restart runs "reboot" once, after a sync.
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTimerEvent>
#include <cstring>

#include "common/keycodes.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/kit/tp2830_sim.h"
#include "tests/settings/picture_board.h"
#include "ui/base/CustomWidgets.h"
#include "ui/menu/MainMenu.h"
#include "ui/settings/ImageSetting.h"

Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

using namespace settingstest;
using namespace picturetest;
using dvrtest::PressKey;
using dvrtest::PressKeys;
using Writes = std::vector<std::pair<long, long>>;

namespace {

// The ten fields, in the order they are written.
const Writes kTenFields = {{0x8C, 1}, {0x8D, 1}, {0x8E, 1}, {0x8F, 1}, {0x20, 4},
                           {0x24, 4}, {0x90, 1}, {0x94, 4}, {0x98, 4}, {0x9C, 4}};

int32_t Word(const std::string& file, size_t offset) {
  int32_t v = 0;
  if (file.size() >= offset + 4) std::memcpy(&v, file.data() + offset, 4);
  return v;
}

// Camera windows of the side-by-side layout, outside the centred dialog
// (which spans x 480..1440 of the display): a patch of each camera's
// background, below the moving box and the counter band.
const QRect kCam1Patch(60, 640, 300, 120);
const QRect kCam2Patch(1560, 640, 300, 120);

class ImageSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheBoard();
    sim::RegisterBuiltinCommands();
    sim::RegisterShellCommand("reboot", [this](const std::smatch&, std::string*) {
      ++m_reboots;
      return 0;
    });
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; });
    sim::ClearCommandLog();
  }
  void TearDown() override {
    CloseAllWindows();
    if (TheBoard().mpp->PreviewRunning()) TheBoard().mpp->StopPreview(1);
    sim::RegisterBuiltinCommands();
  }
  // The dialog as the main menu opens it (here without the menu).
  CImageSetting* Open() {
    auto* d = new CImageSetting(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    d->showInCenter();
    EXPECT_TRUE(Settle([&] { return d->isActiveWindow() && QApplication::focusWidget() == d->cvbsBox(); }));
    return d;
  }
  // Waits for pictures of both cameras made after now.
  bool FreshFrames() {
    uint32_t a = simkit::VoChannel(0, 0).frames, b = simkit::VoChannel(0, 1).frames;
    return Settle([&] { return simkit::VoChannel(0, 0).frames > a + 3 && simkit::VoChannel(0, 1).frames > b + 3; });
  }

  int m_reboots = 0;
  QPointer<CImageSetting> m_dialog;
};

// From the main menu's IMAGE tile: the menu hides, the dialog shows over the
// live picture; the sliders change both cameras at once; ESC brings the menu
// back and writes the ten fields in order.
TEST_F(ImageSettingTest, FromTheMenuSlidersActAtOnceAndEscWritesTheTenFields) {
  QWidget live;  // stands for the live view, which stays where it is
  CWindowBase::setLiveView(&live);
  QPointer<CMainMenu> menu = new CMainMenu(&live);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->showInCenter();
  ASSERT_TRUE(Settle([&] { return menu->isActiveWindow(); }));
  PressKeys({KEY_DOWN, KEY_RIGHT});  // VIDEO -> SYSTEM -> IMAGE
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(menu->tile(3)));
  PressKey(KEY_OK);
  std::vector<CImageSetting*> open = OpenWindows<CImageSetting>();
  ASSERT_EQ(open.size(), 1u);
  m_dialog = open[0];
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(CWindowBase::hiddenWindow(), menu.data());
  EXPECT_EQ(m_dialog->pos(), QPoint((1920 - 400) / 2, (1080 - 408) / 2));
  ASSERT_TRUE(TheBoard().mpp->PreviewRunning());
  ASSERT_TRUE(Settle([&] { return QApplication::focusWidget() == m_dialog->cvbsBox(); }));
  ASSERT_TRUE(FreshFrames());
  QImage before = SaveDisplay("image_setting_over_live");
  EXPECT_EQ(m_dialog->slider(0)->value(), 5);

  // Brightness to 10: both cameras' receivers at once, then a brighter picture.
  const std::string file = FileBytes();
  PressKeys({KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(QApplication::focusWidget(), m_dialog->slider(0));
  PressKeys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
  EXPECT_EQ(m_dialog->slider(0)->value(), 10);
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(simkit::ReceiverAdjust(ch).brightness, 63) << ch;
  ASSERT_TRUE(FreshFrames());
  QImage after = SaveDisplay("image_setting_brighter");
  EXPECT_GT(MeanGrey(after, kCam1Patch), MeanGrey(before, kCam1Patch) + 30);
  EXPECT_GT(MeanGrey(after, kCam2Patch), MeanGrey(before, kCam2Patch) + 30);
  EXPECT_EQ(FileBytes(), file) << "nothing is written before the dialog saves";

  // Chroma down one step, contrast up one: the receivers again.
  PressKeys({KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_RIGHT});
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(simkit::ReceiverAdjust(ch).saturation, 64u) << ch;  // 5 * 12.8
    EXPECT_EQ(simkit::ReceiverAdjust(ch).contrast, 76u) << ch;    // 6 * 12.8
  }

  WriteLog::Get().Start();
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  const Writes writes = WriteLog::Get().Stop();
  EXPECT_TRUE(m_dialog.isNull());
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_FALSE(TheBoard().mpp->PreviewRunning());
  EXPECT_EQ(writes, kTenFields);
  const std::string now = FileBytes();
  EXPECT_EQ(Word(now, 0x94), 10);
  EXPECT_EQ(Word(now, 0x98), 5);
  EXPECT_EQ(Word(now, 0x9C), 6);
  EXPECT_EQ(ChangedOffsets(file, now), (std::vector<int>{0x94, 0x98, 0x9C}));
  EXPECT_TRUE(Commands().empty()) << "no restart";
  CWindowBase::setLiveView(nullptr);
}

// Chroma acts on the picture at once like the other sliders: at 0 both
// cameras are grey, at 10 more coloured than the camera sends them.
TEST_F(ImageSettingTest, ChromaSliderChangesTheColourOfBothCameras) {
  Open();
  ASSERT_TRUE(FreshFrames());
  const QImage middle = Display();
  PressKeys({KEY_DOWN, KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(QApplication::focusWidget(), m_dialog->slider(1));
  for (int i = 0; i < 10; ++i) PressKey(KEY_LEFT);
  ASSERT_EQ(m_dialog->slider(1)->value(), 0);
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(simkit::ReceiverAdjust(ch).saturation, 0u) << ch;
  ASSERT_TRUE(FreshFrames());
  const QImage grey = SaveDisplay("image_setting_chroma_0");
  for (int i = 0; i < 10; ++i) PressKey(KEY_RIGHT);
  ASSERT_EQ(m_dialog->slider(1)->value(), 10);
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(simkit::ReceiverAdjust(ch).saturation, 127u) << ch;
  ASSERT_TRUE(FreshFrames());
  const QImage vivid = SaveDisplay("image_setting_chroma_10");
  for (const QRect& patch : {kCam1Patch, kCam2Patch}) {
    EXPECT_LT(MeanColourfulness(grey, patch), 8) << patch.x();
    EXPECT_GT(MeanColourfulness(middle, patch), MeanColourfulness(grey, patch) + 20) << patch.x();
    EXPECT_GT(MeanColourfulness(vivid, patch), MeanColourfulness(middle, patch) + 15) << patch.x();
    // Only the colour changes, not the brightness.
    EXPECT_NEAR(MeanGrey(vivid, patch), MeanGrey(grey, patch), 20) << patch.x();
  }
}

// Without a change nothing is written; choosing another resolution and then
// the first again needs no restart but writes the fields.
TEST_F(ImageSettingTest, WritesOnlyAfterAChangeAndRestartsOnlyForANewOutput) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool writes;
  };
  const Case cases[] = {
      {"no key", {}, false},
      {"walk only", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP}, false},
      {"a slider at its end", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT,
                               KEY_LEFT, KEY_LEFT}, false},
      // Resolution 6 -> 5 -> 6 through its list.
      {"same resolution again", {KEY_DOWN, KEY_OK, KEY_UP, KEY_OK, KEY_OK, KEY_DOWN, KEY_OK}, true},
  };
  for (const Case& c : cases) {
    ResetSettings([](SystemConfigData& d) { d.m_Language = 0; d.m_Contrast = 0; });
    const std::string file = FileBytes();
    CImageSetting* d = Open();
    for (int k : c.keys) PressKey(k);
    EXPECT_EQ(d->resolutionBox()->currentIndex(), 6) << c.what;
    WriteLog::Get().Start();
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    const Writes writes = WriteLog::Get().Stop();
    EXPECT_TRUE(m_dialog.isNull()) << c.what << ": no restart, the dialog closes";
    EXPECT_EQ(writes, c.writes ? kTenFields : Writes{}) << c.what;
    EXPECT_EQ(FileBytes(), file) << c.what << ": the values are the same";
    EXPECT_EQ(m_reboots, 0) << c.what;
  }
}

// Opening the dialog gives both cameras the stored picture values again,
// whatever their receivers held before.
TEST_F(ImageSettingTest, OpeningAppliesTheStoredPictureToBothCameras) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_Brightness = 3;
    d.m_Chroma = 7;
    d.m_Contrast = 9;
  });
  for (int ch = 0; ch < 2; ++ch)
    for (unsigned kind : {AD_BRIGHTNESS, AD_SATURATION, AD_CONTRAST}) TheBoard().mpp->setVideoAdEffect(ch, kind, 10);
  Open();
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(simkit::ReceiverAdjust(ch).brightness, 38 - 64) << ch;  // 3 * 12.8, centred
    EXPECT_EQ(simkit::ReceiverAdjust(ch).saturation, 89u) << ch;      // 7 * 12.8
    EXPECT_EQ(simkit::ReceiverAdjust(ch).contrast, 115u) << ch;       // 9 * 12.8
  }
}

// Another resolution alone: ESC saves, shows the notice and keeps the
// dialog for the restart.
TEST_F(ImageSettingTest, ANewResolutionAloneAsksForTheRestart) {
  CImageSetting* d = Open();
  ASSERT_EQ(d->cvbsBox()->currentIndex(), 1);
  ASSERT_EQ(d->resolutionBox()->currentIndex(), 6);
  PressKeys({KEY_DOWN, KEY_OK, KEY_UP, KEY_OK});  // 1920x1080 at 50 Hz
  ASSERT_EQ(d->resolutionBox()->currentIndex(), 5);
  ASSERT_EQ(d->cvbsBox()->currentIndex(), 1);
  WriteLog::Get().Start();
  PressKey(KEY_ESC);
  EXPECT_EQ(WriteLog::Get().Stop(), kTenFields);
  EXPECT_EQ(Word(FileBytes(), 0x24), 5);
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_TRUE(d->restartPanel()->isVisible());
  EXPECT_EQ(Timers(d), 1);
}

// A mirrored camera 1 and a flipped camera 2 show once the preview and the
// video input start again, as the live view starts them after the menus.
TEST_F(ImageSettingTest, MirrorAndFlipShowWhenThePreviewStartsAgain) {
  CImageSetting* d = Open();
  PressKeys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(QApplication::focusWidget(), d->mirrorBox(0));
  PressKeys({KEY_OK, KEY_DOWN, KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(QApplication::focusWidget(), d->flipBox(1));
  PressKey(KEY_OK);
  EXPECT_TRUE(d->mirrorBox(0)->isChecked());
  EXPECT_TRUE(d->flipBox(1)->isChecked());
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(m_dialog.isNull());
  const std::string file = FileBytes();
  EXPECT_EQ(file.substr(0x8C, 4), std::string("\x01\x00\x00\x01", 4));

  ASSERT_EQ(TheBoard().mpp->StartPreview(1), 0);
  ASSERT_TRUE(FreshFrames());
  SaveDisplay("image_setting_mirror_flip");
  struct Expect {
    int camera;
    bool mirror, flip;
  };
  for (const Expect& e : {Expect{0, true, false}, Expect{1, false, true}}) {
    simkit::FramePtr f = simkit::ViLastFrame(e.camera);
    ASSERT_TRUE(f) << e.camera;
    auto painted = [&](bool mirror, bool flip) {
      auto p = simkit::MakeFrame(f->width, f->height, 23);
      sim::PaintCameraFrame(e.camera, f->seq, f->width, f->height, p->Y(), f->width, p->UV(), f->width, mirror, flip);
      return std::vector<uint8_t>(p->Y(), p->Y() + size_t(f->width) * f->height);
    };
    const std::vector<uint8_t> luma(f->Y(), f->Y() + size_t(f->width) * f->height);
    EXPECT_TRUE(luma == painted(e.mirror, e.flip)) << "camera " << e.camera + 1;
    EXPECT_FALSE(luma == painted(false, false)) << "camera " << e.camera + 1;
  }
  TheBoard().mpp->StopPreview(1);
}

// A new output standard: ESC saves, shows the notice and restarts a second
// later, once, after a sync; the ESC keys meanwhile change nothing.
TEST_F(ImageSettingTest, EscWhileARestartIsPendingIsIgnoredAndRebootRunsOnceAfterSync) {
  CImageSetting* d = Open();
  // The restart timer is real: hold its events back while the test looks at
  // the pending restart, however long a busy machine takes over it.
  struct HoldTimers : QObject {
    bool on = true;
    bool eventFilter(QObject*, QEvent* e) override { return on && e->type() == QEvent::Timer; }
  } hold;
  d->installEventFilter(&hold);
  ASSERT_EQ(d->cvbsBox()->currentIndex(), 1);  // NTSC
  PressKeys({KEY_OK, KEY_UP, KEY_OK});
  ASSERT_EQ(d->cvbsBox()->currentIndex(), 0);
  WriteLog::Get().Start();
  PressKey(KEY_ESC);
  EXPECT_EQ(WriteLog::Get().Stop(), kTenFields);
  EXPECT_EQ(Word(FileBytes(), 0x20), 0);
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_TRUE(d->restartPanel()->isVisible());
  EXPECT_EQ(d->restartMessage()->text(), "The system is about to restart!");
  Settle([] { return false; }, 300);
  SaveDisplay("image_setting_restart");
  EXPECT_EQ(Timers(d), 1);

  WriteLog::Get().Start();
  PressKeys({KEY_ESC, KEY_ESC, KEY_ESC});
  EXPECT_TRUE(WriteLog::Get().Stop().empty());
  EXPECT_EQ(Timers(d), 1);
  ASSERT_FALSE(m_dialog.isNull());
  EXPECT_EQ(m_reboots, 0);

  // Let the restart timer through and wait for it.
  hold.on = false;
  EXPECT_TRUE(Settle([&] { return m_reboots > 0; }));
  dvrtest::ProcessEvents();
  EXPECT_EQ(m_reboots, 1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"sync", "reboot"}));
  EXPECT_EQ(Timers(d), 0);
  EXPECT_FALSE(d->restartPanel()->isVisible());
  ASSERT_FALSE(m_dialog.isNull()) << "the dialog stays until the system goes down";
}

// The restart notice over the dialog's top: near the panel's bottom-right
// corner, over camera 2's orange and off the camera's box and counter band,
// the end of its blue gradient (the 800x600 interface is stretched over the
// 1920x1080 display; the dialog lies at 200, 96).
const QPoint kNoticeCorner(590 * 1920 / 800, 375 * 1080 / 600);
bool NoticeShown(const QImage& display) {
  const QRgb c = display.pixel(kNoticeCorner);
  return std::abs(qRed(c) - 5) + std::abs(qGreen(c) - 131) + std::abs(qBlue(c) - 193) < 40;
}

// The notice is painted at once: it is on the display as soon as ESC has
// been handled, before any update queued meanwhile runs, and still there
// when "reboot" runs.
TEST_F(ImageSettingTest, TheRestartNoticeIsOnTheDisplayBeforeTheQueuedUpdatesRun) {
  QImage atReboot;
  sim::RegisterShellCommand("reboot", [&](const std::smatch&, std::string*) {
    ++m_reboots;
    atReboot = Display();
    return 0;
  });
  CImageSetting* d = Open();
  PressKeys({KEY_OK, KEY_UP, KEY_OK});  // PAL for NTSC
  ASSERT_EQ(d->cvbsBox()->currentIndex(), 0);
  dvrtest::ProcessEvents();
  EXPECT_FALSE(NoticeShown(Display()));
  // Nothing queued any more (the screen's own update included), as on an
  // idle board when the key comes.
  for (int i = 0; i < 20; ++i) QCoreApplication::sendPostedEvents();

  dvrtest::PostKeys({KEY_ESC});
  // The key's hand-over alone: what it posts waits for the next pass.
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(d->restartPanel()->isVisible());
  QImage now = SaveDisplay("image_setting_restart_at_once");
  EXPECT_TRUE(NoticeShown(now)) << std::hex << now.pixel(kNoticeCorner);

  for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(d)) {
    QTimerEvent e(t.timerId);
    QCoreApplication::sendEvent(d, &e);
  }
  ASSERT_EQ(m_reboots, 1);
  EXPECT_TRUE(NoticeShown(atReboot));
}

// The stored noise reduction is selected as it stands and saved back as it
// stands; only a choice in the box stores 0 or 1.
TEST_F(ImageSettingTest, NoiseReductionKeepsTheStoredValueUntilChosen) {
  struct Case {
    uint8_t stored;
    bool choose;  // open the box and take an item
    int shown;    // the box's index before any choice
  };
  const Case cases[] = {{0, false, 0}, {1, false, 1}, {7, false, -1}, {2, false, -1}, {7, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + (c.choose ? " chosen" : ""));
    ResetSettings([&](SystemConfigData& d) { d.m_Language = 0; d.m_NoiseReduction = c.stored; });
    CImageSetting* d = Open();
    EXPECT_EQ(d->noiseBox()->currentIndex(), c.shown);
    if (c.stored == 7 && !c.choose) SaveDisplay("image_setting_noise_unknown");
    // Brightness one step up: something to save.
    PressKeys({KEY_DOWN, KEY_DOWN, KEY_RIGHT});
    int chosen = -1;
    if (c.choose) {
      for (int i = 0; i < 7; ++i) PressKey(KEY_DOWN);
      ASSERT_EQ(QApplication::focusWidget(), d->noiseBox());
      PressKeys({KEY_OK, KEY_DOWN, KEY_OK});
      chosen = d->noiseBox()->currentIndex();
      ASSERT_TRUE(chosen == 0 || chosen == 1) << chosen;
    }
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(m_dialog.isNull());
    const std::string file = FileBytes();
    ASSERT_EQ(file.size(), 348u);
    EXPECT_EQ(uint8_t(file[0x90]), c.choose ? uint8_t(chosen) : c.stored);
    EXPECT_EQ(Word(file, 0x94), 6);
    EXPECT_EQ(CfgGet(CSystemConfig::GetInstance()->m_Data.m_NoiseReduction), uint8_t(file[0x90]));
  }
}

TEST_F(ImageSettingTest, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* noiseRow;
    const char* restart;
    const char* enable;
  };
  const Case cases[] = {
      {0, "IMAGE SETTING", "Noise reduction", "The system is about to restart!", " Enable"},
      {6, "IMAGE SETTING", "Noise reduction", "The system is about to restart!", " Enable"},
      {1, "图像设置", "降噪", "系统即将重启!", " 开启"},
      {2, "RÉGLAGE DE L'IMAGE", "Réduction du bruit", "Le système va redémarrer!", " Activer"},
      {3, "AJUSTE DE IMAGEN", "Reducción de ruido", "¡El sistema está a punto de reiniciarse!", " Activar"},
      {4, "BILDEINSTELLUNG", "Rauschfilter", "Das System wird neu gestartet!", " Ein"},
      {5, "USTAWIENIA OBRAZU", "Redukcja szumów", "System zostanie uruchomiony ponownie!", " Włącz"},
      {7, "映像設定", "ノイズ除去", "再起動します!", " 有効"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; d.m_NoiseReduction = 1; });
    CImageSetting* d = Open();
    QStringList labels;
    for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.title))) << c.language;
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.noiseRow))) << c.language;
    EXPECT_EQ(d->restartMessage()->text(), QString::fromUtf8(c.restart)) << c.language;
    EXPECT_EQ(d->noiseBox()->currentText(), QString::fromUtf8(c.enable)) << c.language;
    EXPECT_EQ(d->resolutionBox()->itemText(0), " 1024X768_60");
    EXPECT_EQ(d->cvbsBox()->itemText(1), " NTSC");
    EXPECT_EQ(d->mirrorBox(1)->text(), "CAM2");
    if (c.language == 1) SaveDisplay("image_setting_zh");
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_dialog.isNull()) << c.language;
  }
}

}  // namespace
