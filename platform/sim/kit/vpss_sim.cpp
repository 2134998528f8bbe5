// Processing groups of the simulated kit: lifecycle, channels and scaling
// along the binds.
#include "platform/sim/kit/vpss_sim.h"

#include "platform/mpi/mpi_vpss.h"
#include "platform/sim/kit/kit.h"

namespace simkit {
namespace {
struct VpssState {
  // Indexed by group id; an entry with created false is a free slot.
  VpssGroupInfo groups[VPSS_MAX_GRP_NUM];
  VpssFilter filter;
};
VpssState& V() {
  static VpssState* v = new VpssState;
  return *v;
}

// Works in two phases: the settings are copied under the lock, then scaling, filtering and
// delivery use the copies after this function's lock is released. The destination's channel is not
// looked at, since a frame for the group serves all its enabled channels.
void OnFrame(const MPP_CHN_S& dst, const FramePtr& frame) {
  int g = dst.s32DevId;
  if (g < 0 || g >= VPSS_MAX_GRP_NUM || !frame) return;
  struct Out {
    int chn, w, h, fmt;
  };
  std::vector<Out> outs;
  VpssFilter filter;
  {
    auto lock = Lock();
    VpssGroupInfo& grp = V().groups[g];
    // Frames for a group that is not started are dropped before they are counted or kept as
    // lastIn.
    if (!grp.created || !grp.started) return;
    ++grp.framesIn;
    grp.lastIn = frame;
    for (int c = 0; c < VPSS_MAX_CHN_NUM; ++c) {
      if (!grp.enabled[c]) continue;
      // Zeros are resolved here against this frame, so a channel that follows the input changes
      // size with it from one frame to the next.
      outs.push_back(Out{c, grp.outWidth[c] ? grp.outWidth[c] : frame->width,
                         grp.outHeight[c] ? grp.outHeight[c] : frame->height,
                         grp.outFormat[c] ? grp.outFormat[c] : frame->pixelFormat});
    }
    // The copy lets VpssSetFilter replace the filter while this frame is still being worked on.
    filter = V().filter;
  }
  // Channels of the same size share one scaled picture (frames are not
  // written after they are made).
  struct Made {
    int w, h, fmt;
    FramePtr f;
  };
  // Holds scaled pictures for this one input frame only. Two channels at 640x360 in the same
  // format cause one ScaleFrame call; a third at 320x180 causes a second.
  std::vector<Made> made;
  for (const Out& o : outs) {
    MPP_CHN_S src{FY_ID_VPSS, g, o.chn};
    if (Destinations(src).empty()) continue;  // nobody takes it: no work
    FramePtr f = frame;
    if (o.w != frame->width || o.h != frame->height || o.fmt != frame->pixelFormat) {
      f = nullptr;
      for (const Made& m : made)
        if (m.w == o.w && m.h == o.h && m.fmt == o.fmt) f = m.f;
      if (!f) {
        f = ScaleFrame(*frame, o.w, o.h, o.fmt);
        made.push_back(Made{o.w, o.h, o.fmt, f});
      }
    }
    // The filter runs per channel, after scaling. Its input may be shared with other channels, so
    // it must return another frame rather than write into this one; returning null drops the
    // picture for this channel.
    if (f && filter) f = filter(g, o.chn, f);
    if (f) Deliver(src, f);
  }
}

struct Boot {
  Boot() {
    // A reset frees every group slot and lets go of the last input frames, but an installed filter
    // stays.
    OnReset([] {
      VpssFilter keep = V().filter;
      for (auto& g : V().groups) g = VpssGroupInfo();
      V().filter = keep;
    });
    // Registered with -1 for device and channel; OnFrame picks the group itself from s32DevId.
    RegisterSink(FY_ID_VPSS, -1, -1, OnFrame);
  }
};
const Boot g_boot;

// The range comes first, so a bad id gives INVALID_DEVID even before the system is ready. Whether
// the group exists is left to the callers.
int CheckGrp(int g) {
  if (g < 0 || g >= VPSS_MAX_GRP_NUM) return FY_ERR_VPSS_INVALID_DEVID;
  if (!SysReady()) return FY_ERR_VPSS_NOTREADY;
  return 0;
}
}  // namespace

VpssGroupInfo VpssGroup(int grp) {
  auto lock = Lock();
  // An id out of range reads like a group that was not created, so callers can test created alone.
  if (grp < 0 || grp >= VPSS_MAX_GRP_NUM) return VpssGroupInfo();
  return V().groups[grp];
}

// Does not ask whether the group exists: values set on a free slot are wiped by CreateGrp. On a
// running group they apply from the next frame.
void VpssSetChnOutput(int grp, int chn, int width, int height, int pixelFormat) {
  auto lock = Lock();
  if (grp < 0 || grp >= VPSS_MAX_GRP_NUM || chn < 0 || chn >= VPSS_MAX_CHN_NUM) return;
  V().groups[grp].outWidth[chn] = width;
  V().groups[grp].outHeight[chn] = height;
  V().groups[grp].outFormat[chn] = pixelFormat;
}

void VpssSetFilter(VpssFilter filter) {
  auto lock = Lock();
  V().filter = std::move(filter);
}

}  // namespace simkit

