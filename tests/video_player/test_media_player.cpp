#include <cmath>

#include "platform/sim/codec/audio.h"
#include "tests/support/media_fixture.h"
#include "tests/video_player/player_fixture.h"

namespace {

using playertest::Player;
using playertest::Range;
using playertest::Tap;
using Clock = std::chrono::steady_clock;

TEST_F(Player, PlaysAPairToTheShorterClipsEnd) {
  cliptest::ClipParams a;
  a.camera = 0;
  a.frames = 75;
  cliptest::ClipParams b;
  b.camera = 1;
  b.frames = 40;  // the second is shorter
  std::string pa = Clip("20240101_101010_1.mp4", a);
  std::string pb = Clip("20240101_101010_2.mp4", b);
  ASSERT_EQ(m_player.Open({pa, pb}), 0);
  EXPECT_EQ(m_player.GetDuration(0), 3);
  EXPECT_EQ(m_player.GetDuration(1), 1);
  EXPECT_EQ(m_player.GetDuration(2), -1);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  Settle();
  // The shorter clip is shown from its first to its last frame, in order.
  EXPECT_EQ(m_tap.Counters(1), Range(0, 40));
  // The other one from its first frame on, in order, up to where it was.
  std::vector<int64_t> first = m_tap.Counters(0);
  ASSERT_GE(first.size(), 10u);
  EXPECT_EQ(first, Range(0, int64_t(first.size())));
  // Both rewound and hidden.
  EXPECT_EQ(m_player.GetState(), MediaPlayer::kStopped);
  EXPECT_FALSE(simkit::VoChannel(0, 0).shown);
  EXPECT_FALSE(simkit::VoChannel(0, 1).shown);
  EXPECT_GE(CountCalls("FY_MPI_VO_HideChn", "0 0"), 1);
  EXPECT_GE(CountCalls("FY_MPI_VO_HideChn", "0 1"), 1);
  // Every piece sent started with a start code, and the stream decodes.
  for (int c = 0; c < 2; ++c) {
    std::lock_guard<std::mutex> lock(m_tap.m);
    EXPECT_GT(m_tap.pieces[c], 0);
    EXPECT_EQ(m_tap.badPieces[c], 0) << c;
    cliptest::DecodeResult r = cliptest::DecodeAnnexB(m_tap.stream[c], false);
    EXPECT_EQ(r.errors, 0) << c;
    EXPECT_EQ(size_t(r.frames), m_tap.counters[c].size()) << c;
  }
  EXPECT_EQ(simkit::VdecStatsOf(0).errors, 0u);
  EXPECT_EQ(simkit::VdecStatsOf(1).errors, 0u);
  // The windows carry the decoders' pictures, scaled to the window.
  EXPECT_EQ(simkit::VgsStatsOf(1).lastWidth, 960);
  EXPECT_EQ(simkit::VgsStatsOf(1).lastHeight, 540);
  // Play starts both again from their start.
  m_tap.Clear();
  int shows = CountCalls("FY_MPI_VO_ShowChn", "0 1");
  m_player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(1) >= 5; }));
  EXPECT_EQ(CountCalls("FY_MPI_VO_ShowChn", "0 1"), shows + 1);
  std::vector<int64_t> again = m_tap.Counters(1);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(m_player.Close(true), 0);
}

