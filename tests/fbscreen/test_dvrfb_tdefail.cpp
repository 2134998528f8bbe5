#include <gtest/gtest.h>

#include "mpp/mpp_vo.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/fbscreen/dvrfb_fixture.h"

namespace {

// Start-up fills the visible page with opaque white; when the engine does
// not open, the interface is invisible and the live video must still show.
TEST(DvrFb, WithoutTheEngineTheLiveVideoStillShows) {
  DvrFbFixture f(FbSetup::EngineFails);
  ASSERT_EQ(f.mpp->GetVoModule()->vo_startAllChn(1, 0, 0), 0);
  MPP_CHN_S src{FY_ID_VPSS, 0, 3}, dst{FY_ID_VO, 0, 0};
  ASSERT_EQ(FY_MPI_SYS_Bind(&src, &dst), 0);
  simkit::Deliver(src, simkit::MakeFrame(640, 360, 23, qRgb(30, 200, 30)));

  QWidget* win = MakeWindow(qRgb(255, 0, 0), 800, 600);
  win->show();
  ASSERT_TRUE(f.WaitFor([&] { return f.Page(1).pixel(960, 540) == 0xFFFF0000u; }));
  EXPECT_EQ(qAlpha(f.Visible().pixel(960, 540)), 0);
  EXPECT_EQ(qAlpha(f.Visible().pixel(0, 0)), 0);
  QRgb shown = simkit::ComposeDisplay(0).pixel(960, 540);
  EXPECT_GT(qGreen(shown), 150);
  EXPECT_LT(qRed(shown), 80);
  EXPECT_EQ(simkit::CountCalls("FY_TDE2_BeginJob"), 0);
  delete win;
}

}  // namespace
