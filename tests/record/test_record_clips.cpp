// The recorder with its real clip writer, fed with pre-encoded H.264/H.265
// and AAC frames: the clips it leaves are read back with libavformat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/record_test_util.h"
#include "tests/record/replay_encoder.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"

namespace fs = std::filesystem;

namespace {

using rectest::ClipsIn;

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A camera whose picture stops after its first frames, and without sound:
// the clip's index is written and no fragment ends before the close.
class FewFrames : public replay::ReplayEncoder {
 public:
  FewFrames(const rec::VencPara& p, std::shared_ptr<replay::Media> media, int frames)
      : ReplayEncoder(p, std::move(media)), m_left(frames) {}
  rec::MoveResult MoveVideo(rec::IClipWriter& clip) override {
    if (m_left <= 0) return rec::kMoveNone;
    const rec::MoveResult r = ReplayEncoder::MoveVideo(clip);
    if (r == rec::kMoveDone) --m_left;
    return r;
  }
  rec::MoveResult MoveAudio(rec::IClipWriter&) override { return rec::kMoveNone; }

 private:
  std::atomic<int> m_left;
};

// While it lives, files of this process grow no larger than `bytes`, as on a
// full card: a file size limit, its signal ignored so that writes fail.
class FullCard {
 public:
  explicit FullCard(int64_t bytes) {
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    const struct rlimit lim = {rlim_t(bytes), m_old.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  }
  ~FullCard() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_handler);
  }

 private:
  struct rlimit m_old {};
  sighandler_t m_handler;
};

class RecorderClips : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    sim::RegisterBuiltinCommands();
    m_prev = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 10:20:30"), 0});
    config = std::make_unique<CSystemConfig>(board / "mnt/config/vezuvoz");
    CSystemConfig::FillDefaults(&config->m_Data);
    config->m_Data.m_RecordMode = 0;
    config->m_Data.m_VideoClipTime = 0;
    config->m_Data.m_FrameRate[0] = config->m_Data.m_FrameRate[1] = 0;
    fs::create_directories(board / "mnt/SdCard1/video");
  }
  void TearDown() override { plat::SetTimeSource(m_prev); }

  dvrtest::ScopedBoard board;
  fakes::FastClock clock{20.0 / rectest::kSanitizerSlowdown};
  std::unique_ptr<CSystemConfig> config;
  plat::TimeSource* m_prev = nullptr;
};

TEST_P(RecorderClips, ManualModeLeavesTwoClosedMinuteClipsAndAnOpenOnePerCamera) {
  const bool h265 = GetParam();
  config->m_Data.m_Compress = h265 ? 1 : 0;
  auto media = replay::Media::Make(h265, 320, 240, 25, 50, 25);
  ASSERT_FALSE(media->video.empty()) << "the test media could not be encoded";
  ASSERT_FALSE(media->audio.empty()) << "the test sound could not be encoded";
  fakes::Rig rig;
  rig.cams[0] = rig.cams[1] = rec::CameraAttr{25, 320, 240};
  rec::RecordSeams seams = rig.Seams();
  seams.makeEncoder = [media](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
    return std::make_unique<replay::ReplayEncoder>(p, media);
  };
  seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> { return std::make_unique<rec::KitClipWriter>(); };
  fakes::GateEncoders(seams, &clock);
  CRecordModule r(2, seams, config.get());
  fakes::CountingObserver observer;
  r.Attach(&observer);
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  // The minutes between run fast; the starts, the rotations at 60 s and 120 s
  // and the stop run at twice real time, where a clip's length depends on how
  // soon the recorder's threads and the disk answer: at twenty times, a tenth
  // of a second of a busy disk would be two seconds of a clip.
  const double slow = 2.0 / rectest::kSanitizerSlowdown, fast = 20.0 / rectest::kSanitizerSlowdown;
  clock.SetSpeed(slow);
  const int64_t startMs = plat::MonotonicMs();
  ASSERT_EQ(r.StartRecordByMask(), 1);
  fakes::RunPhases(clock, startMs, {{4, slow}, {56, fast}, {64, slow}, {116, fast}, {130, slow}});
  clock.SetSpeed(1 / rectest::kSanitizerSlowdown);  // reading the clips back takes real seconds: no further rotation meanwhile
  const int started = observer.started, stopped = observer.stopped;

  std::string folder = board / "mnt/SdCard1/video/20260304";
  // 130 s: two closed clips and an open one (a loaded machine may oversleep
  // into a fourth; every closed clip still holds its minute).
  size_t count = ClipsIn(folder, 1).size();
  for (int cam = 1; cam <= 2; ++cam) {
    SCOPED_TRACE(cam);
    std::vector<std::string> clips = ClipsIn(folder, cam);
    ASSERT_GE(clips.size(), 3u);
    ASSERT_EQ(clips.size(), count);
    for (size_t k = 0; k < clips.size(); ++k) {
      SCOPED_TRACE(clips[k]);
      EXPECT_EQ(fs::path(clips[k]).filename().string().substr(0, 9), "20260304_");
      dvrtest::ProbeResult p = dvrtest::ProbeMp4(clips[k]);
      ASSERT_TRUE(p.opened) << p.error;
      EXPECT_EQ(p.videoCodec, h265 ? "hevc" : "h264");
      EXPECT_EQ(p.audioCodec, "aac");
      EXPECT_EQ(p.sampleRate, 16000);
      EXPECT_GT(p.videoFrames, 0);
      EXPECT_GT(p.audioFrames, 0);
      EXPECT_EQ(p.decodeErrors, 0);
      EXPECT_TRUE(p.firstVideoKey);
      if (k + 1 < clips.size()) {
        EXPECT_GE(p.videoEndSec, 59.0);  // camera 2 starts a little after camera 1
        EXPECT_LE(p.videoEndSec, 62.0);
      }
    }
  }
  EXPECT_EQ(started, int(2 * count));
  EXPECT_EQ(stopped, int(2 * (count - 1)));
  r.UnInit();
  // The open clips were closed by the stop and are whole.
  for (int cam = 1; cam <= 2; ++cam) {
    dvrtest::ProbeResult p = dvrtest::ProbeMp4(ClipsIn(folder, cam).back());
    EXPECT_TRUE(p.opened);
    EXPECT_GE(p.videoEndSec, 9.0);
  }
}

