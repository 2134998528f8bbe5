#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sim/board_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/commands_sim.h"
#include "tests/record/record_fakes.h"
#include "tests/record/record_test_util.h"
#include "tests/support/test_support.h"
#include "utils/Record/RecordModule.h"

namespace fs = std::filesystem;
using dvrtest::FileExists;
using dvrtest::ReadFile;

namespace {

using rectest::ClipNamesIn;
using rectest::WaitFor;

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::RegisterBuiltinCommands();
    sim::ClearCommandLog();
    m_prevClock = plat::SetTimeSource(&clock);
    clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 10:20:30"), 0});
    config = std::make_unique<CSystemConfig>(board / "mnt/config/vezuvoz");
    CSystemConfig::FillDefaults(&config->m_Data);
    config->m_Data.m_RecordMode = 0;
    config->m_Data.m_Compress = 0;
    config->m_Data.m_VideoClipTime = 0;
    config->m_Data.m_FrameRate[0] = config->m_Data.m_FrameRate[1] = 0;
    fs::create_directories(board / "mnt/SdCard1/video");
    fs::create_directories(board / "mnt/SdCard1/photo");
  }
  void TearDown() override {
    recorder.reset();
    plat::SetTimeSource(m_prevClock);
  }
  // gated: board time stands still while a start waits for its recording
  // thread, and the start waits until that thread answers, so how soon a
  // loaded machine runs it shows neither in the clips' lengths nor as a start
  // that did not take. Only the tests of a start that gives up go ungated.
  CRecordModule& Make(bool gated = false) {
    rec::RecordSeams seams = rig.Seams();
    if (gated) fakes::GateEncoders(seams, &clock);
    recorder = std::make_unique<CRecordModule>(2, seams, config.get());
    recorder->Attach(&observer);
    return *recorder;
  }
  std::string Today() { return board / "mnt/SdCard1/video/20260304"; }
  static void VSleepMs(int ms) { plat::SleepMs(ms); }

  dvrtest::ScopedBoard board;
  fakes::FastClock clock{10.0};
  std::unique_ptr<CSystemConfig> config;
  fakes::Rig rig;
  fakes::CountingObserver observer;
  std::unique_ptr<CRecordModule> recorder;

 private:
  plat::TimeSource* m_prevClock = nullptr;
};

TEST_F(Recorder, StartsBothCamerasIntoTheDayFolderAndStops) {
  config->m_Data.m_Compress = 1;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  time_t t0 = time_t(plat::Time().Now().sec);
  ASSERT_EQ(r.StartRecord(2), 1);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  EXPECT_EQ(observer.started, 2);
  for (int ch = 0; ch < 2; ++ch) {
    std::string name = r.LastStartedFile(ch);
    // Named by the second of the start (the virtual clock may have moved on by one).
    EXPECT_TRUE(name == CRecordModule::MediaFileName("/mnt/SdCard1/video/20260304", t0, ch + 1, "mp4") ||
                name == CRecordModule::MediaFileName("/mnt/SdCard1/video/20260304", t0 + 1, ch + 1, "mp4"))
        << name;
    EXPECT_TRUE(FileExists(plat::Path(name)));
    fakes::FakeWriter* w = rig.writers[ch][0];
    EXPECT_EQ(w->width, 1280);
    EXPECT_EQ(w->height, 720);
    EXPECT_EQ(w->frameRate, 25);
    EXPECT_TRUE(w->isH265);
  }
  EXPECT_EQ(rig.storage->OpenClips().size(), 2u);
  // A second start changes nothing.
  EXPECT_EQ(r.StartRecord(2), 1);
  EXPECT_EQ(r.StartRecord(0), 1);
  EXPECT_EQ(observer.started, 2);

  VSleepMs(1500);
  EXPECT_GE(r.GetRecordTime(2), 1);
  EXPECT_GE(r.GetRecordTime(0), 1);
  // One frame a cycle: a loaded machine runs the 1 ms cycles late, so the
  // frames of those 1.5 s are waited for rather than taken as written.
  for (int ch = 0; ch < 2; ++ch)
    EXPECT_TRUE(WaitFor([&] { return rig.writers[ch][0]->VideoFrames() > 25; }, 20000)) << ch;
  sim::ClearCommandLog();
  r.StopRecord(2);
  EXPECT_EQ(observer.stopped, 2);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_FALSE(r.m_Recording[1]);
  EXPECT_EQ(r.GetRecordTime(0), -1);
  EXPECT_EQ(r.GetRecordTime(2), -1);
  EXPECT_TRUE(rig.storage->OpenClips().empty());
  EXPECT_EQ(sim::CommandLog(), std::vector<std::string>{"sync"});
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_FALSE(rig.writers[ch][0]->IsOpen());
    EXPECT_GT(rig.writers[ch][0]->totalVideo, 25);  // about 1.5 s at 25 fps
  }
  EXPECT_EQ(rig.journal.Count("startRecvPic 0"), 1);
  EXPECT_EQ(rig.journal.Count("stopRecvPic 0"), 1);
  // Stopping again: nothing more is sent, but channel 2 still syncs.
  sim::ClearCommandLog();
  r.StopRecord(0);
  EXPECT_TRUE(sim::CommandLog().empty());
  r.StopRecord(2);
  EXPECT_EQ(sim::CommandLog(), std::vector<std::string>{"sync"});
  EXPECT_EQ(observer.stopped, 2);
}

