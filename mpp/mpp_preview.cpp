/*
 * Wires two cameras to their consumers. Each input feeds an even group (0 or 2), whose channel 2
 * feeds the odd group after it, channel 3 the display and channel 1 the picture-in-picture window.
 * Start computes the scaling factors, creates the groups with their OSD regions, binds them and
 * then brings up the display. The regions appear in the picture only after a separate
 * AttachOsdRegions call. Flags for groups and binds record what exists, and Stop uses them to undo
 * a partial start.
 */
#include "mpp/mpp_preview.h"

#include <cstring>

#include "common/log.h"
#include "config/SystemConfig.h"
#include "mpp/mpp_common.h"
#include "mpp/mpp_viChn.h"
#include "platform/mpi/mpi_region.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/mpi/mpi_vpss.h"

namespace {
// OSD slots in 800x600 interface coordinates.
struct OsdSlot {
  // Size comes before position here, the other way round from PreviewModule::Rect.
  int w, h, x, y;
};
const OsdSlot kOsdSlots[PreviewModule::kSlots] = {
    {184, 32, 32, 20},    // time stamp
    {80, 32, 720, 558},   // channel name
    {320, 32, 168, 24},   // plate number
};

// Rounds an odd value up to the next even one: 57 becomes 58, and 76 stays.
int Even(int v) { return (v + 1) & ~1; }

using mpp::Chn;

// A region handle the kit may be given: the unset ones are -1.
bool ValidHandle(int h) { return static_cast<unsigned>(h) < RGN_HANDLE_MAX; }

constexpr int kPipLayer = 2;
constexpr int kHdLayer = 0;
}  // namespace

PreviewModule::PreviewModule() {
  std::memset(&m_GrpAttr, 0, sizeof m_GrpAttr);
  for (auto& g : m_OsdHandle)
    for (auto& c : g)
      for (int& h : c) h = -1;
  // Used until a Start with an input object replaces size and frame rate; a Start without one only
  // recomputes the factors.
  for (auto& a : m_ViChnAttr) a = ViChnAttr{25, 1920, 1080, 1.0f, 1.0f};
}

// Scales, cuts off the fraction and then rounds up to even. For 1920x1080 the factors are 2.4 and
// 1.8, so the time stamp lands at 76,36 with size 442x58: 184 * 2.4 = 441.6 becomes 441, then 442.
// An unknown slot gives an empty rectangle.
PreviewModule::Rect PreviewModule::OsdRect(int slot, float xf, float yf) {
  if (slot < 0 || slot >= kSlots) return Rect{0, 0, 0, 0};
  const OsdSlot& s = kOsdSlots[slot];
  return Rect{Even(int(float(s.x) * xf)), Even(int(float(s.y) * yf)), Even(int(float(s.w) * xf)),
              Even(int(float(s.h) * yf))};
}

int PreviewModule::OsdHandle(int grp, int chn, int slot) const {
  if (grp < 0 || grp >= kGroups || chn < 0 || chn >= kChns || slot < 0 || slot >= kSlots) return -1;
  return m_OsdHandle[grp][chn][slot];
}

PreviewModule::ViChnAttr PreviewModule::GetViChnAttr(int camera) const {
  // Only the lowest bit counts, so any number stays inside the two entries.
  return m_ViChnAttr[camera & 1];
}

// Rebuilt on every Start, which is when a changed noise reduction setting reaches the groups.
void PreviewModule::ResetGrpAttr() {
  std::memset(&m_GrpAttr, 0, sizeof m_GrpAttr);
  m_GrpAttr.u32MaxW = 2592;
  m_GrpAttr.u32MaxH = 2048;
  m_GrpAttr.enPixFmt = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  m_GrpAttr.bNrEn = CfgGet((m_Config ? m_Config : CSystemConfig::GetInstance())->m_Data.m_NoiseReduction) ? 1 : 0;
  m_GrpAttr.enDieMode = 1;
  m_GrpAttr.bDrEn = 1;
  m_GrpAttr.bSharpenEn = 1;
  m_GrpAttr.bHsharpenEn = 1;
  m_GrpAttr.bFrameRateEn = 1;
}

