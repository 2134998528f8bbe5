// The simulated board's codec engines, checked by decoding their output back
// with libavcodec.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sim/codec/annexb.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/codec/jpeg_encoder.h"
#include "platform/sim/codec/video_encoder.h"
#include "tests/support/av_decoder.h"

using dvrtest::Decoder;
using dvrtest::ToneFrequency;
using namespace sim::codec;

namespace {

// A textured NV12 picture with a box that moves with the frame number.
struct TestPicture {
  int w, h;
  std::vector<uint8_t> y, uv;
  // NV12 keeps one luma byte per pixel, then interleaved U and V at half resolution both ways:
  // 320x240 takes 76800 and 38400 bytes.
  TestPicture(int w_, int h_) : w(w_), h(h_), y(size_t(w_ * h_)), uv(size_t(w_ * h_ / 2)) {}
  // The generator is seeded from n, so the same frame number draws the same picture again. The
  // noise adds -24 to 23, giving 66 to 113 for the default luma; with noise on, keep luma within
  // 24 to 232 or the byte wraps.
  void Draw(int n, uint8_t luma = 90, uint8_t u = 100, uint8_t v = 160, bool noise = true) {
    std::mt19937 rng(uint32_t(n) * 7919u + 1);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) y[size_t(r * w + x)] = uint8_t(luma + (noise ? int(rng() % 48) - 24 : 0));
    for (size_t i = 0; i < uv.size(); i += 2) {
      uv[i] = u;
      uv[i + 1] = v;
    }
    // The box moves 8 pixels per frame and wraps before it would leave the row: at width 320,
    // frame 36 is back at 0. This needs a width above 32 and a height of at least 48, or the loops
    // below write outside the plane.
    int bx = (n * 8) % (w - 32), by = h / 3;
    for (int r = by; r < by + 32; ++r)
      for (int x = bx; x < bx + 32; ++x) y[size_t(r * w + x)] = 235;
  }
  // The view points into this object's vectors, so the picture must outlive it. A chroma row holds
  // w/2 pairs, hence the same stride as luma.
  Nv12View View() const { return {w, h, y.data(), w, uv.data(), w}; }
};

std::vector<uint8_t> Join(const EncodedFrame& f) {
  std::vector<uint8_t> out;
  for (const auto& p : f.nals) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct VideoCase {
  bool h265;
  // Unit types an IDR must begin with, in this order.
  std::vector<int> paramTypes;
  // Unit types that must not appear in a frame.
  std::vector<int> seiTypes;
};

class VideoEncoderTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoEncoderTest, DecimatesLeadsIdrWithSmallParameterSetsAndDecodes) {
  const VideoCase& vc = GetParam();
  VideoEncoder enc;
  VideoEncoderConfig cfg;
  cfg.h265 = vc.h265;
  cfg.width = 320;
  cfg.height = 240;
  cfg.bitrateKbps = 300;
  // The GOP counts encoded frames, not source pictures: the second IDR, encoded frame 4, is source
  // picture 20.
  cfg.gop = 4;
  cfg.srcFps = 25;
  cfg.dstFps = 5;
  ASSERT_TRUE(enc.Open(cfg));
  Decoder dec(vc.h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  TestPicture pic(320, 240);
  std::vector<EncodedFrame> frames;
  int decoded = 0;
  for (int n = 0; n < 75; ++n) {  // three seconds of source
    pic.Draw(n);
    // With every fifth picture kept, 32 falls between 30 and 35, so the request has to stay
    // pending until 35 is encoded.
    if (n == 32) enc.RequestIdr();
    EncodedFrame f;
    int rc = enc.Encode(pic.View(), &f);
    ASSERT_GE(rc, 0);
    if (rc == 0) continue;
    std::vector<uint8_t> bytes = Join(f);
    int got = dec.Send(bytes.data(), bytes.size());
    ASSERT_GE(got, 0) << "frame " << frames.size();
    // The decoder may hold pictures back, so the total is complete after the flush below.
    decoded += got;
    frames.push_back(std::move(f));
  }
  decoded += dec.Flush();
  ASSERT_EQ(frames.size(), 15u);  // 75 source pictures at 25 -> 5 fps
  EXPECT_EQ(decoded, 15);
  EXPECT_EQ(dec.width, 320);
  EXPECT_EQ(dec.height, 240);

  for (size_t i = 0; i < frames.size(); ++i) {
    const EncodedFrame& f = frames[i];
    for (size_t k = 0; k < f.nals.size(); ++k) {
      const auto& p = f.nals[k];
      ASSERT_GE(p.size(), 5u);
      // The start code contains zero bytes, so it is compared by length and not as a string.
      EXPECT_EQ(0, std::memcmp(p.data(), "\0\0\0\1", 4));
      // exactly one unit per pack
      EXPECT_EQ(SplitAnnexB(p.data(), p.size()).size(), 1u);
      for (int t : vc.seiTypes) EXPECT_NE(f.nalTypes[k], t) << "SEI left in frame " << i;
    }
    if (!f.idr) continue;
    // every IDR starts with its parameter sets, each under 128 bytes
    ASSERT_GT(f.nals.size(), vc.paramTypes.size());
    for (size_t k = 0; k < vc.paramTypes.size(); ++k) {
      EXPECT_EQ(f.nalTypes[k], vc.paramTypes[k]);
      EXPECT_LT(f.nals[k].size(), 128u);
    }
    std::vector<uint8_t> bytes = Join(f);
    size_t lastParamEnd = 0;
    // The extra last round adds the 4 bytes of the start code that follows the parameter sets, so
    // the sum is where that code ends.
    for (size_t k = 0; k <= vc.paramTypes.size(); ++k) lastParamEnd += k < vc.paramTypes.size() ? f.nals[k].size() : 4;
    EXPECT_LE(lastParamEnd, 256u) << "start code after the parameter sets beyond 256 bytes";
  }
  // IDR at 0, every GOP, at the request (source 32 is dropped, so encoded 7), and the GOP restarts there
  std::vector<size_t> idrs;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].idr) idrs.push_back(i);
  // The request at 7 comes before the regular IDR at 8 and moves the next one to 11; the one after
  // would be 15, past the last frame, 14.
  EXPECT_EQ(idrs, (std::vector<size_t>{0, 4, 7, 11}));
}

