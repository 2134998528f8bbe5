#pragma once
// The simulated board in this process as the recorder meets it: the media
// kit booted with live cameras, a 400 MB card in reader 1 under the card
// manager, the media system and the video output up, the audio input open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mpp/mpp_Manager.h"
#include "mpp/mpp_audio.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/cards_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/kit/audio_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/kit_board.h"
#include "platform/sim/kit/vi_sim.h"
#include "utils/Record/RecordModule.h"
#include "utils/storageManage/StorageManager.h"

namespace rectest {

struct KitBoardRig {
  std::unique_ptr<StorageManager> cards;
  std::unique_ptr<MppModuleManager> mpp;

  // Call with ASSERT_NO_FATAL_FAILURE: a step that fails ends the set-up.
  void Up(const std::string& root, CSystemConfig* config) {
    sim::RegisterBuiltinCommands();
    sim::RegisterCardCommands();
    simkit::RegisterAudioCodecCommand();
    simkit::BoardBoot();
    simkit::Reset();
    simkit::ViSetAutoPump(true);
    sim::ResetCameras();
    m_root = root;
    ASSERT_EQ(sim::CardInsert(root, 1, 400).status, 0);
    StorageSeams s;
    s.setGpio4 = [](bool) {};
    s.overwriteSetting = [] { return 0; };
    cards = std::make_unique<StorageManager>(s);
    cards->Init();
    ASSERT_EQ(cards->GetCurrentDiskPath(), "/mnt/SdCard1");
    mpp = std::make_unique<MppModuleManager>(config);
    ASSERT_EQ(mpp->InitSystem(), 0);
    ASSERT_EQ(mpp->InitVo(), 0);
    AudioModule audio;
    ASSERT_EQ(audio.InitAidev(0, 16000), 0);
  }

  // The recorder goes first: its threads use everything else.
  void Down(std::unique_ptr<CRecordModule>& recorder) {
    if (recorder) recorder->UnInit();
    if (mpp) mpp->StopPreview(1);
    recorder.reset();
    mpp.reset();
    cards.reset();
    if (!m_root.empty()) sim::CardsCleanup(m_root);
    simkit::Reset();
    sim::ResetCameras();
  }

 private:
  std::string m_root;
};

}  // namespace rectest
