// The teardown that the running system never performs, called directly:
// audio devices, video output, 2D engine and media system released, in the
// order the application module would undo its start-up.
#include "mpp/mpp_Manager.h"
#include "mpp/mpp_audio.h"
#include "mpp/mpp_tde.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/sys_sim.h"
#include "platform/sim/kit/tde_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/mpp/mpp_fixture.h"

namespace {

using Teardown = MppTest;

TEST_F(Teardown, ReleasesAudioVideoOutputEngineAndMediaSystemAndMayRunTwice) {
  size_t regionsBefore = simkit::MappedRegions();
  MppModuleManager m(m_config.get());
  AudioModule audio;
  TdeManager tde;
  testing::internal::CaptureStdout();
  ASSERT_EQ(m.InitSystem(), 0);
  ASSERT_EQ(m.InitVo(), 0);
  ASSERT_EQ(m.InitFb(1), 0);
  ASSERT_EQ(audio.InitAodev(1, 16000), 0);
  ASSERT_EQ(audio.InitHdmiAodev(3, 48000), 0);
  ASSERT_EQ(audio.InitAidev(0, 16000), 0);
  ASSERT_EQ(tde.Init(), 0);
  Output();
  ASSERT_TRUE(simkit::VoDevice(0).enabled && simkit::VoDevice(1).enabled);
  ASSERT_TRUE(simkit::AoDevInfo(1).enabled && simkit::AoDevInfo(3).enabled);
  ASSERT_TRUE(simkit::AiDevInfo(0).chnEnabled[0]);
  ASSERT_EQ(simkit::TdeOpenCount(), 1);
  ASSERT_GE(m.FramebufferFd(), 0);

  // Each step leaves its unit released, the first time and again.
  for (int round = 0; round < 2; ++round) {
    audio.unInitAodev(1);
    audio.unInitAodev(3);
    audio.unInitAidev(0);
    for (int dev : {1, 3}) {
      EXPECT_FALSE(simkit::AoDevInfo(dev).enabled) << dev;
      for (int c = 0; c < 2; ++c) EXPECT_FALSE(simkit::AoDevInfo(dev).chnEnabled[c]) << dev;
    }
    for (int c = 0; c < 2; ++c) EXPECT_FALSE(simkit::AiDevInfo(0).chnEnabled[c]) << c;
    m.DeInitVo();
    for (int dev : {0, 1}) EXPECT_FALSE(simkit::VoDevice(dev).enabled) << dev;
    for (int layer : {0, 1, 2}) EXPECT_FALSE(simkit::VoLayer(layer).enabled) << layer;
    EXPECT_FALSE(simkit::VoWbc().enabled);
    EXPECT_EQ(m.GetVoModule(), nullptr);
    tde.Deinit();
    EXPECT_EQ(simkit::TdeOpenCount(), 0);
    EXPECT_FALSE(tde.IsOpen());
    EXPECT_EQ(simkit::SysReady(), round == 0);  // up until the media system goes
    m.DeInitSystem();
    EXPECT_EQ(m.FramebufferFd(), -1);
    EXPECT_EQ(m.ReceiverFd(), -1);
    EXPECT_FALSE(simkit::SysReady());
    EXPECT_FALSE(simkit::VbReady());
    // Buffers, pools and the engine's buffer are freed; the framebuffer's
    // memory belongs to its device and stays.
    EXPECT_EQ(simkit::MappedRegions(), regionsBefore + 1);
  }
}

}  // namespace
