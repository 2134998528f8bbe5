#pragma once
// The hardware watchdog, armed once and fed from a thread of its own.
#include <atomic>
#include <mutex>
#include <thread>

#include "common/observer.h"

class WatchDog : public Singleton<WatchDog> {
 public:
  explicit WatchDog(int feedInterval = 3);
  // The product never destroys it; tests do: the feeder is stopped and
  // joined, and the watchdog disarmed.
  ~WatchDog() override;

  // 0 when the watchdog is armed and fed, non-zero otherwise.
  int Start();
  int FeedDog();
  int Stop();
  void Pause();
  void Heartbeat();

  int Timeout() const { return m_Timeout.load(); }

 private:
  void FeedLoop();
  // Disarms with the magic close, so a watchdog given up never resets the board.
  void GiveUp(int fd);
  // Sleeps on the time seam in short steps so a stop request is seen soon.
  void SleepSeconds(int seconds);

  std::atomic<int> m_Fd{-1};
  int m_FeedInterval;
  std::atomic<int> m_Timeout{10};
  int m_HeartbeatMode = 0;
  int m_MissedCount = 0;
  bool m_HeartbeatFlag = false;
  std::mutex m_Mutex;
  std::atomic<bool> m_Pause{false};

  std::mutex m_StartMutex;
  std::thread m_Feeder;
  std::atomic<bool> m_StopFeeder{false};
};
