/*
 * Checks that a framebuffer whose reserved[0] is zero gets the interface drawn straight onto its
 * visible page, unscaled and without the engine.
 */
#include <gtest/gtest.h>

#include "platform/sim/kit/kit.h"
#include "tests/fbscreen/dvrfb_fixture.h"

namespace {

TEST(DvrFb, WithoutTheReservedWordQtDrawsOnTheVisiblePage) {
  DvrFbFixture f(FbSetup::Plain);
  QWidget* win = MakeWindow(qRgb(255, 0, 0), 800, 600);
  win->show();
  ASSERT_TRUE(f.WaitFor([&] { return f.Visible().pixel(560, 240) == 0xFFFF0000u; }));
  QImage v = f.Visible();
  // Last pixel of the centred window: 560 + 799, 240 + 599.
  EXPECT_EQ(v.pixel(1359, 839), 0xFFFF0000u);
  EXPECT_NE(v.pixel(1360, 840), 0xFFFF0000u);  // at its own size: no scaling
  EXPECT_NE(f.Page(1).pixel(560, 240), 0xFFFF0000u);
  EXPECT_EQ(simkit::CallNames("FY_TDE2_").size(), 0u);  // the engine is never used
  delete win;
}

}  // namespace
