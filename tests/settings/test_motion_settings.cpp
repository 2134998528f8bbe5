// The motion detection settings and the mask editor, driven by the remote's
// keys over the simulated kit; the settings file read back, and the motion
// detection fed with the written mask.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/keycodes.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_motionDetection.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vda_sim.h"
#include "platform/sim/kit/vi_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/settings/settings_test_util.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/MdSetting.h"
#include "ui/settings/MotionDetecMasktSet.h"
#include "ui/settings/SystemSettingMenu.h"

using namespace settingstest;
using dvrtest::PressKey;

namespace {

constexpr uint32_t kAllColumns = (1u << 20) - 1;
constexpr int kSensitivity = 0xA4;
constexpr int kMaskStart = 0xB0;
constexpr int kPlate = 0x13C;

int32_t WordAt(const std::string& file, int offset) {
  int32_t v = 0;
  std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}
// File offset of grid row `row` of camera `cam` (camera 2 from 0xFC).
int RowOffset(int cam, int row) { return (cam == 0 ? 0xB0 : 0xFC) + 4 * row; }

// Changes bytes of the settings file behind the live block's back: a write
// of a range shows by these bytes being replaced.
void PokeFile(int offset, const std::string& bytes) {
  std::string f = FileBytes();
  f.replace(size_t(offset), bytes.size(), bytes);
  ASSERT_TRUE(dvrtest::WriteFile(Config()->FilePath(), f));
}

int Dist(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
QRgb Cam(int c) {
  sim::Rgb k = sim::CameraColour(c);
  return qRgb(k.r, k.g, k.b);
}

// The kit brought up as start-up does, on a fast clock (the live picture's
// start waits 3 s for the cameras); frames are made by the test.
class MotionSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dvrtest::UiApp();
    static sim::VirtualClock clock(50.0);
    plat::SetTimeSource(&clock);
    simkit::BoardBoot();
    simkit::Reset();
    simkit::ViSetAutoPump(false);
    sim::ResetCameras();
    CSystemConfig::GetInstance()->LoadConfig();
    MppModuleManager* m = MppModuleManager::GetInstance();
    ASSERT_EQ(m->InitSystem(), 0);
    ASSERT_EQ(m->InitVo(), 0);
  }
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      std::memcpy(d.m_PlateNumber, "AB-123-CD", 9);
    });
    m_live = new QWidget;
    m_live->setWindowFlags(Qt::SplashScreen);
    m_live->setFixedSize(800, 600);
    CWindowBase::setLiveView(m_live);
    ASSERT_TRUE(dvrtest::ShowActive(m_live));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != m_live) w->close();
    dvrtest::FlushDeletes();
    CloseAllWindows();  // the live view's stand-in too
    CWindowBase::setLiveView(nullptr);
    MppModuleManager::GetInstance()->StopPreview(1);
    for (int c = 0; c < 2; ++c) simkit::VdaClearInjection(c);
  }

  // The motion settings as the system settings menu opens them.
  CMdSetting* OpenSettings(QWidget* parent = nullptr) {
    auto* d = new CMdSetting(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    d->showInCenter();
    EXPECT_TRUE(dvrtest::ShowActive(d));
    return d;
  }
  // CHANNEL 1 or 2 pressed by keys from the sensitivity list.
  CMotionDetecMasktSet* OpenEditor(int channel) {
    EXPECT_EQ(m_dialog->focusWidget(), m_dialog->sensitivityCombo());
    PressKey(KEY_DOWN);
    if (channel == 1) PressKey(KEY_DOWN);
    EXPECT_EQ(m_dialog->focusWidget(), channel == 0 ? m_dialog->channel1Button() : m_dialog->channel2Button());
    PressKey(KEY_OK);
    auto editors = OpenWindows<CMotionDetecMasktSet>();
    if (editors.size() != 1u) {
      ADD_FAILURE() << editors.size() << " editors open";
      return nullptr;
    }
    m_editor = editors[0];
    return editors[0];
  }
  // Moves the cursor to (column, row) by arrows, the shorter way round; a
  // key that does not arrive fails the test.
  void MoveTo(int column, int row) {
    ASSERT_FALSE(m_editor.isNull());
    for (int n = 0; m_editor->cursorColumn() != column; ++n) {
      ASSERT_LT(n, 10) << "the cursor does not follow the keys";
      const int right = (column - m_editor->cursorColumn() + 20) % 20;
      PressKey(right <= 10 ? KEY_RIGHT : KEY_LEFT);
    }
    for (int n = 0; m_editor->cursorRow() != row; ++n) {
      ASSERT_LT(n, 8) << "the cursor does not follow the keys";
      const int down = (row - m_editor->cursorRow() + 15) % 15;
      PressKey(down <= 7 ? KEY_DOWN : KEY_UP);
    }
  }
  void Toggle(int column, int row) {
    MoveTo(column, row);
    PressKey(KEY_OK);
  }
  // ESC from the editor; the editor is gone afterwards.
  void LeaveEditor() {
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    EXPECT_TRUE(m_editor.isNull());
  }
  static void Produce(int n) {
    for (int i = 0; i < n; ++i) simkit::ViProduce();
  }
  // Makes pictures until (bounded) the video input is set up for both
  // cameras, so that the pictures are the cameras' own.
  static bool CamerasUp() {
    for (int i = 0; i < 2000; ++i) {
      simkit::ViProduce();
      if (simkit::ViChn(0).matchesCamera && simkit::ViChn(1).matchesCamera) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  QPointer<QWidget> m_live;
  QPointer<CMdSetting> m_dialog;
  QPointer<CMotionDetecMasktSet> m_editor;
};

TEST_F(MotionSettings, TextsByLanguage) {
  struct Case {
    int language;
    const char* title;
    const char* sensitivity;
    const char* channel1;
  };
  const Case cases[] = {
      {0, "MOTION DETECTION SETTINGS", "SENSITIVITY", "CHANNEL 1"},
      {6, "MOTION DETECTION SETTINGS", "SENSITIVITY", "CHANNEL 1"},
      {9, "MOTION DETECTION SETTINGS", "SENSITIVITY", "CHANNEL 1"},
      {1, "移动侦测设置", "灵敏度", "通道 1"},
      {2, "DÉTECTION DE MOUVEMENT", "SENSIBILITÉ", "CANAL 1"},
      {3, "DETECCIÓN DE MOVIMIENTO", "SENSIBILIDAD", "CANAL 1"},
      {4, "BEWEGUNGSERKENNUNG", "EMPFINDLICHKEIT", "KANAL 1"},
      {5, "DETEKCJA RUCHU", "CZUŁOŚĆ", "KANAŁ 1"},
      {7, "モーション検知設定", "感度", "チャンネル 1"},
  };
  for (const Case& c : cases) {
    ResetSettings([&](SystemConfigData& d) { d.m_Language = c.language; });
    CMdSetting* d = OpenSettings();
    EXPECT_EQ(d->titleLabel()->text(), QString::fromUtf8(c.title)) << c.language;
    EXPECT_EQ(d->sensitivityLabel()->text(), QString::fromUtf8(c.sensitivity)) << c.language;
    EXPECT_EQ(d->channel1Button()->text(), QString::fromUtf8(c.channel1)) << c.language;
    EXPECT_FALSE(d->maskLabel()->text().isEmpty());
    QComboBox* combo = d->sensitivityCombo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), " HIGH");  // the list is the same in every language
    EXPECT_EQ(combo->itemText(1), " MIDDLE");
    EXPECT_EQ(combo->itemText(2), " LOW");
    EXPECT_EQ(d->size(), QSize(360, 288));
    d->close();
    dvrtest::FlushDeletes();
  }
}

