/*
 * Builds a detection chain per camera and answers whether that camera sees motion.
 * startMotionDetect creates the small groups, binds each behind a larger one and then sets up a
 * VDA channel on it. Each step counts what it has finished, so undoStart can take back a partial
 * start. stopMotionDetect walks the chain in reverse. getMotionResult polls a detection channel
 * and tests its cells against the mask copied from the settings at start, so a mask edited later
 * counts only after a restart.
 */
#include "mpp/mpp_motionDetection.h"

#include <cstring>

#include "common/log.h"
#include "mpp/mpp_common.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vda.h"
#include "platform/mpi/mpi_vpss.h"

namespace {
// Follows directly after the preview's groups 0 to 3. A larger PreviewModule::kGroups would
// collide with it.
constexpr int kFirstGrp = 4;
constexpr int kCount = 2;
constexpr int kWidth = 640, kHeight = 480;
constexpr FY_U32 kThreshold = 45;
constexpr int kCellMotion = 10;  // a cell above this shows motion
// One word per mask row and one bit per column. Camera 1's words begin at index 19, and only the
// first 15 of a camera's 19 are read here.
constexpr int kMaskRows = 15, kMaskCols = 20, kMaskWordsPerCamera = 19;

using mpp::Chn;

// Group 4 + c takes channel 2 of camera c's group 2c + 1.
MPP_CHN_S SrcOf(int grp) { return Chn(FY_ID_VPSS, 2 * (grp - kFirstGrp) + 1, 2); }
}  // namespace

MotionDetectModule::MotionDetectModule(CSystemConfig* config)
    : m_Started(0), m_Source(config), m_GroupsUp(0), m_BindsUp(0), m_VdaUp(0) {
  // The group attributes stay zero until the caller fills this public field, for instance from
  // RecorderGrpAttr. startMotionDetect passes them on unchanged.
  std::memset(&m_VpssGrpAttr, 0, sizeof m_VpssGrpAttr);
  std::memset(&m_Config, 0, sizeof m_Config);
}

VPSS_GRP_ATTR_S MotionDetectModule::RecorderGrpAttr() {
  VPSS_GRP_ATTR_S a;
  std::memset(&a, 0, sizeof a);
  a.u32MaxW = 2592;
  a.u32MaxH = 2048;
  a.enPixFmt = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  a.enDieMode = 1;
  return a;
}

// Stops at the first failure and leaves finished groups standing; taking them back is the caller's
// job, done by undoStart.
int MotionDetectModule::vpu_start(int firstGrp, int count, const VPSS_GRP_ATTR_S* attr) {
  if (!attr) {
    DVR_ERROR("pstVpssGrpAttr == NULL!");
    return -1;
  }
  for (int g = firstGrp; g < firstGrp + count; ++g) {
    int rc = FY_MPI_VPSS_CreateGrp(g, attr);
    if (rc != 0) {
      DVR_ERROR("FY_MPI_VPSS_CreateGrp grp id:%d ERR!", g);
      return rc;
    }
    // Counted right after creation, not once the group runs, so a failure further down still gets
    // this group destroyed.
    ++m_GroupsUp;
    rc = FY_MPI_VPSS_EnableChn(g, 0);
    if (rc != 0) {
      DVR_ERROR("FY_MPI_VPSS_EnableChn ERR!");
      return rc;
    }
    VPSS_CHN_MODE_S mode;
    std::memset(&mode, 0, sizeof mode);
    // The current mode is read first, so that fields not set below keep the kit's values.
    rc = FY_MPI_VPSS_GetChnMode(g, 0, &mode);
    if (rc != 0) {
      DVR_ERROR("get Vpss grp%d chn%d mode failed!\n", g, 0);
      return rc;
    }
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = kWidth;
    mode.u32Height = kHeight;
    mode.enPixelFormat = FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    mode.u32Word5 = 25;
    mode.u32Word6 = 15;
    mode.u32Word14 = 12;
    mode.au32Reserved15[5] = 1;   // word 20
    mode.au32Reserved15[6] = 16;  // word 21
    FY_MPI_VPSS_DisableChn(g, 0);
    rc = FY_MPI_VPSS_SetChnMode(g, 0, &mode);
    if (rc != 0) {
      DVR_ERROR("set Vpss grp%d chn%d mode failed!\n", g, 0);
      return rc;
    }
    FY_MPI_VPSS_EnableChn(g, 0);
    // Only channel 0 was given a mode above, so the other four are switched off before the group
    // starts.
    for (int c = 1; c <= 4; ++c) FY_MPI_VPSS_DisableChn(g, c);
    rc = FY_MPI_VPSS_StartGrp(g);
    if (rc != 0) {
      DVR_ERROR("FY_MPI_VPSS_StartGrp ERR!");
      return rc;
    }
  }
  return 0;
}

