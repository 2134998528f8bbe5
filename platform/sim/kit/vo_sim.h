#pragma once
// Introspection of the simulated video output, and its composition.
//
// The HD picture (device 0) is composed on demand: background colour, the
// layer-0 channels that are enabled and shown, with their latest frames
// (a paused channel keeps its frame), layer 2's channel when shown, then the
// framebuffer's graphics layer with straight alpha when the framebuffer is
// shown. The SD picture (device 1) is layer 1 over its background; while the
// write-back runs, composing SD first writes the HD picture back (scaled to
// the write-back size) into VO(0, 0), whose binds carry it to layer 1.
#include <QImage>

#include "platform/mpi/fy_comm_vo.h"
#include "platform/sim/kit/frame.h"

namespace simkit {

struct VoChnInfo {
  bool configured = false, enabled = false, shown = false, paused = false;
  VO_CHN_ATTR_S attr{};
  int frameRate = 0;
  uint32_t frames = 0;  // frames received
  FramePtr frame;       // latest shown frame
};
struct VoLayerInfo {
  bool configured = false, enabled = false, compressed = false, batchOpen = false;
  VO_VIDEO_LAYER_ATTR_S attr{};
};
struct VoDevInfo {
  bool configured = false, enabled = false;
  VO_PUB_ATTR_S attr{};
  int width = 0, height = 0, rate = 0;
};
struct VoWbcInfo {
  bool enabled = false, sourceSet = false, attrSet = false;
  VO_WBC_SOURCE_S source{};
  VO_WBC_ATTR_S attr{};
  uint32_t depth = 0;
};

VoDevInfo VoDevice(int dev);
VoLayerInfo VoLayer(int layer);
VoChnInfo VoChannel(int layer, int chn);
VoWbcInfo VoWbc();
// The kit's own size and rate of an interface-sync code; false when unsupported.
bool VoSyncSize(int sync, int* width, int* height, int* rate);

// The composed picture of device 0 or 1 (ARGB32, opaque); a null image when
// the device is not enabled.
QImage ComposeDisplay(int dev);

}  // namespace simkit