TEST_F(Recorder, ANewClipNeverReplacesAnExistingOne) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  time_t t0 = time_t(plat::Time().Now().sec);
  fs::create_directories(Today());
  // Earlier recordings for this second and the next ones (the clock runs on).
  std::vector<std::string> earlier;
  for (int k = 0; k < 4; ++k) {
    earlier.push_back(CRecordModule::MediaFileName("/mnt/SdCard1/video/20260304", t0 + k, 1, "mp4"));
    dvrtest::WriteFile(plat::Path(earlier.back()), "earlier recording " + std::to_string(k));
  }
  ASSERT_EQ(r.StartRecord(0), 1);
  std::string name = r.LastStartedFile(0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NE(name, earlier[size_t(k)]);
    EXPECT_EQ(ReadFile(plat::Path(earlier[size_t(k)])), "earlier recording " + std::to_string(k));
  }
  EXPECT_EQ(name, CRecordModule::MediaFileName("/mnt/SdCard1/video/20260304", t0 + 4, 1, "mp4"));
  // A clock set back by five seconds: the names it meets are taken.
  r.StopRecord(0);
  std::string stopped = r.LastStartedFile(0);
  clock.SetNow(plat::WallTime{clock.Now().sec - 5, 0});
  ASSERT_EQ(r.StartRecord(0), 1);
  EXPECT_NE(r.LastStartedFile(0), stopped);
  for (auto& e : earlier) EXPECT_NE(r.LastStartedFile(0), e);
  EXPECT_EQ(ClipNamesIn(Today(), 1).size(), 6u);
}

// An encoder whose frames the test hands in, with descriptors that are
// readable exactly while a frame of their kind waits.
class HandFedEncoder : public fakes::FakeEncoder {
 public:
  using FakeEncoder::FakeEncoder;
  ~HandFedEncoder() override {
    for (int fd : m_fd) ::close(fd);
  }
  void Give(bool video) {
    std::lock_guard<std::mutex> l(m_m);
    if (m_waiting[video ? 0 : 1]++ == 0) Mark(video ? 0 : 1);
  }
  rec::MoveResult MoveVideo(rec::IClipWriter& clip) override { return Take(0, clip); }
  rec::MoveResult MoveAudio(rec::IClipWriter& clip) override { return Take(1, clip); }
  int VideoFd() override { return m_fd[0]; }
  int AudioFd() override { return m_fd[1]; }
  std::atomic<long> tid{0};      // the recording thread
  std::atomic<int> queries{0};   // MoveVideo calls: one a cycle

 private:
  rec::MoveResult Take(int k, rec::IClipWriter& clip) {
    if (k == 0) {
      tid = long(::syscall(SYS_gettid));
      ++queries;
    }
    {
      std::lock_guard<std::mutex> l(m_m);
      if (m_waiting[k] == 0) return rec::kMoveNone;
      if (--m_waiting[k] == 0) Mark(k);
    }
    return static_cast<fakes::FakeWriter&>(clip).Write(k == 0) ? rec::kMoveDone : rec::kMoveFailed;
  }
  void Mark(int k) {
    uint64_t v = 1;
    if (m_waiting[k] > 0) {
      EXPECT_EQ(::write(m_fd[k], &v, sizeof v), 8);
    } else {
      EXPECT_EQ(::read(m_fd[k], &v, sizeof v), 8);
    }
  }
  std::mutex m_m;
  int m_waiting[2] = {0, 0};
  int m_fd[2] = {::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

// True while the thread is blocked in poll (not in a sleep, not running).
bool InPoll(long tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  if (!(f >> nr)) return false;
#ifdef SYS_poll
  if (nr == SYS_poll) return true;
#endif
  return nr == SYS_ppoll;
}

TEST_F(Recorder, BetweenFramesTheThreadsSleepOnTheEncodersDescriptors) {
  rec::RecordSeams seams = rig.Seams();
  HandFedEncoder* enc[2] = {nullptr, nullptr};
  seams.makeEncoder = [&](const rec::VencPara& p) -> std::unique_ptr<rec::IEncoder> {
    auto e = std::make_unique<HandFedEncoder>(p, &rig.journal, &rig.faults);
    enc[p.s32Chn] = e.get();
    return e;
  };
  recorder = std::make_unique<CRecordModule>(2, seams, config.get());
  CRecordModule& r = *recorder;
  ASSERT_EQ(r.Init(), 1);
  ASSERT_EQ(r.StartRecord(2), 1);
  ASSERT_TRUE(enc[0] && enc[1]);
  for (int round = 0; round < 2; ++round) {
    // Nothing waits: each thread parks in its wait, not in a 1 ms poll.
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_TRUE(WaitFor([&] { return enc[ch]->tid != 0 && InPoll(enc[ch]->tid); }, 20000)) << ch << " " << round;
    int parked = enc[0]->queries;
    EXPECT_TRUE(InPoll(enc[0]->tid));
    EXPECT_EQ(enc[0]->queries, parked);
    // Frames handed in are all taken, one of each kind a cycle.
    for (int k = 0; k < 3; ++k) enc[0]->Give(true);
    enc[0]->Give(false);
    enc[1]->Give(false);
    EXPECT_TRUE(WaitFor([&] { return rig.writers[0][0]->VideoFrames() == 3 * (round + 1); }, 20000));
    EXPECT_TRUE(WaitFor([&] { return rig.writers[0][0]->AudioFrames() == round + 1; }, 20000));
    EXPECT_TRUE(WaitFor([&] { return rig.writers[1][0]->AudioFrames() == round + 1; }, 20000));
    EXPECT_GE(enc[0]->queries - parked, 3);
  }
  // A stop ends threads that wait with nothing to move.
  for (int ch = 0; ch < 2; ++ch) ASSERT_TRUE(WaitFor([&] { return InPoll(enc[ch]->tid); }, 20000)) << ch;
  auto stop = std::async(std::launch::async, [&] { r.StopRecord(2); });
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_FALSE(r.m_Recording[1]);
  EXPECT_EQ(rig.journal.Count("stopRecvPic 1"), 1);
  // And the next start records again (the stop's wake-up does not linger).
  ASSERT_EQ(r.StartRecord(0), 1);
  ASSERT_TRUE(WaitFor([&] { return enc[0]->tid != 0 && InPoll(enc[0]->tid); }, 20000));
  enc[0]->Give(true);
  EXPECT_TRUE(WaitFor(
      [&] {
        for (auto* w : rig.writers[0])
          if (w->IsOpen() && w->VideoFrames() == 1) return true;
        return false;
      },
      20000));
}

TEST_F(Recorder, DisabledCameraGetsNoClip) {
  config->m_Data.m_RecordDisable[1] = 1;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  ASSERT_EQ(r.StartRecord(2), 1);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_FALSE(r.m_Recording[1]);
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(ClipNamesIn(Today(), 1).size(), 1u);
  EXPECT_EQ(ClipNamesIn(Today(), 2).size(), 0u);
}

TEST_F(Recorder, NoCardNoStart) {
  rig.storage->SetPath("");
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(2), 0);
  EXPECT_EQ(observer.started, 0);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_FALSE(FileExists(Today()));
}

TEST_F(Recorder, NotInitialisedNoStart) {
  CRecordModule& r = Make(true);
  EXPECT_EQ(r.StartRecord(0), 0);
  EXPECT_EQ(r.StartRecordByMask(), 0);
  EXPECT_EQ(observer.started, 0);
  r.UnInit();  // nothing to undo
  EXPECT_TRUE(rig.journal.Get().empty());
}

TEST_F(Recorder, DayFolderThatCannotBeMadeRefusesTheStart) {
  fs::remove_all(board / "mnt/SdCard1/video");
  dvrtest::WriteFile(board / "mnt/SdCard1/video", "a file where the folder should be");
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(2), 0);
  EXPECT_EQ(observer.started, 0);
}

