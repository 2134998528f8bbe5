// The recorder on the whole simulated board: synthetic cameras through the
// video input, the preview's processing groups and the kit's own encoders
// (libx264, AAC) into clips on a card of the card manager. The clips are
// decoded back and the cameras' frame counters read out of the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config/SystemConfig.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_audio.h"
#include "mpp/mpp_viChn.h"
#include "platform/paths.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"
#include "tests/record/kit_board_rig.h"
#include "tests/record/record_fakes.h"
#include "tests/record/record_test_util.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordBackend.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {

using rectest::ClipsIn;
using rectest::WaitFor;

// The first and last readable camera counters of a clip.
struct Span {
  int64_t first = -1, last = -1;
  int unreadable = 0;
  int64_t largestGap = 0;  // frames missing inside the clip
};
Span CountersOf(const dvrtest::ProbeResult& p) {
  Span s;
  for (int64_t c : p.cameraCounters) {
    if (c < 0) {
      ++s.unreadable;
      continue;
    }
    if (s.first < 0) s.first = c;
    if (s.last >= 0) s.largestGap = std::max(s.largestGap, c - s.last - 1);
    s.last = c;
  }
  return s;
}

// Milliseconds of a clip from its first frame at or past `lengthMs` of
// recorded time to its last frame; -1 when it did not get there. A loaded
// machine may hold up the camera's pictures or the clip's writer for
// seconds: the clip then reaches its length with one long frame, later on
// the board clock than its start would say, and a stop or a rotation is
// measured from there.
int64_t MsPastLength(const dvrtest::ProbeResult& p, int64_t lengthMs) {
  // The container's time base rounds a frame's time to within a millisecond.
  auto reached = std::find_if(p.videoPtsMs.begin(), p.videoPtsMs.end(), [&](int64_t ms) { return ms >= lengthMs - 1; });
  return reached == p.videoPtsMs.end() ? -1 : p.videoPtsMs.back() - *reached;
}

// Stands in for the live view: it arms the recorder when the cameras have
// settled, as the live view does on that notification.
class SettledCameras : public IObserver {
 public:
  explicit SettledCameras(CRecordModule* r) : m_r(r) {}
  void Update(MSG_TYPE msg, void*) override {
    if (msg != MSG_VIDEO_READY) return;
    m_r->m_ChannelMask = 3;
    m_r->SetAutoRecord(30);
    ++ready;
  }
  std::string GetName() override { return "live view"; }
  std::atomic<int> ready{0};

 private:
  CRecordModule* m_r;
};

class RecorderBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prev = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 10:20:30"), 0});
    config = std::make_unique<CSystemConfig>(board / "mnt/config/vezuvoz");
    CSystemConfig::FillDefaults(&config->m_Data);
    config->m_Data.m_RecordMode = 0;
    config->m_Data.m_Compress = 0;
    config->m_Data.m_VideoClipTime = 0;  // 60 s
    config->m_Data.m_FrameRate[0] = config->m_Data.m_FrameRate[1] = 0;

    ASSERT_NO_FATAL_FAILURE(rig.Up(board.root(), config.get()));
  }
  void TearDown() override {
    if (watcher && mpp) mpp->GetViChanel()->Detach(watcher.get());
    rig.Down(recorder);
    plat::SetTimeSource(m_prev);
  }
  // The recorder with every media-kit class the product plugs in, bound to
  // this test's managers instead of the singletons.
  void MakeRecorder() {
    rec::RecordSeams seams = rec::KitSeams();
    seams.storage = rec::KitStorageOf(cards.get());
    seams.motion = rec::KitMotionOf(config.get());
    seams.cameraAttr = rec::KitCameraAttrOf(mpp.get());
    fakes::GateEncoders(seams, &clock);
    recorder = std::make_unique<CRecordModule>(2, seams, config.get());
    recorder->Attach(&observer);
  }
  std::string Today() { return board / "mnt/SdCard1/video/20260304"; }

  dvrtest::ScopedBoard board;
  fakes::FastClock clock{2.0 / rectest::kSanitizerSlowdown};
  std::unique_ptr<CSystemConfig> config;
  rectest::KitBoardRig rig;
  std::unique_ptr<StorageManager>& cards = rig.cards;
  std::unique_ptr<MppModuleManager>& mpp = rig.mpp;
  fakes::CountingObserver observer;
  std::unique_ptr<CRecordModule> recorder;
  std::unique_ptr<SettledCameras> watcher;
  plat::TimeSource* m_prev = nullptr;
};