// For H.264, 7 and 8 are SPS and PPS, 6 and 9 SEI and access unit delimiter. For H.265, 32 to 34
// are VPS, SPS and PPS, 35 is the delimiter, 39 and 40 are prefix and suffix SEI.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderTest,
                         ::testing::Values(VideoCase{false, {7, 8}, {6, 9}}, VideoCase{true, {32, 33, 34}, {35, 39, 40}}),
                         [](const auto& info) { return info.param.h265 ? "H265" : "H264"; });

TEST(VideoEncoder, KeyFrameRequestMakesTheNextFrameIdr) {
  for (bool h265 : {false, true}) {
    VideoEncoder enc;
    // A GOP of 100 outlasts the 12 pictures, so the IDR at 6 can come from the request alone.
    // Equal source and target rates mean no picture is dropped.
    VideoEncoderConfig cfg{h265, 160, 128, 200, 100, 25, 25};
    ASSERT_TRUE(enc.Open(cfg));
    TestPicture pic(160, 128);
    std::vector<bool> idr;
    for (int n = 0; n < 12; ++n) {
      pic.Draw(n);
      if (n == 6) enc.RequestIdr();
      EncodedFrame f;
      ASSERT_EQ(enc.Encode(pic.View(), &f), 1);
      idr.push_back(f.idr);
    }
    EXPECT_EQ(idr, (std::vector<bool>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0})) << (h265 ? "H.265" : "H.264");
  }
}

TEST(VideoEncoder, HonoursTheBitRateOverALongerRun) {
  for (bool h265 : {false, true}) {
    VideoEncoder enc;
    VideoEncoderConfig cfg{h265, 320, 240, 400, 25, 25, 25};
    ASSERT_TRUE(enc.Open(cfg));
    TestPicture pic(320, 240);
    size_t bytes = 0;
    const int frames = 250;  // ten seconds
    for (int n = 0; n < frames; ++n) {
      pic.Draw(n);
      EncodedFrame f;
      ASSERT_EQ(enc.Encode(pic.View(), &f), 1);
      bytes += f.TotalBytes();
    }
    // 250 frames at 25 fps are 10 seconds, so 400 kbit/s is 500000 bytes; the bounds below admit
    // 300000 to 700000.
    double kbps = bytes * 8.0 / 1000.0 / (frames / 25.0);
    EXPECT_GT(kbps, 400 * 0.6) << (h265 ? "H.265" : "H.264");
    EXPECT_LT(kbps, 400 * 1.4) << (h265 ? "H.265" : "H.264");
  }
}

