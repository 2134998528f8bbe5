// Fuzzing of the files the player meets on a card: MP4 clips (their codec
// records and packets) and JPEG photos.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>

#include "media/clipIndex.h"
#include "tests/fuzz/fuzz_loop.h"
#include "tests/support/media_fixture.h"
#include "tests/video_player/player_fixture.h"
#include "utils/video_player/video_player_parts.h"

namespace {

// The input in a buffer of exactly its size, so that any read past it shows.
struct Exact {
  // An empty input still gets one byte allocated, so p is a real pointer while n stays 0.
  explicit Exact(const fuzztest::Input& in) : n(in.size()), p(new uint8_t[in.size() ? in.size() : 1]) {
    if (n) std::memcpy(p.get(), in.data(), n);
  }
  size_t n;
  std::unique_ptr<uint8_t[]> p;
};

struct ClipBits {
  std::string extradata;
  std::vector<std::string> packets;  // the first video packets, as stored
};

// Returns empty bits when the clip does not open or has no video stream; the caller asserts on
// extradata to notice. avformat_open_input frees the context on failure, so the early return has
// nothing to close.
ClipBits ReadClip(const std::string& real) {
  ClipBits b;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, real.c_str(), nullptr, nullptr) < 0) return b;
  avformat_find_stream_info(ctx, nullptr);
  int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0) {
    AVCodecParameters* par = ctx->streams[v]->codecpar;
    b.extradata.assign(reinterpret_cast<const char*>(par->extradata), size_t(par->extradata_size));
    AVPacket* pkt = av_packet_alloc();
    // Packets of other streams are read and dropped, so the limit of four counts video packets
    // alone. The bytes are copied before the unref, which gives up the packet's data.
    while (b.packets.size() < 4 && av_read_frame(ctx, pkt) >= 0) {
      if (pkt->stream_index == v) b.packets.emplace_back(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&ctx);
  return b;
}

class FuzzMedia : public playertest::Player {
 protected:
  std::string Photo() { return dvrtest::CameraPhoto(0, 77); }
};

TEST_F(FuzzMedia, CodecRecordsPacketsAndPhotoScansStayInsideTheirBytes) {
  cliptest::ClipParams p264;
  p264.frames = 10;
  cliptest::ClipParams p265 = p264;
  p265.h265 = true;
  ClipBits h264 = ReadClip(plat::Path(Clip("20240101_000000_1.mp4", p264)));
  ClipBits h265 = ReadClip(plat::Path(Clip("20240101_000000_2.mp4", p265)));
  ASSERT_FALSE(h264.extradata.empty());
  ASSERT_FALSE(h265.extradata.empty());

  for (bool hevc : {false, true}) {
    const ClipBits& c = hevc ? h265 : h264;
    int n = fuzztest::Run({c.extradata}, 20000, 2.0, 4096, [&](const fuzztest::Input& in) {
      Exact e(in);
      std::vector<uint8_t> out;
      // -7 is outside the accepted values, so a success that leaves lenSize unset fails the check
      // below.
      int lenSize = -7;
      if (player::ExtradataToStartCodes(e.p.get(), e.n, hevc, &out, &lenSize)) {
        EXPECT_TRUE(lenSize == 0 || (lenSize >= 1 && lenSize <= 4)) << lenSize;
      }
    });
    // There is one seed, so more than one run means mutations were tried.
    EXPECT_GT(n, 1);
    std::vector<fuzztest::Input> packets = c.packets;
    ASSERT_FALSE(packets.empty());
    n = fuzztest::Run(packets, 20000, 1.0, 1 << 16, [&](const fuzztest::Input& in) {
      Exact e(in);
      // Results are ignored: the point is that neither call leaves the buffer. HasStartCode reads
      // the same bytes second, so it meets whatever the first call left.
      player::LengthPrefixToStartCode(e.p.get(), e.n);
      player::HasStartCode(e.p.get(), e.n);
    });
    EXPECT_GT(n, int(packets.size()));
  }

  std::string jpeg = Photo();
  int n = fuzztest::Run({jpeg, jpeg.substr(0, 100), std::string("\xFF\xD8\xFF\xE0\xFF\xFF", 6)}, 20000, 2.0,
                        jpeg.size() + 512, [&](const fuzztest::Input& in) {
                          Exact e(in);
                          player::JpegRange r = player::ScanJpeg(e.p.get(), e.n);
                          // Checked first because e.n - r.start is unsigned: a start of 10 in 8
                          // bytes would wrap to a huge limit and let nearly any length pass.
                          ASSERT_LE(r.start, e.n);
                          ASSERT_LE(r.length, e.n - r.start);
                        });
  EXPECT_GT(n, 3);
}

TEST_F(FuzzMedia, DamagedClipsAndPhotosOnACardOpenOrFailCleanly) {
  cliptest::ClipParams params;
  params.frames = 25;
  std::string clip = dvrtest::ReadFile(plat::Path(Clip("20240101_000000_1.mp4", params)));
  ASSERT_FALSE(clip.empty());
  const std::string board = "/mnt/SdCard1/video/20240101/20240101_010101_1.mp4";
  int opened = 0;
  int n = fuzztest::Run({clip}, 60, 6.0, clip.size() + 1024, [&](const fuzztest::Input& in) {
    ASSERT_TRUE(dvrtest::WriteFile(plat::Path(board), in));
    // A damaged clip may be refused; if it opens, playback gets a bounded wait to reach kStopped.
    // Close runs in both cases, before the next input overwrites the same path.
    if (m_player.Open({board}) == 0) {
      ++opened;
      WaitFor([&] { return m_player.GetState() == MediaPlayer::kStopped; }, 1);
    }
    m_player.Close(true);
  });
  EXPECT_GT(n, 1);
  // The undamaged clip runs first, so at least that one should open.
  EXPECT_GE(opened, 1);

  std::string jpeg = Photo();
  const std::string photo = "/mnt/SdCard1/photo/20240101/20240101_010101_1.jpg";
  n = fuzztest::Run({jpeg}, 200, 3.0, jpeg.size() + 512, [&](const fuzztest::Input& in) {
    ASSERT_TRUE(dvrtest::WriteFile(plat::Path(photo), in));
    // Unlike a clip, a photo must open whatever its bytes are. Waiting for the decoder keeps one
    // photo's work from overlapping the next write.
    EXPECT_EQ(m_player.Open({photo}), 0);
    simkit::VdecWaitIdle(0);
  });
  EXPECT_GT(n, 1);
}

// A mount completes the clips a power cut left without their index, from
// what the card holds: a damaged one is completed (and then done) or left
// byte for byte as it is.
TEST_F(FuzzMedia, DamagedCutClipsAreCompletedOrLeftAsTheyAre) {
  cliptest::ClipParams params;
  params.frames = 50;
  const std::string clip = dvrtest::ReadFile(plat::Path(Clip("20240101_000000_1.mp4", params)));
  // An MP4 box has a 4-byte size before its type, hence index - 4 below. The last match is taken
  // because the same letters could occur earlier in the media data.
  const size_t index = clip.rfind("mfra");
  ASSERT_NE(index, std::string::npos);
  const std::string cut = clip.substr(0, index - 4);
  const std::string real = plat::Path("/mnt/SdCard1/video/20240101/20240101_020202_1.mp4");
  int completed = 0;
  const int n = fuzztest::Run({cut, cut.substr(0, cut.size() - 300)}, 400, 4.0, cut.size() + 1024,
                              [&](const fuzztest::Input& in) {
                                ASSERT_TRUE(dvrtest::WriteFile(real, in));
                                const mp4::Completion r = mp4::CompleteClip(real);
                                const std::string after = dvrtest::ReadFile(real);
                                // Completion must be stable: a second pass reports kComplete and
                                // leaves the file equal to what was read before that pass.
                                if (r == mp4::Completion::kCompleted) {
                                  ++completed;
                                  EXPECT_EQ(mp4::Completion::kComplete, mp4::CompleteClip(real));
                                  EXPECT_TRUE(dvrtest::ReadFile(real) == after);
                                } else {
                                  // Leaving a damaged clip alone must not be reported as kFailed.
                                  EXPECT_NE(r, mp4::Completion::kFailed);
                                  EXPECT_TRUE(after == in);
                                }
                              });
  EXPECT_GT(n, 1);
  // The unmutated cuts run first and give CompleteClip something it can finish.
  EXPECT_GE(completed, 1);
}

}  // namespace
