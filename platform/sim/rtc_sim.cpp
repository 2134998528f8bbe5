/*
 * Simulates a real-time clock behind the RTC ioctls. A successful set stores the given time with
 * the monotonic second it arrived at, and reads add the seconds passed since, so later wall clock
 * changes do not move it. Until the first set, it follows the board's local time. One mutex guards
 * the state.
 */
#include "platform/sim/rtc_sim.h"

#include <linux/rtc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/paths.h"

namespace sim {
namespace {
bool Valid(const rtc_time& t) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // tm_year counts from 1900, so 70 means 1970, the earliest year accepted.
  if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1) return false;
  int y = t.tm_year + 1900;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February 2024 gives 28 + 1 = 29 days; 2100 divides by 100 but not by 400 and stays at 28.
  int dim = days[t.tm_mon] + (t.tm_mon == 1 && leap ? 1 : 0);
  return t.tm_mday <= dim && t.tm_hour >= 0 && t.tm_hour < 24 && t.tm_min >= 0 && t.tm_min < 60 &&
         t.tm_sec >= 0 && t.tm_sec < 60;
}
}  // namespace

RtcSim::RtcSim() = default;

// The caller must hold m_mutex. The result is a clock face counted as if it were UTC, not a true
// epoch time.
int64_t RtcSim::HeldLocked() {
  int64_t mono = plat::MonotonicNs() / 1000000000LL;
  if (!m_set) {
    // A board that was never set holds the board clock's local time.
    time_t now = plat::WallSeconds();
    struct tm local;
    localtime_r(&now, &local);
    // Local 14:30 in a zone two hours ahead is stored as 14:30 UTC, so gmtime_r gives back 14:30.
    return int64_t(timegm(&local));
  }
  // Set to 1000 at monotonic second 50, it reads 1000 + (57 - 50) = 1007 at second 57.
  return m_heldAtSet + (mono - m_monoAtSet);
}

struct tm RtcSim::Read() {
  std::lock_guard<std::mutex> lock(m_mutex);
  time_t held = time_t(HeldLocked());
  struct tm t;
  gmtime_r(&held, &t);
  return t;
}

int RtcSim::Sets() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sets;
}

void RtcSim::FailSet(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failSet = fail;
}

int RtcSim::Ioctl(int, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (request == RTC_SET_TIME) {
    rtc_time r;
    std::memcpy(&r, arg, sizeof r);
    if (!Valid(r)) {
      errno = EINVAL;
      return -1;
    }
    // Checked after validity, so a bad date still gives EINVAL; the held time and the count stay
    // as they were.
    if (m_failSet) {
      errno = EIO;
      return -1;
    }
    struct tm t = {};
    t.tm_sec = r.tm_sec;
    t.tm_min = r.tm_min;
    t.tm_hour = r.tm_hour;
    t.tm_mday = r.tm_mday;
    t.tm_mon = r.tm_mon;
    t.tm_year = r.tm_year;
    m_heldAtSet = int64_t(timegm(&t));
    m_monoAtSet = plat::MonotonicNs() / 1000000000LL;
    m_set = true;
    ++m_sets;
    // Leaves the last set time and the count in a file; if it cannot be opened, the set still
    // succeeds.
    if (FILE* f = std::fopen(plat::Path("/run/rtc0").c_str(), "w")) {
      std::fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d\nsets %d\n", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday,
                   r.tm_hour, r.tm_min, r.tm_sec, m_sets);
      std::fclose(f);
    }
    return 0;
  }
  if (request == RTC_RD_TIME) {
    time_t held = time_t(HeldLocked());
    struct tm t;
    gmtime_r(&held, &t);
    rtc_time r = {};
    r.tm_sec = t.tm_sec;
    r.tm_min = t.tm_min;
    r.tm_hour = t.tm_hour;
    r.tm_mday = t.tm_mday;
    r.tm_mon = t.tm_mon;
    r.tm_year = t.tm_year;
    r.tm_wday = t.tm_wday;
    r.tm_yday = t.tm_yday;
    std::memcpy(arg, &r, sizeof r);
    return 0;
  }
  // Requests other than set and read fail as on a device that does not know them.
  errno = ENOTTY;
  return -1;
}

}  // namespace sim