// Group 4 takes camera 0 from group 1, channel 2; group 5 takes camera 1 from group 3, channel 2.
int MotionDetectModule::vpu_bind_vpu(int firstGrp, int count) {
  for (int g = firstGrp; g < firstGrp + count; ++g) {
    MPP_CHN_S src = SrcOf(g), dst = Chn(FY_ID_VPSS, g, 0);
    int rc = FY_MPI_SYS_Bind(&src, &dst);
    if (rc != 0) {
      DVR_ERROR("FY_MPI_SYS_Bind ERR!");
      return rc;
    }
    ++m_BindsUp;
  }
  return 0;
}

// Mind the argument order: count comes first here, unlike in the group steps. Channel c watches
// group firstGrp + c, so channel 1 watches group 5.
int MotionDetectModule::initVDA(int count, int firstGrp) {
  for (int c = 0; c < count; ++c) {
    VDA_MD_INIT_S init;
    std::memset(&init, 0, sizeof init);
    init.VdaChn = c;
    init.u32MaxChnNum = 32;
    init.s32VpssGrp = firstGrp + c;
    // Blocks of 16 divide 640x480 into 40 x 30 cells, which is the 20 x 15 mask with 2 x 2 cells
    // per bit.
    init.u32BlockSize = 16;
    init.u32Width = kWidth;
    init.u32Height = kHeight;
    int rc = MPI_VDA_MD_Init(&init);
    if (rc != 0) {
      DVR_ERROR("MPI_VDA_MD_Init failed with %#x!", unsigned(rc));
      return rc;
    }
    ++m_VdaUp;
    VDA_MD_CONFIG_S cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.VdaChn = c;
    cfg.bEnable = 0;
    cfg.u32Threshold = kThreshold;
    cfg.au32Word3[0] = 1;
    cfg.au32Word3[1] = 1;
    cfg.pfnCallback = nullptr;
    rc = MPI_VDA_MD_SetConfig(&cfg);
    // The settings are written disabled, read back and written again enabled. Each call runs only
    // if the one before succeeded, so the single check below covers all three.
    if (rc == 0) {
      std::memset(&cfg, 0, sizeof cfg);
      cfg.VdaChn = c;
      rc = MPI_VDA_MD_GetConfig(&cfg);
    }
    if (rc == 0) {
      cfg.bEnable = 1;
      rc = MPI_VDA_MD_SetConfig(&cfg);
    }
    if (rc != 0) {
      DVR_ERROR("MPI_VDA_MD_SetConfig failed with %#x!", unsigned(rc));
      return rc;
    }
  }
  return 0;
}

int MotionDetectModule::unIinitVDA(int count) {
  int result = 0;
  for (int c = 0; c < count; ++c) {
    int rc = MPI_VDA_MD_DeInit(c);
    if (rc != 0 && rc != FY_ERR_VDA_UNEXIST) {
      // A channel left behind keeps its group busy: one more try.
      DVR_ERROR("MPI_VDA_MD_DeInit!");
      rc = MPI_VDA_MD_DeInit(c);
      if (rc != 0 && rc != FY_ERR_VDA_UNEXIST) DVR_ERROR("MPI_VDA_MD_DeInit!");
    }
    if (rc == FY_ERR_VDA_UNEXIST) rc = 0;  // already gone
    result = rc;  // the last one counts
  }
  return result;
}

int MotionDetectModule::vpu_unbind_vpu(int firstGrp, int count) {
  int result = 0;
  for (int g = firstGrp; g < firstGrp + count; ++g) {
    MPP_CHN_S src = SrcOf(g), dst = Chn(FY_ID_VPSS, g, 0);
    int rc = FY_MPI_SYS_UnBind(&src, &dst);
    // A stop whose last step failed can be repeated; by then the binds may be gone, and that must
    // not count as an error.
    if (rc == FY_ERR_SYS_UNEXIST) rc = 0;  // already gone
    if (rc != 0) {
      DVR_ERROR("FY_MPI_SYS_Bind ERR!");
      if (result == 0) result = rc;
    }
  }
  return result;
}

int MotionDetectModule::vpu_stop(int firstGrp, int count) {
  // Every group is taken down even when one step fails, so nothing blocks
  // the next start; the first failure is reported.
  int result = 0;
  auto note = [&result](int rc, const char* what) {
    if (rc == 0 || rc == FY_ERR_VPSS_UNEXIST) return;  // nothing left to take down
    DVR_ERROR("%s", what);
    if (result == 0) result = rc;
  };
  for (int g = firstGrp; g < firstGrp + count; ++g) {
    note(FY_MPI_VPSS_StopGrp(g), "FY_MPI_VPSS_StopGrp ERR!");
    for (int c = 0; c <= 4; ++c) note(FY_MPI_VPSS_DisableChn(g, c), "FY_MPI_VPSS_DisableChn ERR!");
    note(FY_MPI_VPSS_DestroyGrp(g), "FY_MPI_VPSS_DestroyGrp ERR!");
  }
  return result;
}

