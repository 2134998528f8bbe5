/*
 * Drives AVdecChannel against the simulated kit and checks both its set-up and what flows through
 * it. Pictures and sound made with the simulated encoders are sent to the channel, pass through
 * the decoders, and are observed by taps at the far end, where the painted frame counter tells
 * which picture arrived. Set-up and teardown are judged by the kit's bind table, statistics and
 * call log. The kit is shared state, so it is reset around each test, and a channel goes through
 * init and startAVdec before anything is sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mpp/mpp_vdec.h"
#include "platform/clock.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/codec/audio.h"
#include "platform/sim/codec/jpeg_encoder.h"
#include "platform/sim/codec/video_encoder.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"
#include "tests/support/kit_up.h"

namespace {

// Also called inside a test to start a second pass with fresh bindings and statistics.
void BringUpKit() {
  simkit::Reset();
  dvrtest::KitSysUp(dvrtest::OnePool(4));
}

class Avdec : public ::testing::Test {
 protected:
  void SetUp() override { BringUpKit(); }
  void TearDown() override {
    // The taps capture locals of the test body, which are gone by now, so they are removed before
    // the kit is touched again.
    simkit::VdecSetFrameTap(nullptr);
    simkit::VdecSetStreamTap(nullptr);
    simkit::AdecSetOutput(nullptr);
    simkit::Reset();
  }
};

// Direction counts: a binding from dst to src does not match.
bool Bound(const MPP_CHN_S& src, const MPP_CHN_S& dst) {
  for (const auto& b : simkit::BindTable())
    if (simkit::SameChn(b.first, src) && simkit::SameChn(b.second, dst)) return true;
  return false;
}

struct Pic {
  int w, h;
  std::vector<uint8_t> y, uv;
  Pic(int cam, uint32_t index, int w_, int h_) : w(w_), h(h_), y(size_t(w_) * h_), uv(size_t(w_) * h_ / 2) {
    sim::PaintCameraFrame(cam, index, w, h, y.data(), w, uv.data(), w);
  }
  // The view borrows the planes, so the Pic must outlive its use.
  sim::codec::Nv12View View() const {
    sim::codec::Nv12View v;
    v.width = w;
    v.height = h;
    v.y = y.data();
    v.yStride = w;
    v.uv = uv.data();
    v.uvStride = w;
    return v;
  }
};

// Each element holds all NAL units of one picture, so one send delivers a complete picture.
// Picture i is painted with counter i. An encoder that does not open gives an empty result and a
// picture without output is left out, which is why callers check the count first.
std::vector<std::vector<uint8_t>> EncodeFrames(bool h265, int w, int h, int count) {
  sim::codec::VideoEncoder enc;
  sim::codec::VideoEncoderConfig cfg;
  cfg.h265 = h265;
  cfg.width = w;
  cfg.height = h;
  // Shorter than the 24 pictures of the decode test, so that test crosses key frames instead of
  // living on the first one.
  cfg.gop = 10;
  cfg.bitrateKbps = 800;
  std::vector<std::vector<uint8_t>> out;
  if (!enc.Open(cfg)) return out;
  enc.RequestIdr();
  for (int i = 0; i < count; ++i) {
    Pic p(0, uint32_t(i), w, h);
    sim::codec::EncodedFrame f;
    if (enc.Encode(p.View(), &f) != 1) continue;
    std::vector<uint8_t> bytes;
    for (const auto& n : f.nals) bytes.insert(bytes.end(), n.begin(), n.end());
    out.push_back(std::move(bytes));
  }
  return out;
}

// Filled from the decoder's side while the test thread runs, hence the mutex. The tap keeps a
// pointer to this object, so it must be removed before the object goes away.
struct Collected {
  std::mutex m;
  std::vector<int64_t> counters;
  std::vector<std::pair<int, int>> sizes;
  void Install(int chn) {
    simkit::VdecSetFrameTap([this, chn](int c, const simkit::FramePtr& f) {
      if (c != chn) return;
      std::lock_guard<std::mutex> lock(m);
      counters.push_back(sim::ReadFrameCounter(f->Y(), f->width, f->width, f->height));
      sizes.emplace_back(f->width, f->height);
    });
  }
};

TEST_F(Avdec, AttributesFollowThePayload) {
  struct Case {
    int video, chn, w, h, audio;
    uint32_t buf, ref, hevc, frameLen;
  };
  // The buffer is four fifths of the picture area, so 100x100 gives 8000 bytes. The video number
  // alone decides the reference frames (265 gives 4, 96 gives 2) and the audio number the frame
  // length (21 gives 160, 22 gives 320). The last row matches neither list and expects zero for
  // both.
  const Case cases[] = {
      {265, 0, 1920, 1080, 37, 1920u * 1080 * 4 / 5, 4, 1, 4096},
      {96, 1, 1280, 720, 37, 1280u * 720 * 4 / 5, 2, 0, 4096},
      {26, 0, 3840, 2044, 0, 3840u * 2044 * 4 / 5, 1, 0, 0},
      {1002, 0, 640, 480, 24, 640u * 480 * 4 / 5, 1, 0, 1280},
      {96, 0, 100, 100, 21, 8000, 2, 0, 160},
      {96, 0, 100, 100, 22, 8000, 2, 0, 320},
      {96, 0, 100, 100, 19, 8000, 2, 0, 640},
      {7, 0, 100, 100, 99, 8000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    AVdecChannel::Para p{c.video, c.chn, c.w, c.h, c.audio, 25};
    AVdecChannel d(&p);
    EXPECT_EQ(d.init(), 0);
    EXPECT_EQ(d.vdecAttr().enType, uint32_t(c.video));
    EXPECT_EQ(d.vdecAttr().u32BufSize, c.buf) << c.video;
    EXPECT_EQ(d.vdecAttr().u32Priority, 5u);
    EXPECT_EQ(d.vdecAttr().u32RefFrameNum, c.ref) << c.video;
    EXPECT_EQ(d.vdecAttr().u32Mode, 1u);
    EXPECT_EQ(d.vdecAttr().bHevc, c.hevc);
    EXPECT_EQ(d.adecAttr().u32FrameLen, c.frameLen) << c.audio;
    // Rate, width and buffer count are expected to be the same whatever the audio number, even for
    // 99.
    if (c.video != 26) {
      EXPECT_EQ(d.adecAttr().u32SampleRate, 16000u);
      EXPECT_EQ(d.adecAttr().u32BitWidth, 16u);
      EXPECT_EQ(d.adecAttr().u32BufSize, 7u);
    }
  }
  testing::internal::CaptureStdout();
  // A null Para must be survived by the constructor, which only prints a message.
  AVdecChannel none(nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("create AVdecChannel failed!"), std::string::npos);
}

TEST_F(Avdec, StartBuildsThePathsAndStopTearsThemDown) {
  struct Case {
    int video, chn, audio;
    bool sound;
  };
  // A photo on channel 0 and the second file never get sound; neither does
  // a first file without a sound track.
  const Case cases[] = {{96, 0, 37, true}, {26, 0, 0, false}, {96, 1, 37, false}, {265, 0, 0, false}};
  for (const auto& c : cases) {
    // The call log is compared in full below, so it may hold this case's calls only.
    simkit::ClearCalls();
    AVdecChannel::Para p{c.video, c.chn, 640, 360, c.audio, 25};
    AVdecChannel d(&p);
    d.init();
    ASSERT_EQ(d.startAVdec(), 0) << c.video << "/" << c.chn;
    const int n = c.chn;
    // The picture path is decoder to scaler to video output on the same channel number; sound,
    // where there is any, fans out from one audio decoder to two output devices.
    EXPECT_TRUE(Bound({FY_ID_VDEC, 0, n}, {FY_ID_VGS, 0, n}));
    EXPECT_TRUE(Bound({FY_ID_VGS, 0, n}, {FY_ID_VO, 0, n}));
    EXPECT_EQ(Bound({FY_ID_ADEC, 0, n}, {FY_ID_AO, 3, n}), c.sound);
    EXPECT_EQ(Bound({FY_ID_ADEC, 0, n}, {FY_ID_AO, 1, n}), c.sound);
    EXPECT_EQ(simkit::AdecStatsOf(n).created, c.sound);
    simkit::VdecStats vs = simkit::VdecStatsOf(n);
    EXPECT_TRUE(vs.created && vs.receiving);
    EXPECT_EQ(vs.displayMode, 1);
    EXPECT_TRUE(simkit::VgsStatsOf(n).created);
    EXPECT_EQ(simkit::VgsStatsOf(n).mode, 1u);
    EXPECT_EQ(d.stopAVdec(), 0);
    d.unInit();
    EXPECT_TRUE(simkit::BindTable().empty());
    EXPECT_FALSE(simkit::VdecStatsOf(n).created);
    EXPECT_FALSE(simkit::VgsStatsOf(n).created);
    EXPECT_FALSE(simkit::AdecStatsOf(n).created);
    // The order is part of the check: the scaler exists before the decoder, and the audio frame
    // size is set before the audio decoder is created.
    std::vector<std::string> expect = {"FY_MPI_VGS_CreateChn", "FY_MPI_VGS_SetChnMode", "FY_MPI_VDEC_CreateChn",
                                       "FY_MPI_VDEC_StartRecvStream", "FY_MPI_VDEC_SetDisplayMode"};
    if (c.sound) expect.insert(expect.end(), {"FY_MPI_ADEC_SetFrameSize", "FY_MPI_ADEC_CreateChn"});
    std::vector<std::string> names = simkit::CallNames("FY_MPI_V");
    std::vector<std::string> adec = simkit::CallNames("FY_MPI_ADEC_");
    std::vector<std::string> got;
    // Binds and other system calls are dropped, while the order across the three modules is kept.
    for (const auto& s : simkit::CallNames())
      if (s.rfind("FY_MPI_VGS_", 0) == 0 || s.rfind("FY_MPI_VDEC_", 0) == 0 || s.rfind("FY_MPI_ADEC_", 0) == 0)
        got.push_back(s);
    // Teardown takes the decoder away before the scaler it feeds, and the audio decoder last.
    std::vector<std::string> tail = {"FY_MPI_VDEC_DestroyChn", "FY_MPI_VGS_DestroyChn"};
    if (c.sound) tail.push_back("FY_MPI_ADEC_DestroyChn");
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expect) << c.video << "/" << c.chn;
  }
}

TEST_F(Avdec, AFailedStepUndoesWhatWasCreated) {
  const char* steps[] = {"FY_MPI_VGS_SetChnMode", "FY_MPI_VDEC_CreateChn", "FY_MPI_VDEC_StartRecvStream",
                         "FY_MPI_VDEC_SetDisplayMode", "FY_MPI_ADEC_CreateChn"};
  for (const char* step : steps) {
    // One step fails per pass. The next pass starts on the same kit without a reset, so it also
    // depends on this one leaving nothing behind.
    simkit::FailNext(step, int(0xA0058003));
    AVdecChannel::Para p{96, 0, 640, 360, 37, 25};
    AVdecChannel d(&p);
    d.init();
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.startAVdec(), -1) << step;
    std::string out = testing::internal::GetCapturedStdout();
    // The message must name the failing call and the channel, here 0.
    EXPECT_NE(out.find(std::string(step) + " 0 failed"), std::string::npos) << out;
    EXPECT_FALSE(simkit::VdecStatsOf(0).created) << step;
    EXPECT_FALSE(simkit::VgsStatsOf(0).created) << step;
    EXPECT_FALSE(simkit::AdecStatsOf(0).created) << step;
    EXPECT_TRUE(simkit::BindTable().empty()) << step;
  }
  // The second audio bind fails: the first one and the decoder go again.
  simkit::FailNext("FY_MPI_SYS_Bind", int(0xA0028003), 1, 1);
  AVdecChannel::Para p{96, 0, 640, 360, 37, 25};
  AVdecChannel d(&p);
  d.init();
  testing::internal::CaptureStdout();
  EXPECT_EQ(d.startAVdec(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("startAVdec: FY_MPI_SYS_Bind(AiChn:0) failed with 0xa0028003!"), std::string::npos) << out;
  // An empty table shows that a bind which had succeeded before the failure was undone too.
  EXPECT_TRUE(simkit::BindTable().empty());
  EXPECT_FALSE(simkit::AdecStatsOf(0).created);
  EXPECT_FALSE(simkit::VdecStatsOf(0).created);
}

TEST_F(Avdec, DecodesEveryFrameInOrderThroughTheScaler) {
  for (bool h265 : {false, true}) {
    // Without the restart the H.265 pass would add to the H.264 pass's counts and the checks for
    // 24 would fail.
    BringUpKit();
    auto frames = EncodeFrames(h265, 320, 240, 24);
    ASSERT_EQ(frames.size(), 24u);
    Collected got;
    got.Install(0);
    AVdecChannel::Para p{h265 ? 265 : 96, 0, 320, 240, 0, 25};
    AVdecChannel d(&p);
    d.init();
    ASSERT_EQ(d.startAVdec(), 0);
    for (auto& f : frames) {
      VDEC_STREAM_S s{f.data(), uint32_t(f.size()), 0, FY_TRUE, FY_FALSE};
      ASSERT_EQ(d.sendVdecStream(&s), 0);
    }
    // An empty piece with the last flag set ends the stream, so that pictures still held in the
    // decoder come out before the count.
    VDEC_STREAM_S eos{nullptr, 0, 0, FY_TRUE, FY_TRUE};
    ASSERT_EQ(d.sendVdecStream(&eos), 0);
    // Sending only queues data; the counters are complete once the decoder is idle.
    ASSERT_TRUE(simkit::VdecWaitIdle(0));
    simkit::VdecStats st = simkit::VdecStatsOf(0);
    EXPECT_EQ(st.errors, 0u);
    EXPECT_EQ(st.noStartCode, 0u);
    EXPECT_EQ(st.frames, 24u);
    // As many pictures left the scaler as the decoder put out, so none was lost between them.
    EXPECT_EQ(simkit::VgsStatsOf(0).frames, 24u);
    std::vector<int64_t> expect;
    for (int i = 0; i < 24; ++i) expect.push_back(i);
    std::lock_guard<std::mutex> lock(got.m);
    // Equality with 0 to 23 rules out missing, repeated and reordered pictures at once.
    EXPECT_EQ(got.counters, expect) << (h265 ? "H.265" : "H.264");
    d.stopAVdec();
    simkit::VdecSetFrameTap(nullptr);
  }
}

TEST_F(Avdec, ASendWaitsForRoomUpToItsTimeout) {
  // The send timeout runs on the platform clock, so with a manual one the test decides exactly
  // when 1000 ms have passed. Plain thread sleeps still take real time.
  sim::ManualClock clock;
  plat::TimeSource* before = plat::SetTimeSource(&clock);
  // A key frame needs no earlier picture, so the same bytes can be sent again and again.
  auto frames = EncodeFrames(false, 320, 240, 1);
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t>& idr = frames[0];
  // Hold the decoder inside its first picture so the buffer fills up.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  simkit::VdecSetFrameTap([&](int, const simkit::FramePtr&) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
  });
  AVdecChannel::Para p{96, 0, 320, 240, 0, 25};
  AVdecChannel d(&p);
  d.init();
  ASSERT_EQ(d.startAVdec(), 0);
  // For 320x240 this is 76800 * 4 / 5 = 61440 bytes.
  const uint32_t cap = d.vdecAttr().u32BufSize;
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    // The bound only keeps the thread from running forever; the loop is meant to end with a
    // refused send.
    for (int i = 0; i < 10000; ++i) {
      VDEC_STREAM_S s{const_cast<uint8_t*>(idr.data()), uint32_t(idr.size()), 0, FY_TRUE, FY_FALSE};
      int r = FY_MPI_VDEC_SendStream(0, &s, 1000);
      if (r != 0) {
        result = r;
        break;
      }
    }
    done = true;
  });
  // Wait (real time, bounded) until the buffer has no room for another piece.
  bool full = false;
  for (int i = 0; i < 5000 && !full && !done; ++i) {
    VDEC_CHN_STAT_S st{};
    FY_MPI_VDEC_Query(0, &st);
    // True when the next piece cannot fit. With pieces of 6000 bytes and a cap of 61440, nine
    // queued pieces leave room (60000) and ten do not (66000).
    full = st.u32LeftStreamBytes + idr.size() > cap;
    if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(full);
  // The send waits while the board's clock stands still, and gives up after
  // its 1000 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  // The clock has stood still since the send began, so 990 ms is 10 short of the timeout and the
  // further 20 take it to 1010.
  clock.AdvanceMs(990);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  clock.AdvanceMs(20);
  sender.join();
  EXPECT_EQ(result.load(), int(FY_ERR_VDEC_BUF_FULL));
  // One refusal for the whole wait, however often the send looked for room.
  EXPECT_EQ(simkit::VdecStatsOf(0).refusedFull, 1u);
  {
    // The flag changes under the mutex the tap waits with, so the wake-up cannot slip in between
    // its check and its wait.
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // Once the decoder runs again there is room.
  ASSERT_TRUE(simkit::VdecWaitIdle(0, 20000));
  // A timeout of 0 does not wait, so success proves there is room at this moment.
  VDEC_STREAM_S s{const_cast<uint8_t*>(idr.data()), uint32_t(idr.size()), 0, FY_TRUE, FY_FALSE};
  EXPECT_EQ(FY_MPI_VDEC_SendStream(0, &s, 0), 0);
  // A piece larger than the whole buffer can never fit.
  std::vector<uint8_t> huge(cap + 1, 0);
  // Completes the start code 00 00 00 01, leaving the size, one byte over the cap, as the reason
  // for refusal. The error differs from the full-buffer one because waiting would not help.
  huge[3] = 1;
  VDEC_STREAM_S h{huge.data(), uint32_t(huge.size()), 0, FY_TRUE, FY_FALSE};
  EXPECT_EQ(FY_MPI_VDEC_SendStream(0, &h, 0), int(FY_ERR_VDEC_ILLEGAL_PARAM));
  // The tap refers to m, cv and release on this stack frame, and the time source to the local
  // clock, so both are detached before the test returns.
  simkit::VdecSetFrameTap(nullptr);
  d.stopAVdec();
  plat::SetTimeSource(before);
}

TEST_F(Avdec, APhotoDecodesWhole) {
  Pic pic(1, 4321, 640, 480);
  sim::codec::JpegEncoder enc;
  ASSERT_TRUE(enc.Open(640, 480));
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(enc.Encode(pic.View(), &jpeg));
  Collected got;
  got.Install(1);
  // The channel is set up for 3840x2044, yet the decoded picture must come out as 640x480: its
  // size comes from the JPEG, not from these values.
  AVdecChannel::Para p{26, 1, 3840, 2044, 0, 0};
  AVdecChannel d(&p);
  d.init();
  ASSERT_EQ(d.startAVdec(), 0);
  VDEC_STREAM_S s{jpeg.data(), uint32_t(jpeg.size()), 0, FY_TRUE, FY_FALSE};
  ASSERT_EQ(FY_MPI_VDEC_SendStream(1, &s, 1000), 0);
  ASSERT_TRUE(simkit::VdecWaitIdle(1));
  std::lock_guard<std::mutex> lock(got.m);
  ASSERT_EQ(got.counters.size(), 1u);
  // The painted counter must still be readable after lossy compression, which shows that the
  // picture arrived intact.
  EXPECT_EQ(got.counters[0], 4321);
  EXPECT_EQ(got.sizes[0], std::make_pair(640, 480));
  EXPECT_EQ(simkit::VdecStatsOf(1).errors, 0u);
  d.stopAVdec();
}

TEST_F(Avdec, SoundGoesToBothOutputs) {
  sim::codec::AacEncoder enc;
  ASSERT_TRUE(enc.Open(16000, 1, 32000));
  sim::codec::ToneGenerator tone(1000, 16000);
  // One second of sound: at 1024 samples per AAC frame that is 15 full frames and 640 samples
  // over, comfortably above the 10 required below.
  std::vector<int16_t> pcm(16000);
  tone.Fill(pcm.data(), pcm.size());
  std::vector<std::vector<uint8_t>> aac;
  ASSERT_TRUE(enc.Feed(pcm.data(), pcm.size(), &aac));
  ASSERT_GT(aac.size(), 10u);
  std::mutex m;
  std::vector<std::pair<int, size_t>> outputs;
  // Stands in for the audio outputs and is called once per device, so each decoded block is
  // recorded under both device numbers.
  simkit::AdecSetOutput([&](const MPP_CHN_S& ao, const int16_t*, size_t n, int rate, int ch, bool block) {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(ch, 1);
    EXPECT_TRUE(block);
    outputs.emplace_back(ao.s32DevId, n);
    return 0;
  });
  AVdecChannel::Para p{96, 0, 320, 240, 37, 25};
  AVdecChannel d(&p);
  d.init();
  ASSERT_EQ(d.startAVdec(), 0);
  uint32_t seq = 0;
  for (auto& f : aac) {
    AUDIO_STREAM_S s{f.data(), 0, uint32_t(f.size()), 0, seq++};
    ASSERT_EQ(d.sendAdecStream(&s), 0);
  }
  simkit::AdecStats st = simkit::AdecStatsOf(0);
  EXPECT_EQ(st.errors, 0u);
  // The decoder may come out up to two frames short of what was sent.
  EXPECT_GE(st.frames + 2, aac.size());
  EXPECT_EQ(st.sampleRate, 16000);
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(outputs.empty());
  size_t hdmi = 0, analog = 0;
  // Device 3 is counted as HDMI and any other device as analog.
  for (auto& o : outputs) (o.first == 3 ? hdmi : analog) += o.second;
  EXPECT_EQ(hdmi, analog);
  // Together with the line above, this shows that each output got every decoded sample exactly
  // once in total.
  EXPECT_EQ(hdmi, st.samples);
  d.stopAVdec();
}

}  // namespace
