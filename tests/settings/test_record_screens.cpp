// The whole program on the simulated board at two display resolutions: the
// record settings opened by keys from the live view, and the delay field's
// keyboard on the composed display, inside the interface at the same place.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "config/SystemConfig.h"
#include "tests/support/board_test.h"
#include "tests/support/test_support.h"

using dvrtest::ColourDist;
using dvrtest::Eventually;

namespace {

struct Screen {
  int resolution;  // the image settings' index
  int width, height;
};

class RecordScreens : public dvrtest::BoardTest, public ::testing::WithParamInterface<Screen> {};

// An interface point on a display of the image's size (the 800x600
// interface is stretched over the whole display).
QPoint At(const QImage& img, int x, int y) { return QPoint(x * img.width() / 800, y * img.height() / 600); }

// Spots inside keys of the keyboard at interface (250, 260), away from the
// captions: every key but the focused first one is grey-blue.
int KeySpotsSeen(const QImage& img) {
  int seen = 0;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 10; ++col) {
      if (row == 0 && col == 0) continue;
      const int x = 250 + 1 + col * 298 / 10 + 5, y = 260 + 1 + row * 142 / 4 + 6;
      seen += ColourDist(img.pixel(At(img, x, y)), qRgb(60, 70, 100)) < 45;
    }
  return seen;
}

TEST_P(RecordScreens, DelayKeyboardInsideTheInterface) {
  const Screen s = GetParam();
  LayOut(0, "record_screens_" + std::to_string(s.width));
  SystemConfigData d;
  CSystemConfig::FillDefaults(&d);
  d.m_Language = 0;
  d.m_Resolution = s.resolution;
  ASSERT_TRUE(dvrtest::WriteFile(root + "/mnt/config/vezuvoz", std::string(reinterpret_cast<char*>(&d), sizeof d)));

  ASSERT_TRUE(Boot({"--speed", "5"}, 60000)) << run->Output();
  panel->Key("MENU");
  // The main menu's VIDEO tile, then LEFT to RECORD and OK.
  QImage img;
  ASSERT_TRUE(Eventually([&] {
    img = panel->Screenshot("menu");
    return !img.isNull() && ColourDist(img.pixel(At(img, 120, 110)), qRgb(0, 162, 223)) < 20;
  }, 30000)) << run->Output();
  EXPECT_EQ(img.size(), QSize(s.width, s.height));
  panel->Keys({"LEFT", "OK"});
  // Down the six boxes and the button to the delay field; OK opens its keyboard.
  panel->Keys({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "OK"});
  ASSERT_TRUE(Eventually([&] { return KeySpotsSeen(img = panel->Screenshot("keyboard")) == 39; }, 30000))
      << KeySpotsSeen(img) << " key spots seen\n" << run->Output();
  // The first key has the focus.
  EXPECT_LT(ColourDist(img.pixel(At(img, 256, 267)), qRgb(0, 150, 0)), 60);
  EXPECT_EQ(run->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, RecordScreens,
                         ::testing::Values(Screen{0, 1024, 768}, Screen{6, 1920, 1080}),
                         [](const ::testing::TestParamInfo<Screen>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
