/*
 * Emulates a watchdog timer device and mirrors its state to a file. No thread watches the
 * deadline: ExpiredLocked works it out from the last feed time whenever a call needs it, and
 * latches the result. The device calls change the state and then save it, while State returns a
 * copy. Methods ending in Locked need m_mutex held by the caller.
 */
#include "platform/sim/watchdog_sim.h"

#include <linux/watchdog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace sim {

WatchdogSim::WatchdogSim() = default;

bool WatchdogSim::ExpiredLocked() {
  // The limit itself is still in time: with a timeout of 60, a gap of 60000 ms passes and 60001 ms
  // expires. Once latched, later feeds or disarming do not clear it.
  if (m_state.armed && plat::MonotonicMs() - m_lastFeedMs > int64_t(m_state.timeout) * 1000)
    m_expiredLatched = true;
  return m_expiredLatched;
}

void WatchdogSim::FeedLocked() {
  // Checked before the feed time moves, or a feed that comes too late would hide the expiry.
  ExpiredLocked();
  m_lastFeedMs = plat::MonotonicMs();
  m_state.feedsMs.push_back(m_lastFeedMs);
  // Keeps the latest 1000 feeds, so the saved count stops there as well.
  if (m_state.feedsMs.size() > 1000) m_state.feedsMs.erase(m_state.feedsMs.begin());
}

// Written beside the state file and renamed over it: a recorder killed in
// the middle of a write (the board's reset test, a power cut) must leave the
// whole last state for dvr-sim to read, never a truncated file that reads
// as "not armed".
void WatchdogSim::SaveLocked() {
  const std::string path = plat::Path("/run/watchdog");
  const std::string tmp = path + ".new";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "open %d\narmed %d\ntimeout %d\nexpired %d\nfeeds %zu\nfeed_ms", m_state.open ? 1 : 0,
               m_state.armed ? 1 : 0, m_state.timeout, ExpiredLocked() ? 1 : 0, m_state.feedsMs.size());
  for (int64_t ms : m_state.feedsMs) std::fprintf(f, " %lld", (long long)ms);
  std::fprintf(f, "\n");
  // fclose writes out what is still buffered, so its result decides whether the new file may
  // replace the old.
  if (std::fclose(f) == 0) std::rename(tmp.c_str(), path.c_str());
}

void WatchdogSim::OnOpen(int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.open = true;
  m_state.armed = true;
  m_expectClose = false;
  // Counting starts at the opening; the initial 0 could otherwise look like a feed missed long
  // ago.
  m_lastFeedMs = plat::MonotonicMs();
  SaveLocked();
}

void WatchdogSim::OnClose(int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.open = false;
  if (m_expectClose) {
    m_state.armed = false;
  } else if (m_state.armed) {
    DVR_INFO("[sim] watchdog closed without the magic close: it stays armed");
  }
  m_expectClose = false;
  SaveLocked();
}

ssize_t WatchdogSim::Write(int, const void* buf, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const char* p = static_cast<const char*>(buf);
  // Only the latest write counts: "V" followed by another write without a 'V' leaves the watchdog
  // armed at close.
  m_expectClose = false;
  for (size_t i = 0; i < count; ++i)
    if (p[i] == 'V') m_expectClose = true;
  if (count > 0) FeedLocked();
  SaveLocked();
  return ssize_t(count);
}

int WatchdogSim::Ioctl(int, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Latches an expiry before the request can disarm the watchdog or move the feed time.
  ExpiredLocked();
  auto fail = m_fail.find(request);
  // A forced failure returns before the request changes anything.
  if (fail != m_fail.end()) {
    errno = fail->second;
    return -1;
  }
  int* value = static_cast<int*>(arg);
  int rc = 0;
  switch (request) {
    case WDIOC_SETOPTIONS:
      if (!value) { errno = EFAULT; return -1; }
      if (*value & WDIOS_DISABLECARD) m_state.armed = false;
      // Tested after the disable bit, so enabling wins when both are set.
      if (*value & WDIOS_ENABLECARD) {
        m_state.armed = true;
        m_lastFeedMs = plat::MonotonicMs();
      }
      break;
    case WDIOC_KEEPALIVE:
      FeedLocked();
      break;
    case WDIOC_SETTIMEOUT:
      if (!value) { errno = EFAULT; return -1; }
      if (*value < 1 || *value > 3600) {
        errno = EINVAL;
        return -1;
      }
      // Rounds up to a multiple of the step: 20 with a step of 16 gives (20 + 15) / 16 * 16 = 32.
      m_state.timeout = (*value + m_step - 1) / m_step * m_step;
      FeedLocked();
      *value = m_state.timeout;  // the driver answers with what it took
      break;
    case WDIOC_GETTIMEOUT:
      if (!value) { errno = EFAULT; return -1; }
      *value = m_state.timeout;
      break;
    case WDIOC_GETSUPPORT: {
      if (!arg) { errno = EFAULT; return -1; }
      watchdog_info info = {};
      info.options = WDIOF_SETTIMEOUT | WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE;
      std::strncpy(reinterpret_cast<char*>(info.identity), "sim watchdog", sizeof info.identity - 1);
      std::memcpy(arg, &info, sizeof info);
      break;
    }
    case WDIOC_GETSTATUS:
    case WDIOC_GETBOOTSTATUS:
      if (!value) { errno = EFAULT; return -1; }
      *value = 0;
      break;
    default:
      errno = ENOTTY;
      rc = -1;
  }
  SaveLocked();
  return rc;
}

WatchdogState WatchdogSim::State() {
  std::lock_guard<std::mutex> lock(m_mutex);
  WatchdogState s = m_state;
  // The expired flag is worked out here for the copy; m_state.expired is not kept up to date.
  s.expired = ExpiredLocked();
  return s;
}

void WatchdogSim::SetTimeoutStep(int step) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Ioctl divides by the step, so it must stay at least 1.
  m_step = step > 0 ? step : 1;
}

void WatchdogSim::FailRequest(unsigned long request, int err) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (err)
    m_fail[request] = err;
  else
    m_fail.erase(request);
}

}  // namespace sim
