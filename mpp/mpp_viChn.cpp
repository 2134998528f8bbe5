/*
 * Follows the picture format that the receiver chip reports for each camera and sets the capture
 * channels to match. InitViChn() sets up the two capture devices and starts a watcher thread,
 * which polls for signal loss and mode. A new mode is looked up as a size class and frame rate,
 * and the channel is disabled, given new attributes and enabled again before listeners are told.
 * The output size is shared with other threads under m_AttrMutex; the mode and the run flag are
 * atomics. StopWatcher() ends the thread and must run before the object goes away.
 */
#include "mpp/mpp_viChn.h"

#include <cstring>

#include "common/log.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_comm.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/mpi/mpi_vb.h"
#include "platform/mpi/mpi_vi.h"

namespace {

constexpr unsigned long TP2802_GET_VIDEO_LOSS = 0xC0037605;
constexpr unsigned long TP2802_GET_MODE = 0xC0047604;

// Links a receiver mode to a row index in kClasses and a frame rate.
struct ModeEntry {
  int mode;
  int sizeClass;
  int frameRate;
};
// Bit 0x40 matters here although ModeName() drops it: 0x02 and 0x42 are both 1080P30 by name, yet
// they map to class 0 (1920 wide) and class 1 (960 wide).
const ModeEntry kModes[] = {
    {0x02, 0, 30}, {0x03, 0, 25}, {0x42, 1, 30}, {0x43, 1, 25}, {0x04, 2, 30}, {0x05, 2, 25}, {0x0C, 2, 30},
    {0x0D, 2, 25}, {0x08, 3, 25}, {0x09, 3, 30}, {0x20, 4, 18}, {0x23, 4, 20}, {0x66, 5, 30}, {0x67, 5, 25},
    {0x26, 6, 30}, {0x27, 6, 25}, {0x22, 7, 15}, {0x24, 7, 12}, {0x2C, 7, 30}, {0x2D, 7, 25}, {0x21, 8, 12},
    {0x2E, 8, 20}, {0x61, 9, 12}, {0x6E, 9, 20}, {0x6F, 10, 15}, {0x70, 10, 12},
};

// Capture and destination sizes of each size class. For classes 2 and 3 the
// capture width doubles on a two-way multiplexed input; class 3's height
// depends on the frame rate (0 here).
struct SizeClass {
  // Left edge of the captured part. In class 4 it skips 128 columns: 128 + 1920 = 2048, the source
  // width. Class 8 does the same with 32 + 2560 = 2592.
  int capX;
  int capW, capWDouble, capH;
  int dstW, dstH;
  int srcW, srcH;
  // Reported through GetOutAttr(), not passed to the kit.
  int outW, outH;
  // Used for the log line only.
  int logW, logH;
};
// The row position is the size class, so rows can't be reordered without changing kModes and
// kPalNtscClass.
const SizeClass kClasses[] = {
    {0, 1920, 1920, 1080, 1920, 1080, 1920, 1080, 1920, 1080, 1920, 1080},
    {0, 960, 960, 1080, 960, 1080, 1920, 1080, 1920, 1080, 960, 1080},
    {0, 1280, 2560, 720, 1280, 720, 1280, 720, 1280, 720, 1280, 720},
    {0, 1920, 3840, 0, 960, 0, 1920, 0, 960, 0, 1920, 0},
    {128, 1920, 1920, 2536, 1920, 2536, 2048, 2536, 1920, 1080, 2048, 2536},
    {0, 1280, 1280, 1440, 1280, 1440, 1280, 1440, 1920, 1080, 1280, 1440},
    {0, 2560, 2560, 1440, 1280, 1440, 2560, 1440, 1920, 1080, 2560, 1440},
    {0, 1344, 1344, 1520, 1344, 1520, 2688, 1520, 1920, 1080, 2688, 1520},
    {32, 2560, 2560, 1944, 1280, 1944, 2592, 1944, 1920, 1440, 2592, 1944},
    {16, 1280, 1280, 1944, 1280, 1944, 1296, 1944, 1920, 1440, 1296, 1944},
    {0, 1920, 1920, 2044, 960, 2044, 1920, 2044, 1920, 1080, 1920, 2044},
};
constexpr int kClassCount = int(sizeof kClasses / sizeof kClasses[0]);
constexpr int kPalNtscClass = 3;

// Exchanged with the driver byte for byte, so the order and size of the fields are fixed. The
// caller fills in chip and chn, the driver answers in lost.
struct LossReq {
  unsigned char chip, chn, lost;
};
struct ModeReq {
  unsigned char chip, chn, mode, std;
};

}  // namespace