TEST_F(Recorder, WriterThatCannotOpenLeavesTheChannelStopped) {
  CRecordModule& r = Make(true);
  rig.FailOpen(0, true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(2), 1);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(r.GetRecordTime(0), -1);
  EXPECT_EQ(rig.journal.Count("startRecvPic 0"), 0);
  rig.FailOpen(0, false);
  EXPECT_EQ(r.StartRecord(0), 1);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_EQ(observer.started, 2);
}

TEST_F(Recorder, WriteFailureStopsTheChannelWithNotification) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  rig.FailAfterFrames(0, 10);
  ASSERT_EQ(r.StartRecord(2), 1);
  ASSERT_TRUE(WaitFor([&] { return observer.stopped == 1; }));
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  EXPECT_FALSE(rig.writers[0][0]->IsOpen());
  EXPECT_EQ(rig.storage->OpenClips().size(), 1u);
  EXPECT_EQ(rig.journal.Count("stopRecvPic 0"), 1);
}

TEST_F(Recorder, LateHandOffNeverWritesAndIsJoinedBeforeTheNextStart) {
  CRecordModule& r = Make();
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> calls{0};
  r.SetRecordThreadStartHook([&](int ch) {
    if (ch == 0 && calls++ == 0) go.wait();
  });
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(0), 1);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_EQ(observer.started, 0);
  EXPECT_TRUE(ClipNamesIn(Today(), 1).empty());  // the empty clip is not left behind
  release.set_value();
  VSleepMs(300);
  EXPECT_EQ(rig.VideoFrames(0), 0);
  EXPECT_EQ(rig.WritesWhileClosed(0), 0);
  // The late thread is joined, then a new one records.
  EXPECT_EQ(r.StartRecord(0), 1);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_EQ(observer.started, 1);
  VSleepMs(500);
  EXPECT_GT(rig.VideoFrames(0), 0);
  r.StopRecord(0);
  EXPECT_EQ(observer.stopped, 1);
}

TEST_F(Recorder, LateHandOffStoppedWhileStillLate) {
  CRecordModule& r = Make();
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  r.SetRecordThreadStartHook([&](int ch) {
    if (ch == 1) go.wait();
  });
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(2), 1);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_FALSE(r.m_Recording[1]);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  r.StopRecord(2);  // joins the late thread as well
  releaser.join();
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(observer.stopped, 1);
  EXPECT_EQ(rig.VideoFrames(1), 0);
}

TEST_F(Recorder, StopAllDeletesClipsOfTwoSecondsOrLess) {
  clock.SetSpeed(2);  // a second of recorded time is half a real second: room to stop on time
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  // Records until the clip reads `seconds` (2: about 2.5 s of video, 3: 3.1 s).
  auto recordUntil = [&](int seconds) {
    ASSERT_TRUE(WaitFor([&] {
      int a = r.GetRecordTime(0), b = r.GetRecordTime(1);
      return (a < 0 || a >= seconds) && (b < 0 || b >= seconds) && (a >= 0 || b >= 0);
    }, 20000));
  };
  ASSERT_EQ(r.StartRecord(2), 1);
  recordUntil(2);
  std::string a = r.LastStartedFile(0), b = r.LastStartedFile(1);
  r.StopAllRecord();
  EXPECT_FALSE(FileExists(plat::Path(a)));
  EXPECT_FALSE(FileExists(plat::Path(b)));
  EXPECT_EQ(r.LastStartedFile(0), "");
  EXPECT_EQ(observer.stopped, 2);

  ASSERT_EQ(r.StartRecord(2), 1);
  recordUntil(3);
  a = r.LastStartedFile(0), b = r.LastStartedFile(1);
  r.StopAllRecord();
  EXPECT_TRUE(FileExists(plat::Path(a)));
  EXPECT_TRUE(FileExists(plat::Path(b)));

  // Camera 1 alone: camera 2's earlier clip stays.
  ASSERT_EQ(r.StartRecord(2), 1);
  recordUntil(3);
  std::string earlier2 = r.LastStartedFile(1);
  r.StopRecord(1);
  r.StopRecord(0);
  ASSERT_EQ(r.StartRecord(0), 1);
  recordUntil(2);
  std::string fresh1 = r.LastStartedFile(0);
  r.StopAllRecord();
  EXPECT_FALSE(FileExists(plat::Path(fresh1)));
  EXPECT_TRUE(FileExists(plat::Path(earlier2)));
  EXPECT_FALSE(r.Armed());
}

