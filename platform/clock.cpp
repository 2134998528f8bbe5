/*
 * Routes time reads, clock setting and sleeps through one replaceable source, and implements the
 * kernel-backed source apart from its SetNow.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace plat {
namespace {
// Null stands for the platform default, so Time() works before a source is installed. The source
// is not owned here and must outlive its use.
std::atomic<TimeSource*> g_source{nullptr};
}

TimeSource& Time() {
  TimeSource* s = g_source.load(std::memory_order_acquire);
  return s ? *s : DefaultTimeSource();
}

TimeSource* SetTimeSource(TimeSource* source) {
  TimeSource* prev = g_source.exchange(source, std::memory_order_acq_rel);
  // Never null, so the caller can pass the result back to restore the earlier source.
  return prev ? prev : &DefaultTimeSource();
}

time_t WallSeconds() { return time_t(Time().Now().sec); }

int GetTimeOfDay(struct timeval* tv) {
  if (!tv) {
    errno = EFAULT;
    return -1;
  }
  WallTime t = Time().Now();
  tv->tv_sec = time_t(t.sec);
  tv->tv_usec = suseconds_t(t.usec);
  return 0;
}

int SetTimeOfDay(const struct timeval* tv) {
  if (!tv) {
    errno = EFAULT;
    return -1;
  }
  WallTime t;
  t.sec = tv->tv_sec;
  t.usec = tv->tv_usec;
  return Time().SetNow(t);
}

int64_t KernelTime::MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

WallTime KernelTime::Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  WallTime t;
  t.sec = ts.tv_sec;
  t.usec = ts.tv_nsec / 1000;
  return t;
}

// KernelTime::SetNow is defined with each board's seams: platform/board sets
// the kernel's clock, the simulated board never sets the PC's.

void KernelTime::SleepNs(int64_t ns) {
  if (ns <= 0) return;
  // 1500000000 ns splits into 1 s and 500000000 ns. nanosleep writes the remaining time back into
  // ts, so an interrupted sleep continues instead of starting over.
  timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
}  // namespace plat