TEST(VideoEncoder, ConstantRateFillsAFlatPictureUpToTheRate) {
  for (bool h265 : {false, true}) {
    VideoEncoderConfig cfg{h265, 320, 240, 600, 25, 25, 25};
    cfg.fillToRate = true;
    VideoEncoder enc;
    ASSERT_TRUE(enc.Open(cfg));
    Decoder dec(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    TestPicture pic(320, 240);
    size_t bytes = 0;
    int decoded = 0;
    for (int n = 0; n < 100; ++n) {
      pic.Draw(n, 90, 100, 160, false);  // flat: far below 600 kbit/s by itself
      EncodedFrame f;
      ASSERT_EQ(enc.Encode(pic.View(), &f), 1);
      bytes += f.TotalBytes();
      std::vector<uint8_t> b = Join(f);
      int got = dec.Send(b.data(), b.size());
      ASSERT_GE(got, 0);
      decoded += got;
    }
    decoded += dec.Flush();
    EXPECT_EQ(decoded, 100);
    // 100 pictures at 25 fps last 4 seconds, so 600 kbit/s is 300000 bytes, give or take 30000.
    double kbps = bytes * 8.0 / 1000.0 / 4.0;
    EXPECT_NEAR(kbps, 600, 60) << (h265 ? "H.265" : "H.264");
  }
}

TEST(VideoEncoder, RefusesBadConfigurationsAndPictures) {
  VideoEncoder enc;
  // Zero width, odd width and zero source rate are refused in turn, and the same encoder must
  // still open afterwards.
  EXPECT_FALSE(enc.Open({false, 0, 240, 300, 30, 25, 25}));
  EXPECT_FALSE(enc.Open({false, 321, 240, 300, 30, 25, 25}));
  EXPECT_FALSE(enc.Open({false, 320, 240, 300, 30, 0, 25}));
  ASSERT_TRUE(enc.Open({false, 320, 240, 300, 30, 25, 25}));
  TestPicture small(160, 120);
  EncodedFrame f;
  EXPECT_EQ(enc.Encode(small.View(), &f), -1);
}

TEST(JpegEncoder, PictureDecodesToItsSizeAndColour) {
  JpegEncoder enc;
  ASSERT_TRUE(enc.Open(352, 288));
  TestPicture pic(352, 288);
  pic.Draw(0, 81, 90, 240, false);  // a red picture
  std::vector<uint8_t> jpg;
  ASSERT_TRUE(enc.Encode(pic.View(), &jpg));
  ASSERT_GT(jpg.size(), 4u);
  // A JPEG starts with the SOI marker FF D8 and ends with EOI, FF D9.
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
  EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
  Decoder dec(AV_CODEC_ID_MJPEG);
  ASSERT_EQ(dec.Send(jpg.data(), jpg.size()), 1);
  EXPECT_EQ(dec.width, 352);
  EXPECT_EQ(dec.height, 288);
  // The box changes luma alone, so the chroma stays flat and its mean can be compared with the
  // drawn values.
  EXPECT_NEAR(dec.meanU, 90, 3);
  EXPECT_NEAR(dec.meanV, 240, 3);
  // and the next pictures too
  for (int i = 1; i < 4; ++i) {
    pic.Draw(i, 81, 90, 240, false);
    ASSERT_TRUE(enc.Encode(pic.View(), &jpg)) << i;
    ASSERT_EQ(dec.Send(jpg.data(), jpg.size()), 1) << i;
  }
}

TEST(AacEncoder, AdtsFramesDecodeAs16kMonoWithTheCameraTone) {
  for (int camera : {0, 1}) {
    AacEncoder enc;
    ASSERT_TRUE(enc.Open(16000, 1));
    EXPECT_EQ(enc.FrameSamples(), 1024);
    ToneGenerator tone(CameraToneHz(camera), 16000);
    std::vector<std::vector<uint8_t>> frames;
    // 1280 samples do not divide into 1024-sample frames, so the encoder must carry the rest over
    // between calls: 25 blocks are 32000 samples, or 31.25 frames.
    std::vector<int16_t> block(1280);  // the audio input's frame
    for (int i = 0; i < 25; ++i) {     // two seconds
      tone.Fill(block.data(), block.size());
      ASSERT_TRUE(enc.Feed(block.data(), block.size(), &frames));
    }
    ASSERT_GT(frames.size(), 25u);
    Decoder dec(AV_CODEC_ID_AAC);
    for (const auto& f : frames) {
      ASSERT_GE(f.size(), 8u);
      EXPECT_EQ(f[0], 0xFF);
      // The mask leaves out the MPEG version bit and the CRC-absent bit, which may differ.
      EXPECT_EQ(f[1] & 0xF6, 0xF0);  // sync word, layer 0
      EXPECT_EQ((f[2] >> 6) + 1, 2);  // object type AAC-LC
      // The 13-bit length, header included, spans three bytes: for 205, f[4] is 25 and the top
      // three bits of f[5] are 5, as 25 * 8 + 5 = 205.
      size_t len = (size_t(f[3] & 3) << 11) | (size_t(f[4]) << 3) | (f[5] >> 5);
      EXPECT_EQ(len, f.size());
      ASSERT_GE(dec.Send(f.data(), f.size()), 0);
    }
    dec.Flush();
    EXPECT_EQ(dec.cc->sample_rate, 16000);
    EXPECT_EQ(dec.cc->ch_layout.nb_channels, 1);
    ASSERT_GT(dec.samples.size(), 16000u);
    // Cuts off the codec's start and end, where the tone is not steady. The size check above
    // guarantees that at least 9857 samples remain.
    std::vector<float> steady(dec.samples.begin() + 4096, dec.samples.end() - 2048);
    EXPECT_NEAR(ToneFrequency(steady, 16000), CameraToneHz(camera), CameraToneHz(camera) * 0.03);
  }
}

TEST(AnnexB, SplitsThreeAndFourByteStartCodes) {
  const uint8_t s[] = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5};
  auto nals = SplitAnnexB(s, sizeof s);
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(nals[0].size, 3u);
  // The first zero of the four-byte start code that follows must not count as part of this unit.
  EXPECT_EQ(nals[1].size, 2u);
  EXPECT_EQ(nals[2].size, 3u);
  // The type is the low five bits of the header byte: 0x65 gives 5, an IDR slice.
  EXPECT_EQ(H264NalType(nals[2]), 5);
}

}  // namespace