int PreviewModule::Start(VIChanel* vi) {
  m_ViChn = vi;
  ResetGrpAttr();
  for (int ch = 0; ch < 2; ++ch) {
    if (vi) {
      VIChanel::OutAttr out = vi->GetOutAttr(ch);  // one consistent snapshot
      m_ViChnAttr[ch].fps = out.frameRate;
      m_ViChnAttr[ch].width = out.width;
      m_ViChnAttr[ch].height = out.height;
    }
    // Must be done before the groups are created, because vpu_createOsdRegion sizes the regions
    // with these factors. 1920 / 800 gives 2.4 and 1080 / 600 gives 1.8.
    m_ViChnAttr[ch].XScalingFactor = float(m_ViChnAttr[ch].width) / 800.0f;
    m_ViChnAttr[ch].YScalingFactor = float(m_ViChnAttr[ch].height) / 600.0f;
    DVR_INFO("m_ViChnAttr[ch].fps  === %d\r\n", m_ViChnAttr[ch].fps);
    DVR_INFO("m_ViChnAttr[ch].XScalingFactor = %f\r\n", double(m_ViChnAttr[ch].XScalingFactor));
    DVR_INFO("m_ViChnAttr[ch].YScalingFactor = %f\r\n", double(m_ViChnAttr[ch].YScalingFactor));
  }

  int ret = sample_vpu_start(0, m_GrpCount, m_GrpAttr);
  if (ret != 0) {
    DVR_ERROR("sample_vpu_start ERR!");
    Stop();  // nothing half-built may stay behind
    return ret;
  }
  ret = SAMPLE_COMM_VI_BindVpss_MixCap(m_GrpCount);
  if (ret != 0) {
    DVR_ERROR("SAMPLE_COMM_VI_BindVpss_MixCap ERR!");
    Stop();
    return ret;
  }
  // Without the display the groups still serve the recorder and the photos;
  // the stop undoes them.
  ret = mpp_previewStart(6);
  if (ret != 0) DVR_ERROR("mpp_previewStart ERR!");
  // A nonzero code from here therefore does not mean the graph is gone; Stop is still needed.
  return ret;
}

int PreviewModule::sample_vpu_start(int first, int count, const VPSS_GRP_ATTR_S& attr) {
  for (int g = first; g < first + count; ++g) {
    // Groups 0 and 1 belong to camera 0, groups 2 and 3 to camera 1.
    int cam = (g / 2) & 1;
    int ret = FY_MPI_VPSS_CreateGrp(g, &attr);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_VPSS_CreateGrp grp id:%d ERR!", g);
      return ret;
    }
    // Marked at once, so that vpu_stop also destroys a group whose later steps failed.
    if (g >= 0 && g < kGroups) m_GrpCreated[g] = true;
    for (int c = 0; c < kChns; ++c) {
      ret = FY_MPI_VPSS_EnableChn(g, c);
      if (ret != 0) {
        DVR_ERROR("FY_MPI_VPSS_EnableChn ERR!");
        return ret;
      }
      VPSS_CHN_MODE_S mode;
      std::memset(&mode, 0, sizeof mode);
      // A channel whose mode cannot be read keeps the kit's settings and the group carries on. For
      // channel 0 this also passes over the OSD regions.
      if (FY_MPI_VPSS_GetChnMode(g, c, &mode) != 0) {
        DVR_ERROR("get Vpss grp%d chn%d mode failed!\n", g, c);
        continue;
      }
      // Both channels carry the full camera size. Channel 2 is a source for further groups: in an
      // even group it feeds the odd one, in an odd group it feeds motion detection. Channels 1, 3
      // and 4 keep the mode they have.
      if (c == 0 || c == 2) {
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = FY_U32(m_ViChnAttr[cam].width);
        mode.u32Height = FY_U32(m_ViChnAttr[cam].height);
        mode.enPixelFormat = c == 0 ? FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420 : FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422;
        mode.u32Word14 = 0;
        if (c == 0 && g % 2 == 0) mode.u32Word14 = 12;
        if (c == 0 && g % 2 == 1) {
          mode.u32Word5 = 15;
          mode.u32Word6 = 2;
          mode.u32Word22 = 0;
        }
        if (FY_MPI_VPSS_SetChnMode(g, c, &mode) != 0) DVR_ERROR("set Vpss grp%d chn%d mode failed!\n", g, c);
      }
      // Missing text must not cost the picture, so a failure is only logged.
      if (c == 0 && vpu_createOsdRegion(g, 0) != 0) DVR_ERROR("vpu_createOsdRegion ERR!");
    }
    ret = FY_MPI_VPSS_StartGrp(g);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_VPSS_StartGrp ERR!");
      return ret;
    }
  }
  return 0;
}

