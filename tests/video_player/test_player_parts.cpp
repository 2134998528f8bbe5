#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/camera_pattern.h"
#include "utils/video_player/video_player_parts.h"

using namespace player;

namespace {

AVPacket* Pkt(int tag) {
  AVPacket* p = av_packet_alloc();
  av_new_packet(p, 4);
  p->pts = tag;
  return p;
}

struct ClassifyCase {
  std::vector<std::string> files;
  int type;
  const char* message;  // expected error text, or null
  size_t used;
};

TEST(PlayerParts, ClassifiesFiles) {
  const char* mixed = "Different types of media files are not supported!";
  const char* none = "Does not support current media format!";
  const ClassifyCase cases[] = {
      {{"/mnt/SdCard1/video/20240101/20240101_101010_1.mp4"}, kMediaVideo, nullptr, 1},
      {{"a_1.mp4", "a_2.mp4"}, kMediaVideo, nullptr, 2},
      {{"a.mov"}, kMediaVideo, nullptr, 1},
      {{"a.avi"}, kMediaVideo, nullptr, 1},
      {{"a.mkv", "b.mp4"}, kMediaVideo, nullptr, 2},
      {{"p_1.jpg", "p_2.jpg"}, kMediaPhoto, nullptr, 2},
      {{"p.jpg", "v.mp4"}, -1, mixed, 0},
      {{"v.mp4", "p.jpg"}, -1, mixed, 0},
      {{"odd.jpg.mp4"}, -1, mixed, 0},
      {{"readme.txt"}, -1, none, 0},
      {{}, -1, none, 0},
      {{"", ""}, -1, none, 0},
      {{"a.mp4", "b.mp4", "c.mp4"}, -1, none, 0},
      {{"", "b.mp4"}, kMediaVideo, nullptr, 1},
      // A path with no known extension is kept but gives no type.
      {{"a.mp4", "b.dat"}, kMediaVideo, nullptr, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> used;
    testing::internal::CaptureStdout();
    int t = ClassifyFiles(c.files, &used);
    std::string out = testing::internal::GetCapturedStdout();
    std::string label = c.files.empty() ? "(none)" : c.files[0];
    EXPECT_EQ(t, c.type) << label;
    if (c.message) {
      EXPECT_NE(out.find(c.message), std::string::npos) << label << ": " << out;
    } else {
      EXPECT_TRUE(out.empty()) << label << ": " << out;
      EXPECT_EQ(used.size(), c.used) << label;
    }
  }
}

TEST(PlayerParts, RingGivesNothingUntilFilledOnceThenRunsBehind) {
  PacketRing ring(3);
  EXPECT_TRUE(ring.Put(Pkt(1)));
  EXPECT_EQ(ring.Get(), nullptr);
  EXPECT_TRUE(ring.Put(Pkt(2)));
  EXPECT_EQ(ring.Get(), nullptr);
  EXPECT_TRUE(ring.Put(Pkt(3)));
  EXPECT_TRUE(ring.FilledOnce());
  // Full: a fourth packet is refused until one is taken.
  AVPacket* refused = Pkt(99);
  EXPECT_FALSE(ring.Put(refused));
  av_packet_free(&refused);
  // Steady state: each put releases the packet capacity - 1 puts earlier.
  std::vector<int64_t> out;
  for (int tag = 4; tag <= 7; ++tag) {
    AVPacket* p = ring.Get();
    ASSERT_NE(p, nullptr);
    out.push_back(p->pts);
    av_packet_free(&p);
    EXPECT_TRUE(ring.Put(Pkt(tag)));
  }
  EXPECT_EQ(out, (std::vector<int64_t>{1, 2, 3, 4}));
  // End of file: everything left comes out, in order.
  out.clear();
  while (AVPacket* p = ring.Drain()) {
    out.push_back(p->pts);
    av_packet_free(&p);
  }
  EXPECT_EQ(out, (std::vector<int64_t>{5, 6, 7}));
  EXPECT_EQ(ring.Count(), 0);
}

TEST(PlayerParts, RingShorterClipIsDrainedAndSeekFlushes) {
  {
    // A clip of 2 packets in a ring of 25: nothing before the end, both at it.
    PacketRing ring(25);
    ring.Put(Pkt(1));
    ring.Put(Pkt(2));
    EXPECT_EQ(ring.Get(), nullptr);
    AVPacket* a = ring.Drain();
    AVPacket* b = ring.Drain();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pts, 1);
    EXPECT_EQ(b->pts, 2);
    EXPECT_EQ(ring.Drain(), nullptr);
    av_packet_free(&a);
    av_packet_free(&b);
  }
  {
    // A flush (seek) drops what was held and the ring must fill again.
    PacketRing ring(2);
    ring.Put(Pkt(1));
    ring.Put(Pkt(2));
    ring.Flush();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_FALSE(ring.FilledOnce());
    ring.Put(Pkt(10));
    EXPECT_EQ(ring.Get(), nullptr);
    ring.Put(Pkt(11));
    AVPacket* p = ring.Get();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pts, 10);
    av_packet_free(&p);
  }
  {
    // Capacities: 0 holds nothing, anything above 30 is 30.
    PacketRing none(0);
    AVPacket* p = Pkt(1);
    EXPECT_FALSE(none.Put(p));
    av_packet_free(&p);
    PacketRing big(120);
    EXPECT_EQ(big.Capacity(), 30);
  }
}

