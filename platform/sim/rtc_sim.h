#pragma once
// The board's real-time clock, /dev/rtc0: RTC_SET_TIME and RTC_RD_TIME with
// struct rtc_time. It holds whatever broken-down time it was given (the
// recorder keeps local time in it) and runs on with the board's clock.
// Every set is also written to the board's run/rtc0 ("YYYY-MM-DD HH:MM:SS").
#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/sim/devices_sim.h"

namespace sim {

class RtcSim : public DeviceEmulator {
 public:
  RtcSim();
  int Ioctl(int fd, unsigned long request, void* arg) override;

  // The time it holds now, as broken-down fields.
  struct tm Read();
  int Sets();
  // Makes RTC_SET_TIME fail with EIO.
  void FailSet(bool fail);

 private:
  int64_t HeldLocked();
  std::mutex m_mutex;
  bool m_set = false;
  int64_t m_heldAtSet = 0;  // the fields as a count of seconds (timegm)
  int64_t m_monoAtSet = 0;
  int m_sets = 0;
  bool m_failSet = false;
};

}  // namespace sim