// Runs in reverse order of the start, because a detection channel keeps its group busy. The
// counters serve as the count arguments. Return codes are dropped, since the caller reports the
// failure that led here.
void MotionDetectModule::undoStart() {
  if (m_VdaUp) unIinitVDA(m_VdaUp);
  if (m_BindsUp) vpu_unbind_vpu(kFirstGrp, m_BindsUp);
  if (m_GroupsUp) vpu_stop(kFirstGrp, m_GroupsUp);
  m_VdaUp = m_BindsUp = m_GroupsUp = 0;
}

int MotionDetectModule::startMotionDetect() {
  if (m_Started) return -1;
  m_GroupsUp = m_BindsUp = m_VdaUp = 0;
  int rc = vpu_start(kFirstGrp, kCount, &m_VpssGrpAttr);
  if (rc != 0) {
    DVR_ERROR("vpu_start failed!");
    undoStart();
    return rc;
  }
  rc = vpu_bind_vpu(kFirstGrp, kCount);
  if (rc != 0) {
    DVR_ERROR("vpu_bind_vpu failed!");
    undoStart();
    return rc;
  }
  rc = initVDA(kCount, kFirstGrp);
  if (rc != 0) {
    DVR_ERROR("initVDA failed!");
    undoStart();
    return rc;
  }
  CSystemConfig* src = m_Source ? m_Source : CSystemConfig::GetInstance();
  m_Config = src->Copy();
  // Set last, so stopMotionDetect refuses to run after a failed start, which has already been
  // undone.
  m_Started = 1;
  return 0;
}

// Returns the first failure. An error from detection or unbinding still ends in the stopped state;
// only a failing vpu_stop keeps the module started.
int MotionDetectModule::stopMotionDetect() {
  if (!m_Started) return -1;
  // Each step runs even when an earlier one failed: groups 4 and 5 and
  // their binds must not outlive a stop.
  int result = 0;
  int rc = unIinitVDA(kCount);
  if (rc != 0) {
    DVR_ERROR("unIinitVDA failed!");
    result = rc;
  }
  rc = vpu_unbind_vpu(kFirstGrp, kCount);
  if (rc != 0) {
    DVR_ERROR("vpu_unbind_vpu failed!");
    if (result == 0) result = rc;
  }
  rc = vpu_stop(kFirstGrp, kCount);
  if (rc != 0) {
    DVR_ERROR("vpu_stop failed!");
    return result ? result : rc;  // still started: a later stop tries again
  }
  m_Started = 0;
  m_GroupsUp = m_BindsUp = m_VdaUp = 0;
  return result;
}

// A bad camera number, a failed query and an unusable result all read as no motion.
int MotionDetectModule::getMotionResult(int ch) {
  if (ch < 0 || ch > 1) return 0;
  VDA_MD_RESULT_S r;
  std::memset(&r, 0, sizeof r);
  if (MPI_VDA_MD_GetResult(ch, &r) != 0) {
    DVR_ERROR("MPI_VDA_MD_GetResult ERR!");
    return 0;
  }
  const uint32_t W = r.u32Width, H = r.u32Height;
  // Below two cells either way there is no complete 2 x 2 square to test.
  if (W < 2 || H < 2 || !r.pu8Cells) return 0;
  // Only cells inside the result are read: the mask covers at most its
  // 15 x 20 cells of 2 x 2 result cells each.
  const uint32_t rows = H / 2 < uint32_t(kMaskRows) ? H / 2 : uint32_t(kMaskRows);
  const uint32_t cols = W / 2 < uint32_t(kMaskCols) ? W / 2 : uint32_t(kMaskCols);
  const int32_t* mask = &m_Config.m_MdMask[kMaskWordsPerCamera * ch];
  for (uint32_t y = 0; y < rows; ++y) {
    uint32_t word = uint32_t(mask[y]);
    for (uint32_t x = 0; x < cols; ++x) {
      // A set bit hides its square from detection. Bit 3 of word 2 covers result columns 6 and 7
      // in rows 4 and 5.
      if (word & (1u << x)) continue;
      // With W = 40, x = 3 and y = 2 the upper pair starts at 4 * 40 + 6 = 166 and the lower pair
      // at 206.
      const uint8_t* top = r.pu8Cells + size_t(2 * y) * W + 2 * x;
      const uint8_t* bottom = top + W;
      if (top[0] > kCellMotion || top[1] > kCellMotion || bottom[0] > kCellMotion || bottom[1] > kCellMotion) return 1;
    }
  }
  return 0;
}
