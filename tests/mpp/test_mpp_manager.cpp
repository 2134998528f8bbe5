/*
 * Checks the manager's start-up on the simulated kit by comparing what it was told with what the
 * kit recorded: the log of calls, the state of the devices, and the text printed to stdout.
 * Settings are written into the fixture's config block first, and a manager built on that block
 * then runs InitSystem, InitVo and InitFb, each step relying on the one before. Tests that loop
 * over InitSystem cases reset the kit per row, so that calls and state from one row can't satisfy
 * the next. GoogleTest allows one stdout capture at a time, so a CaptureStdout has to be ended by
 * Output before another begins.
 */
#include <linux/fb.h>

#include <filesystem>

#include "mpp/mpp_Manager.h"
#include "mpp/mpp_comm.h"
#include "mpp/mpp_vo.h"
#include "platform/clock.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/sys_sim.h"
#include "platform/sim/kit/tp2830_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/mpp/mpp_fixture.h"

namespace {

using Manager = MppTest;

// The log must show a full clearing followed by the bring-up. Index 0 is the system exit, 1 to 26
// are the 26 module-pool exits, 27 to 282 the 256 pool destructions, and the calls from 283 on are
// compared as a whole list, so an extra or swapped call there fails too.
TEST_F(Manager, InitSystemClearsThenBringsTheKitUpInOrder) {
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  Output();
  std::vector<std::string> names = simkit::CallNames("FY_MPI_");
  // ASSERT and not EXPECT: a shorter log must stop the test here, before the fixed indexes and the
  // iterator at 283 run past its end.
  ASSERT_GE(names.size(), 1u + 26 + 256 + 1 + 4);
  EXPECT_EQ(names[0], "FY_MPI_SYS_Exit");
  EXPECT_EQ(names[1], "FY_MPI_VB_ExitModCommPool");
  EXPECT_EQ(names[26], "FY_MPI_VB_ExitModCommPool");
  EXPECT_EQ(names[27], "FY_MPI_VB_DestroyPool");
  EXPECT_EQ(names[282], "FY_MPI_VB_DestroyPool");
  std::vector<std::string> rest(names.begin() + 283, names.end());
  // VB_Exit completes the clearing. Buffers are configured and started before the system is, and
  // the last three calls renew the decoder's module pools.
  std::vector<std::string> want = {"FY_MPI_VB_Exit",         "FY_MPI_VB_SetConf",         "FY_MPI_VB_Init",
                                   "FY_MPI_SYS_SetConf",     "FY_MPI_SYS_Init",           "FY_MPI_VDEC_GetModParam",
                                   "FY_MPI_SYS_GetMemConf",  "FY_MPI_VB_ExitModCommPool", "FY_MPI_VB_SetModPoolConf",
                                   "FY_MPI_VB_InitModCommPool"};
  EXPECT_EQ(rest, want);
  EXPECT_TRUE(simkit::SysReady());
  EXPECT_EQ(simkit::SysAlign(), 16u);
  VB_CONF_S c = simkit::VbConf();
  EXPECT_EQ(c.u32MaxPoolCnt, 2u);
  EXPECT_EQ(c.astCommPool[0].u32BlkSize, 0x7E0000u);
  EXPECT_EQ(c.astCommPool[0].u32BlkCnt, 16u);
  EXPECT_EQ(c.astCommPool[1].u32BlkSize, 0xA80800u);
  EXPECT_EQ(c.astCommPool[1].u32BlkCnt, 4u);
  VB_CONF_S d = simkit::ModPoolConf(VB_UID_VDEC);
  EXPECT_EQ(d.u32MaxPoolCnt, 2u);
  EXPECT_EQ(d.astCommPool[1].u32BlkSize, 0xC18000u);
  EXPECT_EQ(d.astCommPool[1].u32BlkCnt, 3u);
  EXPECT_TRUE(simkit::ModPoolsReady(VB_UID_VDEC));
  EXPECT_GE(m.ReceiverFd(), 0);

  // A second start in the same kit (a restarted process) clears and succeeds.
  MppModuleManager again(m_config.get());
  testing::internal::CaptureStdout();
  EXPECT_EQ(again.InitSystem(), 0);
  Output();
}

// In each row the named call is made to fail; InitSystem must return -1, print the message and
// never reach the call in the third column, which is the next one in the bring-up order.
TEST_F(Manager, InitSystemStopsAtTheFirstFailingStep) {
  struct {
    const char* call;
    const char* message;
    const char* notCalled;
  } cases[] = {
      {"FY_MPI_VB_SetConf", "FY_MPI_VB_SetConf failed!", "FY_MPI_VB_Init"},
      {"FY_MPI_VB_Init", "FY_MPI_VB_Init failed!", "FY_MPI_SYS_SetConf"},
      {"FY_MPI_SYS_SetConf", "FY_MPI_SYS_SetConf failed", "FY_MPI_SYS_Init"},
      {"FY_MPI_SYS_Init", "FY_MPI_SYS_Init failed!", "FY_MPI_VDEC_GetModParam"},
  };
  for (const auto& c : cases) {
    // Empties the call log as well, without which the zero count for `notCalled` could see calls
    // from an earlier row.
    simkit::Reset();
    MppModuleManager m(m_config.get());
    simkit::FailNext(c.call, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.InitSystem(), -1) << c.call;
    EXPECT_NE(Output().find(c.message), std::string::npos) << c.call;
    EXPECT_EQ(simkit::CountCalls(c.notCalled), 0) << c.call;
    // The receiver is not left open after a failed start.
    EXPECT_LT(m.ReceiverFd(), 0);
  }
  // Decoder-pool failures do not stop start-up.
  simkit::Reset();
  MppModuleManager m(m_config.get());
  simkit::FailNext("FY_MPI_VB_InitModCommPool", -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.InitSystem(), 0);
  EXPECT_NE(Output().find("FY_MPI_VB_InitModCommPool"), std::string::npos);
}

// The expected values fit value * 128 / 10, rounded down and held to 127: 2 gives 25, 9 gives 115,
// and 10 gives 128, held to 127. Brightness is then shifted by -64, so 0, 5 and 10 become -64, 0
// and 63. Hue and sharpness go through unscaled.
TEST_F(Manager, SettingsReachBothCamerasThroughTheReceiver) {
  m_config->m_Data.m_Brightness = 10;
  m_config->m_Data.m_Contrast = 0x10A;  // only the low byte counts: 10
  m_config->m_Data.m_Chroma = 0;
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  Output();
  for (int ch = 0; ch < 2; ++ch) {
    tp2802_image_adjust a = simkit::ReceiverAdjust(ch);
    EXPECT_EQ(a.brightness, 63);
    EXPECT_EQ(a.contrast, 127u);
    EXPECT_EQ(a.saturation, 0u);
  }
  // 64 is what an input holds when no setting has been sent to it; InitSystem writes to inputs 0
  // and 1.
  EXPECT_EQ(simkit::ReceiverAdjust(2).contrast, 64u);  // other inputs untouched

  struct {
    unsigned type;
    int value;
    // Brightness is signed and the other fields are unsigned, so one pointer-to-member type can't
    // cover both. A row sets exactly one of `s` and `u`, and the value is widened to 64 bits so
    // that -64 and unsigned values compare correctly.
    int32_t tp2802_image_adjust::*s;
    uint32_t tp2802_image_adjust::*u;
    int64_t want;
  } cases[] = {
      {AD_BRIGHTNESS, 0, &tp2802_image_adjust::brightness, nullptr, -64},
      {AD_BRIGHTNESS, 5, &tp2802_image_adjust::brightness, nullptr, 0},
      {AD_BRIGHTNESS, 10, &tp2802_image_adjust::brightness, nullptr, 63},
      {AD_BRIGHTNESS, 1, &tp2802_image_adjust::brightness, nullptr, 12 - 64},
      {AD_CONTRAST, 10, nullptr, &tp2802_image_adjust::contrast, 127},
      {AD_CONTRAST, 0, nullptr, &tp2802_image_adjust::contrast, 0},
      {AD_CONTRAST, 2, nullptr, &tp2802_image_adjust::contrast, 25},
      {AD_SATURATION, 9, nullptr, &tp2802_image_adjust::saturation, 115},
      {AD_HUE, 33, nullptr, &tp2802_image_adjust::hue, 33},
      {AD_SHARPNESS, 4, nullptr, &tp2802_image_adjust::sharpness, 4},
  };
  for (const auto& c : cases) {
    m.setVideoAdEffect(1, c.type, c.value);
    tp2802_image_adjust a = simkit::ReceiverAdjust(1);
    int64_t got = c.s ? int64_t(a.*(c.s)) : int64_t(a.*(c.u));
    EXPECT_EQ(got, c.want) << "type " << c.type << " value " << c.value;
  }
  tp2802_image_adjust before = simkit::ReceiverAdjust(0);
  m.setVideoAdEffect(0, 7, 3);  // unknown type: nothing written
  tp2802_image_adjust after = simkit::ReceiverAdjust(0);
  EXPECT_EQ(after.brightness, before.brightness);
  EXPECT_EQ(after.hue, before.hue);
  EXPECT_EQ(after.sharpness, before.sharpness);
}

TEST_F(Manager, WithoutTheReceiverStartUpGoesOn) {
  // Removing the node from the board's folder makes the open fail, as on a board without the chip.
  std::filesystem::remove(*m_board / "dev/tp2830");
  m_config->m_Data.m_Brightness = 10;
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.InitSystem(), 0);
  std::string out = Output();
  EXPECT_NE(out.find("[DVR]open AD device [/dev/tp2830] failed, ret:-1"), std::string::npos) << out;
  EXPECT_EQ(m.ReceiverFd(), -1);
  // With no descriptor the call must return without printing anything.
  testing::internal::CaptureStdout();
  m.setVideoAdEffect(0, AD_BRIGHTNESS, 0);
  EXPECT_EQ(Output(), "");
  // 0 tells that nothing was written: the configured 10 would have given 63, and the direct call
  // with 0 would have given -64.
  EXPECT_EQ(simkit::ReceiverAdjust(0).brightness, 0);  // the receiver's own value
}

