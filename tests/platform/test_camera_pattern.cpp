/*
 * Checks that the number painted into a simulated camera picture can still be read after
 * mirroring, flipping, scaling and lossy compression. Each test paints an NV12 picture, may pass
 * it through a scaler or through an encoder and decoder, and hands the luma plane alone to the
 * counter reader. The last test compares pictures with each other to tell cameras and moments
 * apart, and makes sure that a picture in the wrong format yields no number.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "platform/sim/camera_pattern.h"

namespace {

// Planes are packed without padding, so the stride equals the width in both. The chroma plane
// holds interleaved U and V at half height: 640 x 360 takes 230400 luma bytes and 115200 chroma
// bytes. Width and height should be even.
struct Nv12 {
  int w, h;
  std::vector<uint8_t> y, uv;
  Nv12(int w_, int h_) : w(w_), h(h_), y(size_t(w_) * h_), uv(size_t(w_) * h_ / 2) {}
};

Nv12 Paint(int cam, uint32_t index, int w, int h, bool mirror = false, bool flip = false) {
  Nv12 p(w, h);
  sim::PaintCameraFrame(cam, index, w, h, p.y.data(), w, p.uv.data(), w, mirror, flip);
  return p;
}

// Both sides are NV12, so only the size changes. Width and height scale independently, and the
// aspect ratio may change.
Nv12 Scale(const Nv12& in, int w, int h) {
  Nv12 out(w, h);
  SwsContext* sws = sws_getContext(in.w, in.h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  const uint8_t* src[4] = {in.y.data(), in.uv.data(), nullptr, nullptr};
  int srcStride[4] = {in.w, in.w, 0, 0};
  uint8_t* dst[4] = {out.y.data(), out.uv.data(), nullptr, nullptr};
  int dstStride[4] = {w, w, 0, 0};
  sws_scale(sws, src, srcStride, 0, in.h, dst, dstStride);
  sws_freeContext(sws);
  return out;
}

// Encodes one picture with the given encoder at a low bit rate and decodes it
// back: the luma plane after a lossy round trip; empty, with the test
// failed, when a codec is missing or fails.
std::vector<uint8_t> RoundTrip(const char* encoderName, const Nv12& in, int64_t bitRate) {
  // Looked up by name, since several encoders can serve the same codec and the test wants this
  // one.
  const AVCodec* enc = avcodec_find_encoder_by_name(encoderName);
  if (!enc) {
    ADD_FAILURE() << encoderName << " is not in this FFmpeg build";
    return {};
  }
  AVCodecContext* ec = avcodec_alloc_context3(enc);
  ec->width = in.w;
  ec->height = in.h;
  ec->time_base = {1, 25};
  ec->framerate = {25, 1};
  ec->bit_rate = bitRate;
  // The JPEG encoder works on full-range samples, hence the separate pixel format.
  bool jpeg = std::string(encoderName) == "mjpeg";
  ec->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  if (jpeg) {
    // With this flag the quality comes from global_quality, so bitRate does not steer the JPEG
    // case.
    ec->flags |= AV_CODEC_FLAG_QSCALE;
    ec->global_quality = FF_QP2LAMBDA * 20;  // a poor quality
  } else {
    av_opt_set(ec->priv_data, "preset", "ultrafast", 0);
    if (std::string(encoderName) == "libx265") av_opt_set(ec->priv_data, "x265-params", "log-level=error", 0);
  }
  if (avcodec_open2(ec, enc, nullptr) != 0) {
    ADD_FAILURE() << encoderName << " does not open";
    avcodec_free_context(&ec);
    return {};
  }
  AVFrame* f = av_frame_alloc();
  f->format = ec->pix_fmt;
  f->width = in.w;
  f->height = in.h;
  av_frame_get_buffer(f, 0);
  // The library chooses the line size and may pad it beyond the width, so rows are copied one at a
  // time.
  for (int r = 0; r < in.h; ++r) memcpy(f->data[0] + r * f->linesize[0], &in.y[size_t(r) * in.w], size_t(in.w));
  for (int r = 0; r < in.h / 2; ++r)
    for (int x = 0; x < in.w / 2; ++x) {
      // Splits interleaved chroma into two planes: for x = 3, byte 6 of the row is U and byte 7 is
      // V.
      f->data[1][r * f->linesize[1] + x] = in.uv[size_t(r) * in.w + 2 * x];
      f->data[2][r * f->linesize[2] + x] = in.uv[size_t(r) * in.w + 2 * x + 1];
    }
  f->pts = 0;
  AVPacket* pkt = av_packet_alloc();
  EXPECT_EQ(avcodec_send_frame(ec, f), 0) << encoderName;
  // A null frame ends the stream. Without it an encoder that looks ahead could hold back the only
  // picture.
  EXPECT_EQ(avcodec_send_frame(ec, nullptr), 0) << encoderName;
  std::vector<uint8_t> luma;
  const AVCodec* dec = avcodec_find_decoder(ec->codec_id);
  AVCodecContext* dc = dec ? avcodec_alloc_context3(dec) : nullptr;
  EXPECT_TRUE(dc && avcodec_open2(dc, dec, nullptr) == 0) << "no decoder for " << encoderName;
  AVFrame* out = av_frame_alloc();
  int packets = 0;
  while (avcodec_receive_packet(ec, pkt) == 0) {
    ++packets;
    if (dc) {
      EXPECT_EQ(avcodec_send_packet(dc, pkt), 0) << encoderName;
    }
    av_packet_unref(pkt);
  }
  EXPECT_EQ(packets, 1) << encoderName;
  // The decoder may also delay its output for reordering, so it is drained before the frame is
  // fetched.
  if (dc) avcodec_send_packet(dc, nullptr);
  if (dc && avcodec_receive_frame(dc, out) == 0) {
    // Sized only once a frame is decoded, so an empty result tells the caller that nothing came
    // back.
    luma.resize(size_t(in.w) * in.h);
    for (int r = 0; r < in.h; ++r) memcpy(&luma[size_t(r) * in.w], out->data[0] + r * out->linesize[0], size_t(in.w));
  }
  av_frame_free(&out);
  avcodec_free_context(&dc);
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&ec);
  return luma;
}

TEST(CameraPattern, CounterReadsBackAtEveryOrientation) {
  for (uint32_t index : {0u, 1u, 2u, 77u, 4095u, 65536u, 0xABCDEFu, 0xFFFFFFu})
    for (int orientation = 0; orientation < 4; ++orientation) {
      // Bit 0 mirrors and bit 1 flips, so 0 to 3 cover all four combinations.
      bool mirror = orientation & 1, flip = orientation & 2;
      Nv12 p = Paint(int(index & 1), index, 1280, 720, mirror, flip);
      EXPECT_EQ(sim::ReadFrameCounter(p.y.data(), p.w, p.w, p.h), int64_t(index))
          << index << " mirror " << mirror << " flip " << flip;
    }
}

TEST(CameraPattern, CounterSurvivesScalingToEveryConsumerSize) {
  struct Size {
    int w, h;
  };
  Nv12 big = Paint(0, 123456, 1920, 1080);
  // Some sizes leave 16:9: 640 x 480 shrinks the width to a third but the height only to 0.44. At
  // 176 x 144 almost eleven source columns fall on one.
  for (Size s : {Size{1280, 720}, Size{640, 480}, Size{640, 360}, Size{424, 266}, Size{352, 288}, Size{176, 144}}) {
    Nv12 small = Scale(big, s.w, s.h);
    EXPECT_EQ(sim::ReadFrameCounter(small.y.data(), small.w, small.w, small.h), 123456) << s.w << "x" << s.h;
  }
}

TEST(CameraPattern, CounterSurvivesCompression) {
  for (const char* codec : {"mjpeg", "libx264", "libx265"}) {
    Nv12 p = Paint(1, 999, 640, 360);
    // 200000 bits a second at 25 frames a second leaves about 1000 bytes for a picture.
    std::vector<uint8_t> luma = RoundTrip(codec, p, 200000);
    // Must stop the test here, because the reader below would otherwise get an empty buffer.
    ASSERT_EQ(luma.size(), p.y.size()) << codec << ": no picture came back";
    EXPECT_EQ(sim::ReadFrameCounter(luma.data(), p.w, p.w, p.h), 999) << codec;
  }
}

TEST(CameraPattern, CamerasDifferAndTheBoxMoves) {
  Nv12 a = Paint(0, 10, 640, 360), b = Paint(1, 10, 640, 360), c = Paint(0, 40, 640, 360);
  // Background sample (bottom-left corner, away from box and band).
  size_t corner = size_t(350) * 640 + 5;
  EXPECT_NE(a.y[corner], b.y[corner]);
  // The same spot in chroma: luma row 350 is chroma row 175, and byte 4 is the U sample for pixel
  // columns 4 and 5.
  EXPECT_NE(a.uv[size_t(175) * 640 + 4], b.uv[size_t(175) * 640 + 4]);
  EXPECT_NE(sim::BoxLeft(10, 640), sim::BoxLeft(40, 640));
  // Same camera, 30 frames apart.
  EXPECT_NE(a.y, c.y);
  Nv12 wrong(640, 360);
  sim::PaintWrongFormat(5, 640, 360, wrong.y.data(), 640, wrong.uv.data(), 640);
  // The reader answers -1 when it finds no counter, which keeps that apart from the valid number
  // 0.
  EXPECT_EQ(sim::ReadFrameCounter(wrong.y.data(), 640, 640, 360), -1);
}

}  // namespace
