/*
 * Brings the media kit up in stages and runs the live preview on top of it. InitSystem clears the
 * kit, sets up the buffer pools and the system, and opens the video receiver, whose descriptor
 * serves both the picture adjustments and the camera input. InitVo creates the output object,
 * which the preview reaches through callbacks, and InitFb fits the framebuffer to the size of the
 * video layer, so the layer must be readable by then. A running flag set after the preview's start
 * gates its stop and its layout changes.
 */
#include "mpp/mpp_Manager.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_preview.h"
#include "mpp/mpp_viChn.h"
#include "mpp/mpp_vo.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/mpi/hifb.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/mpi/mpi_vdec.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/mpi/tp2830.h"
#include "platform/paths.h"

namespace {
const char* kAdDevice = "/dev/tp2830";
const char* kFbDevice = "/dev/fb0";
// The interface is drawn at this size. InitFb divides the output size by it: 1920x1080 gives the
// factors 2.4 and 1.8.
constexpr int kUiWidth = 800, kUiHeight = 600;
}  // namespace

MppModuleManager::MppModuleManager() : MppModuleManager(nullptr) {}

MppModuleManager::MppModuleManager(CSystemConfig* config) : m_Config(config) {
  // Stored before VIChanel gets the array, because before C++20 a default-constructed atomic has
  // no defined value.
  m_VideoFormat[0].store(-1);
  m_VideoFormat[1].store(-1);
  m_Preview = new PreviewModule();
  m_Preview->SetConfig(config);
  // The callbacks look at m_Vo when they are called, so the preview can be built before InitVo.
  // The second and third use m_Vo unchecked and need the first to have returned true.
  m_Preview->SetVoOps(PreviewModule::VoOps{
      [this] { return m_Vo != nullptr; },
      [this](int hd, int mode, int chn) { return m_Vo->vo_startAllChn(hd, mode, chn); },
      [this](int hd, int mode) { return m_Vo->vo_stopAllChn(hd, mode); }});
  m_ViChn = new VIChanel(m_VideoFormat);
  m_ViChn->SetConfig(config);
}

// The camera input goes first, since it was handed m_AdFd, which is closed further down. m_Vo is
// released after this body, as a member.
MppModuleManager::~MppModuleManager() {
  delete m_ViChn;  // joins the watcher
  delete m_Preview;
  if (m_AdFd >= 0) plat::Close(m_AdFd);
  if (m_FbFd >= 0) plat::Close(m_FbFd);
}

// The shared block is looked up at each call, so the constructor does not fetch it itself.
CSystemConfig* MppModuleManager::Config() { return m_Config ? m_Config : CSystemConfig::GetInstance(); }

// Results are ignored: an id without a pool must not stop the sweep. The buffer system goes last,
// after the module pools and the pools made by id.
void MppModuleManager::ReleaseKit() {
  FY_MPI_SYS_Exit();
  for (int id = 0; id <= 25; ++id) FY_MPI_VB_ExitModCommPool(VB_UID_E(id));
  for (int id = 0; id < 256; ++id) FY_MPI_VB_DestroyPool(VB_POOL(id));
  FY_MPI_VB_Exit();
}

// Without an output this does nothing, so it may be called twice. After the reset the preview's
// first callback reports false.
void MppModuleManager::DeInitVo() {
  if (!m_Vo) return;
  m_Vo->vo_teardown();
  m_Vo.reset();
}

// The descriptors become -1 so that the destructor does not close them again and setVideoAdEffect
// returns at once.
void MppModuleManager::DeInitSystem() {
  if (m_FbFd >= 0) plat::Close(m_FbFd);
  m_FbFd = -1;
  if (m_AdFd >= 0) plat::Close(m_AdFd);
  m_AdFd = -1;
  ReleaseKit();
}

