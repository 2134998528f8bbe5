// The recorder with the card manager on the simulated board's real exFAT
// cards: clips go to the current card's day folder, the card manager knows
// them as open, and a removed card has its clips closed before it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/replay_encoder.h"
#include "tests/support/facility.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;

namespace {

// Sleeps in real milliseconds, so the limit does not shrink with the fixture's fast clock. It
// counts sleeps, not elapsed time, and the real wait can run past realMs. The condition is asked
// once more for the result even after it held, so pass one that stays true, such as a running
// clip's time having reached 3 s.
template <class F>
bool WaitFor(F cond, int realMs = 10000) {
  for (int i = 0; i < realMs && !cond(); ++i) usleep(1000);
  return cond();
}

// Joins the real card manager and the real clip writer to replayed camera frames; the recorder's
// other seams come from the fakes.
class RecorderCards : public ::testing::Test {
 protected:
  void SetUp() override {
    DVR_REQUIRE_FACILITY(sim::RealCardsAvailable(), "root, loop devices, FUSE, losetup, mkfs.exfat or exfat-fuse");
    sim::RegisterBuiltinCommands();
    sim::RegisterCardCommands();
    m_prev = plat::SetTimeSource(&clock);
    // Fixes the day folder, 20260304, that the tests expect in the clips' paths.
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
    // The order matters: the recorder's storage seam was built on the manager's bare pointer, so
    // the recorder goes first. The clock is a member of this fixture and must stop being the
    // global time source before the fixture is destroyed.
    recorder.reset();
    manager.reset();
    sim::CardsCleanup(board.root());
    // Still null if SetUp ended before it installed the clock.
    if (m_prev) plat::SetTimeSource(m_prev);
  }
  // Its assertions end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The
  // manager must exist already.
  void MakeRecorder() {
    // H.264, 50 frames at 25 fps: 2 s of video, with 2000 / 64 + 2 = 33 AAC frames asked for. The
    // encoder replays both in a loop, so clips can be longer.
    media = replay::Media::Make(false, 320, 240, 25, 50, 25);
    ASSERT_FALSE(media->video.empty()) << "the test media could not be encoded";
    fakes::Rig* rig = &m_rig;
    rig->cams[0] = rig->cams[1] = rec::CameraAttr{25, 320, 240};
    rec::RecordSeams seams = rig->Seams();
    auto m = media;
    // Descriptors stay off: their timers would follow the kernel's clock, not this fixture's
    // faster one. The captured copy shares ownership of the frames that the encoders point into.
    seams.makeEncoder = [m](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
      return std::make_unique<replay::ReplayEncoder>(p, m);
    };
    // ReplayEncoder casts the writer it is given to KitClipWriter without a check, so no other
    // writer type will do here.
    seams.makeWriter = [](int) -> std::unique_ptr<rec::IClipWriter> {
      return std::make_unique<rec::KitClipWriter>();
    };
    seams.storage = rec::KitStorageOf(manager.get());
    recorder = std::make_unique<CRecordModule>(2, seams, config.get());
    recorder->Attach(&observer);
  }