// A caller's array needs one entry per camera and must outlive this object, because the watcher
// writes to it.
VIChanel::VIChanel(std::atomic<int>* videoFormat) : m_VideoFormat(videoFormat ? videoFormat : m_OwnFormat) {}

// Destroying a std::thread that is still joinable would end the program, so the watcher is joined
// first.
VIChanel::~VIChanel() { StopWatcher(); }

// Bit 0x40 is masked out, so 0x43 gives the same name as 0x03. The watcher logs that bit
// separately as N or F.
const char* VIChanel::ModeName(int mode) {
  switch (mode & ~0x40) {
    case 0: return "TP2802_720P60";
    case 1: return "TP2802_720P50";
    case 0x02: return "TP2802_1080P30";
    case 0x03: return "TP2802_1080P25";
    case 0x04: return "TP2802_720P30";
    case 0x05: return "TP2802_720P25";
    case 6: return "TP2802_SD";
    case 7: return "INVALID_FORMAT";
    case 0x08: return "TP2802_PAL";
    case 0x09: return "TP2802_NTSC";
    case 0x0C: return "TP2802_720P30V2";
    case 0x0D: return "TP2802_720P25V2";
    case 0x20: return "TP2802_3M18";
    case 0x21: return "TP2802_5M12";
    case 0x22: return "TP2802_4M15";
    case 0x23: return "TP2802_3M20";
    case 0x24: return "TP2802_4M12";
    case 37: return "TP2802_6M10";
    case 0x26: return "TP2802_QHD30";
    case 0x27: return "TP2802_QHD25";
    case 40: return "TP2802_QHD15";
    case 41: return "TP2802_QXGA18";
    case 42: return "TP2802_QXGA30";
    case 43: return "TP2802_QXGA25";
    case 0x2C: return "TP2802_4M30";
    case 0x2D: return "TP2802_4M25";
    case 0x2E: return "TP2802_5M20";
    case 0x2F: return "TP2802_8M15";
    case 0x30: return "TP2802_8M12";
    default: return "UNKNOWN";
  }
}

const char* VIChanel::StdName(int standard) {
  switch (standard) {
    case 0: return "STD_TVI";
    case 1: return "STD_HDA";
    case 2: return "STD_HDC";
    case 3: return "STD_HDA_DEFAULT";
    case 4: return "STD_HDC_DEFAULT";
    default: return "UNKNOWN";
  }
}

// Either output may be null. For an unknown mode both stay untouched.
bool VIChanel::LookupMode(int mode, int* sizeClass, int* frameRate) {
  for (const auto& m : kModes) {
    if (m.mode != mode) continue;
    if (sizeClass) *sizeClass = m.sizeClass;
    if (frameRate) *frameRate = m.frameRate;
    return true;
  }
  return false;
}

// Returns a copy made under the lock, so width, height and rate come from the same format change.
// A bad channel gives a default OutAttr.
VIChanel::OutAttr VIChanel::GetOutAttr(int ch) const {
  std::lock_guard<std::mutex> lock(m_AttrMutex);
  if (ch < 0 || ch >= kCameras) return OutAttr{};
  return m_OutAttr[ch];
}

int VIChanel::VideoFormat(int ch) const { return ch >= 0 && ch < kCameras ? m_VideoFormat[ch].load() : -1; }

void VIChanel::SetVideoFormat(int ch, int mode) {
  if (ch >= 0 && ch < kCameras) m_VideoFormat[ch].store(mode);
}

