// Where the settings windows open their on-screen keyboards: given in the
// interface's own coordinates, inside the centred interface at every
// resolution the image settings offer.
#include <gtest/gtest.h>

#include "ui/settings/SettingsCommon.h"

namespace {

TEST(KeyboardPlace, InsideTheCentredInterfaceAtEveryResolution) {
  struct Case {
    int width, height;
  } screens[] = {{1024, 768}, {1280, 720}, {1280, 800}, {1440, 900}, {1920, 1080}, {800, 600}};
  const QSize keyboard(300, 144);
  // The record settings' delay field and the OSD items' plate field.
  const QPoint places[] = {{250, 260}, {250, 210}};
  for (const Case& c : screens) {
    const QRect screen(0, 0, c.width, c.height);
    const QRect ui((c.width - 800) / 2, (c.height - 600) / 2, 800, 600);
    for (const QPoint& at : places) {
      const QPoint p = settings::InterfaceToScreen(screen, at.x(), at.y());
      EXPECT_EQ(p - ui.topLeft(), at) << c.width << "x" << c.height;
      EXPECT_TRUE(ui.contains(QRect(p, keyboard))) << c.width << "x" << c.height;
    }
  }
  // The places the board's 1920x1080 screen always had.
  EXPECT_EQ(settings::InterfaceToScreen(QRect(0, 0, 1920, 1080), 250, 260), QPoint(810, 500));
  EXPECT_EQ(settings::InterfaceToScreen(QRect(0, 0, 1920, 1080), 250, 210), QPoint(810, 450));
}

}  // namespace