// Only creates the regions, with a size but no position; AttachOsdRegions places them. With one
// call per group and no failure, group 0 gets handles 0 to 2 and group 3 gets 9 to 11.
int PreviewModule::vpu_createOsdRegion(int grp, int chn) {
  if (grp < 0 || grp >= kGroups || chn < 0 || chn >= kChns) return -1;
  const ViChnAttr& a = m_ViChnAttr[(grp / 2) & 1];
  for (int slot = 0; slot < kSlots; ++slot) {
    Rect r = OsdRect(slot, a.XScalingFactor, a.YScalingFactor);
    RGN_ATTR_S attr;
    std::memset(&attr, 0, sizeof attr);
    attr.enType = OVERLAY_RGN;
    attr.enPixelFmt = RGN_PIXEL_FORMAT_ARGB_8888;
    attr.u32BgColor = 0;
    attr.u32Width = FY_U32(r.w);
    attr.u32Height = FY_U32(r.h);
    int ret = FY_MPI_RGN_Create(RGN_HANDLE(m_NextOsdHandle), &attr);
    if (ret != 0) {
      DVR_ERROR("%s: FY_MPI_RGN_Create with %#x!", "vpu_createOsdRegion", ret);
      return ret;
    }
    // Stored and advanced only after success. A slot that failed stays at -1, and its number is
    // tried again by the next creation.
    m_OsdHandle[grp][chn][slot] = m_NextOsdHandle++;
  }
  return 0;
}

// Needs the regions made during Start, and skips slots still at -1. A region that fails is logged
// and the rest are still attached.
void PreviewModule::AttachOsdRegions() {
  for (int g = 0; g < kGroups; ++g) {
    const ViChnAttr& a = m_ViChnAttr[(g / 2) & 1];
    for (int c = 0; c < kChns; ++c) {
      for (int slot = 0; slot < kSlots; ++slot) {
        int h = m_OsdHandle[g][c][slot];
        if (!ValidHandle(h)) continue;
        MPP_CHN_S chn = Chn(FY_ID_VPSS, g, c);
        RGN_ATTR_S attr;
        RGN_CHN_ATTR_S disp;
        std::memset(&attr, 0, sizeof attr);
        std::memset(&disp, 0, sizeof disp);
        if (FY_MPI_RGN_GetAttr(RGN_HANDLE(h), &attr) != 0 ||
            FY_MPI_RGN_GetDisplayAttr(RGN_HANDLE(h), &chn, &disp) != 0) {
          DVR_ERROR("get region info error !");
          continue;
        }
        // The same calculation that sized the region, so position and size agree as long as the
        // scaling factors have not changed since.
        Rect r = OsdRect(slot, a.XScalingFactor, a.YScalingFactor);
        disp.bShow = 1;
        disp.enType = 0;
        disp.s32X = r.x;
        disp.s32Y = r.y;
        disp.u32FgAlpha = 255;
        disp.u32BgAlpha = 255;
        disp.u32Layer = 0;
        if (FY_MPI_RGN_AttachToChn(RGN_HANDLE(h), &chn, &disp) != 0) DVR_ERROR("FY_MPI_RGN_AttachToChn error !");
      }
    }
  }
}

