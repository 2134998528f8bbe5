/*
 * Exercises the simulated output units: video output with its layers and write-back, the
 * framebuffer, the 2D engine, the video receiver and the pool of frame buffers. Drivers are
 * reached through plat:: calls on device nodes of a temporary board, the rest through the FY_
 * calls. Test pictures are pushed into output channels through binds, and ComposeDisplay then
 * builds the screen for pixel checks. Output needs a fixed order: device, then layer, then
 * channel, each given its attributes before it is enabled.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>

#include "platform/devices.h"
#include "platform/mpi/hifb.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_tde.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/mpi/mpi_vpss.h"
#include "platform/mpi/tp2830.h"
#include "platform/sim/kit/fb_sim.h"
#include "platform/sim/kit/frame.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/tde_sim.h"
#include "platform/sim/kit/tp2830_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"

namespace {

// Brings the system up for each test, because Feed binds channels and a bind is refused before
// that. The helpers return void since the ASSERT_ macros require it.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    simkit::BoardBoot();
    simkit::Reset();
    dvrtest::KitSysUp(dvrtest::OnePool(2));
  }
  void TearDown() override { simkit::Reset(); }

  // Sets up device 0 with its main layer 0 and the picture-in-picture layer 2. The latter spans
  // 1254 to 1893 across and 690 to 1049 down, which fits 1920x1080.
  static void StartHd(int sync = 12) {
    VO_PUB_ATTR_S pub{0, VO_INTF_HDMI | VO_INTF_VGA, VO_INTF_SYNC_E(sync)};
    ASSERT_EQ(FY_MPI_VO_SetPubAttr(0, &pub), 0);
    ASSERT_EQ(FY_MPI_VO_Enable(0), 0);
    VO_VIDEO_LAYER_ATTR_S l{{0, 0, 1920, 1080}, {1920, 1080}, 60, 22, 0, 0};
    ASSERT_EQ(FY_MPI_VO_SetVideoLayerAttr(0, &l), 0);
    ASSERT_EQ(FY_MPI_VO_EnableVideoLayer(0), 0);
    VO_VIDEO_LAYER_ATTR_S p{{1254, 690, 640, 360}, {640, 360}, 0, 22, 0, 0};
    ASSERT_EQ(FY_MPI_VO_SetVideoLayerAttr(2, &p), 0);
    ASSERT_EQ(FY_MPI_VO_EnableVideoLayer(2), 0);
  }
  static void StartChn(int layer, int chn, RECT_S r) {
    VO_CHN_ATTR_S a{0, r, 0};
    ASSERT_EQ(FY_MPI_VO_SetChnAttr(layer, chn, &a), 0);
    ASSERT_EQ(FY_MPI_VO_EnableChn(layer, chn), 0);
  }
  // Pushes one plain picture into an output channel. The first call binds a source number of its
  // own, e.g. 11 for layer 0 channel 1 and 26 for layer 2 channel 0. No group needs to exist
  // behind it, as the frame is delivered in the source's name.
  static void Feed(int layer, int chn, QRgb colour, int w = 320, int h = 180) {
    MPP_CHN_S src{FY_ID_VPSS, 10 + layer * 8 + chn, 3}, dst{FY_ID_VO, layer, chn};
    MPP_CHN_S old;
    // A destination takes one source, so a later call reuses the one already bound instead of
    // binding again.
    if (!simkit::SourceOf(dst, &old)) ASSERT_EQ(FY_MPI_SYS_Bind(&src, &dst), 0);
    else src = old;
    simkit::Deliver(src, simkit::MakeFrame(w, h, 23, colour));
  }
};

TEST_F(Units, VideoOutputMisuseFailsLikeHardware) {
  VO_PUB_ATTR_S bad{0, VO_INTF_HDMI, VO_INTF_SYNC_E(2)};
  EXPECT_EQ(FY_MPI_VO_SetPubAttr(0, &bad), FY_ERR_VO_NOT_SUPPORT);
  VO_PUB_ATTR_S sdHdmi{0, VO_INTF_HDMI, VO_OUTPUT_PAL};
  EXPECT_EQ(FY_MPI_VO_SetPubAttr(1, &sdHdmi), FY_ERR_VO_NOT_SUPPORT);
  // Neither refused call above stored attributes for device 0, so it still counts as not
  // configured.
  EXPECT_EQ(FY_MPI_VO_Enable(0), FY_ERR_VO_NOT_CONFIG);
  VO_VIDEO_LAYER_ATTR_S l{{0, 0, 1920, 1080}, {1920, 1080}, 60, 22, 0, 0};
  EXPECT_EQ(FY_MPI_VO_SetVideoLayerAttr(0, &l), FY_ERR_VO_NOT_PERM);  // device first
  EXPECT_EQ(FY_MPI_VO_SetVideoLayerAttr(5, &l), FY_ERR_VO_INVALID_DEVID);
  StartHd();
  VO_VIDEO_LAYER_ATTR_S big{{0, 0, 1920, 1200}, {1920, 1200}, 60, 22, 0, 0};
  // 1200 lines exceed the 1080 of the running mode.
  EXPECT_EQ(FY_MPI_VO_SetVideoLayerAttr(0, &big), FY_ERR_VO_ILLEGAL_PARAM);

  EXPECT_EQ(FY_MPI_VO_SetAttrEnd(0), FY_ERR_VO_NOT_PERM);
  EXPECT_EQ(FY_MPI_VO_SetAttrBegin(0), 0);
  EXPECT_EQ(FY_MPI_VO_SetAttrBegin(0), FY_ERR_VO_BUSY);  // no nesting
  struct {
    int layer;
    RECT_S rect;
    int code;
  } cases[] = {
      {0, {0, 270, 960, 540}, 0},
      {0, {960, 270, 961, 540}, FY_ERR_VO_ILLEGAL_PARAM},
      {0, {-2, 0, 100, 100}, FY_ERR_VO_ILLEGAL_PARAM},
      {0, {0, 0, 0, 100}, FY_ERR_VO_ILLEGAL_PARAM},
      {2, {1254, 690, 640, 360}, 0},  // picture-in-picture: device coordinates in its rectangle
      {2, {0, 0, 640, 360}, FY_ERR_VO_ILLEGAL_PARAM},
  };
  // Bad rectangles are refused at once, even inside a batch. In the second row 960 + 961 = 1921
  // runs one pixel past the right edge; on layer 2 the origin lies outside the layer's own
  // rectangle.
  for (const auto& c : cases) {
    VO_CHN_ATTR_S a{0, c.rect, 0};
    EXPECT_EQ(FY_MPI_VO_SetChnAttr(c.layer, 0, &a), c.code) << c.layer << " " << c.rect.s32X;
  }
  EXPECT_EQ(FY_MPI_VO_EnableChn(0, 1), FY_ERR_VO_NOT_CONFIG);
  EXPECT_EQ(FY_MPI_VO_SetAttrEnd(0), 0);
  // 270 comes from the first row; the refused rectangles with Y 0 did not replace it.
  EXPECT_EQ(simkit::VoChannel(0, 0).attr.stRect.s32Y, 270);  // applied at the end of the batch
  EXPECT_EQ(FY_MPI_VO_ShowChn(0, 0), FY_ERR_VO_NOT_PERM);     // not enabled
  EXPECT_EQ(FY_MPI_VO_DisableChn(0, 7), 0);                   // disabling an idle channel is fine
}

TEST_F(Units, HdPictureIsComposedFromLayersAndFramebuffer) {
  dvrtest::ScopedBoard board;
  StartHd();
  // The two windows sit side by side on rows 270 to 809. The picture-in-picture starts at row 690,
  // so it overlaps the lower part of the right one.
  StartChn(0, 0, {0, 270, 960, 540});
  StartChn(0, 1, {960, 270, 960, 540});
  StartChn(2, 0, {1254, 690, 640, 360});
  Feed(0, 0, qRgb(220, 20, 20));
  Feed(0, 1, qRgb(20, 20, 220));
  Feed(2, 0, qRgb(20, 220, 20));

  // The framebuffer: half-transparent white at the top-left, the rest clear.
  int fd = plat::Open("/dev/fb0", O_RDWR);
  ASSERT_GE(fd, 0);
  fb_var_screeninfo var{};
  // The mode is read first and then changed, so fields the test does not set keep the driver's
  // values.
  ASSERT_EQ(plat::Ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
  var.xres = var.xres_virtual = 1920;
  var.yres = var.yres_virtual = 1080;
  var.bits_per_pixel = 32;
  ASSERT_EQ(plat::Ioctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
  auto* mem = static_cast<uint32_t*>(plat::Mmap(nullptr, 1920 * 1080 * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(mem, MAP_FAILED);
  std::fill(mem, mem + 1920 * 1080, 0u);
  // Rows 300 to 309 fall inside the left window, so the white blends with its red and not with the
  // background.
  for (int y = 300; y < 310; ++y)
    for (int x = 0; x < 10; ++x) mem[y * 1920 + x] = 0x80FFFFFFu;
  int on = 1;
  ASSERT_EQ(plat::Ioctl(fd, FBIOPUT_SHOW_HIFB, &on), 0);

  QImage img = simkit::ComposeDisplay(0);
  ASSERT_EQ(img.size(), QSize(1920, 1080));
  // Row 100 lies above both windows, and the framebuffer is clear there.
  EXPECT_EQ(img.pixel(100, 100), qRgb(0, 0, 0));  // background
  EXPECT_GT(qRed(img.pixel(480, 500)), 200);
  EXPECT_GT(qBlue(img.pixel(1400, 400)), 200);
  EXPECT_GT(qGreen(img.pixel(1500, 750)), 200);  // picture-in-picture over layer 0
  QRgb blended = img.pixel(5, 305);
  // Alpha 0x80 is about one half, so red comes to (220 + 255) / 2 = 237 and green to 137. The
  // margin of 8 covers alpha and colour rounding.
  EXPECT_NEAR(qRed(blended), (220 + 255) / 2, 8);
  EXPECT_NEAR(qGreen(blended), (20 + 255) / 2, 8);

  // Hidden channels vanish; paused ones keep their picture.
  ASSERT_EQ(FY_MPI_VO_HideChn(2, 0), 0);
  ASSERT_EQ(FY_MPI_VO_PauseChn(0, 1), 0);
  // Yellow has no blue in it, so the blue found at (1400,400) below shows that the paused channel
  // ignored this frame.
  Feed(0, 1, qRgb(250, 250, 0));
  img = simkit::ComposeDisplay(0);
  // With layer 2's channel hidden, the point that was green shows the window beneath it.
  EXPECT_GT(qBlue(img.pixel(1500, 750)), 200);  // layer 0's right window again
  EXPECT_GT(qBlue(img.pixel(1400, 400)), 200);
  on = 0;
  ASSERT_EQ(plat::Ioctl(fd, FBIOPUT_SHOW_HIFB, &on), 0);
  EXPECT_GT(qRed(simkit::ComposeDisplay(0).pixel(5, 305)), 200);  // graphics layer hidden
  plat::Munmap(mem, 1920 * 1080 * 4);
  plat::Close(fd);
}

// Follows the picture from HD to SD: display 0 is written back, goes into group 64, leaves by its
// channel 1 and lands in the channel of display 1.
TEST_F(Units, SdPictureIsTheWriteBackOfHd) {
  dvrtest::ScopedBoard board;
  StartHd();
  StartChn(0, 0, {0, 0, 1920, 1080});
  Feed(0, 0, qRgb(220, 20, 20));
  VO_PUB_ATTR_S sd{0, VO_INTF_CVBS, VO_OUTPUT_PAL};
  ASSERT_EQ(FY_MPI_VO_SetPubAttr(1, &sd), 0);
  ASSERT_EQ(FY_MPI_VO_Enable(1), 0);
  VO_VIDEO_LAYER_ATTR_S l{{0, 0, 720, 576}, {720, 576}, 25, 23, 0, 0};
  ASSERT_EQ(FY_MPI_VO_SetVideoLayerAttr(1, &l), 0);
  ASSERT_EQ(FY_MPI_VO_EnableVideoLayer(1), 0);
  StartChn(1, 0, {0, 0, 720, 576});
  VO_WBC_SOURCE_S src{0, 0};
  VO_WBC_ATTR_S wa{{720, 576}, 23, 25};
  // Write-back needs both its source and its attributes before it can be enabled.
  EXPECT_EQ(FY_MPI_VO_EnableWbc(0), FY_ERR_VO_NOT_CONFIG);
  ASSERT_EQ(FY_MPI_VO_SetWbcSource(0, &src), 0);
  ASSERT_EQ(FY_MPI_VO_SetWbcAttr(0, &wa), 0);
  ASSERT_EQ(FY_MPI_VO_EnableWbc(0), 0);
  VPSS_GRP_ATTR_S g{};
  g.u32MaxW = 1920;
  g.u32MaxH = 2048;
  g.enPixFmt = 23;
  ASSERT_EQ(FY_MPI_VPSS_CreateGrp(64, &g), 0);
  for (int c = 0; c < 5; ++c) ASSERT_EQ(FY_MPI_VPSS_EnableChn(64, c), 0);
  ASSERT_EQ(FY_MPI_VPSS_StartGrp(64), 0);
  // Feed already bound VO 0,0 as a destination. Here the same triple is a source, meaning the
  // write-back; the two roles do not clash in the bind table.
  MPP_CHN_S wbc{FY_ID_VO, 0, 0}, in{FY_ID_VPSS, 64, 0}, out{FY_ID_VPSS, 64, 1}, sdChn{FY_ID_VO, 1, 0};
  ASSERT_EQ(FY_MPI_SYS_Bind(&wbc, &in), 0);
  ASSERT_EQ(FY_MPI_SYS_Bind(&out, &sdChn), 0);

  // Nothing is fed after the binds, so the write-back must carry the picture HD already shows.
  QImage img = simkit::ComposeDisplay(1);
  ASSERT_EQ(img.size(), QSize(720, 576));
  EXPECT_GT(qRed(img.pixel(360, 288)), 200);
  EXPECT_LT(qGreen(img.pixel(360, 288)), 50);
  ASSERT_EQ(FY_MPI_VO_DisableWbc(0), 0);
  // HD turns green, but with the write-back off the SD side keeps its last red picture.
  Feed(0, 0, qRgb(20, 220, 20));
  EXPECT_GT(qRed(simkit::ComposeDisplay(1).pixel(360, 288)), 200);  // no new write-back
}

TEST_F(Units, FramebufferModeAndReservedWordsPersistOnTheBoard) {
  dvrtest::ScopedBoard a;
  int fd = plat::Open("/dev/fb0", O_RDWR);
  ASSERT_GE(fd, 0);
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  ASSERT_EQ(plat::Ioctl(fd, FBIOGET_FSCREENINFO, &fix), 0);
  ASSERT_EQ(plat::Ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
  // Room for two full HD pages of 32 bits: 2 * 8294400 = 16588800 bytes.
  EXPECT_GE(fix.smem_len, 1920u * 1080 * 4 * 2);
  // The framebuffer's memory is part of the address map too, so its physical address can be
  // translated like that of any other block.
  EXPECT_NE(simkit::Translate(uint32_t(fix.smem_start), fix.smem_len), nullptr);
  var.xres = var.xres_virtual = 1280;
  var.yres = var.yres_virtual = 800;
  // The driver keeps these words as given; the second half of the test reads them back.
  var.reserved[0] = 1;
  var.reserved[1] = 800;
  var.reserved[2] = 600;
  var.reserved[3] = 1;
  ASSERT_EQ(plat::Ioctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
  ASSERT_EQ(plat::Ioctl(fd, FBIOGET_FSCREENINFO, &fix), 0);
  // The line length follows the new width: 1280 * 4 = 5120 bytes.
  EXPECT_EQ(fix.line_length, 1280u * 4);
  fb_var_screeninfo huge = var;
  huge.xres = huge.xres_virtual = 4096;
  huge.yres = huge.yres_virtual = 4096;
  EXPECT_EQ(plat::Ioctl(fd, FBIOPUT_VSCREENINFO, &huge), -1);
  EXPECT_EQ(errno, EINVAL);
  int dummy = 0;
  EXPECT_EQ(plat::Ioctl(fd, 0x4600 + 99, &dummy), -1);
  // The whole memory can be mapped regardless of the current mode, but one page more is refused.
  void* two = plat::Mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(two, MAP_FAILED);
  EXPECT_EQ(plat::Mmap(nullptr, fix.smem_len + 4096, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
  plat::Munmap(two, fix.smem_len);
  plat::Close(fd);

  // The same node on another board (as after a restart) keeps them.
  dvrtest::ScopedBoard b;
  // The mode is stored in the node file itself, so copying that file is enough to carry it over.
  // The newer board is the one plat::Open now looks at.
  std::filesystem::copy_file(a / "dev/fb0", b / "dev/fb0", std::filesystem::copy_options::overwrite_existing);
  fd = plat::Open("/dev/fb0", O_RDWR);
  ASSERT_GE(fd, 0);
  fb_var_screeninfo back{};
  ASSERT_EQ(plat::Ioctl(fd, FBIOGET_VSCREENINFO, &back), 0);
  EXPECT_EQ(back.xres, 1280u);
  EXPECT_EQ(back.reserved[1], 800u);
  EXPECT_EQ(back.reserved[3], 1u);
  plat::Close(fd);
}

TEST_F(Units, TwoDEngineResizesBetweenSurfacesOfTheAddressMap) {
  EXPECT_EQ(FY_TDE2_BeginJob(), FY_ERR_TDE_DEV_NOT_OPEN);
  EXPECT_EQ(uint32_t(FY_ERR_TDE_DEV_NOT_OPEN), 0xA02A8004u);
  ASSERT_EQ(FY_TDE2_Open(), 0);
  ASSERT_EQ(FY_TDE2_Open(), 0);
  FY_TDE2_Close();
  // Opens are counted: two opens and one close leave the engine usable, and the close at the end
  // of the test shuts it.
  EXPECT_EQ(simkit::TdeOpenCount(), 1);  // still open for the second user

  FY_U32 sp = 0, dp = 0;
  void *sv = nullptr, *dv = nullptr;
  ASSERT_EQ(FY_MPI_SYS_MmzAlloc(&sp, &sv, "src", nullptr, 100 * 50 * 4), 0);
  ASSERT_EQ(FY_MPI_SYS_MmzAlloc(&dp, &dv, "dst", nullptr, 200 * 100 * 2), 0);
  auto* s = static_cast<uint32_t*>(sv);
  // The left half is opaque red, the right half blue with alpha 0, so the conversion has to handle
  // both values of the single alpha bit.
  for (int i = 0; i < 100 * 50; ++i) s[i] = (i % 100) < 50 ? 0xFFFF0000u : 0x000000FFu;
  // Height comes before width in this record. The stride is in bytes and is 400 for both surfaces:
  // 100 pixels of 4 bytes here, 200 of 2 bytes below.
  TDE2_SURFACE_S src{sp, TDE2_COLOR_FMT_ARGB8888, 50, 100, 400, 0, 0, 1, 0, 255, 255, 0, 0};
  TDE2_SURFACE_S dst{dp, TDE2_COLOR_FMT_ARGB1555, 100, 200, 400, 0, 0, 0, 0, 0, 255, 0, 0};
  TDE2_RECT_S sr{0, 0, 100, 50}, dr{0, 0, 200, 100};
  TDE_HANDLE h = FY_TDE2_BeginJob();
  ASSERT_GT(h, 0);
  // This just queues the work and checks its arguments; the pixels are written by EndJob.
  EXPECT_EQ(FY_TDE2_QuickResize(h, &src, &sr, &dst, &dr), 0);
  auto* d = static_cast<uint16_t*>(dv);
  EXPECT_EQ(d[0], 0u);  // nothing until the job ends
  ASSERT_EQ(FY_TDE2_EndJob(h, FY_TRUE, FY_TRUE, 100), 0);
  // In ARGB1555 opaque red is 0x8000 + 0x7C00 = 0xFC00; blue with the alpha bit clear is 0x001F.
  EXPECT_EQ(d[0], 0xFC00u);            // opaque red
  EXPECT_EQ(d[199], 0x001Fu);          // transparent blue
  // The last row, column 99, maps back to source column 49, the last red one.
  EXPECT_EQ(d[99 * 200 + 99], 0xFC00u);

  struct {
    TDE2_SURFACE_S s;
    TDE2_RECT_S r;
    int code;
  } bad[] = {
      {{sp + 4096, TDE2_COLOR_FMT_ARGB8888, 50, 100, 400, 0, 0, 1, 0, 255, 255, 0, 0}, sr, FY_ERR_TDE_BADADDR},
      {{0x1000, TDE2_COLOR_FMT_ARGB8888, 50, 100, 400, 0, 0, 1, 0, 255, 255, 0, 0}, sr, FY_ERR_TDE_BADADDR},
      {src, {50, 0, 100, 50}, FY_ERR_TDE_INVALID_PARA},
      {{sp, TDE2_COLOR_FMT_RGB565, 50, 100, 200, 0, 0, 0, 0, 0, 0, 0, 0}, sr, FY_ERR_TDE_NOT_SUPPORT},
  };
  h = FY_TDE2_BeginJob();
  // Row by row: the source runs past its block (4096 + 20000 > 20000), its address is not mapped,
  // its rectangle reaches column 150 of 100, its format is not accepted. None of these ends the
  // job, so it can still be cancelled.
  for (const auto& b : bad) EXPECT_EQ(FY_TDE2_QuickResize(h, &b.s, &b.r, &dst, &dr), b.code);
  EXPECT_EQ(FY_TDE2_CancelJob(h), 0);
  EXPECT_LT(FY_TDE2_EndJob(h, FY_TRUE, FY_TRUE, 100), 0);  // gone
  FY_TDE2_Close();
  EXPECT_EQ(FY_TDE2_BeginJob(), FY_ERR_TDE_DEV_NOT_OPEN);
}

TEST_F(Units, ReceiverPictureAdjustments) {
  dvrtest::ScopedBoard board;
  int fd = plat::Open("/dev/tp2830", O_RDWR);
  ASSERT_GE(fd, 0);
  tp2802_image_adjust a{};
  // The record crosses the ioctl as raw bytes, so its size is part of the driver's interface.
  static_assert(sizeof a == 24, "record");
  a.chn = 1;
  ASSERT_EQ(plat::Ioctl(fd, TP2802_GET_IMAGE_ADJUST, &a), 0);
  EXPECT_EQ(a.chn, 1);
  a.brightness = -64;
  a.contrast = 127;
  ASSERT_EQ(plat::Ioctl(fd, TP2802_SET_IMAGE_ADJUST, &a), 0);
  EXPECT_EQ(simkit::ReceiverAdjust(1).brightness, -64);
  EXPECT_EQ(simkit::ReceiverAdjust(1).contrast, 127u);
  // Adjustments are kept per channel; channel 0 still has its default.
  EXPECT_EQ(simkit::ReceiverAdjust(0).brightness, 0);
  a.chip = 1;
  EXPECT_EQ(plat::Ioctl(fd, TP2802_GET_IMAGE_ADJUST, &a), -1);
  EXPECT_EQ(errno, EINVAL);
  // Signal loss comes from the simulated cameras.
  uint8_t loss[3] = {0, 1, 1};
  // The third byte starts as 1, so finding 0 there proves that the driver wrote it.
  EXPECT_EQ(plat::Ioctl(fd, TP2802_GET_VIDEO_LOSS, loss), 0);
  EXPECT_EQ(loss[2], 0);
  // An unknown command gives ENOTTY, while a known one with a bad argument gives EINVAL.
  EXPECT_EQ(plat::Ioctl(fd, 0xC0047699u, loss), -1);
  EXPECT_EQ(errno, ENOTTY);
  plat::Close(fd);
  // Opening depends on the node being present on the board, so a missing receiver looks like a
  // missing file.
  std::filesystem::remove(board / "dev/tp2830");
  EXPECT_LT(plat::Open("/dev/tp2830", O_RDWR), 0);
}

}  // namespace

// Pictures come back to a small pool: the same size is served again from it,
// a copy is the picture's own bytes, and however many pictures were in flight
// the pool keeps only a few of a size.
TEST(FramePool, BuffersAreReusedCopiesAreWholeAndThePoolStaysSmall) {
  auto a = simkit::MakeFrame(1280, 720, 23, qRgb(200, 30, 30));
  ASSERT_TRUE(a);
  simkit::Frame copy(*a);
  ASSERT_EQ(copy.data.size(), a->data.size());
  EXPECT_EQ(std::memcmp(copy.Y(), a->Y(), a->data.size()), 0);
  // Changing the copy must leave the original alone, which shows that they do not share a buffer.
  copy.Y()[0] ^= 0xff;
  EXPECT_NE(copy.Y()[0], a->Y()[0]);
  // Kept for comparison only. Once the frame is gone its buffer waits in the pool, and the next
  // frame of the same size gets the same address.
  const uint8_t* at = a->data.data();
  a.reset();
  auto b = simkit::MakeBlankFrame(1280, 720, 23);
  EXPECT_EQ(b->data.data(), at);
  b.reset();
  const size_t before = simkit::FrameBuffersPooled();
  std::vector<std::shared_ptr<simkit::Frame>> inFlight;
  // Forty buffers come back at once, but the pool may grow by no more than 12 of this size.
  for (int i = 0; i < 40; ++i) inFlight.push_back(simkit::MakeBlankFrame(1920, 1088, 23));
  inFlight.clear();
  EXPECT_LE(simkit::FrameBuffersPooled(), before + 12);
  // 25 widths from 320 to 1856, twelve frames each. At one byte a pixel that is already about 224
  // MiB, so the limit per size cannot keep the pool under 64 MiB; a limit on the total has to.
  for (int w = 320; w < 1920; w += 64)
    for (int i = 0; i < 12; ++i) inFlight.push_back(simkit::MakeBlankFrame(w, 720, 23));
  inFlight.clear();
  EXPECT_LE(simkit::FrameBytesPooled(), size_t(64) << 20);
  simkit::FrameBufferTrim();
  EXPECT_EQ(simkit::FrameBytesPooled(), 0u);
}
