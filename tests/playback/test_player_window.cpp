// The player window on the simulated kit: pairs of camera files, views,
// speeds and photos, driven by keys through the board's path.
#include "tests/playback/player_fixture.h"

using namespace playertest;
using dvrtest::PressKey;

namespace {

TEST_F(PlayerWindow, PairsCameraFilesOfOneClip) {
  const std::string d = "/mnt/SdCard1/video/20240101/";
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> cam1, cam2;
  } cases[] = {
      {"both files", {d + "20240101_101010_2.mp4", d + "20240101_101010_1.mp4"}, {d + "20240101_101010_1.mp4"},
       {d + "20240101_101010_2.mp4"}},
      {"a lone camera-2 file then a pair",
       {d + "20240101_111111_2.mp4", d + "20240101_101010_2.mp4", d + "20240101_101010_1.mp4"},
       {"", d + "20240101_101010_1.mp4"},
       {d + "20240101_111111_2.mp4", d + "20240101_101010_2.mp4"}},
      {"a lone camera-1 file", {d + "20240101_111111_1.mp4", d + "20240101_101010_2.mp4"},
       {d + "20240101_111111_1.mp4", ""}, {"", d + "20240101_101010_2.mp4"}},
      {"camera 1 of another clip", {d + "20240101_111111_2.mp4", d + "20240101_101010_1.mp4"},
       {"", d + "20240101_101010_1.mp4"}, {d + "20240101_111111_2.mp4", ""}},
      {"a file without suffix plays alone; folders and deleted entries are passed over",
       {d + "sub", d + "clip.mp4", "", d + "20240101_101010_2.mp4", d + "x.txt", d + "20240101_101010_1.mp4"},
       {d + "clip.mp4", "", d + "20240101_101010_1.mp4"},
       {"", d + "20240101_101010_2.mp4", ""}},
      {"photos", {d + "20240101_101010_2.jpg", d + "20240101_101010_1.jpg", d + "20240101_090909_2.jpg"},
       {d + "20240101_101010_1.jpg", ""}, {d + "20240101_101010_2.jpg", d + "20240101_090909_2.jpg"}},
  };
  for (const Case& c : cases) {
    CPlayerWindow w(nullptr);
    w.groupPairs(c.entries);
    EXPECT_EQ(w.camera1Files(), c.cam1) << c.what;
    EXPECT_EQ(w.camera2Files(), c.cam2) << c.what;
    EXPECT_EQ(w.pairCount(), int(c.cam1.size())) << c.what;
  }
  // Without pairs nothing opens and only ESC is of use.
  CPlayerWindow w(nullptr);
  w.groupPairs({d + "sub", ""});
  w.selectPair(CPlayerWindow::kByPath, d + "sub");
  EXPECT_EQ(w.mediaType(), CPlayerWindow::kNone);
  EXPECT_EQ(w.player().GetState(), MediaPlayer::kClosed);
}

TEST_F(PlayerWindow, BothCamerasSideBySideThenOneFullScreen) {
  std::string c2 = Clip("20240101_101010_2.mp4", 1, 30);
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 30);
  Open({c2, c1}, c1);
  EXPECT_EQ(m_win->mediaType(), CPlayerWindow::kVideo);
  EXPECT_EQ(m_win->pairWidth(), 2);
  EXPECT_FALSE(m_win->singleView());
  EXPECT_EQ(m_win->player().FileCount(), 2);
  EXPECT_EQ(Text("fileNameLabel"), "20240101_101010_1.mp4");
  EXPECT_EQ(Text("durationLabel"), "00:00:30");
  // Both windows of the split layout carry their camera.
  ASSERT_TRUE(WaitFor([] {
    QImage d = simkit::ComposeDisplay(0);
    return !d.isNull() && Shows(d, QRect(0, 270, 960, 540), 0) && Shows(d, QRect(960, 270, 960, 540), 1);
  }));
  // DOWN selects camera 2 in the split view: its name and its sound.
  PressKey(KEY_DOWN);
  EXPECT_EQ(m_win->selectedCamera(), 1);
  EXPECT_FALSE(m_win->singleView());
  EXPECT_EQ(Text("fileNameLabel"), "20240101_101010_2.mp4");
  EXPECT_EQ(m_win->player().m_SelectFile.load(), 1);
  // OK: camera 2 over the whole screen.
  PressKey(KEY_OK);
  EXPECT_TRUE(m_win->singleView());
  EXPECT_EQ(simkit::VoChannel(0, 1).attr.stRect.u32Width, 1920u);
  ASSERT_TRUE(WaitFor([] { return Shows(simkit::ComposeDisplay(0), QRect(0, 0, 1920, 1080), 1); }));
  // UP: camera 1 over the whole screen.
  PressKey(KEY_UP);
  EXPECT_EQ(m_win->selectedCamera(), 0);
  EXPECT_EQ(m_win->player().m_SelectFile.load(), 0);
  ASSERT_TRUE(WaitFor([] { return Shows(simkit::ComposeDisplay(0), QRect(0, 0, 1920, 1080), 0); }));
  PressKey(KEY_OK);
  EXPECT_FALSE(m_win->singleView());
}

