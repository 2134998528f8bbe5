#pragma once
// The simulated board's JPEG encoder engine (libavcodec mjpeg).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sim/codec/picture.h"

namespace sim::codec {

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  bool Open(int width, int height, int quality = 4);  // quality: 2 (best) .. 31
  void Close();
  bool IsOpen() const;
  // One baseline JPEG file (SOI .. EOI) of the picture; false on a failure.
  bool Encode(const Nv12View& pic, std::vector<uint8_t>* out);

 private:
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
};

}  // namespace sim::codec