using namespace simkit;

FY_S32 FY_MPI_VPSS_CreateGrp(VPSS_GRP g, const VPSS_GRP_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VPSS_CreateGrp", "%d %ux%u fmt %u", g, attr ? attr->u32MaxW : 0u, attr ? attr->u32MaxH : 0u,
           attr ? attr->enPixFmt : 0u);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VPSS_NULL_PTR);
  // The limits are inclusive: 4096 is accepted, 4097 is not.
  if (attr->u32MaxW == 0 || attr->u32MaxH == 0 || attr->u32MaxW > 4096 || attr->u32MaxH > 4096 ||
      (attr->enPixFmt != 22 && attr->enPixFmt != 23))
    return call.Ret(FY_ERR_VPSS_ILLEGAL_PARAM);
  VpssGroupInfo& grp = V().groups[g];
  if (grp.created) return call.Ret(FY_ERR_VPSS_EXIST);
  // Starts from defaults, so enabled channels, output sizes and counters from earlier use of the
  // slot do not carry over.
  grp = VpssGroupInfo();
  grp.created = true;
  grp.attr = *attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_DestroyGrp(VPSS_GRP g) {
  KIT_CALL("FY_MPI_VPSS_DestroyGrp", "%d", g);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  VpssGroupInfo& grp = V().groups[g];
  if (!grp.created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  if (grp.started) return call.Ret(FY_ERR_VPSS_NOT_PERM);  // stop first
  // Either end of a bind counts, so the order for callers is stop, unbind on both sides, then
  // destroy.
  for (const auto& b : BindTable())  // still bound to or from another unit
    if ((b.first.enModId == FY_ID_VPSS && b.first.s32DevId == g) ||
        (b.second.enModId == FY_ID_VPSS && b.second.s32DevId == g))
      return call.Ret(FY_ERR_VPSS_BUSY);
  // Clearing the output sizes is also what makes a user mode stored for this group stop applying.
  grp = VpssGroupInfo();
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_StartGrp(VPSS_GRP g) {
  KIT_CALL("FY_MPI_VPSS_StartGrp", "%d", g);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (!V().groups[g].created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  // Starting a started group succeeds and changes nothing; the frame count goes on.
  V().groups[g].started = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_StopGrp(VPSS_GRP g) {
  KIT_CALL("FY_MPI_VPSS_StopGrp", "%d", g);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (!V().groups[g].created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  // Channels, sizes and lastIn are kept, so VpssChnFrame can still give the last picture of a
  // stopped group.
  V().groups[g].started = false;
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_GetGrpAttr(VPSS_GRP g, VPSS_GRP_ATTR_S* attr) {
  KIT_CALL("FY_MPI_VPSS_GetGrpAttr", "%d", g);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (!attr) return call.Ret(FY_ERR_VPSS_NULL_PTR);
  if (!V().groups[g].created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  *attr = V().groups[g].attr;
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_EnableChn(VPSS_GRP g, VPSS_CHN c) {
  KIT_CALL("FY_MPI_VPSS_EnableChn", "%d %d", g, c);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (c < 0 || c >= VPSS_MAX_CHN_NUM) return call.Ret(FY_ERR_VPSS_INVALID_CHNID);
  if (!V().groups[g].created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  // Allowed before or after the start, since OnFrame reads the flag for each frame.
  V().groups[g].enabled[c] = true;
  return call.Ret(0);
}

FY_S32 FY_MPI_VPSS_DisableChn(VPSS_GRP g, VPSS_CHN c) {
  KIT_CALL("FY_MPI_VPSS_DisableChn", "%d %d", g, c);
  auto lock = Lock();
  if (int e = CheckGrp(g)) return call.Ret(e);
  if (c < 0 || c >= VPSS_MAX_CHN_NUM) return call.Ret(FY_ERR_VPSS_INVALID_CHNID);
  if (!V().groups[g].created) return call.Ret(FY_ERR_VPSS_UNEXIST);
  // The output size stays, so enabling the channel again resumes with the same picture format.
  V().groups[g].enabled[c] = false;
  return call.Ret(0);
}
