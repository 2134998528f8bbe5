#pragma once
// The media player on the simulated kit: HD output with the two playback
// windows, taps on what the decoders got, clips written like the recorder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/mpi/mpi_sys.h"
#include "platform/mpi/mpi_vo.h"
#include "platform/paths.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/codec/jpeg_encoder.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/playback_sim.h"
#include "platform/sim/kit/vo_sim.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"
#include "tests/video_player/clip_maker.h"
#include "utils/video_player/video_player.h"

namespace playertest {

using Clock = std::chrono::steady_clock;

// What the decoders received and put out, per channel.
struct Tap {
  std::mutex m;
  std::map<int, std::vector<int64_t>> counters;
  std::map<int, std::vector<uint8_t>> stream;
  std::map<int, int> pieces, badPieces;
  void Install() {
    simkit::VdecSetFrameTap([this](int c, const simkit::FramePtr& f) {
      int64_t n = sim::ReadFrameCounter(f->Y(), f->width, f->width, f->height);
      std::lock_guard<std::mutex> lock(m);
      counters[c].push_back(n);
    });
    simkit::VdecSetStreamTap([this](int c, const uint8_t* d, size_t n, bool) {
      if (n == 0) return;
      std::lock_guard<std::mutex> lock(m);
      ++pieces[c];
      if (n < 4 || d[0] || d[1] || d[2] || d[3] != 1) ++badPieces[c];
      stream[c].insert(stream[c].end(), d, d + n);
    });
  }
  std::vector<int64_t> Counters(int c) {
    std::lock_guard<std::mutex> lock(m);
    return counters[c];
  }
  size_t Frames(int c) {
    std::lock_guard<std::mutex> lock(m);
    return counters[c].size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m);
    counters.clear();
    stream.clear();
    pieces.clear();
    badPieces.clear();
  }
};

inline std::vector<int64_t> Range(int64_t from, int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prevClock = plat::SetTimeSource(&m_clock);
    simkit::Reset();
    dvrtest::KitSysUp(dvrtest::OnePool(4));
    // HD output at 1920x1080 with layer 0's two playback windows (mode 10).
    VO_PUB_ATTR_S pub{0, VO_INTF_HDMI, VO_OUTPUT_1080P60};
    ASSERT_EQ(FY_MPI_VO_SetPubAttr(0, &pub), 0);
    ASSERT_EQ(FY_MPI_VO_Enable(0), 0);
    VO_VIDEO_LAYER_ATTR_S la{};
    la.stDispRect = {0, 0, 1920, 1080};
    la.stImageSize = {1920, 1080};
    la.u32DispFrmRt = 60;
    la.enPixFormat = PIXEL_FORMAT_E(22);
    ASSERT_EQ(FY_MPI_VO_SetVideoLayerAttr(0, &la), 0);
    ASSERT_EQ(FY_MPI_VO_EnableVideoLayer(0), 0);
    for (int ch = 0; ch < 2; ++ch) {
      VO_CHN_ATTR_S ca{};
      ca.stRect = {ch * 960, 270, 960, 540};
      ASSERT_EQ(FY_MPI_VO_SetChnAttr(0, ch, &ca), 0);
      ASSERT_EQ(FY_MPI_VO_EnableChn(0, ch), 0);
    }
    m_tap.Install();
    // An analog output that drains in real time on the board's clock, so a
    // blocking audio send paces the reader as on the board.
    simkit::AdecSetOutput([](const MPP_CHN_S& ao, const int16_t*, size_t n, int rate, int, bool block) {
      if (ao.s32DevId == 1 && block && rate > 0) plat::SleepNs(int64_t(n) * 1000000000 / rate);
      return 0;
    });
    m_player.SetShowMarks(m_marks);
    std::string video = m_board / "mnt/SdCard1/video/20240101";
    std::string photo = m_board / "mnt/SdCard1/photo/20240101";
    for (const std::string& dir : {video, photo}) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      ASSERT_FALSE(ec) << dir << ": " << ec.message();
    }
  }
  void TearDown() override {
    m_player.Close(true);
    simkit::VdecSetFrameTap(nullptr);
    simkit::VdecSetStreamTap(nullptr);
    simkit::AdecSetOutput(nullptr);
    simkit::Reset();
    plat::SetTimeSource(m_prevClock);
  }

  // Board path of a clip, written like the recorder does.
  std::string Clip(const std::string& name, const cliptest::ClipParams& params) {
    std::string p = "/mnt/SdCard1/video/20240101/" + name;
    EXPECT_TRUE(cliptest::WriteRecorderClip(plat::Path(p), params)) << p;
    return p;
  }

  // Waits (real time, bounded) for a condition.
  template <class F>
  bool WaitFor(F f, int seconds = 60) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
  }
  bool WaitState(int s) { return WaitFor([&] { return m_player.GetState() == s; }); }
  // Waits until no new picture has come for a while (the pipeline is idle).
  void Settle() {
    size_t a = 0, b = 1;
    while (a != b) {
      a = m_tap.Frames(0) + m_tap.Frames(1);
      for (int c = 0; c < 2; ++c) simkit::VdecWaitIdle(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      b = m_tap.Frames(0) + m_tap.Frames(1);
    }
  }

  int CountCalls(const std::string& name, const std::string& args) {
    int n = 0;
    for (const auto& c : simkit::Calls()) n += c.name == name && c.args == args;
    return n;
  }

  sim::VirtualClock m_clock{10.0};
  plat::TimeSource* m_prevClock = nullptr;
  dvrtest::ScopedBoard m_board;
  Tap m_tap;
  int m_marks[2] = {-1, -1};
  MediaPlayer m_player;
};

}  // namespace playertest
