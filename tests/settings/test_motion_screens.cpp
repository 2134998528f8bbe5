// The motion settings and the mask editor on dvrfb over the simulated
// board: the composed display read back, the grid over camera 1's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QtPlugin>
#include <cstdlib>
#include <functional>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/support/dvrfb_board.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/KWO_QApplication.h"
#include "ui/settings/MdSetting.h"
#include "ui/settings/MotionDetecMasktSet.h"

Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

namespace {

using dvrtest::Settle;

// Camera 1's mask cell at row 2, column 4 stored; a fast clock for the live
// picture's 3 s wait; frames made by the test.
dvrtest::DvrfbBoard& TheBoard() {
  dvrtest::DvrfbSetup setup;
  setup.clockSpeed = 50.0;
  setup.cameras = true;
  setup.autoPump = false;
  setup.settings = [](CSystemConfig* cfg) { cfg->m_Data.m_MdMask[2] = 1 << 4; };
  return dvrtest::DvrfbBoardOnce(setup);
}

QImage Drawn() { return dvrtest::DrawnPage(); }

std::string Save(const QImage& img, const char* name) {
  return dvrtest::SavePicture(img, std::string("tests/settings/") + name);
}

int Dist(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
QRgb Cam(int c) {
  sim::Rgb k = sim::CameraColour(c);
  return qRgb(k.r, k.g, k.b);
}
// Straight-alpha blend of an interface colour over the picture.
QRgb Over(QColor ui, QRgb below) {
  const int a = ui.alpha();
  auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a)) / 255; };
  return qRgb(mix(ui.red(), qRed(below)), mix(ui.green(), qGreen(below)), mix(ui.blue(), qBlue(below)));
}
// The display pixel under the middle of grid cell (column, row): the
// 800x600 interface is scaled onto 1920x1080.
QPoint CellCentre(int column, int row) { return QPoint((column * 40 + 20) * 12 / 5, (row * 40 + 20) * 9 / 5); }

// Pictures of the dialog in English and Japanese: the orange texts on the
// gradient, the list showing the stored entry.
TEST(MotionScreens, SettingsWindow) {
  TheBoard();
  for (int language : {0, 7}) {
    CSystemConfig::GetInstance()->m_Data.m_Language = language;
    CMdSetting d(nullptr);
    d.showInCenter();
    const QPoint at(780, 396);  // (1920 - 360) / 2, (1080 - 288) / 2
    ASSERT_TRUE(Settle([&] { return qAlpha(Drawn().pixel(at + QPoint(5, 5))) == 255; }));
    dvrtest::ProcessEvents();
    QImage img = Drawn().copy(QRect(at, QSize(360, 288)));
    Save(img, language == 0 ? "screen_motion_settings.png" : "screen_motion_settings_ja.png");
    EXPECT_EQ(d.pos(), at);
    int orange = 0;
    for (int y = 20; y < 50; ++y)
      for (int x = 0; x < 360; ++x) orange += Dist(img.pixel(x, y), qRgb(255, 150, 40)) < 60;
    EXPECT_GT(orange, 30) << "the title, language " << language;
    d.close();
    dvrtest::ProcessEvents();
  }
  CSystemConfig::GetInstance()->m_Data.m_Language = 0;
}

TEST(MotionScreens, MaskGridOverTheCamera) {
  TheBoard();
  auto* d = new CMdSetting(nullptr);
  d->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CMdSetting> dialog = d;
  d->showInCenter();
  ASSERT_TRUE(Settle([&] { return d->isActiveWindow(); }));
  dvrtest::PressKeys({KEY_DOWN, KEY_OK});  // CHANNEL 1
  QPointer<CMotionDetecMasktSet> editor;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<CMotionDetecMasktSet*>(w)) editor = e;
  ASSERT_FALSE(editor.isNull());
  EXPECT_FALSE(d->isVisible());
  ASSERT_TRUE(Settle([&] { return QApplication::focusWidget() == editor.data(); }));
  // Cell (12, 9) masked by keys, the cursor left on (15, 11).
  dvrtest::PressKeys({KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT,
                      KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(editor->cursorColumn(), 15);
  ASSERT_EQ(editor->cursorRow(), 11);
  ASSERT_TRUE(editor->masked(12, 9));
  // The live picture: camera 1 alone, the window's frame transparent.
  for (int i = 0; i < 500 && !(simkit::ViProduce() && simkit::ViChn(0).matchesCamera); ++i)
    Settle([] { return false; }, 50);
  for (int i = 0; i < 3; ++i) simkit::ViProduce();
  const QPoint open = CellCentre(8, 13), grey = CellCentre(4, 2), drawn = CellCentre(12, 9),
               cursor = CellCentre(15, 11);
  ASSERT_TRUE(Settle([&] { return qAlpha(Drawn().pixel(560 + 15 * 40 + 20, 240 + 11 * 40 + 20)) > 0; }));
  QImage hd = simkit::ComposeDisplay(0);
  Save(hd, "screen_mask_editor.png");
  ASSERT_EQ(hd.size(), QSize(1920, 1080));
  EXPECT_LT(Dist(hd.pixel(open), Cam(0)), 40) << "the camera shows through an open cell";
  const QRgb greyWant = Over(QColor(80, 80, 80, 100), Cam(0));
  EXPECT_LT(Dist(hd.pixel(grey), greyWant), 40) << "the cell masked in the file";
  EXPECT_LT(Dist(hd.pixel(drawn), greyWant), 40) << "the cell masked by keys";
  EXPECT_LT(Dist(hd.pixel(cursor), Over(QColor(255, 0, 0, 80), Cam(0))), 40) << "the cursor";
  // A vertical grid line (x = 320 on the interface) in dark green across
  // the camera picture: the greenest column near it.
  int best = 0;
  for (int x = 320 * 12 / 5 - 3; x <= 320 * 12 / 5 + 3; ++x) {
    const QRgb p = hd.pixel(x, CellCentre(8, 13).y());
    best = std::max(best, qGreen(p) - (qRed(p) + qBlue(p)) / 2);
  }
  const QRgb c = Cam(0);
  EXPECT_GT(best, qGreen(c) - (qRed(c) + qBlue(c)) / 2 + 20) << "a green line over the picture";

  dvrtest::PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(editor.isNull());
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(MppModuleManager::GetInstance()->PreviewRunning());
  EXPECT_EQ(CSystemConfig::GetInstance()->m_Data.m_MdMask[9], 1 << 12);
  dialog->close();
  dvrtest::FlushDeletes();
}

}  // namespace