// The sensitivity is written when an entry of the list was taken, even the
// one shown; else nothing. The file's byte is made stale first, so that a
// write shows even when it writes the same value.
TEST_F(MotionSettings, SensitivityWrittenOnlyWhenAnEntryWasTaken) {
  struct Case {
    const char* what;
    int stored;
    std::vector<int> keys;  // from the list, before ESC
    int selected;           // the list's entry when the dialog opened
    bool written;
    int32_t value;
  };
  const Case cases[] = {
      {"untouched", 1, {}, 1, false, 0},
      {"the entry shown taken again", 1, {KEY_OK, KEY_OK}, 1, true, 1},
      {"the next entry", 0, {KEY_OK, KEY_DOWN, KEY_OK}, 0, true, 1},
      {"the last entry", 0, {KEY_OK, KEY_DOWN, KEY_DOWN, KEY_OK}, 0, true, 2},
      {"list opened and left with ESC", 2, {KEY_OK, KEY_ESC}, 2, false, 0},
      {"moved past the list", 2, {KEY_DOWN, KEY_DOWN}, 2, false, 0},
      {"a stored value out of range", 5, {}, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSettings([&](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_Sensitivity = c.stored;
    });
    PokeFile(kSensitivity, std::string("\x07\x00\x00\x00", 4));
    const std::string before = FileBytes();
    CMdSetting* d = OpenSettings();
    EXPECT_EQ(d->sensitivityCombo()->currentIndex(), c.selected);
    EXPECT_EQ(d->focusWidget(), d->sensitivityCombo());
    for (int k : c.keys) PressKey(k);
    PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(m_dialog.isNull()) << "ESC closes the dialog";
    const std::string after = FileBytes();
    if (!c.written) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(Config()->m_Data.m_Sensitivity, c.stored);
      continue;
    }
    EXPECT_EQ(ChangedOffsets(before, after), (std::vector<int>{kSensitivity})) << "only the low byte";
    EXPECT_EQ(WordAt(after, kSensitivity), c.value);
    EXPECT_EQ(Config()->m_Data.m_Sensitivity, c.value);
  }
}