struct InitFailCase {
  const char* step;
  int venc, aenc, jpeg;  // failing channel of each step
  std::vector<std::string> undo;
};

TEST_F(Recorder, InitThatFailsUnwindsWhatItStarted) {
  const InitFailCase cases[] = {
      {"startVenc", 1, -1, -1, {"stopVenc 0", "delete 0", "delete 1"}},
      {"startAenc", -1, 0, -1, {"stopVenc 0", "stopVenc 1", "delete 0", "delete 1"}},
      {"startJpegEnc", -1, -1, 1,
       {"stopJpegEnc 0", "stopAenc 0", "stopAenc 1", "stopVenc 0", "stopVenc 1", "delete 0", "delete 1"}},
  };
  for (const InitFailCase& c : cases) {
    SCOPED_TRACE(c.step);
    fakes::Rig local;
    local.faults.failStartVenc = c.venc;
    local.faults.failStartAenc = c.aenc;
    local.faults.failStartJpeg = c.jpeg;
    CRecordModule r(2, local.Seams(), config.get());
    EXPECT_EQ(r.Init(), 0);
    EXPECT_FALSE(r.Initialised());
    std::vector<std::string> calls = local.journal.Get();
    std::vector<std::string> undo;
    for (auto& s : calls)
      if (s.compare(0, 4, "stop") == 0 || s.compare(0, 6, "delete") == 0) undo.push_back(s);
    EXPECT_EQ(undo, c.undo);
    EXPECT_EQ(r.StartRecord(0), 0);
    EXPECT_FALSE(r.TakeSnapshot("", ""));
  }
}

TEST_F(Recorder, UnInitStopsEverythingInOrder) {
  config->m_Data.m_RecordMode = 3;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_TRUE(rig.motion->started);
  ASSERT_EQ(r.StartRecord(2), 1);
  r.UnInit();
  EXPECT_FALSE(r.Initialised());
  EXPECT_FALSE(r.PhotoThreadRunning());
  EXPECT_FALSE(rig.motion->started);
  EXPECT_EQ(observer.stopped, 2);
  std::vector<std::string> undo;
  for (auto& s : rig.journal.Get())
    if (s.compare(0, 4, "stop") == 0 && s.compare(0, 11, "stopRecvPic") != 0) undo.push_back(s);
  EXPECT_EQ(undo, (std::vector<std::string>{"stopJpegEnc 0", "stopJpegEnc 1", "stopAenc 0", "stopAenc 1",
                                           "stopVenc 0", "stopVenc 1"}));
  // A second round works with fresh encoders.
  ASSERT_EQ(r.Init(), 1);
  EXPECT_EQ(r.StartRecord(0), 1);
  EXPECT_TRUE(r.m_Recording[0]);
}

TEST_F(Recorder, ManualModeRotatesClipsAtTheClipLength) {
  clock.SetSpeed(20);
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.StartRecordByMask(), 1);
  VSleepMs(130000);
  // Two closed clips and an open one (a loaded machine may oversleep into a
  // fourth; every closed clip still holds its minute).
  size_t count = ClipNamesIn(Today(), 1).size();
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<std::string> clips = ClipNamesIn(Today(), cam);
    ASSERT_GE(clips.size(), 3u) << cam;
    ASSERT_EQ(clips.size(), count) << cam;
    for (size_t k = 0; k + 1 < clips.size(); ++k) {
      // Closed clips hold "<video> <audio> <ms>".
      int video = 0, audio = 0;
      long long ms = 0;
      ASSERT_EQ(std::sscanf(ReadFile(Today() + "/" + clips[k]).c_str(), "%d %d %lld", &video, &audio, &ms), 3);
      EXPECT_GE(ms, 59500);  // the second camera starts a little after the first
      // Closed after the next clip runs, whose start waits in real time
      // (20 board seconds a real second here): a loaded machine stretches
      // that, but a missed rotation would be a whole clip length more.
      EXPECT_LT(ms, 75000);
      EXPECT_GE(video, 60 * 25 * 9 / 10);  // a loaded machine may leave a few frames queued
    }
  }
  EXPECT_EQ(rig.storage->OpenClips().size(), 2u);
  EXPECT_EQ(observer.started, int(2 * count));
  EXPECT_EQ(observer.stopped, int(2 * (count - 1)));
  r.StopAllRecord();
  EXPECT_EQ(observer.stopped, int(2 * count));
}