int PreviewModule::vpu_destroyOsdRegions() {
  int ret = 0;
  for (auto& g : m_OsdHandle)
    for (auto& c : g)
      for (int& h : c) {
        if (ValidHandle(h)) {
          int r = FY_MPI_RGN_Destroy(RGN_HANDLE(h));
          if (r != 0) {
            DVR_ERROR("FY_MPI_RGN_Destroy Failed!");
            if (ret == 0) ret = r;
          }
        }
        // The slot is emptied whatever the destroy returned. Numbering restarts at 0 below, so the
        // next start hands out the same handles.
        h = -1;
      }
  m_NextOsdHandle = 0;
  return ret;
}

// count is in groups, two per camera. With 4, inputs 0 and 1 go to groups 0 and 2, whose channel 2
// then feeds groups 1 and 3. The limit of 2 keeps the index inside the flag arrays.
int PreviewModule::SAMPLE_COMM_VI_BindVpss_MixCap(int count) {
  for (int i = 0; i < count / 2 && i < 2; ++i) {
    MPP_CHN_S vi = Chn(FY_ID_VI, 0, i), main0 = Chn(FY_ID_VPSS, 2 * i, 0);
    int ret = FY_MPI_SYS_Bind(&vi, &main0);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_SYS_Bind ERR!");
      return ret;
    }
    // Each bind has its own flag, because the first can succeed and the second fail.
    m_ViBound[i] = true;
    MPP_CHN_S main2 = Chn(FY_ID_VPSS, 2 * i, 2), second0 = Chn(FY_ID_VPSS, 2 * i + 1, 0);
    ret = FY_MPI_SYS_Bind(&main2, &second0);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_SYS_Bind ERR!");
      return ret;
    }
    m_ChainBound[i] = true;
  }
  return 0;
}

int PreviewModule::vi_unbind_vpu(int count) {
  int first = 0;
  for (int i = 0; i < count / 2 && i < 2; ++i) {
    // Every bind that exists goes, even after one that fails.
    if (m_ViBound[i]) {
      MPP_CHN_S vi = Chn(FY_ID_VI, 0, i), main0 = Chn(FY_ID_VPSS, 2 * i, 0);
      int ret = FY_MPI_SYS_UnBind(&vi, &main0);
      if (ret != 0) {
        DVR_ERROR("FY_MPI_SYS_UnBind ERR!");
        if (first == 0) first = ret;
      } else {
        // Cleared only on success, so a later Stop tries the remaining bind again.
        m_ViBound[i] = false;
      }
    }
    if (m_ChainBound[i]) {
      MPP_CHN_S main2 = Chn(FY_ID_VPSS, 2 * i, 2), second0 = Chn(FY_ID_VPSS, 2 * i + 1, 0);
      int ret = FY_MPI_SYS_UnBind(&main2, &second0);
      if (ret != 0) {
        DVR_ERROR("FY_MPI_SYS_UnBind ERR!");
        if (first == 0) first = ret;
      } else {
        m_ChainBound[i] = false;
      }
    }
  }
  return first;
}

// Cameras already bound are skipped, so a call after a partial failure completes the rest. The
// overall flag is set only when both are bound.
int PreviewModule::SAMPLE_COMM_VO_BindVpss() {
  for (int cam = 0; cam < 2; ++cam) {
    if (m_VoBound[cam]) continue;
    MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * cam, 3), dst = Chn(FY_ID_VO, kHdLayer, cam);
    int ret = FY_MPI_SYS_Bind(&src, &dst);
    if (ret != 0) {
      DVR_ERROR("failed with %#x!\n", ret);
      return ret;
    }
    m_VoBound[cam] = true;
  }
  m_DisplayBound = 1;
  return 0;
}