// The tile of the system settings menu opens the dialog; CHANNEL 2 opens the
// editor over camera 2 alone with the menus hidden and the live view shown;
// ESC brings the stack back and stops the live picture.
TEST_F(MotionSettings, TileOpensTheDialogAndTheEditorHidesTheMenusUntilEsc) {
  auto* menu = new CSystemSettingMenu(m_live);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CSystemSettingMenu> menuPtr = menu;
  menu->showInCenter();
  ASSERT_TRUE(dvrtest::ShowActive(menu));
  menu->tile(6)->setFocus(Qt::OtherFocusReason);
  PressKey(KEY_OK);
  auto dialogs = OpenWindows<CMdSetting>();
  ASSERT_EQ(dialogs.size(), 1u);
  m_dialog = dialogs[0];
  EXPECT_EQ(m_dialog->parentWidget(), menu);
  EXPECT_TRUE(m_dialog->isActiveWindow());

  CMotionDetecMasktSet* e = OpenEditor(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->channel(), 1);
  EXPECT_EQ(e->parentWidget(), m_live.data());
  EXPECT_FALSE(m_dialog->isVisible());
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(m_live->isVisible());
  EXPECT_EQ(CWindowBase::hiddenWindow(), m_dialog.data());
  EXPECT_TRUE(e->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), e) << "the editor takes the keys itself";
  EXPECT_EQ(e->size(), QSize(800, 600));
  // The live picture runs with camera 2 alone on the whole display.
  EXPECT_TRUE(MppModuleManager::GetInstance()->PreviewRunning());
  ASSERT_TRUE(CamerasUp());
  Produce(3);
  QImage hd = simkit::ComposeDisplay(0);
  ASSERT_FALSE(hd.isNull());
  for (QPoint p : {QPoint(100, 900), QPoint(1800, 900), QPoint(960, 1000)})
    EXPECT_LT(Dist(hd.pixel(p), Cam(1)), 60) << p.x() << "," << p.y();

  LeaveEditor();
  EXPECT_TRUE(m_dialog->isVisible());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(m_dialog->isActiveWindow());
  EXPECT_FALSE(MppModuleManager::GetInstance()->PreviewRunning());
  // The dialog is still driven by keys: ESC closes it, then the menu.
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(m_dialog.isNull());
  EXPECT_TRUE(menu->isActiveWindow());
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(menuPtr.isNull());
}