int VIChanel::InitViChn(int channels) {
  Mpp_COMM_Get_Mod_Param("tp2830", "output", 3, &m_ReceiverOutputMode);
  m_ReceiverOutputMode = 2;
  DVR_INFO("[VI]: set to 2MUX");
  // Selects capWDouble in SetViChnAttr(): class 2 then captures 2560 columns instead of 1280, and
  // class 3 captures 3840 instead of 1920.
  m_DoubleWidth = 1;
  Mpp_COMM_Get_Mod_Param("viu", "vi_vb_source", 0, &m_VbSource);
  DVR_INFO("[VI]: vb source = %s\n", m_VbSource == 2 ? "UserVB" : "CommonVB");
  // Clamped because the count bounds the indexes into the per-camera arrays.
  m_ChnCount = channels < 0 ? 0 : (channels > kCameras ? kCameras : channels);

  int fd = ReceiverFd();
  if (fd == -1) DVR_INFO("open AD device [%s] failed, ret:%d", "/dev/tp2830", fd);

  FY_MPI_VI_DisableDev(0);
  FY_MPI_VI_DisableDev(1);
  int ret = 0;
  for (int dev = 0; dev < 2; ++dev) {
    VI_DEV_ATTR_S attr;
    std::memset(&attr, 0, sizeof attr);
    attr.enWorkMode = 1;
    attr.enScanMode = 2;
    ret = FY_MPI_VI_SetDevAttr(dev, &attr);
    if (ret != 0) {
      DVR_ERROR("mpp_ViSetDevAttr Failed!");
      ret = -1;
      continue;
    }
    ret = FY_MPI_VI_EnableDev(dev);
    if (ret != 0) DVR_ERROR("FY_MPI_VI_EnableDev(%d) with %#x!", dev, ret);
  }

  // Both channels go to device 1 and differ only in the way: channel 2 takes way 0 and channel 3
  // way 1. ViDev carries over to the second bind.
  VI_CHN_BIND_ATTR_S bind;
  FY_MPI_VI_UnBindChn(2);
  bind.ViDev = 1;
  bind.ViWay = 0;
  FY_MPI_VI_BindChn(2, &bind);
  FY_MPI_VI_UnBindChn(3);
  bind.ViWay = 1;
  FY_MPI_VI_BindChn(3, &bind);

  // Without the receiver there is no mode to read, so the devices stay configured but no watcher
  // starts.
  if (fd < 0) return ret;

  StopWatcher();  // a watcher from an earlier start has ended; join it
  // Must be set before the thread starts, as its loop ends at once when the flag is 0.
  m_Running.store(1);
  m_Thread = std::thread(mpp_ViThreadFun, this);
  return ret;
}

// May be called repeatedly or with no thread running. It must not run on the watcher thread, which
// can't join itself.
void VIChanel::StopWatcher() {
  m_Running.store(0);
  if (m_Thread.joinable()) m_Thread.join();
}

// Both devices are disabled even if the first fails; the error of device 0 takes precedence over
// that of device 1.
int VIChanel::DeinitViChn() {
  int ret = FY_MPI_VI_DisableDev(0);
  int ret1 = FY_MPI_VI_DisableDev(1);
  if (ret == 0) ret = ret1;
  StopWatcher();
  return ret;
}

int VIChanel::EnableViChn(int ch) {
  int ret = FY_MPI_VI_EnableChn(ch);
  if (ret != 0) DVR_ERROR("FY_MPI_VI_EnableChn(%d) with %#x!", ch, ret);
  return ret;
}

int VIChanel::DisableViChn(int ch) {
  int ret = FY_MPI_VI_DisableChn(ch);
  if (ret != 0) DVR_ERROR("FY_MPI_VI_DisableChn(%d) with %#x!", ch, ret);
  // With user pools the channel lets go of its buffers before they are destroyed. A slot of -1
  // means no pool, so a second call destroys nothing twice.
  if (m_VbSource == 2) {
    FY_MPI_VI_DetachVbPool(ch);
    // A new format brings new pools: the old ones would pile up.
    if (ch >= 0 && ch < kCameras) {
      for (int& pool : m_PoolIds[ch]) {
        if (pool >= 0) FY_MPI_VB_DestroyPool(VB_POOL(pool));
        pool = -1;
      }
    }
  }
  return ret;
}

