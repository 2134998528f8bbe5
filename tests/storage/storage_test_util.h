/*
 * Records observer messages in arrival order, so a test can compare the whole sequence or wait for
 * a code. Messages may arrive on another thread while the test reads, so one mutex guards the list
 * and readers get copies. Counts run from the last Clear.
 */
#pragma once
// Helpers shared by the card manager's tests.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "tests/support/scoped_time.h"
#include "utils/storageManage/StorageManager.h"

namespace storagetest {

struct Event {
  int code;
  bool hasInfo;
  DiskInfo info;
};

class RecordingObserver : public IObserver {
 public:
  void Update(MSG_TYPE msg, void* data) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    Event e{int(msg), data != nullptr, DiskInfo{0, 0, 0}};
    // Copied so the event outlives the sender's data; non-null data must point to a DiskInfo, as
    // the cast is unchecked.
    if (data) e.info = *static_cast<DiskInfo*>(data);
    m_events.push_back(e);
  }
  std::string GetName() override { return "test observer"; }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::vector<int> Codes() {
    std::vector<int> out;
    // Events() takes the lock itself; holding the non-recursive m_mutex here would deadlock.
    for (const Event& e : Events()) out.push_back(e.code);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }
  // Waits (real time, bounded) until code has been seen count times.
  bool WaitFor(int code, int count = 1, int timeoutMs = 30000) {
    // Real time, so the wait ends even while a simulated clock stands still.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int n = 0;
      for (int c : Codes()) n += c == code;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::mutex m_mutex;
  std::vector<Event> m_events;
};

using dvrtest::ScopedTime;

// Codes with the periodic "ready" reports of the disk-space thread left out.
inline std::vector<int> WithoutRepeats(const std::vector<int>& codes) {
  // Drops only adjacent repeats: {4, 4, 11, 4} gives {4, 11, 4}.
  std::vector<int> out;
  for (int c : codes)
    if (out.empty() || out.back() != c) out.push_back(c);
  return out;
}

}  // namespace storagetest
