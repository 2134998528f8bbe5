#pragma once
// Time seam: the application's sleeps, its monotonic clock and the system
// clock it reads and sets. On the board: the kernel. On the simulated board:
// a virtual clock (never the PC's) that tests can run fast, set or step.
#include <sys/time.h>

#include <cstdint>
#include <ctime>

namespace plat {

struct WallTime {
  int64_t sec = 0;   // seconds since the epoch
  int64_t usec = 0;  // 0..999999
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual int64_t MonotonicNs() = 0;
  virtual WallTime Now() = 0;
  virtual int SetNow(const WallTime& t) = 0;  // 0, or -1 with errno
  virtual void SleepNs(int64_t ns) = 0;
};

// The source in force. SetTimeSource(nullptr) restores the platform default;
// it returns the previous source.
TimeSource& Time();
TimeSource* SetTimeSource(TimeSource* source);
TimeSource& DefaultTimeSource();

inline int64_t MonotonicNs() { return Time().MonotonicNs(); }
inline int64_t MonotonicMs() { return Time().MonotonicNs() / 1000000; }
inline void SleepNs(int64_t ns) { Time().SleepNs(ns); }
inline void SleepUs(int64_t us) { Time().SleepNs(us * 1000); }
inline void SleepMs(int64_t ms) { Time().SleepNs(ms * 1000000); }
inline void SleepS(int64_t s) { Time().SleepNs(s * 1000000000); }
time_t WallSeconds();
int GetTimeOfDay(struct timeval* tv);
int SetTimeOfDay(const struct timeval* tv);

// The kernel's clocks (the board's time; on a PC it never sets the clock:
// SetNow fails with EPERM).
class KernelTime : public TimeSource {
 public:
  int64_t MonotonicNs() override;
  WallTime Now() override;
  int SetNow(const WallTime& t) override;
  void SleepNs(int64_t ns) override;
};

}  // namespace plat
