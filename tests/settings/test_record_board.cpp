// The record settings and the video parameters chosen by keys reach the
// recorder at its next start on the simulated board: synthetic cameras, the
// kit's encoders, clips on a card, decoded back. Waits run on the virtual
// clock.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/keycodes.h"
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_audio.h"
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
#include "tests/settings/combo_keys.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/media_fixture.h"
#include "ui/base/CustomWidgets.h"
#include "ui/settings/RecordSetting.h"
#include "ui/settings/VideoParameterSetting.h"
#include "utils/Record/RecordBackend.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

namespace fs = std::filesystem;
using namespace settingstest;
using rectest::ClipsIn;
using rectest::WaitFor;

namespace {

struct Choices {
  int record[CRecordSetting::kCombos];  // row order; -1 leaves the box alone
  int video[2][3];                      // camera, column; -1 likewise
};

class RecordSettingBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    dvrtest::UiApp();
    m_root = plat::BoardRoot();
    m_prev = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 10:20:30"), 0});
    ASSERT_NO_FATAL_FAILURE(rig.Up(m_root, Config()));
  }
  void TearDown() override {
    CloseAllWindows();
    rig.Down(recorder);
    plat::SetTimeSource(m_prev);
  }
  // Up with the settings of the time, then stopped, as the live view leaves
  // the recorder when the menus open.
  void RecorderUpThenStopped() {
    ASSERT_EQ(mpp->StartPreview(1), 0);
    rec::RecordSeams seams = rec::KitSeams();
    seams.storage = rec::KitStorageOf(cards.get());
    seams.motion = rec::KitMotionOf(Config());
    seams.cameraAttr = rec::KitCameraAttrOf(mpp.get());
    recorder = std::make_unique<CRecordModule>(2, seams, Config());
    recorder->Attach(&observer);
    ASSERT_EQ(recorder->Init(), 1);
    recorder->UnInit();
  }
  // The choices made by keys in the record settings and, from its button,
  // the video parameters; both closed with ESC.
  void ChooseByKeys(const Choices& c) {
    auto* record = new CRecordSetting(nullptr);
    record->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CRecordSetting> dialog = record;
    ASSERT_TRUE(dvrtest::ShowActive(record));
    for (int row = 0; row < CRecordSetting::kCombos; ++row)
      if (c.record[row] >= 0) Choose(record->combo(row), c.record[row]);
    FocusByKeys(record->videoButton());
    dvrtest::PressKey(KEY_OK);
    QPointer<CVideoParameterSetting> video = qobject_cast<CVideoParameterSetting*>(QApplication::activeWindow());
    ASSERT_FALSE(video.isNull());
    for (int cam = 0; cam < 2; ++cam)
      for (int col = 0; col < 3; ++col)
        if (c.video[cam][col] >= 0) Choose(video->combo(cam, col), c.video[cam][col]);
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(video.isNull());
    FocusByKeys(record->combo(0));
    dvrtest::PressKey(KEY_ESC);
    dvrtest::FlushDeletes();
    ASSERT_TRUE(dialog.isNull());
  }
  std::string Today() { return m_root + "/mnt/SdCard1/video/20260304"; }

  fakes::FastClock clock{2.0 / rectest::kSanitizerSlowdown};
  rectest::KitBoardRig rig;
  std::unique_ptr<StorageManager>& cards = rig.cards;
  std::unique_ptr<MppModuleManager>& mpp = rig.mpp;
  fakes::CountingObserver observer;
  std::unique_ptr<CRecordModule> recorder;
  std::string m_root;
  plat::TimeSource* m_prev = nullptr;
};

// Motion mode with 10-second clips in H.264, camera 2 switched off; stored
// were power-up, 30-second motion clips, H.265.
TEST_F(RecordSettingBoard, MotionClipsOfTheChosenLengthAndCodecAndNoneOfTheCameraSwitchedOff) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_RecordMode = 1;
    d.m_VideoClipTimeMd = 1;
    d.m_Compress = 1;
  });
  RecorderUpThenStopped();
  Choices c{{-1, 0, 0, -1, -1, 3}, {{-1, -1, -1}, {-1, -1, 1}}};
  ChooseByKeys(c);
  ASSERT_EQ(Config()->m_Data.m_RecordMode, 3);
  ASSERT_EQ(Config()->m_Data.m_RecordDisable[1], 1);

  ASSERT_EQ(recorder->Init(), 1);
  recorder->SetAutoRecord(30);
  ASSERT_TRUE(WaitFor([&] { return recorder->m_Recording[0].load(); }, 60000));
  const std::string clip = recorder->LastStartedFile(0);
  ASSERT_TRUE(WaitFor([&] { return recorder->LastStartedFile(0) != clip || !recorder->m_Recording[0]; }, 60000));
  EXPECT_FALSE(recorder->m_Recording[1]);
  recorder->SetAutoRecord(-1);
  clock.SetSpeed(0.05);  // reading back takes real seconds
  recorder->StopAllRecord();
  EXPECT_TRUE(ClipsIn(Today(), 2).empty());
  ASSERT_FALSE(ClipsIn(Today(), 1).empty());
  dvrtest::ProbeResult p = dvrtest::ProbeMp4(plat::Path(clip));
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(p.videoCodec, "h264");
  EXPECT_GE(p.videoEndSec, 9.0);
  EXPECT_LT(p.videoEndSec, 11.5);
  EXPECT_EQ(p.decodeErrors, 0);
}

// Manual mode with one-minute clips in H.265, camera 1 at 5 frames a second,
// camera 2 switched off; stored were power-up, 30-minute clips, H.264.
TEST_F(RecordSettingBoard, ManualMinuteClipsInH265AtTheChosenFrameRate) {
  ResetSettings([](SystemConfigData& d) {
    d.m_Language = 0;
    d.m_RecordMode = 1;
    d.m_VideoClipTime = 4;
    d.m_Compress = 0;
  });
  RecorderUpThenStopped();
  Choices c{{0, -1, 1, -1, -1, 0}, {{4, -1, -1}, {-1, -1, 1}}};
  ChooseByKeys(c);
  ASSERT_EQ(Config()->m_Data.m_VideoClipTime, 0);
  ASSERT_EQ(Config()->m_Data.m_FrameRate[0], 4);

  ASSERT_EQ(recorder->Init(), 1);
  recorder->m_ChannelMask = 3;
  ASSERT_EQ(recorder->StartRecordByMask(), 1);
  EXPECT_FALSE(recorder->m_Recording[1]);
  const std::string first = recorder->LastStartedFile(0);
  ASSERT_TRUE(WaitFor([&] { return recorder->LastStartedFile(0) != first; }, 120000));
  clock.SetSpeed(0.05);
  recorder->StopAllRecord();
  EXPECT_TRUE(ClipsIn(Today(), 2).empty());
  dvrtest::ProbeResult p = dvrtest::ProbeMp4(plat::Path(first));
  ASSERT_TRUE(p.opened) << p.error;
  EXPECT_EQ(p.videoCodec, "hevc");
  EXPECT_GE(p.videoEndSec, 59.0);
  EXPECT_LT(p.videoEndSec, 62.0);
  EXPECT_EQ(p.decodeErrors, 0);
  // Five pictures a second at most: the usual gap is a fifth of a second
  // (a loaded machine's camera may skip some, which only widens the gaps).
  EXPECT_LE(p.videoFrames, 5 * 62);
  std::vector<int64_t> steps = p.videoStepMs;
  ASSERT_FALSE(steps.empty());
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  EXPECT_GE(steps[steps.size() / 2], 150);
}

}  // namespace
