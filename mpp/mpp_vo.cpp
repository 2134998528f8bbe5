/*
 * Brings up two display devices and lays windows out on their layers: device 0 carries a main and
 * a picture-in-picture layer, device 1 a single SD layer. A sync code selects the picture size
 * from a table, that size becomes the layer's image size, and the window rectangles are later
 * computed from it. The HD start also works out the picture-in-picture rectangle and keeps it in
 * members, so it has to run before channels are started. The write-back path then feeds a
 * processing group whose output goes to the SD channel, so it needs both devices up.
 */
#include "mpp/mpp_vo.h"

#include "common/log.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/mpi/mpi_vpss.h"

namespace {
// Windows per mode, and below it the cells per side of the grid they sit on; both tables are
// indexed by mode and must stay in step.
const int kWindows[] = {1, 4, 9, 16, 6, 8, 2, 25, 36, 0, 2};
const int kGrid[] = {1, 2, 3, 4, 3, 4, 2, 5, 6, 0, 2};
constexpr int kModes = 11;
constexpr int kHdLayer = 0, kSdLayer = 1, kPipLayer = 2;
constexpr int kWbcGroup = 64;

struct SyncSize {
  int code, w, h, rate;
};
// The codes have gaps (2, 3 and 16 are absent, for example), so the table is searched by code and
// not indexed.
const SyncSize kSyncs[] = {
    {0, 720, 576, 25},    {1, 720, 480, 30},    {4, 1920, 1080, 24},  {5, 1920, 1080, 25},  {6, 1920, 1080, 30},
    {7, 1280, 720, 50},   {8, 1280, 720, 60},   {9, 1920, 1080, 25},  {10, 1920, 1080, 30}, {11, 1920, 1080, 50},
    {12, 1920, 1080, 60}, {13, 720, 576, 50},   {14, 720, 480, 60},   {15, 640, 480, 60},   {17, 800, 600, 60},
    {18, 1024, 768, 60},  {20, 1280, 1024, 60}, {21, 1366, 768, 60},  {22, 1440, 900, 60},  {23, 1280, 800, 60},
    {24, 1680, 1050, 60}, {26, 1600, 1200, 60}, {27, 1920, 1200, 60}, {28, 2560, 1440, 30}, {29, 2560, 1440, 60},
    {32, 3840, 2160, 30}, {34, 3840, 2160, 60}, {35, 4096, 2160, 30}, {36, 800, 1280, 60},  {37, 720, 576, 25},
};
}  // namespace

// Each output pointer may be null when the caller does not need that value. An unknown code leaves
// the outputs untouched.
int vo_getWH(int sync, int* width, int* height, int* rate) {
  for (const auto& s : kSyncs) {
    if (s.code != sync) continue;
    if (width) *width = s.w;
    if (height) *height = s.h;
    if (rate) *rate = s.rate;
    return 0;
  }
  DVR_ERROR("vo enIntfSync not support!");
  return -1;
}

int vo_windowCount(int mode) { return mode >= 0 && mode < kModes ? kWindows[mode] : 0; }

int vo_getWndRect(int index, int mode, const SIZE_S* size, RECT_S* rect) {
  if (!size || !rect) return FY_ERR_VO_NULL_PTR;
  if (mode < 0 || mode >= kModes) return 0;
  int n = kWindows[mode], g = kGrid[mode];
  // This check also stops mode 9, which has 0 windows, before its grid size of 0 is used as a
  // divisor.
  if (index < 0 || index >= n) return 0;
  int W = int(size->u32Width), H = int(size->u32Height);
  // The cell width is rounded down to a multiple of 16 and about half of the spare width becomes
  // an even left margin. With W 1280 and g 3, 426 becomes 416, and the 32 spare pixels give x0 =
  // 16.
  int w = (W / g) & ~15;
  int x0 = ((W - g * w) / 4) * 2;
  // Two windows side by side, each over the full height.
  if (mode == 6) {
    int h = H & ~1;
    *rect = RECT_S{x0 + index * w, 0, uint32_t(w), uint32_t(h)};
    return 0;
  }
  int h = (H / g) & ~1;
  // The same two columns at half height, with the row centred: H 1080 gives h 540 and y0 270.
  if (mode == 10) {
    int y0 = ((H - h) / 4) * 2;
    *rect = RECT_S{x0 + (index % g) * w, y0 + (index / g) * h, uint32_t(w), uint32_t(h)};
    return 0;
  }
  int y0 = ((H - g * h) / 4) * 2;
  // Window 0 covers the grid except its last column and row; the others go down the right column,
  // then along the bottom. In mode 4 (g 3, n 6) window 0 is 2x2 cells, 1 and 2 stand on the right,
  // and 3 to 5 fill the bottom row because n - g is 3.
  if (mode == 4 || mode == 5) {
    if (index == 0)
      *rect = RECT_S{x0, y0, uint32_t((g - 1) * w), uint32_t((g - 1) * h)};
    else if (index < n - g)
      *rect = RECT_S{x0 + (g - 1) * w, y0 + (index - 1) * h, uint32_t(w), uint32_t(h)};
    else
      *rect = RECT_S{x0 + (index - (n - g)) * w, y0 + (g - 1) * h, uint32_t(w), uint32_t(h)};
    return 0;
  }
  *rect = RECT_S{x0 + (index % g) * w, y0 + (index / g) * h, uint32_t(w), uint32_t(h)};
  return 0;
}