// Returns -1 only when the buffers or the system cannot be set up. Trouble with the decoder pools
// or the receiver is logged and the bring-up goes on.
int MppModuleManager::InitSystem() {
  // 1. Whatever a previous run left in the kit goes.
  ReleaseKit();

  // 2.-5. Buffers, then the system.
  VB_CONF_S vb{};
  vb.u32MaxPoolCnt = 2;
  // 16 blocks of 7.875 MiB make 126 MiB; the second pool adds four blocks of just over 10.5 MiB,
  // so both take about 168 MiB.
  vb.astCommPool[0].u32BlkSize = 0x7E0000;
  vb.astCommPool[0].u32BlkCnt = 16;
  vb.astCommPool[1].u32BlkSize = 0xA80800;
  vb.astCommPool[1].u32BlkCnt = 4;
  if (FY_MPI_VB_SetConf(&vb) != 0) {
    DVR_ERROR("FY_MPI_VB_SetConf failed!");
    return -1;
  }
  if (FY_MPI_VB_Init() != 0) {
    DVR_ERROR("FY_MPI_VB_Init failed!");
    return -1;
  }
  MPP_SYS_CONF_S sys{16};
  if (FY_MPI_SYS_SetConf(&sys) != 0) {
    DVR_ERROR("FY_MPI_SYS_SetConf failed");
    return -1;
  }
  if (FY_MPI_SYS_Init() != 0) {
    DVR_ERROR("FY_MPI_SYS_Init failed!");
    return -1;
  }

  // 6. Decoder pools, when the decoders use the common buffers.
  m_AdFd = -1;
  VDEC_MOD_PARAM_S param{};
  if (FY_MPI_VDEC_GetModParam(&param) == 0 && param.enVdecVBSource == VB_SOURCE_COMMON) {
    VB_CONF_S mod{};
    char zone[MAX_MMZ_NAME_LEN] = {0};
    MPP_CHN_S vdec{FY_ID_VDEC, 0, 0};
    FY_MPI_SYS_GetMemConf(&vdec, zone);
    mod.u32MaxPoolCnt = 2;
    // Two pools of three blocks, 12681216 bytes each, come to about 72.6 MiB, placed in the memory
    // zone reported for the decoder.
    for (int i = 0; i < 2; ++i) {
      mod.astCommPool[i].u32BlkSize = 0xC18000;
      mod.astCommPool[i].u32BlkCnt = 3;
      std::memcpy(mod.astCommPool[i].acMmzName, zone, sizeof zone);
    }
    // The decoder's earlier pools are given up before the new configuration is set and
    // initialised.
    FY_MPI_VB_ExitModCommPool(VB_UID_VDEC);
    if (FY_MPI_VB_SetModPoolConf(VB_UID_VDEC, &mod) != 0) DVR_ERROR("FY_MPI_VB_SetModPoolConf");
    if (FY_MPI_VB_InitModCommPool(VB_UID_VDEC) != 0) DVR_ERROR("FY_MPI_VB_InitModCommPool");
  }

  // 7. The video receiver; without it the picture adjustments are skipped.
  m_AdFd = plat::Open(kAdDevice, O_RDWR);
  if (m_AdFd < 0) DVR_INFO("open AD device [%s] failed, ret:%d", kAdDevice, m_AdFd);

  // 8. The settings block (loaded here for the first time) sets both cameras.
  CSystemConfig* cfg = Config();
  for (int ch = 0; ch < 2; ++ch) {
    setVideoAdEffect(ch, AD_BRIGHTNESS, CfgGet(cfg->m_Data.m_Brightness) & 0xFF);
    setVideoAdEffect(ch, AD_CONTRAST, CfgGet(cfg->m_Data.m_Contrast) & 0xFF);
    setVideoAdEffect(ch, AD_SATURATION, CfgGet(cfg->m_Data.m_Chroma) & 0xFF);
  }
  return 0;
}

// Reads all adjustments of the channel, changes one and writes them back, so the others keep their
// values. Without a receiver it does nothing.
void MppModuleManager::setVideoAdEffect(int ch, unsigned type, int value) {
  if (m_AdFd < 0) return;
  tp2802_image_adjust adj{};
  adj.chip = 0;
  adj.chn = uint8_t(ch);
  int ret = plat::Ioctl(m_AdFd, TP2802_GET_IMAGE_ADJUST, &adj);
  if (ret < 0) {
    DVR_ERROR("%s: ioctl TP2802_GET_IMAGE_ADJUST failed! ret = 0x%x\n", "setVideoAdEffect", ret);
    return;
  }
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  // A value of 5 scales to 64, which is contrast 64 or brightness 0. A value of 10 scales to 128
  // and is held at 127, or at 63 for brightness; 0 gives brightness -64.
  int scaled = int(double(value) * 12.8);  // truncated toward zero
  switch (type) {
    case AD_HUE:
      adj.hue = uint32_t(value);
      break;
    case AD_CONTRAST:
      adj.contrast = uint32_t(clamp(scaled, 0, 127));
      break;
    case AD_BRIGHTNESS:
      adj.brightness = clamp(scaled - 64, -64, 63);
      break;
    case AD_SATURATION:
      adj.saturation = uint32_t(clamp(scaled, 0, 127));
      break;
    case AD_SHARPNESS:
      adj.sharpness = uint32_t(value);
      break;
    default:
      // An unknown type leaves before the write, so the receiver stays as it was.
      return;
  }
  ret = plat::Ioctl(m_AdFd, TP2802_SET_IMAGE_ADJUST, &adj);
  if (ret < 0) DVR_ERROR("%s: ioctl TP2802_SET_IMAGE_ADJUST failed! ret = 0x%x\n", "setVideoAdEffect", ret);
}

