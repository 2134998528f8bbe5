// Channel modes of the simulated processing groups: a user-mode channel gives
// pictures of its own size and format, an auto-mode one those of the input.
#include <cstring>
#include <map>

#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/rgn_sim.h"
#include "platform/sim/kit/vpss_sim.h"

namespace simkit {
namespace {
struct ModeState {
  // The key is unique because Check keeps chn below VPSS_MAX_CHN_NUM. Entries are never erased one
  // by one, so one may outlive its group; Current decides whether it still counts.
  std::map<int, VPSS_CHN_MODE_S> modes;  // grp * VPSS_MAX_CHN_NUM + chn
};
// Made on first use and never freed, so it is there for static constructors and destructors in
// whatever order they run.
ModeState& M() {
  static ModeState* m = new ModeState;
  return *m;
}
struct Boot {
  Boot() {
    OnReset([] { M().modes.clear(); });
  }
};
const Boot g_boot;

// The fallback answer wherever no usable mode is stored: size and format read as zero.
VPSS_CHN_MODE_S AutoMode() {
  VPSS_CHN_MODE_S m;
  std::memset(&m, 0, sizeof m);
  m.enChnMode = VPSS_CHN_MODE_AUTO;
  return m;
}

// Under the kit lock. A mode set before the group was destroyed and made
// again no longer applies.
VPSS_CHN_MODE_S Current(int g, int c, const VpssGroupInfo& info) {
  // A stored mode counts only while the group's output settings still match it. Example: user mode
  // 640x360 was set, then the group was destroyed and created again; outWidth is now 0, 0 differs
  // from 640, and the answer is auto.
  auto it = M().modes.find(g * VPSS_MAX_CHN_NUM + c);
  if (it == M().modes.end()) return AutoMode();
  const VPSS_CHN_MODE_S& m = it->second;
  bool user = m.enChnMode == VPSS_CHN_MODE_USER;
  // Auto mode is matched against zeros, not against its own size fields, because SetChnMode stores
  // zeros in the group for it whatever the caller left in them.
  int w = user ? int(m.u32Width) : 0, h = user ? int(m.u32Height) : 0, f = user ? int(m.enPixelFormat) : 0;
  if (info.outWidth[c] != w || info.outHeight[c] != h || info.outFormat[c] != f) return AutoMode();
  return m;
}

// Fills info only after the range and readiness checks pass. VpssGroup takes the kit lock again
// under callers that hold it, so that lock has to stay re-entrant.
int Check(int g, int c, VpssGroupInfo* info) {
  if (g < 0 || g >= VPSS_MAX_GRP_NUM) return FY_ERR_VPSS_INVALID_DEVID;
  if (c < 0 || c >= VPSS_MAX_CHN_NUM) return FY_ERR_VPSS_INVALID_CHNID;
  if (!SysReady()) return FY_ERR_VPSS_NOTREADY;
  *info = VpssGroup(g);
  if (!info->created) return FY_ERR_VPSS_UNEXIST;
  return 0;
}
}  // namespace

VPSS_CHN_MODE_S VpssChnMode(int grp, int chn) {
  auto lock = Lock();
  VpssGroupInfo info;
  if (Check(grp, chn, &info) != 0) return AutoMode();
  return Current(grp, chn, info);
}

FramePtr VpssChnFrame(int grp, int chn) {
  if (grp < 0 || grp >= VPSS_MAX_GRP_NUM || chn < 0 || chn >= VPSS_MAX_CHN_NUM) return nullptr;
  VpssGroupInfo info = VpssGroup(grp);
  if (!info.created || !info.lastIn || !info.enabled[chn]) return nullptr;
  const FramePtr& in = info.lastIn;
  // Each value falls back on its own. With a 1920x1080 input and outputs of 0, w and h become 1920
  // and 1080, and the input frame is used without scaling.
  int w = info.outWidth[chn] ? info.outWidth[chn] : in->width;
  int h = info.outHeight[chn] ? info.outHeight[chn] : in->height;
  int f = info.outFormat[chn] ? info.outFormat[chn] : in->pixelFormat;
  FramePtr out = in;
  if (w != in->width || h != in->height || f != in->pixelFormat) out = ScaleFrame(*in, w, h, f);
  MPP_CHN_S c{FY_ID_VPSS, grp, chn};
  // Regions come after scaling, so they work on the picture at the channel's final size.
  return RgnBurn(c, out);
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_VPSS_GetChnMode(VPSS_GRP g, VPSS_CHN c, VPSS_CHN_MODE_S* mode) {
  KIT_CALL("FY_MPI_VPSS_GetChnMode", "%d %d", g, c);
  auto lock = Lock();
  VpssGroupInfo info;
  if (int e = Check(g, c, &info)) return call.Ret(e);
  if (!mode) return call.Ret(FY_ERR_VPSS_NULL_PTR);
  *mode = Current(g, c, info);
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_SetChnMode(VPSS_GRP g, VPSS_CHN c, const VPSS_CHN_MODE_S* mode) {
  KIT_CALL("FY_MPI_VPSS_SetChnMode", "%d %d mode %u %ux%u fmt %u", g, c, mode ? mode->enChnMode : 0u,
           mode ? mode->u32Width : 0u, mode ? mode->u32Height : 0u, mode ? mode->enPixelFormat : 0u);
  auto lock = Lock();
  VpssGroupInfo info;
  if (int e = Check(g, c, &info)) return call.Ret(e);
  if (!mode) return call.Ret(FY_ERR_VPSS_NULL_PTR);
  if (mode->enChnMode == VPSS_CHN_MODE_USER) {
    // Both sides must be even and lie between 64 and the group's maximum. In a 1920x1080 group,
    // 1920x1080 passes, while 1922x1080 and 641x360 are refused.
    if (mode->u32Width < 64 || mode->u32Height < 64 || mode->u32Width > info.attr.u32MaxW ||
        mode->u32Height > info.attr.u32MaxH || (mode->u32Width & 1) || (mode->u32Height & 1) ||
        (mode->enPixelFormat != FY_PIXEL_FORMAT_YUV_SEMIPLANAR_422 &&
         mode->enPixelFormat != FY_PIXEL_FORMAT_YUV_SEMIPLANAR_420))
      return call.Ret(FY_ERR_VPSS_ILLEGAL_PARAM);
    VpssSetChnOutput(g, c, int(mode->u32Width), int(mode->u32Height), int(mode->enPixelFormat));
  } else if (mode->enChnMode == VPSS_CHN_MODE_AUTO) {
    VpssSetChnOutput(g, c, 0, 0, 0);
  } else {
    return call.Ret(FY_ERR_VPSS_ILLEGAL_PARAM);
  }
  // Reached only by accepted modes, so a refused call leaves the old mode and output in force.
  // Output and mode change under one lock; Current would see a mismatch between them otherwise.
  M().modes[g * VPSS_MAX_CHN_NUM + c] = *mode;
  return call.Ret(0);
}