// A sensitivity picked and then a mask edited in the same visit: the editor
// writes its range with the sensitivity the file held, the dialog's close
// then writes the new one, and both stay.
TEST_F(MotionSettings, SensitivityAndMaskOfOneVisitAreBothKept) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_Sensitivity = 0;
  });
  CMdSetting* d = OpenSettings();
  dvrtest::PressKeys({KEY_OK, KEY_DOWN, KEY_DOWN, KEY_OK});  // LOW
  ASSERT_EQ(d->sensitivityCombo()->currentIndex(), 2);
  ASSERT_TRUE(OpenEditor(0));
  Toggle(6, 4);
  LeaveEditor();
  ASSERT_TRUE(d->isVisible());
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(m_dialog.isNull());
  const std::string after = FileBytes();
  EXPECT_EQ(WordAt(after, kSensitivity), 2);
  EXPECT_EQ(WordAt(after, RowOffset(0, 4)), 1 << 6);
  EXPECT_EQ(Config()->m_Data.m_Sensitivity, 2);
  EXPECT_EQ(Config()->m_Data.m_MdMask[4], 1 << 6);
}

TEST_F(MotionSettings, CursorWrapsAtTheEdges) {
  OpenSettings();
  CMotionDetecMasktSet* e = OpenEditor(0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->cursorColumn(), 10);
  EXPECT_EQ(e->cursorRow(), 7);
  struct Step {
    int key, column, row;
  };
  MoveTo(0, 0);
  const Step steps[] = {
      {KEY_LEFT, 19, 0}, {KEY_RIGHT, 0, 0}, {KEY_UP, 0, 14}, {KEY_DOWN, 0, 0},
      {KEY_LEFT, 19, 0}, {KEY_UP, 19, 14}, {KEY_RIGHT, 0, 14}, {KEY_LEFT, 19, 14}, {KEY_DOWN, 19, 0},
  };
  for (const Step& s : steps) {
    PressKey(s.key);
    EXPECT_EQ(e->cursorColumn(), s.column);
    EXPECT_EQ(e->cursorRow(), s.row);
  }
  EXPECT_FALSE(e->changed());
  const std::string before = FileBytes();
  LeaveEditor();
  EXPECT_EQ(FileBytes(), before) << "no toggle: nothing written";
  EXPECT_FALSE(MppModuleManager::GetInstance()->PreviewRunning()) << "stopped all the same";
}

// OK twice on one cell leaves the mask as it was, but it was a change: the
// range is written (a stale byte of the file inside it is replaced).
TEST_F(MotionSettings, OkTwiceOnACellStillWritesTheRange) {
  PokeFile(RowOffset(0, 7), "\x55");
  const std::string before = FileBytes();
  OpenSettings();
  ASSERT_TRUE(OpenEditor(0));
  PressKey(KEY_OK);
  EXPECT_TRUE(m_editor->masked(10, 7));
  PressKey(KEY_OK);
  EXPECT_FALSE(m_editor->masked(10, 7));
  LeaveEditor();
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<int>{RowOffset(0, 7)}));
  EXPECT_EQ(WordAt(FileBytes(), RowOffset(0, 7)), 0);
}