// A repeated call keeps the existing output object. The result is that of the write-back start
// alone.
int MppModuleManager::InitVo() {
  if (!m_Vo) m_Vo.reset(new VoModule);
  // Read once: a change takes effect at the next start of the process.
  CSystemConfig* cfg = Config();
  static const int kSyncByResolution[] = {18, 7, 8, 23, 22, 11};
  int res = CfgGet(cfg->m_Data.m_Resolution);
  // Index 1 picks 7; an index outside 0 to 5 must not reach the table and gives 12.
  int sync = res >= 0 && res < 6 ? kSyncByResolution[res] : 12;
  // Any setting but 1 counts as 0. Device 0 and the write-back get the same value, so they agree.
  int ntsc = CfgGet(cfg->m_Data.m_CvbsOut) == 1 ? 1 : 0;
  m_Vo->vo_startDev(1, sync);
  m_Vo->vo_startDev(0, ntsc);
  return m_Vo->vo_wbcVpuStart(ntsc);
}

// Works on a local descriptor and stores it only at the end, so a failed call leaves m_FbFd as it
// was. The pixel layout and the scale factors are members set on the way and may already have
// changed by then.
int MppModuleManager::InitFb(int argb8888) {
  VO_VIDEO_LAYER_ATTR_S layer{};
  if (FY_MPI_VO_GetVideoLayerAttr(0, &layer) != 0) {
    DVR_ERROR("Curosr failed to get vo layer(%d) info!", 0);
    return -1;
  }
  uint32_t W = layer.stImageSize.u32Width, H = layer.stImageSize.u32Height;
  // Offsets count from the lowest bit: opaque red is 0xFFFF0000 with 32 bits and 0xFC00 with 16,
  // where bit 15 is the transparency.
  if (argb8888) {
    m_Red = {16, 8, 0};
    m_Green = {8, 8, 0};
    m_Blue = {0, 8, 0};
    m_Transp = {24, 8, 0};
    m_BitsPerPixel = 32;
    m_BytesPerPixel = 4;
  } else {
    m_Red = {10, 5, 0};
    m_Green = {5, 5, 0};
    m_Blue = {0, 5, 0};
    m_Transp = {15, 1, 0};
    m_BitsPerPixel = 16;
    m_BytesPerPixel = 2;
  }
  int fd = plat::Open(kFbDevice, O_RDWR);
  if (fd < 0) {
    DVR_ERROR("open %s failed!\n", kFbDevice);
    return -1;
  }
  auto fail = [fd] {
    plat::Close(fd);
    return -1;
  };
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  if (plat::Ioctl(fd, FBIOGET_FSCREENINFO, &fix) < 0) {
    DVR_ERROR("Get fix vscreeninfo screen info failed!");
    return fail();
  }
  if (plat::Ioctl(fd, FBIOGET_VSCREENINFO, &var) < 0) {
    DVR_ERROR("Get variable screen info failed!");
    return fail();
  }
  // The length follows the mode still in force, so the fill has to come before the new mode is
  // set. The mapping serves this fill only.
  size_t len = size_t(var.yres) * fix.line_length;
  void* mem = plat::Mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) {
    DVR_ERROR("Error cannot mmap framebuffer");
    return fail();
  }
  std::memset(mem, 0xFF, len);
  plat::Munmap(mem, len);
  // The layer is hidden while its mode changes and shown again once the driver has taken the new
  // one.
  int show = 0;
  if (plat::Ioctl(fd, FBIOPUT_SHOW_HIFB, &show) < 0) {
    DVR_ERROR("FBIOPUT_SHOW_HIFB failed!");
    return fail();
  }
  var.xres = var.xres_virtual = W;
  var.yres = var.yres_virtual = H;
  var.xoffset = var.yoffset = 0;
  var.bits_per_pixel = m_BitsPerPixel;
  var.red = {m_Red.offset, m_Red.length, m_Red.msb_right};
  var.green = {m_Green.offset, m_Green.length, m_Green.msb_right};
  var.blue = {m_Blue.offset, m_Blue.length, m_Blue.msb_right};
  var.transp = {m_Transp.offset, m_Transp.length, m_Transp.msb_right};
  // Zero is FB_ACTIVATE_NOW: the mode applies at once.
  var.activate = 0;
  // The screen driver draws into a second page and scales 800x600 of it.
  var.reserved[0] = 1;
  var.reserved[1] = kUiWidth;
  var.reserved[2] = kUiHeight;
  var.reserved[3] = argb8888 ? 1 : 0;
  m_XScalingFactor = float(W) / kUiWidth;
  m_YScalingFactor = float(H) / kUiHeight;
  DVR_INFO("m_XScalingFactor= %f m_YScalingFactor = %f", double(m_XScalingFactor), double(m_YScalingFactor));
  if (plat::Ioctl(fd, FBIOPUT_VSCREENINFO, &var) < 0) {
    DVR_ERROR("process frame buffer device error");
    return fail();
  }
  show = 1;
  if (plat::Ioctl(fd, FBIOPUT_SHOW_HIFB, &show) < 0) {
    DVR_ERROR("FBIOPUT_SHOW_HIFB failed!");
    return fail();
  }
  // The descriptor of an earlier call is closed only now that the new one is fully set up.
  if (m_FbFd >= 0) plat::Close(m_FbFd);
  m_FbFd = fd;
  return 0;
}