int PreviewModule::SAMPLE_COMM_VO_UnBindVpss() {
  int first = 0;
  for (int cam = 0; cam < 2; ++cam) {
    if (!m_VoBound[cam]) continue;
    MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * cam, 3), dst = Chn(FY_ID_VO, kHdLayer, cam);
    int ret = FY_MPI_SYS_UnBind(&src, &dst);
    if (ret != 0) {
      DVR_ERROR("failed with %#x!\n", ret);
      if (first == 0) first = ret;
    } else {
      m_VoBound[cam] = false;
    }
  }
  // Cleared even if an unbind failed. The next bind call then runs again and passes over a camera
  // whose own flag is still set.
  m_DisplayBound = 0;
  return first;
}

int PreviewModule::enablePreview(int count, int chn) {
  for (int g = 0; g < count; ++g) {
    int ret = FY_MPI_VPSS_EnableChn(g, chn);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_VPSS_EnableChn ERR!");
      return ret;
    }
  }
  return 0;
}

int PreviewModule::vpu_disablePreview(int count, int chn) {
  int first = 0;
  for (int g = 0; g < count; ++g) {
    // A partial start leaves later groups uncreated; disabling their channels would only report
    // errors.
    if (g < kGroups && !m_GrpCreated[g]) continue;
    int ret = FY_MPI_VPSS_DisableChn(g, chn);
    if (ret != 0) {
      DVR_ERROR("FY_MPI_VPSS_DisableChn %d ERR!", g);
      if (first == 0) first = ret;
    }
  }
  return first;
}

// Each step runs only while ret is 0, so the first failure is the one returned. Binds already made
// stay recorded for Stop to undo.
int PreviewModule::mpp_previewStart(int displayMode) {
  if (!VoPresent()) {
    DVR_ERROR("get vodev failed!");
    return -1;
  }
  int ret = 0;
  if (!m_DisplayBound) {
    ret = SAMPLE_COMM_VO_BindVpss();
    if (ret != 0) DVR_ERROR("SAMPLE_COMM_VO_BindVpss ERR!");
  }
  if (ret == 0) {
    ret = m_Vo.startAllChn(1, displayMode, 0);
    if (ret != 0) DVR_ERROR("vo_startAllChn err!");
  }
  if (ret == 0) {
    // Channel 3 of the even groups is what the display is bound to, so pictures flow only from
    // here on.
    ret = enablePreview(m_GrpCount, 3);
    if (ret != 0) DVR_ERROR("enablePreview err!");
  }
  if (ret != 0) m_Vo.stopAllChn(1, displayMode);
  return ret;
}

void PreviewModule::pipHide() {
  int ret = FY_MPI_VO_HideChn(kPipLayer, 0);
  if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
  MPP_CHN_S pip = Chn(FY_ID_VO, kPipLayer, 0);
  // Either camera may feed the window, or neither: both are unbound and a
  // source that was not bound only logs.
  for (int cam = 0; cam < 2; ++cam) {
    MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * cam, 1);
    ret = FY_MPI_SYS_UnBind(&src, &pip);
    if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
  }
}

// Hides first, which also unbinds the previous camera, so that the window never has two sources.
// Camera 1 comes from group 2, channel 1.
void PreviewModule::pipShow(int camera) {
  pipHide();
  int ret = FY_MPI_VO_ShowChn(kPipLayer, 0);
  if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
  MPP_CHN_S src = Chn(FY_ID_VPSS, 2 * (camera & 1), 1), pip = Chn(FY_ID_VO, kPipLayer, 0);
  ret = FY_MPI_SYS_Bind(&src, &pip);
  if (ret != 0) DVR_ERROR("failed with %#x!\n", ret);
}

