#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/fbscreen/dvrfb_fixture.h"

namespace {

const QRgb kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

TEST(DvrFb, TheInterfaceIsScaledOntoTheVisiblePage) {
  DvrFbFixture f(FbSetup::Scaled);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_NEAR(screen->logicalDotsPerInchX(), 72.0, 0.01);
  EXPECT_NEAR(screen->physicalDotsPerInchX(), 72.0, 0.5);
  EXPECT_EQ(simkit::CountCalls("FY_TDE2_Open"), 1);

  // An 800x600 splash window, red, a blue 100x100 square at its top-left.
  QWidget* win = MakeWindow(qRgb(255, 0, 0), 800, 600);
  auto* square = new QWidget(win);
  square->setGeometry(0, 0, 100, 100);
  QPalette p = square->palette();
  p.setColor(QPalette::Window, Qt::blue);
  square->setPalette(p);
  square->setAutoFillBackground(true);
  auto* keysBelow = new KeyWidget(win);
  keysBelow->setGeometry(200, 200, 50, 50);
  win->show();
  ASSERT_TRUE(f.WaitFor([&] { return f.Visible().pixel(1000, 800) == kRed; }));
  EXPECT_EQ(win->geometry(), QRect(560, 240, 800, 600));  // not forced full screen
  QImage v = f.Visible();
  EXPECT_EQ(v.pixel(0, 0), kBlue);
  EXPECT_EQ(v.pixel(239, 179), kBlue);
  EXPECT_EQ(v.pixel(240, 0), kRed);
  EXPECT_EQ(v.pixel(0, 180), kRed);
  EXPECT_EQ(v.pixel(1919, 1079), kRed);
  EXPECT_EQ(f.Page(1).pixel(560, 240), kBlue);  // Qt drew into the second page
  EXPECT_GT(simkit::CountCalls("FY_TDE2_EndJob"), 0);
  EXPECT_EQ(simkit::ComposeDisplay(0).pixel(1000, 800), qRgb(255, 0, 0));

  // A window painted at once is on the display when repaint() returns,
  // with no event loop run after it (a dialog that then blocks the GUI
  // thread still shows what it painted).
  p.setColor(QPalette::Window, Qt::green);
  square->setPalette(p);
  square->repaint();
  EXPECT_EQ(f.Visible().pixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(simkit::ComposeDisplay(0).pixel(100, 100), qRgb(0, 255, 0));
  EXPECT_EQ(f.Visible().pixel(240, 0), kRed);

  // Focus and keys: the top window's focus widget gets them; closing it gives
  // the focus back to the window below.
  keysBelow->setFocus();
  ASSERT_TRUE(f.WaitFor([&] { return QGuiApplication::focusWindow() == win->windowHandle(); }));
  QWidget* top = MakeWindow(qRgb(0, 255, 0), 400, 300);
  auto* keysTop = new KeyWidget(top);
  keysTop->setGeometry(10, 10, 50, 50);
  top->show();
  keysTop->setFocus();
  ASSERT_TRUE(f.WaitFor([&] { return QGuiApplication::focusWindow() == top->windowHandle(); }));
  InjectKey(Qt::Key_A);
  ASSERT_TRUE(f.WaitFor([&] { return !keysTop->keys.empty(); }));
  EXPECT_EQ(keysTop->keys, std::vector<int>{Qt::Key_A});
  EXPECT_TRUE(keysBelow->keys.empty());
  top->close();
  delete top;
  ASSERT_TRUE(f.WaitFor([&] { return QGuiApplication::focusWindow() == win->windowHandle(); }));
  EXPECT_EQ(QApplication::focusWidget(), keysBelow);
  InjectKey(Qt::Key_B);
  ASSERT_TRUE(f.WaitFor([&] { return !keysBelow->keys.empty(); }));
  EXPECT_EQ(keysBelow->keys, std::vector<int>{Qt::Key_B});

  // A window with a transparent background leaves the page transparent.
  win->hide();
  QWidget* clear = MakeWindow(0, 800, 600, true);
  clear->show();
  ASSERT_TRUE(f.WaitFor([&] { return qAlpha(f.Visible().pixel(1000, 800)) == 0; }));
  EXPECT_EQ(qAlpha(f.Visible().pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(f.Page(1).pixel(960, 540)), 0);
  delete clear;
  delete win;
}

}  // namespace
