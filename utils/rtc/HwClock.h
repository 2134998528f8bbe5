#pragma once
// The system clock and the real-time clock. The RTC holds local time.
#include <ctime>

#include "common/observer.h"

class CHwClock : public Singleton<CHwClock> {
 public:
  CHwClock() = default;
  ~CHwClock() override = default;

  // Current local time; each call returns its own result.
  struct tm GetLocalTime();
  // Sets the system clock from broken-down local time, then the RTC.
  // 0, or -1 when either could not be set; a time that either clock cannot
  // hold (see Holds) sets neither.
  int SetDateTime(struct tm* t);
  int SetRtcTime(const struct tm* t);
  // 2021-09-01 00:00:00 local time.
  int SetDefaultTime();

  // The last second the system clock can be set to: what time_t holds and
  // what Linux's settimeofday takes, whichever ends first.
  static time_t LatestSettable();
  // Whether both clocks can hold this time (seconds and their local fields):
  // from 1970 on in UTC and in local time, up to LatestSettable.
  static bool Holds(time_t seconds, const struct tm& local);

  // Not used by the system; kept for diagnostics.
  int GetRtcTime(struct tm* t);
  int GetSystemTime(time_t* seconds, struct tm* local);

 private:
  time_t m_Time = 0;
};