TEST_F(Player, PauseResumeSeekAndStopShowInStateAndOutput) {
  // The decoders' pictures are what this test reads: a small window spares
  // scaling each one to 960x540, most of the test's work (minutes under
  // ThreadSanitizer on a busy machine).
  VO_CHN_ATTR_S small{};
  small.stRect = {0, 270, 320, 180};
  ASSERT_EQ(FY_MPI_VO_SetChnAttr(0, 0, &small), 0);
  cliptest::ClipParams a;
  a.frames = 250;  // 10 s
  std::string pa = Clip("20240101_111111_1.mp4", a);
  ASSERT_EQ(m_player.Open({pa}), 0);
  EXPECT_EQ(m_player.GetDuration(0), 10);
  ASSERT_TRUE(WaitFor([&] { return m_player.GetCurrentTime(0) >= 6; }));
  m_player.m_bPause = true;
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  Settle();
  EXPECT_TRUE(simkit::VoChannel(0, 0).paused);
  EXPECT_EQ(CountCalls("FY_MPI_VO_PauseChn", "0 0"), 1);
  size_t shown = m_tap.Frames(0);
  std::vector<int64_t> before = m_tap.Counters(0);
  int64_t last = before.back();
  // Nothing more while paused, however long.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(m_tap.Frames(0), shown);
  // Back 2 s while paused: carried out by the reader, which flushes what it
  // had buffered, so the next pictures come from before the pause point.
  int now = m_player.GetCurrentTime(0);
  EXPECT_EQ(m_player.Seek(false, 1), 0);
  ASSERT_TRUE(WaitFor([&] { return !m_player.SeekPending(); }));
  m_player.m_bPause = false;
  ASSERT_TRUE(WaitState(MediaPlayer::kPlaying));
  // The reader tells the new state before it resumes the channel.
  EXPECT_TRUE(WaitFor([&] { return !simkit::VoChannel(0, 0).paused; }));
  EXPECT_GE(CountCalls("FY_MPI_VO_ResumeChn", "0 0"), 1);
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(0) > shown + 3; }));
  std::vector<int64_t> after = m_tap.Counters(0);
  int64_t next = after[shown];
  EXPECT_LT(next, last) << "stale pictures after the seek";
  EXPECT_LE(next, int64_t(now - 2) * 25 + 25);
  EXPECT_GE(next, int64_t(now - 2) * 25 - 50);
  // From there on in order.
  for (size_t i = shown + 1; i < after.size(); ++i) EXPECT_EQ(after[i], after[i - 1] + 1);
  // Forward past the end: -1 (the window then stops).
  EXPECT_EQ(m_player.Seek(true, 5), -1);
  // Stop: rewound and hidden; Play shows it again from the start.
  m_player.Stop();
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  EXPECT_EQ(m_player.GetCurrentTime(0), 0);
  // The reader tells the state, then hides the channel.
  EXPECT_TRUE(WaitFor([&] { return !simkit::VoChannel(0, 0).shown; }));
  Settle();
  m_tap.Clear();
  m_player.Play();
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(0) >= 3; }));
  EXPECT_EQ(m_tap.Counters(0)[0], 0);
  EXPECT_TRUE(simkit::VoChannel(0, 0).shown);
}

