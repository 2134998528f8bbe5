#pragma once
// Virtual clocks of the simulated board.
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace sim {

// Runs at `speed` times real time from the moment it is made; its wall clock
// starts at the PC's time (or a given one) and can be set without touching
// the PC's clock.
class VirtualClock : public plat::TimeSource {
 public:
  explicit VirtualClock(double speed = 1.0);
  int64_t MonotonicNs() override;
  plat::WallTime Now() override;
  int SetNow(const plat::WallTime& t) override;
  void SleepNs(int64_t ns) override;
  void SetSpeed(double speed);
  double Speed();

 private:
  int64_t MonoLocked(int64_t realNs);
  std::mutex m_mutex;
  double m_speed;
  int64_t m_baseReal;     // real monotonic ns at the last speed change
  int64_t m_baseVirt;     // virtual monotonic ns at that moment
  int64_t m_wallOffset;   // wall ns = virtual monotonic ns + offset
};

// Stands still until a test advances it; sleepers wake when their time has
// come. For unit tests that step through waits of seconds.
class ManualClock : public plat::TimeSource {
 public:
  explicit ManualClock(int64_t wallSec = 1600000000);
  int64_t MonotonicNs() override;
  plat::WallTime Now() override;
  int SetNow(const plat::WallTime& t) override;
  void SleepNs(int64_t ns) override;
  void Advance(int64_t ns);
  void AdvanceMs(int64_t ms) { Advance(ms * 1000000); }
  // Waits (real time, bounded) until at least n threads sleep on this clock.
  bool WaitForSleepers(int n, int timeoutMs = 5000);
  int Sleepers();
  // Makes SetNow fail with EPERM, like an unprivileged settimeofday.
  void FailSetNow(bool fail);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int64_t m_mono = 1000000000000LL;
  int64_t m_wallOffset;
  int m_sleepers = 0;
  bool m_failSet = false;
};

// Parses "YYYY-MM-DD HH:MM:SS" as local time; -1 when malformed.
int64_t ParseLocalTime(const char* text);

}  // namespace sim
