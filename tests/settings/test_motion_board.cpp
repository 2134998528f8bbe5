// The whole program on the simulated board: the mask editor reached by keys
// from the live view (MENU, SYSTEM, the motion tile, CHANNEL 1), cells
// masked over camera 1's picture, the mask in the settings file after ESC.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "config/SystemConfig.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::ColourDist;
using dvrtest::Eventually;

namespace {

std::string Bytes(const SystemConfigData& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }

// The display under the middle of grid cell (column, row).
QPoint Cell(int column, int row) { return dvrtest::UiPoint(column * 40 + 20, row * 40 + 20); }

QRgb Over(QColor ui, QRgb below) {
  const int a = ui.alpha();
  auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a)) / 255; };
  return qRgb(mix(ui.red(), qRed(below)), mix(ui.green(), qGreen(below)), mix(ui.blue(), qBlue(below)));
}

bool MenuShown(const QImage& img) {
  return !img.isNull() && ColourDist(img.pixel(dvrtest::UiPoint(120, 110)), qRgb(0, 162, 223)) < 20;
}

// The motion settings (360x288, centred): the end of their gradient at the
// bottom-right corner, where the system menu has its orange tile.
bool DialogShown(const QImage& img) {
  return !img.isNull() && ColourDist(img.pixel(dvrtest::UiPoint(576, 441)), qRgb(4, 133, 195)) < 40;
}

using MotionBoard = dvrtest::BoardTest;

TEST_F(MotionBoard, MaskDrawnByKeysFromTheLiveViewReachesTheSettingsFile) {
  LayOut(0, "motion_board");
  SystemConfigData cfg;
  CSystemConfig::FillDefaults(&cfg);
  cfg.m_Language = 0;
  cfg.m_RecordMode = 0;
  ASSERT_TRUE(dvrtest::WriteFile(root + "/mnt/config/vezuvoz", Bytes(cfg)));

  ASSERT_TRUE(Boot({"--speed", "5"}, 60000)) << run->Output();
  panel->Key("MENU");
  ASSERT_TRUE(Eventually([&] { return MenuShown(panel->Screenshot("menu")); }, 20000)) << run->Output();
  // SYSTEM; tile 1 -> 2 -> 3 -> 6 (motion); OK; CHANNEL 1; OK.
  panel->Keys({"UP", "OK", "RIGHT", "RIGHT", "DOWN", "OK"});
  ASSERT_TRUE(Eventually([&] { return DialogShown(panel->Screenshot("motion_settings")); }, 20000)) << run->Output();
  panel->Keys({"DOWN", "OK"});
  // Cells (10, 11) and (11, 11) masked; the cursor stays on (11, 11).
  panel->Keys({"DOWN", "DOWN", "DOWN", "DOWN", "OK", "RIGHT", "OK"});
  const QRgb cam1 = dvrtest::CameraRgb(0);
  const QRgb grey = Over(QColor(80, 80, 80, 100), cam1);
  QImage editor;
  ASSERT_TRUE(Eventually([&] {
    editor = panel->Screenshot("mask_editor");
    return !editor.isNull() && ColourDist(editor.pixel(Cell(10, 11)), grey) < 40;
  }, 20000)) << run->Output();
  EXPECT_LT(ColourDist(editor.pixel(Cell(12, 11)), cam1), 40) << "an open cell over camera 1";
  EXPECT_LT(ColourDist(editor.pixel(Cell(3, 13)), cam1), 40) << "camera 1 alone, full screen";
  EXPECT_LT(ColourDist(editor.pixel(Cell(17, 13)), cam1), 40);
  EXPECT_GT(qRed(editor.pixel(Cell(11, 11))), qRed(grey) + 30) << "the red cursor";

  // ESC leaves the editor, which writes the mask; the dialog and the menus
  // come back and go with ESC too.
  panel->Key("ESC");
  ASSERT_TRUE(dvrtest::WaitForSetting(root, 0xB0 + 4 * 11, (1 << 10) | (1 << 11))) << run->Output();
  ASSERT_TRUE(Eventually([&] { return DialogShown(panel->Screenshot("motion_settings_again")); }, 20000))
      << run->Output();
  panel->Keys({"ESC", "ESC", "ESC"});
  ASSERT_TRUE(Eventually([&] {
    QImage img = panel->Screenshot("live_again");
    return !img.isNull() && !MenuShown(img) && ColourDist(img.pixel(Cell(10, 11)), grey) > 40;
  }, 20000)) << run->Output();
  const std::string file = dvrtest::ReadFile(root + "/mnt/config/vezuvoz");
  ASSERT_EQ(file.size(), 348u);
  SystemConfigData want = cfg;
  want.m_MdMask[11] = (1 << 10) | (1 << 11);
  EXPECT_EQ(file, Bytes(want)) << "the mask row and nothing else";
  EXPECT_EQ(run->Stop(), 0);
}

}  // namespace