int VoModule::vo_startDev(int hd, int sync) { return hd ? StartHd(sync) : StartSd(sync); }

int VoModule::StartHd(int sync) {
  DVR_INFO("start DHD0.");
  // Stored before the device calls, so HdIntfSync() gives the requested code even when the start
  // fails.
  m_IntfSync = sync;
  VO_PUB_ATTR_S pub{0, VO_INTF_HDMI | VO_INTF_VGA, VO_INTF_SYNC_E(sync)};
  int ret = FY_MPI_VO_SetPubAttr(0, &pub);
  if (ret == 0) ret = FY_MPI_VO_Enable(0);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("SAMPLE_COMM_VO_StartDev failed!");
    return ret;
  }
  int W = 0, H = 0, rate = 0;
  if (vo_getWH(sync, &W, &H, &rate) != 0) {
    DVR_ERROR("SAMPLE_COMM_VO_GetWH failed!");
    return -1;
  }
  // The main layer starts compressed with the construction flags.
  DVR_INFO("start compressed VHD0.");
  VO_VIDEO_LAYER_ATTR_S layer{{0, 0, uint32_t(W), uint32_t(H)}, {uint32_t(W), uint32_t(H)}, uint32_t(rate),
                              FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422, 0, 0};
  ret = FY_MPI_VO_SetVideoLayerAttr(kHdLayer, &layer);
  // Compression is applied between setting the layer's attributes and enabling it, so a change to
  // either flag takes effect at the next HD start.
  if (ret == 0 && !m_SingleLayer && m_CompressedLayer) {
    VO_COMPRESS_ATTR_S compress{1};
    ret = FY_MPI_VO_SetVideoLayerCompressAttr(kHdLayer, &compress);
  }
  if (ret == 0) ret = FY_MPI_VO_EnableVideoLayer(kHdLayer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("SAMPLE_COMM_VO_StartCompressedLayer failed!");
    return ret;
  }
  // Picture-in-picture: a third of the width and height, bottom right.
  int w = (W / 24) * 8, h = (H / 6) * 2;
  // For 1920x1080 the window is 640x360 and the margins are 1920/76 = 25 and 1080/36 = 30. That
  // gives x 1255, cleared to the even 1254, and y 690.
  int x = (W - w - W / 76) & ~1, y = (H - h - H / 36) & ~1;
  // StartPipChannel builds its channel rectangle from these members.
  m_PipWidth = w;
  m_PipHeight = h;
  m_PipX = x;
  m_PipY = y;
  VO_VIDEO_LAYER_ATTR_S pip{{x, y, uint32_t(w), uint32_t(h)}, {uint32_t(w), uint32_t(h)}, 0,
                            FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422, 0, 0};
  ret = FY_MPI_VO_SetVideoLayerAttr(kPipLayer, &pip);
  if (ret == 0) ret = FY_MPI_VO_EnableVideoLayer(kPipLayer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("SAMPLE_COMM_VO_StartLayer failed!");
    return ret;  // the main layer runs; the caller learns that the PiP does not
  }
  return 0;
}

