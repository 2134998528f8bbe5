// The recorder with the card manager on the simulated board's real exFAT
// cards: clips go to the current card's day folder, the card manager knows
// them as open, and a removed card has its clips closed before it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/replay_encoder.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {

template <class F>
bool WaitFor(F cond, int realMs = 10000) {
  for (int i = 0; i < realMs && !cond(); ++i) usleep(1000);
  return cond();
}

class RecorderCards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim::RealCardsAvailable()) GTEST_SKIP() << "no loop devices or FUSE on this machine";
    sim::RegisterBuiltinCommands();
    sim::RegisterCardCommands();
    m_prev = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 10:20:30"), 0});
    config = std::make_unique<CSystemConfig>(board / "mnt/config/vezuvoz");
    CSystemConfig::FillDefaults(&config->m_Data);
    config->m_Data.m_RecordMode = 0;
    config->m_Data.m_Compress = 0;
    config->m_Data.m_FrameRate[0] = config->m_Data.m_FrameRate[1] = 0;
    StorageSeams s;
    s.setGpio4 = [](bool) {};
    s.overwriteSetting = [] { return 0; };
    manager = std::make_unique<StorageManager>(s);
  }
  void TearDown() override {
    recorder.reset();
    manager.reset();
    sim::CardsCleanup(board.root());
    if (m_prev) plat::SetTimeSource(m_prev);
  }
  void MakeRecorder() {
    media = replay::Media::Make(false, 320, 240, 25, 50, 25);
    fakes::Rig* rig = &m_rig;
    rig->cams[0] = rig->cams[1] = rec::CameraAttr{25, 320, 240};
    rec::RecordSeams seams = rig->Seams();
    auto m = media;
    seams.makeEncoder = [m](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
      return std::make_unique<replay::ReplayEncoder>(p, m);
    };
    seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> {
      return std::make_unique<rec::KitClipWriter>();
    };
    seams.storage = rec::KitStorageOf(manager.get());
    recorder = std::make_unique<CRecordModule>(2, seams, config.get());
    recorder->Attach(&observer);
  }

  dvrtest::ScopedBoard board;
  fakes::FastClock clock{10.0};
  std::unique_ptr<CSystemConfig> config;
  std::unique_ptr<StorageManager> manager;
  std::shared_ptr<replay::Media> media;
  fakes::Rig m_rig;
  fakes::CountingObserver observer;
  std::unique_ptr<CRecordModule> recorder;
  plat::TimeSource* m_prev = nullptr;
};

TEST_F(RecorderCards, ClipsOnTheCardAreClosedBeforeItIsRemoved) {
  ASSERT_EQ(sim::CardInsert(board.root(), 1, 300).status, 0);
  manager->Init();
  ASSERT_EQ(manager->GetCurrentDiskPath(), "/mnt/SdCard1");
  MakeRecorder();
  ASSERT_EQ(recorder->Init(), 1);
  ASSERT_EQ(recorder->StartRecord(2), 1);
  EXPECT_EQ(observer.started, 2);
  std::string clip1 = recorder->LastStartedFile(0), clip2 = recorder->LastStartedFile(1);
  EXPECT_EQ(clip1.substr(0, 28), "/mnt/SdCard1/video/20260304/");
  plat::SleepMs(4000);
  // The card manager's overwrite never takes the clips being written.
  std::string deleted = manager->DeleteOldestFiles();
  EXPECT_NE(deleted, clip1);
  EXPECT_NE(deleted, clip2);
  EXPECT_TRUE(fs::exists(plat::Path(clip1)));

  ASSERT_EQ(sim::CardRemove(board.root(), 1).status, 0);
  manager->HandleRemove(1);
  EXPECT_FALSE(recorder->m_Recording[0]);
  EXPECT_FALSE(recorder->m_Recording[1]);
  EXPECT_EQ(observer.stopped, 2);
  EXPECT_EQ(manager->GetCurrentDiskPath(), "");
  // No card: no start, no notification.
  EXPECT_EQ(recorder->StartRecord(2), 0);
  EXPECT_EQ(observer.started, 2);
  recorder->UnInit();

  // The card comes back with both clips whole.
  ASSERT_EQ(sim::CardInsert(board.root(), 1, 300).status, 0);
  manager->HandleInsert(1, true);
  ASSERT_EQ(manager->GetCurrentDiskPath(), "/mnt/SdCard1");
  for (const std::string& clip : {clip1, clip2}) {
    dvrtest::ProbeResult p = dvrtest::ProbeMp4(plat::Path(clip));
    ASSERT_TRUE(p.opened) << clip << " " << p.error;
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.decodeErrors, 0);
    EXPECT_GE(p.videoEndSec, 3.0);
  }
}

TEST_F(RecorderCards, StopAllOnTheCardDeletesOnlyTheFreshShortClips) {
  ASSERT_EQ(sim::CardInsert(board.root(), 1, 300).status, 0);
  manager->Init();
  MakeRecorder();
  clock.SetSpeed(2);
  ASSERT_EQ(recorder->Init(), 1);
  ASSERT_EQ(recorder->StartRecord(2), 1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 3 && recorder->GetRecordTime(1) >= 3; }));
  std::string kept = recorder->LastStartedFile(1);
  recorder->StopRecord(1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 4; }));
  recorder->StopRecord(0);
  ASSERT_EQ(recorder->StartRecord(0), 1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 2; }));
  std::string fresh = recorder->LastStartedFile(0);
  recorder->StopAllRecord();
  EXPECT_FALSE(fs::exists(plat::Path(fresh)));
  EXPECT_TRUE(fs::exists(plat::Path(kept)));
  recorder->UnInit();
  manager->HandleRemove(1);
}

}  // namespace
