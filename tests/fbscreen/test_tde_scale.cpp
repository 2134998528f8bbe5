/*
 * Tests the scaling of the centred interface area from a framebuffer's second page onto its whole
 * first page. tde_configure computes the rectangles and surfaces, tde_open opens the engine and
 * tde_scale runs one job; the tests read tde_state, the pixels or the recorded engine calls. The
 * module keeps its state between calls, so a test starts and ends with tde_close and a simulator
 * reset.
 */
#include "fbscreen/tde_scale.h"

#include <gtest/gtest.h>

#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_tde.h"
#include "platform/sim/kit/kit.h"

namespace {

class TdeScale : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::Reset();
    tde_close();
    // Two pages of 1920x1080 at 4 bytes a pixel, the second directly behind the first.
    ASSERT_EQ(FY_MPI_SYS_MmzAlloc(&m_phys, &m_virt, "fb", nullptr, 1920 * 1080 * 4 * 2), 0);
    tde_configure(m_phys, 1920, 1080, 1920 * 4, 800, 600, true);
  }
  void TearDown() override {
    tde_close();
    simkit::Reset();
  }
  std::vector<std::string> Tde() { return simkit::CallNames("FY_TDE2_"); }
  FY_U32 m_phys = 0;
  void* m_virt = nullptr;
};

TEST_F(TdeScale, SurfacesFollowTheReservedWords) {
  // Centring gives x = (1920 - 800) / 2 = 560 and y = (1080 - 600) / 2 = 240. The source page
  // starts line * yres bytes in, for the 2-byte pixels 3840 * 1080 = 4147200.
  struct {
    uint32_t xres, yres, line;
    bool argb;
    int x, y, fmt;
    uint32_t pageBytes;
  } cases[] = {{1920, 1080, 7680, true, 560, 240, 20, 1920 * 1080 * 4},
               {1024, 768, 4096, true, 112, 84, 20, 1024 * 768 * 4},
               {1920, 1080, 3840, false, 560, 240, 12, 1920 * 1080 * 2}};
  for (const auto& c : cases) {
    tde_configure(0x50000000, c.xres, c.yres, c.line, 800, 600, c.argb);
    const TdeScaleState& s = tde_state();
    EXPECT_EQ(s.srcRect.s32Xpos, c.x);
    EXPECT_EQ(s.srcRect.s32Ypos, c.y);
    EXPECT_EQ(s.srcRect.u32Width, 800u);
    EXPECT_EQ(s.srcRect.u32Height, 600u);
    EXPECT_EQ(s.src.u32PhyAddr, 0x50000000u + c.pageBytes);
    EXPECT_EQ(s.dst.u32PhyAddr, 0x50000000u);
    EXPECT_EQ(int(s.src.enColorFmt), c.fmt);
    EXPECT_EQ(int(s.dst.enColorFmt), c.fmt);
    EXPECT_EQ(s.src.u32Stride, c.line);
    EXPECT_EQ(s.src.bAlphaMax255, c.argb ? 1u : 0u);
    EXPECT_EQ(s.src.u8Alpha0, c.argb ? 255 : 0);
    EXPECT_EQ(s.src.u8Alpha1, 255);
    EXPECT_EQ(s.dstRect.u32Width, c.xres);
    EXPECT_EQ(s.dstRect.u32Height, c.yres);
  }
}

TEST_F(TdeScale, ScalesTheCentreOfTheSecondPage) {
  ASSERT_EQ(tde_open(), 0);
  auto* px = static_cast<uint32_t*>(m_virt);
  uint32_t* page2 = px + 1920 * 1080;
  page2[240 * 1920 + 560] = 0xFF0000FFu;  // the interface's top-left pixel
  page2[839 * 1920 + 1359] = 0xFF00FF00u; // its bottom-right one
  simkit::ClearCalls();
  tde_scale();
  EXPECT_EQ(Tde(), (std::vector<std::string>{"FY_TDE2_WaitAllDone", "FY_TDE2_BeginJob", "FY_TDE2_QuickResize",
                                             "FY_TDE2_EndJob"}));
  // Source column 0 covers columns 0 to 2, since 1920 / 800 = 2.4; column 3 comes from source
  // column 1, which is still zero.
  EXPECT_EQ(px[0], 0xFF0000FFu);
  EXPECT_EQ(px[1], 0xFF0000FFu);  // 2.4 times as wide
  EXPECT_EQ(px[3], 0u);
  EXPECT_EQ(px[1079 * 1920 + 1919], 0xFF00FF00u);
}

TEST_F(TdeScale, JobFailures) {
  ASSERT_EQ(tde_open(), 0);
  // A refused begin ends the pass at once, a failed resize still ends the job, and a failed end is
  // followed by a cancel.
  struct {
    const char* fault;
    int code;
    const char* message;
    std::vector<std::string> calls;
  } cases[] = {
      {"FY_TDE2_BeginJob", int(0xA02A8004u), "start job failed!", {"FY_TDE2_WaitAllDone", "FY_TDE2_BeginJob"}},
      {"FY_TDE2_QuickResize", -1, "tde failed!",
       {"FY_TDE2_WaitAllDone", "FY_TDE2_BeginJob", "FY_TDE2_QuickResize", "FY_TDE2_EndJob"}},
      {"FY_TDE2_EndJob", int(0xA02A8013u), "Line:126,FY_TDE2_EndJob failed,ret=0xa02a8013!",
       {"FY_TDE2_WaitAllDone", "FY_TDE2_BeginJob", "FY_TDE2_QuickResize", "FY_TDE2_EndJob", "FY_TDE2_CancelJob"}},
  };
  for (const auto& c : cases) {
    simkit::ClearCalls();
    simkit::FailNext(c.fault, c.code);
    testing::internal::CaptureStdout();
    tde_scale();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.fault;
    EXPECT_EQ(Tde(), c.calls) << c.fault;
  }
  // The last case fails EndJob, so the final recorded call is the cancel.
  auto calls = simkit::Calls();
  EXPECT_EQ(calls.back().result, 0);  // the job was there to cancel
}

TEST_F(TdeScale, WithoutTheEngineNothingHappens) {
  simkit::FailNext("FY_TDE2_Open", -1);
  testing::internal::CaptureStdout();
  EXPECT_NE(tde_open(), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_TDE2_Open failed:0xffffffff"), std::string::npos);
  // From here the log covers a scale and a close after a failed open; neither may reach the
  // engine.
  simkit::ClearCalls();
  tde_scale();
  tde_close();
  EXPECT_TRUE(Tde().empty());
  ASSERT_EQ(tde_open(), 0);
  tde_close();
  // The second close finds nothing open and makes no engine call.
  tde_close();
  EXPECT_EQ(simkit::CountCalls("FY_TDE2_Close"), 1);
}

}  // namespace
