#pragma once
// Shared pieces of the media-pipeline tests: a kit brought up like start-up
// does, the board's receiver node, a manual clock
// that can be stepped from one sleep of a thread to its next, and an observer
// that records codes with the watcher pass they came in.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QColor>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/sim/camera_pattern.h"
#include "platform/sim/cameras_sim.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/kit/kit.h"
#include "platform/sim/kit/tp2830_sim.h"
#include "platform/sim/kit/vi_sim.h"
#include "tests/support/kit_up.h"
#include "tests/support/test_support.h"

namespace mpptest {

// Colour distance of two pixels.
inline int Dist(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
// The colour a simulated camera shows.
inline QRgb Cam(int c) {
  sim::Rgb k = sim::CameraColour(c);
  return qRgb(k.r, k.g, k.b);
}

inline void BringUpKit() { dvrtest::KitSysUp(dvrtest::StartUpPools()); }

// A manual clock that counts the sleeps begun on it, so that a test can let
// a thread run exactly up to its next sleep.
class StepClock : public sim::ManualClock {
 public:
  void SleepNs(int64_t ns) override {
    {
      std::lock_guard<std::mutex> lock(m_m);
      ++m_entries;
      m_until = MonotonicNs() + ns;
    }
    sim::ManualClock::SleepNs(ns);
  }
  long Entries() {
    std::lock_guard<std::mutex> lock(m_m);
    return m_entries;
  }
  // Waits (real time, bounded) until a sleep after the `after`-th has begun.
  bool WaitSleepAfter(long after) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (Entries() > after && Sleepers() >= 1) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Wakes the one sleeping thread and waits until it sleeps again.
  bool Step() {
    long n;
    int64_t until;
    {
      std::lock_guard<std::mutex> lock(m_m);
      n = m_entries;
      until = m_until;
    }
    int64_t now = MonotonicNs();
    Advance(until > now ? until - now : 0);
    return WaitSleepAfter(n);
  }

 private:
  std::mutex m_m;
  long m_entries = 0;
  int64_t m_until = 0;
};

struct Event {
  int code;
  int pass;
};

// Records each code with the watcher pass it came in (passes of 1020 ms
// from t0; a code at a pass's very end counts for the next one).
class Recorder : public IObserver {
 public:
  explicit Recorder(int64_t t0) : m_t0(t0) {}
  void Update(MSG_TYPE msg, void*) override {
    int64_t ms = (plat::MonotonicNs() - m_t0) / 1000000;
    std::lock_guard<std::mutex> lock(m_m);
    m_events.push_back(Event{int(msg), int(ms / 1020) + 1});
  }
  std::string GetName() override { return "Recorder"; }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_m);
    return m_events;
  }
  std::string Text() {
    std::string s;
    for (const Event& e : Events()) s += std::to_string(e.code) + "@" + std::to_string(e.pass) + " ";
    return s;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_m);
    m_events.clear();
  }

 private:
  int64_t m_t0;
  std::mutex m_m;
  std::vector<Event> m_events;
};

// The kit, the cameras and the receiver node of a fresh board, on a step
// clock; frames only on request.
class KitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prevClock = plat::SetTimeSource(&m_clock);
    simkit::Reset();
    simkit::ViSetAutoPump(false);
    sim::ResetCameras();
    BringUpKit();
    simkit::RegisterReceiver();  // answers from the simulated cameras
    m_fd = plat::Open("/dev/tp2830", O_RDWR);
    ASSERT_GE(m_fd, 0);
  }
  void TearDown() override {
    if (m_fd >= 0) plat::Close(m_fd);
    simkit::Reset();
    simkit::ViSetAutoPump(true);
    sim::ResetCameras();
    plat::SetTimeSource(m_prevClock);
  }

  // Runs `fn` in a thread while the clock moves on, until it returns.
  template <class Fn>
  void WhileClockRuns(Fn fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      fn();
      done = true;
    });
    while (!done) {
      m_clock.Advance(50 * 1000000LL);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
  }

  dvrtest::ScopedBoard m_board;
  StepClock m_clock;
  plat::TimeSource* m_prevClock = nullptr;
  int m_fd = -1;
};

}  // namespace mpptest