int VoModule::StartSd(int ntsc) {
  // Any value other than 1 means PAL. The result is both the sync code and the table key: 0 gives
  // 720x576 at 25, 1 gives 720x480 at 30.
  int n = ntsc == 1 ? 1 : 0;
  DVR_INFO("start DSD0.");
  VO_PUB_ATTR_S pub{0, VO_INTF_CVBS, VO_INTF_SYNC_E(n)};
  int ret = FY_MPI_VO_SetPubAttr(1, &pub);
  if (ret == 0) ret = FY_MPI_VO_Enable(1);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("SAMPLE_COMM_VO_StartDev failed!");
    return ret;
  }
  int W = 0, H = 0, rate = 0;
  if (vo_getWH(n, &W, &H, &rate) != 0) {
    DVR_ERROR("SAMPLE_COMM_VO_GetWH failed!");
    return -1;
  }
  DVR_INFO("start VSD0.");
  VO_VIDEO_LAYER_ATTR_S layer{{0, 0, uint32_t(W), uint32_t(H)}, {uint32_t(W), uint32_t(H)}, uint32_t(rate),
                              FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420, 0, 0};
  ret = FY_MPI_VO_SetVideoLayerAttr(kSdLayer, &layer);
  if (ret == 0) ret = FY_MPI_VO_EnableVideoLayer(kSdLayer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("SAMPLE_COMM_VO_StartLayer failed!");
    return ret;
  }
  return 0;
}

// Sizes the windows from the layer's current image size, so the layer's attributes must already be
// set. The first failing window ends the loop, and windows enabled before it stay enabled.
int VoModule::StartChannels(int layer, int n, int mode, int chn) {
  VO_VIDEO_LAYER_ATTR_S la{};
  int ret = FY_MPI_VO_GetVideoLayerAttr(layer, &la);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  // From here on each way out has to close the batch with SetAttrEnd.
  ret = FY_MPI_VO_SetAttrBegin(layer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    RECT_S rect{};
    // With a single window the caller picks which channel fills the layer; in the other modes
    // window i is channel i.
    VO_CHN c = mode == 0 ? chn : i;
    ret = vo_getWndRect(i, mode, &la.stImageSize, &rect);
    if (ret == 0) {
      VO_CHN_ATTR_S attr{0, rect, 0};
      ret = FY_MPI_VO_SetChnAttr(layer, c, &attr);
      if (ret != 0) DVR_ERROR("%s(%d):failed with %#x!", "vo_startChn", __LINE__, ret);
    }
    if (ret == 0) ret = FY_MPI_VO_SetChnFrameRate(layer, c, 60);
    if (ret == 0) ret = FY_MPI_VO_EnableChn(layer, c);
    if (ret != 0) {
      DVR_ERROR("failed with %#x!\n", ret);
      FY_MPI_VO_SetAttrEnd(layer);  // never leave the batch open
      return -1;
    }
  }
  ret = FY_MPI_VO_SetAttrEnd(layer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  return 0;
}

int VoModule::StartPipChannel() {
  VO_VIDEO_LAYER_ATTR_S la{};
  int ret = FY_MPI_VO_GetVideoLayerAttr(kPipLayer, &la);
  if (ret == 0) ret = FY_MPI_VO_SetAttrBegin(kPipLayer);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  VO_CHN_ATTR_S attr{0, {m_PipX, m_PipY, uint32_t(m_PipWidth), uint32_t(m_PipHeight)}, 0};
  ret = FY_MPI_VO_SetChnAttr(kPipLayer, 0, &attr);
  if (ret == 0) ret = FY_MPI_VO_SetChnFrameRate(kPipLayer, 0, 60);
  if (ret == 0) ret = FY_MPI_VO_EnableChn(kPipLayer, 0);
  // The batch is closed whether or not the steps above worked, and an earlier error takes
  // precedence over the one from closing.
  int end = FY_MPI_VO_SetAttrEnd(kPipLayer);
  if (ret == 0) ret = end;
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  return 0;
}

int VoModule::vo_startChn(int layer, int mode, int chn) {
  // Mode 9 is inside the table but has no windows, so it is refused together with the modes
  // outside it.
  if (mode < 0 || mode > 10 || mode == 9) {
    DVR_ERROR("failed with %#x!\n", 0);
    return -1;
  }
  if (StartChannels(layer, kWindows[mode], mode, chn) != 0) return -1;
  // The picture-in-picture channel is restarted with every layout; the
  // preview decides whether it shows.
  return StartPipChannel();
}

// The chn argument counts for the HD layer only; the SD layer is started with channel 0.
int VoModule::vo_startAllChn(int hd, int mode, int chn) {
  DVR_INFO(hd ? "start VHD0 channels." : "start VSD0 channels.");
  int ret = vo_startChn(hd ? kHdLayer : kSdLayer, mode, hd ? chn : 0);
  if (ret != 0) DVR_ERROR("SAMPLE_COMM_VO_StartChn failed!");
  return ret;
}

// A mode without windows gives a count of 0, so nothing is disabled and the result is 0. The
// picture-in-picture channel is not touched.
int VoModule::vo_stopAllChn(int hd, int mode) {
  DVR_INFO(hd ? "stop VHD0 channels." : "stop VSD0 channels.");
  int layer = hd ? kHdLayer : kSdLayer;
  for (int i = 0; i < vo_windowCount(mode); ++i) {
    int ret = FY_MPI_VO_DisableChn(layer, i);
    if (ret != 0) {
      DVR_ERROR("failed with %#x!\n", ret);
      DVR_ERROR("SAMPLE_COMM_VO_StopChn failed!");
      return -1;
    }
  }
  return 0;
}

// Starts the SD channel first, then write-back at the SD picture size, then the processing group,
// and binds them last, when both ends of each link exist. A failure returns at once and leaves the
// earlier steps in place.
int VoModule::vo_wbcVpuStart(int ntsc) {
  int n = ntsc == 1 ? 1 : 0;
  int ret = vo_startAllChn(0, 0, 0);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  VO_WBC_SOURCE_S source{0, 0};
  ret = FY_MPI_VO_SetWbcSource(0, &source);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  int W = 0, H = 0, rate = 0;
  if (vo_getWH(n, &W, &H, &rate) != 0) {
    DVR_ERROR("vo_getWH ");
    return -1;
  }
  ret = FY_MPI_VO_SetWbcDepth(0, 6);
  VO_WBC_ATTR_S attr{{uint32_t(W), uint32_t(H)}, FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420, 25};
  if (ret == 0) ret = FY_MPI_VO_SetWbcAttr(0, &attr);
  if (ret == 0) ret = FY_MPI_VO_EnableWbc(0);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    return -1;
  }
  VPSS_GRP_ATTR_S grp{};
  grp.u32MaxW = 1920;
  grp.u32MaxH = 2048;
  grp.enPixFmt = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  grp.enDieMode = 1;
  ret = FY_MPI_VPSS_CreateGrp(kWbcGroup, &grp);
  // The loop condition ends it at the first failure, so ret still holds that code for the check
  // below.
  for (int c = 0; ret == 0 && c <= 4; ++c) ret = FY_MPI_VPSS_EnableChn(kWbcGroup, c);
  if (ret == 0) ret = FY_MPI_VPSS_StartGrp(kWbcGroup);
  if (ret != 0) {
    DVR_ERROR("failed with %#x!\n", ret);
    DVR_ERROR("vo_wbcVpuStart");
    return -1;
  }
  // Two links: write-back into the group's input, and the group's channel 1 to channel 0 of the SD
  // device. vo_wbcVpuStop must name the same four ends to undo them.
  MPP_CHN_S wbc{FY_ID_VO, 0, 0}, in{FY_ID_VPSS, kWbcGroup, 0}, out{FY_ID_VPSS, kWbcGroup, 1}, sd{FY_ID_VO, 1, 0};
  ret = FY_MPI_SYS_Bind(&wbc, &in);
  if (ret == 0) ret = FY_MPI_SYS_Bind(&out, &sd);
  if (ret != 0) {
    DVR_ERROR("FY_MPI_SYS_Bind failed!");
    return -1;
  }
  return 0;
}