std::vector<uint8_t> Units(const std::vector<size_t>& sizes) {
  std::vector<uint8_t> v;
  uint8_t fill = 0x40;
  for (size_t s : sizes) {
    v.push_back(uint8_t(s >> 24));
    v.push_back(uint8_t(s >> 16));
    v.push_back(uint8_t(s >> 8));
    v.push_back(uint8_t(s));
    for (size_t i = 0; i < s; ++i) v.push_back(fill);
    ++fill;
  }
  return v;
}

std::vector<size_t> StartCodes(const std::vector<uint8_t>& v) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= v.size(); ++i)
    if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 0 && v[i + 3] == 1) at.push_back(i);
  return at;
}

TEST(PlayerParts, ConvertsEveryLengthPrefixedUnit) {
  struct Case {
    std::vector<size_t> sizes;
    int units;
  };
  // Parameter sets, a large SEI, several slices, more than five units.
  const Case cases[] = {
      {{24, 4, 30000}, 3},
      {{24, 4, 600, 8000}, 4},
      {{20, 5, 3000, 1500, 1500, 1500, 1500}, 7},
      {{1}, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> v = Units(c.sizes);
    std::vector<uint8_t> orig = v;
    EXPECT_EQ(LengthPrefixToStartCode(v.data(), v.size()), c.units);
    std::vector<size_t> expect;
    size_t pos = 0;
    for (size_t s : c.sizes) {
      expect.push_back(pos);
      pos += 4 + s;
    }
    EXPECT_EQ(StartCodes(v), expect);
    // Only the length fields changed.
    for (size_t i = 0; i < v.size(); ++i) {
      bool inPrefix = false;
      for (size_t e : expect) inPrefix = inPrefix || (i >= e && i < e + 4);
      if (!inPrefix) {
        ASSERT_EQ(v[i], orig[i]) << i;
      }
    }
    EXPECT_TRUE(HasStartCode(v.data(), v.size()));
  }
  // A length running past the packet stops the conversion there.
  std::vector<uint8_t> v = Units({10, 20});
  v.resize(v.size() - 5);
  EXPECT_EQ(LengthPrefixToStartCode(v.data(), v.size()), -1);
  EXPECT_EQ(StartCodes(v), (std::vector<size_t>{0}));
}

TEST(PlayerParts, AdtsHeaderBytes) {
  struct Case {
    int payload;
    uint8_t bytes[7];
  };
  const Case cases[] = {
      {17, {0xFF, 0xF9, 0x60, 0x40, 0x03, 0x1F, 0xFC}},
      {100, {0xFF, 0xF9, 0x60, 0x40, 0x0D, 0x7F, 0xFC}},
      {999, {0xFF, 0xF9, 0x60, 0x40, 0x7D, 0xDF, 0xFC}},
      {2041, {0xFF, 0xF9, 0x60, 0x41, 0x00, 0x1F, 0xFC}},
  };
  for (const auto& c : cases) {
    uint8_t h[7];
    MakeAdtsHeader(h, c.payload);
    EXPECT_EQ(0, std::memcmp(h, c.bytes, 7)) << c.payload;
    // Read back as a decoder does: frame length and sampling index.
    unsigned len = ((h[3] & 3u) << 11) | (unsigned(h[4]) << 3) | (h[5] >> 5);
    EXPECT_EQ(len, unsigned(c.payload + 7));
    EXPECT_EQ((h[2] >> 2) & 0xF, 8);
    EXPECT_EQ(((h[2] & 1) << 2) | (h[3] >> 6), 1);
  }
}

TEST(PlayerParts, SeekStepsAndLimits) {
  struct Case {
    bool forward;
    int speed;
    double current;
    int duration;
    double target;
    int result;
  };
  const Case cases[] = {
      {false, 1, 1.5, 60, 0, -1},   // backward 2 s at 1.5 s
      {true, 5, 40, 60, 72, -1},    // speed 5 in a 60-s file at 40 s
      {true, 1, 10, 60, 12, 0},
      {true, 2, 10, 60, 14, 0},
      {true, -3, 10, 60, 18, 0},
      {true, 4, 10, 60, 26, 0},
      {true, 4, 44, 60, 60, -1},    // exactly at the end
      {false, 5, 40, 60, 8, 0},
      {false, 3, 8, 60, 0, -1},     // reaching 0 exactly
      {true, 7, 0, 60, 2, 0},       // unknown speeds step 2 s
      {true, 5, 1000, -1, 1032, 0}, // unknown length: no forward limit
  };
  for (const auto& c : cases) {
    SeekPlan p = PlanSeek(c.forward, c.speed, c.current, c.duration);
    EXPECT_DOUBLE_EQ(p.targetSec, c.target) << c.speed << " " << c.current;
    EXPECT_EQ(p.result, c.result) << c.speed << " " << c.current;
  }
  EXPECT_EQ(SeekStepSeconds(0), 2);
  EXPECT_EQ(SeekStepSeconds(-5), 32);
}

TEST(PlayerParts, FrameRateFallsBackWhenTheHeaderHasNone) {
  EXPECT_EQ(SaneFrameRate(25, 1, 25, 1), 25);
  EXPECT_EQ(SaneFrameRate(30000, 1001, 0, 0), 29);
  EXPECT_EQ(SaneFrameRate(0, 0, 15, 1), 15);
  EXPECT_EQ(SaneFrameRate(25, 0, 0, 1), 25);
  EXPECT_EQ(SaneFrameRate(0, 1, 0, 0), 25);
  EXPECT_EQ(SaneFrameRate(90000, 1, 12, 1), 12);
}

// A real JPEG of the camera picture, as the photo encoder writes it.
std::vector<uint8_t> CameraJpeg(int w, int h) {
  std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w) * h / 2);
  sim::PaintCameraFrame(0, 77, w, h, y.data(), w, uv.data(), w);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return {};
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->time_base = {1, 25};
  std::vector<uint8_t> out;
  if (avcodec_open2(c, codec, nullptr) == 0) {
    AVFrame* f = av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUVJ420P;
    av_frame_get_buffer(f, 0);
    for (int r = 0; r < h; ++r) std::memcpy(f->data[0] + r * f->linesize[0], &y[size_t(r) * w], w);
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) {
        f->data[1][r * f->linesize[1] + x] = uv[size_t(r) * w + 2 * x];
        f->data[2][r * f->linesize[2] + x] = uv[size_t(r) * w + 2 * x + 1];
      }
    AVPacket* p = av_packet_alloc();
    if (avcodec_send_frame(c, f) == 0 && avcodec_send_frame(c, nullptr) == 0 && avcodec_receive_packet(c, p) == 0)
      out.assign(p->data, p->data + p->size);
    av_packet_free(&p);
    av_frame_free(&f);
  }
  avcodec_free_context(&c);
  return out;
}

