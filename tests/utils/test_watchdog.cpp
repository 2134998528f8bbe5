#include <gtest/gtest.h>
#include <linux/watchdog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/utils/services_fixture.h"
#include "utils/watchdog/WatchDog.h"

namespace {

// Waits (real time, bounded) until the emulator saw n feeds.
bool WaitFeeds(sim::WatchdogSim& wd, size_t n) {
  for (int i = 0; i < 5000; ++i) {
    if (wd.State().feedsMs.size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The services board's manual clock, counting the sleeps made on it: a new
// sleep after an advance means the feeder has acted on the new time.
class CountingClock : public sim::ManualClock {
 public:
  explicit CountingClock(int64_t wallSec) : sim::ManualClock(wallSec) {}
  void SleepNs(int64_t ns) override {
    ++sleeps;
    sim::ManualClock::SleepNs(ns);
  }
  // Advances by ms and waits (real time, bounded) until the feeder sleeps again.
  bool Step(int64_t ms) {
    const int before = sleeps;
    AdvanceMs(ms);
    for (int i = 0; i < 5000; ++i) {
      if (sleeps > before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::atomic<int> sleeps{0};
};

// The clock the watchdog runs on for one test.
struct OnClock {
  explicit OnClock(plat::TimeSource* c) : previous(plat::SetTimeSource(c)) {}
  ~OnClock() { plat::SetTimeSource(previous); }
  plat::TimeSource* previous;
};

void DestroyTicking(std::unique_ptr<WatchDog>& dog, sim::ManualClock& clock);

// The feeder sleeps on the manual clock: keep it ticking while it stops.
void DestroyTicking(std::unique_ptr<WatchDog>& dog, sim::ManualClock& clock) {
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      clock.AdvanceMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  dog.reset();
  done = true;
  ticker.join();
}

TEST(WatchDog, ArmsWithTenSecondsAndFeedsEveryThreeSeconds) {
  dvrtest::ServicesBoard b;
  auto dog = std::make_unique<WatchDog>(3);
  ASSERT_EQ(dog->Start(), 0);
  EXPECT_EQ(dog->Timeout(), 10);
  ASSERT_TRUE(WaitFeeds(*b.watchdog, 2));  // the timeout set, the first feed
  for (size_t n = 3; n <= 6; ++n) {
    ASSERT_TRUE(b.clock.WaitForSleepers(1));
    b.clock.AdvanceMs(3000);
    ASSERT_TRUE(WaitFeeds(*b.watchdog, n)) << n;
  }
  sim::WatchdogState s = b.watchdog->State();
  EXPECT_TRUE(s.armed);
  EXPECT_EQ(s.timeout, 10);
  EXPECT_FALSE(s.expired);
  for (size_t i = 2; i < s.feedsMs.size(); ++i) EXPECT_EQ(s.feedsMs[i] - s.feedsMs[i - 1], 3000) << i;
  EXPECT_NE(dvrtest::ReadFile(b.board / "run/watchdog").find("timeout 10\n"), std::string::npos);
  DestroyTicking(dog, b.clock);
  EXPECT_FALSE(b.watchdog->State().armed);
}

TEST(WatchDog, KeepsTheTimeoutTheDriverRoundedTo) {
  dvrtest::ServicesBoard b;
  b.watchdog->SetTimeoutStep(4);
  auto dog = std::make_unique<WatchDog>(3);
  ASSERT_EQ(dog->Start(), 0);
  EXPECT_EQ(dog->Timeout(), 12);
  EXPECT_EQ(b.watchdog->State().timeout, 12);
  DestroyTicking(dog, b.clock);
}

TEST(WatchDog, AGivenUpWatchdogIsDisarmedAndNeverResetsTheBoard) {
  struct Case {
    unsigned long request;
    const char* name;
  } cases[] = {{WDIOC_SETOPTIONS, "SETOPTIONS"}, {WDIOC_SETTIMEOUT, "SETTIMEOUT"}, {WDIOC_GETTIMEOUT, "GETTIMEOUT"}};
  for (const Case& c : cases) {
    dvrtest::ServicesBoard b;
    b.watchdog->FailRequest(c.request, EIO);
    auto dog = std::make_unique<WatchDog>(3);
    EXPECT_NE(dog->Start(), 0) << c.name;
    b.clock.AdvanceMs(60000);
    sim::WatchdogState s = b.watchdog->State();
    EXPECT_FALSE(s.open) << c.name;
    EXPECT_FALSE(s.armed) << c.name;
    EXPECT_FALSE(s.expired) << c.name;
    EXPECT_EQ(dog->FeedDog(), -1);
    DestroyTicking(dog, b.clock);
  }
}

TEST(WatchDog, MissingDeviceAndStop) {
  dvrtest::ServicesBoard b;
  ASSERT_EQ(::unlink((b.board / "dev/watchdog").c_str()), 0);
  auto dog = std::make_unique<WatchDog>(3);
  EXPECT_EQ(dog->Start(), -1);
  EXPECT_EQ(dog->Stop(), 0);  // nothing to stop
  EXPECT_FALSE(b.watchdog->State().open);
}

// Paused, the feeder feeds no more and the board resets after the timeout.
TEST(WatchDog, PausedItFeedsNoMore) {
  dvrtest::ServicesBoard b;
  CountingClock clock(0);
  OnClock on(&clock);
  auto dog = std::make_unique<WatchDog>(3);
  ASSERT_EQ(dog->Start(), 0);
  ASSERT_TRUE(WaitFeeds(*b.watchdog, 2));
  ASSERT_TRUE(clock.WaitForSleepers(1));
  dog->Pause();
  for (int s = 0; s < 12; ++s) ASSERT_TRUE(clock.Step(1000)) << s;
  sim::WatchdogState st = b.watchdog->State();
  EXPECT_EQ(st.feedsMs.size(), 2u);
  EXPECT_TRUE(st.expired);
  DestroyTicking(dog, clock);
}

// Heartbeat mode: each beat keeps the feeding going for ten more missed
// beats; after that the feeder says the interface is dead and stops feeding.
TEST(WatchDog, HeartbeatsKeepItFedUntilTenAreMissed) {
  dvrtest::ServicesBoard b;
  CountingClock clock(0);
  OnClock on(&clock);
  auto dog = std::make_unique<WatchDog>(3);
  dog->Heartbeat();
  testing::internal::CaptureStdout();
  ASSERT_EQ(dog->Start(), 0);
  ASSERT_TRUE(WaitFeeds(*b.watchdog, 2));  // the timeout set, cycle 1 with the beat
  // One more beat before cycle 6: cycles 6 to 16 feed; 17 is the eleventh without.
  for (size_t n = 3; n <= 17; ++n) {
    if (n == 7) dog->Heartbeat();
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(3000);
    ASSERT_TRUE(WaitFeeds(*b.watchdog, n)) << n;
  }
  ASSERT_TRUE(clock.WaitForSleepers(1));
  for (int s = 0; s < 4; ++s) ASSERT_TRUE(clock.Step(3000)) << s;
  const std::string out = testing::internal::GetCapturedStdout();
  sim::WatchdogState st = b.watchdog->State();
  EXPECT_EQ(st.feedsMs.size(), 17u);
  EXPECT_TRUE(st.expired);
  EXPECT_NE(out.find("oh no, QT is dead, reboot system"), std::string::npos) << out;
  DestroyTicking(dog, clock);
}

// Stop disarms an armed watchdog: no reset however long nothing feeds it.
TEST(WatchDog, StopWhileArmedDisarmsIt) {
  dvrtest::ServicesBoard b;
  auto dog = std::make_unique<WatchDog>(3);
  ASSERT_EQ(dog->Start(), 0);
  ASSERT_TRUE(WaitFeeds(*b.watchdog, 2));
  ASSERT_TRUE(b.watchdog->State().armed);
  EXPECT_EQ(dog->Stop(), 0);
  b.clock.AdvanceMs(60000);
  sim::WatchdogState st = b.watchdog->State();
  EXPECT_FALSE(st.armed);
  EXPECT_FALSE(st.open);
  EXPECT_FALSE(st.expired);
  EXPECT_EQ(dog->FeedDog(), -1);
  DestroyTicking(dog, b.clock);
}

}  // namespace
