#pragma once
// The simulated board's H.264 / H.265 encoder engine over libavcodec
// (libx264 / libx265). It behaves as the board's hardware encoder does for
// the recorder: no B-frames, one output frame per accepted picture, every IDR
// led by its parameter sets, SEI dropped, one NAL unit per pack.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sim/codec/picture.h"

namespace sim::codec {

struct VideoEncoderConfig {
  bool h265 = false;
  int width = 0;
  int height = 0;
  int bitrateKbps = 1000;
  int gop = 30;
  int srcFps = 25;  // pictures arriving per second
  int dstFps = 25;  // pictures encoded per second (decimated from srcFps)
  int slices = 1;   // slices (NAL units) per picture
  // Constant bit rate as hardware keeps it: a frame that leaves the stream
  // below the rate is followed by a filler-data unit.
  bool fillToRate = false;
};

struct EncodedFrame {
  std::vector<std::vector<uint8_t>> nals;  // each begins with 00 00 00 01
  std::vector<int> nalTypes;
  bool idr = false;
  int64_t index = 0;  // encoded-frame number from 0
  size_t TotalBytes() const;
};

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  bool Open(const VideoEncoderConfig& cfg);
  void Close();
  bool IsOpen() const;
  const VideoEncoderConfig& Config() const { return m_cfg; }

  // The next encoded picture becomes an IDR.
  void RequestIdr() { m_idrRequested = true; }
  // A new reception run on the open engine: decimation counted from its
  // first picture, which becomes an IDR; nothing of the last run comes out.
  void Restart();
  // Encodes a few grey pictures and drops them: a fresh libx264 / libx265
  // is many times slower on its first pictures, which a hardware channel is
  // not. The next picture becomes an IDR.
  bool WarmUp();

  // Feeds one source picture of the configured size. Returns 1 with *out
  // filled, 0 when the picture was dropped by the frame-rate decimation, -1
  // on a failure (logged).
  int Encode(const Nv12View& pic, EncodedFrame* out);

 private:
  void AddFiller(EncodedFrame* ef);
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
  VideoEncoderConfig m_cfg;
  bool m_idrRequested = false;
  int64_t m_srcCount = 0;
  int64_t m_outCount = 0;
  int64_t m_bytesOut = 0;
};

}  // namespace sim::codec