// Cells of camera 2 drawn by keys, among them the last of the area (row 14,
// column 19: the word before the plate text). The write is the 152 bytes
// from the sensitivity to the plate text, taken from the block as it was
// when the editor opened: stale bytes in the file inside the range are
// replaced, those just outside stay. Then the motion detection ignores
// motion in the masked cells and sees it in the others.
TEST_F(MotionSettings, MaskDrawnByKeysIsWrittenAndTheDetectionFollowsIt) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_Sensitivity = 2;
    d.m_MdMask[3] = 0x5A5A5;  // camera 1 row 3
    d.m_MdMask[19 + 5] = 1 << 7;  // camera 2 row 5, column 7
    std::memcpy(d.m_PlateNumber, "AB-123-CD", 9);
  });
  const SystemConfigData opened = Config()->m_Data;
  // Stale bytes: the range's first and last byte, and one each side of it.
  PokeFile(kSensitivity - 1, "\x11\x22");
  PokeFile(kPlate - 1, "\x33\x44");
  const std::string before = FileBytes();

  OpenSettings();
  CMotionDetecMasktSet* e = OpenEditor(1);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->masked(7, 5)) << "the stored mask is shown";
  const QPoint cells[] = {{19, 14}, {0, 14}, {0, 0}, {19, 0}, {7, 5}, {3, 9}};
  for (QPoint c : cells) Toggle(c.x(), c.y());
  Toggle(10, 7);
  Toggle(10, 7);  // twice: as it was, yet a change
  EXPECT_TRUE(e->changed());
  EXPECT_TRUE(e->masked(19, 14));
  EXPECT_FALSE(e->masked(7, 5)) << "toggled off";
  EXPECT_FALSE(e->masked(10, 7));
  LeaveEditor();

  const std::string after = FileBytes();
  ASSERT_EQ(after.size(), 348u);
  for (int off : ChangedOffsets(before, after))
    EXPECT_TRUE(off >= kSensitivity && off < kPlate) << "written outside the range at " << off;
  EXPECT_EQ(uint8_t(after[kSensitivity - 1]), 0x11) << "the byte before the range";
  EXPECT_EQ(uint8_t(after[kPlate]), 0x44) << "the plate text";
  EXPECT_EQ(after.substr(kPlate + 1), before.substr(kPlate + 1));
  EXPECT_EQ(WordAt(after, kSensitivity), 2) << "written back as it was";
  EXPECT_EQ(WordAt(after, kPlate - 4), 0) << "camera 2's unused word, written back";
  EXPECT_EQ(Config()->PlateNumber(), "AB-123-CD");
  // Camera 1 unchanged; camera 2's rows as drawn.
  for (int r = 0; r < 19; ++r) EXPECT_EQ(WordAt(after, RowOffset(0, r)), opened.m_MdMask[r]) << r;
  uint32_t want[15] = {};
  for (QPoint c : cells) want[c.y()] ^= 1u << c.x();
  want[5] ^= 1u << 7;  // the stored cell
  for (int r = 0; r < 15; ++r) EXPECT_EQ(uint32_t(WordAt(after, RowOffset(1, r))), want[r]) << r;
  EXPECT_EQ(std::memcmp(after.data() + kMaskStart, reinterpret_cast<const char*>(Config()->m_Data.m_MdMask), 140), 0)
      << "the live block holds what the file holds";

  // The detection as the recorder runs it: over the live picture, the mask
  // copied at its start.
  MppModuleManager* mpp = MppModuleManager::GetInstance();
  ASSERT_EQ(mpp->StartPreview(1), 0);
  MotionDetectModule md;
  md.m_VpssGrpAttr = MotionDetectModule::RecorderGrpAttr();
  ASSERT_EQ(md.startMotionDetect(), 0);
  struct Probe {
    int column, row;
    int motion;
  };
  const Probe probes[] = {
      {19, 14, 0}, {0, 14, 0}, {0, 0, 0}, {19, 0, 0}, {3, 9, 0},
      {18, 14, 1}, {7, 5, 1},  {10, 7, 1}, {1, 0, 1},  {19, 13, 1},
  };
  for (const Probe& p : probes) {
    // 40 x 30 result cells, 2 x 2 under each grid cell; one of the four moves.
    std::vector<uint8_t> cells(40 * 30, 0);
    cells[size_t(2 * p.row + 1) * 40 + size_t(2 * p.column + 1)] = 60;
    simkit::VdaInjectResult(1, 40, 30, cells);
    EXPECT_EQ(md.getMotionResult(1), p.motion) << p.column << "," << p.row;
    simkit::VdaInjectResult(0, 40, 30, cells);
    EXPECT_EQ(md.getMotionResult(0), 1) << "camera 1 has no such mask: " << p.column << "," << p.row;
  }
  EXPECT_EQ(md.stopMotionDetect(), 0);
}