// A clip closed before its first fragment holds no picture and is removed,
// whichever way its channel stops; a clip with a fragment stays.
TEST_P(RecorderClips, AClipClosedWithoutAFragmentIsRemoved) {
  const bool h265 = GetParam();
  config->m_Data.m_Compress = h265 ? 1 : 0;
  auto media = replay::Media::Make(h265, 320, 240, 25, 25, 25);
  ASSERT_FALSE(media->video.empty()) << "the test media could not be encoded";
  struct Case {
    const char* name;
    int frames;     // the camera's, then no more
    bool cardFull;  // nothing more reaches the card after the clip's index
    bool cardOut;   // stopped as the card goes, else by the channel's stop
    int kept;       // video frames the clip keeps, -1 when it is removed
  };
  const Case cases[] = {
      {"no picture, channel stopped", 0, false, false, -1},
      {"no picture, card taken out", 0, false, true, -1},
      {"one frame, card full after the index", 1, true, false, -1},
      {"one frame", 1, false, false, 1},
  };
  const std::string folder = board / "mnt/SdCard1/video/20260304";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::Rig rig;
    rig.cams[0] = rec::CameraAttr{25, 320, 240};
    rec::RecordSeams seams = rig.Seams();
    seams.makeEncoder = [&](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
      return std::make_unique<FewFrames>(p, media, c.frames);
    };
    seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> { return std::make_unique<rec::KitClipWriter>(); };
    CRecordModule r(1, seams, config.get());
    ASSERT_EQ(r.Init(), 1);
    ASSERT_EQ(r.StartRecord(0), 1);
    ASSERT_TRUE(r.m_Recording[0]);
    const std::string clip = plat::Path(r.LastStartedFile(0));
    // The index reaches the card with the first frame.
    if (c.frames > 0) {
      ASSERT_TRUE(rectest::WaitFor([&] { return FileSize(clip) > 0; }));
    }
    if (c.cardFull) {
      FullCard full(FileSize(clip));
      r.StopRecord(0);
    } else if (c.cardOut) {
      r.StopRecordOnCard("/mnt/SdCard1");
    } else {
      r.StopRecord(0);
    }
    EXPECT_FALSE(r.m_Recording[0]);
    EXPECT_TRUE(rig.storage->OpenClips().empty());
    EXPECT_EQ(fs::exists(clip), c.kept >= 0);
    if (c.kept >= 0) {
      dvrtest::ProbeResult p = dvrtest::ProbeMp4(clip);
      EXPECT_TRUE(p.opened) << p.error;
      EXPECT_EQ(p.videoFrames, c.kept);
    }
    r.UnInit();
    fs::remove_all(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecorderClips, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "H265" : "H264"; });

}  // namespace
