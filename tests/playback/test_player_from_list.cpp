// The playback list opens the player over itself and gets it back on ESC.
#include "tests/playback/player_fixture.h"
#include "ui/playback/PlaybackList.h"

using namespace playertest;
using dvrtest::PressKey;

namespace {

TEST_F(PlayerWindow, OkOnARecordingOpensThePlayerOverTheHiddenListAndEscBringsItBack) {
  std::string c2 = Clip("20240101_101010_2.mp4", 1, 30);
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 30);
  QWidget live;
  live.setWindowFlags(Qt::SplashScreen);
  live.setFixedSize(800, 600);
  CWindowBase::setLiveView(&live);
  ASSERT_TRUE(dvrtest::ShowActive(&live));
  QPointer<CPlaybackList> list = new CPlaybackList(&live, CPlaybackList::kVideo, true);
  list->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(list));
  PressKey(KEY_OK);  // into the day
  PressKey(KEY_DOWN);
  PressKey(KEY_OK);  // its second entry: camera 1 of the clip
  CPlayerWindow* player = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<CPlayerWindow*>(w)) player = p;
  ASSERT_NE(player, nullptr);
  m_win = player;
  EXPECT_EQ(player->parentWidget(), &live);
  EXPECT_TRUE(list->isHidden());
  EXPECT_TRUE(live.isVisible());
  EXPECT_EQ(CWindowBase::hiddenWindow(), list.data());
  EXPECT_EQ(player->pairWidth(), 2);
  EXPECT_EQ(Text("fileNameLabel"), "20240101_101010_1.mp4");
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_FALSE(m_win);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->currentFolder(), "/mnt/SdCard1/video/20240101");
  EXPECT_EQ(list->findChild<QListWidget*>("namesList")->currentRow(), 2);
  // The decoders went with the player.
  EXPECT_FALSE(simkit::AdecStatsOf(0).created);
  // The list has the keys again: ESC up, ESC closed.
  ASSERT_TRUE(WaitFor([&] { return list->isActiveWindow(); }, 5));
  PressKey(KEY_ESC);
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_FALSE(list);
  EXPECT_EQ(MppModuleManager::GetInstance()->m_MenuOpen, 0);
  CWindowBase::setLiveView(nullptr);
}

}  // namespace
