#include <cstdio>
#include <sstream>

#include "tests/video_player/player_fixture.h"

namespace {

using playertest::Range;

class FifoFeed : public playertest::Player {
 protected:
  int Pieces(int c) {
    std::lock_guard<std::mutex> lock(m_tap.m);
    return m_tap.pieces[c];
  }
  struct Paced {
    int ch;
    double clk, mclk;
  };
  // The feeder's log lines: "ch N clk =X mclk = Y".
  static std::vector<Paced> PacedLines(const std::string& out) {
    std::vector<Paced> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find("ch ");
      Paced p{};
      if (at != std::string::npos && line.find("clk =") != std::string::npos &&
          std::sscanf(line.c_str() + at, "ch %d clk =%lf mclk = %lf", &p.ch, &p.clk, &p.mclk) == 3)
        v.push_back(p);
    }
    return v;
  }
};

TEST_F(FifoFeed, TwoClipsReachTheDecodersInOrderPacedAgainstTheSelectedFilesSound) {
  cliptest::ClipParams a;
  a.camera = 0;
  a.frames = 75;
  cliptest::ClipParams b;
  b.camera = 1;
  b.frames = 50;
  std::string pa = Clip("20240101_101010_1.mp4", a);
  std::string pb = Clip("20240101_101010_2.mp4", b);
  testing::internal::CaptureStdout();
  ASSERT_EQ(m_player.OpenWithFifos({pa, pb}), 0);
  bool all = WaitFor([&] { return m_tap.Frames(0) >= 75 && m_tap.Frames(1) >= 50; });
  EXPECT_EQ(m_player.FlushFifos(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(all) << m_tap.Frames(0) << " and " << m_tap.Frames(1) << " pictures";
  EXPECT_EQ(m_tap.Counters(0), Range(0, 75));
  EXPECT_EQ(m_tap.Counters(1), Range(0, 50));
  EXPECT_NE(out.find("ch 0 read Thread exit!"), std::string::npos);
  EXPECT_NE(out.find("ch 1 read Thread exit!"), std::string::npos);
  // Every 20th picture of each file is logged with the two clocks; until the
  // sound ends (about 3 s), a picture goes out only once the sound is more
  // than 0.8 s past it.
  std::vector<Paced> paced = PacedLines(out);
  int lines[2] = {0, 0};
  for (const Paced& p : paced) {
    ASSERT_TRUE(p.ch == 0 || p.ch == 1) << p.ch;
    ++lines[p.ch];
    if (p.clk < 1.9) {
      EXPECT_GT(p.mclk, p.clk + 0.8) << "ch " << p.ch << " clk " << p.clk;
    }
  }
  EXPECT_EQ(lines[0], 3);  // pictures 20, 40, 60
  EXPECT_EQ(lines[1], 2);
  {
    std::lock_guard<std::mutex> lock(m_tap.m);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(m_tap.badPieces[c], 0) << c;
  }
  EXPECT_EQ(simkit::VdecStatsOf(0).errors, 0u);
  EXPECT_EQ(simkit::VdecStatsOf(1).errors, 0u);
}

TEST_F(FifoFeed, WithoutSoundEachPictureWaitsASecondAndTheFlushEndsBothThreads) {
  cliptest::ClipParams a;
  a.camera = 0;
  a.frames = 75;
  a.audio = false;  // the selected file: its time never moves
  cliptest::ClipParams b;
  b.camera = 1;
  b.frames = 75;
  std::string pa = Clip("20240101_101010_1.mp4", a);
  std::string pb = Clip("20240101_101010_2.mp4", b);
  testing::internal::CaptureStdout();
  int64_t start = plat::MonotonicMs();
  ASSERT_EQ(m_player.OpenWithFifos({pa, pb}), 0);
  // Both readers have long filled their FIFOs and wait for room.
  bool some = WaitFor([&] { return m_tap.Frames(0) >= 4 && m_tap.Frames(1) >= 4; });
  int64_t elapsed = plat::MonotonicMs() - start;
  EXPECT_EQ(m_player.FlushFifos(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(some);
  // Four pictures of a file went out at least a second apart.
  EXPECT_GE(elapsed, 3000);
  EXPECT_NE(out.find("ch 0 read Thread exit!"), std::string::npos);
  EXPECT_NE(out.find("ch 1 read Thread exit!"), std::string::npos);
  // Nothing is sent once the flush has returned; what was queued is released.
  int before[2] = {Pieces(0), Pieces(1)};
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Pieces(0), before[0]);
  EXPECT_EQ(Pieces(1), before[1]);
  std::vector<int64_t> got = m_tap.Counters(0);
  EXPECT_EQ(got, Range(0, int64_t(got.size())));
  EXPECT_LT(got.size(), 75u);
  // The player can be used again after a flush.
  EXPECT_EQ(m_player.FlushFifos(), 0);
  EXPECT_EQ(m_player.Close(true), 0);
}

}  // namespace
