/*
 * Runs the VIChanel watcher thread on a clock that the tests step by hand, and checks which events
 * it reports, in which pass, and how it leaves the simulated input channels. Start() fixes time
 * zero, attaches a recorder and starts the thread. RunPasses() then moves the clock so that whole
 * passes happen. Camera changes made through sim:: between two RunPasses() calls are seen by the
 * passes of the later one, and their results are read from m_rec, m_formats and simkit. The
 * watcher has to be stopped while the clock still moves, which Stop() takes care of.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/SystemConfig.h"
#include "mpp/mpp_viChn.h"
#include "platform/mpi/mpi_vi.h"
#include "platform/sim/kit/sys_sim.h"
#include "tests/mpp/mpp_test_util.h"

namespace {

using mpptest::Event;

constexpr int64_t kMs = 1000000;
// Length of one watcher pass in milliseconds. RunPasses() turns pass counts into time with it, so
// a watcher that slept longer or shorter would shift the pass numbers expected below.
constexpr int kPassMs = 1020;

class Watcher : public mpptest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    // The configuration is one object for the whole process and some tests write to it, so its
    // bytes are kept here and put back in TearDown().
    m_saved = CSystemConfig::GetInstance()->Copy();
  }
  void TearDown() override {
    // Null when the test has already stopped the watcher or never called Start(). Otherwise the
    // thread is ended first, so that none is running while the configuration is overwritten.
    if (m_vi) Stop();
    std::memcpy(&CSystemConfig::GetInstance()->m_Data, &m_saved, sizeof m_saved);
    KitFixture::TearDown();
  }

  void Start() {
    // The recorder and RunPasses() share this origin, which is why an event's pass number can be
    // compared with the passes run.
    m_t0 = plat::MonotonicNs();
    m_rec = std::make_unique<mpptest::Recorder>(m_t0);
    m_vi = std::make_unique<VIChanel>(m_formats);
    // The descriptor and the recorder are set before InitViChn(): without a receiver no watcher is
    // started, and a recorder attached later could miss events of the first pass.
    m_vi->SetReceiverFd(m_fd);
    m_vi->Attach(m_rec.get());
    m_vi->InitViChn(2);
    // Stepping the clock makes sense only once the watcher sleeps on it. A failure here leaves
    // only Start(), not the test that called it.
    ASSERT_TRUE(m_clock.WaitSleepAfter(0));
  }
  // Runs the watcher until `passes` whole passes are behind it.
  void RunPasses(int passes) {
    while (plat::MonotonicNs() - m_t0 < int64_t(passes) * kPassMs * kMs) ASSERT_TRUE(m_clock.Step());
  }
  void Stop() {
    // The watcher may be asleep on the stepped clock, so the clock has to go on while
    // DeinitViChn() ends it. The recorder is detached only afterwards and hears everything up to
    // the end.
    WhileClockRuns([&] { m_vi->DeinitViChn(); });
    m_vi->Detach(m_rec.get());
    m_vi.reset();
  }
  std::vector<Event> Of(int code) {
    std::vector<Event> out;
    for (const Event& e : m_rec->Events())
      if (e.code == code) out.push_back(e);
    return out;
  }
  // Reduces events to their pass numbers, so that one comparison with a vector checks both how
  // often and when something was reported.
  static std::vector<int> Passes(const std::vector<Event>& ev) {
    std::vector<int> out;
    for (const Event& e : ev) out.push_back(e.pass);
    return out;
  }

  // Handed to VIChanel, whose thread stores the detected mode byte of each camera here while the
  // test reads it, hence the atomics. The value stays -1 until a camera has been seen.
  std::atomic<int> m_formats[2] = {{-1}, {-1}};
  std::unique_ptr<VIChanel> m_vi;
  std::unique_ptr<mpptest::Recorder> m_rec;
  // RunPasses() counts from here and not from the previous call: RunPasses(8) followed by
  // RunPasses(13) runs five more passes, 5 * 1020 = 5100 ms.
  int64_t m_t0 = 0;
  SystemConfigData m_saved;
};

TEST_F(Watcher, TwoCamerasAt1080p25SettleAndReportInOrder) {
  sim::SetCameraMode(0, 0x03);
  sim::SetCameraMode(1, 0x03);
  Start();
  RunPasses(10);
  std::vector<Event> ev = m_rec->Events();
  ASSERT_EQ(ev.size(), 5u) << m_rec->Text();
  // The format is reported in the first pass, while presence is held back until pass 7. The event
  // order is therefore both formats, both cameras, then ready.
  EXPECT_EQ(ev[0].code, MSG_VIDEO_FORMAT_CHANGED);
  EXPECT_EQ(ev[0].pass, 1);
  EXPECT_EQ(ev[1].code, MSG_VIDEO_FORMAT_CHANGED);
  EXPECT_EQ(ev[1].pass, 1);
  EXPECT_EQ(ev[2].code, MSG_VIDEO_OK_CH1);
  EXPECT_EQ(ev[2].pass, 7);
  EXPECT_EQ(ev[3].code, MSG_VIDEO_OK_CH2);
  EXPECT_EQ(ev[3].pass, 7);
  EXPECT_EQ(ev[4].code, MSG_VIDEO_READY);
  EXPECT_EQ(ev[4].pass, 8);  // at the end of pass 7, before pass 8 asks

  EXPECT_EQ(m_formats[0].load(), 0x03);
  EXPECT_EQ(m_formats[1].load(), 0x03);
  for (int c = 0; c < 2; ++c) {
    VIChanel::OutAttr a = m_vi->GetOutAttr(c);
    EXPECT_EQ(a.width, 1920);
    EXPECT_EQ(a.height, 1080);
    EXPECT_EQ(a.frameRate, 25);
    simkit::ViChnInfo k = simkit::ViChn(c);
    EXPECT_TRUE(k.enabled);
    EXPECT_TRUE(k.producing);
    EXPECT_EQ(k.attr.stDestSize.u32Width, 1920u);
    EXPECT_EQ(k.attr.s32DstFrameRate, 25);
    EXPECT_EQ(k.vbCount, 2u);
  }
  // Both input devices up; channels 2 and 3 moved to device 1.
  EXPECT_TRUE(simkit::ViDevEnabled(0));
  EXPECT_TRUE(simkit::ViDevEnabled(1));
  EXPECT_EQ(simkit::ViChn(2).bind.ViDev, 1);
  EXPECT_EQ(simkit::ViChn(3).bind.ViWay, 1);
  // One reconfiguration per camera, not one per pass.
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VI_SetChnAttr"), 2);

  Stop();
  EXPECT_FALSE(simkit::ViDevEnabled(0));
  EXPECT_FALSE(simkit::ViChn(0).producing);
}

TEST_F(Watcher, CameraAbsentFromTheStartIsReportedLostOnce) {
  sim::SetCameraSignal(1, false);
  Start();
  // Twice the seven passes that the loss report takes, so a repeated report would show up.
  RunPasses(14);
  EXPECT_EQ(Passes(Of(MSG_VIDEO_LOSS_CH2)), std::vector<int>{7}) << m_rec->Text();
  EXPECT_EQ(Passes(Of(MSG_VIDEO_OK_CH1)), std::vector<int>{7});
  EXPECT_TRUE(Of(MSG_VIDEO_OK_CH2).empty());
  EXPECT_EQ(Of(MSG_VIDEO_FORMAT_CHANGED).size(), 1u);
  // One camera missing does not hold back the ready event; it comes in the same pass as with two
  // cameras.
  EXPECT_EQ(Passes(Of(MSG_VIDEO_READY)), std::vector<int>{8});
  EXPECT_EQ(m_formats[1].load(), -1);  // never seen
  EXPECT_FALSE(simkit::ViChn(1).attrSet);
}

TEST_F(Watcher, UnplugIsReportedTwiceAndReplugOnceWithFormatChangeOnlyWhenItChanged) {
  Start();
  RunPasses(8);
  m_rec->Clear();
  sim::SetCameraSignal(0, false);
  RunPasses(13);
  std::vector<int> lost = Passes(Of(MSG_VIDEO_LOSS_CH1));
  ASSERT_EQ(lost.size(), 2u) << m_rec->Text();
  // The loss is repeated in the very next pass and then no more. The total of two events also
  // rules out a format change on unplugging.
  EXPECT_EQ(lost[1], lost[0] + 1);
  EXPECT_EQ(m_rec->Events().size(), 2u) << m_rec->Text();

  // Back with the same format: present again, nothing to reconfigure.
  m_rec->Clear();
  sim::SetCameraSignal(0, true);
  RunPasses(16);
  EXPECT_EQ(Of(MSG_VIDEO_OK_CH1).size(), 1u) << m_rec->Text();
  EXPECT_TRUE(Of(MSG_VIDEO_FORMAT_CHANGED).empty());

  // Out and back with another format: present once and one format change.
  sim::SetCameraSignal(0, false);
  RunPasses(19);
  // Drops the reports of this second unplugging, so that only the return of the camera is counted
  // below.
  m_rec->Clear();
  // The mode is changed while the signal is still off, so the first pass that sees the camera
  // again already finds the new format.
  sim::SetCameraMode(0, 0x03);
  sim::SetCameraSignal(0, true);
  RunPasses(22);
  EXPECT_EQ(Of(MSG_VIDEO_OK_CH1).size(), 1u) << m_rec->Text();
  EXPECT_EQ(Of(MSG_VIDEO_FORMAT_CHANGED).size(), 1u);
  EXPECT_EQ(m_vi->GetOutAttr(0).width, 1920);
  EXPECT_EQ(m_formats[0].load(), 0x03);
}

// One camera mode and what it must lead to: cap, dst and src are the capture, destination and
// source sizes of the channel, out is what GetOutAttr() tells. These may differ: mode 0x43 is
// stored 960 wide but announced as 1920. Where capX is not 0, capture starts after the surplus
// columns, as in 2048 - 1920 = 128.
struct ClassCase {
  int mode;
  unsigned capX, capW, capH, dstW, dstH, srcW, srcH;
  int outW, outH, rate;
  unsigned scan, skip;
};

// The cases run one after another on the same channel, so their order matters: each row must
// differ in mode from the one before to cause its single format change.
TEST_F(Watcher, EachFormatSetsTheChannelUpAsItsSizeClassSays) {
  const ClassCase cases[] = {
      {0x43, 0, 960, 1080, 960, 1080, 1920, 1080, 1920, 1080, 25, 1, 0},   // 1080p25, half width
      {0x09, 0, 3840, 480, 960, 480, 1920, 480, 960, 480, 30, 0, 1},       // NTSC
      {0x08, 0, 3840, 576, 960, 576, 1920, 576, 960, 576, 25, 0, 1},       // PAL
      {0x03, 0, 1920, 1080, 1920, 1080, 1920, 1080, 1920, 1080, 25, 1, 0}, // HD after SD: no field skipping
      {0x0C, 0, 2560, 720, 1280, 720, 1280, 720, 1280, 720, 30, 1, 0},     // 720p30 V2, doubled width
      {0x20, 128, 1920, 2536, 1920, 2536, 2048, 2536, 1920, 1080, 18, 1, 0},
      {0x6E, 16, 1280, 1944, 1280, 1944, 1296, 1944, 1920, 1440, 20, 1, 0},
  };
  CSystemConfig::GetInstance()->m_Data.m_Mirror[0] = 1;
  CSystemConfig::GetInstance()->m_Data.m_Flip[0] = 1;
  Start();
  // Lets the start-up format be handled first, so that its event is not counted for the first
  // case.
  RunPasses(1);
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.mode);
    m_rec->Clear();
    sim::SetCameraMode(0, uint8_t(c.mode));
    // Rounds the elapsed time down to whole passes and adds one. At 2050 ms this gives 2 + 1 = 3,
    // so the clock runs on to 3060 ms.
    RunPasses(int((plat::MonotonicNs() - m_t0) / (kPassMs * kMs)) + 1);
    EXPECT_EQ(Of(MSG_VIDEO_FORMAT_CHANGED).size(), 1u) << m_rec->Text();
    simkit::ViChnInfo k = simkit::ViChn(0);
    EXPECT_EQ(unsigned(k.attr.stCapRect.s32X), c.capX);
    EXPECT_EQ(k.attr.stCapRect.u32Width, c.capW);
    EXPECT_EQ(k.attr.stCapRect.u32Height, c.capH);
    EXPECT_EQ(k.attr.stDestSize.u32Width, c.dstW);
    EXPECT_EQ(k.attr.stDestSize.u32Height, c.dstH);
    EXPECT_EQ(k.attr.stSrcSize.u32Width, c.srcW);
    EXPECT_EQ(k.attr.stSrcSize.u32Height, c.srcH);
    EXPECT_EQ(k.attr.s32SrcFrameRate, c.rate);
    EXPECT_EQ(k.attr.s32DstFrameRate, c.rate);
    EXPECT_EQ(k.attr.enScanMode, c.scan);
    EXPECT_EQ(k.attr.enPixFormat, 22u);
    EXPECT_EQ(k.attr.bMirror, c.skip ? 0u : 1u);  // never mirrored on SD inputs
    EXPECT_EQ(k.attr.bFlip, 1u);
    EXPECT_EQ(k.skipMode, c.skip);
    EXPECT_TRUE(k.enabled);
    VIChanel::OutAttr a = m_vi->GetOutAttr(0);
    EXPECT_EQ(a.width, c.outW);
    EXPECT_EQ(a.height, c.outH);
    EXPECT_EQ(a.frameRate, c.rate);
    // The channel takes the camera's picture.
    ASSERT_EQ(simkit::ViProduce(), 2);
    EXPECT_TRUE(simkit::ViChn(0).matchesCamera);
  }
}

TEST_F(Watcher, UnsupportedFormatIsLoggedEveryPassAndChangesNothing) {
  sim::SetCameraMode(1, 0x01);  // 720p50
  // Capturing begins before the thread exists and ends after Stop(), so the first pass is included
  // and no watcher output falls outside.
  testing::internal::CaptureStdout();
  Start();
  RunPasses(4);
  Stop();
  std::string out = testing::internal::GetCapturedStdout();
  size_t n = 0;
  // The first search also checks the standard and mode numbers. Later ones look for the shorter
  // text, starting one character on so that the same line is not found again.
  for (size_t at = out.find("mpp_ViThreadFun: unsupport format: std = 0x0, mode = 0x1"); at != std::string::npos;
       at = out.find("mpp_ViThreadFun: unsupport format", at + 1))
    ++n;
  EXPECT_GE(n, 4u) << out;  // every pass (the stop may let one more begin)
  EXPECT_LE(n, 5u) << out;
  EXPECT_NE(out.find("Detect CHN[1] = TP2802_720P50:F(0x1), mod = STD_TVI(0x0)"), std::string::npos) << out;
  EXPECT_FALSE(simkit::ViChn(1).attrSet);
  EXPECT_EQ(m_formats[1].load(), 0x01);  // the detected byte is still shown to the live view
}

TEST_F(Watcher, FailedReceiverRequestIsLoggedAndWatchingGoesOn) {
  Start();
  RunPasses(8);
  m_rec->Clear();
  sim::FailReceiverRequest(sim::kReceiverGetVideoLoss, 3);
  sim::FailReceiverRequest(sim::kReceiverGetMode, 1);
  testing::internal::CaptureStdout();
  // Two more passes, in which the injected failures are met.
  RunPasses(10);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("mpp_ViThreadFun: ioctl TP2802_GET_VIDEO_LOSS failed!"), std::string::npos) << out;
  EXPECT_EQ(out.find("exit the mpp_ViThreadFun"), std::string::npos);
  EXPECT_TRUE(m_vi->WatcherRunning());
  EXPECT_TRUE(m_rec->Events().empty()) << m_rec->Text();  // a failed request is no news

  // Signal loss is still reported afterwards.
  sim::SetCameraSignal(1, false);
  RunPasses(13);
  EXPECT_EQ(Of(MSG_VIDEO_LOSS_CH2).size(), 2u) << m_rec->Text();
}

TEST_F(Watcher, WithoutReceiverNoWatcherRunsButDevicesAreUp) {
  m_rec = std::make_unique<mpptest::Recorder>(plat::MonotonicNs());
  // A local object is used and m_vi stays null, so TearDown() has no watcher to stop.
  VIChanel vi;
  vi.SetReceiverFd(-1);
  vi.Attach(m_rec.get());
  testing::internal::CaptureStdout();
  EXPECT_EQ(vi.InitViChn(2), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("open AD device [/dev/tp2830] failed, ret:-1"), std::string::npos) << out;
  EXPECT_NE(out.find("[VI]: vb source = CommonVB"), std::string::npos) << out;
  EXPECT_EQ(vi.ReceiverOutputMode(), 2);
  EXPECT_TRUE(simkit::ViDevEnabled(0));
  // Ten seconds would be several passes; with no sleeper and no event afterwards, no thread can be
  // watching.
  m_clock.AdvanceMs(10000);
  EXPECT_EQ(m_clock.Sleepers(), 0);
  EXPECT_TRUE(m_rec->Events().empty());
  EXPECT_EQ(vi.DeinitViChn(), 0);
  EXPECT_FALSE(simkit::ViDevEnabled(1));
}

TEST_F(Watcher, OwnPoolsPerChannelAreReplacedNotPiledUp) {
  // Written before Start(), because the buffer source has to be in place when the channels are
  // initialised.
  dvrtest::WriteFile(m_board / "sys/module/viu/parameters/vi_vb_source", "2\n");
  Start();
  RunPasses(1);
  EXPECT_EQ(m_vi->VbSource(), 2);
  auto userPools = [] {
    std::vector<simkit::PoolInfo> out;
    // Keeps only pools whose name begins with this prefix, as the kit may hold others.
    for (const auto& p : simkit::Pools())
      if (p.name.rfind("viM_", 0) == 0) out.push_back(p);
    return out;
  };
  std::vector<simkit::PoolInfo> pools = userPools();
  ASSERT_EQ(pools.size(), 4u);  // two per camera
  EXPECT_EQ(simkit::ViChn(0).pools.size(), 2u);
  bool named = std::any_of(pools.begin(), pools.end(), [](const simkit::PoolInfo& p) {
    return p.name == "viM_0[3]" && p.blockCount == 3 && p.blockSize == 1280u * 768 * 2;
  });
  EXPECT_TRUE(named);
  // Switches camera 0 to 0x03, 0x05 and 0x03 again. If old pools were kept, each reconfiguration
  // would add two to the four counted above.
  for (int i = 0; i < 3; ++i) {
    sim::SetCameraMode(0, i % 2 ? 0x05 : 0x03);
    RunPasses(2 + i);
  }
  EXPECT_EQ(userPools().size(), 4u);
  EXPECT_EQ(simkit::ViChn(0).pools.size(), 2u);
}

TEST(WatcherNames, ModeAndStandardNames) {
  EXPECT_STREQ(VIChanel::ModeName(0x6F), "TP2802_8M15");
  EXPECT_STREQ(VIChanel::ModeName(0x07), "INVALID_FORMAT");
  EXPECT_STREQ(VIChanel::ModeName(0x2B), "TP2802_QXGA25");
  EXPECT_STREQ(VIChanel::ModeName(0x3F), "UNKNOWN");
  EXPECT_STREQ(VIChanel::StdName(4), "STD_HDC_DEFAULT");
  EXPECT_STREQ(VIChanel::StdName(9), "UNKNOWN");
  // Start values that no valid mode gives, so a lookup that returned true without filling them in
  // would be noticed.
  int cls = -1, rate = -1;
  EXPECT_TRUE(VIChanel::LookupMode(0x70, &cls, &rate));
  EXPECT_EQ(cls, 10);
  EXPECT_EQ(rate, 12);
  EXPECT_FALSE(VIChanel::LookupMode(0x00, &cls, &rate));
}

}  // namespace