TEST_F(Recorder, PowerUpModeStartsOnSetAutoRecordByTheMask) {
  config->m_Data.m_RecordMode = 1;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_TRUE(r.Armed());
  r.SetAutoRecord(30);  // mask still 0xFFFF: nothing starts
  EXPECT_EQ(observer.started, 0);
  r.m_ChannelMask = 2;
  r.SetAutoRecord(30);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  r.m_ChannelMask = 3;
  r.SetAutoRecord(30);
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_EQ(observer.started, 2);
  r.StopAllRecord();  // disarms
  r.SetAutoRecord(30);
  EXPECT_EQ(observer.started, 2);
}

// Power-up mode: once started, the recording comes back by itself after
// every stop that was not the user's, as soon as the card can take a clip;
// the user's stop holds until the next start.
TEST_F(Recorder, PowerUpRecordingResumesAfterStopsThatAreNotTheUsers) {
  config->m_Data.m_RecordMode = 1;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  r.SetAutoRecord(30);
  ASSERT_TRUE(r.m_Recording[0] && r.m_Recording[1]);
  auto both = [&] { return r.m_Recording[0].load() && r.m_Recording[1].load(); };
  struct Case {
    const char* what;
    std::function<void()> stop, back;
  };
  const Case cases[] = {
      {"the card went and came back", [&] { rig.storage->SetPath(""); }, [&] { rig.storage->SetPath("/mnt/SdCard1"); }},
      {"the card filled up and has room again", [&] { rig.storage->SetRoom(false); },
       [&] { rig.storage->SetRoom(true); }},
      {"a switch-over", [] {}, [] {}},
  };
  int started = observer.started;
  for (const Case& c : cases) {
    c.stop();
    r.SuspendAllRecord();
    EXPECT_FALSE(r.m_Recording[0] || r.m_Recording[1]) << c.what;
    EXPECT_TRUE(r.AutoResume()) << c.what;
    c.back();
    // A channel is marked recording just before its start is announced: the
    // count is waited for with the marks, then must be exactly two more.
    EXPECT_TRUE(WaitFor([&] { return both() && observer.started >= started + 2; })) << c.what;
    EXPECT_EQ(observer.started, started + 2) << c.what;
    started = observer.started;
  }

  // A camera whose signal came back is started beside the running one.
  r.m_ChannelMask = 1;
  r.StopRecord(1);
  r.m_ChannelMask = 3;
  EXPECT_TRUE(WaitFor([&] { return r.m_Recording[1].load(); }));

  // STOP: nothing resumes until the next start.
  r.StopAllRecord();
  EXPECT_FALSE(r.AutoResume());
  EXPECT_EQ(r.StartRecordByMask(), 1);
  EXPECT_TRUE(r.AutoResume());
  EXPECT_TRUE(both());
  r.StopAllRecord();
}

// The card is reported full before the cameras are known (a low card at
// start-up, overwriting off): once a card has room the recording starts.
TEST_F(Recorder, PowerUpRecordingStartsWhenACardFullAtStartUpHasRoom) {
  config->m_Data.m_RecordMode = 1;
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  rig.storage->SetRoom(false);
  r.SuspendAllRecord();
  r.m_ChannelMask = 3;
  r.SetAutoRecord(30);  // the cameras have settled
  EXPECT_FALSE(r.m_Recording[0] || r.m_Recording[1]);
  rig.storage->SetRoom(true);
  EXPECT_TRUE(WaitFor([&] { return r.m_Recording[0].load() && r.m_Recording[1].load(); }));
  r.StopAllRecord();
}

// A start that does not take (a recording thread that answers after the
// 100 ms hand-off, as on a loaded machine) is tried again in the power-up
// mode; nothing else in the record flow presses REC for it.
TEST_F(Recorder, PowerUpStartThatDidNotTakeIsTriedAgain) {
  config->m_Data.m_RecordMode = 1;
  CRecordModule& r = Make();
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> calls{0};
  r.SetRecordThreadStartHook([&](int ch) {
    if (ch == 0 && calls++ == 0) go.wait();
  });
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  r.SetAutoRecord(30);
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  release.set_value();
  EXPECT_TRUE(WaitFor([&] { return r.m_Recording[0].load() && observer.started >= 2; }));
  EXPECT_EQ(observer.started, 2);
  r.StopAllRecord();
}

TEST_F(Recorder, ManualModeIgnoresSetAutoRecord) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  r.m_ChannelMask = 3;
  r.SetAutoRecord(30);
  EXPECT_FALSE(r.Armed());
  EXPECT_EQ(observer.started, 0);
}

TEST_F(Recorder, TimedModeFollowsTheWindowEdges) {
  config->m_Data.m_RecordMode = 2;
  for (int& d : config->m_Data.m_WeekDisable) d = 0;
  config->m_Data.m_TimeStart[0] = 8 * 3600;
  config->m_Data.m_TimeEnd[0] = 8 * 3600 + 20;
  clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 07:59:55"), 0});
  CRecordModule& r = Make(true);
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.Init(), 1);
  auto localSec = [] {
    time_t t = time_t(plat::Time().Now().sec);
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  };
  ASSERT_TRUE(WaitFor([&] { return r.m_Recording[0] && r.m_Recording[1]; }));
  EXPECT_GE(localSec(), 8 * 3600);
  ASSERT_TRUE(WaitFor([&] { return !r.m_Recording[0] && !r.m_Recording[1]; }));
  EXPECT_GE(localSec(), 8 * 3600 + 20);
  EXPECT_TRUE(WaitFor([&] { return observer.stopped == 2; }));
  EXPECT_EQ(observer.started, 2);
  VSleepMs(1000);
  EXPECT_EQ(observer.started, 2);  // nothing starts outside the window
  ASSERT_EQ(ClipNamesIn(Today(), 1).size(), 1u);
  EXPECT_EQ(ClipNamesIn(Today(), 1)[0], "20260304_080000_1.mp4");
}

