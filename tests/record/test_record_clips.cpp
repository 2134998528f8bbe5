// The recorder with its real clip writer, fed with pre-encoded H.264/H.265
// and AAC frames: the clips it leaves are read back with libavformat.
#include <gtest/gtest.h>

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
  CRecordModule r(2, seams, config.get());
  fakes::CountingObserver observer;
  r.Attach(&observer);
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.StartRecordByMask(), 1);
  plat::SleepMs(130000);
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

INSTANTIATE_TEST_SUITE_P(Codecs, RecorderClips, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "H265" : "H264"; });

}  // namespace
