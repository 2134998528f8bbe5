// AudioModule against the simulated kit: the attribute words the devices
// get, failures and the codec register write.
#include <cstdio>

#include "mpp/mpp_audio.h"
#include "platform/mpi/mpi_ai.h"
#include "platform/mpi/mpi_ao.h"
#include "platform/sim/kit/audio_sim.h"
#include "tests/mpp_av/av_fixture.h"

namespace {

using Audio = KitUp;

// Compares the whole argument lists in call order, so the device started first comes first in each
// list. In the channel parameters of both outputs the middle number repeats the last attribute
// word (2560 and 15360), while the input has 10240 for the device and 1280 per channel.
TEST_F(Audio, StartUpGivesTheDevicesTheirAttributeWords) {
  AudioModule audio;
  ASSERT_EQ(audio.InitAodev(1, 16000), 0);
  ASSERT_EQ(audio.InitHdmiAodev(3, 48000), 0);
  ASSERT_EQ(audio.InitAidev(0, 16000), 0);
  EXPECT_EQ(ArgsOf("FY_MPI_AO_SetPubAttr"),
            (std::vector<std::string>{"1, 17, {16000,2,16,1,0,2,0,2,2560}", "3, 17, {48000,2,32,0,1,2,0,2,15360}"}));
  EXPECT_EQ(ArgsOf("FY_MPI_AO_SetChnParam"),
            (std::vector<std::string>{"1, 0, {5,2560,0}", "3, 0, {5,15360,0}", "3, 1, {5,15360,0}"}));
  // Only the HDMI device appears here: it runs at 48000 and is told to resample from 16000 on both
  // channels. The analog output already runs at 16000.
  EXPECT_EQ(ArgsOf("FY_MPI_AO_EnableReSmp"), (std::vector<std::string>{"3, 0, 16000, 16", "3, 1, 16000, 16"}));
  EXPECT_EQ(ArgsOf("FY_MPI_AI_SetPubAttr"), (std::vector<std::string>{"0, 17, {16000,8,16,1,0,1,1,0,10240}"}));
  EXPECT_EQ(ArgsOf("FY_MPI_AI_SetChnParam"), (std::vector<std::string>{"0, 0, {7,1280,0}", "0, 1, {7,1280,0}"}));
  EXPECT_EQ(simkit::HdmiAudioSetting(), 1);
  simkit::AudioDevInfo ao1 = simkit::AoDevInfo(1), hdmi = simkit::AoDevInfo(3), ai = simkit::AiDevInfo(0);
  EXPECT_TRUE(ao1.enabled && ao1.chnEnabled[0]);
  EXPECT_FALSE(ao1.chnEnabled[1]);  // only channel 0 of the analog output
  EXPECT_TRUE(hdmi.enabled && hdmi.chnEnabled[0] && hdmi.chnEnabled[1]);
  EXPECT_EQ(hdmi.resampleFrom[0], 16000u);
  EXPECT_TRUE(ai.enabled && ai.chnEnabled[0] && ai.chnEnabled[1]);
  // A recording's 16 kHz sound plays on the HDMI output.
  std::vector<int16_t> pcm(640);
  AUDIO_FRAME_S f{pcm.data(), 640, 16000, 1, 0, 0};
  EXPECT_EQ(FY_MPI_AO_SendFrame(3, 0, &f, 0), 0);
  EXPECT_EQ(FY_MPI_AO_SendFrame(1, 0, &f, 0), 0);
}

// Channel 0 is already on when channel 1 fails, so InitAidev() has to take it back. The device
// itself is enabled only after its channels, which is why no enable call is expected.
TEST_F(Audio, InputChannelOneFailingDisablesBothAndFails) {
  AudioModule audio;
  simkit::FailNext("FY_MPI_AI_EnableChn", FY_ERR_AI_NOT_PERM, 1, 1);  // channel 0 works, 1 fails
  EXPECT_EQ(audio.InitAidev(0, 16000), -1);
  simkit::AudioDevInfo ai = simkit::AiDevInfo(0);
  EXPECT_FALSE(ai.chnEnabled[0]);
  EXPECT_FALSE(ai.chnEnabled[1]);
  EXPECT_FALSE(ai.enabled);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_AI_Enable"), 0);
}

TEST_F(Audio, OutputFailuresGiveMinusOneAndLeaveNoChannelOn) {
  struct Case {
    const char* fail;
    bool hdmi;
  };
  const Case cases[] = {{"FY_MPI_AO_SetPubAttr", false}, {"FY_MPI_AO_SetChnParam", false},
                        {"FY_MPI_AO_EnableChn", false},  {"FY_MPI_AO_Enable", false},
                        {"FY_MPI_AO_SetPubAttr", true},  {"FY_MPI_AO_EnableChn", true},
                        {"FY_MPI_AO_Enable", true}};
  for (const Case& c : cases) {
    // Clears what the previous case left behind, so the channel check below speaks of this case
    // alone.
    simkit::Reset();
    AudioModule audio;
    simkit::FailNext(c.fail, FY_ERR_AO_NOT_PERM);
    int dev = c.hdmi ? 3 : 1;
    EXPECT_EQ(c.hdmi ? audio.InitHdmiAodev(dev, 48000) : audio.InitAodev(dev, 16000), -1) << c.fail;
    simkit::AudioDevInfo d = simkit::AoDevInfo(dev);
    EXPECT_FALSE(d.chnEnabled[0] || d.chnEnabled[1]) << c.fail << (c.hdmi ? " hdmi" : " analog");
  }
}

// The module's mere lifetime triggers the write, so each block creates one and lets it go at once.
// The log is emptied in between, and the file is removed from the test board's directory tree, not
// from the machine's own /proc.
TEST_F(Audio, CodecRegisterIsWrittenOnlyWhenItsFileExists) {
  { AudioModule audio; }
  EXPECT_EQ(sim::CommandLog(), (std::vector<std::string>{"echo p=9,r=0x18,v=0x30 >/proc/umap/ad"}));
  sim::ClearCommandLog();
  std::remove((m_board / "proc/umap/ad").c_str());
  { AudioModule audio; }
  EXPECT_TRUE(sim::CommandLog().empty());
}

// Each row holds payload type, input length and expected result. From 1280, type 19 gives half
// (640), 22 a quarter (320) and 21 an eighth (160), while 24 keeps the length. Type 23 gives 0,
// and startAenc() refuses that payload as well.
TEST(AudioFrameLen, ByPayload) {
  const int cases[][3] = {{19, 1280, 640}, {20, 1280, 640}, {21, 1280, 160}, {22, 1280, 320},
                          {49, 1280, 320}, {24, 1280, 1280}, {37, 1280, 170}, {23, 1280, 0}};
  for (const auto& c : cases) EXPECT_EQ(AudioModule::frameLen(c[0], c[1]), c[2]) << c[0];
}

}  // namespace