// The camera's own moving box and frame counter: masked by keys on camera 1
// (rows 0 to 8, every column), its motion is ignored, while camera 2's box
// is seen; after unmasking one row of the box's path by keys it is seen on
// camera 1 again.
TEST_F(MotionSettings, TheCamerasMovingBoxIsIgnoredWhereMaskedByKeys) {
  auto maskRows = [&](int first, int last) {
    MoveTo(0, first);
    for (int r = first; r <= last; ++r) {
      for (int c = 0; c < 20; ++c) {
        PressKey(KEY_OK);
        PressKey(KEY_RIGHT);
      }
      PressKey(KEY_DOWN);
    }
  };
  auto detect = [&](int cam) {
    MppModuleManager* mpp = MppModuleManager::GetInstance();
    EXPECT_EQ(mpp->StartPreview(1), 0);
    EXPECT_TRUE(CamerasUp());
    MotionDetectModule md;
    md.m_VpssGrpAttr = MotionDetectModule::RecorderGrpAttr();
    EXPECT_EQ(md.startMotionDetect(), 0);
    int seen = 0;
    const uint64_t pictures = simkit::VdaInfoOf(cam).pictures;
    for (int i = 0; i < 6; ++i) {
      Produce(1);
      seen += md.getMotionResult(cam);
    }
    EXPECT_GT(simkit::VdaInfoOf(cam).pictures, pictures) << "the detection saw the pictures";
    EXPECT_EQ(md.stopMotionDetect(), 0);
    mpp->StopPreview(1);
    return seen;
  };
  ASSERT_GT(detect(0), 0) << "unmasked, the box is motion";

  OpenSettings();
  ASSERT_TRUE(OpenEditor(0));
  maskRows(0, 8);
  LeaveEditor();
  for (int r = 0; r < 15; ++r)
    EXPECT_EQ(uint32_t(WordAt(FileBytes(), RowOffset(0, r))), r <= 8 ? kAllColumns : 0u) << r;
  EXPECT_EQ(detect(0), 0) << "masked, the box is no motion";
  EXPECT_GT(detect(1), 0) << "camera 2 keeps its own mask";

  // Row 3 (in the box's path) unmasked again, from the button left focused.
  ASSERT_FALSE(m_dialog.isNull());
  ASSERT_TRUE(m_dialog->isActiveWindow());
  ASSERT_EQ(m_dialog->focusWidget(), m_dialog->channel1Button());
  PressKey(KEY_OK);
  ASSERT_EQ(OpenWindows<CMotionDetecMasktSet>().size(), 1u);
  m_editor = OpenWindows<CMotionDetecMasktSet>()[0];
  EXPECT_TRUE(m_editor->masked(0, 3));
  maskRows(3, 3);
  LeaveEditor();
  EXPECT_EQ(WordAt(FileBytes(), RowOffset(0, 3)), 0);
  EXPECT_GT(detect(0), 0);
}

// What the editor draws: the green grid, grey masked cells (a cell masked in
// the file at once), the red cursor.
TEST_F(MotionSettings, EditorDrawsTheGridTheMaskAndTheCursor) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_MdMask[2] = 1 << 4;  // camera 1 row 2, column 4
  });
  OpenSettings();
  CMotionDetecMasktSet* e = OpenEditor(0);
  ASSERT_TRUE(e);
  Toggle(12, 9);
  MoveTo(15, 11);
  QImage img = e->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  img.save(QString::fromStdString(dvrtest::BuildDir() + "/tests/settings/shots/mask_editor_alone.png"));
  ASSERT_EQ(img.size(), QSize(800, 600));
  auto centre = [&](int c, int r) { return img.pixel(c * 40 + 20, r * 40 + 20); };
  const QRgb grey = centre(4, 2), drawn = centre(12, 9), cursor = centre(15, 11), open = centre(8, 8);
  EXPECT_EQ(qAlpha(open), 0) << "an open cell shows the picture through";
  EXPECT_NEAR(qAlpha(grey), 100, 3);
  EXPECT_EQ(grey, drawn) << "stored and drawn cells alike";
  EXPECT_NEAR(qAlpha(cursor), 80, 3);
  EXPECT_GT(qRed(cursor), qGreen(cursor) + 40);
  // Grid lines: dark green, the vertical ones at every 40 pixels.
  const QRgb line = img.pixel(40, 300), hline = img.pixel(300, 40);
  EXPECT_EQ(qAlpha(line), 255);
  EXPECT_EQ(qRgb(qRed(line), qGreen(line), qBlue(line)), QColor(Qt::darkGreen).rgb());
  EXPECT_EQ(hline, line);
  EXPECT_EQ(qAlpha(img.pixel(20, 300)), 0);
  // The masked cell's outline is inset by 3 pixels.
  EXPECT_EQ(qAlpha(img.pixel(4 * 40 + 2, 2 * 40 + 20)), 0);
  EXPECT_EQ(qAlpha(img.pixel(4 * 40 + 3, 2 * 40 + 20)), 255);
  LeaveEditor();
}

}  // namespace