TEST_F(PlayerWindow, ALoneCameraTwoFileFillsTheScreenAndTheViewKeysDoNothing) {
  std::string lone = Clip("20240101_111111_2.mp4", 1, 30);
  std::string c2 = Clip("20240101_101010_2.mp4", 1, 30);
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 30);
  Open({lone, c2, c1}, lone);
  EXPECT_EQ(m_win->pairIndex(), 0);
  EXPECT_EQ(m_win->pairWidth(), 0);
  EXPECT_TRUE(m_win->singleView());
  EXPECT_EQ(m_win->selectedCamera(), 1);
  EXPECT_EQ(m_win->player().FileCount(), 1);
  EXPECT_EQ(m_win->player().m_SelectFile.load(), 0);  // its one file
  EXPECT_EQ(Text("fileNameLabel"), "20240101_111111_2.mp4");
  ASSERT_TRUE(WaitFor([] { return Shows(simkit::ComposeDisplay(0), QRect(0, 0, 1920, 1080), 1); }));
  for (int key : {KEY_UP, KEY_DOWN, KEY_OK}) {
    PressKey(key);
    EXPECT_TRUE(m_win->singleView());
    EXPECT_EQ(m_win->selectedCamera(), 1);
  }
  // The position runs from the one open file.
  ASSERT_TRUE(WaitFor([&] {
    Tick();
    return Text("positionLabel") != "00:00:00";
  }));
}

TEST_F(PlayerWindow, SpeedsStepThroughTheFiveMarksAndBack) {
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 120, 2);
  Open({c1}, c1);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconPlay);
  const char* marks[] = {"X2", "X4", "X8", "X16", "X32", "X32"};
  for (int i = 0; i < 6; ++i) {
    PressKey(KEY_RIGHT);
    EXPECT_EQ(Text("speedLabel"), marks[i]) << i;
    EXPECT_EQ(m_win->speed(), i < 5 ? i + 1 : 5);
    EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconForward);
    EXPECT_TRUE(Visible("speedLabel"));
  }
  for (int i = 4; i >= 0; --i) PressKey(KEY_LEFT);
  EXPECT_EQ(m_win->speed(), 0);
  for (int i = 1; i <= 6; ++i) PressKey(KEY_LEFT);
  EXPECT_EQ(m_win->speed(), -5);
  EXPECT_EQ(Text("speedLabel"), "X32");
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconRewind);
  for (int i = 0; i < 5; ++i) PressKey(KEY_RIGHT);
  EXPECT_EQ(m_win->speed(), 0);
  Tick();  // normal play again
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconPlay);
  EXPECT_FALSE(Visible("speedLabel"));

  // PLAY pauses; a speed key while paused plays on at that speed.
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  Tick();
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconPause);
  PressKey(KEY_RIGHT);
  EXPECT_EQ(m_win->speed(), 1);
  EXPECT_FALSE(m_win->player().m_bPause.load());
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  // PLAY while playing fast pauses and drops the speed.
  PressKey(KEY_PLAY);
  EXPECT_EQ(m_win->speed(), 0);
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
}

TEST_F(PlayerWindow, FastForwardPastTheEndStopsAndPlayStartsAgain) {
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 20, 5);
  Open({c1}, c1);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  for (int i = 0; i < 5; ++i) PressKey(KEY_RIGHT);  // X32: one step lies past the end
  ASSERT_EQ(m_win->speed(), 5);
  Tick();
  EXPECT_EQ(m_win->speed(), 0);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  Tick();
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconStop);
  EXPECT_EQ(Text("positionLabel"), "00:00:00");
  EXPECT_EQ(m_win->findChild<QSlider*>("progressSlider")->value(), 0);
  EXPECT_FALSE(Visible("speedLabel"));
  // STOP and a seek past the end both end here; PLAY starts from the start.
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  Tick();
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconPlay);
  PressKey(KEY_STOP);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
}