TEST_F(Manager, KernelModuleParameters) {
  // Starts at neither the default nor a value from the table, so that the 5 found afterwards must
  // have been stored by the failing call.
  int v = 77;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mpp_COMM_Get_Mod_Param("tp2830", "mode", 5, &v), -1);
  EXPECT_NE(Output().find("couldn't access: /sys/module/tp2830/parameters/mode"), std::string::npos);
  EXPECT_EQ(v, 5);
  std::filesystem::create_directories(*m_board / "sys/module/tp2830/parameters");
  // `ret` is the number of characters read, at most 4, so "12345" is cut to 1234 and "7" with its
  // newline counts 2. An empty file is not a failure: it gives 0 and the value 0, not the default
  // 5.
  struct {
    const char* text;
    int ret, value;
  } cases[] = {{"1234", 4, 1234}, {"12345\n", 4, 1234}, {"7\n", 2, 7}, {"", 0, 0}};
  for (const auto& c : cases) {
    dvrtest::WriteFile(*m_board / "sys/module/tp2830/parameters/mode", c.text);
    EXPECT_EQ(Mpp_COMM_Get_Mod_Param("tp2830", "mode", 5, &v), c.ret) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(Manager, BlockSizesAndChannelPools) {
  // Width and height are rounded up to a multiple of `a`: with 128, 1080 becomes 1152 and 720
  // becomes 768. Format 23 takes 3/2 bytes a pixel and format 22 takes 2. A width of 704 is
  // counted as 720, although it is already a multiple of 16.
  struct {
    int w, h, f, a, size;
  } cases[] = {{704, 576, 23, 16, 720 * 576 * 3 / 2}, {1920, 1080, 22, 128, 1920 * 1152 * 2},
               {1280, 720, 23, 128, 1280 * 768 * 3 / 2}, {720, 480, 22, 16, 720 * 480 * 2}};
  for (const auto& c : cases) EXPECT_EQ(Mpp_COMM_GetVbBlkSize(c.w, c.h, c.f, c.a), c.size);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mpp_COMM_GetVbBlkSize(1920, 1080, 7, 16), -1);
  EXPECT_NE(Output().find("pixel format[7] input failed!"), std::string::npos);

  testing::internal::CaptureStdout();
  // The size in the message, 1474560, is 1280 * 768 * 3 / 2, so the channel pool is sized with an
  // alignment of 128; 16 would leave the height at 720.
  EXPECT_EQ(Mpp_COMM_CreateViChnPool(1, 3, 1280, 720, 23), -1);  // buffers not up
  EXPECT_NE(Output().find("[VI: 1] Create user VB(u32BlkSize=1474560,u32BlkCnt=3) failed!"), std::string::npos);
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  Output();
  int pool = Mpp_COMM_CreateViChnPool(1, 3, 1280, 720, 23);
  ASSERT_GE(pool, 0);
  simkit::PoolInfo info;
  ASSERT_TRUE(simkit::PoolOf(VB_POOL(pool), &info));
  // The pool's name is built from the channel, 1, and the block count, 3.
  EXPECT_EQ(info.name, "viM_1[3]");
  EXPECT_EQ(info.blockSize, 1474560u);
  EXPECT_EQ(info.blockCount, 3u);
}

