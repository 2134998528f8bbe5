#pragma once
// Introspection of the simulated playback units (tests): video decoders on
// libavcodec with a bounded stream buffer, scaler channels, audio decoders.
//
// A video decoder channel takes stream pieces into its buffer (a send waits
// while the buffer is full, up to its timeout), decodes them in a thread of
// its own and hands each picture (NV12) along its binds; a scaler channel
// scales what it gets to its destination's size; an audio decoder decodes
// ADTS AAC frames and hands the samples to the audio outputs bound to it.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/sim/kit/frame.h"

namespace simkit {

struct VdecStats {
  bool created = false;
  bool receiving = false;
  int displayMode = 0;
  uint32_t bufSize = 0;
  uint64_t sends = 0;          // accepted stream pieces (end-of-stream marks too)
  uint64_t bytes = 0;
  uint64_t noStartCode = 0;    // H.264/H.265 pieces not beginning with 00 00 00 01
  uint64_t refusedFull = 0;    // sends that timed out on a full buffer
  uint64_t errors = 0;         // decode failures
  uint64_t frames = 0;         // pictures put out
  uint64_t endOfStreams = 0;
  int lastWidth = 0, lastHeight = 0;
};
VdecStats VdecStatsOf(int chn);

// Called in the decoder's thread for every picture it puts out.
using VdecFrameTap = std::function<void(int chn, const FramePtr& frame)>;
void VdecSetFrameTap(VdecFrameTap tap);
// Called in the sender's thread for every stream piece accepted.
using VdecStreamTap = std::function<void(int chn, const uint8_t* data, size_t len, bool endOfStream)>;
void VdecSetStreamTap(VdecStreamTap tap);
// Waits (real time, bounded) until the channel's buffer is empty and its
// thread idle; false on timeout.
bool VdecWaitIdle(int chn, int timeoutMs = 5000);

struct VgsStats {
  bool created = false;
  uint32_t mode = 0;
  uint64_t frames = 0;
  int lastWidth = 0, lastHeight = 0;
};
VgsStats VgsStatsOf(int chn);
// How a scaler with a zero mode record learns the size of a destination it
// is bound to (by default a display channel's window); null: pictures keep
// their size.
void VgsSetDestinationSize(std::function<bool(const MPP_CHN_S& dst, int* width, int* height)> fn);

struct AdecStats {
  bool created = false;
  uint64_t sends = 0;
  uint64_t errors = 0;
  uint64_t frames = 0;    // decoded frames
  uint64_t samples = 0;   // decoded samples (per channel)
  int sampleRate = 0;
  int channels = 0;
  uint64_t delivered = 0; // frames handed to bound audio outputs
};
AdecStats AdecStatsOf(int chn);
uint32_t AdecFrameSize();
// Where decoded samples go: called once per bound audio output with 16-bit
// interleaved samples; returns 0 or the output's error code. By default the
// kit's audio outputs (AoPlay); null restores that.
using AdecOutput = std::function<int(const MPP_CHN_S& ao, const int16_t* pcm, size_t samplesPerChannel, int rate,
                                     int channels, bool block)>;
void AdecSetOutput(AdecOutput out);

}  // namespace simkit
