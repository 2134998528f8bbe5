#pragma once
// Introspection and extension points of the simulated processing groups.
// A frame bound into VPSS(group, any channel) goes, while the group is
// started, to every enabled channel, scaled to that channel's output size
// (the input size until SetChnOutput gives one), and from there along the
// channel's binds.
#include <functional>

#include "platform/mpi/fy_comm_vpss.h"
#include "platform/sim/kit/frame.h"

namespace simkit {

struct VpssGroupInfo {
  bool created = false;
  bool started = false;
  VPSS_GRP_ATTR_S attr{};
  bool enabled[VPSS_MAX_CHN_NUM] = {};
  int outWidth[VPSS_MAX_CHN_NUM] = {};   // 0 = input size
  int outHeight[VPSS_MAX_CHN_NUM] = {};
  int outFormat[VPSS_MAX_CHN_NUM] = {};  // 0 = input format
  uint32_t framesIn = 0;
  FramePtr lastIn;  // the last picture that came in
};
VpssGroupInfo VpssGroup(int grp);
// Output size and format of a channel (0 = follow the input).
void VpssSetChnOutput(int grp, int chn, int width, int height, int pixelFormat);
// A processing step applied to a channel's frame before it leaves (crop,
// mirror, OSD, ...); null removes it.
using VpssFilter = std::function<FramePtr(int grp, int chn, const FramePtr& in)>;
void VpssSetFilter(VpssFilter filter);

// Channel modes (FY_MPI_VPSS_Get/SetChnMode) as set, and the picture a
// channel would give for the group's last input (null when none came).
VPSS_CHN_MODE_S VpssChnMode(int grp, int chn);
FramePtr VpssChnFrame(int grp, int chn);

}  // namespace simkit
