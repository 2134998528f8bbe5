/*
 * Decodes packets with libavcodec and keeps what tests compare. Send and Flush both hand over to
 * Drain, which collects the finished frames and returns their number. Audio samples pile up over
 * all calls, while the picture fields describe just the latest picture. Flush comes last, and the
 * collected samples can then go to ToneFrequency.
 */
#pragma once
// A small libavcodec decoder for checking encoded output in tests.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace dvrtest {

class Decoder {
 public:
  explicit Decoder(AVCodecID id) {
    const AVCodec* c = avcodec_find_decoder(id);
    cc = avcodec_alloc_context3(c);
    avcodec_open2(cc, c, nullptr);
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
  }
  ~Decoder() {
    avcodec_free_context(&cc);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  // A copy would free the same codec context, frame and packet twice.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Pictures (or sample blocks) this packet gave, -1 when refused.
  int Send(const uint8_t* data, size_t size) {
    // libavcodec may read past the end of a packet, so the data is copied in front of zeroed
    // padding.
    std::vector<uint8_t> buf(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(buf.data(), data, size);
    pkt->data = buf.data();
    pkt->size = int(size);
    if (avcodec_send_packet(cc, pkt) < 0) return -1;
    return Drain();
  }
  int Send(const std::vector<uint8_t>& d) { return Send(d.data(), d.size()); }
  int Flush() {
    // A null packet starts draining, which releases delayed frames; the decoder takes no further
    // packets afterwards.
    avcodec_send_packet(cc, nullptr);
    return Drain();
  }

  AVCodecContext* cc;
  AVFrame* frame;
  AVPacket* pkt;
  std::vector<float> samples;   // decoded audio, first channel
  std::vector<uint8_t> lastY;   // luma of the last picture (stride = width)
  int width = 0, height = 0;
  double meanY = 0, meanU = 0, meanV = 0;

 private:
  int Drain() {
    int n = 0;
    while (avcodec_receive_frame(cc, frame) == 0) {
      ++n;
      if (frame->width) {
        width = frame->width;
        height = frame->height;
        // Rows are copied singly because linesize can exceed the width.
        lastY.resize(size_t(width) * height);
        for (int r = 0; r < height; ++r)
          std::memcpy(lastY.data() + size_t(r) * width, frame->data[0] + r * frame->linesize[0], size_t(width));
        meanY = Mean(frame->data[0], frame->linesize[0], width, height);
        // 4:2:0 chroma planes are halved both ways, 640x480 giving 320x240.
        bool half = frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUV420P;
        int cw = half ? width / 2 : width, ch = half ? height / 2 : height;
        meanU = Mean(frame->data[1], frame->linesize[1], cw, ch);
        meanV = Mean(frame->data[2], frame->linesize[2], cw, ch);
      } else if (frame->nb_samples) {
        const float* s = reinterpret_cast<const float*>(frame->data[0]);
        samples.insert(samples.end(), s, s + frame->nb_samples);
      }
      av_frame_unref(frame);
    }
    return n;
  }
  static double Mean(const uint8_t* p, int stride, int w, int h) {
    double sum = 0;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) sum += p[r * stride + x];
    return sum / (double(w) * h);
  }
};

// Frequency of a tone by its zero crossings.
inline double ToneFrequency(const std::vector<float>& s, int rate) {
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  // A cycle crosses zero twice: 20 crossings in 480 samples at 48000 Hz are 10 cycles in 0.01 s,
  // so 1000 Hz.
  return crossings / 2.0 / (double(s.size()) / rate);
}

}  // namespace dvrtest