// Inside its window the timed mode rotates clips at the clip length as the
// manual mode does; the window's end closes the last one.
TEST_F(Recorder, TimedModeRotatesClipsInsideTheWindow) {
  clock.SetSpeed(10);
  config->m_Data.m_RecordMode = 2;
  for (int& d : config->m_Data.m_WeekDisable) d = 0;
  config->m_Data.m_TimeStart[0] = 8 * 3600;
  config->m_Data.m_TimeEnd[0] = 8 * 3600 + 150;  // two and a half clips of a minute
  clock.SetNow(plat::WallTime{sim::ParseLocalTime("2026-03-04 07:59:58"), 0});
  CRecordModule& r = Make(true);
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.Init(), 1);
  ASSERT_TRUE(WaitFor([&] { return r.m_Recording[0] && r.m_Recording[1]; }));
  // The second clips start while the window is still open.
  ASSERT_TRUE(WaitFor([&] { return observer.started >= 4; }, 40000));
  EXPECT_TRUE(r.IsInSchedule());
  ASSERT_TRUE(WaitFor([&] { return !r.m_Recording[0] && !r.m_Recording[1] && !r.IsInSchedule(); }, 40000));
  for (int cam = 1; cam <= 2; ++cam) {
    std::vector<std::string> clips = ClipNamesIn(Today(), cam);
    ASSERT_GE(clips.size(), 2u) << cam;
    for (const std::string& c : clips) {
      EXPECT_GE(c, "20260304_080000_") << c;
      EXPECT_LT(c, "20260304_080230_") << c;
    }
    for (size_t k = 0; k + 1 < clips.size(); ++k) {
      int video = 0, audio = 0;
      long long ms = 0;
      ASSERT_EQ(std::sscanf(ReadFile(Today() + "/" + clips[k]).c_str(), "%d %d %lld", &video, &audio, &ms), 3);
      EXPECT_GE(ms, 59500) << clips[k];
      // Closed once the next clip runs, which a loaded machine delays; a
      // missed rotation would hold the whole window.
      EXPECT_LT(ms, 100000) << clips[k];
    }
  }
}

TEST_F(Recorder, MotionModeWaitsThenStartsTheMovingCameraForTheMotionClipLength) {
  config->m_Data.m_RecordMode = 3;
  config->m_Data.m_VideoClipTimeMd = 0;  // 10 s
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  rig.motion->motion[0] = true;
  r.SetAutoRecord(30);
  EXPECT_TRUE(r.Armed());
  int64_t t0 = plat::MonotonicNs();
  ASSERT_TRUE(WaitFor([&] { return r.m_Recording[0].load(); }));
  int64_t startedAfterMs = (plat::MonotonicNs() - t0) / 1000000;
  EXPECT_GE(startedAfterMs, 3000);  // 30 cycles of 100 ms
  EXPECT_LT(startedAfterMs, 8000);  // loose: a loaded machine stretches the cycles
  EXPECT_FALSE(r.m_Recording[1]);
  rig.motion->motion[0] = false;
  ASSERT_TRUE(WaitFor([&] { return !r.m_Recording[0].load(); }));
  EXPECT_TRUE(WaitFor([&] { return observer.stopped == 1; }));
  int video = 0, audio = 0;
  long long lengthMs = 0;
  ASSERT_EQ(std::sscanf(ReadFile(plat::Path(r.LastStartedFile(0))).c_str(), "%d %d %lld", &video, &audio, &lengthMs), 3);
  EXPECT_GE(lengthMs, 10000);
  EXPECT_LT(lengthMs, 11000);
  EXPECT_EQ(observer.started, 1);
  // Disarmed with -1: motion no longer starts anything.
  r.SetAutoRecord(-1);
  rig.motion->motion[1] = true;
  VSleepMs(1000);
  EXPECT_FALSE(r.m_Recording[1]);
  r.SetAutoRecord(0);
  ASSERT_TRUE(WaitFor([&] { return r.m_Recording[1].load(); }));
}

// Each line is written as it is given, with its own CR LF: one line end,
// never a second one after it.
TEST_F(Recorder, ConsoleLinesOfInitStartAndPhotoEndInTheirOwnLineEnd) {
  CRecordModule& r = Make(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(r.Init(), 1);
  time_t t0 = time_t(plat::Time().Now().sec);
  ASSERT_EQ(r.StartRecord(0), 1);
  ASSERT_TRUE(r.TakeSnapshot("", ""));
  r.UnInit();
  const std::string out = testing::internal::GetCapturedStdout();
  auto lineCount = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
      EXPECT_NE(out.substr(at + line.size(), 1), "\n") << line << " ends twice";
      ++n;
    }
    return n;
  };
  EXPECT_EQ(lineCount("[DVR]m_VencPara[ch].stPicSize.u32Width = 1280 m_VencPara[ch].stPicSize.u32Height = 720 "
                      "fps = 25\r\n"),
            2u)
      << out;
  EXPECT_EQ(lineCount("[DVR]szMediafile = /mnt/SdCard1\r\n"), 1u) << out;
  const std::string photo = "[DVR]save = /mnt/SdCard1/photo/20260304/";
  const size_t at = out.find(photo);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string name = out.substr(at + photo.size(), out.find('\r', at) - at - photo.size());
  EXPECT_TRUE(name == CRecordModule::MediaFileName("", t0, 1, "jpg").substr(1) ||
              name == CRecordModule::MediaFileName("", t0 + 1, 1, "jpg").substr(1))
      << name;
  EXPECT_EQ(lineCount(photo + name + "\r\n"), 1u) << out;
}

