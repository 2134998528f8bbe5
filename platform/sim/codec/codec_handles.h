#pragma once
// libavcodec pieces the simulated engines share: the context, frame and
// packet of one engine, freed together, and the NV12 chroma split.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/sim/codec/picture.h"

namespace sim::codec {

struct CodecHandles {
  AVCodecContext* cc = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;

  CodecHandles() = default;
  CodecHandles(const CodecHandles&) = delete;
  CodecHandles& operator=(const CodecHandles&) = delete;
  ~CodecHandles() {
    avcodec_free_context(&cc);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  // False when any of the three could not be had.
  bool Alloc(const AVCodec* codec) {
    cc = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    return cc && frame && pkt;
  }
};

// The interleaved chroma of `pic` into the U and V planes of a 4:2:0 frame.
inline void SplitChroma(const Nv12View& pic, AVFrame* f) {
  for (int r = 0; r < pic.height / 2; ++r) {
    const uint8_t* s = pic.uv + r * pic.uvStride;
    uint8_t* u = f->data[1] + r * f->linesize[1];
    uint8_t* v = f->data[2] + r * f->linesize[2];
    for (int x = 0; x < pic.width / 2; ++x) {
      u[x] = s[2 * x];
      v[x] = s[2 * x + 1];
    }
  }
}

}  // namespace sim::codec