// Inserts an APP1 segment with the given body right after the start of image.
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& body) {
  size_t len = body.size() + 2;
  const uint8_t marker[4] = {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)};
  std::vector<uint8_t> v(jpeg.size() + 4 + body.size());
  std::memcpy(v.data(), jpeg.data(), 2);
  std::memcpy(v.data() + 2, marker, 4);
  std::memcpy(v.data() + 6, body.data(), body.size());
  std::memcpy(v.data() + 6 + body.size(), jpeg.data() + 2, jpeg.size() - 2);
  return v;
}

TEST(PlayerParts, PhotoScanSendsAWellFormedFileWhole) {
  std::vector<uint8_t> jpeg = CameraJpeg(320, 240);
  ASSERT_GT(jpeg.size(), 100u);
  JpegRange r = ScanJpeg(jpeg.data(), jpeg.size());
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.length, jpeg.size());
  // An APP1 holding a thumbnail (its own start of image) is skipped.
  std::vector<uint8_t> thumb(jpeg.begin(), jpeg.begin() + 60);
  std::vector<uint8_t> exif = WithApp1(jpeg, thumb);
  r = ScanJpeg(exif.data(), exif.size());
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.length, exif.size());
  // Junk before the picture: sent from its start, never past the end.
  std::vector<uint8_t> junk(37 + jpeg.size(), 0x11);
  std::memcpy(junk.data() + 37, jpeg.data(), jpeg.size());
  r = ScanJpeg(junk.data(), junk.size());
  EXPECT_EQ(r.start, 37u);
  EXPECT_EQ(r.start + r.length, junk.size());
  // No start of image at all: the bytes read, from the start.
  std::vector<uint8_t> none(100, 0x22);
  r = ScanJpeg(none.data(), none.size());
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.length, 100u);
  // An APPn length that points far past the data.
  std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x01};
  r = ScanJpeg(bad.data(), bad.size());
  EXPECT_EQ(r.start + r.length, bad.size());
}

