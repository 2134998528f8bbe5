#pragma once
// Introspection of the simulated OSD regions (tests). A region's canvas is
// ARGB8888 in kit memory; FY_MPI_RGN_UpdateCanvas makes what was drawn the
// shown content, which is blended (each pixel's alpha times the foreground
// alpha) into every picture of the processing-group channels the region is
// attached to and shown on.
#include <QImage>
#include <vector>

#include "platform/mpi/fy_comm_region.h"
#include "platform/sim/kit/frame.h"

namespace simkit {

struct RgnInfo {
  bool created = false;
  RGN_ATTR_S attr{};
  std::vector<std::pair<MPP_CHN_S, RGN_CHN_ATTR_S>> attached;
  uint32_t updates = 0;  // canvas updates since creation
};
RgnInfo Rgn(RGN_HANDLE h);
// Handles of every region that exists.
std::vector<RGN_HANDLE> RgnHandles();
// The shown content of a region (ARGB32; null image when none).
QImage RgnContent(RGN_HANDLE h);
// Blends the regions shown on `chn` into a copy of the frame (the frame
// itself when none applies).
FramePtr RgnBurn(const MPP_CHN_S& chn, const FramePtr& frame);

}  // namespace simkit
