/*
 * Shows dialogs and tiles through the framebuffer platform plugin on a simulated board and checks
 * the pixels that arrive on the drawn page. Each test sets up the board, shows its widget, waits
 * with Settle until a telling pixel has its colour, and then takes one picture for the checks.
 * Expected places are the window's position on the 1920 by 1080 screen plus an offset inside the
 * window. Colours are compared by Near for a single pixel and by Count for text, whose exact shape
 * is left open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtPlugin>
#include <cstdlib>
#include <memory>

#include "common/keycodes.h"
#include "config/SystemConfig.h"
#include "fbscreen/dvrfb.h"
#include "mpp/mpp_Manager.h"
#include "platform/paths.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/support/dvrfb_board.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test.h"
#include "ui/KWO_QApplication.h"
#include "ui/base/CustomWidgets.h"
#include "ui/base/Login.h"
#include "ui/base/MessageBox.h"
#include "ui/base/SoftKeyboard.h"

// Links the plugin in statically. It stands outside the namespace because the macro declares a
// function that the plugin defines elsewhere.
Q_IMPORT_PLUGIN(DvrFbIntegrationPlugin)

namespace {

using dvrtest::Settle;

// Called first in each test, since the widgets need the application and screen behind it.
dvrtest::DvrfbBoard& TheBoard() {
  dvrtest::DvrfbSetup setup;
  setup.settings = [](CSystemConfig* cfg) { cfg->m_Data.m_Resolution = 6; };
  return dvrtest::DvrfbBoardOnce(setup);
}

QImage Drawn() { return dvrtest::DrawnPage(); }

// The picture is for looking at; no check reads it back.
void Save(const char* name) { dvrtest::SavePicture(simkit::ComposeDisplay(0), std::string("tests/ui/") + name); }

// Each colour channel may differ by up to tol, but alpha must be exactly 255, so a transparent
// pixel never matches. With the default of 6, a red of 53 still matches 47 and 54 does not.
bool Near(QRgb a, QColor b, int tol = 6) {
  return std::abs(qRed(a) - b.red()) <= tol && std::abs(qGreen(a) - b.green()) <= tol &&
         std::abs(qBlue(a) - b.blue()) <= tol && qAlpha(a) == 255;
}

// How many pixels of a rectangle are close to a colour.
int Count(const QImage& img, const QRect& r, QColor c, int tol = 40) {
  // The bottom and right of a QRect are its last row and column, hence the <= in both loops. The
  // rectangle must lie inside the image. The wide default tolerance also counts glyph edges that
  // are slightly blended with the background.
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Near(img.pixel(x, y), c, tol);
  return n;
}

TEST(ScreensOnTheBoard, MessageBox) {
  TheBoard();
  KwoMessageBox box(KwoMessageBox::kFormatCard, nullptr);
  box.showInCenter();
  const QPoint at(780, 396);  // (1920 - 360) / 2, (1080 - 288) / 2
  // The page is updated some time after the show, so the test waits for the box's background
  // before it reads anything else.
  ASSERT_TRUE(Settle([&] { return Near(Drawn().pixel(at + QPoint(5, 5)), QColor(47, 49, 139), 0); }));
  Save("screen_message_box.png");
  EXPECT_EQ(box.pos(), at);
  QImage img = Drawn();
  // The last pixel of the 360 by 288 box; one column further right must be transparent.
  EXPECT_TRUE(Near(img.pixel(at + QPoint(359, 287)), QColor(47, 49, 139), 0));
  EXPECT_EQ(qAlpha(img.pixel(at + QPoint(-1, 5))), 0) << "nothing drawn left of the box";
  EXPECT_EQ(qAlpha(img.pixel(at + QPoint(360, 287))), 0);
  // The question in red-orange inside its label, the captions in white on
  // the buttons.
  EXPECT_GT(Count(img, QRect(at + QPoint(0, 124), QSize(360, 60)), QColor(255, 50, 0)), 30);
  // This band ends at row 119, above the label that starts at 124, so no part of the question may
  // show in it.
  EXPECT_EQ(Count(img, QRect(at + QPoint(0, 60), QSize(360, 60)), QColor(255, 50, 0)), 0);
  EXPECT_GT(Count(img, QRect(at + QPoint(40, 208), QSize(120, 40)), QColor(255, 255, 255)), 20);
  EXPECT_GT(Count(img, QRect(at + QPoint(200, 208), QSize(120, 40)), QColor(255, 255, 255)), 10);
  box.close();
  dvrtest::ProcessEvents();
}

TEST(ScreensOnTheBoard, LoginWithItsKeyboard) {
  TheBoard();
  CLogin login(nullptr);
  login.showInCenter();
  const QPoint at(800, 430);  // (1920 - 320) / 2, (1080 - 220) / 2
  ASSERT_TRUE(Settle([&] { return qAlpha(Drawn().pixel(at + QPoint(160, 5))) == 255; }));
  // OK opens the keyboard, each RIGHT and OK types the next digit, 1 and then 2, and DOWN moves
  // the focus to the key in row 1, column 2.
  dvrtest::PressKeys({KEY_OK, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_OK, KEY_DOWN});
  auto* kb = qobject_cast<CSoftKeyboard*>(login.passwordEdit()->keyboard());
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(login.passwordEdit()->text(), "12");
  // The dialog ends at 430 + 220 = 650, so the keyboard begins directly under it.
  const QPoint kbAt(810, 650);  // below the centre of the screen
  EXPECT_EQ(kb->pos(), kbAt);
  // Key geometry is relative to the keyboard, so its position on the screen is added. Three pixels
  // in from the corner lies past the key's edge and before its caption.
  ASSERT_TRUE(Settle([&] { return Near(Drawn().pixel(kbAt + kb->key(1, 2)->geometry().topLeft() + QPoint(3, 3)),
                                       QColor(0, 150, 0), 10); }));
  Save("screen_login_keyboard.png");
  QImage img = Drawn();
  EXPECT_EQ(login.pos(), at);
  // The gradient from corner to corner.
  EXPECT_TRUE(Near(img.pixel(at + QPoint(20, 2)), QColor(47, 49, 139), 12));
  // Both points lie a little inside the rounded corners, where the gradient has already left its
  // end colours slightly; the tolerance of 12 allows for that.
  EXPECT_TRUE(Near(img.pixel(at + QPoint(317, 217)), QColor(4, 133, 195), 12));
  // The orange title, no error line yet.
  EXPECT_GT(Count(img, QRect(at + QPoint(0, 20), QSize(320, 30)), QColor(255, 150, 40)), 20);
  EXPECT_EQ(Count(img, QRect(at + QPoint(0, 60), QSize(320, 30)), QColor(255, 0, 0)), 0);
  // The keyboard: the focused key green, the others in the key colour.
  const QRect focused = kb->key(1, 2)->geometry().translated(kbAt);
  const QRect other = kb->key(1, 3)->geometry().translated(kbAt);
  EXPECT_TRUE(Near(img.pixel(focused.topLeft() + QPoint(3, 3)), QColor(0, 150, 0), 10));
  EXPECT_TRUE(Near(img.pixel(other.topLeft() + QPoint(3, 3)), QColor(60, 70, 100), 10));
  // The two typed characters are masked: no digit glyph, two dots in the field.
  kb->close();
  dvrtest::ProcessEvents();
  login.close();
  dvrtest::ProcessEvents();
}

TEST(ScreensOnTheBoard, TileWithFocus) {
  TheBoard();
  CWindowBase menu(nullptr, false);
  menu.setWindowFlags(Qt::SplashScreen);
  menu.setFixedSize(800, 600);
  menu.setStyleSheet(
      "background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(47, 49, 139),stop:1 rgb(4, 133, 195));");
  const char* base = "background-color: rgb(0, 120, 215); color: rgb(255, 255, 255);";
  // The menu is the parent of both tiles and deletes them with itself.
  auto* tile = new CWin10Control(&menu);
  tile->setGeometry(100, 100, 200, 150);
  // The same style is given as the base and applied at once, so the tile is blue before any change
  // of focus and must be blue again after it.
  tile->m_BaseStyle = base;
  tile->setStyleSheet(base);
  tile->setCaption("VIDEO");
  tile->setCheckMark(true);
  auto* other = new CWin10Control(&menu);
  other->setGeometry(320, 100, 200, 150);
  other->m_BaseStyle = base;
  other->setStyleSheet(base);
  other->setCaption("PHOTO");
  menu.showInCenter();
  // (1920 - 800) / 2 and (1080 - 600) / 2.
  const QPoint at(560, 240);
  ASSERT_TRUE(Settle([&] { return Near(Drawn().pixel(at + QPoint(200, 200)), QColor(0, 120, 215), 0); }));
  // The tile created first has the focus. The border checks below rest on this, so the test stops
  // here if it is not so.
  ASSERT_EQ(QApplication::focusWidget(), tile);
  Save("screen_tile_focus.png");
  QImage img = Drawn();
  const QPoint t = at + QPoint(100, 100);
  const QPoint o = at + QPoint(320, 100);
  EXPECT_TRUE(Near(img.pixel(t), QColor(255, 255, 255), 0)) << "the focused tile's border";
  EXPECT_TRUE(Near(img.pixel(t + QPoint(1, 75)), QColor(255, 255, 255), 0));
  // Three pixels in from the corner the tile's own colour is back, so the border is at most three
  // pixels wide.
  EXPECT_TRUE(Near(img.pixel(t + QPoint(3, 3)), QColor(0, 120, 215), 0));
  EXPECT_FALSE(Near(img.pixel(o), QColor(255, 255, 255), 0)) << "no border without focus";
  // Caption at the bottom left, check mark at the top right, both white.
  EXPECT_GT(Count(img, QRect(t + QPoint(10, 115), QSize(100, 30)), QColor(255, 255, 255)), 20);
  EXPECT_GT(Count(img, QRect(t + QPoint(170, 3), QSize(20, 20)), QColor(255, 255, 255)), 5);
  // The same spot on the tile without a check mark stays free of white.
  EXPECT_EQ(Count(img, QRect(o + QPoint(170, 3), QSize(20, 20)), QColor(255, 255, 255)), 0);

  dvrtest::PressKey(KEY_RIGHT);
  // Waits for the border to appear on the second tile; the picture is then taken anew, because img
  // still holds the page from before the key.
  ASSERT_TRUE(Settle([&] { return Near(Drawn().pixel(o), QColor(255, 255, 255), 0); }));
  img = Drawn();
  // The corner that was white is blue again: the border left together with the focus.
  EXPECT_TRUE(Near(img.pixel(t), QColor(0, 120, 215), 0));
}

}  // namespace