// Expects a disabled channel; the callers here disable it before and enable it after. Class 3 at
// 25 frames with double width captures 3840 x 576, scales to 960 x 576 and reports 960 x 576 as
// output.
int VIChanel::SetViChnAttr(int ch, int sizeClass, int frameRate) {
  if (sizeClass < 0 || sizeClass >= kClassCount || ch < 0 || ch >= kCameras) return -1;
  const SizeClass& k = kClasses[sizeClass];
  // A rate of 25 selects 576 lines, any other rate 480. Only rows with a zero height use this
  // value.
  int sdH = frameRate == 25 ? 576 : 480;
  auto h = [&](int v) { return v ? v : sdH; };

  VI_CHN_ATTR_S attr;
  std::memset(&attr, 0, sizeof attr);
  attr.stCapRect.s32X = k.capX;
  attr.stCapRect.s32Y = 0;
  attr.stCapRect.u32Width = FY_U32(m_DoubleWidth ? k.capWDouble : k.capW);
  attr.stCapRect.u32Height = FY_U32(h(k.capH));
  attr.stDestSize.u32Width = FY_U32(k.dstW);
  attr.stDestSize.u32Height = FY_U32(h(k.dstH));
  attr.enCapSel = 2;
  attr.enScanMode = sizeClass == kPalNtscClass ? 0 : 1;
  attr.enPixFormat = FY_U32(m_PixelFormat);
  attr.s32SrcFrameRate = frameRate;
  attr.s32DstFrameRate = frameRate;
  attr.stSrcSize.u32Width = FY_U32(k.srcW);
  attr.stSrcSize.u32Height = FY_U32(h(k.srcH));

  // Field skipping is for the interlaced SD input only; an HD format that
  // follows must not inherit it.
  FY_MPI_VI_SetSkipMode(ch, sizeClass == kPalNtscClass ? 1 : 0);
  // A single copy of the settings serves both flags, so mirror and flip come from the same state.
  SystemConfigData cfg = (m_Config ? m_Config : CSystemConfig::GetInstance())->Copy();
  attr.bMirror = cfg.m_Mirror[ch] ? 1 : 0;
  attr.bFlip = cfg.m_Flip[ch] ? 1 : 0;
  // The mirror setting is ignored for SD input, while flip still applies.
  if (sizeClass == kPalNtscClass) attr.bMirror = 0;

  DVR_INFO("u32Width = %d  ===========================  u32Height = %d, \r\n", k.logW, h(k.logH));
  {
    std::lock_guard<std::mutex> lock(m_AttrMutex);
    m_OutAttr[ch].width = k.outW;
    m_OutAttr[ch].height = h(k.outH);
    m_OutAttr[ch].frameRate = frameRate;
  }

  FY_MPI_VI_SetChnVBCnt(ch, 2);
  if (m_VbSource != 2) {
    int ret = FY_MPI_VI_SetChnAttr(ch, &attr);
    if (ret != 0) DVR_ERROR("FY_MPI_VI_SetChnAttr(%d) with %#x!", ch, ret);
    return ret;
  }

  // The first pool fits the full destination size. It exists before the attributes are set and is
  // destroyed again if the kit refuses them, as no slot holds its number yet.
  int pool = Mpp_COMM_CreateViChnPool(ch, 3, int(attr.stDestSize.u32Width), int(attr.stDestSize.u32Height),
                                      int(attr.enPixFormat), 128);
  int ret = FY_MPI_VI_SetChnAttr(ch, &attr);
  if (ret != 0) {
    DVR_ERROR("FY_MPI_VI_SetChnAttr(%d) with %#x!", ch, ret);
    if (pool >= 0) FY_MPI_VB_DestroyPool(VB_POOL(pool));
    return ret;
  }
  if (pool >= 0) {
    FY_MPI_VI_AttachVbPool(ch, FY_U32(pool));
    m_PoolIds[ch][0] = pool;
  }
  // Only sizes the second pool, for instance 960 x 540 beside 1920 x 1080. These halved attributes
  // are never set on the channel.
  VI_CHN_ATTR_S half = attr;
  half.stDestSize.u32Width /= 2;
  half.stDestSize.u32Height /= 2;
  int pool2 = Mpp_COMM_CreateViChnPool(ch, 3, int(half.stDestSize.u32Width), int(half.stDestSize.u32Height),
                                       int(half.enPixFormat), 128);
  if (pool2 >= 0) {
    FY_MPI_VI_AttachVbPool(ch, FY_U32(pool2));
    m_PoolIds[ch][1] = pool2;
  }
  return 0;
}

// Puts every channel in use on size class 2 at 25 frames. A failure doesn't stop the loop; the
// last error is returned.
int VIChanel::ResetAllViChnTo720P25() {
  int ret = 0;
  for (int ch = 0; ch < m_ChnCount; ++ch) {
    DisableViChn(ch);
    int r = SetViChnAttr(ch, 2, 25);
    if (r != 0) ret = r;
    EnableViChn(ch);
  }
  return ret;
}

// Sleeps in slices of at most 50 ms so that StopWatcher() needn't wait out a full second: 120 ms
// becomes about 50, 50 and 20. The fixed monotonic deadline keeps slices that run long from adding
// up.
void VIChanel::WatcherSleepMs(int ms) {
  const int64_t sliceNs = 50LL * 1000000;
  int64_t deadline = plat::MonotonicNs() + int64_t(ms) * 1000000;
  while (m_Running.load()) {
    int64_t left = deadline - plat::MonotonicNs();
    if (left <= 0) break;
    plat::SleepNs(left < sliceNs ? left : sliceNs);
  }
}

