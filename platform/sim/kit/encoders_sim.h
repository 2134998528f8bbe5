#pragma once
// Introspection and test options of the simulated video / JPEG encoder
// channels.
//
// A channel takes pictures from its bind (VENC(0, c) for video channel c,
// JPEGE(0, c) for JPEG channel 32 + c) while it receives, encodes them with
// the codec engines of platform/sim/codec and keeps the frames in a stream
// buffer of the attribute's size. A frame that does not fit is dropped and
// counted; the next frame is then an IDR so the stream recovers. Pictures of
// another size than the channel's are refused and counted, like hardware.
#include <cstdint>

namespace simkit {

struct VencOptions {
  int slices = 1;          // slices per picture: more packs per frame
  uint32_t junkBytes = 0;  // bytes before every pack's payload (pack offset)
  // A JPEG channel encodes one picture in this much board time (by the
  // pictures' times; the first of a reception run always): the recorder
  // drops all but the pictures of a photo, and a 720p JPEG for every camera
  // picture cost a board a seventh of a core. 0: every picture.
  int jpegIntervalMs = 200;
};
// Kept until Reset; slices take effect at the next StartRecvPic.
void VencSetOptions(int chn, const VencOptions& options);

struct VencStats {
  bool created = false;
  bool receiving = false;
  uint32_t payload = 0;
  uint32_t bufSize = 0;
  uint32_t bufUsed = 0;       // bytes of waiting and taken frames
  uint32_t waiting = 0;       // frames not yet got
  uint32_t taken = 0;         // frames got and not released
  uint64_t picturesIn = 0;    // pictures that reached the channel while receiving
  uint64_t wrongSize = 0;     // refused for their size
  uint64_t encoded = 0;       // frames put into the buffer
  uint64_t dropped = 0;       // frames lost to a full buffer
  uint64_t skipped = 0;       // JPEG pictures within the channel's interval
  uint64_t idrs = 0;
  uint64_t bytes = 0;         // payload bytes put into the buffer
  // Codec engine (re)opened: at creation and at new attributes only; a
  // channel takes over the engine the last one of its number left open for
  // the same attributes.
  uint64_t engineOpens = 0;
};
VencStats VencStatsOf(int chn);

}  // namespace simkit