// With withVi set this blocks for about three seconds. The flag is set after the steps, so on a
// first start a SetPreviewMode call made from whileWaiting gets -1.
int MppModuleManager::StartPreview(int withVi, const std::function<void()>& whileWaiting) {
  PreviewStartSteps(withVi, whileWaiting);
  m_PreviewRunning = 1;
  return 0;
}

// Stopping a preview that does not run counts as success.
int MppModuleManager::StopPreview(int withVi) {
  if (!m_PreviewRunning) return 0;
  PreviewStopSteps(withVi);
  m_PreviewRunning = 0;
  return 0;
}

int MppModuleManager::SetPreviewMode(int layout) {
  if (!m_PreviewRunning) return -1;
  return PreviewLayoutSwitch(layout);
}

void MppModuleManager::PreviewStartSteps(int withVi, const std::function<void()>& whileWaiting) {
  if (withVi) {
    // The display's camera windows would show what they last got (a played
    // clip's last picture) as if it were live until the first new picture:
    // black until then.
    if (m_Vo) m_Vo->vo_stopAllChn(1, 10);
    m_ViChn->SetReceiverFd(m_AdFd);
    m_ViChn->InitViChn(2);
    // The watcher detects and sets up the cameras before the groups copy
    // their sizes.
    if (!whileWaiting) {
      plat::SleepS(3);
    } else {
      const int64_t until = plat::MonotonicMs() + 3000;
      // The last sleep is cut to what is left: 2950 ms into the wait it lasts 50 ms. The time is
      // read before the callback runs, so the callback's own duration comes on top of each sleep
      // and it should be short.
      for (int64_t now; (now = plat::MonotonicMs()) < until;) {
        whileWaiting();
        plat::SleepMs(std::min<int64_t>(100, until - now));
      }
    }
  }
  m_Preview->Start(m_ViChn);
  m_Preview->AttachOsdRegions();
}

// The reverse of the start: the preview stops before the input that feeds it. With withVi at 0 the
// input stays up, and a later start without it skips the wait.
void MppModuleManager::PreviewStopSteps(int withVi) {
  m_Preview->Stop();
  if (withVi) m_ViChn->DeinitViChn();
}

int MppModuleManager::PreviewLayoutSwitch(int layout) { return m_Preview->SetPreviewMode(layout); }