TEST_F(Player, AClipCutByKillingItsWriterPlaysUpToItsCut) {
  cliptest::ClipParams a;
  a.frames = 400;
  a.slowAfter = 60;
  std::string board = "/mnt/SdCard1/video/20240101/20240101_121212_1.mp4";
  std::string real = plat::Path(board);
  int pid = cliptest::StartRecorderChild(real, a);
  ASSERT_GT(pid, 0);
  // Kill it once a few fragments are on the card.
  ASSERT_TRUE(WaitFor([&] {
    struct stat st;
    return ::stat(real.c_str(), &st) == 0 && st.st_size > 60000;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  int complete = cliptest::CountVideoPackets(real);
  ASSERT_GT(complete, 25);
  ASSERT_LT(complete, 400);
  ASSERT_EQ(m_player.Open({board}), 0);
  EXPECT_GE(m_player.GetDuration(0), 1);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  Settle();
  EXPECT_EQ(m_tap.Counters(0), Range(0, complete));
  EXPECT_EQ(simkit::VdecStatsOf(0).errors, 0u);
}

TEST_F(Player, ClipsOfOtherContainersPlay) {
  for (const char* ext : {".mkv", ".avi", ".mov"}) {
    cliptest::ClipParams a;
    a.frames = 30;
    a.firstIndex = 500;
    std::string board = std::string("/mnt/SdCard1/video/20240101/other") + ext;
    std::string log;
    ASSERT_TRUE(cliptest::MakeWithFfmpeg(plat::Path(board), a, &log)) << log;
    m_tap.Clear();
    ASSERT_EQ(m_player.Open({board}), 0) << ext;
    ASSERT_TRUE(WaitState(MediaPlayer::kStopped)) << ext;
    Settle();
    EXPECT_EQ(m_tap.Counters(0), Range(500, 30)) << ext;
    std::lock_guard<std::mutex> lock(m_tap.m);
    EXPECT_EQ(m_tap.badPieces[0], 0) << ext;
    EXPECT_EQ(cliptest::DecodeAnnexB(m_tap.stream[0], false).errors, 0) << ext;
  }
}

TEST_F(Player, ANewPairIsSwappedInAndAFailedOpenKeepsTheOld) {
  cliptest::ClipParams a;
  a.frames = 250;
  std::string pa = Clip("20240101_131313_1.mp4", a);
  cliptest::ClipParams b;
  b.frames = 30;
  b.firstIndex = 1000;
  std::string pb = Clip("20240101_131414_1.mp4", b);
  cliptest::ClipParams c;
  c.frames = 10;
  c.width = 352;
  c.height = 288;
  std::string pc = Clip("20240101_131515_1.mp4", c);  // written before anything plays on the clock
  // The clip must still play when the test pauses it, twice: at real speed it
  // runs for 10 s, however slow the machine reacts meanwhile.
  m_clock.SetSpeed(1);
  ASSERT_EQ(m_player.Open({pa}), 0);
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(0) >= 10; }));
  m_player.m_bPause = true;
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  Settle();
  size_t n = m_tap.Frames(0);
  int64_t at = m_tap.Counters(0).back();
  // A file that cannot be opened: the pair that plays goes on.
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_player.Open({"/mnt/SdCard1/video/20240101/missing_1.mp4"}), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("avformat_open_input error!"), std::string::npos);
  // The path's line as given, one CR LF and no second line end.
  const std::string line = "[DVR]file = /mnt/SdCard1/video/20240101/missing_1.mp4\r\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.substr(out.find(line) + line.size(), 1), "\n") << out;
  EXPECT_EQ(m_player.GetState(), MediaPlayer::kPaused);
  m_player.m_bPause = false;
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(0) > n + 5; }));
  EXPECT_EQ(m_tap.Counters(0)[n], at + 1);
  // Same size and codec: the decoders stay, the new clip plays from its start.
  int created = simkit::CountCalls("FY_MPI_VDEC_CreateChn");
  m_player.m_bPause = true;
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  Settle();
  m_clock.SetSpeed(10);
  m_tap.Clear();
  ASSERT_EQ(m_player.Open({pb}), 0);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VDEC_CreateChn"), created);
  ASSERT_TRUE(WaitState(MediaPlayer::kStopped));
  Settle();
  EXPECT_EQ(m_tap.Counters(0), Range(1000, 30));
  // A different size rebuilds them.
  ASSERT_EQ(m_player.Open({pc}), 0);
  EXPECT_EQ(simkit::CountCalls("FY_MPI_VDEC_CreateChn"), created + 1);
  EXPECT_EQ(simkit::VdecStatsOf(0).bufSize, 352u * 288 * 4 / 5);
}

// A luma plane of a window of the composed display.
std::vector<uint8_t> Luma(const QImage& img, const QRect& r) {
  std::vector<uint8_t> y(size_t(r.width()) * r.height());
  for (int row = 0; row < r.height(); ++row)
    for (int x = 0; x < r.width(); ++x) {
      QRgb c = img.pixel(r.x() + x, r.y() + row);
      y[size_t(row) * r.width() + x] = uint8_t(((66 * qRed(c) + 129 * qGreen(c) + 25 * qBlue(c) + 128) >> 8) + 16);
    }
  return y;
}