TEST_F(Recorder, PhotoPerDeliveringCamera) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  time_t t0 = time_t(plat::Time().Now().sec);
  ASSERT_TRUE(r.TakeSnapshot("", ""));
  EXPECT_TRUE(r.PhotoRequested(0));
  EXPECT_TRUE(r.PhotoRequested(1));
  sim::ClearCommandLog();
  rig.jpeg->Deliver(0);
  ASSERT_TRUE(WaitFor([&] { return !r.PhotoRequested(0); }));
  std::string folder = board / "mnt/SdCard1/photo/20260304";
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  std::string expected = CRecordModule::MediaFileName("/mnt/SdCard1/photo/20260304", t0, 1, "jpg");
  std::string expected2 = CRecordModule::MediaFileName("/mnt/SdCard1/photo/20260304", t0 + 1, 1, "jpg");
  std::string got = "/mnt/SdCard1/photo/20260304/" + files[0];
  EXPECT_TRUE(got == expected || got == expected2) << got;
  EXPECT_EQ(ReadFile(folder + "/" + files[0]), rig.jpeg->picture[0]);
  EXPECT_TRUE(WaitFor([] { return !sim::CommandLog().empty(); }));
  EXPECT_EQ(sim::CommandLog(), std::vector<std::string>{"sync"});
  // Camera 2 delivers nothing: its request stays.
  EXPECT_TRUE(r.PhotoRequested(1));
  // Pictures without a request are dropped.
  rig.jpeg->Deliver(0);
  ASSERT_TRUE(WaitFor([&] { return rig.jpeg->taken[0] == 2; }));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Recorder, NoPhotoWithoutThePhotoThread) {
  clock.SetSpeed(20);
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_TRUE(r.PhotoThreadRunning());
  // Two seconds without a picture end the photo thread.
  ASSERT_TRUE(WaitFor([&] { return !r.PhotoThreadRunning(); }));
  EXPECT_FALSE(r.TakeSnapshot("", ""));
  EXPECT_FALSE(r.PhotoRequested(0));
  r.UnInit();
  ASSERT_EQ(r.Init(), 1);  // the next start serves photos again
  rig.jpeg->Deliver(1);
  EXPECT_TRUE(r.TakeSnapshot("", ""));
}

// A photo is taken at its request or not at all: one asked for just before
// the live picture stops (MENU, PLAY) or before the photo thread gives up is
// not written at the next start under the earlier time's name.
TEST_F(Recorder, PhotoNotTakenByALaterStart) {
  CRecordModule& r = Make(true);
  const std::string folder = board / "mnt/SdCard1/photo/20260304";
  auto photos = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator());
  };
  for (bool byTimeout : {false, true}) {
    SCOPED_TRACE(byTimeout ? "the thread gave up" : "stopped before a menu");
    ASSERT_EQ(r.Init(), 1);
    ASSERT_TRUE(r.TakeSnapshot("", ""));
    if (byTimeout) {
      clock.SetSpeed(20);
      ASSERT_TRUE(WaitFor([&] { return !r.PhotoThreadRunning(); }));
      clock.SetSpeed(10);
    }
    r.UnInit();
    EXPECT_FALSE(r.PhotoRequested(0));
    ASSERT_EQ(r.Init(), 1);
    EXPECT_FALSE(r.PhotoRequested(0));
    EXPECT_FALSE(r.PhotoRequested(1));
    const int taken = rig.jpeg->taken[0];
    rig.jpeg->Deliver(0);
    ASSERT_TRUE(WaitFor([&] { return rig.jpeg->taken[0] == taken + 1; }));
    EXPECT_EQ(photos(), 0);
    r.UnInit();
  }
}

TEST_F(Recorder, PhotoRefusesNamesAndNeedsACard) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  EXPECT_FALSE(r.TakeSnapshot("../../etc", ""));
  EXPECT_FALSE(r.TakeSnapshot("", "x.jpg"));
  rig.storage->SetPath("");
  EXPECT_FALSE(r.TakeSnapshot("", ""));
  EXPECT_FALSE(r.PhotoRequested(0));
}

TEST_F(Recorder, TruncatedPhotoIsNotReportedWritten) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  ASSERT_TRUE(r.TakeSnapshot("", ""));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ign = {}, prev;
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &prev);
  struct rlimit small = old;
  small.rlim_cur = 2000;  // the picture is 3000 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  rig.jpeg->Deliver(0);
  bool served = WaitFor([&] { return !r.PhotoRequested(0); });
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &prev, nullptr);
  ASSERT_TRUE(served);
  std::string folder = board / "mnt/SdCard1/photo/20260304";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

TEST_F(Recorder, CardRemovalClosesTheClipsOnThatCard) {
  CRecordModule& r = Make(true);
  ASSERT_EQ(r.Init(), 1);
  ASSERT_EQ(r.StartRecord(2), 1);
  ASSERT_TRUE(bool(rig.storage->handler));
  rig.storage->handler("/mnt/SdCard2");
  EXPECT_TRUE(r.m_Recording[0]);
  EXPECT_EQ(observer.stopped, 0);
  rig.storage->handler("/mnt/SdCard1");
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_FALSE(r.m_Recording[1]);
  EXPECT_EQ(observer.stopped, 2);
  EXPECT_TRUE(rig.storage->OpenClips().empty());
  recorder.reset();
  EXPECT_FALSE(bool(rig.storage->handler));
}

