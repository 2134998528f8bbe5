#include "utils/rtc/HwClock.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/devices.h"

namespace {
// Linux keeps the system clock in signed 64-bit nanoseconds and refuses to
// set it within 30 years of that end (2262-04-11), so that the uptime cannot
// overflow: the last second settimeofday takes is 2232-04-18 23:47:15 UTC.
constexpr int64_t kSetTodLimit = int64_t(9223372036) - int64_t(30) * 365 * 24 * 3600;
}  // namespace

time_t CHwClock::LatestSettable() {
  int64_t timeMax = int64_t(std::numeric_limits<time_t>::max());
  return time_t(timeMax < kSetTodLimit - 1 ? timeMax : kSetTodLimit - 1);
}

bool CHwClock::Holds(time_t seconds, const struct tm& local) {
  // The RTC class refuses years before 1970; a local time after 1970 may
  // still lie before the epoch in UTC, which the system clock refuses.
  return seconds >= 0 && seconds <= LatestSettable() && local.tm_year >= 70;
}

struct tm CHwClock::GetLocalTime() {
  tzset();
  time_t now = plat::WallSeconds();
  m_Time = now;
  struct tm local;
  std::memset(&local, 0, sizeof local);
  localtime_r(&now, &local);
  return local;
}

int CHwClock::SetDateTime(struct tm* t) {
  if (!t) return -1;
  t->tm_wday = 0;
  t->tm_yday = 0;
  // Let mktime decide whether daylight saving applies at that date; forcing
  // standard time would set the clock an hour off in summer.
  t->tm_isdst = -1;
  tzset();
  struct tm copy = *t;
  errno = 0;
  time_t seconds = mktime(&copy);
  bool fits = !(seconds == time_t(-1) && errno != 0) && Holds(seconds, copy);
  struct timeval tv;
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  if (!fits) errno = EINVAL;
  if (!fits || plat::SetTimeOfDay(&tv) != 0) {
    DVR_ERROR("Set system date and time error, errno(%d)", errno);
    return -1;
  }
  struct tm local;
  localtime_r(&seconds, &local);
  DVR_INFO("  datetime->tm_year=%d", local.tm_year + 1900);
  DVR_INFO("  datetime->tm_mon=%d", local.tm_mon);
  DVR_INFO("  datetime->tm_mday=%d", local.tm_mday);
  DVR_INFO("  datetime->tm_hour=%d", local.tm_hour);
  DVR_INFO("  datetime->tm_min=%d", local.tm_min);
  DVR_INFO("  datetime->tm_sec=%d", local.tm_sec);
  return SetRtcTime(&local) == 0 ? 0 : -1;
}

int CHwClock::SetRtcTime(const struct tm* t) {
  if (!t) return -1;
  int fd = plat::Open("/dev/rtc0", O_RDWR);
  if (fd < 0) {
    DVR_ERROR("open /dev/rtc0 fail");
    return -1;
  }
  struct rtc_time rtc;
  std::memset(&rtc, 0, sizeof rtc);
  rtc.tm_sec = t->tm_sec;
  rtc.tm_min = t->tm_min;
  rtc.tm_hour = t->tm_hour;
  rtc.tm_mday = t->tm_mday;
  rtc.tm_mon = t->tm_mon;
  rtc.tm_year = t->tm_year;
  rtc.tm_wday = t->tm_wday;
  rtc.tm_yday = t->tm_yday;
  rtc.tm_isdst = t->tm_isdst;
  int rc = plat::Ioctl(fd, RTC_SET_TIME, &rtc);
  if (rc == 0)
    DVR_INFO("rtc_set_time ok");
  else
    DVR_ERROR("rtc_set_time fail");
  plat::Close(fd);
  return rc == 0 ? 0 : -1;
}

int CHwClock::SetDefaultTime() {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 121;
  t.tm_mon = 8;
  t.tm_mday = 1;
  return SetDateTime(&t);
}

int CHwClock::GetRtcTime(struct tm* t) {
  if (!t) return -1;
  int fd = plat::Open("/dev/rtc0", O_RDWR);
  if (fd < 0) {
    DVR_ERROR("open /dev/rtc0 fail");
    return -1;
  }
  struct rtc_time rtc;
  std::memset(&rtc, 0, sizeof rtc);
  int rc = plat::Ioctl(fd, RTC_RD_TIME, &rtc);
  plat::Close(fd);
  if (rc != 0) {
    DVR_ERROR("rtc_get_time fail");
    return -1;
  }
  std::memset(t, 0, sizeof *t);
  t->tm_sec = rtc.tm_sec;
  t->tm_min = rtc.tm_min;
  t->tm_hour = rtc.tm_hour;
  t->tm_mday = rtc.tm_mday;
  t->tm_mon = rtc.tm_mon;
  t->tm_year = rtc.tm_year;
  t->tm_wday = rtc.tm_wday;
  t->tm_yday = rtc.tm_yday;
  t->tm_isdst = rtc.tm_isdst;
  return 0;
}

int CHwClock::GetSystemTime(time_t* seconds, struct tm* local) {
  tzset();
  time_t now = plat::WallSeconds();
  if (seconds) *seconds = now;
  if (local) localtime_r(&now, local);
  return 0;
}
