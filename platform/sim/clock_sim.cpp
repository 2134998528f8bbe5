/*
 * Two time sources that express wall time as a monotonic nanosecond count plus an offset, so
 * setting the wall time leaves the monotonic count alone. One scales the PC's monotonic clock by a
 * speed; the other holds a counter that moves only through Advance. Each guards its state with its
 * own mutex.
 */
#include "platform/sim/clock_sim.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {
int64_t RealMonoNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
int64_t RealWallNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
// Division truncates toward zero, so a negative count needs a borrow to keep usec in 0..999999: -1
// ns gives sec 0 and rest -1, which become sec -1 and usec 999999.
plat::WallTime FromNs(int64_t ns) {
  plat::WallTime t;
  t.sec = ns / 1000000000LL;
  int64_t rest = ns % 1000000000LL;
  if (rest < 0) {
    rest += 1000000000LL;
    t.sec -= 1;
  }
  t.usec = rest / 1000;
  return t;
}
int64_t ToNs(const plat::WallTime& t) { return t.sec * 1000000000LL + t.usec * 1000; }
}  // namespace

namespace sim {

VirtualClock::VirtualClock(double speed) : m_speed(speed > 0 ? speed : 1.0) {
  m_baseReal = RealMonoNs();
  m_baseVirt = m_baseReal;
  m_wallOffset = RealWallNs() - m_baseVirt;
}

// Call with m_mutex held. At speed 2, a reading 3 s after the base moment gives m_baseVirt plus 6
// s.
int64_t VirtualClock::MonoLocked(int64_t realNs) {
  return m_baseVirt + int64_t(double(realNs - m_baseReal) * m_speed);
}

int64_t VirtualClock::MonotonicNs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return MonoLocked(RealMonoNs());
}

plat::WallTime VirtualClock::Now() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FromNs(MonoLocked(RealMonoNs()) + m_wallOffset);
}

int VirtualClock::SetNow(const plat::WallTime& t) {
  if (t.usec < 0 || t.usec > 999999) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wallOffset = ToNs(t) - MonoLocked(RealMonoNs());
  return 0;
}

void VirtualClock::SleepNs(int64_t ns) {
  if (ns <= 0) return;
  double speed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    speed = m_speed;
  }
  int64_t real = int64_t(double(ns) / speed);
  timespec ts{time_t(real / 1000000000LL), long(real % 1000000000LL)};
  // An interrupted nanosleep writes the time left into ts, so the retry sleeps only the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void VirtualClock::SetSpeed(double speed) {
  if (speed <= 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  int64_t now = RealMonoNs();
  // Rebase at the old speed before storing the new one; otherwise time already passed would be
  // rescaled and the clock would jump.
  m_baseVirt = MonoLocked(now);
  m_baseReal = now;
  m_speed = speed;
}

double VirtualClock::Speed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_speed;
}

ManualClock::ManualClock(int64_t wallSec) { m_wallOffset = wallSec * 1000000000LL - m_mono; }

int64_t ManualClock::MonotonicNs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mono;
}

plat::WallTime ManualClock::Now() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FromNs(m_mono + m_wallOffset);
}

int ManualClock::SetNow(const plat::WallTime& t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failSet) {
    errno = EPERM;
    return -1;
  }
  m_wallOffset = ToNs(t) - m_mono;
  return 0;
}

void ManualClock::SleepNs(int64_t ns) {
  if (ns <= 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  int64_t until = m_mono + ns;
  ++m_sleepers;
  // m_cv serves both kinds of waiter: this lets WaitForSleepers see the new count, while Advance
  // makes sleepers recheck their deadline.
  m_cv.notify_all();
  m_cv.wait(lock, [&] { return m_mono >= until; });
  --m_sleepers;
}

void ManualClock::Advance(int64_t ns) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mono += ns;
  m_cv.notify_all();
}

bool ManualClock::WaitForSleepers(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sleepers >= n; });
}

int ManualClock::Sleepers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sleepers;
}

void ManualClock::FailSetNow(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failSet = fail;
}

int64_t ParseLocalTime(const char* text) {
  if (!text) return -1;
  struct tm tm = {};
  int n = std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                      &tm.tm_min, &tm.tm_sec);
  // Five fields are enough: "2024-03-05 14:30" leaves the seconds at 0.
  if (n < 5) return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value makes mktime work out whether daylight saving applies.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == time_t(-1) ? -1 : int64_t(t);
}

}  // namespace sim