TEST_F(PlayerWindow, PhotosStepBothWaysWithWrapAndABadPairShowsTheErrorUntilAGoodOne) {
  std::string a2 = Photo("20240101_101010_2.jpg", 1, 11);
  std::string a1 = Photo("20240101_101010_1.jpg", 0, 12);
  std::string b2 = Photo("20240101_090909_2.jpg", 1, 21);
  std::string c1 = Photo("20240101_080808_1.jpg", 0, 31);
  // A clip and a photo of one moment cannot open together.
  std::string mixed1 = std::string(kPhotoDay) + "/20240101_070707_1.mp4";
  std::string mixed2 = Photo("20240101_070707_2.jpg", 1, 41);
  dvrtest::WriteFile(plat::Path(mixed1), "not a clip");
  std::vector<std::string> entries = {a2, a1, b2, c1, mixed2, mixed1};
  Open(entries, b2);
  EXPECT_EQ(m_win->pairCount(), 4);
  EXPECT_EQ(m_win->pairIndex(), 1);
  EXPECT_EQ(m_win->mediaType(), CPlayerWindow::kPhoto);
  EXPECT_TRUE(Visible("photoFileIcon"));
  EXPECT_FALSE(Visible("videoFileIcon"));
  EXPECT_FALSE(Visible("progressSlider"));
  EXPECT_EQ(Text("fileNameLabel"), "20240101_090909_2.jpg");
  EXPECT_EQ(m_win->findChild<QLabel*>("fileNameLabel")->geometry(), QRect(40, 520, 720, 30));
  ASSERT_TRUE(WaitFor([] { return Shows(simkit::ComposeDisplay(0), QRect(0, 0, 1920, 1080), 1); }));
  struct Step {
    int key;
    int index;
    const char* name;
    bool error;
  } steps[] = {
      {KEY_RIGHT, 2, "20240101_080808_1.jpg", false}, {KEY_RIGHT, 3, "20240101_070707_1.mp4", true},
      {KEY_RIGHT, 0, "20240101_101010_1.jpg", false}, {KEY_LEFT, 3, "20240101_070707_1.mp4", true},
      {KEY_LEFT, 2, "20240101_080808_1.jpg", false},  {KEY_LEFT, 1, "20240101_090909_2.jpg", false},
  };
  for (const Step& s : steps) {
    PressKey(s.key);
    EXPECT_EQ(m_win->pairIndex(), s.index);
    EXPECT_EQ(Text("fileNameLabel"), s.name) << s.index;
    EXPECT_EQ(Visible("noticePanel"), s.error) << s.index;
    if (s.error) {
      EXPECT_EQ(Text("errorLabel"), "File Error!");
    }
  }
  // The pair of both photos: side by side.
  PressKey(KEY_LEFT);
  EXPECT_EQ(m_win->pairWidth(), 2);
  ASSERT_TRUE(WaitFor([] {
    QImage d = simkit::ComposeDisplay(0);
    return Shows(d, QRect(0, 270, 960, 540), 0) && Shows(d, QRect(960, 270, 960, 540), 1);
  }));
}

TEST_F(PlayerWindow, AFileWithoutCameraSuffixPlaysItselfAndTheErrorFollowsTheLanguage) {
  std::string c2 = Clip("20240101_101010_2.mp4", 1, 10);
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 10);
  std::string plain = Clip("plain.mp4", 0, 10);
  Open({c2, c1, plain}, plain);
  EXPECT_EQ(m_win->pairIndex(), 1);
  EXPECT_EQ(m_win->player().FileCount(), 1);
  EXPECT_EQ(Text("fileNameLabel"), "plain.mp4");
  EXPECT_FALSE(Visible("noticePanel"));
  m_win->close();  // one player owns the decoders at a time
  dvrtest::FlushDeletes();

  struct Case {
    int language;
    const char* text;
  } cases[] = {{0, "File Error!"}, {1, "文件错误!"}, {2, "Erreur de fichier!"}, {3, "¡Error de archivo!"},
               {4, "Dateifehler!"}, {5, "Błąd pliku!"}, {6, "파일 오류!"}, {7, "ファイルエラー!"}};
  std::string shortClip = std::string(kDay) + "/20240101_121212_1.mp4";  // under a second
  cliptest::ClipParams p;
  p.frames = 5;
  ASSERT_TRUE(cliptest::WriteRecorderClip(plat::Path(shortClip), p));
  for (const Case& c : cases) {
    CSystemConfig::GetInstance()->m_Data.m_Language = c.language;
    CPlayerWindow w(nullptr);
    w.groupPairs({shortClip});
    w.selectPair(CPlayerWindow::kFirst);
    EXPECT_FALSE(w.findChild<QWidget*>("noticePanel")->isHidden()) << c.language;
    EXPECT_EQ(w.findChild<QLabel*>("errorLabel")->text(), QString::fromUtf8(c.text));
    // The bar of a clip without length stays at its start.
    QTimerEvent t(w.timerId());
    QCoreApplication::sendEvent(&w, &t);
    EXPECT_EQ(w.findChild<QSlider*>("progressSlider")->value(), 0);
  }
}