void mpp_ViThreadFun(VIChanel* self) {
  // Falls by one per pass. Loss and OK messages start in the seventh pass, when it is 1, and
  // MSG_VIDEO_READY follows at the end of that pass.
  int settle = 7;
  // 1 after an OK message. A camera without signal from the start goes from 0 to -1 with one loss
  // message; after an OK, loss is sent in two passes, 1 to 0 to -1, and then no more.
  int report[VIChanel::kCameras] = {0, 0};
  // A signature is never negative, so the first supported mode always counts as new.
  int accepted[VIChanel::kCameras] = {-1, -1};

  while (self->m_Running.load()) {
    for (int c = 0; c < self->m_ChnCount && self->m_Running.load(); ++c) {
      int fd = self->ReceiverFd();
      // Four inputs per chip: camera 1 is chip 0, input 1. The loss flag starts at 1, so an answer
      // that leaves it unchanged counts as no signal.
      LossReq loss{static_cast<unsigned char>(c / 4), static_cast<unsigned char>(c % 4), 1};
      int ret = plat::Ioctl(fd, TP2802_GET_VIDEO_LOSS, &loss);
      if (ret < 0) {
        // A passing failure must not blind the live view and the recorder
        // until the next start: report it and ask again next pass.
        DVR_ERROR("%s: ioctl TP2802_GET_VIDEO_LOSS failed! ret = 0x%x\n", "mpp_ViThreadFun", ret);
      } else if (loss.lost) {
        if (settle <= 1 && report[c] >= 0) {
          --report[c];
          self->Notify(MSG_TYPE(MSG_VIDEO_LOSS_CH1 + c), nullptr);
        }
      } else {
        ModeReq req{static_cast<unsigned char>(c / 4), static_cast<unsigned char>(c % 4), 0, 0};
        ret = plat::Ioctl(fd, TP2802_GET_MODE, &req);
        if (ret < 0) {
          DVR_ERROR("%s: ioctl TP2802_GET_VIDEO_LOSS failed! ret = 0x%x\n", "mpp_ViThreadFun", ret);
        } else {
          self->SetVideoFormat(c, req.mode);
          if (settle <= 1 && report[c] <= 0) {
            report[c] = 1;
            self->Notify(MSG_TYPE(MSG_VIDEO_OK_CH1 + c), nullptr);
          }
          // Mode and standard together, so mode 0x03 with standard 1 gives 0x10003 and a change of
          // standard alone also sets up the channel again. Loss doesn't clear the accepted value:
          // a signal that returns in the same format needs no new setup.
          int signature = int(req.mode) | (int(req.std) << 16);
          if (signature != accepted[c]) {
            DVR_INFO("Detect CHN[%d] = %s:%c(0x%x), mod = %s(0x%x)", c, VIChanel::ModeName(req.mode),
                     (req.mode & 0x40) ? 'N' : 'F', req.mode, VIChanel::StdName(req.std), req.std);
            int sizeClass = 0, rate = 0;
            // An unsupported mode isn't recorded as accepted, so it is looked up and logged again
            // each pass while the channel keeps its earlier setup.
            if (!VIChanel::LookupMode(req.mode, &sizeClass, &rate)) {
              DVR_INFO("%s: unsupport format: std = 0x%x, mode = 0x%x", "mpp_ViThreadFun", req.std, req.mode);
            } else {
              accepted[c] = signature;
              // Disabling comes first because it also gives back the old format's pools. Listeners
              // hear of the change only after the channel is enabled again.
              self->DisableViChn(c);
              self->SetViChnAttr(c, sizeClass, rate);
              self->EnableViChn(c);
              self->Notify(MSG_VIDEO_FORMAT_CHANGED, nullptr);
            }
          }
        }
      }
      self->WatcherSleepMs(10);
    }
    self->WatcherSleepMs(1000);
    // Keeps a stop during the long sleep from still announcing readiness.
    if (!self->m_Running.load()) break;
    // Once the count reaches 0 it stays there, so the message is sent once per watcher run.
    if (settle != 0 && --settle == 0) self->Notify(MSG_VIDEO_READY, nullptr);
  }
  DVR_INFO("exit the %s", "mpp_ViThreadFun");
}
