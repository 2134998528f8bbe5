#pragma once
// The remote-control reader: input events from the IR receiver's device,
// both remotes' codes, a repeat filter, keys handed on to a sink.
#include <atomic>
#include <string>
#include <thread>

#include "common/keyhandover.h"

class IrRemoteReader {
 public:
  IrRemoteReader(std::string boardPath, KeySink sink);
  ~IrRemoteReader();
  IrRemoteReader(const IrRemoteReader&) = delete;
  IrRemoteReader& operator=(const IrRemoteReader&) = delete;

  // false when the thread could not be started.
  bool Start();
  // Wakes the thread and joins it.
  void Stop();
  // false once the thread has ended (device missing, or stopped).
  bool Running() const { return m_running.load(); }

 private:
  void Run();
  // false, with one error line, when the opened node is not an input device.
  bool IsInputNode(int fd);
  void OnValue(uint32_t value, int64_t ms);
  // Waits up to ms for the wake-up descriptor; true when woken.
  bool WaitWake(int ms);

  std::string m_path;
  KeySink m_sink;
  std::thread m_thread;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_running{false};
  // Repeat filter, reader thread only.
  int m_prevKey = 0;
  int64_t m_prevMs = 0;
};