// The frame marks the selected camera's half in the split view and the whole
// window in the single view; it goes when playback stops, and with the
// status bit clear it is never drawn.
TEST_F(PlayerWindow, SelectionFrameMarksTheSelectedViewWhilePlaying) {
  std::string c2 = Clip("20240101_101010_2.mp4", 1, 30);
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 30);
  Open({c2, c1}, c1);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  Tick();
  struct Spot {
    int x, y;
  };
  // Left and top edges of camera 1's half, right and top edges of camera
  // 2's, the whole window's top edge, a point inside camera 1's half.
  const Spot left{0, 300}, top1{200, 150}, right{799, 300}, top2{600, 150}, top{400, 0}, inside{200, 300};
  auto drawn = [&](Spot s) { return Green(m_win->grab().toImage(), s.x, s.y); };
  EXPECT_TRUE(drawn(left) && drawn(top1));
  EXPECT_FALSE(drawn(right) || drawn(top2) || drawn(top) || drawn(inside));
  PressKey(KEY_DOWN);  // camera 2 selected
  EXPECT_TRUE(drawn(right) && drawn(top2));
  EXPECT_FALSE(drawn(left) || drawn(top1) || drawn(top));
  PressKey(KEY_OK);  // camera 2 alone
  m_win->grab().toImage().save(QString::fromStdString(dvrtest::BuildDir() + "/tests/playback/player_single_frame.png"));
  EXPECT_TRUE(drawn(left) && drawn(right) && drawn(top));
  EXPECT_FALSE(drawn(top1) || drawn(top2) || drawn(inside));
  PressKey(KEY_STOP);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  Tick();
  EXPECT_FALSE(drawn(left) || drawn(right) || drawn(top));
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  Tick();
  EXPECT_TRUE(drawn(left) && drawn(right) && drawn(top));
  // Bit 6 clear: no frame, though playing.
  CSystemConfig::GetInstance()->m_Data.m_OsdEnable = 0xBF;
  Tick();
  EXPECT_FALSE(drawn(left) || drawn(right) || drawn(top));
}

// The slider follows the position; rewinding past the start stops, shows
// the start, and PLAY plays from there.
TEST_F(PlayerWindow, ProgressFollowsThePositionAndRewindingEndsAtTheStart) {
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 10);
  Open({c1}, c1);
  MediaPlayer& p = m_win->player();
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  QSlider* slider = m_win->findChild<QSlider*>("progressSlider");
  ASSERT_TRUE(slider);
  EXPECT_TRUE(Visible("progressSlider"));
  ASSERT_TRUE(WaitFor([&] {
    Tick();
    return Text("positionLabel") >= "00:00:01";
  }));
  const QString pos = Text("positionLabel");
  const int seconds = pos.mid(6, 2).toInt() + 60 * pos.mid(3, 2).toInt();
  EXPECT_EQ(slider->value(), int(float(seconds) / 10 * 100)) << pos.toStdString();
  EXPECT_GT(slider->value(), 0);
  PressKey(KEY_LEFT);
  ASSERT_EQ(m_win->speed(), -1);
  // One tick a second, as on the board: each seek lands before the next.
  for (int i = 0; i < 10 && p.GetState() != MediaPlayer::kStopped; ++i) {
    const int before = p.GetCurrentTime(0);
    Tick();
    WaitFor([&] { return p.GetState() == MediaPlayer::kStopped || p.GetCurrentTime(0) != before; }, 10);
  }
  ASSERT_EQ(p.GetState(), MediaPlayer::kStopped);
  Tick();
  EXPECT_EQ(m_win->speed(), 0);
  EXPECT_EQ(m_win->statusIconCode(), CPlayerWindow::kIconStop);
  EXPECT_EQ(Text("positionLabel"), "00:00:00");
  EXPECT_EQ(slider->value(), 0);
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  EXPECT_LE(p.GetCurrentTime(0), 1);
}

TEST_F(PlayerWindow, WithoutTheStatusBitNoStatusShowsButKeysWork) {
  CSystemConfig::GetInstance()->m_Data.m_OsdEnable = 0xBF;
  std::string c1 = Clip("20240101_101010_1.mp4", 0, 30);
  Open({c1}, c1);
  EXPECT_FALSE(Visible("statusContainer"));
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  PressKey(KEY_PLAY);
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
}

}  // namespace