TEST(PlayerParts, PhotoScanFuzzStaysInsideTheData) {
  std::vector<uint8_t> jpeg = CameraJpeg(160, 120);
  ASSERT_GT(jpeg.size(), 100u);
  std::vector<uint8_t> thumb(jpeg.begin(), jpeg.begin() + 40);
  std::vector<uint8_t> seed = WithApp1(jpeg, thumb);
  std::mt19937 rng(12345);
  const size_t head = 256;  // the headers: SOI, APPn, DQT, SOF, DHT
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> v = seed;
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % std::min(head, v.size());
      switch (rng() % 4) {
        case 0: v[at] = uint8_t(rng()); break;
        case 1: v[at] = 0xFF; if (at + 1 < v.size()) v[at + 1] = uint8_t(0xE0 + rng() % 16); break;
        case 2: v[at] = 0xFF; if (at + 1 < v.size()) v[at + 1] = 0xD8; break;
        case 3: if (at + 1 < v.size()) { v[at] = uint8_t(rng()); v[at + 1] = uint8_t(rng()); } break;
      }
    }
    // Truncated copies as a card may hold them after a cut.
    size_t n = (round % 3 == 0) ? 1 + rng() % v.size() : v.size();
    // Exactly sized heap block, so any read past it is caught by ASan.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
    std::memcpy(buf.get(), v.data(), n);
    JpegRange r = ScanJpeg(buf.get(), n);
    ASSERT_LE(r.start, n) << round;
    ASSERT_LE(r.length, n - r.start) << round;
    ASSERT_GT(r.length, 0u) << round;
  }
}

}  // namespace

namespace {
TEST(PlayerParts, ParameterSetsFromExtradata) {
  const std::vector<uint8_t> sps = {0x67, 0x42, 0x00, 0x1E, 0xAB}, pps = {0x68, 0xCE, 0x38};
  auto annexB = [](std::vector<std::vector<uint8_t>> units) {
    std::vector<uint8_t> v;
    for (auto& u : units) {
      v.insert(v.end(), {0, 0, 0, 1});
      v.insert(v.end(), u.begin(), u.end());
    }
    return v;
  };
  std::vector<uint8_t> out;
  int lenSize = -1;
  // avcC: version 1, profile, compat, level, 0xFF (4-byte lengths), 1 SPS, 1 PPS.
  std::vector<uint8_t> avcc = {1, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0, 5};
  avcc.insert(avcc.end(), sps.begin(), sps.end());
  avcc.insert(avcc.end(), {1, 0, 3});
  avcc.insert(avcc.end(), pps.begin(), pps.end());
  ASSERT_TRUE(ExtradataToStartCodes(avcc.data(), avcc.size(), false, &out, &lenSize));
  EXPECT_EQ(out, annexB({sps, pps}));
  EXPECT_EQ(lenSize, 4);
  // Truncated records are refused, never read past.
  for (size_t n = 0; n < avcc.size(); ++n) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[n ? n : 1]);
    std::memcpy(b.get(), avcc.data(), n);
    EXPECT_FALSE(ExtradataToStartCodes(b.get(), n, false, &out, &lenSize)) << n;
  }
  // hvcC: 22 header bytes (byte 21: 4-byte lengths), 3 arrays of one unit each.
  const std::vector<uint8_t> vps = {0x40, 0x01, 0x0C}, hsps = {0x42, 0x01, 0x01, 0x60}, hpps = {0x44, 0x01, 0xC1};
  std::vector<uint8_t> hvcc(22, 0);
  hvcc[0] = 1;
  hvcc[21] = 0x0F;
  hvcc.push_back(3);
  for (auto* u : {&vps, &hsps, &hpps}) {
    hvcc.insert(hvcc.end(), {uint8_t(0x20 + ((*u)[0] >> 1)), 0, 1, 0, uint8_t(u->size())});
    hvcc.insert(hvcc.end(), u->begin(), u->end());
  }
  ASSERT_TRUE(ExtradataToStartCodes(hvcc.data(), hvcc.size(), true, &out, &lenSize));
  EXPECT_EQ(out, annexB({vps, hsps, hpps}));
  EXPECT_EQ(lenSize, 4);
  // Start-code extradata: 3-byte codes widened, packets carry start codes.
  std::vector<uint8_t> sc = {0, 0, 1};
  sc.insert(sc.end(), sps.begin(), sps.end());
  sc.insert(sc.end(), {0, 0, 0, 1});
  sc.insert(sc.end(), pps.begin(), pps.end());
  ASSERT_TRUE(ExtradataToStartCodes(sc.data(), sc.size(), false, &out, &lenSize));
  EXPECT_EQ(out, annexB({sps, pps}));
  EXPECT_EQ(lenSize, 0);
}
}  // namespace
