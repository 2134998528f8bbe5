#pragma once
// The libavcodec context, frame and packet of one simulated engine, freed
// together.
extern "C" {
#include <libavcodec/avcodec.h>
}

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

}  // namespace sim::codec
