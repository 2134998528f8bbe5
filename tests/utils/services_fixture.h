/*
 * Gives a test a fixed time zone, a board, a clock it controls and emulated RTC and watchdog
 * devices, and undoes the global changes on destruction. The member order of ServicesBoard
 * matters: zone comes before clock, because LocalSeconds converts through the zone in force.
 */
#pragma once
// A board, a manual clock and fresh emulated devices for one test.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "platform/sim/commands_sim.h"
#include "platform/sim/devices_sim.h"
#include "platform/sim/rtc_sim.h"
#include "platform/sim/watchdog_sim.h"
#include "tests/support/test_support.h"

namespace dvrtest {

// Local time given as fields, in the zone in force.
inline int64_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A negative value makes mktime work out itself whether daylight saving time applies.
  t.tm_isdst = -1;
  return int64_t(mktime(&t));
}

class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    const char* old = std::getenv("TZ");
    // m_had tells an unset TZ from an empty one; the value is copied because setenv may invalidate
    // getenv's pointer.
    m_had = old != nullptr;
    if (old) m_old = old;
    ::setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedZone() {
    if (m_had)
      ::setenv("TZ", m_old.c_str(), 1);
    else
      ::unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

struct ServicesBoard {
  ServicesBoard() : zone("Europe/Berlin"), clock(LocalSeconds(2024, 3, 5, 7, 8, 9)) {
    previous = plat::SetTimeSource(&clock);
    sim::RegisterBuiltinCommands();
    rtc = std::make_shared<sim::RtcSim>();
    watchdog = std::make_shared<sim::WatchdogSim>();
    sim::RegisterDevice("/dev/rtc0", rtc);
    sim::RegisterDevice("/dev/watchdog", watchdog);
  }
  ~ServicesBoard() {
    sim::RegisterDevice("/dev/rtc0", nullptr);
    sim::RegisterDevice("/dev/watchdog", nullptr);
    // Runs while clock is still alive, so the time source never points at a destroyed member.
    plat::SetTimeSource(previous == &plat::DefaultTimeSource() ? nullptr : previous);
  }
  ScopedZone zone;
  ScopedBoard board;
  sim::ManualClock clock;
  plat::TimeSource* previous = nullptr;
  std::shared_ptr<sim::RtcSim> rtc;
  std::shared_ptr<sim::WatchdogSim> watchdog;
};

}  // namespace dvrtest
