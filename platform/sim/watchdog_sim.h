#pragma once
// The board's watchdog, /dev/watchdog, with the Linux watchdog interface:
// opening arms it, WDIOC_SETOPTIONS disables or enables it, WDIOC_SETTIMEOUT
// and WDIOC_GETTIMEOUT set and read the timeout, WDIOC_KEEPALIVE and any
// write feed it, and a close after a written 'V' (the magic close) disarms
// it; any other close leaves it armed. It "resets the board" (Expired) when
// armed and not fed within the timeout of the board's clock. The state is
// also written to the board's run/watchdog after every change.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/devices_sim.h"

namespace sim {

struct WatchdogState {
  bool open = false;
  bool armed = false;
  int timeout = 60;
  std::vector<int64_t> feedsMs;  // board monotonic ms of every feed
  bool expired = false;
};

class WatchdogSim : public DeviceEmulator {
 public:
  WatchdogSim();
  void OnOpen(int fd) override;
  void OnClose(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  ssize_t Write(int fd, const void* buf, size_t count) override;

  WatchdogState State();
  // The driver rounds timeouts up to a multiple of step (1: exact).
  void SetTimeoutStep(int step);
  // Makes one request fail with the given errno (0 clears).
  void FailRequest(unsigned long request, int err);

 private:
  void FeedLocked();
  void SaveLocked();
  bool ExpiredLocked();
  std::mutex m_mutex;
  WatchdogState m_state;
  int64_t m_lastFeedMs = 0;
  bool m_expectClose = false;
  bool m_expiredLatched = false;
  int m_step = 1;
  std::map<unsigned long, int> m_fail;
};

}  // namespace sim