TEST_F(RecorderBoard, ManualModeRotatesDecodableMinuteClipsAndCountsTheFramesLost) {
  ASSERT_EQ(mpp->StartPreview(1), 0);
  MakeRecorder();
  ASSERT_EQ(recorder->Init(), 1);
  recorder->m_ChannelMask = 3;
  // The starts and the rotations at 60 s, where the pictures lost and the
  // clips' ends depend on how soon the recorder's threads run, go at a
  // quarter of real time: from 57 s after the clips opened until the new
  // clips hold 3 s. A loaded machine may hold up the camera or a clip's
  // writer for seconds, and the rotation with them.
  const double slow = 0.25 / rectest::kSanitizerSlowdown, fast = 2.0 / rectest::kSanitizerSlowdown;
  const int capMs = int(300000 * rectest::kSanitizerSlowdown);
  auto bothRecordFor = [&](int seconds) { return recorder->GetRecordTime(0) >= seconds && recorder->GetRecordTime(1) >= seconds; };
  clock.SetSpeed(slow);
  ASSERT_EQ(recorder->StartRecordByMask(), 1);
  for (int starts = 2; starts <= 6; starts += 2) {
    ASSERT_TRUE(WaitFor([&] { return observer.started >= starts; }, capMs)) << observer.started;
    const int64_t openedMs = plat::MonotonicMs();
    ASSERT_TRUE(WaitFor([&] { return bothRecordFor(3); }, capMs));
    if (starts == 6) break;
    fakes::RunPhases(clock, openedMs, {{57, fast}});
    clock.SetSpeed(slow);
  }
  // The open clips run past the 2 s below which the stop deletes a clip.
  clock.SetSpeed(fast);
  ASSERT_TRUE(WaitFor([&] { return bothRecordFor(7); }, capMs));
  clock.SetSpeed(0.05 / rectest::kSanitizerSlowdown);  // reading back takes real seconds: no rotation meanwhile
  recorder->StopAllRecord();

  int64_t past[2][2] = {{-1, -1}, {-1, -1}};  // camera, rotation
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<std::string> clips = ClipsIn(Today(), cam);
    // Two closed minutes and the one that was open (a loaded machine may
    // oversleep into a fourth).
    ASSERT_GE(clips.size(), 3u) << cam;
    Span prev;
    for (size_t k = 0; k < clips.size(); ++k) {
      SCOPED_TRACE(clips[k]);
      EXPECT_EQ(fs::path(clips[k]).filename().string().substr(0, 9), "20260304_");
      dvrtest::ProbeResult p = dvrtest::ProbeMp4(clips[k]);
      ASSERT_TRUE(p.opened) << p.error;
      EXPECT_EQ(p.videoCodec, "h264");
      EXPECT_EQ(p.width, 1280);
      EXPECT_EQ(p.height, 720);
      EXPECT_EQ(p.audioCodec, "aac");
      EXPECT_GT(p.audioFrames, 0);
      EXPECT_EQ(p.decodeErrors, 0);
      EXPECT_TRUE(p.firstVideoKey);
      if (k < 2) past[cam - 1][k] = MsPastLength(p, 60000);
      Span s = CountersOf(p);
      EXPECT_EQ(s.unreadable, 0);
      ASSERT_GE(s.first, 0);
      if (k > 0) {
        const int64_t lost = s.first - prev.last - 1;
        std::printf("camera %d: rotation %zu lost %lld frames (largest gap inside the clips %lld)\n", cam, k,
                    (long long)lost, (long long)std::max(prev.largestGap, s.largestGap));
        EXPECT_GE(lost, 0);  // no picture in two clips
        // Under a second of pictures; a loaded machine's camera may skip
        // pictures anywhere, which is no loss of the rotation.
        EXPECT_LE(lost, 25 + std::max(prev.largestGap, s.largestGap));
      }
      prev = s;
    }
  }
  // Each rotation comes within 2 s of a minute of recorded time, not before.
  // The other camera's clip may have less: a loaded machine may hold up its
  // writer for seconds. Camera 1 stops first; camera 2's clip runs on until
  // camera 1's thread has ended, which such a hold-up delays, so camera 2's
  // clip tells the rotation's delay only when camera 1's did not get there.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("rotation " + std::to_string(k + 1));
    EXPECT_TRUE(past[0][k] >= 0 || past[1][k] >= 0);
    EXPECT_LT(past[0][k] >= 0 ? past[0][k] : past[1][k], 2000);
  }
  // Each clip comes from a start that took: none was lost to a late answer.
  EXPECT_EQ(observer.started, int(ClipsIn(Today(), 1).size() + ClipsIn(Today(), 2).size()));
}