TEST_F(Manager, InitVoFollowsResolutionAndCvbsSettings) {
  // Resolutions 99 and -1 lie outside the table and end up as 1920x1080 with sync 12, the same as
  // index 6. For the CVBS setting, 1 gives SD sync 1 and a 720x480 write-back; 0 and 2 give sync 0
  // and 720x576.
  struct {
    int resolution, cvbs, sync, w, h, sdSync, wbcW, wbcH;
  } cases[] = {
      {3, 0, 23, 1280, 800, 0, 720, 576}, {6, 1, 12, 1920, 1080, 1, 720, 480}, {0, 1, 18, 1024, 768, 1, 720, 480},
      {5, 2, 11, 1920, 1080, 0, 720, 576}, {99, 0, 12, 1920, 1080, 0, 720, 576}, {-1, 0, 12, 1920, 1080, 0, 720, 576},
  };
  for (const auto& c : cases) {
    simkit::Reset();
    m_config->m_Data.m_Resolution = c.resolution;
    m_config->m_Data.m_CvbsOut = c.cvbs;
    MppModuleManager m(m_config.get());
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.InitSystem(), 0);
    EXPECT_EQ(m.InitVo(), 0) << c.resolution;
    Output();
    ASSERT_NE(m.GetVoModule(), nullptr);
    EXPECT_EQ(m.GetVoModule()->HdIntfSync(), c.sync);
    EXPECT_EQ(int(simkit::VoDevice(0).attr.enIntfSync), c.sync);
    EXPECT_EQ(simkit::VoDevice(0).attr.enIntfType, uint32_t(VO_INTF_HDMI | VO_INTF_VGA));
    EXPECT_EQ(simkit::VoLayer(0).attr.stImageSize.u32Width, uint32_t(c.w));
    EXPECT_EQ(simkit::VoLayer(0).attr.stImageSize.u32Height, uint32_t(c.h));
    EXPECT_EQ(int(simkit::VoDevice(1).attr.enIntfSync), c.sdSync);
    simkit::VoWbcInfo wbc = simkit::VoWbc();
    EXPECT_TRUE(wbc.enabled);
    EXPECT_EQ(wbc.attr.stTargetSize.u32Width, uint32_t(c.wbcW));
    EXPECT_EQ(wbc.attr.stTargetSize.u32Height, uint32_t(c.wbcH));
    // The rate stays 25 for the 720x480 rows too.
    EXPECT_EQ(wbc.attr.u32FrameRate, 25u);
    EXPECT_EQ(wbc.depth, 6u);
    // Device 0 feeds one destination, and device 1 takes its picture from channel 1 of VPSS group
    // 64. This is the write-back path that the live pipeline test still finds bound after
    // StopPreview.
    EXPECT_EQ(simkit::Destinations({FY_ID_VO, 0, 0}).size(), 1u);
    MPP_CHN_S src;
    ASSERT_TRUE(simkit::SourceOf({FY_ID_VO, 1, 0}, &src));
    EXPECT_TRUE(simkit::SameChn(src, {FY_ID_VPSS, 64, 1}));
    EXPECT_TRUE(simkit::VoChannel(1, 0).enabled);
  }
}