TEST_F(Player, APhotoIsSentWholeAndShows) {
  std::string jpeg = dvrtest::CameraPhoto(1, 4321, 640, 480);
  ASSERT_FALSE(jpeg.empty());
  std::string board = "/mnt/SdCard1/photo/20240101/20240101_141414_2.jpg";
  ASSERT_TRUE(dvrtest::WriteFile(plat::Path(board), jpeg));
  ASSERT_EQ(m_player.Open({board}), 0);
  EXPECT_EQ(m_player.GetState(), MediaPlayer::kOpened);
  ASSERT_TRUE(simkit::VdecWaitIdle(0));
  {
    std::lock_guard<std::mutex> lock(m_tap.m);
    EXPECT_EQ(m_tap.pieces[0], 1);
    EXPECT_EQ(m_tap.stream[0], std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  }
  EXPECT_EQ(m_tap.Counters(0), std::vector<int64_t>{4321});
  EXPECT_EQ(simkit::VdecStatsOf(0).bufSize, 3840u * 2044 * 4 / 5);
  QImage shot = simkit::ComposeDisplay(0);
  ASSERT_FALSE(shot.isNull());
  std::vector<uint8_t> win = Luma(shot, QRect(0, 270, 960, 540));
  EXPECT_EQ(sim::ReadFrameCounter(win.data(), 960, 960, 540), 4321);
  // No sound path for photos.
  EXPECT_FALSE(simkit::AdecStatsOf(0).created);
  // A missing photo is reported.
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_player.Open({"/mnt/SdCard1/photo/20240101/none_1.jpg"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("is not exist"), std::string::npos);
}

// What the analog output plays, kept in *out; it drains in real time on the
// board's clock as the fixture's output does.
void CaptureSound(std::mutex* m, std::vector<int16_t>* out) {
  simkit::AdecSetOutput([m, out](const MPP_CHN_S& ao, const int16_t* pcm, size_t n, int rate, int channels, bool block) {
    if (ao.s32DevId != 1) return 0;
    {
      std::lock_guard<std::mutex> lock(*m);
      out->insert(out->end(), pcm, pcm + n * size_t(channels > 0 ? channels : 1));
    }
    if (block && rate > 0) plat::SleepNs(int64_t(n) * 1000000000 / rate);
    return 0;
  });
}

// The sound of the selected file reaches the analog output, decoded: with
// file 1 selected the output carries camera 2's tone, not camera 1's.
TEST_F(Player, TheSelectedFilesSoundReachesTheAudioOutput) {
  std::mutex m;
  std::vector<int16_t> out;
  CaptureSound(&m, &out);
  cliptest::ClipParams a;
  a.camera = 0;
  a.frames = 100;
  cliptest::ClipParams b = a;
  b.camera = 1;
  std::string pa = Clip("20240101_161616_1.mp4", a);
  std::string pb = Clip("20240101_161616_2.mp4", b);
  for (int selected : {1, 0}) {
    SCOPED_TRACE(selected);
    {
      std::lock_guard<std::mutex> lock(m);
      out.clear();
    }
    m_player.m_SelectFile = selected;
    ASSERT_EQ(m_player.Open({pa, pb}), 0);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(m);
      return out.size() >= 16000 + 2048;  // a second of sound after the decoder's first frames
    }));
    EXPECT_GT(simkit::AdecStatsOf(0).frames, 0u);
    EXPECT_EQ(simkit::AdecStatsOf(0).errors, 0u);
    ASSERT_EQ(m_player.Close(true), 0);
    std::lock_guard<std::mutex> lock(m);
    // The tone's frequency from its rising zero crossings over one second.
    int rising = 0;
    for (size_t i = 2048 + 1; i <= 2048 + 16000; ++i) rising += out[i - 1] < 0 && out[i] >= 0;
    EXPECT_NEAR(rising, sim::codec::CameraToneHz(selected), 20);
  }
}

