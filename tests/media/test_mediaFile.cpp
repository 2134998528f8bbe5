// The MP4 clip writer, checked by reading its files back with libavformat
// and libavcodec: real H.264/H.265 and AAC frames, times on a manual clock,
// cut clips (SIGKILL of a writing child) and full cards.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "media/mediaFile.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"

using namespace dvrtest;

namespace {

constexpr int kFps = 25;
constexpr int kFrameMs = 40;
constexpr int kAudioMs = 64;  // 1024 samples at 16 kHz

// Three seconds, encoded once per process (encoding is the slow part of
// these tests). Longer clips loop them: the loop starts at a key frame.
const std::vector<EncodedFrame>& Video(bool h265) {
  if (h265) {
    static const std::vector<EncodedFrame> hevc = EncodeVideo(VideoParams{true, 320, 240, kFps, kFps}, 3 * kFps);
    return hevc;
  }
  static const std::vector<EncodedFrame> h264 = EncodeVideo(VideoParams{false, 320, 240, kFps, kFps}, 3 * kFps);
  return h264;
}

const std::vector<Bytes>& Audio() {
  static const std::vector<Bytes> frames = EncodeAacAdts(20 * 1000 / kAudioMs + 2);
  return frames;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

class MediaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prev = plat::SetTimeSource(&m_clock);
    ASSERT_FALSE(Video(false).empty()) << "libx264 missing";
    ASSERT_FALSE(Audio().empty()) << "AAC encoder missing";
  }
  void TearDown() override {
    plat::SetTimeSource(m_prev);
    if (const char* keep = std::getenv("MEDIA_TEST_KEEP")) RunTool({"/bin/cp", "-r", m_dir.path(), keep}, nullptr);
  }

  // Feeds `frames` video frames at 25 fps from the first (a key frame) and,
  // when wanted, the audio that arrives meanwhile. Returns the writer's
  // worst result.
  int Feed(MediaFileWriter& w, bool h265, int frames, bool audio, std::atomic<int>* fed = nullptr) {
    const auto& v = Video(h265);
    auto a = Audio();
    int worst = 1;
    int64_t now = 0;
    size_t ai = 0;
    int vi = 0;
    // Video every 40 ms, audio every 64 ms, each at its own arrival time.
    while (vi < frames) {
      const int64_t tv = int64_t(vi) * kFrameMs;
      const int64_t ta = audio && ai < a.size() ? int64_t(ai) * kAudioMs : INT64_MAX;
      const int64_t t = std::min(tv, ta);
      m_clock.AdvanceMs(t - now);
      now = t;
      if (ta < tv) {
        AUDIO_STREAM_S rec = AudioRecord(a[ai++]);
        worst = std::min(worst, w.WriteAudio(&rec));
        continue;
      }
      StreamRecord rec(v[size_t(vi) % v.size()], h265);
      worst = std::min(worst, w.WriteVideo(rec.get()));
      ++vi;
      if (fed) fed->store(vi);
    }
    return worst;
  }

  // Writes a clip in a child process, since the muxer may abort it, with
  // video and audio frames arriving at the given times and the close tailMs
  // after the last. Each audio frame carries the time it arrives as the
  // kit's stamp: the input stops and jumps as its arrivals do. "" when the
  // child wrote and closed it, else what failed.
  std::string WriteInChild(const std::string& path, const std::vector<int64_t>& video,
                           const std::vector<int64_t>& audio, int64_t tailMs) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
      MediaFileWriter w;
      if (w.Open(path.c_str(), 320, 240, kFps, false) != 0) ::_exit(2);
      auto a = Audio();
      size_t vi = 0, ai = 0;
      int64_t now = 0;
      while (vi < video.size() || ai < audio.size()) {
        const bool v = ai == audio.size() || (vi < video.size() && video[vi] <= audio[ai]);
        const int64_t t = v ? video[vi] : audio[ai];
        m_clock.AdvanceMs(t - now);
        now = t;
        int r;
        if (v) {
          StreamRecord rec(Video(false)[vi++ % Video(false).size()], false);
          r = w.WriteVideo(rec.get());
        } else {
          AUDIO_STREAM_S rec = AudioRecord(a[ai++ % a.size()]);
          rec.u64TimeStamp = uint64_t(plat::MonotonicNs() / 1000);
          r = w.WriteAudio(&rec);
        }
        if (r != 1) ::_exit(3);
      }
      m_clock.AdvanceMs(tailMs);
      ::_exit(w.Close() == 0 ? 0 : 4);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "waitpid failed";
    if (!WIFEXITED(status)) return "the writer died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "the writer exited with " + std::to_string(WEXITSTATUS(status));
    return "";
  }

  std::string Clip(const char* name) { return m_dir / name; }

  sim::ManualClock m_clock;
  plat::TimeSource* m_prev = nullptr;
  TempDir m_dir;
};

struct RoundTripCase {
  const char* name;
  bool h265;
  bool audio;
  bool tools;  // also check with ffprobe and ffmpeg (slow to start)
};