TEST_F(Manager, InitFbPreparesTheSecondPageProtocol) {
  // Each bit field reads offset, length, msb_right. Argument 1 asks for 32 bits with 8 for each
  // colour and for alpha; 0 asks for 16 bits with 5 for each colour and 1 for alpha.
  struct {
    int argb, bpp;
    fb_bitfield r, g, b, t;
  } cases[] = {{1, 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0}, {24, 8, 0}}, {0, 16, {10, 5, 0}, {5, 5, 0}, {0, 5, 0}, {15, 1, 0}}};
  for (const auto& c : cases) {
    simkit::Reset();
    // The show history is compared as a whole list below, so entries from before this row must go.
    simkit::FbClearHistory();
    m_config->m_Data.m_Resolution = 6;
    MppModuleManager m(m_config.get());
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.InitSystem(), 0);
    ASSERT_EQ(m.InitVo(), 0);
    ASSERT_EQ(m.InitFb(c.argb), 0);
    EXPECT_NE(Output().find("[DVR]m_XScalingFactor= 2.400000 m_YScalingFactor = 1.800000"), std::string::npos);
    // The factors map the 800x600 drawing size to the screen: 1920 / 800 = 2.4 and 1080 / 600 =
    // 1.8.
    EXPECT_FLOAT_EQ(m.m_XScalingFactor, 2.4f);
    EXPECT_FLOAT_EQ(m.m_YScalingFactor, 1.8f);
    simkit::FbInfo fb = simkit::Framebuffer();
    EXPECT_EQ(fb.var.reserved[0], 1u);
    EXPECT_EQ(fb.var.reserved[1], 800u);
    EXPECT_EQ(fb.var.reserved[2], 600u);
    EXPECT_EQ(fb.var.reserved[3], uint32_t(c.argb));
    EXPECT_EQ(fb.var.xres, 1920u);
    EXPECT_EQ(fb.var.yres_virtual, 1080u);
    EXPECT_EQ(fb.var.bits_per_pixel, uint32_t(c.bpp));
    // fb_bitfield is a plain C struct without an equality operator, so the fields are compared one
    // by one.
    auto same = [](const fb_bitfield& a, const fb_bitfield& b) {
      return a.offset == b.offset && a.length == b.length && a.msb_right == b.msb_right;
    };
    EXPECT_TRUE(same(fb.var.red, c.r) && same(fb.var.green, c.g) && same(fb.var.blue, c.b) && same(fb.var.transp, c.t));
    EXPECT_EQ(m.m_BitsPerPixel, uint32_t(c.bpp));
    EXPECT_EQ(m.m_BytesPerPixel, uint32_t(c.bpp / 8));
    // The layer is hidden once and then shown once, in that order; a second toggle would fail
    // here.
    EXPECT_EQ(simkit::FbShowHistory(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(fb.shown);
    EXPECT_GE(m.FramebufferFd(), 0);  // stays open
  }
}

