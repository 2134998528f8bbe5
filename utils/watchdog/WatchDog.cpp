/*
 * Arms /dev/watchdog and keeps it from expiring with a feeder thread. Start() configures and
 * enables the device, then publishes its descriptor in m_Fd, which FeedDog(), Stop() and the
 * destructor share; Start() and Stop() take turns through m_StartMutex. FeedLoop() sends a
 * keepalive once per interval. After the first Heartbeat() it also counts the rounds without a new
 * one and stops feeding after too many, so the hardware resets the board.
 */
#include "utils/watchdog/WatchDog.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/devices.h"

WatchDog::WatchDog(int feedInterval) : m_FeedInterval(feedInterval) {}

WatchDog::~WatchDog() {
  m_StopFeeder = true;
  if (m_Feeder.joinable()) m_Feeder.join();
  int fd = m_Fd.exchange(-1);
  if (fd >= 0) GiveUp(fd);
}

void WatchDog::GiveUp(int fd) {
  (void)!plat::Write(fd, "V", 1);
  plat::Close(fd);
}

int WatchDog::Start() {
  std::lock_guard<std::mutex> lock(m_StartMutex);
  int old = m_Fd.exchange(-1);
  if (old > 0) GiveUp(old);

  int fd = plat::Open("/dev/watchdog", O_WRONLY);
  if (fd < 0) {
    DVR_ERROR("open watchdog failed, %s", std::strerror(errno));
    return -1;
  }
  // Opening the device starts the countdown under the Linux watchdog API, so the card is switched
  // off while the timeout is being set.
  int option = WDIOS_DISABLECARD;
  if (plat::Ioctl(fd, WDIOC_SETOPTIONS, &option) != 0) {
    DVR_ERROR("ioctl WDIOC_SETOPTIONS action:WDIOS_DISABLECARD failed, %s", std::strerror(errno));
    GiveUp(fd);
    return -1;
  }
  int timeout = 10;
  if (plat::Ioctl(fd, WDIOC_SETTIMEOUT, &timeout) != 0) {
    DVR_ERROR("ioctl WDIOC_SETTIMEOUT failed, %s", std::strerror(errno));
    GiveUp(fd);
    return -1;
  }
  // The driver may settle on another value than the one asked for, so m_Timeout takes what it
  // reports.
  if (plat::Ioctl(fd, WDIOC_GETTIMEOUT, &timeout) != 0) {
    DVR_ERROR("ioctl WDIOC_GETTIMEOUT failed, %s", std::strerror(errno));
    GiveUp(fd);
    return -1;
  }
  m_Timeout = timeout;
  DVR_INFO("recheck timeout: %d", timeout);
  option = WDIOS_ENABLECARD;
  if (plat::Ioctl(fd, WDIOC_SETOPTIONS, &option) != 0) {
    DVR_ERROR("ioctl WDIOC_SETOPTIONS action:WDIOS_ENABLECARD failed, %s", std::strerror(errno));
    GiveUp(fd);
    return -1;
  }
  // Published only now, so the feeder does not touch a descriptor that is still being configured.
  m_Fd = fd;
  if (m_Feeder.joinable()) return 0;  // the running feeder feeds the new descriptor
  try {
    m_Feeder = std::thread(&WatchDog::FeedLoop, this);
  } catch (...) {
    std::printf("create thread failed\n");
    // Not fed means a reset within the timeout: run on without a watchdog.
    m_Fd = -1;
    GiveUp(fd);
    return 1;
  }
  return 0;
}

int WatchDog::FeedDog() {
  int fd = m_Fd.load();
  if (fd < 0) {
    DVR_ERROR("feed dog failed, watchdog is not opened");
    return -1;
  }
  int dummy = 0;
  if (plat::Ioctl(fd, WDIOC_KEEPALIVE, &dummy) != 0) {
    DVR_ERROR("feed dog failed, %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

int WatchDog::Stop() {
  std::lock_guard<std::mutex> lock(m_StartMutex);
  int fd = m_Fd.load();
  if (fd < 0) {
    DVR_INFO("watchdog is not opened, no need to stop");
    return 0;
  }
  int option = WDIOS_DISABLECARD;
  if (plat::Ioctl(fd, WDIOC_SETOPTIONS, &option) != 0) {
    DVR_ERROR("ioctl WDIOC_SETOPTIONS action:WDIOS_DISABLECARD failed, %s", std::strerror(errno));
    // m_Fd still holds the descriptor here, so a watchdog that could not be disabled goes on being
    // fed.
    return -1;
  }
  m_Fd = -1;
  GiveUp(fd);
  return 0;
}

void WatchDog::Pause() { m_Pause = true; }

void WatchDog::Heartbeat() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // The first heartbeat turns the supervision on, and it stays on; until then the feeder feeds
  // unconditionally.
  if (!m_HeartbeatMode) {
    m_HeartbeatMode = 1;
    m_MissedCount = 1;
  }
  m_HeartbeatFlag = true;
}

void WatchDog::SleepSeconds(int seconds) {
  // Slices of at most 100 ms against a monotonic deadline let the destructor join the feeder soon,
  // even with a long interval.
  int64_t until = plat::MonotonicNs() + int64_t(seconds) * 1000000000LL;
  while (!m_StopFeeder) {
    int64_t left = until - plat::MonotonicNs();
    if (left <= 0) return;
    plat::SleepNs(left < 100000000LL ? left : 100000000LL);
  }
}

void WatchDog::FeedLoop() {
  pthread_setname_np(pthread_self(), "WatchDogThread");
  while (!m_StopFeeder) {
    if (m_Pause) {
      SleepSeconds(1);
      continue;
    }
    bool feed = true;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (m_HeartbeatMode) {
        // The count starts at 1 and grows by one per silent round: ten such rounds are still fed,
        // and the next sees 11 - 1 = 10 and feeds no more. This test comes before the flag, so a
        // late heartbeat does not resume feeding.
        if (m_MissedCount - 1 > 9) {
          DVR_INFO("oh no, QT is dead, reboot system");
          feed = false;
        } else if (m_HeartbeatFlag) {
          m_HeartbeatFlag = false;
          m_MissedCount = 1;
        } else {
          ++m_MissedCount;
        }
      }
    }
    if (feed) FeedDog();
    SleepSeconds(m_FeedInterval);
  }
}
