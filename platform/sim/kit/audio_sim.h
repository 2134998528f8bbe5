#pragma once
// Introspection of the simulated audio units and the entry point of units
// that feed the outputs (the audio decoder).
//
// Audio input: channel c of an enabled device carries camera c's tone
// (sim::codec::CameraToneHz) at the device's rate, in real time on the time
// seam. Audio encoder: pulls the samples due from the input bound to it
// whenever it is asked for a frame, encodes AAC-LC and keeps at most its
// buffer of ADTS frames (more are dropped and counted). Audio outputs: take
// sample frames, resample them to the device rate when asked, and drain them
// in real time, counting the samples played.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mpi/fy_comm_aenc.h"
#include "platform/mpi/fy_comm_aio_dev.h"

namespace simkit {

struct AudioDevInfo {
  bool configured = false;  // public attributes set
  bool enabled = false;
  uint32_t type = 0;        // second argument of SetPubAttr
  AIO_ATTR_S attr{};
  uint32_t trackMode = 0;
  bool chnEnabled[AIO_MAX_CHN_NUM] = {};
  bool chnConfigured[AIO_MAX_CHN_NUM] = {};
  AIO_CHN_PARAM_S param[AIO_MAX_CHN_NUM] = {};
  uint32_t resampleFrom[AIO_MAX_CHN_NUM] = {};  // outputs: input rate, 0 = none
  uint64_t queued[AIO_MAX_CHN_NUM] = {};        // outputs: device samples waiting
  uint64_t played[AIO_MAX_CHN_NUM] = {};        // outputs: device samples played
  uint64_t frames[AIO_MAX_CHN_NUM] = {};        // outputs: frames accepted
  uint64_t refused[AIO_MAX_CHN_NUM] = {};       // outputs: frames refused (full, disabled)
};
AudioDevInfo AiDevInfo(int dev);
AudioDevInfo AoDevInfo(int dev);

// Hands samples (16-bit, interleaved, `perChannel` each) to output channel
// (dev, chn). 0, or the kit's error code; timeoutMs as FY_MPI_AO_SendFrame.
int AoPlay(int dev, int chn, const int16_t* samples, size_t perChannel, int rate, int channels, int timeoutMs);

struct AencStats {
  bool created = false;
  AENC_CHN_ATTR_S attr{};
  uint64_t samplesIn = 0;  // samples taken from the input
  uint64_t frames = 0;     // ADTS frames made
  uint64_t dropped = 0;    // frames lost to a full buffer
  uint32_t waiting = 0;
};
AencStats AencStatsOf(int chn);

// Makes the frames due by now on every audio encoder whose descriptor was
// asked for (FY_MPI_AENC_GetFd), so that the descriptor turns readable when
// a frame is due, not only when somebody asks; returns the board time when
// the next of them falls due (for an input not live yet: 20 ms on), or -1
// when no encoder has a descriptor. A thread of the kit calls it from the
// first descriptor on, sleeping on the time seam in between (a test on a
// manual clock advances it to let that thread go).
int64_t AencTick();
// Whether that thread runs (it ends at its first wake with no descriptor left).
bool AencTickerRunning();

// The HDMI-audio setting of display device 0 (FY_MPI_VO_SetHdmiAudio), -1
// before any.
int HdmiAudioSetting();

// The register writes the audio codec's register file received, as
// "p=9,r=0x18,v=0x30".
std::vector<std::string> AudioCodecWrites();
// Serves "echo p=..,r=..,v=.. >/proc/umap/ad" (registered at board start).
void RegisterAudioCodecCommand();

}  // namespace simkit
