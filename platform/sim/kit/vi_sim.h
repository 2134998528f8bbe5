#pragma once
// Introspection and drive of the simulated video input (tests).
//
// A capture channel makes pictures while the system is up, its device has
// attributes and is enabled, and the channel has attributes and is enabled:
// at the channel's destination size, pixel format and destination frame rate,
// from the camera on its device and way (device 0 carries cameras 0 and 1 on
// ways 0 and 1). The picture is the camera's (mirrored and flipped as set)
// when the channel is set up for the camera's current format, a garbled one
// when not, and a black field without a signal. Frames go along the binds of
// VI(0, channel).
//
// Frames come from a pump thread that sleeps on the time seam. Tests on a
// manual clock switch it off and make frames with ViProduce.
#include <vector>

#include "platform/mpi/fy_comm_vi.h"
#include "platform/sim/kit/frame.h"

namespace simkit {

struct ViChnInfo {
  bool attrSet = false;
  bool enabled = false;
  VI_CHN_ATTR_S attr{};
  VI_CHN_BIND_ATTR_S bind{};
  unsigned skipMode = 0;
  unsigned vbCount = 0;
  std::vector<unsigned> pools;
  bool producing = false;    // device and channel ready
  int camera = -1;           // the camera on its device and way, or -1
  bool matchesCamera = false;  // set up for the camera's current format
  uint32_t frames = 0;       // frames made since the channel was enabled
};
ViChnInfo ViChn(int chn);
bool ViDevEnabled(int dev);

// The last frame the channel made (null when none).
FramePtr ViLastFrame(int chn);

// The pump thread on (the default) or off.
void ViSetAutoPump(bool on);
// Makes one frame on every producing channel now; returns how many.
int ViProduce();

}  // namespace simkit