// Unbinds first so that no link refers to a stage being taken down, and destroys the group only
// after it is stopped and its channels are disabled. Results are ignored, so the remaining steps
// run even if one fails.
void VoModule::vo_wbcVpuStop() {
  MPP_CHN_S wbc{FY_ID_VO, 0, 0}, in{FY_ID_VPSS, kWbcGroup, 0}, out{FY_ID_VPSS, kWbcGroup, 1}, sd{FY_ID_VO, 1, 0};
  FY_MPI_SYS_UnBind(&wbc, &in);
  FY_MPI_SYS_UnBind(&out, &sd);
  FY_MPI_VO_DisableWbc(0);
  FY_MPI_VPSS_StopGrp(kWbcGroup);
  for (int c = 0; c <= 4; ++c) FY_MPI_VPSS_DisableChn(kWbcGroup, c);
  FY_MPI_VPSS_DestroyGrp(kWbcGroup);
}

int VoModule::vo_disableLayer(int layer) {
  int ret = FY_MPI_VO_DisableVideoLayer(layer);
  if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
  return ret;
}

int VoModule::vo_disableDev(int dev) {
  int ret = FY_MPI_VO_Disable(dev);
  if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
  return ret;
}

// The write-back path goes first because it ties the two devices together; after that, each device
// is disabled only once its layers are.
void VoModule::vo_teardown() {
  vo_wbcVpuStop();
  vo_disableLayer(kPipLayer);
  vo_disableLayer(kHdLayer);
  vo_disableDev(0);
  vo_disableLayer(kSdLayer);
  vo_disableDev(1);
}