// Where the selected file's sound holds frames too short to be real (the
// encoder's silent frames, a few bytes), the frame before is sent again: the
// output goes on with the tone instead of falling silent.
TEST_F(Player, ShortSoundFramesRepeatTheFrameBefore) {
  std::mutex m;
  std::vector<int16_t> out;
  CaptureSound(&m, &out);
  cliptest::ClipParams a;
  a.frames = 50;
  a.toneFrames = 15;  // 0.6 s of tone, then silence
  std::string pa = Clip("20240101_171717_1.mp4", a);
  ASSERT_EQ(m_player.Open({pa}), 0);
  auto enough = [&] {
    std::lock_guard<std::mutex> lock(m);
    return out.size() >= 16000 * 3 / 2;
  };
  ASSERT_TRUE(WaitFor([&] { return enough() || m_player.GetState() == MediaPlayer::kStopped; }, 20));
  ASSERT_TRUE(enough()) << "the sound stopped before the file's end";
  ASSERT_EQ(m_player.Close(true), 0);
  std::lock_guard<std::mutex> lock(m);
  // From 1.1 s to 1.5 s: well past the tone's end in the file.
  double energy = 0;
  for (size_t i = 16000 * 11 / 10; i < 16000 * 3 / 2; ++i) energy += double(out[i]) * out[i];
  const double rms = std::sqrt(energy / (16000 * 4 / 10));
  EXPECT_GT(rms, 1000.0) << "the sound fell silent";
}

TEST_F(Player, CloseJoinsAndDestroysTheDecoders) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_player.Close(true), -1);  // nothing to close
  testing::internal::GetCapturedStdout();
  // Small windows, as in the pause test: scaling every picture to 960x540
  // made the tenth of camera 1 come after the reader had reached the files'
  // end under ThreadSanitizer on a busy machine, and a stopped player is not
  // paused. 20 s of clip leave the reader far from the end meanwhile.
  for (int c = 0; c < 2; ++c) {
    VO_CHN_ATTR_S small{};
    small.stRect = {c * 320, 270, 320, 180};
    ASSERT_EQ(FY_MPI_VO_SetChnAttr(0, c, &small), 0);
  }
  cliptest::ClipParams a;
  a.frames = 500;
  std::string pa = Clip("20240101_151515_1.mp4", a);
  cliptest::ClipParams b = a;
  b.camera = 1;
  std::string pb = Clip("20240101_151515_2.mp4", b);
  ASSERT_EQ(m_player.Open({pa, pb}), 0);
  ASSERT_TRUE(WaitFor([&] { return m_tap.Frames(1) >= 10; }));
  m_player.m_bPause = true;
  ASSERT_TRUE(WaitState(MediaPlayer::kPaused));
  EXPECT_EQ(m_player.Close(false), 0);  // keeps the decoders
  EXPECT_TRUE(simkit::VdecStatsOf(0).created);
  EXPECT_EQ(m_player.GetState(), MediaPlayer::kClosed);
  EXPECT_EQ(m_player.GetDuration(0), -1);
  ASSERT_EQ(m_player.Open({pa, pb}), 0);
  bool ok = WaitFor([&] { return m_tap.Frames(0) >= 20; });
  ASSERT_TRUE(ok);
  simkit::ClearCalls();
  EXPECT_EQ(m_player.Close(true), 0);
  EXPECT_FALSE(m_player.DecodersCreated());
  for (int c = 0; c < 2; ++c) {
    EXPECT_FALSE(simkit::VdecStatsOf(c).created);
    EXPECT_FALSE(simkit::VgsStatsOf(c).created);
    EXPECT_TRUE(simkit::VoChannel(0, c).shown);
    EXPECT_FALSE(simkit::VoChannel(0, c).paused);
  }
  EXPECT_FALSE(simkit::AdecStatsOf(0).created);
  EXPECT_TRUE(simkit::BindTable().empty());
  // Nothing touches the channels once Close has restored them.
  std::vector<std::string> names = simkit::CallNames("FY_MPI_VO_");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "FY_MPI_VO_ResumeChn");
  EXPECT_EQ(m_player.Close(true), -1);
}

}  // namespace