  // A small closed clip at a board path with the given file time.
  void SetUpClipFile(const std::string& boardPath, time_t mtime) {
    ASSERT_TRUE(dvrtest::WriteFile(plat::Path(boardPath), std::string(4096, 'x'))) << boardPath;
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plat::Path(boardPath).c_str(), times, 0), 0) << boardPath;
  }

  dvrtest::ScopedBoard board;
  // Ten board seconds pass in one real second.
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
  ASSERT_NO_FATAL_FAILURE(MakeRecorder());
  ASSERT_EQ(recorder->Init(), 1);
  // 2 is one past the last channel index and starts both channels, hence the two notifications.
  ASSERT_EQ(recorder->StartRecord(2), 1);
  EXPECT_EQ(observer.started, 2);
  std::string clip1 = recorder->LastStartedFile(0), clip2 = recorder->LastStartedFile(1);
  EXPECT_EQ(clip1.substr(0, 28), "/mnt/SdCard1/video/20260304/");
  // About 0.4 s of real time; it makes the clips long enough for the 3 s check at the end.
  plat::SleepMs(4000);
  // The card manager's overwrite never takes the clips being written. Older
  // clips behind them and a newer one before them (the newest is always
  // kept) put the open clips inside one deletion batch's reach.
  const std::string day = "/mnt/SdCard1/video/20260304/";
  const std::vector<std::string> older = {day + "20260304_090000_1.mp4", day + "20260304_090000_2.mp4",
                                          day + "20260304_091000_1.mp4"};
  const std::string newer = day + "20260304_235959_1.mp4";
  // The machine's own time, not the board's. The offsets of 3, 2 and 1 hours back and 1 hour ahead
  // give the same order as the file names do.
  const time_t realNow = ::time(nullptr);
  for (size_t k = 0; k < older.size(); ++k)
    ASSERT_NO_FATAL_FAILURE(SetUpClipFile(older[k], realNow - 3600 * time_t(3 - k)));
  ASSERT_NO_FATAL_FAILURE(SetUpClipFile(newer, realNow + 3600));
  manager->RebuildMediaList();
  std::vector<std::string> list = manager->MediaList();
  ASSERT_EQ(list.size(), 6u);
  ASSERT_EQ(list[0], newer);
  // The two open clips start together, so either may come first; both pairs are sorted before they
  // are compared.
  std::vector<std::string> openPlaces = {list[1], list[2]};
  std::sort(openPlaces.begin(), openPlaces.end());
  std::vector<std::string> open = {clip1, clip2};
  std::sort(open.begin(), open.end());
  ASSERT_EQ(openPlaces, open);
  // The list runs from newest to oldest: newer, the two open clips, 091000_1, 090000_2, 090000_1.
  // Deletion works from the end, so the last file taken is 091000_1.
  std::string deleted = manager->DeleteOldestFiles();
  // The batch went from the oldest past both open clips to the newest kept.
  EXPECT_EQ(deleted, older.back());
  for (const std::string& o : older) EXPECT_FALSE(fs::exists(plat::Path(o))) << o;
  EXPECT_TRUE(fs::exists(plat::Path(clip1)));
  EXPECT_TRUE(fs::exists(plat::Path(clip2)));
  EXPECT_TRUE(fs::exists(plat::Path(newer)));
  EXPECT_EQ(manager->MediaList(), (std::vector<std::string>{list[0], list[1], list[2]}));

  ASSERT_EQ(sim::CardRemove(board.root(), 1).status, 0);
  manager->HandleDiskEvent(1, false);
  // There is no wait here: both clips must be closed by the time HandleDiskEvent returns.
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
  manager->HandleDiskEvent(0, true);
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
  ASSERT_NO_FATAL_FAILURE(MakeRecorder());
  // At ten times real time a hold-up of 100 ms would add a whole second to a clip; at twice it
  // adds 0.2 s, so the fresh clip is still short when it is stopped.
  clock.SetSpeed(2);
  ASSERT_EQ(recorder->Init(), 1);
  ASSERT_EQ(recorder->StartRecord(2), 1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 3 && recorder->GetRecordTime(1) >= 3; }));
  std::string kept = recorder->LastStartedFile(1);
  recorder->StopRecord(1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 4; }));
  recorder->StopRecord(0);
  // Channel 1 is already stopped, so this new clip is the only one open when StopAllRecord runs.
  ASSERT_EQ(recorder->StartRecord(0), 1);
  ASSERT_TRUE(WaitFor([&] { return recorder->GetRecordTime(0) >= 2; }));
  std::string fresh = recorder->LastStartedFile(0);
  recorder->StopAllRecord();
  EXPECT_FALSE(fs::exists(plat::Path(fresh)));
  EXPECT_TRUE(fs::exists(plat::Path(kept)));
  recorder->UnInit();
  manager->HandleDiskEvent(1, false);
}

}  // namespace
