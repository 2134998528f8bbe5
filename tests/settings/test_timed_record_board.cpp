// A recording window set by keys in the timed-recording dialog, then the
// recorder in the timed mode on the simulated board (cameras, the kit's
// encoders, a card of the card manager) on a virtual clock: it records
// inside the window and not outside it.
#include <QPushButton>
#include <QTimeEdit>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/keycodes.h"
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
#include "tests/settings/settings_test_util.h"
#include "tests/support/media_fixture.h"
#include "ui/settings/TimedRecordSet.h"
#include "utils/Record/RecordBackend.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

using namespace settingstest;
using dvrtest::PressKey;
using rectest::ClipsIn;
using rectest::WaitFor;

namespace {

int LocalSecondOfDay() {
  time_t t = time_t(plat::Time().Now().sec);
  struct tm tm;
  localtime_r(&t, &tm);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

class TimedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings([](SystemConfigData& d) {
      d.m_Language = 0;
      d.m_RecordMode = 2;
      d.m_Compress = 0;
      d.m_VideoClipTime = 0;  // 60 s
      d.m_FrameRate[0] = d.m_FrameRate[1] = 0;
    });
    root = plat::BoardRoot();
    // Wednesday, ten seconds before the window.
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 09:59:50"), 0});
    ASSERT_NO_FATAL_FAILURE(rig.Up(root, Config()));
  }
  void TearDown() override {
    CloseAllWindows();
    rig.Down(recorder);
  }

  std::string root;
  fakes::FastClock clock{2.0 / rectest::kSanitizerSlowdown};
  ScopedTime time{&clock};
  rectest::KitBoardRig rig;
  std::unique_ptr<StorageManager>& cards = rig.cards;
  std::unique_ptr<MppModuleManager>& mpp = rig.mpp;
  fakes::CountingObserver observer;
  std::unique_ptr<CRecordModule> recorder;
};

TEST_F(TimedBoard, AWindowSetByKeysRecordsInsideItAndNotOutside) {
  // Window 1 from 10:00 to 10:01, by keys.
  auto* dlg = new CTimedRecordSet(nullptr);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CTimedRecordSet> open = dlg;
  ASSERT_TRUE(dvrtest::ShowActive(dlg));
  for (int i = 0; i < 3; ++i) PressKey(KEY_RIGHT);  // RESET, WEEK SETUP, start 1
  ASSERT_EQ(QApplication::focusWidget(), dlg->startEdit(0));
  for (int i = 0; i < 10; ++i) PressKey(KEY_UP);
  for (int i = 0; i < 3; ++i) PressKey(KEY_RIGHT);  // the end's minutes
  ASSERT_EQ(QApplication::focusWidget(), dlg->endEdit(0));
  PressKey(KEY_UP);
  EXPECT_EQ(dlg->startEdit(0)->time(), QTime(10, 0));
  EXPECT_EQ(dlg->endEdit(0)->time(), QTime(10, 1));
  for (int i = 0; i < 12 && QApplication::focusWidget() != dlg->saveButton(); ++i) PressKey(KEY_RIGHT);
  ASSERT_EQ(QApplication::focusWidget(), dlg->saveButton());
  PressKey(KEY_OK);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(open.isNull());
  int32_t stored[6];
  std::memcpy(stored, FileBytes().data() + 0x48, sizeof stored);
  EXPECT_EQ(stored[0], 36000);
  EXPECT_EQ(stored[3], 36060);

  // The recorder takes its copy of the settings when it is set up.
  ASSERT_EQ(mpp->StartPreview(1), 0);
  rec::RecordSeams seams = rec::KitSeams();
  seams.storage = rec::KitStorageOf(cards.get());
  seams.motion = rec::KitMotionOf(Config());
  seams.cameraAttr = rec::KitCameraAttrOf(mpp.get());
  recorder = std::make_unique<CRecordModule>(2, seams, Config());
  recorder->Attach(&observer);
  recorder->m_ChannelMask = 3;
  ASSERT_EQ(recorder->Init(), 1);
  EXPECT_FALSE(recorder->m_Recording[0] || recorder->m_Recording[1]);

  ASSERT_TRUE(WaitFor([&] { return recorder->m_Recording[0] && recorder->m_Recording[1]; }, 60000));
  EXPECT_GE(LocalSecondOfDay(), 36000);  // not before the window
  EXPECT_LT(LocalSecondOfDay(), 36060);
  ASSERT_TRUE(WaitFor([&] { return !recorder->m_Recording[0] && !recorder->m_Recording[1]; }, 120000));
  EXPECT_GE(LocalSecondOfDay(), 36060);  // not before its end
  EXPECT_TRUE(WaitFor([&] { return observer.stopped == 2; }));
  plat::SleepMs(5000);
  EXPECT_EQ(observer.started, 2);  // nothing starts after it
  clock.SetSpeed(0.05);            // reading back takes real seconds

  const std::string today = root + "/mnt/SdCard1/video/20260304";
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<std::string> clips = ClipsIn(today, cam);
    ASSERT_EQ(clips.size(), 1u) << cam;
    // Named by its start, in the window's first seconds (the same hand-over
    // as below; a loaded machine starts the encoders a little late).
    const std::string name = std::filesystem::path(clips[0]).filename().string();
    ASSERT_EQ(name.size(), 21u) << name;
    EXPECT_EQ(name.substr(0, 13), "20260304_1000") << name;
    EXPECT_LT(std::atoi(name.substr(13, 2).c_str()), 5) << name;
    EXPECT_EQ(name.substr(15), "_" + std::to_string(cam) + ".mp4") << name;
    dvrtest::ProbeResult p = dvrtest::ProbeMp4(clips[0]);
    ASSERT_TRUE(p.opened) << p.error;
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.decodeErrors, 0);
    // The window's minute, less the start's hand-over.
    EXPECT_GE(p.videoEndSec, 55.0);
    EXPECT_LT(p.videoEndSec, 61.0);
  }
}

}  // namespace