int PreviewModule::SetPreviewMode(int layout) {
  if (!VoPresent()) {
    DVR_ERROR("get vodev failed!");
    return -1;
  }
  int ret = m_Vo.stopAllChn(1, 10);
  if (ret != 0) {
    DVR_ERROR("vo_stopAllChn failed!");
    return ret;
  }
  int mode = -1, chn = 0, pipCamera = -1;
  // Display channel 0 carries camera 0 and channel 1 carries camera 1. Layouts 2 and 3 show one
  // camera with the other in the window; 4 and 5 show one camera alone.
  switch (layout) {
    case 0: mode = 10; break;
    case 1: mode = 6; break;
    case 2: mode = 0; chn = 0; pipCamera = 1; break;
    case 3: mode = 0; chn = 1; pipCamera = 0; break;
    case 4: mode = 0; chn = 0; break;
    case 5: mode = 0; chn = 1; break;
    default: return 0;  // layer 0 then shows nothing
  }
  // The window goes away before the layer starts, but appears only after the layer has started, so
  // a failed start never brings it up.
  if (pipCamera < 0) pipHide();
  ret = m_Vo.startAllChn(1, mode, chn);
  if (ret != 0) {
    DVR_ERROR("vo_startAllChn err!");
    return ret;
  }
  if (pipCamera >= 0) pipShow(pipCamera);
  return 0;
}

int PreviewModule::vpu_stop(int first, int count) {
  int result = 0;
  auto fail = [&](const char* what, int code) {
    DVR_ERROR("%s", what);
    if (result == 0) result = code;
  };
  for (int g = first; g < first + count; ++g) {
    // Groups not created are skipped, which makes a stop without a start harmless. Group numbers
    // outside the table have no flag and are always tried.
    if (g >= 0 && g < kGroups && !m_GrpCreated[g]) continue;
    int ret = FY_MPI_VPSS_StopGrp(g);
    if (ret != 0) fail("FY_MPI_VPSS_StopGrp ERR!", ret);
    for (int c = 0; c < kChns; ++c) {
      ret = FY_MPI_VPSS_DisableChn(g, c);
      if (ret != 0) fail("FY_MPI_VPSS_DisableChn ERR!", ret);
    }
    ret = FY_MPI_VPSS_DestroyGrp(g);
    if (ret != 0)
      fail("FY_MPI_VPSS_DestroyGrp ERR!", ret);
    else if (g >= 0 && g < kGroups)
      m_GrpCreated[g] = false;
  }
  if (result != 0) DVR_ERROR("vpu_stop ERR!");
  return result;
}

// Runs every step whatever the others return and keeps the first error. It must come before
// vpu_stop, which clears the flags that vpu_disablePreview goes by.
int PreviewModule::Teardown() {
  int result = vpu_destroyOsdRegions();
  int ret = SAMPLE_COMM_VO_UnBindVpss();
  if (ret != 0) DVR_ERROR("SAMPLE_COMM_VO_BindVpss ERR!");
  if (result == 0) result = ret;
  ret = vpu_disablePreview(m_GrpCount, 3);
  if (ret != 0) DVR_ERROR("vpu_disablePreview failed!");
  if (result == 0) result = ret;
  if (VoPresent()) {
    ret = m_Vo.stopAllChn(1, 10);
    if (ret != 0) DVR_ERROR("vo_stopAllChn failed!");
    if (result == 0) result = ret;
  }
  return result;
}

// The order matters: window, input binds, regions and display are released while the groups still
// exist, and the groups go last. Only the result of vpu_stop is returned; earlier failures are
// just logged.
int PreviewModule::Stop() {
  pipHide();
  if (vi_unbind_vpu(m_GrpCount) != 0) DVR_ERROR("vi_unbind_vpu ERR!");
  if (Teardown() != 0) DVR_ERROR("preview Stop ERR!");
  return vpu_stop(0, m_GrpCount);
}