// The card manager is told of every folder or clip the recorder could not
// create or write, with its path: it finds out whether the card is at fault.
TEST_F(Recorder, FoldersAndClipsThatCannotBeWrittenAreReportedToTheCardManager) {
  CRecordModule& r = Make(true);
  rig.jpeg->Stream();  // the photo thread runs on
  ASSERT_EQ(r.Init(), 1);
  ASSERT_TRUE(dvrtest::WriteFile(Today(), "a file where the day folder should be"));
  EXPECT_EQ(r.StartRecord(2), 0);
  EXPECT_EQ(rig.storage->Failed(), std::vector<std::string>{"/mnt/SdCard1/video/20260304"});
  ASSERT_TRUE(dvrtest::WriteFile(board / "mnt/SdCard1/photo/20260304", "nor here the photos'"));
  EXPECT_FALSE(r.TakeSnapshot("", ""));
  EXPECT_EQ(rig.storage->Failed().back(), "/mnt/SdCard1/photo/20260304");
  fs::remove(Today());

  rig.FailOpen(0, true);
  EXPECT_EQ(r.StartRecord(2), 1);
  ASSERT_EQ(rig.storage->Failed().size(), 3u);
  EXPECT_EQ(rig.storage->Failed().back(), r.LastStartedFile(0));
  rig.FailOpen(0, false);

  // A write that fails: reported once the channel is stopped for it.
  rig.FailAfterFrames(1, 10);
  const std::string clip = r.LastStartedFile(1);
  ASSERT_TRUE(WaitFor([&] { return rig.storage->Failed().size() == 4; }));
  EXPECT_EQ(rig.storage->Failed().back(), clip);
  EXPECT_FALSE(r.m_Recording[1]);
}

// A card short of space that holds no closed clip: the card manager has the
// open clips on it closed and new ones started, both cameras together as at
// the clip length (in motion mode only those that record).
TEST_F(Recorder, CardManagerRotatesTheOpenClipsOnACardShortOfSpace) {
  CRecordModule& r = Make(true);
  ASSERT_TRUE(bool(rig.storage->rotateHandler));
  ASSERT_EQ(r.Init(), 1);
  EXPECT_FALSE(rig.storage->rotateHandler("/mnt/SdCard1"));  // nothing open
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.StartRecordByMask(), 1);
  VSleepMs(1500);
  const std::string first[2] = {r.LastStartedFile(0), r.LastStartedFile(1)};
  EXPECT_FALSE(rig.storage->rotateHandler("/mnt/SdCard2"));
  EXPECT_EQ(observer.stopped, 0);
  EXPECT_TRUE(rig.storage->rotateHandler("/mnt/SdCard1"));
  EXPECT_EQ(observer.stopped, 2);
  EXPECT_EQ(observer.started, 4);
  std::vector<std::string> open = rig.storage->OpenClips();
  std::sort(open.begin(), open.end());
  ASSERT_EQ(open.size(), 2u);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_TRUE(r.m_Recording[ch]);
    EXPECT_NE(r.LastStartedFile(ch), first[ch]);
    EXPECT_EQ(std::count(open.begin(), open.end(), r.LastStartedFile(ch)), 1) << ch;
    // The finished clip is closed and holds its second and a half.
    int video = 0, audio = 0;
    long long ms = 0;
    ASSERT_EQ(std::sscanf(ReadFile(plat::Path(first[ch])).c_str(), "%d %d %lld", &video, &audio, &ms), 3) << ch;
    EXPECT_GE(ms, 1400);
  }
  r.UnInit();

  config->m_Data.m_RecordMode = 3;
  ASSERT_EQ(r.Init(), 1);
  ASSERT_EQ(r.StartRecord(1), 1);
  const std::string before = r.LastStartedFile(1);
  VSleepMs(1500);
  EXPECT_TRUE(rig.storage->rotateHandler("/mnt/SdCard1"));
  EXPECT_FALSE(r.m_Recording[0]);
  EXPECT_TRUE(r.m_Recording[1]);
  EXPECT_NE(r.LastStartedFile(1), before);
  EXPECT_EQ(rig.storage->OpenClips(), std::vector<std::string>{r.LastStartedFile(1)});
  recorder.reset();
  EXPECT_FALSE(bool(rig.storage->rotateHandler));
}

// The GUI thread, the watcher and the live view's timer against the
// record-mode thread's rotation: every start is matched by one stop.
TEST_F(Recorder, ConcurrentStartsAndStopsStayBalanced) {
  config->m_Data.m_RecordMode = 1;
  clock.SetSpeed(5);
  CRecordModule& r = Make(true);
  r.m_ChannelMask = 3;
  ASSERT_EQ(r.Init(), 1);
  std::atomic<bool> stop{false};
  std::thread gui([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 3 == 0) r.StartRecordByMask();
      else if (i % 3 == 1) r.StopRecord(i % 2);
      else r.StopAllRecord();
      r.TakeSnapshot("", "");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread watcher([&] {
    while (!stop) {
      r.SetAutoRecord(30);
      r.m_ChannelMask = 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::thread timer([&] {
    while (!stop) {
      (void)r.GetRecordTime(2);
      (void)r.m_Recording[0].load();
      rig.jpeg->Deliver(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  stop = true;
  gui.join();
  watcher.join();
  timer.join();
  r.UnInit();
  EXPECT_GT(observer.started, 0);
  EXPECT_EQ(observer.started, observer.stopped);
  EXPECT_TRUE(rig.storage->OpenClips().empty());
  EXPECT_EQ(rig.WritesWhileClosed(0) + rig.WritesWhileClosed(1), 0);
}

}  // namespace