TEST_F(RecorderBoard, PowerUpModeStartsWhenTheCamerasHaveSettled) {
  config->m_Data.m_RecordMode = 1;
  MakeRecorder();
  watcher = std::make_unique<SettledCameras>(recorder.get());
  mpp->GetViChanel()->Attach(watcher.get());
  // The live view initialises the recorder as soon as the live picture is up,
  // well before the watcher's seventh pass.
  ASSERT_EQ(mpp->StartPreview(1), 0);
  ASSERT_EQ(recorder->Init(), 1);
  EXPECT_EQ(observer.started, 0);
  ASSERT_TRUE(WaitFor([&] { return watcher->ready == 1; }, int(120000 * rectest::kSanitizerSlowdown)));
  EXPECT_TRUE(recorder->m_Recording[0]);
  EXPECT_TRUE(recorder->m_Recording[1]);
  EXPECT_EQ(observer.started, 2);
  // A loaded machine may hold up a clip's writer for seconds.
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 4 && recorder->GetRecordTime(1) >= 4; }, int(120000 * rectest::kSanitizerSlowdown)));
  std::string clip = recorder->LastStartedFile(1);
  recorder->StopAllRecord();
  dvrtest::ProbeResult p = dvrtest::ProbeMp4(plat::Path(clip));
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_GE(p.videoEndSec, 3.5);
  EXPECT_EQ(p.decodeErrors, 0);
}

TEST_F(RecorderBoard, MotionOnTheUnmaskedCameraRecordsItAloneForTheMotionClipLength) {
  config->m_Data.m_RecordMode = 3;
  config->m_Data.m_VideoClipTimeMd = 0;  // 10 s
  // Camera 2's whole grid masked: its moving box is no motion.
  for (int r = 0; r < 15; ++r) config->m_Data.m_MdMask[19 + r] = int32_t((1u << 20) - 1);
  ASSERT_EQ(mpp->StartPreview(1), 0);
  MakeRecorder();
  ASSERT_EQ(recorder->Init(), 1);
  recorder->SetAutoRecord(30);
  const int64_t t0 = plat::MonotonicNs();
  ASSERT_TRUE(WaitFor([&] { return recorder->m_Recording[0].load(); }, int(120000 * rectest::kSanitizerSlowdown)));
  EXPECT_GE((plat::MonotonicNs() - t0) / 1000000, 3000);  // 30 cycles first
  std::string clip = recorder->LastStartedFile(0);
  // The stop comes from the record-mode thread's 100-ms check, which a loaded
  // machine runs late: from 6 s on it goes at half real time.
  fakes::RunPhases(clock, plat::MonotonicMs(), {{6, clock.Speed()}});
  clock.SetSpeed(0.5 / rectest::kSanitizerSlowdown);
  ASSERT_TRUE(WaitFor([&] { return recorder->LastStartedFile(0) != clip || !recorder->m_Recording[0]; }, int(120000 * rectest::kSanitizerSlowdown)));
  EXPECT_FALSE(recorder->m_Recording[1]);
  recorder->SetAutoRecord(-1);
  recorder->StopAllRecord();
  EXPECT_TRUE(ClipsIn(Today(), 2).empty());
  dvrtest::ProbeResult p = dvrtest::ProbeMp4(plat::Path(clip));
  ASSERT_TRUE(p.opened) << p.error;
  // Stopped within a check or so of reaching 10 s, not at the next clip
  // length on offer, 30 s.
  const int64_t past = MsPastLength(p, 10000);
  EXPECT_GE(past, 0) << "the clip ends at " << p.videoEndSec << " s";
  EXPECT_LT(past, 1500);
  EXPECT_EQ(p.decodeErrors, 0);
}

}  // namespace
