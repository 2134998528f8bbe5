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

// A clip that cannot be played, opened from the list by keys: the error
// notice and the stopped state (stop icon, no frame), not the play icon and
// frame of a clip that plays; the next clip plays as usual.
TEST_F(PlayerWindow, AClipThatCannotBePlayedShowsTheErrorInTheStoppedState) {
  std::string good = Clip("20240101_101010_1.mp4", 0, 30);
  const std::string broken = std::string(kDay) + "/20240101_121212_1.mp4";
  ASSERT_TRUE(dvrtest::WriteFile(plat::Path(broken), "not a clip"));
  QWidget live;
  live.setWindowFlags(Qt::SplashScreen);
  live.setFixedSize(800, 600);
  CWindowBase::setLiveView(&live);
  ASSERT_TRUE(dvrtest::ShowActive(&live));
  QPointer<CPlaybackList> list = new CPlaybackList(&live, CPlaybackList::kVideo, true);
  list->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(list));
  PressKey(KEY_OK);  // into the day
  PressKey(KEY_OK);  // its first entry, the newest: the broken clip
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<CPlayerWindow*>(w)) m_win = p;
  ASSERT_TRUE(m_win);
  EXPECT_EQ(Text("fileNameLabel"), "20240101_121212_1.mp4");
  EXPECT_TRUE(Visible("noticePanel"));
  EXPECT_EQ(Text("errorLabel"), "File Error!");
  auto stopped = [&] {
    const QImage img = m_win->grab().toImage();
    return m_win->statusIconCode() == CPlayerWindow::kIconStop && !Green(img, 0, 300) && !Green(img, 400, 0) &&
           Text("positionLabel") == "00:00:00";
  };
  EXPECT_TRUE(stopped());
  Tick();
  EXPECT_TRUE(stopped());
  m_win->grab().toImage().save(QString::fromStdString(dvrtest::BuildDir() + "/tests/playback/player_file_error.png"));
  // Back in the list, the good clip below it plays with the play icon and
  // its frame.
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(list);
  ASSERT_TRUE(WaitFor([&] { return list->isActiveWindow(); }, 5));
  PressKey(KEY_DOWN);
  PressKey(KEY_OK);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<CPlayerWindow*>(w)) m_win = p;
  ASSERT_TRUE(m_win);
  EXPECT_EQ(Text("fileNameLabel"), QString::fromStdString(fs::path(good).filename().string()));
  EXPECT_FALSE(Visible("noticePanel"));
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  Tick();
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconPlay);
  EXPECT_TRUE(Green(m_win->grab().toImage(), 0, 300));
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  ASSERT_TRUE(list);
  list->close();
  dvrtest::FlushDeletes();
  CWindowBase::setLiveView(nullptr);
}

}  // namespace