class MediaFileRoundTrip : public MediaFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(MediaFileRoundTrip, ClipDecodesCompletely) {
  const RoundTripCase& c = GetParam();
  if (c.h265) {
    ASSERT_FALSE(Video(true).empty()) << "libx265 missing";
  }
  const int frames = 3 * kFps;
  const std::string path = Clip("clip.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, c.h265));
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(1, Feed(w, c.h265, frames, c.audio));
  const int recordedMs = 1 + (frames - 1) * kFrameMs;
  EXPECT_EQ(recordedMs / 1000, w.GetRecordedSeconds());
  EXPECT_EQ(0, w.Close());
  EXPECT_FALSE(w.IsOpen());

  ProbeResult p = ProbeMp4(path, true);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(1, p.videoStreams);
  EXPECT_EQ(c.h265 ? "hevc" : "h264", p.videoCodec);
  EXPECT_EQ(320, p.width);
  EXPECT_EQ(240, p.height);
  EXPECT_TRUE(p.videoExtradata);
  EXPECT_EQ(frames, p.videoPackets);
  EXPECT_EQ(frames, p.videoFrames);
  EXPECT_EQ(0, p.decodeErrors);
  EXPECT_TRUE(p.firstVideoKey);
  EXPECT_TRUE(p.videoTimesIncreasing);
  EXPECT_TRUE(p.seekable);
  EXPECT_EQ(1, p.audioStreams);
  EXPECT_EQ("aac", p.audioCodec);
  EXPECT_EQ(16000, p.sampleRate);
  EXPECT_EQ(1, p.channels);
  if (c.audio) {
    EXPECT_EQ(1, p.audioProfile);  // LC
    EXPECT_GT(p.audioPackets, frames * kFrameMs / kAudioMs - 2);
    EXPECT_EQ(p.audioPackets, p.audioFrames);
    EXPECT_TRUE(p.audioTimesIncreasing);
  } else {
    EXPECT_EQ(0, p.audioPackets);
  }
  // The length is the time recorded, within one frame: a video frame for the
  // video stream, and an AAC frame for the whole clip, since audio frames
  // are stamped when they arrive, a frame after their capture began.
  EXPECT_NEAR(recordedMs / 1000.0, p.videoStreamSec, kFrameMs / 1000.0 + 0.001);
  EXPECT_NEAR(recordedMs / 1000.0, p.durationSec, (c.audio ? kAudioMs : kFrameMs) / 1000.0 + 0.001);

  // The command-line tools agree.
  const std::string ffprobe = FindProgram("ffprobe"), ffmpeg = FindProgram("ffmpeg");
  if (c.tools && !ffprobe.empty() && !ffmpeg.empty()) {
    std::string out;
    EXPECT_EQ(0, RunTool({ffprobe, "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", path},
                         &out));
    EXPECT_NEAR(p.durationSec, std::atof(out.c_str()), 0.001) << out;
    EXPECT_EQ(0, RunTool({ffmpeg, "-v", "error", "-i", path, "-f", "null", "-"}, &out));
    EXPECT_EQ("", out);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaFileRoundTrip,
                         ::testing::Values(RoundTripCase{"h264_audio", false, true, true},
                                           RoundTripCase{"h265_audio", true, true, true},
                                           RoundTripCase{"h264_video_only", false, false, false},
                                           RoundTripCase{"h265_video_only", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrival times on the manual clock become the video packets' times: the
// first frame at 1 ms, then the distance to its predecessor, at least 1 ms.
// Audio frames without a stamp from the kit start where the first one
// arrives and follow their samples (64 ms each) while they arrive within
// the arrivals' slack of that.
TEST_F(MediaFileTest, ArrivalTimesBecomePacketTimes) {
  struct Step {
    bool video;
    int advanceMs;  // before this frame
  };
  const Step steps[] = {
      {false, 0},  {false, 30},  // audio before the first key frame: dropped
      {true, 10},                // key frame: header, pts 1
      {false, 0},                // first audio at 1 ms
      {true, 40},  {true, 0},    // same millisecond: +1
      {false, 25}, {true, 45},  {true, 40}, {false, 39}, {true, 1000}, {true, 100},
  };
  // The writer stamps the first frame 1 ms and the first audio frame at
  // least 1 ms; the muxer starts the file's timeline at the first packet,
  // shifting every stream alike.
  const int64_t wantVideo[] = {0, 40, 41, 111, 151, 1190, 1290};
  const int64_t wantVideoSteps[] = {40, 1, 70, 40, 1039, 100};
  const int64_t wantAudio[] = {0, 64, 128};

  const std::string path = Clip("times.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  auto a = Audio();
  size_t vi = 0, ai = 0;
  for (const Step& s : steps) {
    m_clock.AdvanceMs(s.advanceMs);
    if (s.video) {
      StreamRecord rec(Video(false)[vi++], false);
      ASSERT_EQ(1, w.WriteVideo(rec.get()));
    } else {
      AUDIO_STREAM_S rec = AudioRecord(a[ai++]);
      ASSERT_EQ(1, w.WriteAudio(&rec));
    }
  }
  m_clock.AdvanceMs(40);
  ASSERT_EQ(0, w.Close());

  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  ASSERT_EQ(std::vector<int64_t>(std::begin(wantVideo), std::end(wantVideo)), p.videoPtsMs);
  ASSERT_EQ(std::vector<int64_t>(std::begin(wantVideoSteps), std::end(wantVideoSteps)), p.videoStepMs);
  // The last frame lasts the distance it arrived with (100 ms), rescaled
  // into the stream's ticks.
  EXPECT_NEAR(1.390, p.videoStreamSec, 0.001);
  ASSERT_EQ(std::vector<int64_t>(std::begin(wantAudio), std::end(wantAudio)), p.audioPtsMs);
  EXPECT_EQ(0, p.decodeErrors);
}

// A stream that stalls (a busy encoder, a late camera) and then catches up
// across a fragment boundary: every frame keeps the time it arrived at, and
// the muxer never sees a packet before its predecessor's end (it moves such
// packets later, and aborts the process on some of them, so the clip is
// written in a child).
struct StallCase {
  const char* name;
  bool videoStalls;  // else the audio
  int stallMs;       // nothing after 500 ms for this long, then one frame
  int pauseMs;       // then nothing again for this long, then the usual pace
};

class MediaFileStall : public MediaFileTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(MediaFileStall, EveryFrameKeepsItsArrivalTime) {
  const StallCase& c = GetParam();
  const int64_t endMs = 7000;
  std::vector<int64_t> video, audio;  // arrival times
  auto pace = [&](std::vector<int64_t>& out, int64_t step, bool stalls) {
    for (int64_t t = 0; t < endMs; t += step) {
      const int64_t resume = 500 + c.stallMs + c.pauseMs;
      if (stalls && t > 500 && t < resume) {
        if (out.back() <= 500) out.push_back(500 + c.stallMs);
        if (t + step >= resume) t = resume - step;
        continue;
      }
      out.push_back(t);
    }
  };
  pace(video, kFrameMs, c.videoStalls);
  pace(audio, kAudioMs, !c.videoStalls);

  const std::string path = Clip("stall.mp4");
  ASSERT_EQ(WriteInChild(path, video, audio, kFrameMs), "");

  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(0, p.decodeErrors);
  ASSERT_EQ(int(video.size()), p.videoPackets);
  ASSERT_EQ(int(audio.size()), p.audioPackets);
  EXPECT_TRUE(p.videoTimesIncreasing);
  EXPECT_TRUE(p.audioTimesIncreasing);
  // Times from the first frame of each stream, within the rounding of ticks.
  for (size_t i = 0; i < video.size(); ++i)
    ASSERT_NEAR(video[i] - video[0], p.videoPtsMs[i] - p.videoPtsMs[0], 1) << "video frame " << i;
  for (size_t i = 0; i < audio.size(); ++i)
    ASSERT_NEAR(audio[i] - audio[0], p.audioPtsMs[i] - p.audioPtsMs[0], 1) << "audio frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Stalls, MediaFileStall,
                         ::testing::Values(StallCase{"audio_1500_then_400", false, 1500, 400},
                                           StallCase{"audio_2500_then_250", false, 2500, 250},
                                           StallCase{"audio_800_then_500", false, 800, 500},
                                           StallCase{"video_1500_then_400", true, 1500, 400},
                                           StallCase{"video_2500_then_700", true, 2500, 700},
                                           StallCase{"video_800_then_300", true, 800, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrival schedules drawn at random (fixed seeds): frames at their pace with
// jitter, bursts of a drained backlog arriving together, stalls of either
// stream, across many fragment boundaries. The writer must never end the
// process and the clip must read back whole. MEDIA_SCHEDULE_SEEDS=N runs more.
TEST_F(MediaFileTest, RandomArrivalSchedulesNeverAbortTheWriter) {
  const char* env = std::getenv("MEDIA_SCHEDULE_SEEDS");
  const int seeds = env ? std::atoi(env) : 60;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng{uint32_t(seed)};
    auto schedule = [&](int64_t step, int64_t endMs) {
      std::vector<int64_t> out;
      int64_t t = std::uniform_int_distribution<int64_t>(0, 200)(rng);
      while (t < endMs) {
        out.push_back(t);
        const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
        if (kind < 60)
          t += step + std::uniform_int_distribution<int64_t>(-step / 4, step / 4)(rng);
        else if (kind < 80)
          t += 0;  // the next of a backlog, at once
        else if (kind < 90)
          t += std::uniform_int_distribution<int64_t>(1, 3)(rng);
        else if (kind < 97)
          t += std::uniform_int_distribution<int64_t>(step, 8 * step)(rng);
        else
          t += std::uniform_int_distribution<int64_t>(500, 3000)(rng);
      }
      return out;
    };
    const int64_t endMs = std::uniform_int_distribution<int64_t>(1500, 9000)(rng);
    const std::vector<int64_t> video = schedule(kFrameMs, endMs), audio = schedule(kAudioMs, endMs);
    const std::string path = Clip(("schedule" + std::to_string(seed) + ".mp4").c_str());
    ASSERT_EQ(WriteInChild(path, video, audio, 0), "");
    ProbeResult p = ProbeMp4(path);
    ASSERT_TRUE(p.opened) << p.error;
    EXPECT_EQ(0, p.decodeErrors);
    EXPECT_EQ(int(video.size()), p.videoPackets);
    EXPECT_TRUE(p.videoTimesIncreasing);
    EXPECT_TRUE(p.audioTimesIncreasing);
  }
}

// A jump of the wall clock (serial link, date dialog) does not reach the
// clip: its times come from the monotonic clock.
TEST_F(MediaFileTest, WallClockStepsDoNotMoveClipTimes) {
  const std::string path = Clip("wall.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  for (int i = 0; i < 4; ++i) {
    if (i == 2) m_clock.SetNow(plat::WallTime{100, 0});  // back to 1970
    StreamRecord rec(Video(false)[size_t(i)], false);
    ASSERT_EQ(1, w.WriteVideo(rec.get()));
    m_clock.AdvanceMs(kFrameMs);
  }
  ASSERT_EQ(0, w.Close());
  ProbeResult p = ProbeMp4(path);
  EXPECT_EQ((std::vector<int64_t>{0, 40, 80, 120}), p.videoPtsMs);
}

// The index is written with the first key frame, before any audio: the
// audio configuration comes from an ADTS header seen before it (here one
// that says 12000 Hz, whose bands match 16000 Hz), else from the stream settings (16000 Hz, the round
// trip above).
TEST_F(MediaFileTest, AudioConfigComesFromTheEncodersAdtsHeader) {
  std::vector<Bytes> a = Audio();
  for (auto& f : a) {
    Bytes h = AdtsHeader(int(f.size()) - 7, 2, 9, 1);
    std::copy(h.begin(), h.end(), f.begin());
  }
  const std::string path = Clip("rate.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  AUDIO_STREAM_S early = AudioRecord(a[0]);
  ASSERT_EQ(1, w.WriteAudio(&early));
  // Frames come at the pace of their samples at 12000 Hz, one every 85.3 ms.
  size_t sent = 0;
  for (int i = 0; i < 2 * kFps; ++i) {
    m_clock.AdvanceMs(kFrameMs);
    StreamRecord rec(Video(false)[size_t(i) % Video(false).size()], false);
    ASSERT_EQ(1, w.WriteVideo(rec.get()));
    if (int64_t(sent) * 1024 * 1000 / 12000 <= int64_t(i) * kFrameMs) {
      AUDIO_STREAM_S ar = AudioRecord(a[++sent]);
      ASSERT_EQ(1, w.WriteAudio(&ar));
    }
  }
  ASSERT_EQ(0, w.Close());
  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(12000, p.sampleRate);
  EXPECT_EQ(1, p.channels);
  EXPECT_EQ(int(sent), p.audioPackets);
  EXPECT_EQ(int(sent), p.audioFrames);
  EXPECT_EQ(0, p.decodeErrors);
}

TEST_F(MediaFileTest, RecordedSecondsCountVideoTimeWhileOpen) {
  MediaFileWriter w;
  EXPECT_EQ(0, w.GetRecordedSeconds());
  ASSERT_EQ(0, w.Open(Clip("secs.mp4").c_str(), 320, 240, kFps, false));
  StreamRecord first(Video(false)[0], false);
  ASSERT_EQ(1, w.WriteVideo(first.get()));  // 1 ms
  m_clock.AdvanceMs(1500);
  StreamRecord second(Video(false)[1], false);
  ASSERT_EQ(1, w.WriteVideo(second.get()));  // 1501 ms
  m_clock.AdvanceMs(1498);
  StreamRecord third(Video(false)[2], false);
  ASSERT_EQ(1, w.WriteVideo(third.get()));  // 2999 ms
  EXPECT_EQ(2, w.GetRecordedSeconds());
  w.Close();
  EXPECT_EQ(0, w.GetRecordedSeconds());
}

// The parameter sets found in the first 256 bytes of the first key frame
// become the stream's extradata; when that rule finds none, they are taken
// from the whole key frame, so the clip still plays.
struct ExtradataCase {
  const char* name;
  bool h265;
  int padFirst;   // pad the first parameter set to this size (0: as it is)
  int padSecond;  // the same for the second
  bool audFirst;  // an access-unit delimiter before the parameter sets
  bool fromWholeFrame;  // the first-256-bytes rule finds nothing
};

class MediaFileExtradata : public MediaFileTest, public ::testing::WithParamInterface<ExtradataCase> {};

TEST_P(MediaFileExtradata, ClipStillProbes) {
  const ExtradataCase& c = GetParam();
  const auto& v = Video(c.h265);
  ASSERT_FALSE(v.empty());
  ASSERT_TRUE(v[0].key);
  std::vector<Bytes> key = v[0].nals;
  auto pad = [](Bytes& nal, int size) {
    // Trailing zero bytes are allowed after a NAL unit in a byte stream.
    if (size > 0 && int(nal.size()) < size) nal.resize(size_t(size), 0);
  };
  pad(key[0], c.padFirst);
  pad(key[1], c.padSecond);
  if (c.audFirst) key.insert(key.begin(), Bytes{0, 0, 0, 1, 0x09, 0xF0});

  const std::string path = Clip("extra.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, c.h265));
  StreamRecord first(key, true, c.h265);
  ::testing::internal::CaptureStdout();
  const int wrote = w.WriteVideo(first.get());
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(1, wrote);
  EXPECT_EQ(c.fromWholeFrame, log.find("taken from the whole frame") != std::string::npos) << log;
  for (int i = 1; i < kFps; ++i) {
    m_clock.AdvanceMs(kFrameMs);
    StreamRecord rec(v[size_t(i)], c.h265);
    ASSERT_EQ(1, w.WriteVideo(rec.get()));
  }
  ASSERT_EQ(0, w.Close());

  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(c.h265 ? "hevc" : "h264", p.videoCodec);
  EXPECT_EQ(320, p.width);
  EXPECT_EQ(240, p.height);
  EXPECT_TRUE(p.videoExtradata);
  EXPECT_EQ(kFps, p.videoPackets);
  EXPECT_TRUE(p.firstVideoKey);
  EXPECT_EQ(kFps, p.videoFrames);
  EXPECT_EQ(0, p.decodeErrors);
}

INSTANTIATE_TEST_SUITE_P(
    KeyFrames, MediaFileExtradata,
    ::testing::Values(ExtradataCase{"h264_sps_pps", false, 0, 0, false, false},
                      ExtradataCase{"h264_not_sps_first", false, 0, 0, true, true},
                      ExtradataCase{"h264_sps_of_128", false, 128, 0, false, true},
                      ExtradataCase{"h264_sps_of_127", false, 127, 0, false, false},
                      ExtradataCase{"h264_pps_without_next_start", false, 127, 127, false, true},
                      ExtradataCase{"h265_vps_sps_pps", true, 0, 0, false, false},
                      ExtradataCase{"h265_vps_of_128", true, 128, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaFileTest, ClipWithoutKeyFrameHoldsOnlyWhatOpenWrote) {
  const std::string path = Clip("nokey.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  const int64_t afterOpen = FileSize(path);
  auto a = Audio();
  for (int i = 1; i < kFps; ++i) {  // frame 0 is the only key frame
    StreamRecord rec(Video(false)[size_t(i)], false);
    ASSERT_FALSE(Video(false)[size_t(i)].key);
    EXPECT_EQ(1, w.WriteVideo(rec.get()));
    AUDIO_STREAM_S ar = AudioRecord(a[size_t(i)]);
    EXPECT_EQ(1, w.WriteAudio(&ar));
    m_clock.AdvanceMs(kFrameMs);
  }
  EXPECT_EQ(0, w.GetRecordedSeconds());
  EXPECT_EQ(0, w.Close());
  EXPECT_EQ(afterOpen, FileSize(path));
  EXPECT_EQ(0, afterOpen);
}

TEST_F(MediaFileTest, OpenNeverReplacesAFileAndRefusesASecondOpen) {
  const std::string existing = Clip("old.mp4");
  ASSERT_TRUE(WriteFile(existing, "an earlier recording"));
  MediaFileWriter w;
  EXPECT_EQ(-1, w.Open(existing.c_str(), 320, 240, kFps, false));
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ("an earlier recording", ReadFile(existing));
  EXPECT_EQ(-1, w.Open(Clip("no/such/folder.mp4").c_str(), 320, 240, kFps, false));
  EXPECT_FALSE(w.IsOpen());

  // The writer is usable after the refusals; a second Open leaves the
  // running clip alone and creates nothing.
  const std::string path = Clip("new.mp4");
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  Feed(w, false, 10, true);
  EXPECT_EQ(-1, w.Open(Clip("other.mp4").c_str(), 320, 240, kFps, true));
  EXPECT_FALSE(FileExists(Clip("other.mp4")));
  EXPECT_TRUE(w.IsOpen());
  Feed(w, false, 10, true);
  EXPECT_EQ(0, w.Close());
  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ("h264", p.videoCodec);
  EXPECT_EQ(20, p.videoFrames);
  EXPECT_EQ(0, p.decodeErrors);
}

// Packs are read at address + offset; a pack whose offset is beyond its
// length is never copied and its frame is reported lost.
TEST_F(MediaFileTest, PackOffsetsAreHonouredAndCheckedAgainstLength) {
  const std::string path = Clip("packs.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  const auto& v = Video(false);
  int written = 0;
  for (int i = 0; i < kFps; ++i) {
    StreamRecord rec(v[size_t(i)], false, 16);
    if (i == 5) {
      rec.packs().back().u32Offset = rec.packs().back().u32Len + 1;
      EXPECT_EQ(0, w.WriteVideo(rec.get()));
    } else {
      EXPECT_EQ(1, w.WriteVideo(rec.get()));
      ++written;
    }
    m_clock.AdvanceMs(kFrameMs);
  }
  VENC_STREAM_S noPacks{};
  noPacks.u32PackCount = 3;
  EXPECT_EQ(0, w.WriteVideo(&noPacks));
  EXPECT_EQ(0, w.WriteVideo(nullptr));
  EXPECT_EQ(0, w.Close());
  ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(written, p.videoPackets);
  // Frames after the lost one miss their reference, but nothing else.
  EXPECT_GE(p.videoFrames, 5);
}

TEST_F(MediaFileTest, ClosedWriterIgnoresFrames) {
  MediaFileWriter w;
  StreamRecord rec(Video(false)[0], false);
  EXPECT_EQ(1, w.WriteVideo(rec.get()));
  auto a = Audio();
  AUDIO_STREAM_S ar = AudioRecord(a[0]);
  EXPECT_EQ(1, w.WriteAudio(&ar));
  EXPECT_EQ(0, w.Close());
  EXPECT_FALSE(w.IsOpen());
}

// Other threads read the open flag and the recorded time while frames are
// written.
TEST_F(MediaFileTest, StateIsReadableFromOtherThreads) {
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(Clip("threads.mp4").c_str(), 320, 240, kFps, false));
  std::atomic<bool> stop{false};
  int maxSeen = 0;
  std::thread reader([&] {
    while (!stop.load()) {
      if (w.IsOpen()) maxSeen = std::max(maxSeen, w.GetRecordedSeconds());
      std::this_thread::yield();
    }
  });
  Feed(w, false, 2 * kFps, true);
  stop.store(true);
  reader.join();
  EXPECT_LE(maxSeen, 1);
  EXPECT_EQ(1, w.GetRecordedSeconds());
  EXPECT_EQ(0, w.Close());
}

// Power cut: a child writing a 20-second clip is killed at a random moment.
// The cut clip plays up to its last complete fragment: all but the last
// two seconds or so of what was fed.
TEST_F(MediaFileTest, ClipCutBySigkillStillPlays) {
  const int totalFrames = 20 * kFps;
  auto* fed = static_cast<std::atomic<int>*>(
      ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(MAP_FAILED, static_cast<void*>(fed));
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> when(kFps / 2, totalFrames - 1);
  for (int run = 0; run < 6; ++run) {
    const std::string path = Clip(("cut" + std::to_string(run) + ".mp4").c_str());
    const int target = when(rng);
    new (fed) std::atomic<int>(0);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MediaFileWriter w;
      if (w.Open(path.c_str(), 320, 240, kFps, false) != 0) ::_exit(2);
      Feed(w, false, totalFrames, true, fed);
      // Not killed yet: wait for it (a closed clip is no test of a cut).
      for (;;) ::pause();
    }
    while (fed->load() < target) std::this_thread::yield();
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const int fedFrames = fed->load();
    const double fedSec = fedFrames * kFrameMs / 1000.0;

    ProbeResult p = ProbeMp4(path);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + std::to_string(fedFrames) + " frames fed");
    ASSERT_TRUE(p.opened) << p.error;
    EXPECT_EQ("h264", p.videoCodec);
    EXPECT_EQ(0, p.decodeErrors);
    // A cut within the first second may leave only the header.
    if (p.videoPackets > 0) {
      EXPECT_TRUE(p.firstVideoKey);
    }
    EXPECT_TRUE(p.videoTimesIncreasing);
    EXPECT_EQ(p.videoPackets, p.videoFrames);
    EXPECT_LE(p.videoFrames, fedFrames);
    EXPECT_GE(p.videoFrames, fedFrames - 2 * kFps);
    EXPECT_GE(p.durationSec, fedSec - 2.0);
    EXPECT_EQ(p.audioPackets, p.audioFrames);
  }
  ::munmap(fed, sizeof(std::atomic<int>));
}

// While a clip is written, the file on the card plays all but less than its
// last second, wherever the feeding stops (some of these stop just before a
// fragment would close).
TEST_F(MediaFileTest, OpenClipPlaysAllButLessThanItsLastSecond) {
  for (int frames : {3 * kFps + 7, 5 * kFps, 5 * kFps + 15, 6 * kFps, 8 * kFps + 24, 9 * kFps + 19}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string path = Clip(("open" + std::to_string(frames) + ".mp4").c_str());
    MediaFileWriter w;
    ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
    ASSERT_EQ(1, Feed(w, false, frames, true));
    // The last frame came at (frames - 1) * 40 ms and lasts until the next.
    const double fed = frames * kFrameMs / 1000.0;
    // The commit of the last whole fragment runs beside the feeding and
    // may not have ended yet: the card is read once it shows that fragment.
    double onCard = ClipVideoSeconds(path);
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         fed - onCard >= 1.0 && std::chrono::steady_clock::now() < give_up;
         onCard = ClipVideoSeconds(path))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(fed - onCard, 1.0);
    EXPECT_LE(onCard, fed);
    EXPECT_EQ(0, w.Close());
  }
}

using Box = Mp4Box;

// The writing process dies in the middle of a write at a chosen byte: a file
// size limit with SIGXFSZ at its default action cuts the write short there
// and kills the process, as a fatal signal or a power cut does at a byte
// nobody chooses. Wherever the cut falls in a fragment, the clip plays every
// fragment written whole before it, and nothing of the cut one.
TEST_F(MediaFileTest, ClipCutInsideAWritePlaysItsWholeFragmentsOnly) {
  const int frames = 6 * kFps;
  const std::string refPath = Clip("whole.mp4");
  {
    MediaFileWriter w;
    ASSERT_EQ(0, w.Open(refPath.c_str(), 320, 240, kFps, false));
    Feed(w, false, frames, true);
    ASSERT_EQ(0, w.Close());
  }
  const std::string ref = ReadFile(refPath);
  std::vector<Box> frags;
  for (const Box& b : TopLevelBoxes(ref))
    if (b.type == "moof") frags.push_back(b);
  ASSERT_GE(frags.size(), 4u);
  // The third fragment; the one after it starts where it ends.
  const Box moof = frags[2];
  const int64_t mdatAt = moof.at + moof.size;
  const int64_t end = frags[3].at;
  struct Cut {
    const char* name;
    int64_t at;
    bool keepsIt;  // the fragment is whole in the cut clip
  };
  const Cut cuts[] = {
      {"in the moof header", moof.at + 6, false},
      {"in the moof", moof.at + moof.size / 2, false},
      {"in the mdat header", mdatAt + 4, false},
      {"in the first sample", mdatAt + 100, false},
      {"in the middle of the mdat", (mdatAt + end) / 2, false},
      {"one byte short", end - 1, false},
      {"at its end", end, true},
  };
  auto prefixPackets = [&](int64_t size, const char* name) {
    const std::string path = Clip(name);
    EXPECT_TRUE(WriteFile(path, ref.substr(0, size_t(size))));
    ProbeResult p = ProbeMp4(path);
    EXPECT_TRUE(p.opened) << p.error;
    EXPECT_EQ(0, p.decodeErrors);
    return std::make_pair(p.videoPackets, p.audioPackets);
  };
  const auto before = prefixPackets(moof.at, "before.mp4");
  const auto with = prefixPackets(end, "with.mp4");
  ASSERT_GT(with.first, before.first);
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const std::string path = Clip((std::string("limit") + std::to_string(c.at) + ".mp4").c_str());
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit lim = {rlim_t(c.at), rlim_t(c.at)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(4);
      MediaFileWriter w;
      if (w.Open(path.c_str(), 320, 240, kFps, false) != 0) ::_exit(2);
      Feed(w, false, frames, true);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    ASSERT_EQ(c.at, FileSize(path));
    ProbeResult p = ProbeMp4(path);
    ASSERT_TRUE(p.opened) << p.error;
    EXPECT_EQ(0, p.decodeErrors);
    EXPECT_EQ(p.videoPackets, p.videoFrames);
    EXPECT_EQ(p.audioPackets, p.audioFrames);
    EXPECT_TRUE(p.firstVideoKey);
    const auto expected = c.keepsIt ? with : before;
    EXPECT_EQ(expected.first, p.videoPackets);
    EXPECT_EQ(expected.second, p.audioPackets);
    // Up to the cut the bytes past the header are the whole clip's (whose
    // close wrote its lengths into the header), but for the moof of the cut
    // fragment, which is not one yet.
    std::string cut = ReadFile(path);
    for (int64_t i = moof.at + 4; !c.keepsIt && i < moof.at + 8 && i < c.at; ++i)
      cut[size_t(i)] = "moof"[i - moof.at - 4];
    const size_t header = size_t(frags[0].at);
    EXPECT_TRUE(cut.substr(header) == ref.substr(header, size_t(c.at) - header));
  }
}

// A full card: writing stops with a failure the caller sees, and what was
// written before stays readable. Runs in a child so that the limits (a file
// size limit, or a tiny file system in a mount namespace of its own) go
// with it. Exit codes: 0 failure reported, 3 never reported, 4 set-up
// failed (skip).
int WriteUntilFull(const std::string& path, const std::vector<EncodedFrame>& v) {
  MediaFileWriter w;
  if (w.Open(path.c_str(), 320, 240, kFps, false) != 0) return 4;
  sim::ManualClock clock;
  plat::SetTimeSource(&clock);
  auto a = Audio();
  bool failed = false;
  for (int i = 0; i < 20 * kFps && !failed; ++i) {
    if (i % 2 == 0) {
      AUDIO_STREAM_S ar = AudioRecord(a[size_t(i / 2) % a.size()]);
      failed = w.WriteAudio(&ar) < 0;
    }
    StreamRecord rec(v[size_t(i) % v.size()], false);
    if (!failed) failed = w.WriteVideo(rec.get()) < 0;
    clock.AdvanceMs(kFrameMs);
  }
  if (!failed) return 3;
  // The writer keeps refusing, and the close reports the unfinished end.
  StreamRecord rec(v[0], false);
  if (w.WriteVideo(rec.get()) >= 0) return 5;
  if (w.Close() == 0) return 6;
  return 0;
}

TEST_F(MediaFileTest, FullCardIsReportedAndClipStaysReadable) {
  struct Case {
    const char* name;
    bool tmpfs;
  };
  for (const Case c : {Case{"file size limit", false}, Case{"tiny file system", true}}) {
    SCOPED_TRACE(c.name);
    const std::string mountDir = Clip(c.tmpfs ? "card" : "flimit");
    ASSERT_EQ(0, ::mkdir(mountDir.c_str(), 0755));
    const std::string inside = mountDir + "/clip.mp4";
    const std::string copy = Clip(c.tmpfs ? "card-copy.mp4" : "flimit-copy.mp4");
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.tmpfs) {
        // 4: not allowed to mount here (no root); 8: the set-up itself failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountDir.c_str(), "tmpfs", 0, "size=400k") != 0)
          ::_exit(errno == EPERM ? 4 : 8);
      } else {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {400 * 1024, 400 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(8);
      }
      int rc = WriteUntilFull(inside, Video(false));
      if (c.tmpfs) {
        // Hand the clip out of the private mount for the parent to read.
        std::string data = ReadFile(inside);
        ::umount2(mountDir.c_str(), MNT_DETACH);
        if (!WriteFile(copy, data)) rc = 7;
      }
      ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int rc = WEXITSTATUS(status);
    // The file-size case comes first, so it has run when this one cannot.
    if (rc == 4) DVR_REQUIRE_FACILITY(false, "the right to mount a private tmpfs (root)");
    ASSERT_EQ(0, rc) << "3: failure never reported, 5: writes after it accepted, 6: close said fine, "
                        "7: clip not handed out, 8: set-up failed";
    ProbeResult p = ProbeMp4(c.tmpfs ? copy : inside);
    ASSERT_TRUE(p.opened) << p.error;
    EXPECT_EQ("h264", p.videoCodec);
    EXPECT_GT(p.videoFrames, kFps);
    EXPECT_EQ(p.videoPackets, p.videoFrames);
    EXPECT_EQ(0, p.decodeErrors);
    EXPECT_TRUE(p.firstVideoKey);
  }
}

// A clip says how long it is once it is closed: mvhd, mehd, and each
// track's tkhd and mdhd hold the end of its samples as a player reads them
// from the fragments, and the creation times the clip's start as its name
// gives it. While it is written its header is the muxer's (lengths 0, no
// mehd): a power cut leaves a header that claims nothing.
class MediaFileHeader : public MediaFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MediaFileHeader, ClosingWritesTheLengthsAndTheStartIntoTheHeader) {
  const bool h265 = GetParam();
  const std::string path = Clip("20240305_070809_1.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, h265));
  ASSERT_EQ(1, Feed(w, h265, 3 * kFps + 5, true));
  const ClipHeader open = ReadClipHeader(path);
  ASSERT_TRUE(open.read);
  EXPECT_EQ(0, open.movieSec);
  EXPECT_EQ(-1, open.mehdSec);
  EXPECT_EQ((std::vector<double>{0, 0}), open.trackSec);
  EXPECT_EQ((std::vector<double>{0, 0}), open.mediaSec);
  EXPECT_TRUE(open.udta);
  EXPECT_FALSE(open.index);
  m_clock.AdvanceMs(kFrameMs);
  ASSERT_EQ(0, w.Close());

  const ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  const ClipHeader h = ReadClipHeader(path);
  ASSERT_TRUE(h.index);
  ASSERT_EQ(2u, h.trackSec.size());
  ASSERT_EQ(2u, h.mediaSec.size());
  EXPECT_NEAR(p.videoEndSec, h.mediaSec[0], 0.0001);
  EXPECT_NEAR(p.audioEndSec, h.mediaSec[1], 0.0001);
  // The movie's timescale is milliseconds, rounded up.
  EXPECT_NEAR(p.videoEndSec + 0.0005, h.trackSec[0], 0.0006);
  EXPECT_NEAR(p.audioEndSec + 0.0005, h.trackSec[1], 0.0006);
  EXPECT_EQ(std::max(h.trackSec[0], h.trackSec[1]), h.movieSec);
  EXPECT_EQ(h.movieSec, h.mehdSec);
  EXPECT_NEAR(p.durationSec, h.movieSec, 0.002);
  struct tm start = {};
  start.tm_year = 2024 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 5;
  start.tm_hour = 7;
  start.tm_min = 8;
  start.tm_sec = 9;
  start.tm_isdst = -1;
  const int64_t made = int64_t(::mktime(&start));
  EXPECT_EQ(made, h.createdUnix);
  EXPECT_EQ(std::vector<int64_t>(4, made), h.trackCreatedUnix);
  EXPECT_EQ(0, p.decodeErrors);
  EXPECT_EQ(p.videoPackets, p.videoFrames);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaFileHeader, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "h265" : "h264"); });

// Audio frames follow their samples: 1024 a frame, 64 ms at 16 kHz, from an
// anchor where the audio starts. The kit stamps each frame with the time of
// its first sample; the clip's audio stays within a frame of those stamps
// however the frames arrive, and takes a new anchor where the input stops or
// jumps. An MP4 track starts with its first sample: audio that began within
// a frame of the first picture (1 ms) starts there. Without usable stamps,
// the arrivals anchor it, within their slack.
struct AudioCase {
  const char* name;
  // Audio frame n: when it arrives and its stamp (ms from the clip's first
  // picture; kNoStamp for none), and where the clip should have it (kDrop:
  // not in the clip).
  std::function<void(int n, int64_t* arrive, int64_t* stamp, int64_t* want)> frame;
  int frames;
};

constexpr int64_t kNoStamp = INT64_MIN;
constexpr int64_t kDrop = INT64_MIN;

// An input of 1280-sample blocks (80 ms) from `startMs`: frame n is handed
// out with the block that completes it, a wake-up (0-3 ms) later.
int64_t BlockArrival(int64_t startMs, int n) {
  const int64_t lastSample = int64_t(n + 1) * 1024 - 1;
  return startMs + (lastSample / 1280 + 1) * 80 + n % 4;
}

class MediaFileAudio : public MediaFileTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(MediaFileAudio, FramesFollowTheirSamples) {
  const AudioCase& c = GetParam();
  struct Event {
    int64_t at;
    int audio;  // -1 for a video frame
    int64_t stamp;
  };
  std::vector<Event> events;
  std::vector<int64_t> want;
  int64_t end = 0;
  for (int n = 0; n < c.frames; ++n) {
    int64_t arrive, stamp, at;
    c.frame(n, &arrive, &stamp, &at);
    events.push_back({arrive, n, stamp});
    if (at != kDrop) want.push_back(at);
    end = std::max(end, arrive);
  }
  for (int64_t t = 0; t <= end + kFrameMs; t += kFrameMs) events.push_back({t, -1, 0});
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at < b.at || (a.at == b.at && a.audio < b.audio);
  });

  const std::string path = Clip("audio.mp4");
  MediaFileWriter w;
  ASSERT_EQ(0, w.Open(path.c_str(), 320, 240, kFps, false));
  const int64_t startUs = plat::MonotonicNs() / 1000;  // the first picture comes at 0
  auto a = Audio();
  int64_t now = 0;
  size_t vi = 0;
  for (const Event& e : events) {
    m_clock.AdvanceMs(e.at - now);
    now = e.at;
    if (e.audio < 0) {
      StreamRecord rec(Video(false)[vi++ % Video(false).size()], false);
      ASSERT_EQ(1, w.WriteVideo(rec.get()));
      continue;
    }
    AUDIO_STREAM_S rec = AudioRecord(a[size_t(e.audio) % a.size()]);
    if (e.stamp != kNoStamp) rec.u64TimeStamp = uint64_t(startUs + e.stamp * 1000);
    ASSERT_EQ(1, w.WriteAudio(&rec));
  }
  ASSERT_EQ(0, w.Close());
  const ProbeResult p = ProbeMp4(path);
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(0, p.decodeErrors);
  ASSERT_EQ(want.size(), p.audioPtsMs.size());
  // The muxer starts the file at the first picture's 1 ms.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(want[i] - 1, p.audioPtsMs[i], 1) << "audio packet " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, MediaFileAudio,
    ::testing::Values(
        // The kit's input began 5 ms after the first picture: its sound
        // starts with it, 4 ms early.
        AudioCase{"kit_blocks",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = 5 + n * kAudioMs;
                    *arrive = BlockArrival(5, n);
                    *want = 1 + n * kAudioMs;
                  },
                  40},
        // Frames the encoder held from before the clip come at once after
        // its first picture: those mostly before it are not the clip's; the
        // one 8 ms before starts the audio at 1 ms, and later ones follow it.
        AudioCase{"backlog_before_the_first_picture",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = -200 + n * kAudioMs;
                    *arrive = n < 4 ? 2 : *stamp + 70;
                    *want = n < 3 ? kDrop : 1 + (n - 3) * kAudioMs;
                  },
                  30},
        // The input stops for a second: the audio takes up again where its
        // stamps say.
        AudioCase{"gap_in_the_input",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = 5 + n * kAudioMs + (n >= 10 ? 1000 : 0);
                    *arrive = *stamp + 70;
                    *want = n < 10 ? 1 + n * kAudioMs : *stamp;
                  },
                  25},
        // The input's clock says the frames after the tenth began 100 ms
        // before the count: one frame goes, and the rest follow the count,
        // within a frame of their stamps.
        AudioCase{"stamps_behind_the_count",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = 5 + n * kAudioMs - (n >= 10 ? 100 : 0);
                    *arrive = *stamp + 170;
                    *want = n < 10 ? 1 + n * kAudioMs : n == 10 ? kDrop : 1 + (n - 1) * kAudioMs;
                  },
                  25},
        // No stamps: the first arrival anchors it, block delivery stays in
        // the slack, and a pause of half a second takes a new anchor.
        AudioCase{"arrivals_only",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = kNoStamp;
                    *arrive = n < 20 ? BlockArrival(5, n) : BlockArrival(5, n) + 500;
                    const int64_t resumed = BlockArrival(5, 20) + 500;
                    *want = n < 20 ? 1 + n * kAudioMs : resumed + (n - 20) * kAudioMs;
                  },
                  30},
        // The sound begins half a second after the first picture: it keeps
        // its time, its first frame stretched back to the track's start.
        AudioCase{"sound_begins_later",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = 500 + n * kAudioMs;
                    *arrive = *stamp + 70;
                    *want = n == 0 ? 1 : *stamp;
                  },
                  20},
        // Stamps on a clock that is not the board's (hours away): arrivals.
        AudioCase{"stamps_off_the_clock",
                  [](int n, int64_t* arrive, int64_t* stamp, int64_t* want) {
                    *stamp = 3600 * 1000 + n * kAudioMs;
                    *arrive = BlockArrival(5, n);
                    *want = 1 + n * kAudioMs;
                  },
                  20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