TEST_F(Manager, InitFbLeavesTheVisiblePageOpaqueWhite) {
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  ASSERT_EQ(m.InitVo(), 0);
  ASSERT_EQ(m.InitFb(1), 0);
  Output();
  QImage page;
  ASSERT_TRUE(simkit::FbVisiblePage(&page));
  // The top byte is alpha, so this is white at full opacity. Testing two opposite corners catches
  // a page that was filled in part.
  EXPECT_EQ(page.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(page.pixel(1919, 1079), 0xFFFFFFFFu);
}

// One manager goes through both failures: first without a video layer to query, then with the
// layer up but the framebuffer node gone. The second message shows that the retry got past the
// layer query.
TEST_F(Manager, InitFbFailures) {
  MppModuleManager m(m_config.get());
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  EXPECT_EQ(m.InitFb(1), -1);  // no video output yet
  EXPECT_NE(Output().find("Curosr failed to get vo layer(0) info!"), std::string::npos);
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitVo(), 0);
  std::filesystem::remove(*m_board / "dev/fb0");
  EXPECT_EQ(m.InitFb(1), -1);
  EXPECT_NE(Output().find("open /dev/fb0 failed!"), std::string::npos);
  EXPECT_LT(m.FramebufferFd(), 0);
}

// InitSystem is deliberately not called, so the return values come from the running flag and the
// absent output alone. SetPreviewMode gives -1 both before and after the start, and PreviewRunning
// tells the two cases apart.
TEST_F(Manager, PreviewFlagLogic) {
  sim::VirtualClock fast(1000.0);  // the start's 3 s wait
  plat::TimeSource* prev = plat::SetTimeSource(&fast);
  MppModuleManager m(m_config.get());
  EXPECT_EQ(m.SetPreviewMode(2), -1);  // not running: nothing changes
  EXPECT_EQ(m.StopPreview(1), 0);
  EXPECT_EQ(m.StartPreview(1), 0);  // always 0, even with nothing brought up
  EXPECT_TRUE(m.PreviewRunning());
  EXPECT_EQ(m.SetPreviewMode(2), -1);  // running, but without a video output
  EXPECT_EQ(m.StopPreview(1), 0);
  EXPECT_FALSE(m.PreviewRunning());
  EXPECT_EQ(m.StopPreview(1), 0);
  // Without a picture from either camera, both formats read -1.
  EXPECT_EQ(m.m_VideoFormat[0].load(), -1);
  EXPECT_EQ(m.m_VideoFormat[1].load(), -1);
  EXPECT_EQ(m.m_MenuOpen, 0);
  // `fast` is a local, so the earlier source has to be back before the test returns.
  plat::SetTimeSource(prev);
}

}  // namespace
